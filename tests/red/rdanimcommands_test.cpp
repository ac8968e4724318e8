// The animation console commands on the picked animated object: the pick
// rules, argument counts and readings, the channel, sub-object and
// high-resolution commands, the IK requests, and the head test commands with
// their cross-fades and blink toggle.
#include "animobject_fixture.h"

#include "rdchannel.h"
#include "rdchannelmanager.h"
#include "rdvocabulary.h"

#include "bkcommand.h"
#include "w3dobject.h"
#include "w3dpicker.h"

#include <gtest/gtest.h>

namespace {

struct Ran {
    BkInt32 result;  // 0 handled, 1 failed (the help followed)
    std::string out;
};

class RdAnimCommandsTest : public redtest::AnimObjectFixture {
protected:
    void SetUp() override
    {
        AnimObjectFixture::SetUp();
        // The animations the head test commands name, for the test head.
        for (const char* id : {"CO_HEAD_ANIM1_ANM", "CO_HEAD_DEFAULT_ANM", "US_VU_HEAD_SKL_DEFAULT_ANM",
                               "US_VU_HEAD_SKL_PHONEM_O_ANM", "US_VU_HEAD_SKL_PHONEM_MBP_ANM", "CO_HEAD_WORD01_ANM",
                               "CO_HEAD_WORD02_ANM", "US_VU_HEAD_SKL_SERIOUS_ANM", "CO_HEAD_SUSPICIOUS_ANM",
                               "US_VU_HEAD_SKL_SMILE_ANM", "US_VU_HEAD_SKL_EYEBLINK_ANM"})
            DescribeAnim(id, "T_HEAD_SKL", 3, 1.0f, 3.0f);
        DescribeAnim("CO_BODY_ANIM1_ANM", "T_BODY_SKL", 8, 1.0f, 4.0f);
        W3dPicker::Instance()->ClearPickedNodes();
    }
    void TearDown() override
    {
        W3dPicker::Instance()->ClearPickedNodes();
        AnimObjectFixture::TearDown();
    }

    static Ran Run(const std::string& line)
    {
        testing::internal::CaptureStdout();
        const BkInt32 result = BkCommandRegistry::Instance()->ExecuteLine(line.c_str());
        return {result, testing::internal::GetCapturedStdout()};
    }
    static void Pick(W3dNode* node) { W3dPicker::Instance()->AddPickedNode(node); }
    static bool Has(const Ran& r, const std::string& text) { return r.out.find(text) != std::string::npos; }

