// The first level's pistol fight, by keys: the hero 4 m north of the
// patrolling guard, in the open, draws the pistol (C), locks on the guard
// (Q) and fires (Control). His shots hit the guard, the provoked guard's
// shots hit him, both pistols point at what they aim at, the hero can shoot
// the guard down, the guard left alone calms down 8 s after the last
// provocation, the guard, provoked on and on, kills the hero and the game
// is over, and after the game-over screen's Restart he hurts the hero no
// faster than before. The shots and aims at two frame lengths; the stage tests'
// second run takes the counter at its real frequency.
#include "hero/vareksolvane.h"
#include "weapons/ktfirearms.h"

#include "firstlevel.h"
#include "herotables.h"
#include "moduleattribute.h"
#include "stagerunner.h"
#include "verbosediagnostics.h"

#include "bkgametimer.h"
#include "granimactor.h"
#include "grweapon.h"
#include "w3dnode.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using stagetest::StageRunner;

// The guard's beat runs along the south wall at z = 100, from x 1150 to
// 1750; the hero stands 4 m north of it, out in the courtyard.
constexpr float kDistance = 400.0f;

long GuardCount(const char* key)
{
    PyObject* state = stagetest::ModuleAttribute("mission01", "guard_state");
    PyObject* value = state ? PyDict_GetItemString(state, key) : nullptr;
    return value ? PyLong_AsLong(value) : -1;
}

kit::V3d Where(GrActor* actor)
{
    kit::V3d p{};
    actor->GetNode()->GetWorldPosition(&p);
    return p;
}

// The middle of the actor's body: its bounding sphere's centre.
kit::V3d Middle(GrActor* actor)
{
    return kit::V3dTransformPoint(actor->GetNode()->GetBoundingSphere()->center,
                                  *actor->GetNode()->GetFrame()->GetLTM());
}

// Degrees between where the actor's pistol points (the barrel runs along its
// model's z axis) and the line from the pistol to `point`; 180 without one.
float PistolError(GrActor* holder, const kit::V3d& point)
{
    auto* actor = BkCast<GrAnimActor>(holder);
    auto* pistol = actor ? BkCast<GrWeaponShoot>(actor->GetObjectInHand()) : nullptr;
    kit::Frame* model = pistol ? pistol->GetModelFrame() : nullptr;
    if (!model)
        return 180.0f;
    const kit::Matrix* m = model->GetLTM();
    kit::V3d at{}, to{};
    kit::V3dNormalize(&at, m->at);
    kit::V3dNormalize(&to, point - m->pos);
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, kit::V3dDot(at, to)))) * 180.0f / 3.14159265f;
}

// The game clock, in seconds: what the level script's times are.
double GameSeconds() { return double(BkGameTimer::Instance()->m_total) / double(StageRunner::Frequency()); }

// When the guard was last provoked (guard_state["provoked"]); -1 before.
double ProvokedAt()
{
    PyObject* state = stagetest::ModuleAttribute("mission01", "guard_state");
    PyObject* value = state ? PyDict_GetItemString(state, "provoked") : nullptr;
    return value && PyFloat_Check(value) ? PyFloat_AsDouble(value) : -1.0;
}

long HeroShots()
{
    PyObject* list = stagetest::ModuleAttribute("mission01_play", "hero_shots");
    PyObject* first = list ? PyList_GetItem(list, 0) : nullptr;
    return first ? PyLong_AsLong(first) : -1;
}

class PistolFight : public testing::Test {
protected:
    void SetUp() override
    {
        hero = firstlevel::EnterFirstLevel(runner);
        ASSERT_NE(hero, nullptr) << runner.Printed();
        guard = stagetest::ModuleActor("mission01", "guard");
        ASSERT_NE(guard, nullptr);
        // North of the guard, facing it, the camera behind him.
        const kit::V3d g = Where(guard);
        herotest::PlaceHero(hero, {g.x, 0.0f, g.z + kDistance}, {0.0f, 0.0f, -1.0f});
        ASSERT_TRUE(Step(2));
        ASSERT_TRUE(runner.CameraBehindHero());
        ASSERT_TRUE(Step(2));
    }
    void TearDown() override { runner.Leave(); }

