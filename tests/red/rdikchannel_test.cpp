// IK and procedural channels on the manager's four-bone arm (bones 1..3 of
// HIGH_PART 25 units apart along +y, the hand at (0, 75, 0)) with a game clock
// of 1000 ticks a second; and callbacks that start and stop channels of the
// manager that is running them.
#include "channel_testutil.h"

#include "rdikchannel.h"
#include "rdprocchannel.h"

#include "bkvector.h"

#include "kit/frame.h"
#include "kit/keyframe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<BkInt32> g_procLog;

class RdIKChannelTest : public redtest::ManagerFixture {
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        // The arm: each bone 25 units above its parent, no rotation.
        kit::KeyBlock* pose = m_model->GetKeyBlock();
        ASSERT_NE(pose, nullptr);
        for (int b = 1; b < 4; ++b)
            pose->PoseKey(b)->translation = {0.0f, 25.0f, 0.0f};
        s_manager = m_manager.get();
        s_log.clear();
        g_procLog.clear();
    }
    void TearDown() override
    {
        s_manager = nullptr;
        ManagerFixture::TearDown();
    }

    // One frame at the tick.
    void Frame(BkInt64 tick)
    {
        At(tick);
        m_manager->Update();
        m_manager->Prerender();
    }
    // The world position of the bone (by index) in the model's current pose.
    kit::V3d BonePosition(int index)
    {
        const RdBoneRecord* bone = m_model->GetSkeleton()->FindBoneByIndex(index);
        kit::Frame* frame = bone ? m_model->FindBoneFrame(bone->m_boneId) : nullptr;
        if (!frame)
            return {NAN, NAN, NAN};
        if (kit::Atomic* atomic = RdGetClumpSkinnedAtomic(m_model->GetCurrentClump()))
            kit::SkinUpdateMatrices(atomic);
        return frame->GetLTM()->pos;
    }
    static std::vector<kit::Quat> Rotations(kit::KeyBlock* block)
    {
        std::vector<kit::Quat> out;
        for (int b = 0; b < block->BoneCount(); ++b)
            out.push_back(block->PoseKey(b)->rotation);
        return out;
    }
    // The same rotations (q and -q are one rotation).
    static void ExpectSame(const std::vector<kit::Quat>& a, const std::vector<kit::Quat>& b)
    {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            const kit::Quat p = kit::QuatNormalize(a[i]), q = kit::QuatNormalize(b[i]);
            EXPECT_NEAR(std::fabs(p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w), 1.0f, 1e-6f) << "bone " << i;
        }
    }

    static inline RdChannelManager* s_manager = nullptr;
    static inline std::vector<std::string> s_log;
};

float Off(const kit::V3d& a, const kit::V3d& b) { return BkMaxAxisDistance(a, b); }

