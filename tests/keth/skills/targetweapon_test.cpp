// The target weapon skill: the aim callbacks' twist and rotations, the arm
// claims and procedural channels Enter makes and Leave undoes, firing for the
// hero and for other actors, and the two console commands.
#include "aimrig.h"

#include "kelockchangetargetweapon.h"
#include "ketargetweapon.h"
#include "skills/keaimcontext.h"
#include "skills/keskillframe.h"

#include "bkcommand.h"
#include "bkvector.h"
#include "gractorevent.h"

#include "rdskeleton.h"
#include "rdskeletoninstance.h"

#include "kit/keyblock.h"
#include "kit/keyframe.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Runs one console line through the command registry and returns what it printed. The registry's
// own return value goes to `result` when the caller passes one, so a test can check text and
// answer from a single run.
std::string RunLine(const std::string& line, BkInt32* result = nullptr)
{
    testing::internal::CaptureStdout();
    const BkInt32 r = BkCommandRegistry::Instance()->ExecuteLine(line.c_str());
    if (result)
        *result = r;
    return testing::internal::GetCapturedStdout();
}

// The at axis of a pose-key rotation.
kit::V3d AtOf(const kit::Quat& q)
{
    // The quaternion goes through a key and a matrix because the checks compare directions: q and
    // -q are the same rotation but would differ component by component.
    kit::Key key;
    key.rotation = q;
    kit::Matrix m;
    kit::MatrixSetFromKey(&m, key);
    return m.at;
}

// (0, 0, 1) turned about +y by `degrees`.
kit::V3d Heading(float degrees)
{
    // Positive angles lean towards +x: Heading(90) is about (1, 0, 0), which is why the targets at
    // x = 500 below are expected at yaw +90.
    const float r = degrees * 3.14159265f / 180.0f;
    return {std::sin(r), 0.0f, std::cos(r)};
}

