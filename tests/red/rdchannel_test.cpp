// Channels and their data on a game clock of 1000 ticks a second: weight
// ramps, liveness, timed-callback windows and keys, speeds, restarts on the
// model's skeleton and through a remap, and the events a pass crosses.
#include "red_testutil.h"

#include "rdanim.h"
#include "rdchannel.h"
#include "rdresourcedictionary.h"
#include "rdskeleton.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"
#include "rdweightramp.h"

#include "bkgametimer.h"
#include "bkstopwatch.h"

#include "kit/keyblock.h"
#include "kit/skinanim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

const std::vector<std::string> kArm = {"Root", "Right_Uparm", "Right_Lowarm", "Right_Hand"};

// Channels are counted objects: the tests hold one reference each.
template <class T>
T* Counted(T* object)
{
    BkRefCounted::AddRef(object);
    return object;
}

std::vector<std::pair<int, int>> g_fired;  // {id, user}
void Record(RdChannelId id, BkInt32 user) { g_fired.emplace_back(int(id), int(user)); }

class RdChannelTest : public redtest::ClockFixture {
protected:
    void SetUp() override
    {
        ClockFixture::SetUp();
        g_fired.clear();
        DescribeSkeleton("ARM_SKL", {{kArm.begin(), kArm.end()}, true, {{"RIGHT_ARM", {"Right_Uparm", "Right_Lowarm"}}}});
        m_skeleton = dynamic_cast<RdSkeleton*>(RdSkeletonLibrary::Instance()->Acquire("ARM_SKL"));
        ASSERT_NE(m_skeleton, nullptr);
        m_all = m_skeleton->FindProfile(RD_BODY_PART_ALL);
        m_model = new RdSkeletonInstance(m_skeleton);
        BkRefCounted::AddRef(m_model);
        kit::Clump* sheet = redtest::SkinnedSheet(4, 2, 2);
        m_model->AddLevelOfDetail(sheet, "ARM_MDL");
        sheet->Destroy();
    }
    void TearDown() override
    {
        BkRefCounted::Release(m_model);
        ClockFixture::TearDown();
    }

    // An animation of the skeleton's bones over `seconds`, with events
    // {frame in ticks, name} (event frames = the duration in ticks).
    RdAnim* Anim(const std::string& id, const std::string& skeleton, int bones, float seconds,
                 const std::vector<animfiles::Event>& events = {}, kit::V3d velocity = {0, 0, 100})
    {
        kit::SkinAnimation* keys = redtest::StillAnimation(bones, seconds);
        for (int b = 0; b < bones; ++b)
            keys->BoneKeys(b)[0].translation = {float(b), 0.0f, 0.0f};
        animfiles::Animation file;
        file.keys = keys;
        file.skeleton = skeleton;
        file.velocity = velocity;
        file.withEvents = !events.empty();
        file.eventFrames = uint32_t(seconds * 1000.0f);
        file.events = events;
        std::string bytes, error;
        EXPECT_TRUE(animfiles::AnimationBytes(file, &bytes, &error)) << error;
        keys->Destroy();
        Describe(id, bytes);
        return dynamic_cast<RdAnim*>(RdAnimLibrary::Instance()->Acquire(id));
    }
    // A started animation channel (id 2) on the model; one reference, the
    // caller's.
    RdAnimChannel* Start(RdAnim* anim, BkInt32 loop, const RdBoneProfile* profile = nullptr)
    {
        auto* data = new RdAnimChannelData(2, anim, profile ? profile : m_all, 0.0f, 0);
        auto* channel = new RdAnimChannel(data);
        BkRefCounted::AddRef(channel);
        data->SetLoop(loop);
        channel->Restart(m_model);
        return channel;
    }

    RdSkeleton* m_skeleton = nullptr;
    RdBoneProfile* m_all = nullptr;
    RdSkeletonInstance* m_model = nullptr;
};

