// Dialog descriptions: a small text format of our own from which the sample
// dialogs are generated (docs/dialogs.md describes it). A dialog names its
// speakers (blink and dialog animations, and the pitch of their voice) and
// its lines; each line is spoken by one speaker in phrases, each phrase with
// its voice, its subtitle and the text it says. The mouth shapes are
// animations of the speaking head, one for each way the mouth looks while a
// phoneme sounds. SpeakPhrases has the speech library say each phrase and
// takes its mouth keys from the phonemes spoken; BuildDialogFiles turns a
// description into the DLG file, one text resource per subtitle and one WAV
// voice per phrase (tools/dialog keth_dialoggen writes them into the game
// folder).
#pragma once

#include "dialogspeech.h"
#include "fileset.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dialog {

// A mouth shape: the head's animation on the speaking channel, shown while
// phonemes of its class sound.
struct MouthShape {
    std::string animation;
    MouthClass shows = MouthClass::Rest;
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
    std::string voice;       // sound resource ID (S2DSB), spoken
    std::string subtitleId;  // text resource ID (TXT), "" for none
    std::string subtitle;
    std::string say;         // what the voice says, "" to say the subtitle
    std::string arms, junction, eyes, emotion;  // animations, "" for none
    // Filled by SpeakPhrases from the speech: the mouth keys (times rising
    // from 0) and where the last one ends (the voice's length).
    std::vector<Key> keys;
    double end = 0.0;

    // The text the voice says.
    const std::string& Text() const { return say.empty() ? subtitle : say; }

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
    // The shape of a class; the rest shape for a class that has none.
    const MouthShape* ShapeFor(MouthClass shows) const;
};

// Parses a description; false with "line N: what" in `error`.
bool ParseDescription(const std::string& text, Description* out, std::string* error);

// resource ID; file name in lower case from the ID (".wav", ".txt", ".dlg")
using OutputFile = fileset::ResourceFile;

// The sample rate of the voices.
constexpr uint32_t kVoiceRate = kSpeechRate;

// Has each phrase spoken at its speaker's pitch: its mouth keys and end
// from the speech, and (when `voices` is given) its voice, peak at 0.8, in
// phrase order. False, with the phrase's voice ID and the reason in `error`,
// when a phrase cannot be spoken.
bool SpeakPhrases(Description* description, std::vector<std::vector<double>>* voices, std::string* error);

// Every file of the dialog, spoken as SpeakPhrases speaks it: for each phrase
// its voice (WAV) and its subtitle (text), then the dialog itself (DLG).
bool BuildDialogFiles(const Description& description, std::vector<OutputFile>* files, std::string* error);

}  // namespace dialog
