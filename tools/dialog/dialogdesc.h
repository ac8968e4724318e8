// Dialog descriptions: a small text format of our own from which the sample
// dialogs are generated (docs/dialogs.md describes it). A dialog names its
// speakers (blink and dialog animations, and the pitch of their voice) and
// its lines; each line is spoken by one speaker in phrases, each phrase with
// its voice, its subtitle and its timed mouth shapes. The mouth shapes are
// animations of the speaking head, each with the formants and loudness the
// voice synthesiser gives it. BuildDialogFiles turns a description into the
// DLG file, one text resource per subtitle and one WAV voice per phrase
// (tools/dialog keth_dialoggen writes them into the game folder).
#pragma once

#include "fileset.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dialog {

// A mouth shape: the head's animation on the speaking channel and the voice
// it makes.
struct MouthShape {
    std::string animation;
    double formants[3] = {500.0, 1500.0, 2500.0};  // Hz
    double loudness = 0.0;                          // 0 (closed, silent) .. 1
};

struct Speaker {
    std::string name;       // for the reader only
    std::string blink;      // blink animation given to the speaker's lines
    std::string animation;  // dialog animation the dialog skill plays on the speaker
    double pitch = 120.0;   // Hz
};

// A mouth key: the shape the mouth takes at `time` seconds into the phrase.
struct Key {
    double time = 0.0;
    std::string shape;
};

struct Phrase {
    std::string voice;       // sound resource ID (S2DSB), synthesised
    std::string subtitleId;  // text resource ID (TXT), "" for none
    std::string subtitle;
    std::string arms, junction, eyes, emotion;  // animations, "" for none
    std::vector<Key> keys;                      // times rising from 0
    double end = 0.0;                           // seconds: where the last key ends

    // Each key's duration: up to the next key, the last up to the end.
    std::vector<double> KeyDurations() const;
};

struct Line {
    int speaker = 0;
    std::string body;  // body animation for the whole line, "" for none
    std::vector<Phrase> phrases;
};

struct Description {
    std::string id;  // DLG resource ID
    int32_t option = 0;
    uint32_t flag = 0;
    std::vector<MouthShape> shapes;
    std::vector<Speaker> speakers;  // by index
    std::vector<Line> lines;

    const MouthShape* FindShape(const std::string& animation) const;
};

// Parses a description; false with "line N: what" in `error`.
bool ParseDescription(const std::string& text, Description* out, std::string* error);

// resource ID; file name in lower case from the ID (".wav", ".txt", ".dlg")
using OutputFile = fileset::ResourceFile;

// The sample rate of the voices.
constexpr uint32_t kVoiceRate = 22050;

// Every file of the dialog: for each phrase its voice (WAV) and its subtitle
// (text), then the dialog itself (DLG).
bool BuildDialogFiles(const Description& description, std::vector<OutputFile>* files, std::string* error);

}  // namespace dialog