    virtual double FrameSeconds() const { return 1.0 / 30.0; }
    // Frames in `seconds` of game time.
    int Frames(double seconds) const { return int(std::ceil(seconds / FrameSeconds())); }
    bool Step(int frames) { return runner.Step(frames, FrameSeconds()); }
    bool StepSeconds(double seconds) { return Step(Frames(seconds)); }
    // The keys held for `seconds` from the next frame.
    void Hold(const char* key, double seconds) { runner.Press(key, Frames(seconds)); }

    // The pistol (the first weapon of the change key) drawn, then Q: locked
    // on what the hero faces.
    bool DrawAndLock()
    {
        Hold("VK_C", 0.1);
        if (!StepSeconds(0.9) || !BkCast<KtPerforatingGun>(hero->GetObjectInHand()))
            return false;
        Hold("VK_Q", 0.1);
        return StepSeconds(0.4) && hero->GetLockedTarget().Get() == guard;
    }

    StageRunner runner;
    VarekSolvane* hero = nullptr;
    GrActor* guard = nullptr;
};

// At ten frames a second: the long runs of game time cost few frames.
class PistolFightAtTen : public PistolFight {
protected:
    double FrameSeconds() const override { return 0.1; }
};

// The same at each frame length of the table.
class PistolFightStage : public PistolFight, public testing::WithParamInterface<double> {
protected:
    double FrameSeconds() const override { return GetParam(); }
};

TEST_P(PistolFightStage, LockedShotsHitTheGuardAndItsShotsHitTheHero)
{
    ASSERT_TRUE(DrawAndLock()) << runner.Printed();
    // Aimed: the pistol points at the guard's body.
    ASSERT_TRUE(StepSeconds(0.5));
    EXPECT_LT(PistolError(hero, Middle(guard)), 12.0f) << "the hero's pistol points at the guard";

    // One tap of Control: one shot, and it hits.
    const BkInt32 guardLife = guard->GetHitPoints();
    Hold("VK_CONTROL", 0.05);
    ASSERT_TRUE(StepSeconds(0.5));
    EXPECT_EQ(GuardCount("hits"), 1) << runner.Printed();
    EXPECT_LT(guard->GetHitPoints(), guardLife) << runner.Printed();

    // Held 1 s: a shot every 0.3 s, each one a hit.
    const long hitsBefore = GuardCount("hits");
    const long shotsBefore = HeroShots();
    Hold("VK_CONTROL", 1.0);
    ASSERT_TRUE(StepSeconds(1.2));
    const long shots = HeroShots() - shotsBefore;
    EXPECT_GE(shots, 3);
    EXPECT_EQ(GuardCount("hits") - hitsBefore, shots) << runner.Printed();

    // The provoked guard fights back: its pistol points at the hero's chest
    // (as it aims: not while a shot's kick plays, 0.7 s from the shot) and
    // its shots, one every 1.5 s, hurt him.
    const BkInt32 heroLife = hero->GetHitPoints();
    const long guardShots = GuardCount("shots");
    float worst = 0.0f;
    double sinceShot = 1.0e9;
    long shotsSeen = guardShots;
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(StepSeconds(0.1));
        sinceShot += 0.1;
        if (GuardCount("shots") != shotsSeen) {
            shotsSeen = GuardCount("shots");
            sinceShot = 0.0;
        }
        if (i >= 10 && sinceShot > 0.7)
            worst = std::fmax(worst, PistolError(guard, Where(hero) + kit::V3d{0.0f, 120.0f, 0.0f}));
    }
    EXPECT_LT(worst, 12.0f) << "the guard's pistol points at the hero";
    EXPECT_GE(GuardCount("shots") - guardShots, 3);
    EXPECT_LT(hero->GetHitPoints(), heroLife) << runner.Printed();
    EXPECT_GT(hero->GetHitPoints(), 0);
}