// One component that is not a number spoils a whole pose, so the four are tested together before
// any direction is derived from the rotation.
bool Finite(const kit::Quat& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Drives TargetWeaponSkill on the aiming rig. Tests pick a weapon with Hold, enter with Aim,
// advance with Step and leave by changing to MS_DO_NOTHING, which runs the skill's clean-up.
class TargetWeapon : public aimtest::AimRig {
protected:
    void SetUp() override
    {
        AimRig::SetUp();
        skill = AddSkill<TargetWeaponSkill>(
            {{0, "T_AIM_ANM"}, {1, "T_QUICK_SHOOT_ANM"}, {2, "T_AIM_ANM"}, {3, "T_SHOOT_ANM"}});
        m_savedAngle = KeLockAdditionalTorsoAngle;
        // The measured bone stands straight: the twist is the target's alone.
        RdSkeletonInstance* instance = body->GetSkeletonInstance();
        // Pose keys are addressed by index while the tests speak of bone ids, so the id is looked
        // up first. With bone 2 at identity, a target at yaw 90 measures as exactly 90.
        const BkInt32 root = instance->GetSkeleton()->FindBoneById(2)->m_index;
        instance->GetKeyBlock()->PoseKey(root)->rotation = kit::KeyIdentity().rotation;
    }
    void TearDown() override
    {
        // The added angle is a global that lock_add_angle overwrites, so it must be put back or
        // later tests would aim with another twist.
        KeLockAdditionalTorsoAngle = m_savedAngle;
        AimRig::TearDown();
    }
    // Writes the target into vector slot 2 and changes to the skill without advancing the clock.
    // From another skill this enters it; the result is 1 while the skill goes on.
    BkInt32 Aim(const kit::V3d& target)
    {
        WriteVector(2, target);
        return Set()->ChangeSkill(TargetWeaponSkill::kName);
    }
    // Advances the clock by `ms` milliseconds, then runs the skill again with the parameters it
    // already has, so the target stays as last written.
    BkInt32 Step(BkInt64 ms = 33)
    {
        Frame(ms);
        return Set()->ChangeSkill(TargetWeaponSkill::kName);
    }

    TargetWeaponSkill* skill = nullptr;
    float m_savedAngle = 0.0f;
};

// The share is minus two thirds of the yaw, plus a third of the added angle when two hands hold
// the weapon. For "left, two hands" that is -60 - 12 = -72, and 90 - 72 leaves the bone heading
// 18. The last bone ends at minus the added angle, 36, whatever the yaw; with one hand it ends at
// 0. The two-handed rows rely on the added angle being -36 at the start.
TEST_F(TargetWeapon, TheCallbacksTwistTheTorsoByThirdsAndTurnTheLastBoneBack)
{
    const kit::Quat identity = kit::KeyIdentity().rotation;
    struct Case {
        const char* what;
        BkInt32 oneHanded;
        kit::V3d target;
        // Angles are in degrees; `share` is the twist given to one bone, while the two directions
        // are where an identity rotation points after the share and final callbacks.
        float yaw, share;
        kit::V3d shareAt, finalAt;
    };
    const float third = 1.0f / 3.0f;
    const Case cases[] = {
        {"ahead, one hand", 1, {0, 100, 500}, 0, 0, Heading(0), Heading(0)},
        {"ahead, two hands", 0, {0, 100, 500}, 0, -36 * third, Heading(-12), Heading(36)},
        {"left, one hand", 1, {500, 100, 0}, 90, -60, Heading(30), Heading(0)},
        {"left, two hands", 0, {500, 100, 0}, 90, -72, Heading(18), Heading(36)},
        {"right, one hand", 1, {-500, 100, 0}, -90, 60, Heading(-30), Heading(0)},
        {"right, two hands", 0, {-500, 100, 0}, -90, 48, Heading(-42), Heading(36)},
        // Straight above: no yaw, and the bones keep the incoming rotation.
        {"above, one hand", 1, {0, 800, 0}, 0, 0, Heading(0), Heading(0)},
        {"above, two hands", 0, {0, 800, 0}, 0, -12, Heading(-12), Heading(36)},
        {"below, two hands", 0, {0, -800, 0}, 0, -12, Heading(-12), Heading(36)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        aimtest::Firearm* gun = Hold(c.oneHanded);
        (void)gun;
        Aim(c.target);
        KeAimContext& context = skill->m_context;
        // The aim frame exists only between Enter and Leave, and the callbacks called by hand
        // below work on this context, so going on without it would be pointless.
        ASSERT_NE(context.aimFrame, nullptr);
        // The reference callback has to come first: it measures the yaw and works out the share
        // that the next two callbacks apply. It hands its own bone's rotation back, of which w is
        // checked here.
        EXPECT_EQ(KeAimReference(context, identity).w, identity.w);
        EXPECT_NEAR(context.targetYaw, c.yaw, 1e-3f);
        EXPECT_NEAR(context.twistShare, c.share, 1e-3f);
        const kit::Quat share = KeAimShare(context, identity);
        const kit::Quat last = KeAimFinal(context, identity);
        ASSERT_TRUE(Finite(share) && Finite(last));
        const kit::V3d shareAt = AtOf(share), finalAt = AtOf(last);
        EXPECT_NEAR(shareAt.x, c.shareAt.x, 1e-3f);
        EXPECT_NEAR(shareAt.z, c.shareAt.z, 1e-3f);
        EXPECT_NEAR(finalAt.x, c.finalAt.x, 1e-3f);
        EXPECT_NEAR(finalAt.z, c.finalAt.z, 1e-3f);
        // Leaving makes the next case enter afresh, with the hand count of the weapon it holds.
        Set()->ChangeSkill("MS_DO_NOTHING");
    }
}

// With two hands the added angle goes from -36 to 10, so the total twist grows by 46 and the last
// bone turns back to -10. With one hand neither may move.
TEST_F(TargetWeapon, AnAddedAngleMovesTheTwoHandedTwistOnly)
{
    const kit::Quat identity = kit::KeyIdentity().rotation;
    for (BkInt32 oneHanded : {0, 1}) {
        SCOPED_TRACE(oneHanded);
        Hold(oneHanded);
        Aim({0, 100, 500});
        KeAimContext& context = skill->m_context;
        KeLockAdditionalTorsoAngle = -36.0f;
        // The total twist is computed in the reference callback, so it is run once before reading
        // the old value and again after the command; otherwise the old twist would still be in the
        // context.
        KeAimReference(context, identity);
        const float before = context.totalTwist;
        const kit::V3d finalBefore = AtOf(KeAimFinal(context, identity));
        // The command replaces the angle and does not add to it, hence a difference of 10 - (-36)
        // = 46.
        RunLine("lock_add_angle 10");
        KeAimReference(context, identity);
        const kit::V3d finalAfter = AtOf(KeAimFinal(context, identity));
        if (oneHanded) {
            EXPECT_FLOAT_EQ(context.totalTwist, before);
            EXPECT_NEAR(finalAfter.x, finalBefore.x, 1e-5f);
        } else {
            EXPECT_NEAR(context.totalTwist - before, 46.0f, 1e-4f);
            EXPECT_NEAR(finalAfter.x, Heading(-10).x, 1e-4f);
        }
        Set()->ChangeSkill("MS_DO_NOTHING");
    }
}

// Here the animation controller calls the callbacks, not the test, which proves that the channels
// started by Enter reach the right bones.
TEST_F(TargetWeapon, TheProceduralChannelRunsTheCallbacksOnTheLiveSkeleton)
{
    Hold(0);
    Aim({500, 100, 0});
    // The animation pass runs the channels in start order: the reference
    // bone measures first, so the torso and neck turn within this pass.
    body->GetAnimController()->Update();
    body->GetAnimController()->PreRender();
    EXPECT_NEAR(skill->m_context.targetYaw, 90.0f, 1e-3f);
    RdSkeletonInstance* instance = body->GetSkeletonInstance();
    // These are the ids of the five bones that get a procedural channel on Enter.
    for (BkInt32 bone : {1, 16, 17, 18, 19}) {
        const BkInt32 index = instance->GetSkeleton()->FindBoneById(bone)->m_index;
        float q[4];
        ASSERT_TRUE(instance->GetPoseRotation(index, q));
        EXPECT_TRUE(std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]) && std::isfinite(q[3]))
            << bone;
    }
    const BkInt32 neck = instance->GetSkeleton()->FindBoneById(19)->m_index;
    float q[4];
    instance->GetPoseRotation(neck, q);
    const kit::V3d at = AtOf({q[0], q[1], q[2], q[3]});
    // The neck heads 36 although the target is at 90: the last bone undoes the torso's turn and
    // keeps just the opposite of the added -36.
    EXPECT_NEAR(at.x, Heading(36).x, 1e-3f);
}

