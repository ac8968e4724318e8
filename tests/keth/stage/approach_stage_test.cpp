// The crate and the ladder come to by keys, as a player walks at them, at
// 10, 30 and 240 frames a second: walked into any face of the crate head on
// or at a slant, the hero stops against it facing it, and standing there he
// has "Action (Space)" and Space takes it; taken, the arrow pointing at it
// pushes it a step and the one pointing away pulls it, one step per take,
// and Space lets go of it without a step. Walked at the ladder's foot from
// along the strip before the platform's east face, he never climbs the face
// beside it: he stops at the foot with the prompt up. Walked or run at the
// ladder's top along the platform, he never drops off the edge beside it: he
// stops at the top with the prompt up.
#include "hero/keherostateids.h"
#include "hero/states/keherostate.h"
#include "hero/vareksolvane.h"

#include "arrowsteer.h"
#include "firstlevel.h"
#include "herotables.h"
#include "hudprompt.h"
#include "ratedfirstlevel.h"
#include "stagerunner.h"

#include "grstatemachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using firstlevel::Console;
using firstlevel::PositionOf;
using firstlevel::StateOf;
using hudtest::PromptShown;

constexpr float kPi = 3.14159265f;

std::string Where(const kit::V3d& p)
{
    std::ostringstream out;
    out << "(" << std::lround(p.x) << ", " << std::lround(p.y) << ", " << std::lround(p.z) << ")";
    return out.str();
}

// The flat unit way at `degrees` from `way`, turned about the vertical.
kit::V3d Turned(const kit::V3d& way, float degrees)
{
    const float r = degrees * kPi / 180.0f;
    return {way.x * std::cos(r) - way.z * std::sin(r), 0.0f, way.x * std::sin(r) + way.z * std::cos(r)};
}