TEST_F(PistolFight, TheHeroShootsTheGuardDown)
{
    stagetest::VerboseDiagnostics diagnostics;
    ASSERT_TRUE(DrawAndLock()) << runner.Printed();
    // Control held: shot after shot until the guard falls.
    Hold("VK_CONTROL", 20.0);
    for (int i = 0; i < 40 && guard->GetHitPoints() > 0; ++i)
        ASSERT_TRUE(StepSeconds(0.5));
    EXPECT_LE(guard->GetHitPoints(), 0) << GuardCount("hits") << " hits\n" << runner.Printed();
    // Shots at the body change nothing: it dies once.
    const long hits = GuardCount("hits");
    Hold("VK_CONTROL", 2.0);
    ASSERT_TRUE(StepSeconds(3.0));
    EXPECT_EQ(GuardCount("hits"), hits);
    const std::string printed = runner.Printed();
    const size_t dead = printed.find("the guard is dead");
    EXPECT_NE(dead, std::string::npos);
    EXPECT_EQ(printed.find("the guard is dead", dead + 1), std::string::npos) << "dies once";
    EXPECT_GT(hero->GetHitPoints(), 0);
    EXPECT_EQ(runner.StateName(), "GAMESTATE_STAGE");

    // The body holds no one fast: a fight often ends with the two closer than their volumes allow
    // (172 on every axis), where a living guard's volume refused every step of the hero's, away from
    // it too. Unlocked (E held) and put 150 from the body facing away, the up key walks him off.
    Hold("VK_E", 0.5);
    ASSERT_TRUE(StepSeconds(0.8));
    const kit::V3d body = Where(guard);
    herotest::PlaceHero(hero, {body.x, 0.0f, body.z + 150.0f}, {0.0f, 0.0f, 1.0f});
    ASSERT_TRUE(Step(2));
    ASSERT_TRUE(runner.CameraBehindHero());
    Hold("VK_UP", 1.0);
    ASSERT_TRUE(StepSeconds(1.2));
    EXPECT_GT(Where(hero).z, body.z + 200.0f) << "the hero walks away from the guard's body";
}

// The fight the player had: locked on the guard from 4 m, four hits, the
// lock let go (E held) and no shot more. The guard fights back, a shot every
// 1.5 s at most while he sees the hero, each taking 25 of the hero's 1000,
// and stops 8 s after the last provocation; 40 s on he has fired no more
// and walks his beat again. Before, seeing the hero provoked him anew: he
// fired on every 1.5 s, 28 shots in those 40 s, for as long as the hero
// stood in his sight.
TEST_F(PistolFightAtTen, LetAloneTheGuardStopsFiringEightSecondsAfterTheLastProvocation)
{
    ASSERT_TRUE(DrawAndLock()) << runner.Printed();
    for (int i = 0; i < 4; ++i) {
        Hold("VK_CONTROL", 0.05);
        ASSERT_TRUE(StepSeconds(0.6));
    }
    ASSERT_EQ(GuardCount("hits"), 4) << runner.Printed();
    const double provoked = ProvokedAt();
    ASSERT_GT(provoked, 0.0);
    Hold("VK_E", 0.5);
    ASSERT_TRUE(StepSeconds(0.6));
    EXPECT_EQ(hero->GetLockedTarget().Get(), nullptr) << "the lock was not let go";

    // Each of the guard's shots as it comes: when, and what the hero had.
    std::vector<double> shotTimes;
    long shots = GuardCount("shots");
    const BkInt32 lifeBefore = hero->GetHitPoints();
    const long shotsBefore = shots;
    for (int i = 0, frames = Frames(40.0); i < frames; ++i) {
        ASSERT_TRUE(Step(1));
        if (GuardCount("shots") != shots) {
            shots = GuardCount("shots");
            shotTimes.push_back(GameSeconds());
        }
    }
    EXPECT_DOUBLE_EQ(ProvokedAt(), provoked) << "provoked anew without a shot of the hero's";
    ASSERT_FALSE(shotTimes.empty()) << "the guard never fired back";
    EXPECT_LE(shotTimes.back(), provoked + 8.0 + FrameSeconds())
        << shotTimes.size() << " shots in 40 s, the last " << shotTimes.back() - provoked
        << " s after the last provocation";
    // The README's rate: 25 of 1000 a shot, and a shot every 1.5 s at most.
    for (size_t i = 1; i < shotTimes.size(); ++i)
        EXPECT_GE(shotTimes[i] - shotTimes[i - 1], 1.5 - 1.0e-6) << "shot " << i;
    EXPECT_LE(lifeBefore - hero->GetHitPoints(), 25 * (shots - shotsBefore));
    EXPECT_GT(hero->GetHitPoints(), 0);
    // Calm again, back on his beat along the south wall (z 100).
    EXPECT_NEAR(Where(guard).z, 100.0f, 30.0f) << "the guard is not back on his beat";
}

