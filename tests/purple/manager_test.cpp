#include "bkcallbacks.h"
#include "bkref.h"
#include "pulistener.h"
#include "pusoundbuffer.h"
#include "pusoundmanager.h"
#include "pusoundsource.h"
#include "pustreaming2dsoundbuffer.h"
#include "purple_fixtures.h"

#include "audio/headless.h"
#include "host/threads.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace purple_test;

namespace {

// A source of the base kind that is not a 2D source.
class OtherSource : public PuSoundSource {
public:
#define PU_NONE(Op, Arg) \
    BkInt32 Op(Arg) override { return 0; }
    PU_NONE(SetParam1, BkUInt32)
    PU_NONE(GetParam1, BkUInt32*)
    PU_NONE(SetParam2, BkUInt32)
    PU_NONE(GetParam2, BkUInt32*)
    PU_NONE(SetParam3, BkUInt32)
    PU_NONE(GetParam3, BkUInt32*)
    PU_NONE(SetParam4, BkUInt32)
    PU_NONE(GetParam4, BkUInt32*)
    PU_NONE(SetParam5, BkUInt32)
    PU_NONE(GetParam5, BkUInt32*)
    PU_NONE(SetVolume, BkInt32)
    PU_NONE(GetVolume, BkInt32*)
    PU_NONE(GetDefaultVolume, BkInt32*)
    PU_NONE(SetFrequency, BkUInt32)
    PU_NONE(GetFrequency, BkUInt32*)
    PU_NONE(GetDefaultFrequency, BkUInt32*)
    PU_NONE(GetFormatFrequency, BkUInt32*)
    PU_NONE(SetPan, BkInt32)
    PU_NONE(GetPan, BkInt32*)
    PU_NONE(GetDefaultPan, BkInt32*)
    PU_NONE(SetSound, const char*)
#undef PU_NONE
    void Update() override {}
    void PlayBuffer() override {}
    void StopBuffer() override {}
};

bool DevicePlaying(PuSoundSource* s)
{
    auto* b = static_cast<Pu2dSoundSource*>(s)->m_buffer;
    return b && b->IsPlaying();
}

class SoundManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mgr = PuSoundManager::Instance();
        ASSERT_EQ(mgr->GetState(), kPuStateReady);
        RegisterSound("KEY5_S2DSB", ShortSound(5));
        RegisterSound("KEY1_S2DSB", ShortSound(1));
        RegisterSound("KEY9_S2DSB", ShortSound(9));
        listener = new Pu2dListener();
        BkRefCounted::AddRef(listener);
    }
    void TearDown() override
    {
        mgr->RemoveListener(listener);
        BkRefCounted::Release(listener);
        EXPECT_TRUE(mgr->GetTable().empty());
    }

    // A new 2D source bound to `id`, attached to the test listener.
    Pu2dSoundSource* Source(const char* id)
    {
        auto* s = new Pu2dSoundSource();
        EXPECT_EQ(s->SetSound(id), 1);
        EXPECT_EQ(listener->AttachSource(s), 1);
        return s;
    }

    std::vector<PuSoundSource*> TableOrder() const
    {
        std::vector<PuSoundSource*> out;
        for (auto& [k, s] : mgr->GetTable())
            out.push_back(s);
        return out;
    }

    PuSoundManager* mgr = nullptr;
    Pu2dListener* listener = nullptr;
};

TEST_F(SoundManagerTest, TableOrdersByFirstParameterThenFilingOrder)
{
    Pu2dSoundSource* a = Source("KEY5_S2DSB");
    Pu2dSoundSource* b = Source("KEY1_S2DSB");
    Pu2dSoundSource* c = Source("KEY5_S2DSB");
    Pu2dSoundSource* d = Source("KEY9_S2DSB");
    EXPECT_TRUE(mgr->GetTable().empty());  // the listener is not audible yet
    EXPECT_EQ(mgr->AddListener(listener), 1);
    EXPECT_EQ(mgr->AddListener(listener), 1);  // already there
    EXPECT_EQ(TableOrder(), (std::vector<PuSoundSource*>{b, a, c, d}));

    // A new binding keeps the old key until the source is filed again.
    EXPECT_EQ(a->SetSound("KEY9_S2DSB"), 1);
    EXPECT_EQ(TableOrder(), (std::vector<PuSoundSource*>{b, a, c, d}));
    EXPECT_EQ(mgr->UpdateSource(a), 1);
    EXPECT_EQ(TableOrder(), (std::vector<PuSoundSource*>{b, c, d, a}));

    EXPECT_EQ(mgr->RemoveListener(listener), 1);
    EXPECT_TRUE(mgr->GetTable().empty());
    EXPECT_EQ(mgr->RemoveListener(listener), 0);
}