TEST_F(RdIKChannelTest, ReachesTheTargetOnSchedule)
{
    const kit::V3d hand{0.0f, 75.0f, 0.0f};
    const kit::V3d target{30.0f, 40.0f, 0.0f};
    RdIKChannelData* ik = m_manager->StartIK(RD_BODY_PART_HIGH_PART, 1.0f, target.x, target.y, target.z);
    ASSERT_NE(ik, nullptr);
    EXPECT_EQ(ik->GetId(), 2);
    EXPECT_EQ(ik->GetFirstBone(), 1);
    EXPECT_EQ(ik->GetLastBone(), 3);
    EXPECT_EQ(ik->GetDurationTicks(), 1000);
    ASSERT_EQ(m_manager->GetPendingChannels().size(), 1u);

    Frame(5000);  // started now: nothing of the way covered yet
    ASSERT_EQ(m_manager->GetMixedChannels().size(), 1u);
    EXPECT_LT(Off(BonePosition(3), hand), 1e-3f);

    // Half the duration: the frame's goal lies halfway between the hand and
    // the target.
    Frame(5500);
    EXPECT_FLOAT_EQ(ik->GetProgress(), 0.5f);
    const kit::V3d halfway = RdLerpPoint(hand, target, 0.5f);
    EXPECT_LT(Off(BonePosition(3), halfway), 1.0f);
    EXPECT_GT(Off(BonePosition(3), hand), 10.0f);
    EXPECT_LT(Off(BonePosition(1), {0.0f, 25.0f, 0.0f}), 1e-3f);  // the chain's root stays in place
    EXPECT_NEAR(BkDistance(BonePosition(3), BonePosition(2)), 25.0f, 1e-3f);  // links keep their lengths

    Frame(6000);
    EXPECT_LT(Off(BonePosition(3), target), 1.0f);
    const std::vector<kit::Quat> solved = Rotations(ik->GetKeyBlock());

    // Past its duration the channel holds its pose, whatever the model's pose
    // did meanwhile, and runs no callbacks.
    ik->AddTimedCallback([](RdChannelId, BkInt32) { s_log.push_back("late"); }, 0, 1200);
    for (BkInt64 tick : {6500, 7000}) {
        m_model->GetKeyBlock()->PoseKey(2)->rotation = {0.0f, 0.0f, 0.7071068f, -0.7071068f};
        Frame(tick);
        ExpectSame(Rotations(ik->GetKeyBlock()), solved);
        EXPECT_EQ(ik->GetLastUpdateTick(), 6000);
    }
    EXPECT_TRUE(s_log.empty());
    EXPECT_LT(Off(BonePosition(3), target), 1.0f);
    EXPECT_EQ(m_manager->IsChannelActive(ik->GetId()), 1);

    // Stopped, the chain's frames go with the channel.
    BkRefCounted::AddRef(ik);
    EXPECT_EQ(m_manager->StopChannel(ik->GetId()), 1);
    EXPECT_TRUE(m_manager->GetMixedChannels().empty());
    BkRefCounted::Release(ik);
}

TEST_F(RdIKChannelTest, EachFrameCoversItsShareOfWhatRemains)
{
    const kit::V3d hand{0.0f, 75.0f, 0.0f};
    const kit::V3d target{30.0f, 40.0f, 0.0f};
    ASSERT_NE(m_manager->StartIK(RD_BODY_PART_HIGH_PART, 1.0f, target.x, target.y, target.z), nullptr);
    Frame(5000);
    Frame(5250);
    EXPECT_LT(Off(BonePosition(3), RdLerpPoint(hand, target, 0.25f)), 1.0f);
    // A third of what remains: on schedule at halfway, not at 0.25 + 0.5 x 0.75.
    Frame(5500);
    EXPECT_LT(Off(BonePosition(3), RdLerpPoint(hand, target, 0.5f)), 2.0f);
    Frame(5900);
    Frame(6000);
    EXPECT_LT(Off(BonePosition(3), target), 1.0f);
}

TEST_F(RdIKChannelTest, TheChainStandsWhereTheModelStands)
{
    // The model moved in the world and its root bone off its origin: the
    // targets are world points.
    m_model->GetAnchorFrame()->Translate({100.0f, 0.0f, 0.0f}, kit::Combine::Postcombine);
    m_model->GetKeyBlock()->PoseKey(0)->translation = {10.0f, 0.0f, 0.0f};
    Frame(4900);
    const kit::V3d hand{110.0f, 75.0f, 0.0f};
    ASSERT_LT(Off(BonePosition(3), hand), 1e-3f);

    // From the arm's first bone: the chain hangs from the root bone.
    const kit::V3d target{130.0f, 45.0f, 5.0f};
    RdIKChannelData* arm = m_manager->StartIK(RD_BODY_PART_HIGH_PART, 0.5f, target.x, target.y, target.z);
    ASSERT_NE(arm, nullptr);
    Frame(5000);
    Frame(5500);
    EXPECT_EQ(m_manager->GetMixedChannels().size(), 1u);
    EXPECT_LT(Off(BonePosition(3), target), 1.0f);
    EXPECT_LT(Off(BonePosition(1), {110.0f, 25.0f, 0.0f}), 1e-3f);
    m_manager->StopAll();

    // From the root bone itself: the chain hangs from the model.
    const kit::V3d other{90.0f, 40.0f, -10.0f};
    ASSERT_NE(m_manager->StartIK(RD_BODY_PART_ALL, 0.5f, other.x, other.y, other.z), nullptr);
    Frame(6000);
    Frame(6500);
    EXPECT_LT(Off(BonePosition(3), other), 1.0f);
    EXPECT_LT(Off(BonePosition(0), {110.0f, 0.0f, 0.0f}), 1e-3f);
}

