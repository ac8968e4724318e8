#include "soundsynth.h"

#include <algorithm>
#include <cmath>

namespace soundsynth {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A two-pole resonator at a formant, unit gain at 0 Hz; its coefficients
// follow the formant as it glides.
struct Resonator {
    double y1 = 0.0, y2 = 0.0;

    double Step(double x, double frequency, double bandwidth, double rate)
    {
        const double c = -std::exp(-2.0 * kPi * bandwidth / rate);
        const double b = 2.0 * std::exp(-kPi * bandwidth / rate) * std::cos(2.0 * kPi * frequency / rate);
        const double a = 1.0 - b - c;
        const double y = a * x + b * y1 + c * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Glottal flow over one period (phase 0..1): opens over 40%, closes over 20%,
// stays shut for the rest.
double GlottalFlow(double phase)
{
    if (phase < 0.4)
        return 0.5 * (1.0 - std::cos(kPi * phase / 0.4));
    if (phase < 0.6)
        return std::cos(0.5 * kPi * (phase - 0.4) / 0.2);
    return 0.0;
}

}  // namespace

std::vector<BkUInt8> Pcm16(const std::vector<double>& s)
{
    std::vector<BkUInt8> out(s.size() * 2);
    for (size_t i = 0; i < s.size(); ++i) {
        double v = std::fmax(-1.0, std::fmin(1.0, s[i]));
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

std::vector<double> Voice(uint32_t rate, double pitch, const std::vector<VoiceSegment>& segments, uint32_t seed)
{
    // Segment ends in samples, from the running sum of seconds, so that the
    // whole lasts exactly the sum.
    std::vector<size_t> ends;
    double total = 0.0;
    for (const VoiceSegment& s : segments) {
        total += s.seconds;
        ends.push_back(size_t(std::llround(total * rate)));
    }
    const size_t n = ends.empty() ? 0 : ends.back();
    std::vector<double> out(n, 0.0);
    if (n == 0)
        return out;

    static const double kBandwidths[3] = {90.0, 110.0, 170.0};
    const double glide = 1.0 - std::exp(-1.0 / (rate * 0.012));  // 12 ms
    Noise noise(seed);
    Resonator resonators[3];
    double formants[3] = {segments[0].formants[0], segments[0].formants[1], segments[0].formants[2]};
    double loudness = 0.0;
    double phase = 0.0, previousFlow = 0.0, jitter = 0.0;
    size_t segment = 0;
    for (size_t i = 0; i < n; ++i) {
        while (segment + 1 < segments.size() && i >= ends[segment])
            ++segment;
        const VoiceSegment& target = segments[segment];
        for (int k = 0; k < 3; ++k)
            formants[k] += glide * (target.formants[k] - formants[k]);
        loudness += glide * (target.loudness - loudness);

        // The pitch falls by a sixth over the whole, with a slow waver and a
        // little jitter from one period to the next.
        const double t = double(i) / rate;
        const double f0 = pitch * (1.08 - 0.16 * t / total) * (1.0 + 0.012 * std::sin(2.0 * kPi * 5.1 * t)) *
                          (1.0 + 0.01 * jitter);
        phase += f0 / rate;
        if (phase >= 1.0) {
            phase -= 1.0;
            jitter = noise.Next();
        }
        // The lips radiate the flow's change; a breath of noise rides on it.
        const double flow = GlottalFlow(phase);
        double x = (flow - previousFlow) + 0.004 * noise.Next();
        previousFlow = flow;
        x *= loudness;
        for (int k = 0; k < 3; ++k)
            x = resonators[k].Step(x, formants[k], kBandwidths[k], rate);
        out[i] = x;
    }

    double peak = 0.0;
    for (double v : out)
        peak = std::fmax(peak, std::fabs(v));
    if (peak > 0.0)
        for (double& v : out)
            v *= 0.8 / peak;
    // 5 ms fades at both ends: no click where the voice starts or stops.
    const size_t fade = std::min(n / 2, size_t(rate / 200));
    for (size_t i = 0; i < fade; ++i) {
        const double g = double(i) / double(fade);
        out[i] *= g;
        out[n - 1 - i] *= g;
    }
    return out;
}

}  // namespace soundsynth
