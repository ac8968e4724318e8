// The channel manager on a game clock of 1000 ticks a second: the weighted
// mix, ids, ramps, event ownership and dispatch, start events, claims, stops
// and time-outs.
#include "channel_testutil.h"

#include "rdanim.h"
#include "rdchannelmanager.h"
#include "rdeventhub.h"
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
#include <memory>
#include <vector>

namespace {

std::vector<std::pair<int, int>> g_fired;  // {id, user}
void Record(RdChannelId id, BkInt32 user) { g_fired.emplace_back(int(id), int(user)); }

// Counts the foot steps posted.
struct FootSteps : EventListener {
    int count = 0;
    void OnEvent(const RdEventRecord*) override { ++count; }
};

class RdChannelManagerTest : public redtest::ManagerFixture {
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        g_fired.clear();
    }
};

TEST_F(RdChannelManagerTest, MixesByWeightInIdOrder)
{
    Anim("A_ANM", 10.0f);
    Anim("B_ANM", 20.0f);
    Anim("C_ANM", 40.0f);
    m_model->GetKeyBlock()->PoseKey(0)->translation.x = 7.0f;
    m_manager->Update();
    m_manager->Prerender();
    EXPECT_FLOAT_EQ(X(0), 7.0f);  // no channel: the pose stays

    // One channel at 0.3 is copied, not blended with the rest pose.
    const RdChannelId a = Play("A_ANM", 0.3f);
    EXPECT_EQ(a, 2);
    m_manager->Update();
    m_manager->Prerender();
    EXPECT_FLOAT_EQ(X(0), 10.0f);

    m_manager->GetChannelData(a)->SetRamp(new RdConstantRamp(0.0f, 1.0f));
    Play("B_ANM", 0.5f);
    m_manager->Update();
    m_manager->Prerender();
    EXPECT_NEAR(X(0), 10.0f * 2 / 3 + 20.0f / 3, 1e-4f);
    Play("C_ANM", 1.0f);
    m_manager->Update();
    m_manager->Prerender();
    EXPECT_NEAR(X(0), 10.0f / 6 + 20.0f / 12 + 40.0f * 3 / 4, 1e-4f);
    EXPECT_EQ(Mixed(), (std::vector<RdChannelId>{2, 3, 4}));

    // A first channel at 0 is copied in full; 0.004 on top changes nothing.
    m_manager->StopAll();
    Play("A_ANM", 0.0f);
    Play("B_ANM", 0.004f);
    m_manager->GetChannelData(5)->SetRamp(new RdLinearRamp(RdSeconds(RdNow()), 1.0f, 0.0f, 1.0f));
    m_manager->Update();
    m_manager->Prerender();
    EXPECT_FLOAT_EQ(X(3), 10.0f);
}

TEST_F(RdChannelManagerTest, StartFailuresAndIds)
{
    Anim("A_ANM", 1.0f);
    EXPECT_EQ(m_manager->StartAnim("", RD_BODY_PART_ALL, 0.0f), nullptr);
    EXPECT_EQ(m_manager->StartAnim("NONE_ANM", RD_BODY_PART_ALL, 0.0f), nullptr);
    EXPECT_EQ(m_manager->StartAnim("A_ANM", RD_BODY_PART_RIGHT_FOOT, 0.0f), nullptr);
    EXPECT_EQ(Play("A_ANM", 1.0f), 2);  // no id was used by the failures
    RdChannelId id = 0;
    while (id != 65535)
        id = m_manager->NewChannelId();
    EXPECT_EQ(m_manager->NewChannelId(), 1);
    EXPECT_EQ(m_manager->NewChannelId(), 3);  // 2 is held by the pending channel
    EXPECT_EQ(m_manager->GetChannelIdByName("A_ANM", RD_BODY_PART_ALL), 2);
    EXPECT_EQ(m_manager->GetChannelIdByName("A_ANM", RD_BODY_PART_HIGH_PART), 0);
    EXPECT_EQ(m_manager->GetChannelIdByName("A_ANM", 0), 2);
    EXPECT_EQ(m_manager->SetChannelProfile(9, RD_BODY_PART_ALL), -1);
    EXPECT_EQ(m_manager->SetChannelProfile(2, RD_BODY_PART_RIGHT_FOOT), -1);
    EXPECT_EQ(m_manager->SetChannelProfile(2, RD_BODY_PART_HIGH_PART), 1);
    EXPECT_EQ(m_manager->GetChannelIdByName("A_ANM", RD_BODY_PART_HIGH_PART), 2);
}

