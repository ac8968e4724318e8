// What the player sees of the hero at the places off the level's ways where
// a new player lost him, counted in drawn pixels (tests/support/
// drawnsight.h), each place on its own, at 10, 30 and 240 frames a second.
// At each: at most 1 % of the frames show less than 70 % of him, none shows
// nothing of him, no stretch of such frames lasts more than half a second,
// and no eye stands outside the level or shows the void beyond it.
#include "sightstage.h"

#include "hero/keherostateids.h"
#include "weapons/ktfirearms.h"
#include "weapons/ktweaponskarn.h"

#include "grspy.h"
#include "grstatemachine.h"
#include "rdanimcontroller.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"
#include "w3dnode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A place played by keys: the hero put there facing the way, the camera
// behind him, then the keys held one after the other for so many seconds
// ("" for none).
struct Case {
    const char* what;
    kit::V3d start, facing;
    std::vector<std::pair<const char*, double>> keys;
};

class CameraSightOffTheRoute : public stagetest::SightStage, public testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        SightStage::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        SetRate(GetParam());
        SendTheWalkerAway();
        ASSERT_EQ(runner.Spy()->RunScriptString("import mission01, mission01_play\n"
                                                "mission01_play.talk['done'] = True\n"),
                  1);
    }

    // The change key (C) tapped until the weapon is in hand (the pistol
    // comes first, then the knife).
    template <class Weapon>
    void TakeInHand()
    {
        for (int i = 0; i < 3 && !BkCast<Weapon>(hero->GetObjectInHand()); ++i) {
            runner.Press("VK_C");
            ASSERT_TRUE(runner.Step(FramesOf(0.8), seconds));
        }
        ASSERT_NE(BkCast<Weapon>(hero->GetObjectInHand()), nullptr) << runner.Printed();
    }

    // One place played, judged on its own.
    void Play(const Case& c)
    {
        StartAt(c.start, c.facing);
        ASSERT_FALSE(HasFatalFailure());
        lastKeys.clear();
        Leg(c.what);
        for (const auto& [key, held] : c.keys)
            Held(*key ? std::vector<const char*>{key} : std::vector<const char*>{}, held);
        ASSERT_FALSE(HasFatalFailure());
        Judge(c.what);
    }

    // What the frames of a place showed of him, judged on its own.
    void Judge(const std::string& what)
    {
        std::printf("%s at %d frames a second: %s\n", what.c_str(), rate, tally.Text().c_str());
        EXPECT_LE(tally.PoorShare(), 0.01) << what << ": " << tally.Text();
        EXPECT_EQ(tally.hidden, 0) << what << ": " << tally.Text();
        EXPECT_LE(tally.longestSeconds, 0.5 + 1e-6) << what << ": " << tally.Text();
        EXPECT_EQ(tally.outsideLevel, 0) << what << ": " << tally.Text();
        EXPECT_GT(tally.frames, 0) << what;
        tally = drawnsight::Tally();
    }
};