    // The picked body with `count` looping channels started and running.
    W3dAnimObject* PickedBody(int count = 0, bool hiRes = true)
    {
        W3dAnimObject* body = LoadBody([hiRes](animfiles::AnimObject& o) { o.withSubParts = hiRes; });
        EXPECT_NE(body, nullptr) << m_loadOutput;
        for (int i = 0; body && i < count; ++i)
            body->GetAnimController()->StartAnim("T_BODY_WALK_ANM", RD_BODY_PART_ALL, 0.0f)->SetLoop(1);
        if (body)
            body->Update();
        Pick(body);
        return body;
    }
};

TEST_F(RdAnimCommandsTest, NothingPicked)
{
    // The channel group reports the pick and answers 1 (no help follows).
    Ran r = Run("rd_stop 3");
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(Has(r, "RDINFO : (File : ")) << r.out;
    EXPECT_TRUE(Has(r, "Pick an anim object first !\n")) << r.out;
    EXPECT_FALSE(Has(r, "Stop the specified anim"));
    // The IK group says nothing and fails, so the help follows.
    r = Run("rd_ik_raise");
    EXPECT_EQ(r.result, 1);
    EXPECT_FALSE(Has(r, "Pick an anim object"));
    EXPECT_TRUE(Has(r, "raise feet on ground"));
    // The head tests report the pick too.
    r = Run("rd_anim_facial_say_o");
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(Has(r, "Pick an anim object first !"));
}

TEST_F(RdAnimCommandsTest, AnotherNodeFirstChangesNothing)
{
    W3dAnimObject* body = LoadBody();
    ASSERT_NE(body, nullptr);
    body->GetAnimController()->StartAnim("T_BODY_WALK_ANM", RD_BODY_PART_ALL, 0.0f);
    body->Update();
    W3dObject* other = W3dObject::Create();
    Hold(other);
    Pick(other);
    Pick(body);
    EXPECT_EQ(Run("rd_stopall").result, 1);
    EXPECT_EQ(body->GetAnimController()->GetManager()->GetMixedChannels().size(), 1u);
    EXPECT_EQ(Run("rd_ik_taking_off").result, 1);
    EXPECT_TRUE(body->GetAnimController()->GetIKRequests().empty());
}

TEST_F(RdAnimCommandsTest, ChannelCommands)
{
    W3dAnimObject* body = PickedBody(3);  // channels 2, 3 and 4
    ASSERT_NE(body, nullptr);
    RdChannelManager* manager = body->GetAnimController()->GetManager();

    Ran r = Run("rd_stop");
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(Has(r, "Nb arguments incorrects :-(")) << r.out;
    EXPECT_TRUE(Has(r, "Stop the specified anim : rd_stop <ChannelID>"));
    // A word that is no whole number is refused before anything is looked for.
    for (const char* line : {"rd_stop abc", "rd_stop nan", "rd_stop 1e10", "rd_ramp_down 4 inf",
                             "rd_ramp_down 4 -0.5", "rd_setspeed 2 3e38", "rd_channel_isactive 2.5"}) {
        r = Run(line);
        EXPECT_EQ(r.result, 1) << line;
        EXPECT_TRUE(Has(r, " is not a ")) << line << "\n" << r.out;
    }
    EXPECT_NE(manager->GetChannelData(2), nullptr);
    EXPECT_TRUE(Has(Run("rd_stop 65537"), "channel 1 non trouvé PB :-( !"));
    r = Run("rd_stop 3");
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(Has(r, "OK : ChannelID = 3 stop !\n")) << r.out;
    EXPECT_EQ(manager->GetChannelData(3), nullptr);

    // Ramps: the given ID and seconds, not the ramp channel's ID.
    r = Run("rd_ramp_down 4 0.5");
    EXPECT_TRUE(Has(r, "Rampe Down lancée sur le Channel 4 (sur 0.5 sec.)!")) << r.out;
    EXPECT_TRUE(Has(Run("rd_ramp_down 4"), "Nb arguments incorrects :-("));

    r = Run("rd_setspeed 2 -1");
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(Has(r, "Changement de vitesse d'anim sur le Channel 2 a echoue !")) << r.out;
    r = Run("rd_setspeed 2 0");
    EXPECT_TRUE(Has(r, "Vitesse d'anim sur Channel 2 = x0\n")) << r.out;
    // No such channel: nothing of its own, the help follows.
    r = Run("rd_setspeed 900 1");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out.find("Vitesse"), std::string::npos);
    EXPECT_TRUE(Has(r, "Change la vitesse d'une animation"));

    EXPECT_TRUE(Has(Run("rd_channel_isactive 999"), " Channel 999 INACTIF\n"));
    EXPECT_TRUE(Has(Run("rd_channel_isactive 2"), " Channel 2 ACTIF\n"));
    EXPECT_TRUE(Has(Run("rd_print_channel"), "Current Channels :\n"));

    r = Run("rd_nbfr");
    EXPECT_TRUE(Has(r, "le clump picke a " +
                           std::to_string(RdCountDescendantFrames(body->GetSkeletonInstance()->GetCurrentClump())) +
                           " rwframes.\n"))
        << r.out;

    r = Run("rd_stopall");
    EXPECT_TRUE(Has(r, "You killed all anims :-("));
    EXPECT_TRUE(manager->GetMixedChannels().empty());
}

