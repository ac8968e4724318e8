/*
 * Renders the playing voices into one float stereo stream. For each voice, Render works out two
 * gains, adds the resampled samples, moves the cursor and collects the notification positions
 * passed. The voice list, the listener and the commit of deferred settings share one mutex;
 * VoiceGains does not lock, so its caller must hold it. Events are set after the mutex is
 * released, so a thread they wake can call a buffer without waiting for the render. The sum is not
 * clamped here.
 */
#include "audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio {

// Turns hundredths of a decibel into an amplitude factor: within the limits, -600 gives 10^-0.3,
// about 0.5.
float VolumeToGain(int32_t hundredthsDb)
{
    int32_t v = std::clamp(hundredthsDb, kVolumeMin, kVolumeMax);
    return v == 0 ? 1.0f : float(std::pow(10.0, double(v) / 2000.0));
}

Mixer::~Mixer() = default;

Voice* Mixer::AddVoice(std::unique_ptr<Voice> voice)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_voices.push_back(std::move(voice));
    return m_voices.back().get();
}

// Matches by address and destroys the voice, so the pointer AddVoice returned is invalid
// afterwards. An unknown pointer is ignored.
void Mixer::RemoveVoice(Voice* voice)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < m_voices.size(); ++i) {
        if (m_voices[i].get() == voice) {
            m_voices.erase(m_voices.begin() + long(i));
            return;
        }
    }
}

namespace {

struct D3 {
    double x, y, z;
};
D3 ToD(const Vec3& a) { return {a.x, a.y, a.z}; }
D3 Sub(const Vec3& a, const Vec3& b) { return {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z}; }
double Dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(const Vec3& va, const Vec3& vb)
{
    const D3 a = ToD(va), b = ToD(vb);
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const D3& a) { return std::sqrt(Dot(a, a)); }

// One sample of one channel as a float in [-1, 1).
template <int Bits>
inline float SampleAt(const uint8_t* p)
{
    if constexpr (Bits == 8) {
        // Unsigned with 128 as the middle: 0 gives -1.0 and 128 gives 0.0.
        return (float(p[0]) - 128.0f) * (1.0f / 128.0f);
    } else {
        // Put together byte by byte, low byte first, so neither alignment nor the host's byte
        // order matters.
        int16_t s = int16_t(uint16_t(p[0]) | uint16_t(p[1]) << 8);
        return float(s) * (1.0f / 32768.0f);
    }
}

// Mixes up to `frames` output frames of one voice with linear interpolation,
// moving the cursor `step` frames (fixed point) per output frame. `crossed`
// receives the whole frames the cursor moved by, laps included. `ended` is set when a voice that does not loop ran off
// its end: the cursor then went to the end and rewinds to 0.
template <int Bits, int Channels>
void MixVoice(Voice& v, float* out, uint32_t frames, uint64_t step, float gl, float gr, bool& ended,
                  uint64_t& crossed)
{
    constexpr int kBytes = Bits / 8;
    constexpr int kFrameBytes = kBytes * Channels;
    const uint8_t* data = v.samples->data();
    const uint32_t nf = v.frames;
    const uint64_t end = uint64_t(nf) << kFractionBits;
    uint64_t pos = v.position;
    const uint64_t startFrame = pos >> kFractionBits;
    uint64_t laps = 0;
    uint32_t n = 0;
    while (n < frames) {
        const uint32_t i = uint32_t(pos >> kFractionBits);
        const float frac = float(pos & kFractionMask) * (1.0f / 4294967296.0f);
        // The frame to interpolate towards. After the last one comes frame 0 in a loop; otherwise
        // the last frame is held, which keeps the read inside the samples.
        uint32_t j = i + 1;
        if (j >= nf)
            j = v.looping ? 0 : i;
        const uint8_t* a = data + size_t(i) * kFrameBytes;
        const uint8_t* b = data + size_t(j) * kFrameBytes;
        float l0 = SampleAt<Bits>(a), l1 = SampleAt<Bits>(b);
        float r0 = l0, r1 = l1;
        if constexpr (Channels == 2) {
            r0 = SampleAt<Bits>(a + kBytes);
            r1 = SampleAt<Bits>(b + kBytes);
        }
        out[2 * n] += (l0 + (l1 - l0) * frac) * gl;
        out[2 * n + 1] += (r0 + (r1 - r0) * frac) * gr;
        ++n;
        pos += step;
        if (pos >= end) {
            if (!v.looping) {
                ended = true;
                break;
            }
            // A step can be longer than a short buffer: with 4 frames, position 3 and step 10 give
            // 13, which is 3 laps and position 1.
            laps += pos / end;
            pos %= end;
        }
    }
    if (ended) {
        crossed = nf - startFrame;
        v.position = 0;
    } else {
        // For the same example, 3 * 4 + 1 - 3 = 10 frames crossed, the full step.
        crossed = laps * nf + (pos >> kFractionBits) - startFrame;
        v.position = pos;
    }
}

}  // namespace