TEST_F(RdChannelManagerTest, Ramps)
{
    Anim("A_ANM", 1.0f);
    Anim("B_ANM", 2.0f);
    const RdChannelId a = Play("A_ANM", 1.0f);
    EXPECT_EQ(m_manager->StartRamp(0, 1.0f, 0.0f, 1000), 0);
    EXPECT_EQ(m_manager->StartRamp(99, 1.0f, 0.0f, 1000), 0);
    // On a pending channel waiting for an event: it starts at the next update
    // and gets the newest ramp only.
    m_manager->GetChannelData(a)->AwaitEvent(RD_EV_VANTREL_FIRST);
    EXPECT_NE(m_manager->StartRamp(a, 1.0f, 0.0f, 1000), 0);
    const RdChannelId ramp = m_manager->StartRamp(a, 0.0f, 1.0f, 1000);
    EXPECT_EQ(m_manager->GetPendingChannels().size(), 2u);
    m_manager->Update();
    EXPECT_EQ(Mixed(), (std::vector<RdChannelId>{a}));
    EXPECT_TRUE(m_manager->GetPendingChannels().empty());
    EXPECT_EQ(m_manager->GetChannelData(ramp), nullptr);
    At(5500);
    EXPECT_NEAR(m_manager->GetChannelData(a)->GetRampWeight(), 0.5f, 1e-4f);  // rising

    // Ramping everything down drops the pending channels; the falling
    // channel dies once its weight is gone.
    At(7000);
    const RdChannelId b = Play("B_ANM", 1.0f);
    m_manager->GetChannelData(b)->AddTimedCallback(Record, 1, kRdOnChannelEnd);
    m_manager->RampDownAll(0.3f);
    EXPECT_EQ(m_manager->GetChannelData(b), nullptr);
    m_manager->Update();
    At(7150);
    EXPECT_NEAR(m_manager->GetChannelData(a)->GetRampWeight(), 0.5f, 1e-4f);
    At(7400);
    m_manager->Update();
    EXPECT_TRUE(Mixed().empty());
    EXPECT_TRUE(g_fired.empty());  // the pending channel left without its end callbacks
}

