// Sound synthesis shared by the sample game's builders: mono 16-bit WAV
// files with the sound's own data record, and seeded noise. Everything is
// deterministic: the same input gives the same bytes.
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

}  // namespace soundsynth
