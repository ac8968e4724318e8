#include "bkref.h"
#include "pustreaming2dsoundbuffer.h"
#include "purple_fixtures.h"

#include "audio/headless.h"
#include "host/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

using namespace purple_test;

namespace {

constexpr BkUInt32 kPart = kPuStreamRingSize / kPuStreamParts;  // 176410
constexpr BkUInt32 kSecond = 44100 * 4;                         // bytes of 16-bit stereo at 44100 Hz

struct Held {
    explicit Held(const char* id) : b(static_cast<PuStreaming2dSoundBuffer*>(LoadResource(id)))
    {
        if (b)
            BkRefCounted::AddRef(b);
    }
    ~Held()
    {
        if (b)
            BkRefCounted::Release(b);
    }
    PuStreaming2dSoundBuffer* b;
};

// The ring's bytes [offset, offset + n).
std::vector<BkUInt8> Ring(PuStreaming2dSoundBuffer* b, BkUInt32 offset, BkUInt32 n)
{
    void *p1, *p2;
    uint32_t n1, n2;
    std::vector<BkUInt8> out;
    EXPECT_TRUE(b->m_buffer->Lock(offset, n, &p1, &n1, &p2, &n2));
    out.insert(out.end(), static_cast<BkUInt8*>(p1), static_cast<BkUInt8*>(p1) + n1);
    if (p2)
        out.insert(out.end(), static_cast<BkUInt8*>(p2), static_cast<BkUInt8*>(p2) + n2);
    b->m_buffer->Unlock(p1, n1, p2, n2);
    return out;
}

uint32_t Cursor(PuStreaming2dSoundBuffer* b)
{
    uint32_t play = 0;
    EXPECT_TRUE(b->m_buffer->GetCurrentPosition(&play, nullptr));
    return play;
}

bool Playing(PuStreaming2dSoundBuffer* b)
{
    uint32_t status = 0;
    b->m_buffer->GetStatus(&status);
    return status & audio::kStatusPlaying;
}

// Output frames until the cursor of a 16-bit stereo 44100 Hz ring reaches `offset`.
uint32_t FramesTo(PuStreaming2dSoundBuffer* b, BkUInt32 offset) { return (offset - Cursor(b)) / 4 + 1; }

class Streaming : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Twelve seconds of 16-bit stereo: more than the ten-second ring.
        music = new std::vector<BkUInt8>(Pattern(12 * kSecond));
        PuDataRecord r;
        r.volume = -100;
        r.frequency = 44100;
        r.params[1] = 6;
        RegisterSound("MUSIC_STR2DSB", PuWaveBuilder().Format(2, 16, 44100).Record(r).Samples(music->data(), 12 * kSecond));
        // The same, looping from the first to the eleventh second.
        RegisterSound("LOOPMUSIC_STR2DSB",
                      PuWaveBuilder().Format(2, 16, 44100).Loop(44100, 11 * 44100).Samples(music->data(), 12 * kSecond));
    }
    static void TearDownTestSuite()
    {
        delete music;
        music = nullptr;
    }
    std::vector<BkUInt8> File(BkUInt32 offset, BkUInt32 n) const
    {
        return std::vector<BkUInt8>(music->begin() + offset, music->begin() + offset + n);
    }
    static std::vector<BkUInt8>* music;
};
std::vector<BkUInt8>* Streaming::music = nullptr;

