// The locked hero in the first level with the sample animations: with the
// pistol in hand Q locks him on the practice target, a side arrow strafes
// him beside it while he keeps facing it, the pistol points at the middle of
// the target, the action key (Control) fires it and its shots hit the
// target, E lets go; and the guard, provoked by the shots, locks on the hero
// and fires back.
#include "hero/keherostateids.h"
#include "hero/kelockreticle.h"
#include "hero/vareksolvane.h"
#include "weapons/ktfirearms.h"

#include "firstlevel.h"
#include "herotables.h"
#include "moduleattribute.h"
#include "stagerunner.h"

#include "granimactor.h"
#include "grmsstate.h"
#include "grskillset.h"
#include "grstatemachine.h"
#include "grweapon.h"
#include "rdanim.h"
#include "rdskeleton.h"
#include "rdskeletoninstance.h"
#include "skills/keskillanims.h"
#include "w3danimobject.h"

#include "kit/frame.h"
#include "kit/matrix.h"
#include "kit/skinanim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

using stagetest::StageRunner;

// The practice target stands at (1300, 0, 520) facing east, out in the
// courtyard; the hero is put east of it, facing it.
const kit::V3d kEastOfTheTarget{1050.0f, 0.0f, 520.0f};

class LockStage : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
        hero = BkCast<VarekSolvane>(runner.Hero());
        ASSERT_NE(hero, nullptr) << runner.Printed();
        target = stagetest::ModuleActor("mission01", "practice");
        guard = stagetest::ModuleActor("mission01", "guard");
        ASSERT_NE(target, nullptr);
        ASSERT_NE(guard, nullptr);
        // The courtyard's walker leaves the stage: it would walk into the
        // hero's strafes.
        GrSpy::GetInstance()->RemoveActor(stagetest::ModuleActor("mission01", "walker"));
        ASSERT_TRUE(runner.Step(2));
        herotest::PlaceHero(hero, kEastOfTheTarget, {1.0f, 0.0f, 0.0f});
        ASSERT_TRUE(runner.Step(2));
        // The camera is put back behind the hero, so that the target is
        // drawn (only what is drawn can be locked).
        ASSERT_TRUE(runner.CameraBehindHero());
        ASSERT_TRUE(runner.Step(2));
    }
    void TearDown() override { runner.Leave(); }

    BkUInt32 StateOf() const
    {
        GrState* state = hero->GetStateMachine() ? hero->GetStateMachine()->GetCurrentState() : nullptr;
        return state ? state->GetId() : 0;
    }
    static kit::V3d Where(GrActor* actor)
    {
        kit::V3d p;
        actor->GetNode()->GetWorldPosition(&p);
        return p;
    }
    // Degrees between the hero's facing and the flat line to the actor.
    float FacingError(GrActor* towards)
    {
        kit::V3d at;
        hero->GetNode()->GetWorldAt(&at);
        const kit::V3d d = Where(towards) - Where(hero);
        const float a = std::atan2(at.x, at.z) - std::atan2(d.x, d.z);
        return std::fabs(std::remainder(a, 2.0f * 3.14159265f)) * 180.0f / 3.14159265f;
    }
    long Count(const char* module, const char* name)
    {
        PyObject* list = stagetest::ModuleAttribute(module, name);
        PyObject* first = list ? PyList_GetItem(list, 0) : nullptr;
        return first ? PyLong_AsLong(first) : -1;
    }
    long GuardCount(const char* key)
    {
        PyObject* state = stagetest::ModuleAttribute("mission01", "guard_state");
        PyObject* value = state ? PyDict_GetItemString(state, key) : nullptr;
        return value ? PyLong_AsLong(value) : -1;
    }
    // The pistol (the first weapon of the change key) in hand, then locked on
    // what the hero faces.
    bool DrawAndLock()
    {
        runner.Press("VK_C");
        if (!runner.Step(25) || !BkCast<KtPerforatingGun>(hero->GetObjectInHand()))
            return false;
        runner.Press("VK_Q");
        return runner.Step(10);
    }
    bool LockedOn(GrActor* actor) const { return hero->GetLockedTarget().Get() == actor; }

    StageRunner runner;
    VarekSolvane* hero = nullptr;
    GrActor* target = nullptr;
    GrActor* guard = nullptr;
};