TEST_F(RdIKChannelTest, ChainsThatDoNotTurn)
{
    // One bone: the hand is its own chain root, no joint lies between.
    RdIKChannelData* single = m_manager->StartIK(RD_BODY_PART_LEFT_FOOT, 1.0f, 60.0f, 0.0f, 0.0f);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->GetChainRoot(), single->GetEndFrame());
    const std::vector<kit::Quat> before = Rotations(m_model->GetKeyBlock());
    Frame(5000);
    Frame(5500);
    Frame(6000);
    ExpectSame(Rotations(single->GetKeyBlock()), before);
    EXPECT_LT(Off(BonePosition(3), {0.0f, 75.0f, 0.0f}), 1e-3f);
    m_manager->StopAll();

    // A target within 1.0 of the hand on every axis: already reached.
    RdIKChannelData* near = m_manager->StartIK(RD_BODY_PART_HIGH_PART, 1.0f, 0.9f, 75.9f, -0.9f);
    ASSERT_NE(near, nullptr);
    Frame(7000);
    Frame(8000);
    ExpectSame(Rotations(near->GetKeyBlock()), before);
}

TEST_F(RdIKChannelTest, StartFailuresAndATickOfDuration)
{
    EXPECT_EQ(m_manager->StartIK(RD_BODY_PART_HEAD, 1.0f, 0, 0, 0), nullptr);  // no profile
    EXPECT_EQ(m_manager->StartIK(RD_BODY_PART_HIGH_PART, 0.0f, 0, 0, 0), nullptr);
    EXPECT_EQ(m_manager->StartIK(RD_BODY_PART_HIGH_PART, -1.0f, 0, 0, 0), nullptr);
    EXPECT_EQ(m_manager->StartIK(RD_BODY_PART_HIGH_PART, NAN, 0, 0, 0), nullptr);
    EXPECT_EQ(m_manager->StartIK(RD_BODY_PART_HIGH_PART, 1.0f, NAN, 0, 0), nullptr);
    EXPECT_EQ(m_manager->StartIK(RD_BODY_PART_HIGH_PART, 1.0f, 0, INFINITY, 0), nullptr);
    EXPECT_TRUE(m_manager->GetPendingChannels().empty());

    // 0.4 ms is no tick at 1000 a second: it lasts one, and one tick on the
    // hand is at the target.
    const kit::V3d target{20.0f, 50.0f, 10.0f};
    RdIKChannelData* quick = m_manager->StartIK(RD_BODY_PART_HIGH_PART, 0.0004f, target.x, target.y, target.z);
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(quick->GetId(), 2);  // the refused starts took no id
    EXPECT_EQ(quick->GetDurationTicks(), 1);
    Frame(5000);
    Frame(5001);
    for (const kit::Quat& q : Rotations(quick->GetKeyBlock()))
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
    EXPECT_LT(Off(BonePosition(3), target), 1.0f);

    // Two updates at the very end of the schedule divide by nothing either.
    Frame(5001);
    EXPECT_LT(Off(BonePosition(3), target), 1.0f);
}

TEST_F(RdIKChannelTest, SolverOnAFreeChain)
{
    // A chain of two 10-unit links along +x from the origin.
    kit::Frame* root = kit::Frame::Create();
    kit::Frame* middle = kit::Frame::Create();
    kit::Frame* end = kit::Frame::Create();
    root->AddChild(middle);
    middle->AddChild(end);
    middle->Translate({10.0f, 0.0f, 0.0f}, kit::Combine::Replace);
    end->Translate({10.0f, 0.0f, 0.0f}, kit::Combine::Replace);

    EXPECT_EQ(RdSolveIKChain(end, {0.0f, 14.0f, 0.0f}, root, 0, 1.0f), 1);
    EXPECT_LT(Off(end->GetLTM()->pos, {0.0f, 14.0f, 0.0f}), 1.0f);
    EXPECT_NEAR(kit::V3dLength(middle->GetLTM()->pos), 10.0f, 1e-3f);  // links keep their lengths

    // Out of reach: as close as the passes bring it, reported as not reached.
    EXPECT_EQ(RdSolveIKChain(end, {50.0f, 0.0f, 0.0f}, root, 0, 1.0f), 0);
    EXPECT_NEAR(end->GetLTM()->pos.x, 20.0f, 0.5f);
    // A limit of 2 turns only the end's parent: the root stays.
    const kit::Matrix rootBefore = *root->GetMatrix();
    RdSolveIKChain(end, {10.0f, 10.0f, 0.0f}, root, 2, 1.0f);
    EXPECT_EQ(std::memcmp(&rootBefore, root->GetMatrix(), sizeof(kit::Matrix)), 0);
    EXPECT_EQ(RdSolveIKChain(end, {NAN, 0.0f, 0.0f}, root, 0, 1.0f), 0);

    EXPECT_EQ(RdLerpPoint({0, 10, 20}, {10, 30, 60}, 0.25f).y, 15.0f);
    root->DestroyHierarchy();
}