TEST_F(RdAnimCommandsTest, SubObjectsAtBones)
{
    W3dAnimObject* body = PickedBody();
    ASSERT_NE(body, nullptr);
    // Bone names are matched exactly: head is no bone.
    Ran r = Run("rd_sub_add T_HEAD_PRS head");
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(Has(r, "Nom de bone inconnu ! :-(")) << r.out;
    EXPECT_EQ(body->GetObjectAtBone(RD_BONE_Head), nullptr);
    r = Run("rd_sub_add T_HEAD_PRS Head");
    EXPECT_EQ(r.result, 0);
    W3dNode* head = body->GetObjectAtBone(RD_BONE_Head);
    ASSERT_NE(head, nullptr);
    EXPECT_TRUE(BkIsKindOf<W3dAnimObject>(head));

    EXPECT_TRUE(Has(Run("rd_sub_del Nobody"), "RDINFO : No Sub object found at bone <Nobody> !\n"));
    EXPECT_TRUE(Has(Run("rd_sub_del Head"), "RDINFO : Sub-Object Detached.\n"));
    EXPECT_EQ(body->GetObjectAtBone(RD_BONE_Head), nullptr);
    EXPECT_TRUE(body->GetChildren().empty());
    // The test objects have no resource here: nothing hangs, the command is handled.
    EXPECT_EQ(Run("rd_sub_explosif").result, 0);
    EXPECT_EQ(body->GetObjectAtBone(RD_BONE_Right_Upfinger), nullptr);
}

TEST_F(RdAnimCommandsTest, SwitchHiResTwiceWithoutAModel)
{
    ASSERT_NE(PickedBody(0, false), nullptr);
    for (int i = 0; i < 2; ++i) {
        const Ran r = Run("rd_switch_hires");
        // Only the way to the high-resolution model can fail; back to the
        // automatic choice succeeds.
        if (r.result == 1)
            EXPECT_TRUE(Has(r, "command failed (may be no hi-res in this w3dao)\n")) << r.out;
        else
            EXPECT_TRUE(Has(r, "command suceed\n")) << r.out;
    }
    // With a high-resolution model, two switches attach and detach the head.
    W3dAnimObject* body = LoadBody();
    ASSERT_NE(body, nullptr);
    W3dPicker::Instance()->ClearPickedNodes();
    Pick(body);
    const BkInt32 first = Run("rd_switch_hires").result;
    const BkInt32 second = Run("rd_switch_hires").result;
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(body->AreSubObjectsAttached(), 0);
}

TEST_F(RdAnimCommandsTest, IKRequests)
{
    W3dAnimObject* body = PickedBody();
    ASSERT_NE(body, nullptr);
    RdAnimController* controller = body->GetAnimController();
    EXPECT_EQ(Run("rd_ik_taking_off").result, 0);
    ASSERT_EQ(controller->GetIKRequests().size(), 1u);
    EXPECT_EQ(controller->GetIKRequests().front().events, std::vector<BkInt32>{6});
    EXPECT_EQ(controller->GetIKRequests().front().durationTicks, 50);
    EXPECT_EQ(controller->GetIKRequests().front().bodyPart, 9);
    EXPECT_EQ(Run("rd_ik_anti_moonwalk").result, 0);
    ASSERT_EQ(controller->GetIKChainSetups().size(), 1u);
    EXPECT_EQ(controller->GetIKChainSetups().front().bodyPart, RD_BODY_PART_RIGHT_LEG_WITHOUT_FOOT);
    EXPECT_EQ(Run("rd_ik_raise").result, 0);
    ASSERT_EQ(controller->GetLegIKRequests().size(), 2u);
    EXPECT_EQ(controller->GetLegIKRequests().front().params[0], RD_EV_RIGHT_FOOT_APPROACHING);
    EXPECT_TRUE(Has(Run("rd_ik_stick 1"), "rd_ik_stick NUM_FRAME NUM_BASEFRAME\n"));
    EXPECT_EQ(Run("rd_ik_stick 1 99").result, 0);
    EXPECT_TRUE(Has(Run("rd_ik_unstick"), "rd_ik_unstick NUM_FRAME\n"));
    EXPECT_EQ(Run("rd_startik").result, 0);
    EXPECT_EQ(Run("rd_ik_pose_situation").result, 0);
    for (const char* name : {"rd_ik_grab", "rd_ik_goto_brutal", "rd_anim_player_grab"})
        EXPECT_EQ(Run(name).result, 1) << name;
}