void Mixer::VoiceGains(const Voice& v, float* left, float* right) const
{
    float g = VolumeToGain(v.volume);
    float l = g, r = g;
    // Pan only lowers the opposite channel: 600 takes the left down by 6 dB and leaves the right
    // alone.
    if (v.pan > 0)
        l *= VolumeToGain(-v.pan);
    else if (v.pan < 0)
        r *= VolumeToGain(v.pan);

    if (v.flags & kFlagCtrl3d) {
        // In double: differences and products of any finite floats stay finite.
        const D3 rel = Sub(v.position3d, m_listener.position);
        const double d = Length(rel);
        const double minD = std::max(double(v.minDistance), 0.0);
        // Keeps 0 <= minD <= maxD, whatever values the voice holds.
        const double maxD = std::max(double(v.maxDistance), minD);
        if (d > minD) {
            if ((v.flags & kFlagMuteAtMaxDistance) && d > maxD) {
                l = r = 0;
            } else {
                // minD / distance, the distance clamped to maxD; a minimum
                // distance of 0 is silence beyond it (never 0 / 0).
                const float att = minD > 0.0 ? float(minD / std::min(d, maxD)) : 0.0f;
                // With minD 2 and maxD 10, a distance of 8 gives 0.25, and 50 gives 0.2, the same
                // as at 10.
                l *= att;
                r *= att;
            }
        }
        // Constant power across the listener's right axis, unity at the centre.
        const D3 right3 = Cross(m_listener.top, m_listener.front);
        // The default top (0, 1, 0) and front (0, 0, 1) give (1, 0, 0), so +x is to the right.
        const double rl = Length(right3);
        // Both lengths are divisors. A voice at the listener's own place, or a front parallel to
        // the top, has no side and stays centred.
        if (d > 1e-6 && rl > 1e-6) {
            // The cosine between the voice's direction and the right axis: 0 leaves both gains
            // alone, 1 gives 0 on the left and about 1.414 on the right.
            const float x = float(std::clamp(Dot(rel, right3) / (d * rl), -1.0, 1.0));
            l *= std::sqrt(1.0f - x);
            r *= std::sqrt(1.0f + x);
        }
    }
    *left = l;
    *right = r;
}

int Mixer::Render(float* out, uint32_t frames)
{
    std::memset(out, 0, sizeof(float) * 2 * frames);
    std::vector<host::EventRef> signals;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& vp : m_voices) {
            Voice& v = *vp;
            if (!v.playing || v.frames == 0)
                continue;
            float gl, gr;
            VoiceGains(v, &gl, &gr);
            // Source frames per output frame in fixed point, rounded to nearest: 22050 Hz into
            // 44100 is 2^31, half a frame.
            const uint64_t step = ((uint64_t(v.frequency) << kFractionBits) + m_rate / 2) / m_rate;
            const uint64_t before = v.position;
            bool ended = false;
            uint64_t crossed = 0;
            // Bits * 10 + channels, so 8-bit stereo is 82. FormatSupported admits four
            // combinations, which leaves 16-bit stereo (162) for the default.
            switch (v.format.bitsPerSample * 10 + v.format.channels) {
            case 81: MixVoice<8, 1>(v, out, frames, step, gl, gr, ended, crossed); break;
            case 82: MixVoice<8, 2>(v, out, frames, step, gl, gr, ended, crossed); break;
            case 161: MixVoice<16, 1>(v, out, frames, step, gl, gr, ended, crossed); break;
            default: MixVoice<16, 2>(v, out, frames, step, gl, gr, ended, crossed); break;
            }
            if (ended) {
                v.playing = false;
                v.looping = false;
            }
            // The positions passed: those in (old cursor, old cursor + advanced]
            // around the ring, each once; all of them after a whole lap.
            const uint64_t align = v.format.blockAlign;
            const uint64_t ring = uint64_t(v.frames) * align;
            const uint64_t oldByte = (before >> kFractionBits) * align;
            const uint64_t advanced = crossed * align;
            for (const Notification& nt : v.notifications) {
                // The way forward from the old cursor to the position: in a ring of 1000 bytes,
                // from 900 to 100 is (100 + 1000 - 900) % 1000 = 200. A distance of 0 is the old
                // cursor itself, reached again only after a whole lap.
                const uint64_t d = (uint64_t(nt.offset) + ring - oldByte) % ring;
                if ((d > 0 && d <= advanced) || (d == 0 && advanced >= ring))
                    signals.push_back(nt.event);
            }
        }
    }
    for (const host::EventRef& e : signals)
        e->Set();
    // Counts positions passed, so an event listed at two of them counts twice.
    return int(signals.size());
}

// Listener and voices change under one lock, so no render sees part of a commit.
void Mixer::CommitDeferred()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ListenerState& ls = m_listener;
    if (ls.pendingPosition)
        ls.position = ls.deferredPosition;
    if (ls.pendingOrientation) {
        ls.front = ls.deferredFront;
        ls.top = ls.deferredTop;
    }
    // Cleared so that a later commit does not put an old value over one set directly since.
    ls.pendingPosition = ls.pendingOrientation = false;
    for (auto& vp : m_voices) {
        Voice& v = *vp;
        if (v.pendingPosition)
            v.position3d = v.deferredPosition;
        if (v.pendingMin)
            v.minDistance = v.deferredMin;
        if (v.pendingMax)
            v.maxDistance = v.deferredMax;
        v.pendingPosition = v.pendingMin = v.pendingMax = false;
    }
}

}  // namespace audio