class Approach : public stagetest::RatedFirstLevel {
protected:
    GrActor* ActorOfKind(const char* kind)
    {
        for (GrActor* actor : runner.Actors())
            if (actor->GetClassRecord() && std::string(actor->GetClassRecord()->Name()) == kind)
                return actor;
        return nullptr;
    }
    // The hero walks, turns or stands on foot (in the deep dust too).
    bool Walking() const
    {
        const BkUInt32 state = StateOf(hero);
        return state == HEROSTATE_NORMAL_MOVE_WEAPON || state == HEROSTATE_NORMAL_ROTATE_WEAPON ||
               state == HEROSTATE_NORMAL_WAIT_WEAPON || state == HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST ||
               state == HEROSTATE_NORMAL_ROTATE_WEAPON_IN_DUST || state == HEROSTATE_NORMAL_WAIT_WEAPON_IN_DUST;
    }
    // Degrees between the hero's facing and the flat way.
    float FacingOff(const kit::V3d& way) const
    {
        const kit::V3d at = kehero::WorldAt(hero);
        const float lengths = std::fmax(std::hypot(at.x, at.z) * std::hypot(way.x, way.z), 1e-6f);
        const float c = (at.x * way.x + at.z * way.z) / lengths;
        return std::acos(std::fmax(-1.0f, std::fmin(1.0f, c))) * 180.0f / kPi;
    }
    // The keys held for one frame.
    void Frame(const std::vector<const char*>& keys)
    {
        for (const char* key : keys)
            runner.Hold(key, runner.Frame(), runner.Frame());
        ASSERT_TRUE(runner.Step(1, seconds));
    }
    // Steps until the hero is in the state, at most `duration` seconds.
    bool StepUntil(BkUInt32 state, double duration)
    {
        for (int i = 0; i < Frames(duration) && StateOf(hero) != state; ++i)
            runner.Step(1, seconds);
        return StateOf(hero) == state;
    }
    // The hero standing there facing the way, waiting, the camera held behind
    // him looking his way (a following camera close before a wall turns
    // aside): the up arrow walks him on that way.
    void Ready(const kit::V3d& at, const kit::V3d& way)
    {
        herotest::PlaceHero(hero, at, way);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.HoldCamera(at - way * 100.0f + kit::V3d{0.0f, 170.0f, 0.0f}, way));
        ASSERT_TRUE(runner.Step(Frames(0.3), seconds));
    }
    // The keys held until he stands still (4 s at most), walking all along:
    // true where he did; else that is failed and he is made ready again at
    // `from` for the next case.
    bool WalkedUntilStill(const std::vector<const char*>& keys, const kit::V3d& from, const kit::V3d& way)
    {
        BkUInt32 left = 0;
        const bool still = HoldUntilStill(keys, 4.0, [&] {
            if (!left && !Walking())
                left = StateOf(hero);
        });
        const kit::V3d p = PositionOf(hero);
        EXPECT_EQ(left, 0u) << "left walking for state " << left << ", at " << Where(p);
        EXPECT_TRUE(still) << "still walking at " << Where(p);
        if (left || !still) {
            Ready(from, way);
            return false;
        }
        return true;
    }
    // Stood still where he stopped (at `p`), the ladder's prompt is up
    // within 0.6 s and Space starts `state`; then he is put back in the wait.
    void PromptThenSpaceStarts(const kit::V3d& p, BkUInt32 state)
    {
        ASSERT_TRUE(runner.Step(Frames(0.6), seconds));
        EXPECT_TRUE(PromptShown()) << "no prompt at " << Where(p);
        runner.Press("VK_SPACE", 1);
        EXPECT_TRUE(StepUntil(state, 0.5)) << "state " << StateOf(hero);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    }
    // The way the stage's camera looks.
    kit::V3d Look() const
    {
        GrActor* camera = runner.Camera();
        return camera && camera->GetNode() ? camera->GetNode()->GetFrame()->GetLTM()->at : kit::V3d{0, 0, 1};
    }
    // The arrows a player holds to walk along (dx, dz), read in the camera's
    // look when the first of them went down (arrows held keep it): the eight
    // ways 45 degrees apart, a way between two walked by holding each in
    // turn for its share of the time.
    std::vector<const char*> ArrowsTowards(float dx, float dz, bool held)
    {
        if (!held)
            pressedLook = Look();
        return stagetest::ArrowsAlong(dx, dz, pressedLook, &dither);
    }
    // Steered by the arrows (chosen anew every tenth of a second, the
    // camera following) through the way points, the last of which he walks
    // at until he has stood still for half a second (at most
    // `duration` seconds); `each` sees every frame. False when he was still
    // moving.
    template <class Each>
    bool SteerUntilStill(const std::vector<kit::V3d>& route, bool run, double duration, Each each)
    {
        std::vector<const char*> keys;
        size_t leg = 0;
        kit::V3d last = PositionOf(hero);
        int still = 0;
        dither = 0.0f;
        const int steer = std::max(1, Frames(0.1));
        for (int i = 0; i < Frames(duration) && still <= Frames(0.5); ++i) {
            const kit::V3d p = PositionOf(hero);
            if (std::hypot(route[leg].x - p.x, route[leg].z - p.z) < 40.0f) {
                if (leg + 1 == route.size())
                    return true;
                ++leg;
            }
            if (i % steer == 0) {
                keys = ArrowsTowards(route[leg].x - p.x, route[leg].z - p.z, !keys.empty());
                if (run)
                    keys.push_back("VK_SHIFT");
            }
            Frame(keys);
            if (testing::Test::HasFatalFailure())
                return false;
            const kit::V3d now = PositionOf(hero);
            still = leg + 1 == route.size() && std::hypot(now.x - last.x, now.z - last.z) < 0.05f ? still + 1 : 0;
            last = now;
            each();
        }
        return still > Frames(0.5);
    }
    kit::V3d pressedLook{0, 0, 1};
    float dither = 0.0f;
    // Keys held until the hero has stood still for a fifth of a second (at
    // most `duration` seconds); `each` sees every frame. False when he was
    // still moving.
    template <class Each>
    bool HoldUntilStill(const std::vector<const char*>& keys, double duration, Each each)
    {
        kit::V3d last = PositionOf(hero);
        int still = 0;
        for (int i = 0; i < Frames(duration) && still <= Frames(0.2); ++i) {
            Frame(keys);
            if (testing::Test::HasFatalFailure())
                return false;
            const kit::V3d now = PositionOf(hero);
            still = std::hypot(now.x - last.x, now.z - last.z) < 0.05f ? still + 1 : 0;
            last = now;
            each();
        }
        return still > Frames(0.2);
    }
};