TEST_F(RdChannelTest, Ramps)
{
    // Falling from 1 to 0 over 0.5 s from t = 5 s.
    RdLinearRamp falling(5.0f, 0.5f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(falling.GetValue(5.0f), 1.0f);
    EXPECT_NEAR(falling.GetValue(5.25f), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(falling.GetValue(5.5f), 0.0f);
    EXPECT_FLOAT_EQ(falling.GetValue(5.505f), 0.0f);  // past its end, not yet finished
    EXPECT_EQ(falling.IsFinished(5.505f), 0);
    EXPECT_EQ(falling.IsFinished(5.52f), 1);
    EXPECT_NEAR(falling.GetValue(4.75f), 1.5f, 1e-5f);  // before the start it extrapolates
    EXPECT_EQ(falling.IsFalling(), 1);
    RdLinearRamp rising(5.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(rising.GetValue(5.6f), 1.0f);
    EXPECT_EQ(rising.IsRising(), 1);
    EXPECT_EQ(RdLinearRamp(0.0f, 1.0f, 0.5f, 0.505f).IsFlat(), 1);
    RdConstantRamp constant(0.0f, 0.3f);
    EXPECT_EQ(constant.IsFinished(1e9f), 0);
    EXPECT_FLOAT_EQ(constant.GetValue(100.0f), 0.3f);

    // A finished rising ramp turns constant at its end; a falling one is kept.
    RdChannelData& data = *Counted(new RdChannelData(1, m_all));
    EXPECT_FLOAT_EQ(data.GetRampWeight(), 1.0f);
    data.SetRamp(new RdLinearRamp(0.0f, 0.5f, 0.0f, 1.0f));  // started now
    At(5600);
    EXPECT_FLOAT_EQ(data.GetRampWeight(), 1.0f);
    EXPECT_NE(dynamic_cast<RdConstantRamp*>(data.GetRamp()), nullptr);
    RdWeightRamp* down = new RdLinearRamp(0.0f, 0.5f, 1.0f, 0.0f);
    data.SetRamp(down);
    At(6200);
    EXPECT_FLOAT_EQ(data.GetRampWeight(), 0.0f);
    EXPECT_EQ(data.GetRamp(), down);
    BkRefCounted::Release(&data);
}

TEST_F(RdChannelTest, LivenessFollowsTheWeightAndTheBones)
{
    auto* data = new RdChannelData(1, m_all);
    RdChannel& channel = *Counted(new RdChannel(data));
    EXPECT_EQ(channel.IsAlive(), 1);
    channel.SetRamp(new RdLinearRamp(0.0f, 0.5f, 1.0f, 0.0f));
    At(5400);
    EXPECT_EQ(channel.IsAlive(), 1);  // 0.2
    At(5480);
    EXPECT_EQ(channel.IsAlive(), 1);  // 0.04
    At(5497);
    EXPECT_EQ(channel.IsAlive(), 0);
    // A ramp rising from 0 keeps the channel alive.
    channel.SetRamp(new RdLinearRamp(0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(channel.IsAlive(), 1);
    // No bone left: dead.
    EXPECT_EQ(channel.SubtractProfile(m_all), 1);
    EXPECT_EQ(channel.IsAlive(), 0);
    EXPECT_EQ(channel.SubtractProfile(m_all), 0);
    BkRefCounted::Release(&channel);
}

TEST_F(RdChannelTest, TimedCallbackWindowsAndKeys)
{
    // A plain channel: window (last, now].
    auto* data = new RdChannelData(7, m_all);
    RdChannel& channel = *Counted(new RdChannel(data));
    data->AddTimedCallback(Record, 1, 200);
    data->AddTimedCallback(Record, 2, 400);
    data->AddTimedCallback(Record, 3, 0);
    data->AddTimedCallback(Record, 4, kRdOnChannelStart);
    data->AddTimedCallback(Record, 5, kRdOnChannelEnd);
    data->AddTimedCallback(nullptr, 6, 100);
    channel.Restart(m_model);
    channel.Update(m_model);
    EXPECT_TRUE(g_fired.empty());  // the start tick itself lies outside the window
    At(5250);
    channel.Update(m_model);
    EXPECT_EQ(g_fired, (std::vector<std::pair<int, int>>{{7, 1}}));
    At(5400);
    channel.Update(m_model);
    EXPECT_EQ(g_fired.back(), std::make_pair(7, 2));
    channel.FireEvent(kRdOnChannelStart);
    channel.FireEvent(kRdOnChannelEnd);
    channel.FireEvent(kRdOnChannelEnd);
    EXPECT_EQ(g_fired, (std::vector<std::pair<int, int>>{{7, 1}, {7, 2}, {7, 4}, {7, 5}}));
    EXPECT_EQ(data->GetTimedCallbacks().size(), 1u);  // the one at 0 never came due

    // An animation channel: window [last, now], so an entry at 0 fires on
    // the first update; keys are left to FireEvent.
    g_fired.clear();
    RdAnim* anim = Anim("ARM_ANM", "ARM_SKL", 4, 2.0f);
    ASSERT_NE(anim, nullptr);
    auto* animData = new RdAnimChannelData(3, anim, m_all, 0.0f, 0);
    animData->AddTimedCallback(Record, 1, 0);
    animData->AddTimedCallback(Record, 2, kRdOnChannelStart);
    animData->AddTimedCallback(Record, 3, 1000);  // 1 s of animation time
    RdAnimChannel& animChannel = *Counted(new RdAnimChannel(animData));
    animChannel.Restart(m_model);
    animChannel.Update(m_model);
    EXPECT_EQ(g_fired, (std::vector<std::pair<int, int>>{{3, 1}}));
    // At speed factor 2 the 1 s mark comes after half a second.
    EXPECT_EQ(animData->SetSpeed(200.0f), 1);
    At(5400 + 500);
    animChannel.Update(m_model);
    EXPECT_EQ(g_fired.back(), std::make_pair(3, 3));
    BkRefCounted::Release(&animChannel);
    BkRefCounted::Release(&channel);
}

TEST_F(RdChannelTest, SpeedsAndTheirRefusals)
{
    RdAnim* anim = Anim("ARM_ANM", "ARM_SKL", 4, 2.0f);
    RdAnimChannel* channel = Start(anim, 1);
    RdAnimChannelData* data = channel->GetAnimData();
    EXPECT_EQ(data->SetSpeed(-0.5f), 0);
    EXPECT_FLOAT_EQ(data->GetSpeedFactor(), 1.0f);
    EXPECT_EQ(data->SetSpeed(50.0f), 1);
    EXPECT_FLOAT_EQ(data->GetSpeedFactor(), 0.5f);
    At(6000);
    channel->Update(m_model);
    EXPECT_NEAR(data->GetOwnKeyBlock()->GetTime(), 0.5f, 1e-5f);
    // Speed 0 freezes the animation, its callbacks and its events.
    EXPECT_EQ(data->SetSpeed(0.0f), 1);
    data->AddTimedCallback(Record, 1, 1500);
    At(9000);
    channel->Update(m_model);
    EXPECT_NEAR(data->GetOwnKeyBlock()->GetTime(), 0.5f, 1e-5f);
    std::vector<BkInt32> events;
    channel->CollectCrossedEvents(&events);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(g_fired.empty());
    BkRefCounted::Release(channel);

    // Without an animation nothing applies.
    RdAnimChannelData& bare = *Counted(new RdAnimChannelData(4, nullptr, m_all, 0.0f, 0));
    EXPECT_EQ(bare.SetSpeed(1.0f), 0);
    EXPECT_EQ(bare.SetCurrentTime(1.0f), 0);
    EXPECT_FLOAT_EQ(bare.GetCurrentTime(), 1.0f);
    BkRefCounted::Release(&bare);
}

// A gesture that goes nowhere (speed 0) keeps its factor through SetSpeed;
// the factor written directly plays it faster all the same.
TEST_F(RdChannelTest, AStillGestureTakesItsSpeedFactorDirectly)
{
    RdAnim* anim = Anim("GESTURE_ANM", "ARM_SKL", 4, 2.0f, {}, {0, 0, 0});
    RdAnimChannel* channel = Start(anim, 1);
    RdAnimChannelData* data = channel->GetAnimData();
    EXPECT_EQ(data->SetSpeed(2.0f), 1);
    EXPECT_FLOAT_EQ(data->GetSpeedFactor(), 1.0f) << "a speed means nothing to a gesture";
    const struct {
        float factor;
        BkInt32 accepted;
        float kept;
    } cases[] = {
        {2.0f, 1, 2.0f},
        {-1.0f, 0, 2.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0, 2.0f},
        {std::numeric_limits<float>::infinity(), 0, 2.0f},
        {1e-20f, 0, 2.0f},
        {0.0f, 1, 0.0f},
        {2.0f, 1, 2.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(data->SetSpeedFactor(c.factor), c.accepted) << c.factor;
        EXPECT_FLOAT_EQ(data->GetSpeedFactor(), c.kept) << c.factor;
    }
    At(5000 + 250);
    channel->Update(m_model);
    EXPECT_NEAR(data->GetOwnKeyBlock()->GetTime(), 0.5f, 1e-5f) << "a quarter of a second plays half a second";
    BkRefCounted::Release(channel);
}

TEST_F(RdChannelTest, SpeedsWhosePassOutlastsTheClockAreRefused)
{
    // A 2 s animation of speed 100: the factor is speed / 100.
    RdAnim* anim = Anim("ARM_ANM", "ARM_SKL", 4, 2.0f);
    RdAnimChannel* channel = Start(anim, 1);
    RdAnimChannelData* data = channel->GetAnimData();
    const struct {
        float speed;
        BkInt32 accepted;
    } cases[] = {
        {1e-18f, 0},                                     // a pass of 2e23 ticks
        {-1e-18f, 0},                                    // the same, backwards
        {std::numeric_limits<float>::infinity(), 0},     // no factor at all
        {std::numeric_limits<float>::quiet_NaN(), 0},    // no speed at all
        {1e-13f, 1},                                     // a pass of 2e18 ticks still counts
        {0.0f, 1},                                       // frozen
        {1e30f, 1},                                      // a pass shorter than a tick
    };
    for (const auto& c : cases) {
        ASSERT_EQ(data->SetSpeed(100.0f), 1);
        EXPECT_EQ(data->SetSpeed(c.speed), c.accepted) << c.speed;
        if (!c.accepted) {
            EXPECT_FLOAT_EQ(data->GetSpeedFactor(), 1.0f) << c.speed;
        }
    }
    BkRefCounted::Release(channel);
}

TEST_F(RdChannelTest, TimesBeyondTheClockAreNeverReached)
{
    // Events far beyond the animation's frame count: their times saturate.
    kit::SkinAnimation* keys = redtest::StillAnimation(4, 3.0e9f);
    animfiles::Animation file;
    file.keys = keys;
    file.skeleton = "ARM_SKL";
    file.velocity = {0, 0, 100};
    file.withEvents = true;
    file.eventFrames = 1;
    file.events = {{4000000000u, "RD_EV_END"}, {4000000000u, "RD_EV_START_LOOP"}, {0, "RD_EV_START"}};
    std::string bytes, error;
    ASSERT_TRUE(animfiles::AnimationBytes(file, &bytes, &error)) << error;
    keys->Destroy();
    Describe("FAR_ANM", bytes);
    RdAnim* anim = dynamic_cast<RdAnim*>(RdAnimLibrary::Instance()->Acquire("FAR_ANM"));
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(anim->FindEventTime(RD_EV_END), INT64_MAX);

    for (BkInt32 loop : {1, 0}) {
        g_fired.clear();
        At(5000);
        RdAnimChannel* channel = Start(anim, loop);
        RdAnimChannelData* data = channel->GetAnimData();
        data->AddTimedCallback(Record, 1, INT64_MAX);
        data->AddTimedCallback(Record, 2, INT64_MAX - 1);
        // At half speed the due ticks lie beyond the clock's range as well.
        ASSERT_EQ(data->SetSpeed(50.0f), 1);
        std::vector<BkInt32> events;
        for (BkInt64 t : {BkInt64(5001), BkInt64(6000), BkInt64(1000000000000)}) {
            At(t);
            channel->Update(m_model);
            channel->CollectCrossedEvents(&events);
        }
        EXPECT_EQ(events, (std::vector<BkInt32>{RD_EV_START})) << loop;
        EXPECT_TRUE(g_fired.empty()) << loop;
        EXPECT_EQ(channel->IsAlive(), 1) << loop;
        BkRefCounted::Release(channel);
    }

    // A plain channel's entries at the largest offsets never come due either.
    g_fired.clear();
    At(5000);
    auto* data = new RdChannelData(7, m_all);
    RdChannel& plain = *Counted(new RdChannel(data));
    data->AddTimedCallback(Record, 1, INT64_MAX);
    plain.Restart(m_model);
    At(INT64_MAX - 1);
    plain.Update(m_model);
    EXPECT_TRUE(g_fired.empty());
    BkRefCounted::Release(&plain);
}

TEST_F(RdChannelTest, ANonLoopingChannelEndsWithItsAnimation)
{
    RdAnim* anim = Anim("ARM_ANM", "ARM_SKL", 4, 1.0f);
    RdAnimChannel* channel = Start(anim, 0);
    RdAnimChannelData* data = channel->GetAnimData();
    EXPECT_EQ(data->GetKeyBlock(), data->GetOwnKeyBlock());  // same skeleton: no remap
    EXPECT_EQ(data->GetOwnKeyBlock()->GetAnimation(), anim->GetAnimation());
    ASSERT_EQ(data->SetSpeed(200.0f), 1);  // factor 2
    At(5400);
    channel->Update(m_model);
    EXPECT_EQ(data->IsActive(), 1);
    EXPECT_EQ(channel->IsAlive(), 1);
    At(5600);  // 1.2 s of animation: it wrapped and stopped
    channel->Update(m_model);
    EXPECT_EQ(data->IsActive(), 0);
    EXPECT_EQ(channel->IsAlive(), 1);  // the clock test waits for the unscaled length
    At(6001);
    EXPECT_EQ(channel->IsAlive(), 0);
    BkRefCounted::Release(channel);
}

TEST_F(RdChannelTest, AnAnimationOfAnotherSkeletonPlaysThroughARemap)
{
    // The animation's skeleton: the hand and the root, in another order.
    DescribeSkeleton("HAND_SKL", {{"Right_Hand", "Root"}, true, {}});
    RdAnim* anim = Anim("HAND_ANM", "HAND_SKL", 2, 1.0f);
    ASSERT_NE(anim, nullptr);
    // The model's own pose of the forearm is kept.
    m_model->GetKeyBlock()->PoseKey(2)->translation = {0.0f, 7.0f, 0.0f};
    RdAnimChannel* channel = Start(anim, 1);
    RdAnimChannelData* data = channel->GetAnimData();
    ASSERT_NE(data->GetKeyBlock(), data->GetOwnKeyBlock());
    EXPECT_EQ(data->GetOwnKeyBlock()->BoneCount(), 2);
    EXPECT_EQ(data->GetKeyBlock()->BoneCount(), 4);
    // Bones 1 and 2 are not in the animation: gone from the working profile.
    EXPECT_EQ(data->GetProfile()->GetBoneList(), (std::vector<uint8_t>{0, 3}));
    At(5100);
    channel->Update(m_model);
    // The animation's bone 0 (the hand, x = 0) and 1 (the root, x = 1).
    EXPECT_FLOAT_EQ(data->GetKeyBlock()->PoseKey(3)->translation.x, 0.0f);
    EXPECT_FLOAT_EQ(data->GetKeyBlock()->PoseKey(0)->translation.x, 1.0f);
    EXPECT_FLOAT_EQ(data->GetKeyBlock()->PoseKey(2)->translation.y, 7.0f);
    BkRefCounted::Release(channel);
}

TEST_F(RdChannelTest, CrossedEventsAndTheLoopStart)
{
    // 2 s, looping; an event at 0, one at 0.25 s, the loop start at 0.5 s
    // and one at 1.5 s.
    RdAnim* anim = Anim("ARM_ANM", "ARM_SKL", 4, 2.0f,
                        {{0, "RD_EV_START"}, {250, "RD_EV_NOW"}, {500, "RD_EV_START_LOOP"}, {1500, "RD_EV_END"}});
    ASSERT_NE(anim, nullptr);
    RdAnimChannel* channel = Start(anim, 1);
    std::vector<BkInt32> events;
    channel->Update(m_model);
    At(5001);
    channel->CollectCrossedEvents(&events);
    EXPECT_EQ(events, (std::vector<BkInt32>{RD_EV_START}));  // time 0, on the first scan
    events.clear();
    At(5600);
    channel->Update(m_model);
    channel->CollectCrossedEvents(&events);
    EXPECT_EQ(events, (std::vector<BkInt32>{RD_EV_NOW, RD_EV_START_LOOP}));
    // Frame by frame over five seconds: every pass after the first starts
    // at the loop event, so the events before it come only once.
    events.clear();
    for (BkInt64 t = 5650; t <= 9900; t += 50) {
        At(t);
        channel->Update(m_model);
        channel->CollectCrossedEvents(&events);
    }
    EXPECT_EQ(std::count(events.begin(), events.end(), RD_EV_START), 0);  // reported above
    EXPECT_EQ(std::count(events.begin(), events.end(), RD_EV_NOW), 0);    // reported above
    EXPECT_EQ(std::count(events.begin(), events.end(), RD_EV_START_LOOP), 2);  // at 7 s and 8.5 s
    EXPECT_EQ(std::count(events.begin(), events.end(), RD_EV_END), 3);  // at 6.5, 8 and 9.5 s
    EXPECT_GE(channel->GetAnimData()->GetOwnKeyBlock()->GetTime(), 0.5f);
    BkRefCounted::Release(channel);
}

// The root motion: what the Root bone is moved by in the keys is never drawn
// (its pose key stays at its first key's translation, played, set to a time
// or looped), while the other bones follow their keys; the animation gives
// that motion from the start of a play, whole passes added up when it loops.
// Before, the pose carried the body away from the node along it (a ladder's
// climb drew the body 160 above where the character stood).
TEST_F(RdChannelTest, TheRootBonesMotionIsNotDrawnAndAddsUpOverAPlay)
{
    struct Case {
        const char* what;
        kit::V3d rootTo;  // the Root bone's translation at the end of the 1 s
        bool vertical;
    };
    const Case cases[] = {
        {"a step forward", {0.0f, 0.0f, 95.0f}, false},
        {"a climb", {0.0f, 160.0f, 0.0f}, true},
        {"over an edge", {0.0f, 40.0f, 95.0f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = std::string("MOVING_") + char('A' + (&c - cases)) + "_ANM";
        // Two keys a bone: the Root from 0 to rootTo, the hand from (3, 0, 0)
        // up to (3, 6, 0).
        std::vector<int> counts(4, 2);
        kit::SkinAnimation* keys = kit::SkinAnimation::Create(4, counts.data(), 1.0f);
        for (int b = 0; b < 4; ++b) {
            keys->BoneKeys(b)[0].translation = {float(b), 0.0f, 0.0f};
            keys->BoneKeys(b)[1].translation = {float(b), 0.0f, 0.0f};
            keys->BoneKeys(b)[1].time = 1.0f;
        }
        keys->BoneKeys(0)[1].translation = c.rootTo;
        keys->BoneKeys(3)[1].translation = {3.0f, 6.0f, 0.0f};
        animfiles::Animation file;
        file.keys = keys;
        file.skeleton = "ARM_SKL";
        DescribeAnimation(id, file);
        keys->Destroy();
        auto* anim = dynamic_cast<RdAnim*>(RdAnimLibrary::Instance()->Acquire(id));
        ASSERT_NE(anim, nullptr);
        EXPECT_EQ(anim->GetRootMotionBone(), 0);
        EXPECT_EQ(anim->HasRootMotion(), 1);
        EXPECT_EQ(anim->HasVerticalRootMotion(), c.vertical ? 1 : 0);
        At(5000);
        RdAnimChannel* channel = Start(anim, 1);
        RdAnimChannelData* data = channel->GetAnimData();
        const struct {
            BkInt64 tick;
            float played, handY;
        } moments[] = {{5250, 0.25f, 1.5f}, {5500, 0.5f, 3.0f}, {5900, 0.9f, 5.4f}, {6500, 1.5f, 3.0f}};
        for (const auto& m : moments) {
            At(m.tick);
            channel->Update(m_model);
            const kit::V3d root = data->GetKeyBlock()->PoseKey(0)->translation;
            EXPECT_NEAR(kit::V3dLength(root), 0.0f, 1e-4f) << m.played << " s: the root drawn where it started";
            EXPECT_NEAR(data->GetKeyBlock()->PoseKey(3)->translation.y, m.handY, 1e-3f) << m.played << " s";
            const kit::V3d motion = anim->GetRootMotion(m.played);
            EXPECT_NEAR(kit::V3dLength(motion - c.rootTo * m.played), 0.0f, 1e-3f) << m.played << " s";
        }
        data->SetCurrentTime(0.75f);
        EXPECT_NEAR(kit::V3dLength(data->GetKeyBlock()->PoseKey(0)->translation), 0.0f, 1e-4f) << "set to a time";
        EXPECT_EQ(kit::V3dLength(anim->GetRootMotion(-1.0f)), 0.0f);
        BkRefCounted::Release(channel);
    }
    // A still animation moves nothing.
    RdAnim* still = Anim("STILL_ANM", "ARM_SKL", 4, 1.0f);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->HasRootMotion(), 0);
    EXPECT_EQ(kit::V3dLength(still->GetRootMotion(0.5f)), 0.0f);
}

// An animation of a vanishing duration (far below a tick of the clock, which
// the channels never loop) whose Root bone's keys move it: any time into the
// play, the motion is its one move from the first key to the last. Before,
// each 1e-20 s counted as a whole pass: half a second moved it 4.75e21.
TEST_F(RdChannelTest, TheRootMotionOfAnAnimationShorterThanATickIsItsOneMove)
{
    const float durations[] = {1e-30f, 1e-20f};
    for (float duration : durations) {
        SCOPED_TRACE(duration);
        const std::string id = std::string("FLEETING_") + char('A' + (&duration - durations)) + "_ANM";
        std::vector<int> counts(4, 2);
        kit::SkinAnimation* keys = kit::SkinAnimation::Create(4, counts.data(), duration);
        for (int b = 0; b < 4; ++b) {
            keys->BoneKeys(b)[0].translation = {float(b), 0.0f, 0.0f};
            keys->BoneKeys(b)[1].translation = {float(b), 0.0f, 0.0f};
            keys->BoneKeys(b)[1].time = duration;
        }
        keys->BoneKeys(0)[1].translation = {0.0f, 0.0f, 95.0f};
        animfiles::Animation file;
        file.keys = keys;
        file.skeleton = "ARM_SKL";
        DescribeAnimation(id, file);
        keys->Destroy();
        auto* anim = dynamic_cast<RdAnim*>(RdAnimLibrary::Instance()->Acquire(id));
        ASSERT_NE(anim, nullptr);
        ASSERT_EQ(anim->HasRootMotion(), 1);
        for (float played : {0.25f, 0.5f, 3.0f}) {
            const kit::V3d motion = anim->GetRootMotion(played);
            EXPECT_TRUE(motion.x == 0.0f && motion.y == 0.0f && motion.z == 95.0f)
                << played << " s: " << motion.x << ", " << motion.y << ", " << motion.z;
        }
    }
}

// A callback that adds callbacks to the channel it is fired from.
RdChannelData* g_adding = nullptr;
void AddMore(RdChannelId id, BkInt32 user)
{
    Record(id, user);
    if (user < 3)
        g_adding->AddTimedCallback(AddMore, user + 1, kRdOnChannelEnd);
}

TEST_F(RdChannelTest, ACallbackMayAddCallbacksWhileTheyFire)
{
    auto* data = new RdChannelData(9, m_all);
    RdChannel& channel = *Counted(new RdChannel(data));
    g_adding = data;
    for (int i = 0; i < 20; ++i)
        data->AddTimedCallback(Record, 100 + i, 50);
    data->AddTimedCallback(AddMore, 1, kRdOnChannelEnd);
    channel.FireEvent(kRdOnChannelEnd);
    EXPECT_EQ(g_fired, (std::vector<std::pair<int, int>>{{9, 1}, {9, 2}, {9, 3}}));
    EXPECT_EQ(data->GetTimedCallbacks().size(), 20u);
    g_adding = nullptr;
    BkRefCounted::Release(&channel);
}

}  // namespace