// The places where the walk and the tap of L left the hero behind a prop or
// a corner of the level.
TEST_P(CameraSightOffTheRoute, WalkingAndATapOfL)
{
    const Case cases[] = {
        {"west along the north wall by the lamp post, after a tap of L", {60, 1, 1500}, {1, 0, 0},
         {{"VK_L", 0.04}, {"VK_UP", 1.0}, {"", 1.0}}},
        {"south from the lamp post, after a tap of L", {60, 1, 1540}, {0, 0, -1},
         {{"VK_L", 0.04}, {"VK_UP", 1.0}, {"", 1.0}}},
        {"north-east past the destructible pillar, after a tap of L", {680, 0, 600}, {-0.7f, 0, 0.7f},
         {{"VK_L", 0.04}, {"VK_UP", 1.0}, {"", 1.0}}},
        {"south to the wall to hug by its rock pillar, after a tap of L", {140, 0, 420}, {0, 0, -1},
         {{"VK_L", 0.04}, {"VK_UP", 1.0}, {"", 1.0}}},
        {"north off the steps' north end", {720, 180, 1340}, {0, 0, 1}, {{"VK_UP", 1.5}, {"", 1.0}}},
        {"north-west in the strip behind the steps, by the platform's corner and the beacon, after a tap of L",
         {570, 0, 1460}, {0.7f, 0, 0.7f}, {{"VK_L", 0.04}, {"VK_UP", 1.0}, {"", 1.0}}},
        {"west off the ramp's side, the camera over the dust, after a tap of L", {380, 120, 760}, {1, 0, 0},
         {{"VK_L", 0.04}, {"VK_UP", 1.0}, {"", 1.0}}},
        // By the lamp post on the platform, the courtyard's east and north
        // walls behind him: the camera put behind him stood over them.
        {"on the platform by the lamp post facing west, a tap of L", {240, 200, 1410}, {1, 0, 0},
         {{"VK_L", 0.04}, {"", 2.0}}},
        {"on the platform by the lamp post facing south, a tap of L", {240, 200, 1410}, {0, 0, -1},
         {{"VK_L", 0.04}, {"", 2.0}}},
        {"on the platform by the lamp post facing south-west, a tap of L", {240, 200, 1410}, {0.7f, 0, -0.7f},
         {{"VK_L", 0.04}, {"", 2.0}}},
    };
    for (const Case& c : cases) {
        Play(c);
        ASSERT_FALSE(HasFatalFailure());
    }
    runner.Leave();
}

// The tight spots where the camera covered the hero: the wall to hug (along
// z 285, x 60..180) walked along with Left to its west end, where the rock
// pillar stands in front of its north face; the courtyard's stone pillar
// (1750, 0, 600) walked round with Down, the sentry gun's drum and barrel
// beside it; a tap of L with his back to the crate stack (two crates side by
// side, one on top, about (805, 0, 540)), the camera before him swinging
// round to behind him.
TEST_P(CameraSightOffTheRoute, TightSpotsByTheWallThePillarAndTheCrates)
{
    const Case cases[] = {
        {"left along the wall to hug to its west end, his back to it", {100, 0, 150}, {0, 0, 1},
         {{"VK_UP", 1.0}, {"", 1.0}, {"VK_LEFT", 2.0}, {"", 1.0}}},
        {"left along the wall to hug and past its west end", {100, 0, 200}, {0, 0, 1}, {{"VK_LEFT", 2.0}, {"", 1.0}}},
        {"down round the stone pillar from its north", {1720, 0, 850}, {0, 0, 1}, {{"VK_DOWN", 2.0}, {"", 1.0}}},
        {"down round the stone pillar from its south, past the sentry gun", {1750, 0, 450}, {0, 0, -1},
         {{"VK_DOWN", 2.0}, {"", 1.0}}},
        {"a tap of L with his back to the crate stack's north side", {805, 0, 720}, {0, 0, -1},
         {{"VK_DOWN", 0.4}, {"", 0.5}, {"VK_L", 0.04}, {"", 1.5}}},
        {"a tap of L with his back to the crate stack's west side", {960, 0, 560}, {-1, 0, 0},
         {{"VK_DOWN", 0.4}, {"", 0.5}, {"VK_L", 0.04}, {"", 1.5}}},
    };
    for (const Case& c : cases) {
        Play(c);
        ASSERT_FALSE(HasFatalFailure());
    }
    runner.Leave();
}