// The right arm is claim 6 and the left arm claim 4, which a one-handed weapon leaves free. The
// order of the channels matters, since bone 1 comes first and supplies the measurements the other
// four use.
TEST_F(TargetWeapon, EnterClaimsTheArmsAndStartsTheChannelsInOrderAndLeaveUndoesThem)
{
    for (BkInt32 oneHanded : {0, 1}) {
        SCOPED_TRACE(oneHanded);
        Hold(oneHanded);
        // Holding a weapon may record calls of its own, so the list is emptied just before the
        // entry under test.
        recorder->calls.clear();
        EXPECT_EQ(Aim({0, 0, 500}), 1);
        std::vector<std::string> expected = {"claim 6 6"};
        if (!oneHanded)
            expected.push_back("claim 4 4");
        for (int bone : {1, 16, 17, 18, 19})
            expected.push_back("proc " + std::to_string(bone) + " priority 1");
        std::vector<std::string> made;
        // Keeps claims and procedural channels in the order made and drops the other recorded
        // calls, such as animation starts and grants.
        for (const std::string& call : recorder->calls)
            if (call.rfind("claim", 0) == 0 || call.rfind("proc", 0) == 0)
                made.push_back(call);
        EXPECT_EQ(made, expected);
        EXPECT_EQ(recorder->procs.size(), 5u);
        // The skill publishes the hand count in value slot 0: 1 for one hand, 0 for two.
        EXPECT_EQ(Set()->m_parameters.values[0].word, oneHanded);
        Set()->ChangeSkill("MS_DO_NOTHING");
        EXPECT_TRUE(recorder->claims.empty());
        EXPECT_TRUE(recorder->procs.empty());
        EXPECT_EQ(skill->m_context.aimFrame, nullptr);
    }
}