TEST_F(LockStage, TheHeroHasTheLockSkillsAndTheSkeletonTheAimBones)
{
    GrSkillSet* set = hero->GetSkillSet();
    for (const char* skill :
         {"MS_TARGET_WEAPON", "MS_LOCK_WAIT_WEAPON", "MS_LOCK_MOVE_WEAPON", "MS_LOCK_BACK_PEDAL_WEAPON",
          "MS_LOCK_STRAFE_LEFT_WEAPON", "MS_LOCK_STRAFE_RIGHT_WEAPON", "MS_LOCK_ADJUST_TARGET_WEAPON",
          "MS_LOCK_CHANGE_TARGET_WEAPON", "MS_WAIT_AGREGATE_LOCK_WEAPON", "MS_MOVE_AGREGATE_LOCK_WEAPON",
          "MS_BACK_PEDAL_WEAPON", "MS_STRAFE_LEFT_WEAPON", "MS_STRAFE_RIGHT_WEAPON",
          "MS_WALL_LOCK_LEFT_WAIT_WEAPON", "MS_WALL_LOCK_RIGHT_WAIT_WEAPON"})
        EXPECT_NE(set->FindSkill(skill), nullptr) << skill;
    // The aim channels' bones: 1 (DummyRootBone, above Root) and 16-19.
    auto* body = BkCast<W3dAnimObject>(hero->GetNode());
    ASSERT_NE(body, nullptr);
    RdSkeleton* skeleton = body->GetSkeletonInstance()->GetSkeleton();
    for (BkInt32 bone : {1, 2, 16, 17, 18, 19})
        EXPECT_NE(skeleton->FindBoneById(bone), nullptr) << bone;
    // The side steps move sideways, the back-pedal backwards, at the speeds
    // the lock states ask for.
    const struct {
        const char* name;
        kit::V3d velocity;
    } moves[] = {
        {"ID_VAREK_USTR_STRAFE_LEFT_ANM", {300.0f, 0.0f, 0.0f}},
        {"ID_VAREK_USTR_STRAFE_RIGHT_ANM", {-300.0f, 0.0f, 0.0f}},
        {"ID_VAREK_USTR_BACK_PEDAL_ANM", {0.0f, 0.0f, -200.0f}},
        {"ID_VAREK_USTR_LOCK_WALK_ANM", {0.0f, 0.0f, 150.0f}},
    };
    for (const auto& m : moves) {
        RdAnim* anim = KeLibraryAnimation(m.name);
        ASSERT_NE(anim, nullptr) << m.name;
        EXPECT_FLOAT_EQ(anim->GetVelocity().x, m.velocity.x) << m.name;
        EXPECT_FLOAT_EQ(anim->GetVelocity().z, m.velocity.z) << m.name;
    }
}

