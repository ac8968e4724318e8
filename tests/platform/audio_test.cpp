#include "audio/audio.h"
#include "audio/headless.h"

#include "host/counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

namespace {

audio::Format Pcm(uint16_t channels, uint16_t bits, uint32_t rate)
{
    audio::Format f;
    f.channels = channels;
    f.bitsPerSample = bits;
    f.samplesPerSec = rate;
    f.blockAlign = uint16_t(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

constexpr uint32_t kStatic2d = 0x100E2;
constexpr uint32_t kStatic3dMuted = 0x300F2;
constexpr uint32_t kStatic3d = 0x100F2;
constexpr uint32_t kStreaming = 0x101E8;

class AudioDevice : public ::testing::Test {
protected:
    void SetUp() override { audio::headless::ClearFailures(); }

    // A buffer of 16-bit mono frames all holding `value`.
    std::unique_ptr<audio::Buffer> Constant(uint32_t flags, uint32_t frames, int16_t value,
                                            uint32_t rate = audio::HeadlessDevice::kRate)
    {
        audio::BufferDesc d;
        d.flags = flags;
        d.bytes = frames * 2;
        d.format = Pcm(1, 16, rate);
        auto b = dev.CreateBuffer(d);
        if (!b)
            return b;
        void *p1, *p2;
        uint32_t n1, n2;
        EXPECT_TRUE(b->Lock(0, d.bytes, &p1, &n1, &p2, &n2));
        for (uint32_t i = 0; i < n1 / 2; ++i)
            std::memcpy(static_cast<char*>(p1) + 2 * i, &value, 2);
        EXPECT_TRUE(b->Unlock(p1, n1, p2, n2));
        return b;
    }

    // Left and right output of the first frame mixed next.
    std::pair<float, float> MixOne()
    {
        std::vector<float> out;
        dev.Advance(1, &out);
        return {out[0], out[1]};
    }

    audio::HeadlessDevice dev;
};

TEST_F(AudioDevice, RefusesBadDescriptionsAndControlsWithoutTheirFlag)
{
    EXPECT_EQ(audio::headless::Current(), &dev);
    audio::BufferDesc d;
    d.flags = kStatic2d;
    d.bytes = 400;
    struct Case {
        audio::Format f;
        uint32_t bytes;
    } bad[] = {
        {Pcm(3, 16, 22050), 400},  // three channels
        {Pcm(1, 24, 22050), 400},  // 24-bit
        {Pcm(1, 16, 0), 400},      // no rate
        {Pcm(1, 16, 22050), 2},    // too small
        {Pcm(2, 16, 22050), audio::kMaxBufferBytes + 1},
    };
    for (const Case& c : bad) {
        d.format = c.f;
        d.bytes = c.bytes;
        EXPECT_EQ(dev.CreateBuffer(d), nullptr);
    }
    d.format = Pcm(1, 16, 22050);
    d.format.formatTag = 3;
    d.bytes = 400;
    EXPECT_EQ(dev.CreateBuffer(d), nullptr);
    d.format.formatTag = 1;
    d.format.blockAlign = 4;
    EXPECT_EQ(dev.CreateBuffer(d), nullptr);

    d.format = Pcm(1, 16, 22050);
    d.flags = audio::kFlagStatic;  // no controls
    auto b = dev.CreateBuffer(d);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->SetVolume(-100));
    EXPECT_FALSE(b->SetPan(0));
    EXPECT_FALSE(b->SetFrequency(22050));
    EXPECT_FALSE(b->Set3dPosition({}, false));
    EXPECT_EQ(b->GetListener(), nullptr);
    audio::Notification n{0, host::SyncEvent::Create()};
    EXPECT_FALSE(b->SetNotificationPositions(&n, 1));

    d.flags = kStatic2d;
    b = dev.CreateBuffer(d);
    ASSERT_NE(b, nullptr);
    // Out of range values are refused (callers clamp) and the getters keep theirs.
    EXPECT_FALSE(b->SetVolume(-10001));
    EXPECT_FALSE(b->SetVolume(1));
    EXPECT_FALSE(b->SetPan(10001));
    EXPECT_FALSE(b->SetFrequency(99));
    EXPECT_FALSE(b->SetFrequency(100001));
    int32_t v = 7;
    uint32_t hz = 7;
    EXPECT_TRUE(b->GetVolume(&v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(b->GetFrequency(&hz));
    EXPECT_EQ(hz, 22050u);
    audio::headless::FailNext(audio::headless::Fail::CreateBuffer);
    EXPECT_EQ(dev.CreateBuffer(d), nullptr);
    EXPECT_NE(dev.CreateBuffer(d), nullptr);
}

TEST_F(AudioDevice, LockGivesTwoRegionsWhenWrapping)
{
    audio::BufferDesc d;
    d.flags = kStreaming;
    d.bytes = 1000;
    d.format = Pcm(2, 16, 44100);
    auto b = dev.CreateBuffer(d);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Size(), 1000u);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    ASSERT_TRUE(b->Lock(100, 200, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 200u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(n2, 0u);
    EXPECT_TRUE(b->Unlock(p1, n1, p2, n2));
    // [900, 1200) wraps: bytes 900..999, then 0..199.
    ASSERT_TRUE(b->Lock(900, 300, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 100u);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(n2, 200u);
    std::memset(p1, 1, n1);
    std::memset(p2, 2, n2);
    EXPECT_TRUE(b->Unlock(p1, n1, p2, n2));
    void* all = nullptr;
    ASSERT_TRUE(b->Lock(0, 1000, &all, &n1, &p2, &n2));
    const uint8_t* bytes = static_cast<uint8_t*>(all);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[199], 2);
    EXPECT_EQ(bytes[200], 0);
    EXPECT_EQ(bytes[899], 0);
    EXPECT_EQ(bytes[900], 1);
    EXPECT_EQ(bytes[999], 1);
    EXPECT_TRUE(b->Unlock(all, 0, nullptr, 0));
    EXPECT_FALSE(b->Lock(0, 0, &p1, &n1, &p2, &n2));
    EXPECT_FALSE(b->Lock(1000, 4, &p1, &n1, &p2, &n2));
    EXPECT_FALSE(b->Lock(0, 1001, &p1, &n1, &p2, &n2));
    audio::headless::FailNext(audio::headless::Fail::Lock);
    EXPECT_FALSE(b->Lock(0, 4, &p1, &n1, &p2, &n2));
}

TEST_F(AudioDevice, LockedBytesAreHeardOnlyAfterUnlock)
{
    auto b = Constant(kStatic2d, 100, 1000);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->Play(true));
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_TRUE(b->Lock(0, 200, &p1, &n1, &p2, &n2));
    int16_t held = 0;
    std::memcpy(&held, p1, 2);
    EXPECT_EQ(held, 1000);  // the region holds the buffer's bytes
    const int16_t loud = 2000;
    for (uint32_t i = 0; i < n1 / 2; ++i)
        std::memcpy(static_cast<char*>(p1) + 2 * i, &loud, 2);
    EXPECT_FLOAT_EQ(MixOne().first, 1000.0f / 32768.0f);  // not yet written

    // Unlock takes back only what Lock gave, and writes nothing otherwise.
    EXPECT_FALSE(b->Unlock(static_cast<char*>(p1) + 2, 2, nullptr, 0));
    EXPECT_FALSE(b->Unlock(p1, 202, nullptr, 0));
    EXPECT_FALSE(b->Unlock(p1, 2, p1, 2));
    EXPECT_FLOAT_EQ(MixOne().first, 1000.0f / 32768.0f);
    // Only the bytes reported written go in: the first 50 frames.
    EXPECT_TRUE(b->Unlock(p1, 100, p2, 0));
    EXPECT_FALSE(b->Unlock(p1, 100, p2, 0));  // once
    ASSERT_TRUE(b->SetCurrentPosition(0));
    EXPECT_FLOAT_EQ(MixOne().first, 2000.0f / 32768.0f);
    ASSERT_TRUE(b->SetCurrentPosition(100));
    EXPECT_FLOAT_EQ(MixOne().first, 1000.0f / 32768.0f);

    // Two ranges locked at once are written back each on its own.
    void *q1, *q2;
    uint32_t m1, m2;
    ASSERT_TRUE(b->Lock(0, 2, &p1, &n1, &p2, &n2));
    ASSERT_TRUE(b->Lock(100, 2, &q1, &m1, &q2, &m2));
    std::memcpy(q1, &loud, 2);
    EXPECT_TRUE(b->Unlock(q1, m1, q2, m2));
    EXPECT_TRUE(b->Unlock(p1, n1, p2, n2));
    ASSERT_TRUE(b->SetCurrentPosition(100));
    EXPECT_FLOAT_EQ(MixOne().first, 2000.0f / 32768.0f);
}

// A ring that another thread rewrites whole, over the play cursor, while this
// one mixes and moves the cursor: each block mixed hears one version of the
// ring, never a mixture of two writes.
TEST_F(AudioDevice, RewritesRacingTheMixerAreHeardWhole)
{
    auto b = Constant(kStreaming, 1000, 0);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->Play(true));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int16_t value = 1; !done; value = int16_t(value % 1000 + 1)) {
            void *p1, *p2;
            uint32_t n1, n2;
            if (!b->Lock(500, 2000, &p1, &n1, &p2, &n2))
                continue;
            for (uint32_t i = 0; i < n1 / 2; ++i)
                std::memcpy(static_cast<char*>(p1) + 2 * i, &value, 2);
            for (uint32_t i = 0; i < n2 / 2; ++i)
                std::memcpy(static_cast<char*>(p2) + 2 * i, &value, 2);
            b->Unlock(p1, n1, p2, n2);
        }
    });
    std::vector<float> out;
    int mixtures = 0;
    for (int i = 0; i < 3000; ++i) {
        dev.Advance(16, &out);
        for (size_t k = 2; k < out.size(); k += 2)
            mixtures += out[k] != out[0];
        if (i % 7 == 0)
            b->SetCurrentPosition(uint32_t(i * 2) % 2000);
    }
    done = true;
    writer.join();
    EXPECT_EQ(mixtures, 0);
}