TEST_F(RdChannelManagerTest, EventsBelongToTheHeaviestChannel)
{
    FootSteps steps;
    RdFootStepHub::Instance()->GetObservers()->Add(&steps);
    Anim("WALK1_ANM", 1.0f, {{500, "RD_EV_LEFT_FOOT_ON_GROUND"}});
    Anim("WALK2_ANM", 2.0f, {{250, "RD_EV_LEFT_FOOT_ON_GROUND"}});
    Anim("WAIT_ANM", 3.0f);
    const RdChannelId heavy = Play("WALK1_ANM", 0.7f);
    Play("WALK2_ANM", 0.3f);
    m_manager->Update();
    m_manager->Prerender();
    // The light channel's step at 0.25 s is not reported: the kind is the heavy one's.
    At(5300);
    m_manager->Update();
    EXPECT_EQ(m_manager->IsEventPosted(RD_EV_LEFT_FOOT_ON_GROUND), 0);
    m_manager->Prerender();
    // A channel waiting for the step starts in the update that crosses it.
    RdChannelId waiting = Play("WAIT_ANM", 0.5f);
    m_manager->GetChannelData(waiting)->AwaitEvent(RD_EV_LEFT_FOOT_ON_GROUND);
    At(5400);
    m_manager->Update();
    EXPECT_EQ(m_manager->GetPendingChannels().size(), 1u);
    At(5600);
    m_manager->Update();
    EXPECT_EQ(m_manager->GetFrameEvents(), (std::vector<BkInt32>{RD_EV_LEFT_FOOT_ON_GROUND}));
    EXPECT_EQ(steps.count, 1);
    EXPECT_TRUE(m_manager->GetPendingChannels().empty());
    EXPECT_EQ(m_manager->GetEventTime(heavy, RD_EV_LEFT_FOOT_ON_GROUND), 5000 + 500);
    EXPECT_EQ(m_manager->GetEventTime(heavy, RD_EV_VANTREL_FIRST), 0);
    m_manager->Prerender();

    // When the weights cross, the other channel takes over.
    m_manager->GetChannelData(heavy)->SetRamp(new RdConstantRamp(0.0f, 0.1f));
    At(6300);
    m_manager->Update();
    EXPECT_EQ(m_manager->GetFrameEvents(), (std::vector<BkInt32>{RD_EV_LEFT_FOOT_ON_GROUND}));
    EXPECT_EQ(steps.count, 2);

    // Posted events join the next frame's once.
    m_manager->PostEvent(RD_EV_VANTREL_SECOND);
    m_manager->PostEvent(RD_EV_VANTREL_SECOND);
    At(6310);
    m_manager->Update();
    EXPECT_EQ(m_manager->GetFrameEvents(), (std::vector<BkInt32>{RD_EV_VANTREL_SECOND}));
    At(6320);
    m_manager->Update();
    EXPECT_EQ(m_manager->IsEventPosted(RD_EV_VANTREL_SECOND), 0);
    RdFootStepHub::Instance()->GetObservers()->Remove(&steps);
}

TEST_F(RdChannelManagerTest, EventTimesBeyondTheClockAreNeverReached)
{
    FootSteps steps;
    RdFootStepHub::Instance()->GetObservers()->Add(&steps);
    // An event frame far beyond the frame count of a long animation: its
    // time saturates, and so does the tick it would come at.
    Anim("FAR_ANM", 1.0f, {{4000000000u, "RD_EV_LEFT_FOOT_ON_GROUND"}}, 3.0e9f, 1);
    const RdChannelId far = Play("FAR_ANM", 1.0f);
    m_manager->Update();
    m_manager->Prerender();
    EXPECT_EQ(m_manager->GetEventTime(far, RD_EV_LEFT_FOOT_ON_GROUND), INT64_MAX);
    for (BkInt64 t : {BkInt64(6000), BkInt64(1000000000000)}) {
        At(t);
        m_manager->Update();
        m_manager->Prerender();
    }
    EXPECT_EQ(steps.count, 0);
    EXPECT_EQ(m_manager->GetEventTime(far, RD_EV_LEFT_FOOT_ON_GROUND), INT64_MAX);
    RdFootStepHub::Instance()->GetObservers()->Remove(&steps);
}