TEST_F(LockStage, LockedTheHeroStrafesFacingTheTargetAndHisShotsHitIt)
{
    ASSERT_TRUE(DrawAndLock()) << runner.Printed();
    ASSERT_TRUE(LockedOn(target)) << "state " << StateOf() << "\n" << runner.Printed();

    // A side arrow held half a second: a strafe beside the target, facing it
    // all along (the camera follows behind the hero: Left is his left). (He
    // passes the low block's north-west corner on the way: before, he stood
    // there against it for the rest of the second.)
    const kit::V3d before = Where(hero);
    runner.Hold("VK_LEFT", runner.Frame(), runner.Frame() + 14);
    std::set<BkUInt32> states;
    float worst = 0.0f;
    for (int frame = 0; frame < 15; ++frame) {
        ASSERT_TRUE(runner.Step(1));
        states.insert(StateOf());
        if (frame >= 5)
            worst = std::max(worst, FacingError(target));
    }
    EXPECT_EQ(states, std::set<BkUInt32>{HEROSTATE_LOCK_STRAFE_LEFT_WEAPON});
    const kit::V3d after = Where(hero);
    // Sideways: across the line to the target (bending round it as the
    // camera behind him turns with the lock).
    EXPECT_LT(std::fabs(after.x - before.x), 0.5f * std::fabs(after.z - before.z)) << "sideways";
    EXPECT_LT(after.z, before.z - 60.0f) << "to his left";
    EXPECT_LT(worst, 10.0f) << "the hero kept facing the target";
    EXPECT_TRUE(LockedOn(target));

    // The pistol points at the middle of the target's body (its bounding
    // sphere's centre), not at its foot.
    ASSERT_TRUE(runner.Step(10));
    auto* pistol = BkCast<GrWeaponShoot>(hero->GetObjectInHand());
    ASSERT_NE(pistol, nullptr);
    const kit::Matrix* muzzle = pistol->GetMuzzleFrame()->GetLTM();
    const kit::V3d middle = kit::V3dTransformPoint(target->GetNode()->GetBoundingSphere()->center,
                                                   *target->GetNode()->GetFrame()->GetLTM());
    const float along = (middle.x - muzzle->pos.x) / muzzle->at.x;
    EXPECT_NEAR(muzzle->pos.y + along * muzzle->at.y, middle.y, 15.0f) << "aimed at the height of the middle";
    EXPECT_GT(middle.y, 60.0f);

    // Control held 1 s: the pistol fires at most once every 0.3 s, and its
    // shots hit the target.
    const long shotsBefore = Count("mission01_play", "hero_shots");
    const long hitsBefore = Count("mission01", "practice_hits");
    runner.Hold("VK_CONTROL", runner.Frame(), runner.Frame() + 29);
    ASSERT_TRUE(runner.Step(35));
    const long shots = Count("mission01_play", "hero_shots") - shotsBefore;
    EXPECT_GE(shots, 3);
    EXPECT_LE(shots, 4);
    EXPECT_EQ(Count("mission01", "practice_hits") - hitsBefore, shots) << runner.Printed();

    // E held unlocks.
    runner.Hold("VK_E", runner.Frame(), runner.Frame() + 15);  // 0.2 s and more
    ASSERT_TRUE(runner.Step(25));
    EXPECT_FALSE(LockedOn(target));
    EXPECT_EQ(runner.Printed().find("Error"), std::string::npos) << runner.Printed();
}

TEST_F(LockStage, TheGuardProvokedByAShotLocksOnTheHeroAndFiresBack)
{
    ASSERT_TRUE(DrawAndLock()) << runner.Printed();
    EXPECT_EQ(GuardCount("shots"), 0) << "the guard keeps to its beat";
    const float life = float(hero->GetHitPoints());
    runner.Press("VK_CONTROL");
    ASSERT_TRUE(runner.Step(2));
    // The guard turns on the hero: it aims at him (its target skill runs
    // beside its side steps) and fires every 1.5 s.
    ASSERT_TRUE(runner.Step(150));
    GrMSState* current = guard->GetSkillSet()->GetCurrent();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetName(), BkString("MS_SIMPLE_STRAFE_LOCK_WEAPON"));
    // Its pistol points at the hero.
    auto* pistol = BkCast<GrWeaponShoot>(BkCast<GrAnimActor>(guard)->GetObjectInHand());
    ASSERT_NE(pistol, nullptr);
    const kit::Matrix* muzzle = pistol->GetMuzzleFrame()->GetLTM();
    kit::V3d toHero;
    kit::V3dNormalize(&toHero, Where(hero) + kit::V3d{0.0f, 120.0f, 0.0f} - muzzle->pos);
    EXPECT_GT(kit::V3dDot(toHero, muzzle->at), std::cos(10.0f * 3.14159265f / 180.0f));
    EXPECT_GE(GuardCount("shots"), 2) << runner.Printed();
    EXPECT_LE(GuardCount("shots"), 4);
    EXPECT_GT(float(hero->GetHitPoints()), life - 100.0f) << "survivable";
    EXPECT_GT(hero->GetHitPoints(), 0);
}

}  // namespace