TEST_F(AudioDevice, PlayStopResumeAndRewindAtTheEnd)
{
    auto b = Constant(kStatic2d, 1000, 1000);
    ASSERT_NE(b, nullptr);
    uint32_t play = 1, status = 9;
    ASSERT_TRUE(b->Play(false));
    ASSERT_TRUE(b->GetStatus(&status));
    EXPECT_EQ(status, audio::kStatusPlaying);
    dev.Advance(300);
    ASSERT_TRUE(b->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(play, 600u);
    ASSERT_TRUE(b->Stop());
    dev.Advance(300);
    ASSERT_TRUE(b->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(play, 600u);  // stop keeps the position
    ASSERT_TRUE(b->Play(false));
    dev.Advance(699);
    ASSERT_TRUE(b->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(play, 1998u);
    dev.Advance(5);  // runs off the end: stops and rewinds
    ASSERT_TRUE(b->GetStatus(&status));
    EXPECT_EQ(status, 0u);
    ASSERT_TRUE(b->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(play, 0u);

    ASSERT_TRUE(b->Play(true));
    ASSERT_TRUE(b->GetStatus(&status));
    EXPECT_EQ(status, audio::kStatusPlaying | audio::kStatusLooping);
    dev.Advance(2500);
    ASSERT_TRUE(b->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(play, 1000u);  // 500 frames into the third lap
    EXPECT_TRUE(b->SetCurrentPosition(10));
    ASSERT_TRUE(b->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(play, 10u);
    EXPECT_FALSE(b->SetCurrentPosition(2000));

    audio::headless::FailNext(audio::headless::Fail::CurrentPosition);
    play = 77;
    EXPECT_FALSE(b->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(play, 77u);
}

TEST_F(AudioDevice, VolumeAndPanFollowTheDecibelLaw)
{
    auto b = Constant(kStatic2d, 100, 16384);  // 0.5 full scale
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->Play(true));
    auto [l, r] = MixOne();
    EXPECT_FLOAT_EQ(l, 0.5f);
    EXPECT_FLOAT_EQ(r, 0.5f);

    struct Case {
        int32_t volume, pan;
        float left, right;
    } cases[] = {
        {-600, 0, 0.5f * 0.50118723f, 0.5f * 0.50118723f},
        {0, 2000, 0.05f, 0.5f},
        {0, -4000, 0.5f, 0.005f},
        {-2000, 10000, 0.05f * 1e-5f, 0.05f},
        {-10000, 0, 0.5f * 1e-5f, 0.5f * 1e-5f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(b->SetVolume(c.volume));
        ASSERT_TRUE(b->SetPan(c.pan));
        auto [ml, mr] = MixOne();
        EXPECT_NEAR(ml, c.left, 1e-6f) << c.volume << " " << c.pan;
        EXPECT_NEAR(mr, c.right, 1e-6f) << c.volume << " " << c.pan;
    }
    EXPECT_FLOAT_EQ(audio::VolumeToGain(-2000), 0.1f);
    EXPECT_FLOAT_EQ(audio::VolumeToGain(0), 1.0f);
}

TEST_F(AudioDevice, FormatsAndResamplingByTheFrequencyRatio)
{
    // 8-bit stereo: left 0xC0 (+0.5), right 0x40 (-0.5).
    audio::BufferDesc d;
    d.flags = kStatic2d;
    d.bytes = 200;
    d.format = Pcm(2, 8, 22050);
    auto b = dev.CreateBuffer(d);
    ASSERT_NE(b, nullptr);
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_TRUE(b->Lock(0, 200, &p1, &n1, &p2, &n2));
    for (uint32_t i = 0; i < 200; i += 2) {
        static_cast<uint8_t*>(p1)[i] = 0xC0;
        static_cast<uint8_t*>(p1)[i + 1] = 0x40;
    }
    b->Unlock(p1, n1, p2, n2);
    ASSERT_TRUE(b->Play(false));
    auto [l, r] = MixOne();
    EXPECT_FLOAT_EQ(l, 0.5f);
    EXPECT_FLOAT_EQ(r, -0.5f);
    // 22050 Hz into 44100 Hz output: half a source frame per output frame.
    dev.Advance(99);
    uint32_t play;
    ASSERT_TRUE(b->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(play, 50u * 2);
    ASSERT_TRUE(b->SetFrequency(88200));  // now two per output frame
    dev.Advance(10);
    ASSERT_TRUE(b->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(play, 70u * 2);

    // Linear interpolation between frames: a ramp 0, 0.5 read at half steps.
    d.format = Pcm(1, 16, 22050);
    d.bytes = 4;
    auto ramp = dev.CreateBuffer(d);
    ASSERT_NE(ramp, nullptr);
    ASSERT_TRUE(ramp->Lock(0, 4, &p1, &n1, &p2, &n2));
    int16_t frames[2] = {0, 16384};
    std::memcpy(p1, frames, 4);
    ramp->Unlock(p1, n1, p2, n2);
    b.reset();  // released: silent at once
    ASSERT_TRUE(ramp->Play(false));
    std::vector<float> out;
    dev.Advance(4, &out);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[2], 0.25f);
    EXPECT_FLOAT_EQ(out[4], 0.5f);
    EXPECT_FLOAT_EQ(out[6], 0.5f);  // the last frame holds at the end
}

TEST_F(AudioDevice, RefusesPartialFramesAndRatesItCannotPlay)
{
    struct Case {
        uint16_t channels, bits;
        uint32_t rate, bytes;
        bool accepted;
    } cases[] = {
        {1, 16, 22050, 401, false},    // half a frame at the end
        {2, 16, 22050, 402, false},    // two bytes of a four-byte frame
        {2, 8, 22050, 7, false},
        {1, 8, 22050, 7, true},        // one-byte frames: any size
        {2, 16, 192000, 400, false},   // faster than the frequency control plays
        {1, 16, 384000, 400, false},
        {1, 16, 99, 400, false},       // slower than it plays
        {1, 16, 100, 400, true},
        {2, 16, 100000, 400, true},
    };
    for (const Case& c : cases) {
        audio::BufferDesc d;
        d.flags = kStatic2d;
        d.bytes = c.bytes;
        d.format = Pcm(c.channels, c.bits, c.rate);
        EXPECT_EQ(audio::FormatSupported(d.format), c.rate >= 100 && c.rate <= 100000) << c.rate;
        auto b = dev.CreateBuffer(d);
        EXPECT_EQ(b != nullptr, c.accepted) << c.channels << "x" << c.bits << " " << c.rate << " Hz, " << c.bytes;
        if (!b)
            continue;
        // A buffer plays at its own rate: the format's, which the frequency control reports.
        uint32_t hz = 0;
        ASSERT_TRUE(b->GetFrequency(&hz));
        EXPECT_EQ(hz, c.rate);
    }

    // 100 kHz plays 100000 source frames per second of output: 440 output
    // frames move 997.7 of them.
    audio::BufferDesc d;
    d.flags = kStatic2d;
    d.bytes = 2000 * 2;
    d.format = Pcm(1, 16, 100000);
    auto fast = dev.CreateBuffer(d);
    ASSERT_NE(fast, nullptr);
    ASSERT_TRUE(fast->Play(false));
    dev.Advance(440);
    uint32_t play = 0;
    ASSERT_TRUE(fast->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(play, 997u * 2);
}

// One notification on every frame, each with its own event, so that the
// events set by a block are the frames the cursor crossed: over millions of
// blocks of random length, at rates whose steps land exactly on frames and at
// others, with the cursor now and then moved or stopped on a frame (as the
// streams and clones do), each block must set exactly as many events as
// frames the cursor it reports moved, neither signalling a frame twice nor
// missing one.
TEST_F(AudioDevice, EveryCrossingOfTheCursorSignalsOnceOverMillionsOfBlocks)
{
    constexpr uint32_t kFrames = 64;
    constexpr uint32_t kBytes = kFrames * 4;
    audio::BufferDesc d;
    d.flags = kStreaming;
    d.bytes = kBytes;
    d.format = Pcm(2, 16, audio::HeadlessDevice::kRate);
    auto b = dev.CreateBuffer(d);
    ASSERT_NE(b, nullptr);
    // Frame i's offset lies in (4i, 4i + 4], on the next frame or inside frame i:
    // each step of the cursor by one frame passes exactly one of them.
    std::vector<audio::Notification> pos;
    for (uint32_t i = 0; i < kFrames; ++i)
        pos.push_back({(4 * i + 1 + i % 4) % kBytes, host::SyncEvent::Create()});
    ASSERT_TRUE(b->SetNotificationPositions(pos.data(), int(pos.size())));
    ASSERT_TRUE(b->Play(true));

    // 0.1, 0.25, 0.3, 1 and 2 source frames per output frame, the extremes and odd ones.
    const uint32_t rates[] = {4410, 11025, 13230, 44100, 88200, 100, 100000, 31337, 7919};
    std::mt19937 rng(20240611);
    uint32_t cursor = 0;
    uint64_t crossed = 0;
    for (int block = 0; block < 2000000; ++block) {
        if (block % 997 == 0) {
            ASSERT_TRUE(b->SetFrequency(rates[rng() % std::size(rates)]));
        }
        if (rng() % 50 == 0) {
            if (rng() % 2) {
                ASSERT_TRUE(b->SetCurrentPosition(rng() % kBytes));
            } else {
                ASSERT_TRUE(b->Stop());
                ASSERT_TRUE(b->Play(true));
            }
            ASSERT_TRUE(b->GetCurrentPosition(&cursor, nullptr));
        }
        const uint32_t n = 1 + rng() % 8;  // well under a lap even at 100 kHz
        const int set = dev.Advance(n);
        uint32_t now = 0;
        ASSERT_TRUE(b->GetCurrentPosition(&now, nullptr));
        const uint32_t moved = (now + kBytes - cursor) % kBytes / 4;
        if (uint32_t(set) != moved) {
            ADD_FAILURE() << "block " << block << ": the cursor moved " << moved << " frames from byte " << cursor
                          << " but " << set << " notifications were set";
            break;
        }
        crossed += moved;
        cursor = now;
    }
    EXPECT_GT(crossed, 1000000u);

    // Played once to the end from here: every frame left is crossed once, the
    // last onto offset 0, and the cursor rewinds.
    ASSERT_TRUE(b->Stop());
    ASSERT_TRUE(b->SetFrequency(31337));
    ASSERT_TRUE(b->Play(false));
    int set = 0;
    for (int i = 0; i < 100; ++i)
        set += dev.Advance(7);
    EXPECT_EQ(uint32_t(set), kFrames - cursor / 4);
    uint32_t status = 1;
    ASSERT_TRUE(b->GetStatus(&status));
    EXPECT_EQ(status, 0u);
}

TEST_F(AudioDevice, NotificationsSignalAsTheCursorPassesTheirOffsets)
{
    // A ring of 10 parts whose part size is not a multiple of the frame size.
    audio::BufferDesc d;
    d.flags = kStreaming;
    d.bytes = 1000;
    d.format = Pcm(2, 16, audio::HeadlessDevice::kRate);
    auto b = dev.CreateBuffer(d);
    ASSERT_NE(b, nullptr);
    host::EventRef ev = host::SyncEvent::Create();
    host::EventRef other = host::SyncEvent::Create();
    std::vector<audio::Notification> pos;
    for (uint32_t i = 0; i < 10; ++i)
        pos.push_back({i * 100 + 2, ev});  // 2, 102, ... 902
    pos.push_back({0, other});
    ASSERT_TRUE(b->SetNotificationPositions(pos.data(), int(pos.size())));
    ASSERT_TRUE(b->Play(true));
    EXPECT_FALSE(b->SetNotificationPositions(pos.data(), 1));  // only while stopped
    EXPECT_EQ(dev.Advance(1), 1);  // cursor 0 -> 4 passes 2
    EXPECT_TRUE(ev->IsSet());
    ev->Reset();
    EXPECT_EQ(dev.Advance(24), 0);  // cursor 100: not yet past 102
    EXPECT_EQ(dev.Advance(1), 1);   // 104
    ev->Reset();
    EXPECT_EQ(dev.Advance(223), 8);  // 104 -> 996 passes 202 to 902
    EXPECT_FALSE(other->IsSet());
    EXPECT_EQ(dev.Advance(1), 1);  // 996 -> 0 wraps onto offset 0
    EXPECT_TRUE(other->IsSet());
}

TEST_F(AudioDevice, ThreeDimensionalAttenuationAndPan)
{
    // Distances 1..9: full gain up to 1, 1/d between, clamped or muted beyond 9.
    auto muted = Constant(kStatic3dMuted, 100, 16384);
    auto clamped = Constant(kStatic3d, 100, 16384);
    ASSERT_NE(muted, nullptr);
    ASSERT_NE(clamped, nullptr);
    for (auto* b : {muted.get(), clamped.get()}) {
        ASSERT_TRUE(b->SetMinDistance(1.0f, false));
        ASSERT_TRUE(b->SetMaxDistance(9.0f, false));
    }
    audio::Listener* lis = muted->GetListener();
    ASSERT_NE(lis, nullptr);
    EXPECT_EQ(lis, dev.GetListener());
    ASSERT_TRUE(muted->Play(true));

    struct Case {
        float z, gain;
    } cases[] = {{0.5f, 1.0f}, {1.0f, 1.0f}, {4.0f, 0.25f}, {9.0f, 1.0f / 9.0f}, {12.0f, 0.0f}};
    for (const Case& c : cases) {
        // Straight ahead: both sides alike.
        ASSERT_TRUE(muted->Set3dPosition({0, 0, c.z}, false));
        auto [l, r] = MixOne();
        EXPECT_NEAR(l, 0.5f * c.gain, 1e-6f) << c.z;
        EXPECT_NEAR(r, 0.5f * c.gain, 1e-6f) << c.z;
    }
    ASSERT_TRUE(muted->Stop());
    ASSERT_TRUE(clamped->Play(true));
    ASSERT_TRUE(clamped->Set3dPosition({0, 0, 12.0f}, false));
    auto [cl, cr] = MixOne();
    EXPECT_NEAR(cl, 0.5f / 9.0f, 1e-6f);

    // To the listener's right at distance 1: all of the power on the right.
    ASSERT_TRUE(clamped->Set3dPosition({1.0f, 0, 0}, false));
    auto [rl, rr] = MixOne();
    EXPECT_NEAR(rl, 0.0f, 1e-6f);
    EXPECT_NEAR(rr, 0.5f * std::sqrt(2.0f), 1e-6f);
    // Turn the listener to face +x: the source is now straight ahead.
    ASSERT_TRUE(lis->SetOrientation({1, 0, 0}, {0, 1, 0}, true));
    auto [dl, dr] = MixOne();
    EXPECT_NEAR(dl, 0.0f, 1e-6f);  // deferred: not yet
    ASSERT_TRUE(lis->CommitDeferredSettings());
    auto [fl, fr] = MixOne();
    EXPECT_NEAR(fl, 0.5f, 1e-6f);
    EXPECT_NEAR(fr, 0.5f, 1e-6f);

    // Deferred buffer positions wait for the commit too.
    ASSERT_TRUE(clamped->Set3dPosition({0, 0, 4.0f}, true));
    audio::Vec3 p;
    ASSERT_TRUE(clamped->Get3dPosition(&p));
    EXPECT_EQ(p.z, 0.0f);
    ASSERT_TRUE(lis->CommitDeferredSettings());
    ASSERT_TRUE(clamped->Get3dPosition(&p));
    EXPECT_EQ(p.z, 4.0f);
}

// Degenerate but accepted 3D settings: no 0 / 0 and no overflow reaches the
// mix (one NaN voice would spoil every voice mixed with it).
TEST_F(AudioDevice, DegenerateThreeDimensionalSettingsMixFiniteGains)
{
    auto b = Constant(kStatic3d, 100, 16384);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->Play(true));
    audio::Listener* lis = dev.GetListener();
    const float big = 3.0e38f;
    const float h = std::sqrt(2.0f);  // all the power on one side
    struct Case {
        const char* name;
        float minD, maxD;
        audio::Vec3 source, listener, front, top;
        float left, right;
    } cases[] = {
        {"min and max 0", 0, 0, {0, 0, 5}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0.0f, 0.0f},
        {"min 0", 0, 9, {0, 0, 5}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0.0f, 0.0f},
        {"distance beyond floats", 1, 9, {big, 0, 0}, {-big, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0.0f, h / 9},
        {"huge orientation", 1, 9, {0, 0, 4}, {0, 0, 0}, {1e30f, 0, 0}, {0, 1e30f, 0}, h / 4, 0.0f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(b->SetMinDistance(c.minD, false));
        ASSERT_TRUE(b->SetMaxDistance(c.maxD, false));
        ASSERT_TRUE(b->Set3dPosition(c.source, false));
        ASSERT_TRUE(lis->SetPosition(c.listener, false));
        ASSERT_TRUE(lis->SetOrientation(c.front, c.top, false));
        auto [l, r] = MixOne();
        EXPECT_NEAR(l, 0.5f * c.left, 1e-6f) << c.name;
        EXPECT_NEAR(r, 0.5f * c.right, 1e-6f) << c.name;
    }
}

TEST_F(AudioDevice, DuplicateSharesSamplesButNotState)
{
    auto b = Constant(kStatic2d, 100, 100);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->SetVolume(-500));
    ASSERT_TRUE(b->Play(true));
    dev.Advance(10);
    auto c = dev.Duplicate(*b);
    ASSERT_NE(c, nullptr);
    uint32_t status = 1, play = 1;
    int32_t vol = 0;
    ASSERT_TRUE(c->GetStatus(&status));
    EXPECT_EQ(status, 0u);
    ASSERT_TRUE(c->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(play, 0u);
    ASSERT_TRUE(c->GetVolume(&vol));
    EXPECT_EQ(vol, -500);
    ASSERT_TRUE(c->SetVolume(0));
    ASSERT_TRUE(b->GetVolume(&vol));
    EXPECT_EQ(vol, -500);
    // Writing through one is heard through the other.
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_TRUE(c->Lock(0, 200, &p1, &n1, &p2, &n2));
    std::memset(p1, 0, n1);
    c->Unlock(p1, n1, p2, n2);
    b.reset();
    ASSERT_TRUE(c->Play(true));
    auto [l, r] = MixOne();
    EXPECT_EQ(l, 0.0f);
    audio::headless::FailNext(audio::headless::Fail::Duplicate);
    EXPECT_EQ(dev.Duplicate(*c), nullptr);
}

TEST(AudioHeadless, ServiceFollowsTheHostCounter)
{
    host::UseManualCounter(1000, 0);
    audio::HeadlessDevice dev;
    audio::BufferDesc d;
    d.flags = kStatic2d;
    d.bytes = 2 * 44100 * 4;
    d.format = Pcm(1, 16, 44100);
    auto b = dev.CreateBuffer(d);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->Play(false));
    dev.Service();  // starts the clock
    host::AdvanceManualCounter(250);
    dev.Service();
    uint32_t play = 0;
    ASSERT_TRUE(b->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(play, 11025u * 2);
    host::AdvanceManualCounter(5000);  // a stall catches up one second at most
    dev.Service();
    ASSERT_TRUE(b->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(play, (11025u + 44100u) * 2);
    host::UseRealCounter();
}

TEST(AudioHeadless, DeviceCreationFollowsTheSettingAndFailsOnRequest)
{
    audio::headless::FailNext(audio::headless::Fail::CreateDevice);
    EXPECT_EQ(audio::CreateDevice(), nullptr);
    setenv("VANTREL_AUDIO", "headless", 1);
    auto dev = audio::CreateDevice();
    ASSERT_NE(dev, nullptr);
    EXPECT_STREQ(dev->Name(), "headless");
    audio::headless::FailNext(audio::headless::Fail::CooperativeLevel);
    EXPECT_FALSE(dev->SetCooperativeLevel(nullptr, 2));
    EXPECT_TRUE(dev->SetCooperativeLevel(nullptr, 2));
    unsetenv("VANTREL_AUDIO");

    // Buffers outlive their device safely.
    audio::BufferDesc d;
    d.flags = kStatic2d;
    d.bytes = 8;
    d.format = Pcm(1, 16, 8000);
    auto b = dev->CreateBuffer(d);
    ASSERT_NE(b, nullptr);
    dev.reset();
    EXPECT_TRUE(b->Play(false));
}

}  // namespace

namespace {

// The SDL output on SDL's silent driver: opens, plays through its own thread,
// closes. Nothing waits for the output.
TEST(AudioSdl, OpensPlaysAndClosesOnTheDummyDriver)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("VANTREL_AUDIO", "sdl", 1);
    auto dev = audio::CreateDevice();
    unsetenv("VANTREL_AUDIO");
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_NE(dev, nullptr);
    EXPECT_STREQ(dev->Name(), "sdl");
    EXPECT_EQ(dev->OutputRate(), 44100u);
    audio::BufferDesc d;
    d.flags = kStatic2d;
    d.bytes = 4000;
    d.format = Pcm(1, 16, 22050);
    auto b = dev->CreateBuffer(d);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->Play(true));
    uint32_t play = 0;
    EXPECT_TRUE(b->GetCurrentPosition(&play, nullptr));
    dev.reset();  // closes the output while the buffer plays
    b.reset();
}

}  // namespace