// Enter claims both arms for the first weapon, then the restart sets the skill to one hand. Leave
// must therefore release what was claimed, not what the current hand count suggests; otherwise
// claim 4 would remain.
TEST_F(TargetWeapon, AHandChangeBetweenEnterAndLeaveLeavesNoClaim)
{
    Hold(0);
    Aim({0, 0, 500});
    // A one-handed weapon and new parameters: Start runs again, Enter not.
    Hold(1);
    WriteVector(2, {0, 0, 600});
    Step();
    EXPECT_EQ(skill->m_oneHanded, 1);
    Set()->ChangeSkill("MS_DO_NOTHING");
    EXPECT_TRUE(recorder->claims.empty());
}

TEST_F(TargetWeapon, WithoutAWeaponNothingIsAimedOrFiredAndNothingBreaks)
{
    // The actor is the hero and the fire key is down, so the missing weapon is the one thing that
    // can hold the shot back.
    GrSpy::GetInstance()->SetHero(actor);
    frontendtest::GameBindings::Press("VK_CONTROL");
    const size_t queued = GrSpy::GetInstance()->QueuedEventCount();
    EXPECT_EQ(Aim({0, 800, 0}), 1);
    EXPECT_EQ(Set()->m_parameters.values[0].word, 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(Step(), 1);
    EXPECT_EQ(skill->m_shooting, 0);
    EXPECT_EQ(GrSpy::GetInstance()->QueuedEventCount(), queued);
    Set()->ChangeSkill("MS_DO_NOTHING");
}

// Firing needs both the pressed action and a usable weapon, and queues one event. The context
// action is set to shoot in all three cases, even when no shot follows.
TEST_F(TargetWeapon, TheHeroFiresOnTheActionWithAUsableWeapon)
{
    struct Case {
        const char* what;
        BkInt32 usable;
        bool pressed;
        size_t events;
        BkInt32 shooting;
    };
    const Case cases[] = {
        {"usable, pressed", 1, true, 1, 1},
        {"not usable, pressed", 0, true, 0, 0},
        {"usable, not pressed", 1, false, 0, 0},
    };
    GrSpy* spy = GrSpy::GetInstance();
    spy->SetHero(actor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        aimtest::Firearm* gun = Hold(0);
        gun->usable = c.usable;
        Aim({0, 0, 500});
        // Cleared so that the value checked after the step can only come from that step.
        spy->SetContextAction(0);
        if (c.pressed)
            frontendtest::GameBindings::Press("VK_CONTROL");
        // Counted after the key press, so whatever the press itself may queue is not taken for the
        // shot.
        const size_t queued = spy->QueuedEventCount();
        recorder->calls.clear();
        Step();
        EXPECT_EQ(spy->QueuedEventCount() - queued, c.events);
        EXPECT_EQ(skill->m_shooting, c.shooting);
        EXPECT_EQ(spy->GetContextAction(), GR_EVENT_CONTEXT_SHOOT);
        if (c.shooting) {
            // Both arms shoot, each channel granted its arm.
            EXPECT_NE(skill->m_rightShootId, 0);
            EXPECT_NE(skill->m_leftShootId, 0);
            std::vector<std::string> grants;
            for (const std::string& call : recorder->calls)
                if (call.rfind("grant", 0) == 0)
                    grants.push_back(call);
            EXPECT_EQ(grants, (std::vector<std::string>{"grant 6 6", "grant 4 4"}));
        }
        // The last case needs the key up, so each case releases it before leaving.
        frontendtest::GameBindings::Release("VK_CONTROL");
        Set()->ChangeSkill("MS_DO_NOTHING");
    }
}

// No hero is set here, so the shot comes from the weapon's firing flag and not from the key. The
// step consumes the flag, which is why two firings before it give one shot.
TEST_F(TargetWeapon, AnotherActorFiresOnceForAFiredWeaponAndAimsAgainAfterTheShot)
{
    aimtest::Firearm* gun = Hold(0);
    Aim({0, 0, 500});
    gun->SetFiring(1);
    gun->SetFiring(1);  // fired twice before one step
    Step();
    EXPECT_EQ(skill->m_shooting, 1);
    EXPECT_EQ(gun->IsFiring(), 0);
    // The two-handed shoot lasts 1 s: the aim comes back 0.5 s before its end.
    const BkInt64 end = skill->m_shotEnd;
    // Step moved the clock before running the skill, so m_total is still the moment the shot
    // began, and the end lies 0.5 s after it.
    EXPECT_EQ(end, BkGameTimer::Instance()->m_total + KeTicks(1.0) - KeTicks(0.5));
    // 400 ms is short of the 500 ms end; the 100 ms step that follows reaches it, and reaching it
    // is enough to end the shot.
    Step(400);
    EXPECT_EQ(skill->m_shooting, 1);
    Step(100);
    EXPECT_EQ(skill->m_shooting, 0);
    EXPECT_NE(skill->m_rightAimId, 0);
    EXPECT_NE(skill->m_leftAimId, 0);
    // No second shot without a new firing.
    Step();
    EXPECT_EQ(skill->m_shooting, 0);
}

// The end is the shoot's length less 0.5 s: 0.3 - 0.5 puts it 0.2 s before the shot begins, so it
// has already passed in the step that fires.
TEST_F(TargetWeapon, AShootShorterThanHalfASecondRestartsTheAimInTheSameStep)
{
    aimtest::Firearm* gun = Hold(1);  // one hand: the 0.3 s shoot
    Aim({0, 0, 500});
    gun->SetFiring(1);
    recorder->calls.clear();
    Step();
    EXPECT_EQ(skill->m_shooting, 0);
    EXPECT_NE(skill->m_rightAimId, 0);
    EXPECT_EQ(skill->m_leftAimId, 0);
    // The shoot started, and the aim took over again in the same step: its
    // fading channel ramps up again and is granted the arm once more.
    const std::vector<std::string> expected = {"start T_QUICK_SHOOT_ANM 6", "grant 6 6", "grant 6 6"};
    EXPECT_EQ(recorder->calls, expected);
}

// The texts are compared as printed, spelling included, so a reworded message must be changed here
// too.
TEST_F(TargetWeapon, TheCommandsPrintTheirTexts)
{
    KeLockAdditionalTorsoAngle = -36.0f;
    BkInt32 result = -1;
    EXPECT_EQ(RunLine("lock_add_angle 10", &result), "Additionnal Agnel = 10\n");
    EXPECT_EQ(result, 0);  // the registry's answer: done
    EXPECT_FLOAT_EQ(KeLockAdditionalTorsoAngle, 10.0f);
    for (const char* bad : {"lock_add_angle", "lock_add_angle 1 2"}) {
        SCOPED_TRACE(bad);
        const std::string out = RunLine(bad, &result);
        // Only the beginning is compared, because the registry's help may follow the refusal in
        // the same output.
        EXPECT_EQ(out.rfind("Nb arguments incorrects :-(", 0), 0u) << out;
        EXPECT_EQ(result, 1);  // refused: the registry goes on to the help
        EXPECT_FLOAT_EQ(KeLockAdditionalTorsoAngle, 10.0f);
    }
    // An angle that is no number would wreck every aiming torso: refused.
    for (const char* bad : {"lock_add_angle nan", "lock_add_angle inf", "lock_add_angle 1e39"}) {
        SCOPED_TRACE(bad);
        const std::string out = RunLine(bad, &result);
        // 1e39 is refused along with the other two because it is beyond the range of a float,
        // about 3.4e38, and would become infinite. The angle must keep the 10 set earlier.
        EXPECT_NE(out.find("is not an angle"), std::string::npos) << out;
        EXPECT_FLOAT_EQ(KeLockAdditionalTorsoAngle, 10.0f);
    }
    const BkInt32 saved = KeLockOneHandSwitch;
    // The command flips this switch, so a known start makes the order of the two texts certain:
    // from 1 it announces two hands, then one. The saved value is put back afterwards because the
    // switch is global.
    KeLockOneHandSwitch = 1;
    EXPECT_EQ(RunLine("lock_one_hand"), "Lock TWO hand\n");
    EXPECT_EQ(RunLine("lock_one_hand"), "Lock ONE hand\n");
    KeLockOneHandSwitch = saved;
}

}  // namespace