TEST_F(Streaming, TwelveSecondsThroughTheRingToTheEndStop)
{
    const BkInt32 registered = PuNotifyRegisteredCount();
    Held h("MUSIC_STR2DSB");
    PuStreaming2dSoundBuffer* b = h.b;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PuNotifyRegisteredCount(), registered + 1);
    EXPECT_EQ(b->GetTypeTag(), "STR2DSB");
    EXPECT_EQ(b->m_buffer->Flags(), kPuStreamingFlags);
    EXPECT_EQ(b->m_bufferSize, kPuStreamRingSize);
    // Nine parts loaded at first.
    EXPECT_EQ(b->m_ringIndex, 9u);
    EXPECT_EQ(b->m_ended, 0);
    EXPECT_EQ(Ring(b, 0, 9 * kPart), File(0, 9 * kPart));
    BkInt32 v = 0;
    BkUInt32 p = 0;
    EXPECT_EQ(b->GetVolume(&v), 1);
    EXPECT_EQ(v, -100);
    EXPECT_EQ(b->GetParam2(&p), 1);
    EXPECT_EQ(p, 6u);

    ASSERT_EQ(b->Play(), 1);
    uint32_t status = 0;
    b->m_buffer->GetStatus(&status);
    EXPECT_TRUE(status & audio::kStatusLooping);  // the ring always loops

    // Just past the first boundary: the tenth part and the first are filled.
    Advance(FramesTo(b, kPart));
    EXPECT_EQ(b->m_ringIndex, 1u);
    EXPECT_EQ(Ring(b, 9 * kPart, kPart), File(9 * kPart, kPart));
    EXPECT_EQ(Ring(b, 0, kPart), File(10 * kPart, kPart));
    // Less than a whole part behind the cursor: a notification fills nothing.
    const BkInt64 filePos = b->m_file.Tell();
    PuStreaming2dSoundBuffer::OnNotify(b->m_event, b);
    EXPECT_EQ(b->m_ringIndex, 1u);
    EXPECT_EQ(b->m_file.Tell(), filePos);

    // Past the second: the data runs out 120 bytes before the end of part 1.
    Advance(FramesTo(b, 2 * kPart));
    EXPECT_EQ(b->m_ringIndex, 2u);
    EXPECT_EQ(b->m_ended, 1);
    const BkUInt32 rest = 12 * kSecond - 11 * kPart;
    EXPECT_EQ(b->m_endPosition, kPart + rest);
    EXPECT_EQ(Ring(b, kPart, rest), File(11 * kPart, rest));
    EXPECT_EQ(Ring(b, kPart + rest, kPart - rest), std::vector<BkUInt8>(kPart - rest, 0));

    // The last data plays a lap later, and the notification right after it
    // (the boundary of part 2, one ring on) stops the buffer.
    Advance(kPuStreamRingSize / 4 - 100);
    EXPECT_TRUE(Playing(b));
    EXPECT_EQ(b->m_endPosition, kPart + rest);  // refills of silence do not move it
    Advance(200);
    EXPECT_FALSE(Playing(b));
    const uint32_t stoppedAt = Cursor(b);
    EXPECT_GT(stoppedAt, 2 * kPart);

    // Played again it sounds silence and stops at the same place a lap later.
    ASSERT_EQ(b->Play(), 1);
    Advance((kPuStreamRingSize - (stoppedAt - 2 * kPart)) / 4 - 100);
    EXPECT_TRUE(Playing(b));
    EXPECT_EQ(Ring(b, 3 * kPart, kPart), std::vector<BkUInt8>(kPart, 0));
    Advance(200);
    EXPECT_FALSE(Playing(b));
}

TEST_F(Streaming, LoopContinuesFromTheLoopStartWithinAFill)
{
    Held h("LOOPMUSIC_STR2DSB");
    PuStreaming2dSoundBuffer* b = h.b;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_loop.loop, 1);
    EXPECT_EQ(b->m_loop.start, kSecond);
    EXPECT_EQ(b->m_loop.end, 11 * kSecond);
    ASSERT_EQ(b->Play(), 1);
    Advance(FramesTo(b, kPart));
    // Parts 9 and 0: the data up to the loop end, then from the loop start.
    const BkUInt32 first = 11 * kSecond - 9 * kPart;
    std::vector<BkUInt8> expect = File(9 * kPart, first);
    std::vector<BkUInt8> again = File(kSecond, 2 * kPart - first);
    expect.insert(expect.end(), again.begin(), again.end());
    std::vector<BkUInt8> got = Ring(b, 9 * kPart, 2 * kPart);
    EXPECT_TRUE(got == expect);
    EXPECT_EQ(b->m_ended, 0);
    // A looping stream never ends.
    Advance(44100 * 15);
    EXPECT_TRUE(Playing(b));
    EXPECT_EQ(b->m_ended, 0);
    b->Stop();
}

TEST_F(Streaming, AClonePlaysOnItsOwn)
{
    Held h("MUSIC_STR2DSB");
    ASSERT_NE(h.b, nullptr);
    ASSERT_EQ(h.b->Play(), 1);
    Advance(FramesTo(h.b, kPart));
    const BkInt64 filePos = h.b->m_file.Tell();
    const BkUInt32 index = h.b->m_ringIndex;
    Held c("MUSIC_STR2DSB");
    ASSERT_NE(c.b, nullptr);
    EXPECT_NE(c.b, h.b);
    EXPECT_EQ(h.b->m_file.Tell(), filePos);
    EXPECT_EQ(h.b->m_ringIndex, index);
    EXPECT_EQ(c.b->m_ringIndex, 9u);
    EXPECT_EQ(Cursor(c.b), 0u);
    EXPECT_FALSE(Playing(c.b));
    EXPECT_EQ(Ring(c.b, 0, 9 * kPart), File(0, 9 * kPart));
    BkUInt32 p = 0;
    EXPECT_EQ(c.b->GetParam2(&p), 1);
    EXPECT_EQ(p, 6u);
    h.b->Stop();
}