TEST_F(RdChannelManagerTest, AChannelWhoseKeysDoNotFitTheModelIsNeverMixed)
{
    // A skeleton of five bones on the four-bone skin: its animations have
    // five bones, the model's key block four.
    DescribeSkeleton("WIDE_SKL", {{"Root", "Right_Uparm", "Right_Lowarm", "Right_Hand", "Head"}, true, {}});
    auto* skeleton = dynamic_cast<RdSkeleton*>(RdSkeletonLibrary::Instance()->Acquire("WIDE_SKL"));
    ASSERT_NE(skeleton, nullptr);
    auto* model = new RdSkeletonInstance(skeleton);
    kit::Clump* sheet = redtest::SkinnedSheet(4, 2, 2);
    model->AddLevelOfDetail(sheet, "WIDE_MDL");
    sheet->Destroy();
    m_manager->SetModel(model);
    m_model = model;
    kit::SkinAnimation* keys = redtest::StillAnimation(5, 1.0f);
    animfiles::Animation file;
    file.keys = keys;
    file.skeleton = "WIDE_SKL";
    file.velocity = {0, 0, 100};
    DescribeAnimation("WIDE_ANM", file);
    keys->Destroy();
    for (int b = 0; b < 4; ++b)
        model->GetKeyBlock()->PoseKey(b)->translation.x = 3.0f;

    RdAnimChannelData* data = m_manager->StartAnim("WIDE_ANM", RD_BODY_PART_ALL, 0.0f);
    ASSERT_NE(data, nullptr);
    const RdChannelId id = data->GetId();
    data->AddTimedCallback(Record, 1, kRdOnChannelEnd);
    testing::internal::CaptureStdout();
    m_manager->Update();
    m_manager->Prerender();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Mixed().empty());
    EXPECT_EQ(m_manager->IsChannelActive(id), 0);
    EXPECT_EQ(g_fired, (std::vector<std::pair<int, int>>{{id, 1}}));
    for (int b = 0; b < 4; ++b)
        EXPECT_FLOAT_EQ(X(b), 3.0f) << b;
}

TEST_F(RdChannelManagerTest, ClaimsTakeBonesAway)
{
    Anim("A_ANM", 1.0f);
    const RdChannelId full = Play("A_ANM", 1.0f);
    const RdChannelId upper = Play("A_ANM", 1.0f, RD_BODY_PART_HIGH_PART);
    m_manager->GetChannelData(upper)->AddTimedCallback(Record, 5, kRdOnChannelEnd);
    m_manager->Update();
    ASSERT_EQ(Mixed().size(), 2u);

    EXPECT_EQ(m_manager->ClaimBodyPart(7, RD_BODY_PART_HIGH_PART), 1);
    EXPECT_EQ(Mixed(), (std::vector<RdChannelId>{full}));
    EXPECT_EQ(m_manager->GetChannelData(full)->GetProfile()->GetMask() & 0xF, 1u);  // only the root
    EXPECT_EQ(g_fired, (std::vector<std::pair<int, int>>{{upper, 5}}));
    EXPECT_TRUE(m_manager->GetPendingChannels().empty());  // the split-off copy is cancelled

    // An exempt channel keeps every bone when it starts.
    const RdChannelId exempt = Play("A_ANM", 1.0f);
    EXPECT_EQ(m_manager->GrantClaim(8, exempt, RD_BODY_PART_HIGH_PART), 0);  // no such claim
    EXPECT_EQ(m_manager->GrantClaim(7, exempt, RD_BODY_PART_HIGH_PART), 1);
    m_manager->Update();
    EXPECT_EQ(m_manager->GetChannelData(exempt)->GetProfile()->GetMask() & 0xF, 0xFu);
    EXPECT_EQ(m_manager->ReleaseBodyPart(7, RD_BODY_PART_LEFT_FOOT), 0);
    EXPECT_EQ(m_manager->ReleaseBodyPart(7, RD_BODY_PART_HIGH_PART), 1);
    EXPECT_EQ(m_manager->GetChannelData(full)->GetProfile()->GetMask() & 0xF, 1u);  // not given back

    // Splitting hands the body part to a new channel that carries on.
    RdChannelData* split = m_manager->SplitChannel(exempt, RD_BODY_PART_HIGH_PART);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(m_manager->GetChannelData(exempt)->GetProfile()->GetMask() & 0xF, 1u);
    EXPECT_EQ(split->GetProfile()->GetMask(), 0xEu);
    EXPECT_EQ(static_cast<RdAnimChannelData*>(split)->GetLoop(), 1);
}