// Procedural channels.

void Tag(kit::Key* key, BkInt32 user)
{
    g_procLog.push_back(user);
    key->translation.x = float(user);
}

TEST_F(RdIKChannelTest, ProceduralChannelsRunByPriority)
{
    Anim("A_ANM", 10.0f);
    Play("A_ANM", 1.0f);
    // The priorities 5, 3 and 5 again: 3 runs first, the two 5s in start order.
    RdProcChannelData* five = m_manager->StartProc(RD_BONE_Right_Lowarm, Tag, 51, 5);
    RdProcChannelData* three = m_manager->StartProc(RD_BONE_Right_Lowarm, Tag, 30, 3);
    RdProcChannelData* fiveAgain = m_manager->StartProc(RD_BONE_Right_Lowarm, Tag, 52, 5);
    RdProcChannelData* untouched = m_manager->StartProc(RD_BONE_Right_Hand, nullptr, 0, 1);
    ASSERT_TRUE(five && three && fiveAgain && untouched);
    EXPECT_EQ(five->GetTargetKey(), m_model->GetKeyBlock()->PoseKey(2));  // attached at once
    Frame(5000);
    EXPECT_EQ(g_procLog, (std::vector<BkInt32>{30, 51, 52}));
    EXPECT_FLOAT_EQ(X(2), 52.0f);  // the last one has the last word
    EXPECT_FLOAT_EQ(X(3), 10.0f);  // no callback: the mixed pose
    EXPECT_FLOAT_EQ(X(1), 10.0f);

    testing::internal::CaptureStdout();
    three->Dump();
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_NE(line.find("\tPriority = 3, ProfileFlag = 4\n"), std::string::npos) << line;

    // Stopped, it runs no more.
    g_procLog.clear();
    EXPECT_EQ(m_manager->StopChannel(five->GetId()), 1);
    Frame(5100);
    EXPECT_EQ(g_procLog, (std::vector<BkInt32>{30, 52}));

    // A new model: the channels hand its bone to the callbacks, the old
    // model may go.
    auto* second = new RdSkeletonInstance(m_model->GetSkeleton());
    kit::Clump* sheet = redtest::SkinnedSheet(4, 2, 2);
    second->AddLevelOfDetail(sheet, "BODY_MDL");
    sheet->Destroy();
    m_manager->SetModel(second);
    m_model = second;
    EXPECT_EQ(three->GetTargetKey(), second->GetKeyBlock()->PoseKey(2));
    Frame(5200);
    EXPECT_FLOAT_EQ(X(2), 52.0f);

    // An unknown bone takes an id and fails.
    const RdChannelId before = m_manager->NewChannelId();
    EXPECT_EQ(m_manager->StartProc(9999, Tag, 0, 1), nullptr);
    EXPECT_EQ(m_manager->NewChannelId(), RdChannelId(before + 2));
}