TEST_F(Streaming, FromAPakReadThroughItsOwnHandle)
{
    std::vector<BkUInt8> wave = PuWaveBuilder().Format(2, 16, 44100).Samples(music->data(), 10 * kSecond).Bytes();
    const std::string name = TempPath("pakmusic.wav");
    OpenedPak pak("music.pak", {{TempPath("pakmusic_head.bin"), std::vector<BkUInt8>(984, 0xAB)}, {name, wave}});
    Describe("PAKMUSIC_STR2DSB", name);
    Held h("PAKMUSIC_STR2DSB");
    ASSERT_NE(h.b, nullptr);
    EXPECT_EQ(h.b->m_dataStart, 1000 + 44);  // the data's place in the pak file
    EXPECT_EQ(Ring(h.b, 0, 9 * kPart), File(0, 9 * kPart));
}

TEST_F(Streaming, RefusalsAndTheFill)
{
    // Shorter than nine parts without a loop: the first fill is incomplete.
    std::vector<BkUInt8> s = Pattern(8 * kPart);
    RegisterSound("SHORT_STR2DSB", PuWaveBuilder().Format(2, 16, 44100).Samples(s.data(), BkUInt32(s.size())));
    const BkInt32 registered = PuNotifyRegisteredCount();
    EXPECT_EQ(LoadResource("SHORT_STR2DSB"), nullptr);
    EXPECT_EQ(PuNotifyRegisteredCount(), registered);  // unregistered again
    audio::headless::FailNext(audio::headless::Fail::SetNotifications);
    EXPECT_EQ(LoadResource("MUSIC_STR2DSB"), nullptr);

    // A loop shorter than a fill wraps as often as needed; loop points past the
    // data are clamped into it.
    audio::BufferDesc d;
    d.flags = kPuStreamingFlags;
    d.bytes = 1000;
    d.format.channels = 1;
    d.format.bitsPerSample = 8;
    d.format.blockAlign = 1;
    d.format.samplesPerSec = 8000;
    auto ring = Device().CreateBuffer(d);
    ASSERT_NE(ring, nullptr);
    std::string path = TempPath("fill.bin");
    std::vector<BkUInt8> data = Pattern(300);
    {
        host::File f;
        ASSERT_TRUE(f.Open(path.c_str(), host::File::Mode::CreateReadWrite));
        f.Write(data.data(), 300);
    }
    host::File f;
    ASSERT_TRUE(f.Open(path.c_str(), host::File::Mode::Read));
    f.Seek(0, SEEK_SET);
    EXPECT_EQ(PuFillStream(ring.get(), f, 0, 300, 1, 100, 130, 900, 200), 200u);
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_TRUE(ring->Lock(900, 200, &p1, &n1, &p2, &n2));
    std::vector<BkUInt8> got(static_cast<BkUInt8*>(p1), static_cast<BkUInt8*>(p1) + n1);
    got.insert(got.end(), static_cast<BkUInt8*>(p2), static_cast<BkUInt8*>(p2) + n2);
    ring->Unlock(p1, n1, p2, n2);
    std::vector<BkUInt8> expect(data.begin(), data.begin() + 130);
    while (expect.size() < 200)
        expect.push_back(data[100 + (expect.size() - 130) % 30]);
    EXPECT_EQ(got, expect);
    f.Seek(0, SEEK_SET);
    EXPECT_EQ(PuFillStream(ring.get(), f, 0, 300, 1, 250, 9999, 0, 400), 400u);  // loop end clamped to 300
    f.Seek(0, SEEK_SET);
    EXPECT_EQ(PuFillStream(ring.get(), f, 0, 300, 0, 0, 0, 0, 400), 300u);  // runs out: short count
    EXPECT_EQ(PuFillStream(ring.get(), f, 0, 300, 0, 0, 0, 0, 1001), 0u);   // more than the ring
    f.Seek(0, SEEK_SET);
    EXPECT_EQ(PuFillStream(ring.get(), f, 10, 300, 0, 0, 0, 0, 10), 0u);  // before the data
}