// The guard taken down from behind with the knife in hand, as the player
// does it, at the east end of its beat, turning north there, 1 m from the
// courtyard's south wall: the hero behind it stands against the wall. The
// scene plays under the neutralisation camera, then the follow takes him
// again.
TEST_P(CameraSightOffTheRoute, TheGuardsTakedownAgainstTheSouthWall)
{
    TakeInHand<KtWeaponSkarn>();
    ASSERT_FALSE(HasFatalFailure());
    GrActor* guard = stagetest::ModuleActor("mission01", "guard");
    ASSERT_NE(guard, nullptr);
    const kit::V3d guardAt{1154.0f, 0.0f, 100.0f}, guardFacing{-0.5f, 0.0f, 0.866f};
    auto place = [&] {
        kit::Frame* frame = guard->GetNode()->GetFrame();
        frame->Rotate({0.0f, 1.0f, 0.0f}, std::atan2(guardFacing.x, guardFacing.z) * 180.0f / 3.14159265f,
                      kit::Combine::Replace);
        frame->Translate(guardAt, kit::Combine::Postcombine);
        herotest::PlaceHero(hero, guardAt - guardFacing * 110.0f, guardFacing);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    };
    place();
    ASSERT_TRUE(runner.CameraBehindHero());
    ASSERT_TRUE(runner.Step(2, seconds));
    place();
    Leg("the guard's takedown");
    Frame({"VK_CONTROL"});
    Frame({"VK_CONTROL"});
    for (int i = 0; i < FramesOf(5.0) && !Printed("a guard is neutralised") && !HasFatalFailure(); ++i)
        Frame();
    ASSERT_TRUE(Printed("a guard is neutralised")) << runner.Printed();
    Leg("after the guard's takedown");
    Wait(2.0);
    Held({"VK_DOWN"}, 1.0);
    Judge("the guard's takedown against the south wall");
    runner.Leave();
}

// Q beside the sentry gun, the building's wall or the courtyard's west wall
// behind the hero, as the player does it: the pistol in hand, turned to the
// practice target, Q (which takes the target nearest the middle of the
// picture: the practice target, or the explosive barrel by the sentry gun
// when it stands there), 1.5 s locked, E.
TEST_P(CameraSightOffTheRoute, LockedBesideTheSentryGun)
{
    TakeInHand<KtPerforatingGun>();
    ASSERT_FALSE(HasFatalFailure());
    GrActor* target = stagetest::ModuleActor("mission01", "practice");
    ASSERT_NE(target, nullptr);
    const kit::V3d starts[] = {{1920, 0, 600}, {1920, 0, 840}, {1860, 0, 720}};
    for (const kit::V3d& start : starts) {
        const kit::V3d t = firstlevel::PositionOf(target);
        const float d = std::hypot(t.x - start.x, t.z - start.z);
        StartAt(start, {(t.x - start.x) / d, 0.0f, (t.z - start.z) / d});
        ASSERT_FALSE(HasFatalFailure());
        lastKeys.clear();
        const std::string what = "locked from " + cameraview::Text(start) + " beside the sentry gun";
        Leg(what);
        Frame({"VK_Q"});
        Wait(0.3);
        EXPECT_NE(hero->GetLockedTarget().Get(), nullptr) << what;
        Wait(1.2);
        Held({"VK_E"}, 0.25);
        Wait(0.3);
        ASSERT_FALSE(HasFatalFailure());
        Judge(what);
    }
    runner.Leave();
}

// The hero standing by the courtyard's south wall, facing it, as the guard
// on his beat walks past between him and the camera, which waits.
TEST_P(CameraSightOffTheRoute, TheGuardWalksBetweenTheWaitingCameraAndTheHero)
{
    GrActor* guard = stagetest::ModuleActor("mission01", "guard");
    ASSERT_NE(guard, nullptr);
    kit::Frame* frame = guard->GetNode()->GetFrame();
    frame->Rotate({0.0f, 1.0f, 0.0f}, 90.0f, kit::Combine::Replace);
    frame->Translate({1300.0f, 0.0f, 100.0f}, kit::Combine::Postcombine);
    StartAt({1540, 0, 40}, {0, 0, -1});
    ASSERT_FALSE(HasFatalFailure());
    Leg("the guard walks past");
    float nearest = 1e9f;
    for (int i = 0; i < FramesOf(5.0) && !HasFatalFailure(); ++i) {
        Frame();
        const kit::V3d g = firstlevel::PositionOf(guard);
        nearest = std::fmin(nearest, std::fabs(g.x - 1540.0f));
    }
    EXPECT_LT(nearest, 30.0f) << "the guard walked past the hero";
    Judge("the guard walking between the waiting camera and the hero");
    runner.Leave();
}