TEST_F(RdIKChannelTest, ProceduralChannelsOnBonesWithoutAKeyAreRefused)
{
    // A skeleton of 70 bones on the four-bone skin: bone 5 lies beyond the
    // skin, bones 64 and 65 beyond the 64-bone masks.
    animfiles::Skeleton file;
    for (int i = 0; i < 70; ++i)
        file.bones.push_back(kRdBoneNames[i + 1].name);
    file.withProfiles = true;
    DescribeSkeleton("LONG_SKL", file);
    auto* skeleton = dynamic_cast<RdSkeleton*>(RdSkeletonLibrary::Instance()->Acquire("LONG_SKL"));
    ASSERT_NE(skeleton, nullptr);
    auto* model = new RdSkeletonInstance(skeleton);
    kit::Clump* sheet = redtest::SkinnedSheet(4, 2, 2);
    model->AddLevelOfDetail(sheet, "BODY_MDL");
    sheet->Destroy();
    m_manager->SetModel(model);
    m_model = model;
    for (int index : {4, 5, 64, 65})
        EXPECT_EQ(m_manager->StartProc(skeleton->FindBoneByIndex(index)->m_boneId, Tag, 0, 1), nullptr) << index;
    EXPECT_TRUE(m_manager->GetPendingChannels().empty());
    // The skin's last bone still has its key.
    RdProcChannelData* last = m_manager->StartProc(skeleton->FindBoneByIndex(3)->m_boneId, Tag, 7, 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetTargetKey(), model->GetKeyBlock()->PoseKey(3));
}

// A model set by the start callback of a procedural channel that is
// starting: the channel moves to the new model too.
TEST_F(RdIKChannelTest, AModelSetWhileAProceduralChannelStartsTakesItAlong)
{
    RdProcChannelData* proc = m_manager->StartProc(RD_BONE_Right_Lowarm, Tag, 0, 1);
    ASSERT_NE(proc, nullptr);
    auto* second = new RdSkeletonInstance(m_model->GetSkeleton());
    kit::Clump* sheet = redtest::SkinnedSheet(4, 2, 2);
    second->AddLevelOfDetail(sheet, "BODY_MDL");
    sheet->Destroy();
    static RdSkeletonInstance* s_second;
    s_second = second;
    proc->AddTimedCallback([](RdChannelId, BkInt32) { s_manager->SetModel(s_second); }, 0, kRdOnChannelStart);
    Frame(5000);
    m_model = second;
    EXPECT_EQ(proc->GetTargetKey(), second->GetKeyBlock()->PoseKey(2));
}

// Callbacks that start and stop channels of the manager running them.
class RdManagerReentryTest : public RdIKChannelTest {
protected:
    static void Note(const std::string& what, RdChannelId id) { s_log.push_back(what + " " + std::to_string(id)); }
    static void Started(RdChannelId id, BkInt32) { Note("started", id); }
    static void Ended(RdChannelId id, BkInt32) { Note("ended", id); }
    static void StopsOther(RdChannelId id, BkInt32 other)
    {
        Note("stops " + std::to_string(other) + " from", id);
        s_manager->StopChannel(RdChannelId(other));
    }
    static void StopsSelfAndStarts(RdChannelId id, BkInt32 other)
    {
        Note("stops itself", id);
        s_manager->StopChannel(id);
        s_manager->StopChannel(RdChannelId(other));
        if (RdChannelData* data = s_manager->StartAnim("C_ANM", RD_BODY_PART_ALL, 0.0f))
            data->AddTimedCallback(Started, 0, kRdOnChannelStart);
    }
    static void StopsAllAndStarts(RdChannelId id, BkInt32)
    {
        Note("stops all", id);
        s_manager->StopAll();
        s_manager->StartAnim("C_ANM", RD_BODY_PART_ALL, 0.0f);
    }
    static void ProcStopsItself(kit::Key*, BkInt32 id)
    {
        Note("proc", RdChannelId(id));
        s_manager->StopChannel(RdChannelId(id));
        s_manager->StartProc(RD_BONE_Right_Hand, Tag, 7, 0);
    }
    void ThreeAnims()
    {
        Anim("A_ANM", 10.0f);
        Anim("B_ANM", 20.0f);
        Anim("C_ANM", 30.0f);
    }
    void Watch(RdChannelId id)
    {
        RdChannelData* data = m_manager->GetChannelData(id);
        ASSERT_NE(data, nullptr);
        data->AddTimedCallback(Started, 0, kRdOnChannelStart);
        data->AddTimedCallback(Ended, 0, kRdOnChannelEnd);
    }
};