TEST_F(Streaming, StopThenPlayResumesWhereItStopped)
{
    Held h("MUSIC_STR2DSB");
    PuStreaming2dSoundBuffer* b = h.b;
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Play(), 1);
    Advance(FramesTo(b, kPart) + 1000);
    EXPECT_EQ(b->m_ringIndex, 1u);
    ASSERT_EQ(b->Stop(), 1);
    const uint32_t stoppedAt = Cursor(b);
    const BkInt64 filePos = b->m_file.Tell();
    Advance(44100);  // a second passes: nothing moves, nothing is read
    EXPECT_FALSE(Playing(b));
    EXPECT_EQ(Cursor(b), stoppedAt);
    EXPECT_EQ(b->m_file.Tell(), filePos);

    ASSERT_EQ(b->Play(), 1);
    Advance(1000);
    EXPECT_EQ(Cursor(b), stoppedAt + 4000);
    Advance(FramesTo(b, 2 * kPart));
    EXPECT_EQ(b->m_ringIndex, 2u);
    const BkUInt32 rest = 12 * kSecond - 11 * kPart;
    EXPECT_EQ(Ring(b, kPart, rest), File(11 * kPart, rest));
    b->Stop();
}

TEST_F(Streaming, AFailedCursorQueryInTheRefillStopsIt)
{
    Held h("MUSIC_STR2DSB");
    PuStreaming2dSoundBuffer* b = h.b;
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Play(), 1);
    const uint32_t frames = FramesTo(b, kPart);
    audio::headless::FailNext(audio::headless::Fail::CurrentPosition);  // taken by the refill
    Advance(frames);
    EXPECT_FALSE(Playing(b));
    EXPECT_EQ(b->m_ringIndex, 9u);  // nothing filled
    EXPECT_EQ(b->m_ended, 0);
    // Played again, the next refill finds the cursor and fills on.
    ASSERT_EQ(b->Play(), 1);
    Advance(FramesTo(b, 2 * kPart));
    EXPECT_EQ(b->m_ringIndex, 2u);
    b->Stop();
}

TEST_F(Streaming, AFileCutShortDuringPlayEndsItWhereTheFillStopped)
{
    const std::string path =
        RegisterSound("CUT_STR2DSB", PuWaveBuilder().Format(2, 16, 44100).Samples(music->data(), 12 * kSecond));
    Held h("CUT_STR2DSB");
    PuStreaming2dSoundBuffer* b = h.b;
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Play(), 1);
    {
        // The file loses its samples while the stream plays: reads give nothing.
        host::File f;
        ASSERT_TRUE(f.Open(path.c_str(), host::File::Mode::ReadWrite));
        ASSERT_EQ(f.Seek(100, SEEK_SET), 100);
        ASSERT_TRUE(f.SetEndOfFile());
    }
    Advance(FramesTo(b, kPart));
    EXPECT_EQ(b->m_ended, 1);
    EXPECT_EQ(b->m_endPosition, 9 * kPart);  // where the fill began
    EXPECT_EQ(Ring(b, 9 * kPart, 2 * kPart), std::vector<BkUInt8>(2 * kPart, 0));
    // The nine parts loaded play out; the notification at the end stops it.
    Advance(FramesTo(b, 9 * kPart) - 100);
    EXPECT_TRUE(Playing(b));
    Advance(200);
    EXPECT_FALSE(Playing(b));
}