TEST_F(SoundManagerTest, StartPlaysAtTheNextUpdateAndIsWithdrawnAtTheOneAfter)
{
    mgr->AddListener(listener);
    Pu2dSoundSource* s = Source("KEY5_S2DSB");
    s->Start();
    EXPECT_EQ(s->m_playRequest, 1);
    EXPECT_FALSE(DevicePlaying(s));
    mgr->Update();
    EXPECT_EQ(s->m_playing, 1);
    EXPECT_TRUE(DevicePlaying(s));
    mgr->Update();
    EXPECT_EQ(s->m_playing, 0);
    EXPECT_EQ(s->m_playRequest, 0);
    EXPECT_TRUE(DevicePlaying(s));  // the sound plays on
    // It can be started again at once, and ends by itself.
    s->Start();
    mgr->Update();
    EXPECT_EQ(s->m_playing, 1);
    Advance(2000);
    EXPECT_FALSE(DevicePlaying(s));

    // Stop before the update cancels the start.
    s->Start();
    s->Stop();
    mgr->Update();
    EXPECT_EQ(s->m_playing, 0);
    EXPECT_FALSE(DevicePlaying(s));
}

TEST_F(SoundManagerTest, UnboundSourceStaysRequestedAndRemovedListenerLeavesSoundsPlaying)
{
    mgr->AddListener(listener);
    auto* unbound = new Pu2dSoundSource();
    listener->AttachSource(unbound);
    unbound->Start();
    mgr->Update();
    mgr->Update();
    EXPECT_EQ(unbound->m_playing, 1);
    EXPECT_EQ(unbound->m_playRequest, 1);  // nothing to play, nothing withdraws it
    unbound->Stop();
    mgr->Update();
    EXPECT_EQ(unbound->m_playing, 0);

    Pu2dSoundSource* s = Source("KEY1_S2DSB");
    s->Start();
    mgr->Update();
    EXPECT_EQ(mgr->RemoveListener(listener), 1);
    EXPECT_TRUE(mgr->GetTable().empty());
    mgr->Update();
    EXPECT_EQ(s->m_playing, 1);  // no longer visited
    EXPECT_TRUE(DevicePlaying(s));
}

TEST_F(SoundManagerTest, AttachMovesSourcesAndTwoDimensionalListenersRefuseOthers)
{
    auto* other = new Pu2dListener();
    BkRefCounted::AddRef(other);
    mgr->AddListener(listener);
    Pu2dSoundSource* s = Source("KEY5_S2DSB");
    EXPECT_EQ(s->m_refCount, 1);
    EXPECT_EQ(mgr->GetTable().size(), 1u);
    EXPECT_EQ(other->AttachSource(s), 1);  // moved; silent with an unknown listener
    EXPECT_EQ(s->m_refCount, 1);
    EXPECT_EQ(s->m_listener, other);
    EXPECT_TRUE(listener->Sources().empty());
    EXPECT_TRUE(mgr->GetTable().empty());
    EXPECT_EQ(listener->DetachSource(s), 0);

    OtherSource notTwoD;
    EXPECT_EQ(other->AttachSource(&notTwoD), 0);
    EXPECT_EQ(other->AttachSource(nullptr), 0);
    EXPECT_TRUE(BkIsKindOf<PuSoundSource>(&notTwoD));
    EXPECT_STREQ(Pu3dSoundSource::s_classRecord.Parent()->Name(), "PuSoundSource");

    // Destroying a listener withdraws every request and destroys the sources
    // nothing else holds, with their buffers.
    s->Start();
    BkRef watch(s);
    BkRefCounted::Release(other);
    EXPECT_FALSE(watch.IsValid());
}

TEST_F(SoundManagerTest, SetSoundKeepsTheSameIdAndReleasesOnAnother)
{
    mgr->AddListener(listener);
    Pu2dSoundSource* s = Source("KEY5_S2DSB");
    PuSoundBuffer* first = s->m_buffer;
    BkRef watch(first);
    s->Start();
    mgr->Update();
    EXPECT_EQ(s->SetSound("KEY5_S2DSB"), 1);
    EXPECT_EQ(s->m_buffer, first);
    EXPECT_EQ(s->m_playRequest, 1);  // unchanged

    // Another sound cuts the one playing; the next start plays it.
    EXPECT_EQ(s->SetSound("KEY1_S2DSB"), 1);
    EXPECT_FALSE(watch.IsValid());
    EXPECT_EQ(s->m_playRequest, 0);
    s->Start();
    mgr->Update();
    mgr->Update();
    s->Start();
    mgr->Update();
    EXPECT_TRUE(DevicePlaying(s));

    // An ID that cannot be loaded still releases the bound buffer.
    BkRef second(s->m_buffer);
    EXPECT_EQ(s->SetSound("MISSING_S2DSB"), 0);
    EXPECT_EQ(s->m_buffer, nullptr);
    EXPECT_FALSE(second.IsValid());
    EXPECT_EQ(s->SetSound("KEY5_TXT"), 0);  // not a sound
    BkUInt32 v = 7;
    EXPECT_EQ(s->GetParam1(&v), 0);
    EXPECT_EQ(s->SetVolume(0), 0);
    EXPECT_EQ(v, 7u);
}