namespace {

// Q with the pistol in hand, scene by scene: a target the hero does not see
// is never locked, nor framed (by the gate, with nothing in sight, the
// reticle framed the hero's own aim point behind the courtyard's wall, on
// the wall), and of those he sees, the guard fighting him comes
// before the practice target or the drum nearer his aim (the lock took the
// practice target while the guard shot him). Calm, the guard gives way to
// the one the hero aims at.
TEST_F(LockStage, QLocksWhatTheHeroSeesAndTheGuardFightingHimFirst)
{
    GrActor* dummy = stagetest::ModuleActor("mission01", "dummy");
    GrActor* drum = stagetest::ModuleActor("mission01_blasts", "barrel");
    ASSERT_NE(dummy, nullptr);
    ASSERT_NE(drum, nullptr);
    struct Scene {
        const char* what;
        kit::V3d hero, facing;
        bool guardFights;
        kit::V3d guardAt;
        GrActor* locked;  // null: none of those inside the courtyard
    };
    const Scene scenes[] = {
        {"on the sand by the gate, the courtyard's wall between him and the practice target", {900.0f, 0.0f, -200.0f},
         {0.0f, 0.0f, 1.0f}, false, {200.0f, 0.0f, 1400.0f}, nullptr},
        {"the guard fighting off to the side, the practice target ahead", kEastOfTheTarget, {1.0f, 0.0f, 0.0f}, true,
         {1500.0f, 0.0f, 300.0f}, guard},
        {"the guard fighting off to the side, the drum ahead", {1650.0f, 0.0f, 550.0f}, {0.0f, 0.0f, 1.0f}, true,
         {1450.0f, 0.0f, 800.0f}, guard},
        {"the guard calm off to the side, the practice target ahead", kEastOfTheTarget, {1.0f, 0.0f, 0.0f}, false,
         {1500.0f, 0.0f, 300.0f}, target},
        {"the guard calm ahead on his beat, in the grass bed", {1250.0f, 0.0f, 200.0f}, {1.0f, 0.0f, 0.0f}, false,
         {1600.0f, 0.0f, 130.0f}, guard},
    };
    runner.Press("VK_C");
    ASSERT_TRUE(runner.Step(25));
    ASSERT_NE(BkCast<KtPerforatingGun>(hero->GetObjectInHand()), nullptr);
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.what);
        // The dummy out on the sand, in the open, would be the one to lock
        // by the gate: it leaves, so that nothing the hero sees is left.
        if (!scene.locked)
            firstlevel::Console("spy import mission01; scenaric.DeleteActor(mission01.dummy)");
        // Unlocked, the guard at its place, fighting or calm.
        runner.Hold("VK_E", runner.Frame(), runner.Frame() + 15);
        ASSERT_TRUE(runner.Step(20));
        firstlevel::Console("spy import mission01; mission01.guard_state['provoked'] = " +
                            std::string(scene.guardFights ? "scenaric.GetGameTime()" : "None") +
                            "; scenaric.SetPosition(mission01.guard, vertex(" + std::to_string(scene.guardAt.x) +
                            ", 0.0, " + std::to_string(scene.guardAt.z) + "))");
        herotest::PlaceHero(hero, scene.hero, scene.facing);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.CameraBehindHero());
        // Time for the guard to turn on the hero and aim.
        ASSERT_TRUE(runner.Step(20));
        herotest::PlaceHero(hero, scene.hero, scene.facing);
        ASSERT_TRUE(runner.Step(2));
        runner.Press("VK_Q");
        ASSERT_TRUE(runner.Step(3));
        GrActor* locked = static_cast<GrActor*>(hero->GetLockedTarget().Get());
        const auto name = [&](GrActor* actor) {
            return std::string(actor == target  ? "the practice target"
                               : actor == guard ? "the guard"
                               : actor == dummy ? "the dummy"
                               : actor == drum  ? "the drum"
                                                : "none of them");
        };
        if (scene.locked) {
            EXPECT_EQ(name(locked), name(scene.locked));
        } else {
            for (GrActor* other : {target, guard, drum})
                EXPECT_NE(locked, other) << name(other);
            // Nothing framed: the hero aims along his gun, at no target.
            ASSERT_TRUE(runner.Step(15));
            EXPECT_FALSE(hero->GetReticle()->IsShown());
        }
    }
}

}  // namespace