TEST_F(Streaming, TheSixtyThirdStreamIsRefusedAtRegistration)
{
    const BkInt32 base = PuNotifyRegisteredCount();
    std::vector<std::unique_ptr<Held>> streams;
    for (BkInt32 i = base; i < kPuMaxNotifyEvents; ++i) {
        streams.push_back(std::make_unique<Held>("MUSIC_STR2DSB"));
        ASSERT_NE(streams.back()->b, nullptr) << i;
    }
    EXPECT_EQ(PuNotifyRegisteredCount(), kPuMaxNotifyEvents);
    testing::internal::CaptureStdout();
    {
        Held refused("MUSIC_STR2DSB");
        EXPECT_EQ(refused.b, nullptr);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(PuNotifyRegisteredCount(), kPuMaxNotifyEvents);
    // The last one registered is served like the first.
    PuStreaming2dSoundBuffer* last = streams.back()->b;
    ASSERT_EQ(last->Play(), 1);
    Advance(FramesTo(last, kPart));
    EXPECT_EQ(last->m_ringIndex, 1u);
    last->Stop();
    streams.clear();
    EXPECT_EQ(PuNotifyRegisteredCount(), base);
    Held again("MUSIC_STR2DSB");
    EXPECT_NE(again.b, nullptr);
}

TEST_F(Streaming, ReleasedWhileItsRefillRuns)
{
    auto h = std::make_unique<Held>("MUSIC_STR2DSB");
    PuStreaming2dSoundBuffer* b = h->b;
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Play(), 1);
    // The refill is held inside its lock of the ring until the gate opens.
    std::atomic<bool> inside{false}, opened{false};
    host::EventRef gate = host::SyncEvent::Create();
    audio::headless::HookNext(audio::headless::Fail::Lock, [&] {
        inside = true;
        gate->WaitOne(10000);
    });
    const BkInt32 registered = PuNotifyRegisteredCount();
    const BkInt64 dispatched = PuNotifyDispatchCount();
    ASSERT_EQ(Device().Advance(FramesTo(b, kPart)), 1);
    for (int i = 0; i < 2000 && !inside; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(inside);
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        opened = true;
        gate->Set();
    });
    h.reset();  // unregisters, waiting for the refill to end, then destroys the buffer
    EXPECT_TRUE(opened);
    opener.join();
    EXPECT_EQ(PuNotifyRegisteredCount(), registered - 1);
    EXPECT_EQ(PuWaitNotifyDispatches(dispatched + 1, 5000), 1);
    EXPECT_EQ(PuNotifyDispatchCount(), dispatched + 1);
}

// Streams on the SDL output (its silent driver), mixed on SDL's own thread
// while the notification thread refills them and the main thread stops,
// plays and turns them; one stream's cursor is moved, while its refill runs,
// into the part being written, and plays on from there.
TEST_F(Streaming, PlayedWhileTheSdlOutputMixesOnItsThread)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("VANTREL_AUDIO", "sdl", 1);
    std::unique_ptr<audio::Device> sdl = audio::CreateDevice();
    unsetenv("VANTREL_AUDIO");
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_NE(sdl, nullptr);
    PuSoundManager* mgr = PuSoundManager::Instance();
    std::swap(mgr->m_device, sdl);  // buffers made from here on play on the SDL output
    {
        Held a("MUSIC_STR2DSB");
        Held c("LOOPMUSIC_STR2DSB");
        ASSERT_NE(a.b, nullptr);
        ASSERT_NE(c.b, nullptr);
        // The first fast, so that it crosses its parts soon; the second slow,
        // crossing none while the first is watched.
        ASSERT_EQ(a.b->SetFrequency(100000), 1);
        ASSERT_EQ(c.b->SetFrequency(8000), 1);
        ASSERT_EQ(a.b->Play(), 1);
        ASSERT_EQ(c.b->Play(), 1);
        // Just before each boundary in turn: crossing it refills the part
        // before it. As the refill locks that part, the cursor is moved back
        // into it, and the output plays there for a few of its periods.
        for (BkUInt32 k = 1; k <= 4; ++k) {
            audio::Buffer* ring = a.b->m_buffer.get();
            audio::headless::HookNext(audio::headless::Fail::Lock, [ring, k] {
                ring->SetCurrentPosition((k - 1) * kPart + 400);
                std::this_thread::sleep_for(std::chrono::milliseconds(80));
            });
            const BkInt64 before = PuNotifyDispatchCount();
            ASSERT_TRUE(ring->SetCurrentPosition(k * kPart - 400));
            ASSERT_EQ(PuWaitNotifyDispatches(before + 1, 5000), 1) << k;
            ASSERT_EQ(c.b->SetVolume(-100 * BkInt32(k)), 1);
            ASSERT_EQ(c.b->SetPan(k % 2 ? 500 : -500), 1);
            ASSERT_EQ(c.b->Stop(), 1);
            ASSERT_EQ(c.b->Play(), 1);
            EXPECT_EQ(a.b->m_ringIndex, k);
        }
        EXPECT_TRUE(Playing(c.b));
        a.b->Stop();
        c.b->Stop();
    }
    std::swap(mgr->m_device, sdl);
    sdl.reset();
}

}  // namespace