TEST_F(RdChannelManagerTest, StopsTimeOutsAndDestruction)
{
    Anim("A_ANM", 1.0f);
    const RdChannelId a = Play("A_ANM", 1.0f);
    m_manager->GetChannelData(a)->AddTimedCallback(Record, 1, kRdOnChannelEnd);
    m_manager->GetChannelData(a)->AddTimedCallback(Record, 2, kRdOnChannelStart);
    const RdChannelId b = Play("A_ANM", 1.0f);
    m_manager->GetChannelData(b)->AddTimedCallback(Record, 3, kRdOnChannelEnd);
    m_manager->Update();
    EXPECT_EQ(g_fired, (std::vector<std::pair<int, int>>{{a, 2}}));
    EXPECT_EQ(m_manager->IsChannelActive(a), 1);

    // A pending channel whose event never comes goes after 10 s, with its ramp.
    const RdChannelId late = Play("A_ANM", 1.0f);
    m_manager->GetChannelData(late)->AwaitEvent(RD_EV_VANTREL_THIRD);
    At(14000);
    m_manager->Update();
    EXPECT_EQ(m_manager->GetPendingChannels().size(), 1u);
    // Ramp channels are handed over at the first update; this one's target is
    // still pending, so it stays until that update.
    m_manager->StartRamp(late, 0.0f, 1.0f, 100);
    m_manager->GetChannelData(late)->AwaitEvent(RD_EV_VANTREL_THIRD);
    EXPECT_EQ(m_manager->GetPendingChannels().size(), 2u);
    At(15001);
    m_manager->Update();
    EXPECT_TRUE(m_manager->GetPendingChannels().empty());

    EXPECT_EQ(m_manager->StopChannel(a), 1);
    EXPECT_EQ(m_manager->StopChannel(a), 0);
    EXPECT_EQ(m_manager->IsChannelActive(a), 0);
    testing::internal::CaptureStdout();
    m_manager->DumpChannels();
    const std::string dump = testing::internal::GetCapturedStdout();
    EXPECT_EQ(dump.rfind("Current Channels :\n", 0), 0u);
    EXPECT_NE(dump.find("ID = " + std::to_string(b)), std::string::npos);
    m_manager.reset();  // the running channel ends with the manager
    EXPECT_EQ(g_fired, (std::vector<std::pair<int, int>>{{a, 2}, {a, 1}, {b, 3}}));
}

}  // namespace

namespace {

// An end callback that starts another animation on the manager it names.
RdChannelManager* g_endManager = nullptr;
RdChannelData* g_startedAtEnd = nullptr;
void StartAtEnd(RdChannelId, BkInt32)
{
    if (!g_endManager || g_startedAtEnd)
        return;
    g_startedAtEnd = g_endManager->StartAnim("B_ANM", RD_BODY_PART_ALL, 0.0f);
    if (g_startedAtEnd)
        BkRefCounted::AddRef(g_startedAtEnd);
}

}  // namespace

// A manager going away runs its channels' end callbacks; a channel one of them
// starts goes with the manager instead of outliving it.
TEST_F(RdChannelManagerTest, ChannelStartedByAnEndCallbackGoesWithTheManager)
{
    Anim("A_ANM", 1.0f);
    Anim("B_ANM", 2.0f);
    const RdChannelId a = Play("A_ANM", 1.0f);
    m_manager->Update();
    ASSERT_EQ(Mixed(), (std::vector<RdChannelId>{a}));
    m_manager->GetChannelData(a)->AddTimedCallback(StartAtEnd, 0, kRdOnChannelEnd);
    g_endManager = m_manager.get();
    g_startedAtEnd = nullptr;
    m_manager.reset();
    g_endManager = nullptr;
    ASSERT_NE(g_startedAtEnd, nullptr);
    EXPECT_EQ(g_startedAtEnd->m_refCount, 1);  // only the test's reference is left
    BkRefCounted::Release(g_startedAtEnd);
    g_startedAtEnd = nullptr;
}