namespace {

// Q with the guard fighting the hero from the left of the screen, the
// practice target ahead of him: the guard is locked, whatever moment of the
// guard's fight Q comes in, at each frame rate (the parameter). (His fight
// was told by where his gun pointed in the frame before: it swung 30 to 120
// degrees off the hero in the frame each new side step began, and Q then
// took the practice target.)
class LockAtRate : public LockStage, public testing::WithParamInterface<int> {};

TEST_P(LockAtRate, QWithTheGuardFiringFromTheLeftOfTheScreenLocksTheGuard)
{
    const int rate = GetParam();
    const double frame = 1.0 / rate;
    const auto frames = [&](double s) { return std::max(1, int(std::lround(s * rate))); };
    // The pistol drawn (C), the practice target locked (Q), a shot
    // (Control): the guard, put 3 m to the hero's left front, hears it and
    // fights.
    firstlevel::Console("spy import mission01; scenaric.SetPosition(mission01.guard, vertex(1220.0, 0.0, 300.0))");
    ASSERT_TRUE(DrawAndLock());
    ASSERT_TRUE(LockedOn(target));
    runner.Press("VK_CONTROL");
    ASSERT_TRUE(runner.Step(15));
    PyObject* state = stagetest::ModuleAttribute("mission01", "guard_state");
    PyObject* provoked = state ? PyDict_GetItemString(state, "provoked") : nullptr;
    ASSERT_TRUE(provoked && provoked != Py_None) << "the shot provoked the guard";
    int locks = 0, guardLocks = 0;
    std::string missed;
    const auto aiming = [&] {
        GrMSState* skill = guard->GetSkillSet()->GetCurrent();
        return skill && skill->GetName() == BkString("MS_TARGET_WEAPON");
    };
    // Q so many frames after the frame he aims alone between two side
    // steps: that frame, the two after it (a new step begins), and seven
    // more moments of the step (0.8 s).
    std::set<int> moments{0, 1, 2};
    for (int k = 1; k < 8; ++k)
        moments.insert(int(std::lround(0.8 * rate * k / 8)));
    for (const int after : moments) {
        // E held 0.3 s and a frame lets go (the game asks 0.2 s of its clock,
        // which counts a frame longer than 0.1 s as 0.1 s); the hero turned
        // back to the practice target; the guard kept provoked, the hero's
        // hit points kept (the guard's shots would fell him in a minute).
        runner.Hold("VK_E", runner.Frame(), runner.Frame() + frames(0.3) + 1);
        ASSERT_TRUE(runner.Step(frames(0.3) + 2, frame));
        ASSERT_FALSE(LockedOn(guard) || LockedOn(target)) << "E let go";
        firstlevel::Console("spy import mission01; mission01.guard_state['provoked'] = scenaric.GetGameTime(); "
                            "scenaric.SetHitPoints(mission01.hero, scenaric.GetMaxHitPoints(mission01.hero))");
        herotest::PlaceHero(hero, kEastOfTheTarget, {1.0f, 0.0f, 0.0f});
        ASSERT_TRUE(runner.CameraBehindHero());
        ASSERT_TRUE(runner.Step(frames(0.2), frame));
        for (int n = 0; n < frames(1.5) && !aiming(); ++n)
            ASSERT_TRUE(runner.Step(1, frame));
        ASSERT_TRUE(aiming()) << "the guard side-steps and aims between two steps";
        if (after > 0) {
            ASSERT_TRUE(runner.Step(after, frame));
        }
        // The guard on the left of the picture, in front of the hero.
        const kit::Matrix* view = runner.Camera()->GetNode()->GetFrame()->GetLTM();
        kit::V3d facing;
        hero->GetNode()->GetWorldAt(&facing);
        if (kit::V3dDot(Where(guard) - view->pos, view->right) <= 0.0f ||
            kit::V3dDot(Where(guard) - Where(hero), facing) <= 0.0f)
            continue;
        ++locks;
        runner.Press("VK_Q");
        ASSERT_TRUE(runner.Step(2, frame));
        if (LockedOn(guard))
            ++guardLocks;
        else
            missed += " " + std::to_string(after) + (LockedOn(target) ? " (the practice target)" : " (another)");
    }
    std::printf("at %d frames a second: %d of %d locks took the guard\n", rate, guardLocks, locks);
    EXPECT_GE(locks, int(moments.size()) / 2) << "the guard left the left of the picture";
    EXPECT_EQ(guardLocks, locks) << "Q so many frames after he aimed between two steps:" << missed;
}

INSTANTIATE_TEST_SUITE_P(FramesASecond, LockAtRate, testing::Values(5, 10, 30, 60, 240));

}  // namespace