TEST_F(RdAnimCommandsTest, HeadTestsWithoutAHead)
{
    ASSERT_NE(PickedBody(), nullptr);
    for (const char* name :
         {"rd_anim_facial_1", "rd_anim_facial_neutral", "rd_anim_facial_say_neutral", "rd_anim_facial_say_o",
          "rd_anim_facial_say_mbp", "rd_anim_facial_say_word01", "rd_anim_facial_say_word02",
          "rd_anim_facial_exp_neutral", "rd_anim_facial_exp_angry", "rd_anim_facial_exp_suspicious",
          "rd_anim_facial_exp_smile", "rd_anim_facial_look_lookaround", "rd_anim_facial_eyelids_blinks"}) {
        const Ran r = Run(name);
        EXPECT_EQ(r.result, 1) << name;
        EXPECT_TRUE(Has(r, "command failed (may be no head attached, or anim do not exist)\n")) << name;
    }
    // The body's own test plays on the picked object.
    const Ran r = Run("rd_anim_body_1");
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(Has(r, "OK : ChannelID = ")) << r.out;
}

TEST_F(RdAnimCommandsTest, HeadCrossFadesAndBlinks)
{
    W3dAnimObject* body = PickedBody();
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->SetHiRes(1), 1);
    W3dAnimObject* head = body->GetSubObject(SUBPART_HEAD);
    ASSERT_NE(head, nullptr);
    RdChannelManager* manager = head->GetAnimController()->GetManager();
    auto pendingRamps = [manager] {
        size_t ramps = 0;
        for (RdChannel* c : manager->GetPendingChannels())
            ramps += BkCast<RdAnimChannelData>(c->GetData()) && !static_cast<RdAnimChannelData*>(c->GetData())->GetAnim();
        return ramps;
    };

    Ran first = Run("rd_anim_facial_say_o");
    ASSERT_EQ(first.result, 0) << first.out;
    const size_t afterFirst = manager->GetPendingChannels().size();
    Ran second = Run("rd_anim_facial_say_o");
    ASSERT_EQ(second.result, 0);
    EXPECT_NE(first.out, second.out);  // a new channel
    // The second brings its channel and its ramp, and a ramp down of the first.
    EXPECT_EQ(manager->GetPendingChannels().size(), afterFirst + 2);
    EXPECT_GE(pendingRamps(), 2u);

    // Speaking and expression shapes fade independently.
    const size_t before = manager->GetPendingChannels().size();
    EXPECT_EQ(Run("rd_anim_facial_exp_neutral").result, 0);
    EXPECT_GE(manager->GetPendingChannels().size(), before + 2);

    // Blinking toggles: started, then stopped, the same ID both times.
    const Ran on = Run("rd_anim_facial_eyelids_blinks");
    ASSERT_EQ(on.result, 0);
    const Ran off = Run("rd_anim_facial_eyelids_blinks");
    EXPECT_EQ(on.out, off.out);
    const RdChannelId blink = RdChannelId(std::stoi(on.out.substr(on.out.find('=') + 1)));
    EXPECT_EQ(manager->GetChannelData(blink), nullptr);

    // The body's own commands stay on the body.
    EXPECT_EQ(Run("rd_anim_facial_neutral").out, "");
}

}  // namespace