// The second fight, as the player had it: the hero killed by the guard, the
// game-over screen's Restart, and in the level entered afresh the guard
// provoked again, twice while his fight goes on. His hits keep the README's
// rate: 25 of the hero's 1000 each, at least 1.5 s apart, never more than
// his shots; nothing of the first stage (its script's lists, its
// behaviours) fires or hits along with him.
TEST_F(PistolFightAtTen, AfterRestartTheGuardStillHurtsAtMostTwentyFiveEachOneAndAHalfSeconds)
{
    ASSERT_TRUE(DrawAndLock()) << runner.Printed();
    hero->SetHitPoints(60);
    Hold("VK_CONTROL", 0.05);
    for (int i = 0; i < 40 && runner.StateName() != "GAMESTATE_GAMEOVER"; ++i)
        ASSERT_TRUE(StepSeconds(0.5));
    ASSERT_EQ(runner.StateName(), "GAMESTATE_GAMEOVER") << runner.Printed();
    ASSERT_TRUE(Step(1));
    runner.Press("VK_RETURN");
    ASSERT_TRUE(Step(2));
    ASSERT_EQ(runner.StateName(), "GAMESTATE_STAGE");
    runner.WaitForOpening();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(hero->GetHitPoints(), 1000);
    ASSERT_TRUE(DrawAndLock()) << runner.Printed();

    // A shot at the guard now, 4 s and 8 s on; each loss of life as it comes.
    std::vector<std::pair<double, BkInt32>> losses;
    BkInt32 life = hero->GetHitPoints();
    const long shotsBefore = GuardCount("shots");
    const double start = GameSeconds();
    for (int i = 0, frames = Frames(16.0); i < frames; ++i) {
        if (i == 0 || i == Frames(4.0) || i == Frames(8.0))
            Hold("VK_CONTROL", 0.05);
        ASSERT_TRUE(Step(1));
        if (hero->GetHitPoints() != life) {
            losses.emplace_back(GameSeconds(), life - hero->GetHitPoints());
            life = hero->GetHitPoints();
        }
    }
    const long shots = GuardCount("shots") - shotsBefore;
    ASSERT_GE(shots, 6) << "the guard did not fight in the restarted level";
    ASSERT_FALSE(losses.empty());
    for (size_t i = 0; i < losses.size(); ++i) {
        EXPECT_EQ(losses[i].second, 25) << "loss " << i << " at " << losses[i].first - start << " s";
        if (i > 0) {
            EXPECT_GE(losses[i].first - losses[i - 1].first, 1.5 - 1.0e-6) << "loss " << i;
        }
    }
    EXPECT_LE(1000 - hero->GetHitPoints(), 25 * shots);
    EXPECT_LE(1000 - hero->GetHitPoints(), 25 * (int(16.0 / 1.5) + 1)) << losses.size() << " losses in 16 s";
}

// Some 40 hits at 1.5 s: at 30 frames a second only. The guard, whom a shot
// keeps provoked only 8 s, is provoked again every 6 s, given the life to
// take all those hits.
TEST_F(PistolFight, TheGuardProvokedOnAndOnKillsTheHeroAndTheGameIsOver)
{
    ASSERT_TRUE(DrawAndLock()) << runner.Printed();
    firstlevel::Console("spy import mission01; scenaric.SetMaxHitPoints(mission01.guard, 1000000); "
                        "scenaric.SetHitPoints(mission01.guard, 1000000)");
    // A shot provokes the guard; then the hero stands in the open, firing
    // once more every 6 s.
    for (int i = 0; i < 300 && hero->GetHitPoints() > 0; ++i) {
        if (i % 6 == 0)
            Hold("VK_CONTROL", 0.05);
        ASSERT_TRUE(StepSeconds(1.0));
    }
    EXPECT_LE(hero->GetHitPoints(), 0) << GuardCount("shots") << " shots\n" << runner.Printed();
    // Game over follows 6 s of game time later.
    for (int i = 0; i < 10 && runner.StateName() == "GAMESTATE_STAGE"; ++i)
        ASSERT_TRUE(StepSeconds(1.0));
    EXPECT_EQ(runner.StateName(), "GAMESTATE_GAMEOVER");
}