// The creature's chase with the hero stopped 3 m past the gate (x 450..750
// in the courtyard's south wall), where the field begins and the level wakes
// the creature: walked from the courtyard through the gate by keys to its
// middle, by its west side and by its east side, then left standing through
// the attack. He is judged as everywhere; so is the creature, which the
// chase frames on purpose: in the frames in which its head (the sphere that
// holds it as drawn, radius 150 about (0, 10, 30) in the head bone's frame)
// has its middle above the sand, at most 1 % show nothing of it (out of the
// picture, or hidden behind the gate's wall).
TEST_P(CameraSightOffTheRoute, StoppedPastTheGateUnderTheChase)
{
    struct Stop {
        const char* what;
        float x, z;
    };
    const Stop stops[] = {{"stopped 3 m past the gate's middle under the chase", 600, -330},
                          {"stopped 3 m past the gate by its west side under the chase", 720, -315},
                          {"stopped 3 m past the gate by its east side under the chase", 460, -305}};
    auto chasing = [&] {
        GrState* state = camera->GetStateMachine()->GetCurrentState();
        return state && state->GetId() == CAMERASTATE_BURROWER_CHASE;
    };
    auto attacked = [] {
        PyObject* attack = stagetest::ModuleAttribute("mission01_burrower", "attack");
        PyObject* done = attack && PyDict_Check(attack) ? PyDict_GetItemString(attack, "attacked") : nullptr;
        return done && PyObject_IsTrue(done);
    };
    bool first = true;
    for (const Stop& stop : stops) {
        // The creature attacks once a level: each stop in a level of its own.
        if (!first) {
            runner.Leave();
            ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
            ASSERT_TRUE(runner.Step(2, seconds));
            camera = BkCast<KeCamera>(runner.Camera());
            hero = BkCast<VarekSolvane>(runner.Hero());
            SendTheWalkerAway();
            ASSERT_EQ(runner.Spy()->RunScriptString("import mission01, mission01_play\n"
                                                    "mission01_play.talk['done'] = True\n"),
                      1);
        }
        first = false;
        GrActor* creature = nullptr;
        for (GrActor* actor : runner.Actors())
            if (std::string(actor->GetClassRecord()->Name()) == "KeBurrower")
                creature = actor;
        ASSERT_NE(creature, nullptr);
        kit::Frame* head = firstlevel::BoneOf(creature, "Head");
        ASSERT_NE(head, nullptr);
        StartAt({600, 0, 150}, {0, 0, -1});
        ASSERT_FALSE(HasFatalFailure());
        lastKeys.clear();
        Walk(stop.what, {{stop.x, stop.z}}, 10.0f);
        for (int i = 0; i < FramesOf(10.0) && !chasing() && !HasFatalFailure(); ++i)
            Frame();
        ASSERT_TRUE(chasing()) << stop.what << ": the chase began, the hero at " << cameraview::Text(Where());
        int risen = 0, hidden = 0;
        std::string worst;
        for (int i = 0; i < FramesOf(60.0) && !attacked() && !HasFatalFailure(); ++i) {
            Frame();
            kit::V3d ground{};
            creature->GetNode()->GetWorldPosition(&ground);
            const kit::Matrix* m = head->GetLTM();
            if ((m->pos + m->up * 10.0f + m->at * 30.0f).y <= ground.y)
                continue;
            ++risen;
            const drawnsight::Seen seen = measure.AfterFrame(camera, creature);
            if (seen.Shown() <= 0.0) {
                ++hidden;
                if (worst.empty())
                    worst = "frame " + std::to_string(frame) + ": " + seen.Text();
            }
        }
        EXPECT_TRUE(attacked()) << stop.what;
        std::printf("%s at %d frames a second: the creature shown in %d of the %d frames its head stood above the "
                    "sand%s%s\n",
                    stop.what, rate, risen - hidden, risen, worst.empty() ? "" : "; the first with none of it, ",
                    worst.c_str());
        EXPECT_GT(risen, 0) << stop.what;
        EXPECT_LE(hidden * 100, risen) << stop.what << ": " << worst;
        Judge(stop.what);
    }
    runner.Leave();
}

INSTANTIATE_TEST_SUITE_P(FramesASecond, CameraSightOffTheRoute, testing::Values(10, 30, 240),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