// ---- The crate

// The lone crate (100 a side, its centre at x 950, z 645) walked into by the
// up arrow from each of its faces, head on and at a slant of up to 55
// degrees (the camera behind the hero, his way kept while the arrow is
// held), held on until he stands still: he stops against the face, facing
// it within 60 degrees, never slid along it past its corner. The arrow
// released, he stands, and "Action (Space)" comes within 0.6 s; Space then
// takes the crate. Before, at a slant the swept move slid him along the
// face and off past its corner, never stopped facing it.
TEST_P(Approach, WalkedIntoAnyFaceOfTheCrateHeStopsFacingItAndStandingHasThePrompt)
{
    struct Walk {
        const char* face;
        kit::V3d normal;  // the face's outward normal
        float slant;      // degrees the walk turns off the normal (its start clear of the crate stack south-east)
    };
    const Walk walks[] = {
        {"south", {0, 0, -1}, 0}, {"south", {0, 0, -1}, 30}, {"south", {0, 0, -1}, 55},
        {"north", {0, 0, 1}, 0},  {"north", {0, 0, 1}, -30}, {"north", {0, 0, 1}, 55},
        {"east", {-1, 0, 0}, 0},  {"east", {-1, 0, 0}, -40}, {"east", {-1, 0, 0}, -55},
        {"west", {1, 0, 0}, 0},   {"west", {1, 0, 0}, 40},   {"west", {1, 0, 0}, -55},
    };
    GrActor* crate = ActorOfKind("KeCrateActor");
    ASSERT_NE(crate, nullptr);
    const kit::V3d centre = PositionOf(crate);
    for (const Walk& w : walks) {
        SCOPED_TRACE(std::string(w.face) + " face at " + std::to_string(int(w.slant)) + " degrees");
        const kit::V3d into = Turned(w.normal * -1.0f, w.slant);
        const kit::V3d face = centre + w.normal * 50.0f;
        const kit::V3d along{w.normal.z, 0.0f, -w.normal.x};
        // Aimed at the face's middle from 150 out.
        Ready(face - into * (150.0f / std::cos(w.slant * kPi / 180.0f)), into);
        const bool still = HoldUntilStill({"VK_UP"}, 4.0, [] {});
        EXPECT_TRUE(still) << "still walking at " << Where(PositionOf(hero));
        if (!still)
            continue;
        const kit::V3d p = PositionOf(hero);
        EXPECT_LT(kit::V3dDot(p - face, w.normal), 60.0f) << "stopped off the face at " << Where(p);
        EXPECT_LT(std::fabs(kit::V3dDot(p - face, along)), 50.0f) << "slid off the face to " << Where(p);
        EXPECT_LT(FacingOff(w.normal * -1.0f), 60.0f) << "stopped not facing it";
        // The arrow released: standing, the prompt.
        int frames = 0;
        while (frames < Frames(0.6) && !PromptShown()) {
            ASSERT_TRUE(runner.Step(1, seconds));
            ++frames;
        }
        EXPECT_TRUE(PromptShown()) << "no prompt 0.6 s after the arrow, standing at " << Where(PositionOf(hero));
        EXPECT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.Step(Frames(0.6), seconds));
        runner.Press("VK_SPACE", 1);
        EXPECT_TRUE(StepUntil(HEROSTATE_NORMAL_WAIT_PSUH_PULL, 0.5))
            << "Space did not take it, at " << Where(p) << ", state " << StateOf(hero);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        hero->m_crate.Release();
    }
}

