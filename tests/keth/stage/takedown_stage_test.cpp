// The first level's two takedowns in the running game: the hero with the
// knife in hand, come up behind a guard that does not see him, presses the
// action key; the camera frames the scene with its neutralisation skill
// while the keys are held, the guard ends on its knees and stays there, and
// the arrows walk the hero again. From in front, or without the knife, the
// key does nothing to the guard.
#include "firstlevel.h"
#include "herotables.h"
#include "moduleattribute.h"
#include "stagerunner.h"
#include "verbosediagnostics.h"

#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"
#include "skills/keinputhold.h"
#include "weapons/ktweaponskarn.h"

#include "bkvector.h"
#include "grskillset.h"
#include "grstatemachine.h"
#include "w3dnode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

using firstlevel::PositionOf;
using stagetest::StageRunner;

kit::V3d Facing(GrActor* actor)
{
    kit::V3d at{};
    actor->GetNode()->GetWorldAt(&at);
    return at;
}

std::string SkillOf(GrActor* actor)
{
    GrMSState* current = actor->GetSkillSet()->GetCurrent();
    return current ? current->GetName() : "";
}

// The number of guards the level counts as taken down.
long DownCount()
{
    PyObject* takedown = stagetest::ModuleAttribute("mission01", "takedown");
    PyObject* down = takedown ? PyDict_GetItemString(takedown, "down") : nullptr;
    return down ? long(PyList_Size(down)) : -1;
}

class TakedownStage : public testing::Test {
protected:
    void SetUp() override
    {
        hero = firstlevel::EnterFirstLevel(runner);
        ASSERT_NE(hero, nullptr) << runner.Printed();
        camera = runner.Camera();
        ASSERT_NE(camera, nullptr);
        ASSERT_TRUE(runner.Step(30));  // the guard turned to its beat and walks
    }

    // The change key (C) tapped until the knife is in hand (the pistol
    // comes first).
    void TakeKnife()
    {
        for (int i = 0; i < 3 && !BkCast<KtWeaponSkarn>(hero->GetObjectInHand()); ++i) {
            runner.Press("VK_C");
            ASSERT_TRUE(runner.Step(25));
        }
        ASSERT_NE(BkCast<KtWeaponSkarn>(hero->GetObjectInHand()), nullptr) << runner.Printed();
    }

    // The hero `distance` from the guard, on the side `behind` says
    // (behind: facing the guard's back; else in front of it, facing it).
    void PlaceBy(GrActor* guard, bool behind, float distance)
    {
        const kit::V3d at = Facing(guard);
        const kit::V3d g = PositionOf(guard);
        const float side = behind ? -1.0f : 1.0f;
        herotest::PlaceHero(hero, {g.x + side * distance * at.x, g.y, g.z + side * distance * at.z},
                            {-side * at.x, 0.0f, -side * at.z});
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    }

    // The tests read the level script's lines of the takedowns and the guard's death.
    stagetest::VerboseDiagnostics diagnostics;
    StageRunner runner;
    VarekSolvane* hero = nullptr;
    GrActor* camera = nullptr;
};