// One hit provokes the guard, wherever the hero hits him from: near, 5, 10
// and 15 m off, before him, beside him and behind him. Out on the open sand
// beyond the gate (the creature's watch taken off: a test of the guard is
// not one of the creature), the guard stands facing west until provoked, the
// hero, the pistol drawn and locked on him, fires until one shot hits; from
// the hit on the guard fights back and fires within 4 s. Before, a hit from
// 15 m (as far as the hero's shot is heard, and no farther) left him
// provoked but walking on, pistol in hand, until he calmed down: he fought
// only a hero within 15 m.
TEST_F(PistolFightAtTen, OneHitFromAnySideAndDistanceProvokesTheGuardToFireBack)
{
    struct Case {
        const char* side;
        float dx, dz;  // the hero's place from the guard's, per unit of distance
    };
    const Case sides[] = {{"before him", 1.0f, 0.0f}, {"beside him", 0.0f, 1.0f}, {"behind him", -1.0f, 0.0f}};
    const float distances[] = {250.0f, 500.0f, 1000.0f, 1500.0f};
    const kit::V3d g{3000.0f, 0.0f, -3000.0f};
    bool first = true;
    for (const Case& c : sides) {
        for (float distance : distances) {
            SCOPED_TRACE(std::string(c.side) + ", " + std::to_string(int(distance)) + " away");
            if (!first) {
                runner.Leave();
                SetUp();
                ASSERT_FALSE(HasFatalFailure());
            }
            first = false;
            // The pistol drawn.
            Hold("VK_C", 0.1);
            ASSERT_TRUE(StepSeconds(0.9));
            ASSERT_NE(BkCast<KtPerforatingGun>(hero->GetObjectInHand()), nullptr);
            char line[512];
            std::snprintf(line, sizeof line,
                          "spy import mission01, mission01_burrower; "
                          "scenaric.DeleteActor(mission01_burrower.field_box); "
                          "scenaric.SetPosition(mission01.guard, vertex(%g, 0.0, %g)); "
                          "scenaric.SetOrientation(mission01.guard, vertex(1.0, 0.0, 0.0)); "
                          "scenaric.SetExecute(mission01.guard, lambda: (mission01.GuardStands(1.0e9), "
                          "mission01.GuardPatrol())); scenaric.NeedStateUpdate(mission01.guard)",
                          g.x, g.z);
            firstlevel::Console(line);
            herotest::PlaceHero(hero, {g.x + c.dx * distance, 0.0f, g.z + c.dz * distance}, {-c.dx, 0.0f, -c.dz});
            ASSERT_TRUE(Step(2));
            ASSERT_TRUE(runner.CameraBehindHero());
            Hold("VK_Q", 0.1);
            ASSERT_TRUE(StepSeconds(0.4));
            ASSERT_EQ(hero->GetLockedTarget().Get(), guard) << "not locked on the guard";
            ASSERT_EQ(ProvokedAt(), -1.0) << "provoked before the shot";
            for (int shot = 0; shot < 6 && GuardCount("hits") == 0; ++shot) {
                Hold("VK_CONTROL", 0.05);
                ASSERT_TRUE(StepSeconds(0.4));
            }
            ASSERT_EQ(GuardCount("hits"), 1) << "no shot hit the guard\n" << runner.Printed();
            const double hit = GameSeconds();
            while (GuardCount("shots") == 0 && GameSeconds() < hit + 4.0)
                ASSERT_TRUE(Step(1));
            EXPECT_GT(GuardCount("shots"), 0) << "the guard never fired back in 4 s";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FrameRates, PistolFightStage, testing::Values(1.0 / 30.0, 1.0 / 144.0),
                         [](const testing::TestParamInfo<double>& info) {
                             return std::to_string(int(std::lround(1.0 / info.param))) + "Hz";
                         });

}  // namespace
