// Sound synthesis shared by the sample game's builders: mono 16-bit WAV
// files with the sound's own data record, and a small voice synthesiser
// (a glottal pulse train through three formant resonators) that speaks the
// sample dialogs. Everything is deterministic: the same input gives the same
// bytes.
#pragma once

#include "puwave.h"

#include <cstdint>
#include <vector>

namespace soundsynth {

// A small linear congruential generator: the same seed, the same noise.
class Noise {
public:
    explicit Noise(uint32_t seed) : m_state(seed) {}
    // Uniform in [-1, 1).
    double Next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return double(m_state >> 8) / double(1u << 23) - 1.0;
    }

private:
    uint32_t m_state;
};

// Mono samples in [-1, 1] (clamped) to 16-bit little-endian bytes.
std::vector<BkUInt8> Pcm16(const std::vector<double>& samples);

// The data record of a sound: its default volume and frequency, and the
// first parameter word.
PuDataRecord Record(BkUInt32 rate, BkInt32 volume, BkUInt32 param1);

// A mono 16-bit WAV file of the samples with the record.
PuWaveBuilder Mono(uint32_t rate, const std::vector<double>& samples, const PuDataRecord& record);

// One stretch of speech: the mouth held in one shape for `seconds`. The
// shape's formants (Hz) colour the voice; its loudness (0..1) says how open
// the mouth is, 0 being silence.
struct VoiceSegment {
    double seconds = 0.0;
    double formants[3] = {500.0, 1500.0, 2500.0};
    double loudness = 0.0;
};

// Speech at `pitch` Hz (the speaker's voice) over the segments, one after
// the other: exactly round(rate x total seconds) samples. Formants and
// loudness glide from one segment to the next over a few milliseconds, the
// pitch falls a little over the whole and wavers with `seed`; the loudest
// sample reaches 0.8.
std::vector<double> Voice(uint32_t rate, double pitch, const std::vector<VoiceSegment>& segments, uint32_t seed);

}  // namespace soundsynth