TEST_F(TakedownStage, EachGuardIsTakenDownFromBehindUnderTheNeutralisationCamera)
{
    const char* const guards[] = {"guard", "lookout"};
    TakeKnife();
    long down = 0;
    for (const char* name : guards) {
        SCOPED_TRACE(name);
        GrActor* guard = stagetest::ModuleActor("mission01", name);
        ASSERT_NE(guard, nullptr) << runner.Printed();
        PlaceBy(guard, true, 110.0f);
        ASSERT_TRUE(runner.Step(2));
        // The neutralise action is offered (a walking guard is followed
        // close behind).
        PlaceBy(guard, true, 110.0f);
        runner.Press("VK_CONTROL", 2);
        runner.TakePrinted();
        std::set<std::string> cameraSkills;
        bool keysHeld = true;
        int frames = 0;
        while (frames < 150 && runner.Printed().find("a guard is neutralised") == std::string::npos) {
            ASSERT_TRUE(runner.Step(1));
            ++frames;
            if (SkillOf(camera) == "MS_CAMERA_NEUTRALIZE" || !cameraSkills.empty()) {
                cameraSkills.insert(SkillOf(camera));
                keysHeld = keysHeld && (KeInputHold::Count() > 0 ||
                                        runner.Printed().find("a guard is neutralised") != std::string::npos);
            }
        }
        ASSERT_NE(runner.Printed().find("a guard is neutralised"), std::string::npos) << runner.Printed();
        EXPECT_EQ(cameraSkills, std::set<std::string>{"MS_CAMERA_NEUTRALIZE"})
            << "the camera framed the scene with its neutralisation skill throughout";
        EXPECT_TRUE(keysHeld) << "the keys were held during the scene";
        EXPECT_EQ(DownCount(), ++down);
        // The guard 60 in front of the hero, down, and it stays there.
        EXPECT_NEAR(BkDistance(PositionOf(guard), PositionOf(hero)), 60.0f, 2.0f);
        EXPECT_EQ(guard->IsLockable(), 0) << "no longer a target";
        const kit::V3d lies = PositionOf(guard);
        ASSERT_TRUE(runner.Step(60));
        EXPECT_LT(BkDistance(PositionOf(guard), lies), 0.5f) << "the guard stays down";
        EXPECT_EQ(SkillOf(guard), "MS_TRANSPORTANDPLAYANIM") << "nothing played over its fall";
        // The keys are the player's again: the camera follows and the up key
        // walks the hero.
        EXPECT_EQ(KeInputHold::Count(), 0);
        EXPECT_EQ(firstlevel::StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON);
        EXPECT_NE(SkillOf(camera), "MS_CAMERA_NEUTRALIZE");
        EXPECT_EQ(camera->m_inActiveList, 1);
        // Turned away from the guard at his feet.
        const kit::V3d back = Facing(hero) * -1.0f;
        herotest::PlaceHero(hero, PositionOf(hero), back);
        ASSERT_TRUE(runner.CameraBehindHero());
        ASSERT_TRUE(runner.Step(3));
        const kit::V3d before = PositionOf(hero);
        runner.Hold("VK_UP", runner.Frame(), runner.Frame() + 29);
        ASSERT_TRUE(runner.Step(40));
        EXPECT_GT(BkDistance(before, PositionOf(hero)), 50.0f) << "the hero walks again";
        // A second press by the guard down starts nothing.
        PlaceBy(guard, true, 110.0f);
        ASSERT_TRUE(runner.Step(2));
        runner.Press("VK_CONTROL", 2);
        ASSERT_TRUE(runner.Step(20));
        EXPECT_EQ(DownCount(), down);
        EXPECT_EQ(KeInputHold::Count(), 0);
    }
    const std::string printed = runner.Printed();
    EXPECT_EQ(printed.find("Traceback"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("ERROR"), std::string::npos) << printed;
}

TEST_F(TakedownStage, NoTakedownWhenTheGuardSeesTheHeroOrTheKnifeIsNotInHand)
{
    GrActor* lookout = stagetest::ModuleActor("mission01", "lookout");
    ASSERT_NE(lookout, nullptr) << runner.Printed();
    const struct {
        const char* name;
        bool knife;
        bool behind;
        float distance;
    } cases[] = {
        {"empty-handed behind it", false, true, 110.0f},
        {"in front of it", true, false, 110.0f},
        {"behind it, out of reach", true, true, 250.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.knife)
            TakeKnife();
        PlaceBy(lookout, c.behind, c.distance);
        const kit::V3d stands = PositionOf(lookout);
        ASSERT_TRUE(runner.Step(2));
        runner.Press("VK_CONTROL", 2);
        ASSERT_TRUE(runner.Step(30));
        EXPECT_EQ(DownCount(), 0);
        EXPECT_EQ(runner.Printed().find("a guard is neutralised"), std::string::npos);
        EXPECT_EQ(KeInputHold::Count(), 0);
        EXPECT_NE(SkillOf(camera), "MS_CAMERA_NEUTRALIZE");
        EXPECT_LT(BkDistance(PositionOf(lookout), stands), 0.5f);
        EXPECT_EQ(SkillOf(lookout), "MS_NORMAL_WAIT_WEAPON");
    }
}

// Walked up behind the lookout by the up key until the lookout's body
// stops him, the knife in hand, the hero is within reach: Control takes the
// lookout down (here at 60 frames a second; the piped run onfoot.sh does it
// at 30). Before, the reach (160) was shorter than the two characters'
// collision volumes let them come (172): no takedown could be reached on
// foot. Their bodies meet as drawn now (their parts, not the boxes about
// their root volumes): he comes up to the lookout's back.
TEST_F(TakedownStage, WalkedUpBehindTheLookoutUntilHeStopsTheHeroTakesItDown)
{
    constexpr double kSeconds = 1.0 / 60.0;
    constexpr int kPerSecond = 60;
    GrActor* lookout = stagetest::ModuleActor("mission01", "lookout");
    ASSERT_NE(lookout, nullptr) << runner.Printed();
    TakeKnife();
    PlaceBy(lookout, true, 260.0f);  // on the platform's top, behind it
    ASSERT_TRUE(runner.HoldCamera({350.0f, 450.0f, 700.0f}, {0.0f, -0.4f, 1.0f}));
    ASSERT_TRUE(runner.Step(3, kSeconds));
    runner.Hold("VK_UP", runner.Frame(), runner.Frame() + 2 * kPerSecond);
    ASSERT_TRUE(runner.Step(2 * kPerSecond + 1, kSeconds));
    const float gap = BkDistance(PositionOf(lookout), PositionOf(hero));
    EXPECT_GT(gap, 40.0f) << "their bodies hold them apart";
    EXPECT_LT(gap, 80.0f) << "he came up to the lookout";
    runner.Press("VK_CONTROL", 2);
    for (int i = 0; i < 3 * kPerSecond && DownCount() == 0; ++i)
        ASSERT_TRUE(runner.Step(1, kSeconds));
    EXPECT_EQ(DownCount(), 1) << "from " << gap;
    EXPECT_EQ(runner.Printed().find("Traceback"), std::string::npos) << runner.Printed();
}

// The patrolling guard killed (its hit points gone when a hit comes): its
// behaviour becomes the death, which plays to its end and holds; it no
// longer walks its beat, and it is never offered for a takedown.
TEST_F(TakedownStage, TheGuardKilledDiesAndIsNotOfferedForATakedown)
{
    GrActor* guard = stagetest::ModuleActor("mission01", "guard");
    ASSERT_NE(guard, nullptr) << runner.Printed();
    firstlevel::Console("spy import mission01; scenaric.SetHitPoints(mission01.guard, 0); mission01.GuardHit()");
    int frames = 0;
    while (frames < 120 && runner.Printed().find("the guard is dead") == std::string::npos) {
        ASSERT_TRUE(runner.Step(1));
        ++frames;
    }
    EXPECT_NE(runner.Printed().find("the guard is dead"), std::string::npos) << "the death played to its end";
    EXPECT_EQ(SkillOf(guard), "MS_DIE");
    const kit::V3d lies = PositionOf(guard);
    ASSERT_TRUE(runner.Step(60));
    EXPECT_LT(BkDistance(PositionOf(guard), lies), 0.5f) << "the dead guard walks no more";
    TakeKnife();
    PlaceBy(guard, true, 110.0f);
    ASSERT_TRUE(runner.Step(2));
    runner.Press("VK_CONTROL", 2);
    ASSERT_TRUE(runner.Step(20));
    EXPECT_EQ(DownCount(), 0);
    EXPECT_EQ(SkillOf(guard), "MS_DIE");
}

}  // namespace