TEST_F(RdManagerReentryTest, StartCallbacks)
{
    ThreeAnims();
    const RdChannelId a = Play("A_ANM", 1.0f);
    const RdChannelId b = Play("B_ANM", 1.0f);
    m_manager->GetChannelData(a)->AddTimedCallback(StopsSelfAndStarts, b, kRdOnChannelStart);
    Watch(b);
    // a, starting, stops itself and b (which starts in the same update) and
    // starts c: neither a nor b plays, b's start callback never runs, c waits
    // for the next update.
    Frame(5000);
    EXPECT_EQ(s_log, (std::vector<std::string>{"stops itself 2"}));
    EXPECT_TRUE(Mixed().empty());
    EXPECT_EQ(m_manager->GetChannelData(a), nullptr);
    EXPECT_EQ(m_manager->GetChannelData(b), nullptr);
    ASSERT_EQ(m_manager->GetPendingChannels().size(), 1u);
    const RdChannelId c = m_manager->GetPendingChannels()[0]->GetData()->GetId();
    Frame(5010);
    EXPECT_EQ(Mixed(), (std::vector<RdChannelId>{c}));
    EXPECT_FLOAT_EQ(X(0), 30.0f);

    // A start callback that stops everything, the channels being started with
    // it included.
    const RdChannelId d = Play("A_ANM", 1.0f);
    const RdChannelId e = Play("B_ANM", 1.0f);
    m_manager->GetChannelData(d)->AddTimedCallback(StopsAllAndStarts, 0, kRdOnChannelStart);
    Watch(e);
    s_log.clear();
    Frame(5020);
    EXPECT_EQ(s_log, (std::vector<std::string>{"stops all " + std::to_string(d)}));
    EXPECT_TRUE(Mixed().empty());
    EXPECT_EQ(m_manager->GetPendingChannels().size(), 1u);
}

TEST_F(RdManagerReentryTest, TimedAndEndCallbacks)
{
    ThreeAnims();
    const RdChannelId a = Play("A_ANM", 1.0f);
    const RdChannelId b = Play("B_ANM", 1.0f);
    const RdChannelId c = Play("C_ANM", 1.0f);
    Watch(a);
    Watch(c);
    Frame(5000);
    ASSERT_EQ(Mixed(), (std::vector<RdChannelId>{a, b, c}));
    s_log.clear();

    // While the mixed channels run, b's timed callback stops the channel
    // before it and the one after it; the others' end callbacks run.
    m_manager->GetChannelData(b)->AddTimedCallback(StopsOther, a, 100);
    m_manager->GetChannelData(b)->AddTimedCallback(StopsOther, c, 100);
    Frame(5100);
    EXPECT_EQ(Mixed(), (std::vector<RdChannelId>{b}));
    EXPECT_EQ(s_log, (std::vector<std::string>{"stops 2 from 3", "ended 2", "stops 4 from 3", "ended 4"}));
    EXPECT_FLOAT_EQ(X(0), 20.0f);

    // An end callback that stops everything and starts a channel, run while
    // the dead channels are removed: the ramp brings b down to 0.
    m_manager->GetChannelData(b)->AddTimedCallback(StopsAllAndStarts, 0, kRdOnChannelEnd);
    const RdChannelId d = Play("A_ANM", 1.0f);
    Watch(d);
    Frame(5110);
    m_manager->StartRamp(b, 1.0f, 0.0f, 10);
    Frame(5120);
    Frame(5140);
    EXPECT_TRUE(Mixed().empty());
    EXPECT_EQ(m_manager->GetChannelData(b), nullptr);
    EXPECT_EQ(m_manager->GetChannelData(d), nullptr);
    EXPECT_EQ(m_manager->GetPendingChannels().size(), 1u);  // the one the callback started
}

TEST_F(RdManagerReentryTest, ProceduralCallbackStopsItsChannel)
{
    RdProcChannelData* proc = m_manager->StartProc(RD_BONE_Right_Lowarm, ProcStopsItself, 0, 1);
    ASSERT_NE(proc, nullptr);
    proc->SetUser(proc->GetId());
    const RdChannelId id = proc->GetId();
    Frame(5000);
    EXPECT_EQ(s_log, (std::vector<std::string>{"proc " + std::to_string(id)}));
    EXPECT_EQ(m_manager->GetChannelData(id), nullptr);
    EXPECT_TRUE(m_manager->GetProceduralChannels().empty());
    // The channel it started runs from the next frame on.
    Frame(5010);
    EXPECT_EQ(g_procLog, (std::vector<BkInt32>{7}));
    EXPECT_FLOAT_EQ(X(3), 7.0f);
}

}  // namespace
