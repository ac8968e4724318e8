/*
 * Loads static 2D and 3D sound buffers from generated wave files and checks their defaults,
 * controls, playback, cloning and failure paths. Sounds are registered under an id, loaded through
 * the resource manager and held by Loaded for the length of a scope. While one buffer for an id is
 * alive, a further request clones it and does not read the file, so the lifetime of each Loaded
 * decides which path a test takes. Playback moves only when a test calls Advance, which makes
 * cursor positions and mixed samples exact.
 */
#include "bkref.h"
#include "pustatic2dsoundbuffer.h"
#include "pustatic3dsoundbuffer.h"
#include "purple_fixtures.h"

#include "host/files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace purple_test;

namespace {

// Loaded resources are released when the test ends.
struct Loaded {
    // Takes one reference on the loaded object, matched by the release in the destructor. A failed
    // load leaves object null, so tests check it before using As.
    explicit Loaded(const char* id) : object(LoadResource(id))
    {
        if (object)
            BkRefCounted::AddRef(object);
    }
    ~Loaded()
    {
        if (object)
            BkRefCounted::Release(object);
    }
    template <class T>
    T* As() const
    {
        // An unchecked cast: T has to match the type that the id's suffix selects, S2DSB or S3DSB.
        return static_cast<T*>(object);
    }
    // May be set to null by a test that releases the object itself, which keeps the destructor
    // from releasing it twice.
    BkRoot* object;
};

// The play position in bytes, not frames. The buffer must have a device buffer, since m_buffer is
// used without a check.
uint32_t Cursor(PuStatic2dSoundBuffer* b)
{
    uint32_t play = 0;
    EXPECT_TRUE(b->m_buffer->GetCurrentPosition(&play, nullptr));
    return play;
}

TEST(StaticBuffer, DefaultsComeFromTheRecordOrTheFormat)
{
    PuDataRecord r;
    r.volume = -700;
    r.pan = -2500;
    r.frequency = 30000;
    // The array counts from 0 and the getters from 1: params[4] is what GetParam5 returns.
    r.params[0] = 3;
    r.params[4] = 8;
    std::vector<BkUInt8> s = Pattern(200);
    // The record asks for 30000 while the format says 11025, so the checks can tell which source a
    // getter uses.
    RegisterSound("WITHREC_S2DSB", PuWaveBuilder().Format(1, 8, 11025).Record(r).Samples(s.data(), 200));
    RegisterSound("NOREC_S2DSB", PuWaveBuilder().Format(2, 16, 16000).Samples(s.data(), 200));

    Loaded a("WITHREC_S2DSB");
    ASSERT_NE(a.object, nullptr);
    auto* b = a.As<PuStatic2dSoundBuffer>();
    EXPECT_EQ(b->GetTypeTag(), "S2DSB");
    EXPECT_STREQ(b->GetClassRecord()->Name(), "BkRoot");  // no record of its own
    BkInt32 v = 1;
    BkUInt32 hz = 0, p = 0;
    EXPECT_EQ(b->GetVolume(&v), 1);
    EXPECT_EQ(v, -700);
    EXPECT_EQ(b->GetPan(&v), 1);
    EXPECT_EQ(v, -2500);
    // The record's frequency wins for playback, while GetFormatFrequency goes on reporting the
    // rate of the wave data.
    EXPECT_EQ(b->GetFrequency(&hz), 1);
    EXPECT_EQ(hz, 30000u);
    EXPECT_EQ(b->GetFormatFrequency(&hz), 1);
    EXPECT_EQ(hz, 11025u);
    EXPECT_EQ(b->GetParam5(&p), 1);
    EXPECT_EQ(p, 8u);

    Loaded n("NOREC_S2DSB");
    ASSERT_NE(n.object, nullptr);
    auto* c = n.As<PuStatic2dSoundBuffer>();
    // Without a record, volume, pan and parameters fall back to 0 and the frequency to the
    // format's 16000.
    EXPECT_EQ(c->GetDefaultVolume(&v), 1);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(c->GetDefaultPan(&v), 1);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(c->GetDefaultFrequency(&hz), 1);
    EXPECT_EQ(hz, 16000u);
    EXPECT_EQ(c->GetParam1(&p), 1);
    EXPECT_EQ(p, 0u);
}

TEST(StaticBuffer, OutOfRangeValuesAreClamped)
{
    RegisterSound("CLAMP_S2DSB", ShortSound(0));
    Loaded a("CLAMP_S2DSB");
    ASSERT_NE(a.object, nullptr);
    auto* b = a.As<PuStatic2dSoundBuffer>();
    // Each row pairs a setter with the getter that reads it back. Values are widened to BkInt64 so
    // that signed volumes and unsigned frequencies share one column. The getter for "volume 5"
    // starts from 1, because a start of 0 would equal the expected result.
    struct Case {
        const char* what;
        BkInt32 (*set)(PuStatic2dSoundBuffer*);
        BkInt64 expected;
        BkInt64 (*get)(PuStatic2dSoundBuffer*);
    } cases[] = {
        {"volume -20000", [](PuStatic2dSoundBuffer* x) { return x->SetVolume(-20000); }, -10000,
         [](PuStatic2dSoundBuffer* x) { BkInt32 v = 0; x->GetVolume(&v); return BkInt64(v); }},
        {"volume 5", [](PuStatic2dSoundBuffer* x) { return x->SetVolume(5); }, 0,
         [](PuStatic2dSoundBuffer* x) { BkInt32 v = 1; x->GetVolume(&v); return BkInt64(v); }},
        {"pan 12000", [](PuStatic2dSoundBuffer* x) { return x->SetPan(12000); }, 10000,
         [](PuStatic2dSoundBuffer* x) { BkInt32 v = 0; x->GetPan(&v); return BkInt64(v); }},
        {"pan -12000", [](PuStatic2dSoundBuffer* x) { return x->SetPan(-12000); }, -10000,
         [](PuStatic2dSoundBuffer* x) { BkInt32 v = 0; x->GetPan(&v); return BkInt64(v); }},
        {"frequency 0", [](PuStatic2dSoundBuffer* x) { return x->SetFrequency(0); }, 100,
         [](PuStatic2dSoundBuffer* x) { BkUInt32 v = 0; x->GetFrequency(&v); return BkInt64(v); }},
        {"frequency 200000", [](PuStatic2dSoundBuffer* x) { return x->SetFrequency(200000); }, 100000,
         [](PuStatic2dSoundBuffer* x) { BkUInt32 v = 0; x->GetFrequency(&v); return BkInt64(v); }},
    };
    for (const Case& c : cases) {
        // Clamping counts as success: the setter returns 1 although another value is stored.
        EXPECT_EQ(c.set(b), 1) << c.what;
        EXPECT_EQ(c.get(b), c.expected) << c.what;
    }
    // Without a device buffer every control fails and getters write nothing.
    PuStatic2dSoundBuffer empty;
    // 3 is a marker that must survive the failing getter.
    BkInt32 v = 3;
    EXPECT_EQ(empty.SetVolume(0), 0);
    EXPECT_EQ(empty.GetVolume(&v), 0);
    EXPECT_EQ(empty.Play(), 0);
    EXPECT_EQ(empty.IsPlaying(), 0);
    EXPECT_EQ(empty.GetFormatFrequency(nullptr), 0);
    EXPECT_EQ(v, 3);
}

TEST(StaticBuffer, LoopingStopResumeCloneAndTruthfulStatus)
{
    std::vector<BkUInt8> s = Pattern(2000);
    // 16-bit mono makes 2 bytes a frame, so the 2000 bytes are 1000 frames and advancing by 600
    // moves a cursor by 1200.
    RegisterSound("LOOPED_S2DSB", PuWaveBuilder().Format(1, 16, 44100).Loop(100, 900).Samples(s.data(), 2000));
    RegisterSound("ONCE_S2DSB", PuWaveBuilder().Format(1, 16, 44100).Samples(s.data(), 2000));
    Loaded looped("LOOPED_S2DSB");
    Loaded once("ONCE_S2DSB");
    ASSERT_NE(looped.object, nullptr);
    ASSERT_NE(once.object, nullptr);
    auto* l = looped.As<PuStatic2dSoundBuffer>();
    auto* o = once.As<PuStatic2dSoundBuffer>();
    EXPECT_EQ(l->m_loop.loop, 1);
    EXPECT_EQ(l->Play(), 1);
    EXPECT_EQ(o->Play(), 1);
    EXPECT_EQ(l->IsPlaying(), 1);
    Advance(600);
    EXPECT_EQ(o->Stop(), 1);
    EXPECT_EQ(o->IsPlaying(), 0);
    EXPECT_EQ(Cursor(o), 1200u);
    // This stretch passes while the sound is stopped and must not move its cursor: 1200 plus the
    // next 100 frames gives 1400.
    Advance(100);
    EXPECT_EQ(o->Play(), 1);  // resumes where it stopped
    Advance(100);
    EXPECT_EQ(Cursor(o), 1400u);

    // A clone is a buffer of its own at position 0 over the same samples.
    Loaded clone("LOOPED_S2DSB");
    ASSERT_NE(clone.object, nullptr);
    auto* c = clone.As<PuStatic2dSoundBuffer>();
    EXPECT_NE(c, l);
    // The original is playing at this moment; the clone takes over its loop setting but not its
    // playing state.
    EXPECT_EQ(c->IsPlaying(), 0);
    EXPECT_EQ(Cursor(c), 0u);
    EXPECT_EQ(c->m_loop.loop, 1);
    // The single-shot sound stands at frame 700 of 1000, so another 700 frames carry it past its
    // end.
    Advance(700);  // the single-shot sound ends and rewinds; the looped one goes round
    EXPECT_EQ(o->IsPlaying(), 0);
    EXPECT_EQ(Cursor(o), 0u);
    EXPECT_EQ(l->IsPlaying(), 1);
    // The looped sound has played 600 + 100 + 100 + 700 = 1500 frames, or 3000 bytes, which wraps
    // to 1000. The wrap is at the full 2000 bytes; the loop points 100 and 900 do not bound it.
    EXPECT_EQ(Cursor(l), (1500u * 2) % 2000u);
}

TEST(StaticBuffer, APartialFrameIsDroppedAndUnplayableRatesAreRefused)
{
    // 16-bit stereo data of 4003 bytes: three bytes of a frame at the end.
    std::vector<BkUInt8> s = Pattern(4003);
    RegisterSound("ODD_S2DSB", PuWaveBuilder().Format(2, 16, 44100).Samples(s.data(), 4003));
    Loaded odd("ODD_S2DSB");
    ASSERT_NE(odd.object, nullptr);
    audio::Buffer* b = odd.As<PuStatic2dSoundBuffer>()->DeviceBuffer();
    // A 16-bit stereo frame has 4 bytes, so 4003 is cut to 1000 whole frames.
    EXPECT_EQ(b->Size(), 4000u);
    ASSERT_TRUE(b->SetCurrentPosition(3999));
    uint32_t play = 0;
    ASSERT_TRUE(b->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(play, 3996u);  // the last whole frame
    ASSERT_TRUE(b->Play(false));
    // One frame is left from 3996, so two are enough to run past the end.
    Advance(2);
    ASSERT_TRUE(b->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(play, 0u);  // played out and rewound

    // Rates the frequency control cannot set are refused with a line, for
    // static and streaming sounds alike.
    RegisterSound("FAST_S2DSB", PuWaveBuilder().Format(2, 16, 192000).Samples(s.data(), 4000));
    // The accepted range is 100 to 100000: 192000 lies above it and 99 just below.
    RegisterSound("FAST_STR2DSB", PuWaveBuilder().Format(1, 8, 99).Samples(s.data(), 4000));
    for (const char* id : {"FAST_S2DSB", "FAST_STR2DSB"}) {
        // The capture surrounds the load alone, so the text examined is what this request printed.
        testing::internal::CaptureStdout();
        Loaded fast(id);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(fast.object, nullptr) << id;
        EXPECT_NE(out.find("Sound format not supported: tag 1, "), std::string::npos) << out;
    }
}

TEST(StaticBuffer, LaterRequestsCloneTheLoadedBuffer)
{
    std::string path = RegisterSound("CLONED_S2DSB", ShortSound(4));
    Loaded first("CLONED_S2DSB");
    ASSERT_NE(first.object, nullptr);
    // With the file gone, a second load can succeed only by cloning the first buffer.
    ASSERT_TRUE(host::DeleteFile(path.c_str()));  // served without the file now
    {
        Loaded second("CLONED_S2DSB");
        ASSERT_NE(second.object, nullptr);
        BkUInt32 p = 0;
        // The parameters from the record do carry over to a clone.
        EXPECT_EQ(second.As<PuStatic2dSoundBuffer>()->GetParam1(&p), 1);
        EXPECT_EQ(p, 4u);
    }
    // The inner scope has already released the clone, so this drops the last reference. The next
    // request then finds neither a loaded buffer nor a file.
    BkRefCounted::Release(first.object);
    first.object = nullptr;
    EXPECT_EQ(LoadResource("CLONED_S2DSB"), nullptr);  // gone, and so is its file
}

TEST(Static3dBuffer, DistancesFromTheRecordAndAttenuation)
{
    PuDataRecord r;
    r.word40 = 12;
    r.minDistance = 2.0f;
    r.maxDistance = 10.0f;
    std::vector<BkUInt8> s(4000);
    // Samples are little-endian, so the bytes 00 40 read as 0x4000 = 16384, and 16384 / 32768
    // gives the 0.5 expected in the output.
    for (size_t i = 0; i < s.size(); i += 2) {
        s[i] = 0x00;
        s[i + 1] = 0x40;  // 16384: half of full scale
    }
    RegisterSound("THUD_S3DSB", PuWaveBuilder().Format(1, 16, 44100).Record(r).Samples(s.data(), 4000));
    Loaded a("THUD_S3DSB");
    ASSERT_NE(a.object, nullptr);
    auto* b = a.As<PuStatic3dSoundBuffer>();
    EXPECT_EQ(b->GetTypeTag(), "S3DSB");
    EXPECT_EQ(b->m_word40, 12u);
    EXPECT_EQ(b->m_buffer->Flags(), kPuStatic3dMutedFlags);
    EXPECT_EQ(b->m_buffer->GetAlgorithm(), audio::Algorithm::HrtfFull);
    float d = 0;
    ASSERT_TRUE(b->m_buffer->GetMinDistance(&d));
    EXPECT_EQ(d, 2.0f);
    ASSERT_TRUE(b->m_buffer->GetMaxDistance(&d));
    EXPECT_EQ(d, 10.0f);
    ASSERT_NE(b->m_listener3d, nullptr);

    // Positions are deferred: without a commit the sound plays as a 2D one.
    ASSERT_EQ(b->Play(), 1);
    ASSERT_EQ(b->Set3dPosition({0, 0, 8.0f}), 1);
    std::vector<float> out;
    // One frame is mixed into out, left sample first. The position set above is still pending, so
    // no attenuation shows.
    Device().Advance(1, &out);
    EXPECT_NEAR(out[0], 0.5f, 1e-6f);
    // Gain is the minimum distance over the actual one: 2 / 5 = 0.4 and 2 / 10 = 0.2. Past the
    // maximum of 10 the sound is silent.
    struct Case {
        float z, gain;
    } cases[] = {{2.0f, 1.0f}, {5.0f, 0.4f}, {10.0f, 0.2f}, {10.5f, 0.0f}};
    for (const Case& c : cases) {
        ASSERT_EQ(b->Set3dPosition({0, 0, c.z}), 1);
        // Needed before the advance, or the frame would be mixed with the position of the previous
        // case.
        ASSERT_TRUE(b->m_listener3d->CommitDeferredSettings());
        Device().Advance(1, &out);
        EXPECT_NEAR(out[0], 0.5f * c.gain, 1e-6f) << c.z;
        EXPECT_NEAR(out[1], 0.5f * c.gain, 1e-6f) << c.z;
    }
    // The listener follows a frame: facing -z the source is behind, still centred.
    PuFrameMatrix m;
    m.at = {0, 0, -1};
    m.up = {0, 1, 0};
    // The source is still at z = 10.5 from the last case, so the distance is now 5.5 and the gain
    // 2 / 5.5, about 0.36. It is audible again because the distance, not the source's own
    // position, is compared with the maximum.
    m.pos = {0, 0, 5.0f};
    ASSERT_EQ(b->Set3dParameters(m), 1);
    ASSERT_TRUE(b->m_listener3d->CommitDeferredSettings());
    Device().Advance(1, &out);
    EXPECT_NEAR(out[0], 0.5f * 2.0f / 5.5f, 1e-6f);
    // Puts the listener back at the origin facing +z; the commit is needed here too, as the
    // settings are deferred.
    m.pos = {};
    m.at = {0, 0, 1};
    b->Set3dParameters(m);
    b->m_listener3d->CommitDeferredSettings();
    b->Stop();

    // A 2D buffer has no 3D control.
    RegisterSound("FLAT_S2DSB", ShortSound(0));
    Loaded flat("FLAT_S2DSB");
    ASSERT_NE(flat.object, nullptr);
    // The 3D call exists on the 2D type as well and reports 0 there.
    EXPECT_EQ(flat.As<PuStatic2dSoundBuffer>()->Set3dPosition({}), 0);

    Loaded clone("THUD_S3DSB");
    ASSERT_NE(clone.object, nullptr);
    // The clone is made from the buffer that a still holds, whose own value is 12.
    EXPECT_EQ(clone.As<PuStatic3dSoundBuffer>()->m_word40, 0u);  // not copied
    EXPECT_NE(clone.As<PuStatic3dSoundBuffer>()->m_listener3d, nullptr);
}

TEST(StaticBuffer, DeviceFailuresFailTheLoad)
{
    RegisterSound("FAILING_S2DSB", ShortSound(0));
    // Each FailNext arms a single failure, which the load after it uses up. A failed load must
    // leave nothing behind to clone, so the following request starts from the file again.
    audio::headless::FailNext(audio::headless::Fail::CreateBuffer);
    EXPECT_EQ(LoadResource("FAILING_S2DSB"), nullptr);
    audio::headless::FailNext(audio::headless::Fail::Lock);
    EXPECT_EQ(LoadResource("FAILING_S2DSB"), nullptr);
    Loaded ok("FAILING_S2DSB");
    ASSERT_NE(ok.object, nullptr);
    // The buffer held by ok sends this request down the clone path, where a failed duplicate fails
    // the load and does not fall back to the file.
    audio::headless::FailNext(audio::headless::Fail::Duplicate);
    EXPECT_EQ(LoadResource("FAILING_S2DSB"), nullptr);
    std::vector<BkUInt8> junk = Pattern(40);
    std::string path = TempPath("JUNK_S2DSB.wav");
    {
        // The inner block ends the File object before the resource manager opens the same path.
        host::File f;
        ASSERT_TRUE(f.Open(path.c_str(), host::File::Mode::CreateReadWrite));
        f.Write(junk.data(), 40);
    }
    Describe("JUNK_S2DSB", path.c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadResource("JUNK_S2DSB"), nullptr);
    // Two lines are expected in this order: the reason from the wave reader, then the resource
    // manager's report with id and path.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Damaged WAV file: no RIFF/WAVE header\nResourceManager : unable to load JUNK_S2DSB from " + path +
                  "\n");
}

}  // namespace
