/*
 * Clamps double samples, packs them as 16-bit PCM and puts the bytes, with their data record, into
 * a one-channel wave builder.
 */
#include "soundsynth.h"

#include <cmath>

namespace soundsynth {

std::vector<BkUInt8> Pcm16(const std::vector<double>& s)
{
    std::vector<BkUInt8> out(s.size() * 2);
    for (size_t i = 0; i < s.size(); ++i) {
        double v = std::fmax(-1.0, std::fmin(1.0, s[i]));
        // Full scale is 32000, so -0.5 becomes -16000, which is 0xC180 and is stored as the bytes
        // 80 C1.
        int16_t x = int16_t(std::lround(v * 32000.0));
        out[2 * i] = BkUInt8(uint16_t(x) & 0xFF);
        out[2 * i + 1] = BkUInt8(uint16_t(x) >> 8);
    }
    return out;
}

PuDataRecord Record(BkUInt32 rate, BkInt32 volume, BkUInt32 param1)
{
    PuDataRecord r;
    r.volume = volume;
    r.frequency = rate;
    r.params[0] = param1;
    return r;
}

PuWaveBuilder Mono(uint32_t rate, const std::vector<double>& s, const PuDataRecord& r)
{
    std::vector<BkUInt8> pcm = Pcm16(s);
    return PuWaveBuilder().Format(1, 16, rate).Record(r).Samples(pcm.data(), BkUInt32(pcm.size()));
}

}  // namespace soundsynth