namespace {

// Sets up the turning skill with four described animations: slots 0 and 3 hold the slow and fast
// turn to one side, slots 4 and 5 those to the other.
class LockTurns : public aimtest::AimRig {
protected:
    void SetUp() override
    {
        AimRig::SetUp();
        for (const char* name : {"T_SLOW_POS_ANM", "T_FAST_POS_ANM", "T_SLOW_OTHER_ANM", "T_FAST_OTHER_ANM"})
            DescribeAnim(name, "T_AIM_SKL", 8, 1.0f, 0.0f);
        skill = AddSkill<LockChangeTargetWeaponSkill>(
            {{0, "T_SLOW_POS_ANM"}, {3, "T_FAST_POS_ANM"}, {4, "T_SLOW_OTHER_ANM"}, {5, "T_FAST_OTHER_ANM"}});
    }
    LockChangeTargetWeaponSkill* skill = nullptr;
};

// The fast turn starts at a speed of exactly 300, with 299 still slow, and the sign of the
// target's x picks the side: +500 plays the POS pair, -500 the OTHER pair.
TEST_F(LockTurns, TheSpeedAndTheSideChooseTheTurnAnimation)
{
    struct Case {
        float speed;
        kit::V3d target;
        const char* played;
    };
    const Case cases[] = {
        {299.0f, {500, 0, 10}, "start T_SLOW_POS_ANM 1"},
        {300.0f, {500, 0, 10}, "start T_FAST_POS_ANM 1"},
        {300.0f, {-500, 0, 10}, "start T_FAST_OTHER_ANM 1"},
        {0.0f, {-500, 0, 10}, "start T_SLOW_OTHER_ANM 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.played);
        // The skill reads its speed from number slot 0 and its target from vector slot 2, so both
        // must be written before the change that enters it.
        Set()->m_parameters.numbers[0].real = c.speed;
        WriteVector(2, c.target);
        recorder->calls.clear();
        Set()->ChangeSkill(LockChangeTargetWeaponSkill::kName);
        // Stops here if nothing was recorded, since front() on an empty vector is undefined.
        ASSERT_FALSE(recorder->calls.empty());
        EXPECT_EQ(recorder->calls.front(), c.played);
        // Without leaving, the next case would continue the running turn instead of choosing an
        // animation on entry.
        Set()->ChangeSkill("MS_DO_NOTHING");
    }
}

}  // namespace