// The crate by keys from its east face: walked into, the arrow released,
// Space takes it; the up arrow pushes it a step west and he lets go of it;
// taken again, the down arrow pulls it a step back and he lets go; taken
// again, Space lets go of it without a step, and the down arrow then walks
// him away from it. Each step is one step of 150 (ended within 5 of it),
// after which he stands free (the normal wait, no crate held) about 125
// from the crate's centre, facing it, and has the prompt again.
TEST_P(Approach, TheCrateTakenIsPushedOrPulledOneStepPerTakeAndSpaceLetsGo)
{
    GrActor* crate = ActorOfKind("KeCrateActor");
    ASSERT_NE(crate, nullptr);
    const kit::V3d start = PositionOf(crate);
    Ready(start + kit::V3d{-200.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    ASSERT_TRUE(HoldUntilStill({"VK_UP"}, 3.0, [] {}));
    auto take = [&] {
        ASSERT_TRUE(runner.Step(Frames(0.6), seconds));
        ASSERT_TRUE(PromptShown()) << "at " << Where(PositionOf(hero));
        runner.Press("VK_SPACE", 1);
        ASSERT_TRUE(StepUntil(HEROSTATE_NORMAL_WAIT_PSUH_PULL, 0.5)) << StateOf(hero);
        ASSERT_TRUE(runner.Step(Frames(0.3), seconds));
        ASSERT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_PSUH_PULL) << "let go before a step";
    };
    // Each step ends when less than 5 of its 150 is left (the hero's walk and
    // the crate's translation alike).
    const struct {
        const char* key;
        float way;  // along x
        BkUInt32 step;
    } steps[] = {{"VK_UP", 1.0f, HEROSTATE_NORMAL_PUSH_CRATE}, {"VK_DOWN", -1.0f, HEROSTATE_NORMAL_PULL_CRATE}};
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.key) + " step");
        take();
        if (HasFatalFailure())
            return;
        const kit::V3d before = PositionOf(crate);
        // The arrow held a fifth of a second, as a player taps it, then the
        // step walked out.
        for (int i = 0; i < Frames(0.2); ++i)
            Frame({s.key});
        EXPECT_EQ(StateOf(hero), s.step);
        ASSERT_TRUE(StepUntil(HEROSTATE_NORMAL_WAIT_WEAPON, 3.0)) << "state " << StateOf(hero);
        EXPECT_EQ(hero->m_crate.Get(), nullptr) << "still holding the crate";
        ASSERT_TRUE(runner.Step(Frames(0.3), seconds));
        const kit::V3d c = PositionOf(crate), h = PositionOf(hero);
        EXPECT_NEAR((c.x - before.x) * s.way, 147.5f, 2.5f) << "the crate at " << Where(c);
        EXPECT_NEAR(c.z, start.z, 1.0f);
        EXPECT_NEAR(c.x - h.x, 127.5f, 12.5f) << "the hero at " << Where(h);
        EXPECT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON);
    }
    // Taken again, Space lets go of it; the down arrow walks him away.
    take();
    if (HasFatalFailure())
        return;
    runner.Press("VK_SPACE", 1);
    ASSERT_TRUE(StepUntil(HEROSTATE_NORMAL_WAIT_WEAPON, 0.5)) << StateOf(hero);
    EXPECT_EQ(hero->m_crate.Get(), nullptr);
    const kit::V3d before = PositionOf(hero), crateBefore = PositionOf(crate);
    for (int i = 0; i < Frames(1.0); ++i)
        Frame({"VK_DOWN"});
    EXPECT_LT(PositionOf(hero).x, before.x - 50.0f) << "did not walk away";
    EXPECT_NEAR(PositionOf(crate).x, crateBefore.x, 0.5f) << "the crate came along";
}

// ---- The ladder (its foot at x 192, z 1225, against the platform's east
// face at x 200; the strip before the face is 2 m wide)