TEST(SoundManagerInit, FailuresLeaveStateFourAndUpdateStillRuns)
{
    {
        PuSoundManager m;
        EXPECT_EQ(m.GetState(), kPuStateCreated);
        audio::headless::FailNext(audio::headless::Fail::CreateDevice);
        m.Init();
        EXPECT_EQ(m.GetState(), kPuStateFailed);
        EXPECT_EQ(m.GetDevice(), nullptr);
        m.Update();
    }
    {
        PuSoundManager m;
        audio::headless::FailNext(audio::headless::Fail::CooperativeLevel);
        m.Init();
        EXPECT_EQ(m.GetState(), kPuStateFailed);
    }
    {
        PuStopNotifyThread();
        PuSoundManager m;
        host::Thread::FailNextStart();
        m.Init();
        EXPECT_EQ(m.GetState(), kPuStateFailed);
        EXPECT_EQ(PuNotifyThreadRunning(), 0);
        ASSERT_EQ(PuStartNotifyThread(), 1);
    }
    EXPECT_EQ(PuNotifyThreadRunning(), 1);
}

// Without a ready manager every sound is refused: the first refusal says so
// in one line, the later ones say nothing (the resource manager adds no line
// of its own), whichever kind of buffer is asked for.
TEST(SoundManagerInit, LoadersRefuseWhileTheManagerIsNotReadyAndSaySoOnce)
{
    RegisterSound("NOTREADY_S2DSB", ShortSound(0));
    RegisterSound("NOTREADY_S3DSB", ShortSound(0));
    RegisterSound("NOTREADY_STR2DSB", ShortSound(0));
    PuSoundManager* mgr = PuSoundManager::Instance();
    mgr->m_state = kPuStateFailed;
    mgr->m_toldNotReady = false;
    testing::internal::CaptureStdout();
    BkRoot* r = LoadResource("NOTREADY_S2DSB");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(out, "Sound manager not initialized\n");
    for (const char* id : {"NOTREADY_S2DSB", "NOTREADY_S3DSB", "NOTREADY_STR2DSB", "NOTREADY_S2DSB"}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(LoadResource(id), nullptr) << id;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << id;
    }
    mgr->m_state = kPuStateReady;

    auto* s = new Pu2dSoundSource();
    BkRefCounted::AddRef(s);
    s->Start();
    s->PlayBuffer();  // harmless without a buffer
    BkRefCounted::Release(s);
}

// The manager deleted by the exit list, as at the end of the program, while a
// listener, its sources and their streaming buffers (registered with the
// notification thread, one refilled and playing) are still held; then the
// listener and a buffer are released after it. Ends the process: with code 0
// only when everything held up (the sanitizer builds end it otherwise on any
// fault).
[[noreturn]] void DeleteTheManagerWhileEverythingLives()
{
    std::vector<BkUInt8> music = Pattern(10 * 44100 * 4);
    RegisterSound("EXIT_STR2DSB", PuWaveBuilder().Format(2, 16, 44100).Samples(music.data(), BkUInt32(music.size())));
    RegisterSound("EXIT_S2DSB", ShortSound(3));
    PuSoundManager* mgr = PuSoundManager::Instance();
    auto* listener = new Pu2dListener();
    BkRefCounted::AddRef(listener);
    mgr->AddListener(listener);
    Pu2dSoundSource* sources[3];
    const char* ids[3] = {"EXIT_STR2DSB", "EXIT_STR2DSB", "EXIT_S2DSB"};
    for (int i = 0; i < 3; ++i) {
        sources[i] = new Pu2dSoundSource();
        if (sources[i]->SetSound(ids[i]) != 1 || listener->AttachSource(sources[i]) != 1)
            std::exit(2);
        sources[i]->Start();
    }
    BkRefCounted::AddRef(sources[2]);  // a source the game holds
    auto* kept = static_cast<PuStreaming2dSoundBuffer*>(sources[0]->m_buffer);
    BkRefCounted::AddRef(kept);
    mgr->Update();
    Advance(44200);  // past the first part: a refill ran
    if (kept->m_ringIndex != 1 || PuNotifyRegisteredCount() < 2)
        std::exit(3);

    ExitCallbackList::Instance()->RunAll();
    if (PuSoundManager::Get() || PuSoundManager::Instance() || PuNotifyThreadRunning())
        std::exit(4);
    // Everything left is released after the manager.
    BkRefCounted::Release(listener);
    BkRefCounted::Release(sources[2]);
    kept->Stop();
    kept->Play();
    BkRefCounted::Release(kept);  // the last reference
    std::exit(PuNotifyRegisteredCount() == 0 ? 0 : 5);
}

TEST(SoundManagerExitDeathTest, DeletedWhileEverythingLivesAndBuffersReleasedAfter)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DeleteTheManagerWhileEverythingLives(), testing::ExitedWithCode(0), "");
}

}  // namespace
