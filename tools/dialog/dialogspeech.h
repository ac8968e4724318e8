// The speech of the sample dialogs: each phrase's text spoken by the
// espeak-ng library at the speaker's pitch, with one fixed voice and fixed
// settings (docs/dialogs.md), so that the same text and pitch always give the
// same samples; the phonemes the library reports while it speaks give the
// times at which the mouth changes shape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dialog {

// How the mouth looks while a phoneme sounds.
enum class MouthClass { Rest, Open, Spread, Round, Closed };

// The class of a phoneme by its mnemonic in the library's phoneme names:
// open vowels (a, A, V, @, 3, 0), spread (e, E, i, I), rounded (o, O, u, U,
// w), closed lips (m, b, p); everything else, pauses included, rests.
MouthClass MouthClassOf(const std::string& phoneme);

// One phoneme as spoken: its start in seconds and its name.
struct SpokenPhoneme {
    double time = 0.0;
    std::string name;
};

struct Speech {
    std::vector<int16_t> samples;          // mono, kSpeechRate
    std::vector<SpokenPhoneme> phonemes;   // in time order
};

// The library's output rate.
constexpr uint32_t kSpeechRate = 22050;

// The library's pitch setting (0..100) that gives a voice whose median
// fundamental is nearest `hertz`, from the fixed voice's measured curve.
int PitchSettingFor(double hertz);

// Speaks `text` (UTF-8) at `hertz` in a child process that starts the
// library afresh, so that nothing spoken before changes the samples; false
// with the reason in `error` when the library cannot start (its data
// missing) or cannot speak the text, or says nothing at all.
bool Speak(const std::string& text, double hertz, Speech* out, std::string* error);

}  // namespace dialog