constexpr float kLadderX = 192.0f;
constexpr float kLadderZ = 1225.0f;

// Walked at the ladder's foot by the up arrow from places along the strip
// (from the south and the north, along the face, slantwise and square), held
// on until he stands still: he never climbs the face beside the ladder; he
// stops within reach of its foot with the prompt up, and Space takes the
// ladder. Before, coming at a slant he met the face beside the ladder, slid
// along it and climbed it there, with no prompt.
TEST_P(Approach, WalkedAtTheLaddersFootAlongTheStripHeStopsThereAndNeverClimbsTheFaceBeside)
{
    struct Walk {
        const char* from;
        float x, z;  // the start
    };
    const Walk walks[] = {
        {"square", 60.0f, 1225.0f},          {"south, slantwise", 60.0f, 1060.0f},
        {"north, slantwise", 60.0f, 1390.0f}, {"south, along the face", 150.0f, 1000.0f},
        {"north, along the face", 150.0f, 1440.0f}, {"south, steeply", 120.0f, 1110.0f},
        {"north, steeply", 120.0f, 1340.0f},
    };
    const kit::V3d foot{kLadderX, 0.0f, kLadderZ};
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.from);
        const kit::V3d from{w.x, 0.0f, w.z};
        kit::V3d way = foot - from;
        kit::V3dNormalize(&way, way);
        Ready(from, way);
        if (!WalkedUntilStill({"VK_UP"}, from, way))
            continue;
        const kit::V3d p = PositionOf(hero);
        EXPECT_NEAR(p.y, 0.0f, 1.0f);
        EXPECT_LT(std::hypot(p.x - foot.x, p.z - foot.z), 100.0f) << "stopped at " << Where(p);
        PromptThenSpaceStarts(p, HEROSTATE_START_CLIMB_LADDER);
    }
}

// Walked and run at the ladder's top along the platform (its top at x 192,
// y 200, z 1225; the platform's east edge at x 200), from its middle and
// along its east edge from the north and the south, by the up arrow (and
// Shift to run) held on until he stands still: he never jumps off the edge;
// he stops within reach of the ladder's top, on the platform, with the
// prompt up, and Space takes him onto the ladder. Before, coming along the
// edge or running, he dropped off the edge beside the ladder.
TEST_P(Approach, WalkedOrRunAtTheLaddersTopHeStopsThereAndNeverDropsOffBeside)
{
    struct Walk {
        const char* from;
        float x, z;  // the start, on the platform
        bool run;
    };
    const Walk walks[] = {
        {"the middle, square", 375.0f, 1225.0f, false},    {"the middle, square", 375.0f, 1225.0f, true},
        {"the middle, from the north", 375.0f, 1380.0f, false},
        {"the middle, from the north", 375.0f, 1380.0f, true},
        {"the middle, from the south", 375.0f, 1060.0f, false},
        {"the middle, from the south", 375.0f, 1060.0f, true},
        {"the east edge, from the north", 235.0f, 1430.0f, false},
        {"the east edge, from the north", 235.0f, 1430.0f, true},
        {"the east edge, from the south", 235.0f, 1020.0f, false},
        {"the east edge, from the south", 235.0f, 1020.0f, true},
    };
    // The lookout, who bars the platform's east end where he stands, to its
    // far corner (a player takes him down first).
    Console("spy import mission01; scenaric.SetPosition(mission01.lookout, vertex(520.0, 200.0, 1440.0))");
    const kit::V3d top{kLadderX, 200.0f, kLadderZ};
    for (const Walk& w : walks) {
        SCOPED_TRACE(std::string(w.from) + (w.run ? ", running" : ", walking"));
        const kit::V3d from{w.x, 200.0f, w.z};
        kit::V3d way = top - from;
        way.y = 0.0f;
        kit::V3dNormalize(&way, way);
        Ready(from, way);
        const std::vector<const char*> keys =
            w.run ? std::vector<const char*>{"VK_UP", "VK_SHIFT"} : std::vector<const char*>{"VK_UP"};
        if (!WalkedUntilStill(keys, from, way))
            continue;
        const kit::V3d p = PositionOf(hero);
        EXPECT_NEAR(p.y, 200.0f, 1.0f) << "off the platform";
        EXPECT_LT(kit::V3dLength(p - top), 100.0f) << "stopped at " << Where(p);
        PromptThenSpaceStarts(p, HEROSTATE_START_GO_DOWN_LADDER);
    }
}

// As a player steers at the ladder's top by the arrows, the camera
// following him: walked or run from the platform's middle, and along its
// east edge from the north and the south, then at the ladder (beyond the
// edge, where a player sees it): he never jumps off the edge; he stops at
// the edge beside the ladder's top (within 150 of it) with the prompt up,
// and Space takes him onto the ladder. Before, stopped at the edge a metre
// beside the top, no prompt came, and turned to the ladder below he
// jumped off there.
TEST_P(Approach, SteeredAtTheLaddersTopHeStopsThereAndNeverDropsOffBeside)
{
    struct Walk {
        const char* from;
        std::vector<kit::V3d> route;  // after the start, on the platform; the last point beyond the edge
        bool run;
    };
    const kit::V3d at{100.0f, 200.0f, kLadderZ};
    const Walk walks[] = {
        {"the middle", {{375, 200, 1225}, at}, false},
        {"the middle", {{375, 200, 1225}, at}, true},
        {"the middle, from the north", {{375, 200, 1400}, at}, false},
        {"the middle, from the south", {{375, 200, 1050}, at}, true},
        {"the east edge, from the north", {{230, 200, 1440}, {225, 200, 1330}, at}, false},
        {"the east edge, from the north", {{230, 200, 1440}, {225, 200, 1330}, at}, true},
        {"the east edge, from the south", {{230, 200, 1010}, {225, 200, 1120}, at}, false},
        {"the east edge, from the south", {{230, 200, 1010}, {225, 200, 1120}, at}, true},
        {"along the east edge past it, from the north", {{215, 200, 1440}, {212, 200, 1080}}, false},
        {"along the east edge past it, from the south", {{215, 200, 1010}, {212, 200, 1370}}, true},
    };
    Console("spy import mission01; scenaric.SetPosition(mission01.lookout, vertex(520.0, 200.0, 1440.0))");
    const kit::V3d top{kLadderX, 200.0f, kLadderZ};
    for (const Walk& w : walks) {
        SCOPED_TRACE(std::string(w.from) + (w.run ? ", running" : ", walking"));
        const kit::V3d from = w.route.front();
        kit::V3d way = w.route[1] - from;
        way.y = 0.0f;
        kit::V3dNormalize(&way, way);
        Stand(from, way);
        BkUInt32 left = 0;
        float nearest = 1e9f;
        const std::vector<kit::V3d> route(w.route.begin() + 1, w.route.end());
        const bool still = SteerUntilStill(route, w.run, 8.0, [&] {
            if (!left && !Walking())
                left = StateOf(hero);
            nearest = std::min(nearest, kit::V3dLength(PositionOf(hero) - top));
        });
        const kit::V3d p = PositionOf(hero);
        EXPECT_EQ(left, 0u) << "left walking for state " << left << ", at " << Where(p);
        if (left)
            continue;
        // Walked along the edge past the ladder's top, he walks on past it.
        if (route.size() == 1 && route.front().x > 200.0f) {
            EXPECT_LT(nearest, 100.0f);
            continue;
        }
        EXPECT_TRUE(still) << "still walking at " << Where(p);
        EXPECT_NEAR(p.y, 200.0f, 1.0f) << "off the platform";
        EXPECT_LT(kit::V3dLength(p - top), 150.0f) << "stopped at " << Where(p);
        PromptThenSpaceStarts(p, HEROSTATE_START_GO_DOWN_LADDER);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, Approach, testing::Values(10, 30, 240), stagetest::RatedFirstLevel::RateName);

}  // namespace
