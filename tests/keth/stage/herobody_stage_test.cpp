// The hero's body against thin solids, other characters, what he stops at and
// the ramp's edges, walked by keys at 5, 10, 30 and 240 frames a second: a
// body put against a thin solid comes out on the side its axis stands; one
// put inside another character walks out of it, never nearer its axis and
// never faster than a walking step; a run into a character, a wall or a
// pillar stops at one place whatever the rate and stays there; and a walk up
// or down along either edge of the ramp goes on. Through the stage runner:
// the camera held behind the hero, the keys held a frame at a time.
#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"

#include "firstlevel.h"
#include "herotables.h"
#include "moduleattribute.h"
#include "stagerunner.h"

#include "bkgametimer.h"
#include "grcontactmove.h"
#include "grbodysweep.h"
#include "grstatemachine.h"

#include "bodyoverlap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using firstlevel::Console;
using firstlevel::PositionOf;
using herotest::PlaceHero;
using stagetest::StageRunner;

constexpr int kRates[] = {5, 10, 30, 240};

float Flat(const kit::V3d& a, const kit::V3d& b) { return std::hypot(b.x - a.x, b.z - a.z); }
kit::V3d Unit(const kit::V3d& v)
{
    const float l = std::hypot(v.x, v.z);
    return {v.x / l, 0.0f, v.z / l};
}

// How far the body the contact moves carry reaches about the actor's axis.
float Reach(GrActor* actor)
{
    GrCapsule body;
    return GrGetBody(actor->GetNode(), &body) ? body.radius : 0.0f;
}

// The hero put at `at` facing `facing`, waiting, the camera held behind him
// (the up arrow walks him that way), after one frame at `rate`.
void PutBehindCamera(StageRunner& runner, VarekSolvane* hero, const kit::V3d& at, const kit::V3d& facing, int rate)
{
    PlaceHero(hero, at, facing);
    hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    ASSERT_TRUE(runner.HoldCamera(at - facing * 600.0f + kit::V3d{0.0f, 300.0f, 0.0f},
                                  facing + kit::V3d{0.0f, -0.3f, 0.0f}));
    ASSERT_TRUE(runner.Step(1, 1.0 / rate));
    PlaceHero(hero, at, facing);
}

// `keys` held for `seconds` at `rate`, `each` told where he stands after every
// frame (false: enough).
void Hold(StageRunner& runner, VarekSolvane* hero, const std::vector<const char*>& keys, float seconds, int rate,
          const std::function<bool(const kit::V3d&)>& each)
{
    const int frames = std::max(1, int(std::lround(seconds * float(rate))));
    for (const char* key : keys)
        runner.Hold(key, runner.Frame(), runner.Frame() + frames);
    for (int i = 0; i < frames; ++i) {
        ASSERT_TRUE(runner.Step(1, 1.0 / rate));
        if (!each(PositionOf(hero)))
            break;
    }
    runner.ReleaseAll();
}

// The longest step of the hero's walk at `rate` (the up arrow alone), in the
// open west of the courtyard.
float WalkingStep(StageRunner& runner, VarekSolvane* hero, int rate)
{
    PutBehindCamera(runner, hero, {1450.0f, 0.0f, 450.0f}, {0.0f, 0.0f, 1.0f}, rate);
    kit::V3d last = PositionOf(hero);
    float longest = 0.0f;
    Hold(runner, hero, {"VK_UP"}, 1.0f, rate, [&](const kit::V3d& at) {
        longest = std::max(longest, Flat(last, at));
        last = at;
        return true;
    });
    return longest;
}

// A face of a thin solid, where the hero is put before it: `on` a point of
// it at the feet, `normal` its outward way (horizontal).
struct ThinFace {
    const char* what;
    kit::V3d on;
    kit::V3d normal;
};

// The shut inner door (8 thick, x 1446 to 1454) from either room; the
// crate's east face by its south-east corner (the crate 100 on each side about
// (950, 645)); the free-standing wall's long faces (60 thick, z 255 to 315).
const ThinFace kThinFaces[] = {
    {"the shut door's east face, from room A", {1446.0f, 4.0f, 1150.0f}, {-1.0f, 0.0f, 0.0f}},
    {"the shut door's west face, from room B", {1454.0f, 4.0f, 1150.0f}, {1.0f, 0.0f, 0.0f}},
    {"the crate's east face by its corner", {900.0f, 0.0f, 605.0f}, {-1.0f, 0.0f, 0.0f}},
    {"the free-standing wall's south face", {120.0f, 0.0f, 255.0f}, {0.0f, 0.0f, -1.0f}},
    {"the free-standing wall's north face", {100.0f, 0.0f, 315.0f}, {0.0f, 0.0f, 1.0f}},
};

}  // namespace

// The hero put with his axis 5, 8 or 12 before a face of a thin solid (his
// body 17, 14 or 10 into it), facing it, and walked with the up arrow
// (into it) or the left (along it) for a quarter of a second at 5, 10, 30 and 240
// frames a second: his axis never crosses the face, and he ends out of the
// solid on that side. Before, the solid's far face counted as the face he
// was inside (his axis behind it, right over it), and its way out, the
// nearest "inside", took him through: from room A into room B (x 1476 to
// 1496), through the crate and through the wall. Costs about 20 s.
TEST(StageHeroBody, PutAgainstAThinSolidHeComesOutOnTheSideHisAxisStands)
{
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    const float reach = Reach(hero);
    ASSERT_GT(reach, 0.0f);
    for (const ThinFace& face : kThinFaces)
        for (float before : {5.0f, 8.0f, 12.0f})
            for (const char* key : {"VK_UP", "VK_LEFT"})
                for (int rate : kRates) {
                    SCOPED_TRACE(std::string(face.what) + ", " + std::to_string(int(before)) + " before it, " + key +
                                 ", " + std::to_string(rate) + " frames a second");
                    const kit::V3d start = face.on + face.normal * before;
                    PutBehindCamera(runner, hero, start, face.normal * -1.0f, rate);
                    float least = 1.0e30f;  // the nearest his axis came to the face's plane, on its side
                    kit::V3d end = start;
                    Hold(runner, hero, {key}, 0.25f, rate, [&](const kit::V3d& at) {
                        least = std::min(least, kit::V3dDot(at - face.on, face.normal));
                        end = at;
                        return true;
                    });
                    EXPECT_GT(least, 0.0f) << "across, to " << end.x << ", " << end.z;
                    EXPECT_GT(kit::V3dDot(end - face.on, face.normal), reach - 0.5f)
                        << "not out, at " << end.x << ", " << end.z;
                }
    runner.Leave();
}

// The standing dummy 10, 20 or 30 from the hero's axis (their bodies 36, 26
// or 16 in each other) on each side and each diagonal of him, the hero facing
// it, the up arrow held at 5, 10, 30 and 240 frames a second: he never comes
// nearer its axis than he started, is out of it within a second, and no
// frame moves him further than a walking step at that rate. Before, from its
// east side 30 off he went in to 3 from its centre, stood there 0.8 s and came
// out 78 on its far side; from other sides the way out threw him 95 to 104
// sideways in one frame. Costs about 8 s.
TEST(StageHeroBody, PutInsideAnotherCharacterHeWalksOutOfIt)
{
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    GrActor* dummy = stagetest::ModuleActor("__main__", "dummy");
    ASSERT_NE(dummy, nullptr);
    const float reach = Reach(hero) + Reach(dummy);
    ASSERT_GT(reach, 40.0f);
    // On the sand beyond the gate, clear of everything else.
    const kit::V3d centre{1000.0f, 0.0f, -400.0f};
    Console("spy scenaric.SetPosition(dummy, vertex(1000.0, 0.0, -400.0))");
    for (int rate : kRates) {
        const float walk = WalkingStep(runner, hero, rate);
        ASSERT_GT(walk, 0.0f) << rate << " frames a second";
        for (int k = 0; k < 8; ++k)
            for (float apart : {10.0f, 20.0f, 30.0f}) {
                SCOPED_TRACE("from " + std::to_string(k * 45) + " degrees, " + std::to_string(int(apart)) +
                             " from its axis, " + std::to_string(rate) + " frames a second");
                const float a = float(k) * 0.78539816f;
                const kit::V3d side{std::cos(a), 0.0f, std::sin(a)};
                const kit::V3d start = centre + side * apart;
                PutBehindCamera(runner, hero, start, side * -1.0f, rate);
                float nearest = 1.0e30f, longest = 0.0f;
                int frames = 0;
                bool out = false;
                kit::V3d last = start;
                Hold(runner, hero, {"VK_UP"}, 1.0f, rate, [&](const kit::V3d& at) {
                    ++frames;
                    nearest = std::min(nearest, Flat(at, centre));
                    longest = std::max(longest, Flat(last, at));
                    last = at;
                    out = Flat(at, centre) > reach - 0.5f;
                    return !out;
                });
                EXPECT_GE(nearest, apart - 0.01f) << "nearer its axis than he started";
                EXPECT_TRUE(out) << "still in it after a second, " << Flat(last, centre) << " from its axis";
                EXPECT_LE(longest, walk * 1.05f + 0.05f) << "a frame's push longer than a walking step (" << walk << ")";
                EXPECT_LE(frames, rate) << "out only after a second";
            }
    }
    runner.Leave();
}

namespace {

// What the hero is run into: `put` places it (a console line, or nothing),
// `from` is where he starts and `at` the point he runs towards.
struct StopCase {
    const char* what;
    const char* put;
    kit::V3d from;
    kit::V3d at;
    // He starts turned this far (degrees, towards +z) from the way he runs,
    // the camera behind the way: he turns as he sets off, and meets the
    // character a little aside of its middle.
    float turned = 0.0f;
};

const StopCase kStops[] = {
    {"the standing dummy", "spy scenaric.SetPosition(dummy, vertex(1000.0, 0.0, -400.0))", {800.0f, 0.0f, -400.0f},
     {1000.0f, 0.0f, -400.0f}},
    {"the guard",
     "spy exec(\"def _stands():\\n while 1:\\n  scenaric.Next()\\n\"); "
     "scenaric.SetExecute(mission01.guard, _stands); scenaric.NeedStateUpdate(mission01.guard); "
     "scenaric.SetPosition(mission01.guard, vertex(1400.0, 0.0, -400.0))",
     {1600.0f, 0.0f, -400.0f}, {1400.0f, 0.0f, -400.0f}},
    {"the building's south wall", "", {1420.0f, 0.0f, 690.0f}, {1420.0f, 0.0f, 890.0f}},
    {"the stone pillar", "", {1550.0f, 0.0f, 600.0f}, {1750.0f, 0.0f, 600.0f}},
    // In the courtyard, run at from 300 off: at full speed when he meets it;
    // and started turned aside, as a player finds him.
    {"the standing dummy run at from 300 off", "spy scenaric.SetPosition(dummy, vertex(1550.0, 0.0, 300.0))",
     {1850.0f, 0.0f, 300.0f}, {1550.0f, 0.0f, 300.0f}},
    {"the standing dummy run at from 300 off, started turned a quarter", "", {1850.0f, 0.0f, 300.0f},
     {1550.0f, 0.0f, 300.0f}, 90.0f},
    {"the standing dummy run at from 300 off, started turned an eighth the other way", "", {1850.0f, 0.0f, 300.0f},
     {1550.0f, 0.0f, 300.0f}, -45.0f},
};

// Every rate a player's machine may run at, from a hitch to a fast screen.
constexpr int kStopRates[] = {5, 10, 15, 20, 30, 60, 144, 240};

}  // namespace

// The hero run (the up arrow with Shift) from 200 off straight at the
// standing dummy, the guard (held where he stands), the building's south
// wall and the stone pillar, and from 300 off at the dummy in the courtyard,
// the keys held 2.5 s, at 5, 10, 15, 20, 30, 60, 144 and 240 frames a second:
// he stops at the same place within 3 at every rate, a character touching
// it (their bodies apart by less than 1), and stays there (within 1) for the
// last second of the held keys; started turned aside from the way, he meets
// the dummy a little aside of its middle and stops touching it all the same.
// Before, a character met was slid round like a wall whatever the angle: a
// few units aside of its middle he was carried round it and ran on (at every
// rate, started turned a quarter or an eighth). Before, his body
// was measured from each frame's pose and met the dummy's by their swinging
// limbs: at 10 frames a second he turned off 136 from its centre and ran
// round it; at 30 and 240 he shook against it, 6 in x and up to 12 in z every
// tenth of a second. Costs about 17 s.
TEST(StageHeroBody, RunIntoACharacterAWallOrAPillarHeStopsAtOnePlaceAndStaysThere)
{
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner, true);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    for (const StopCase& c : kStops) {
        SCOPED_TRACE(c.what);
        if (*c.put) {
            EXPECT_EQ(Console(c.put), "");
            ASSERT_TRUE(runner.Step(2));
        }
        std::vector<kit::V3d> stops;
        // The character run at, if it is one: he stops touching it.
        GrActor* character = nullptr;
        if (std::string(c.what).find("dummy") != std::string::npos)
            character = stagetest::ModuleActor("__main__", "dummy");
        else if (std::string(c.what).find("guard") != std::string::npos)
            character = stagetest::ModuleActor("mission01", "guard");
        for (int rate : kStopRates) {
            SCOPED_TRACE(std::to_string(rate) + " frames a second");
            PutBehindCamera(runner, hero, c.from, Unit(c.at - c.from), rate);
            if (c.turned != 0.0f) {
                const kit::V3d way = Unit(c.at - c.from);
                const float a = c.turned * 0.017453293f;
                PlaceHero(hero, c.from,
                          {way.x * std::cos(a) - way.z * std::sin(a), 0.0f, way.x * std::sin(a) + way.z * std::cos(a)});
            }
            std::vector<kit::V3d> path;
            Hold(runner, hero, {"VK_UP", "VK_SHIFT"}, 2.5f, rate, [&](const kit::V3d& at) {
                path.push_back(at);
                return true;
            });
            ASSERT_FALSE(path.empty());
            const kit::V3d stop = path.back();
            EXPECT_GT(Flat(c.from, stop), 100.0f) << "he did not run, at " << stop.x << ", " << stop.z;
            float moved = 0.0f;
            for (size_t i = path.size() - std::min<size_t>(path.size(), size_t(rate)); i < path.size(); ++i)
                moved = std::max(moved, Flat(path[i], stop));
            EXPECT_LE(moved, 1.0f) << "not still in the last second, at " << stop.x << ", " << stop.z;
            if (character) {
                const float apart = Flat(stop, PositionOf(character)) - Reach(hero) - Reach(character);
                EXPECT_TRUE(apart > -0.5f && apart < 1.0f)
                    << "not touching it: their bodies " << apart << " apart, at " << stop.x << ", " << stop.z;
            }
            stops.push_back(stop);
        }
        for (size_t i = 1; i < stops.size() && c.turned == 0.0f; ++i)
            EXPECT_LE(Flat(stops[i], stops[0]), 3.0f)
                << "stopped at " << stops[i].x << ", " << stops[i].z << " at " << kStopRates[i]
                << " frames a second, at " << stops[0].x << ", " << stops[0].z << " at " << kStopRates[0];
    }
    runner.Leave();
}

// On the ramp (rising north from z 400 to 1000, x 250 to 450) by either side
// edge: walked to the edge with the arrow towards it for 1.5 s, then with the
// up arrow for 2 s, uphill (from (440, 135, 805) and (260, 135, 805), facing
// north) and downhill (from (440, 180, 940) and (260, 180, 940), facing
// south), at 5, 10, 30 and 240 frames a second, he goes on along the edge and
// stays on the ramp: the rim between the slope and its side, which the body
// overhangs there, holds nothing. Costs about 8 s.
TEST(StageHeroBody, AlongEitherEdgeOfTheRampHeWalksUpAndDown)
{
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    struct Edge {
        const char* what;
        kit::V3d start;
        kit::V3d facing;
        const char* toward;  // the arrow towards the edge (a character's left is +x facing north)
    };
    const Edge edges[] = {
        {"up the west edge", {440.0f, 135.0f, 805.0f}, {0.0f, 0.0f, 1.0f}, "VK_LEFT"},
        {"up the east edge", {260.0f, 135.0f, 805.0f}, {0.0f, 0.0f, 1.0f}, "VK_RIGHT"},
        {"down the west edge", {440.0f, 180.0f, 940.0f}, {0.0f, 0.0f, -1.0f}, "VK_RIGHT"},
        {"down the east edge", {260.0f, 180.0f, 940.0f}, {0.0f, 0.0f, -1.0f}, "VK_LEFT"},
    };
    for (const Edge& e : edges)
        for (int rate : kRates) {
            SCOPED_TRACE(std::string(e.what) + ", " + std::to_string(rate) + " frames a second");
            PutBehindCamera(runner, hero, e.start, e.facing, rate);
            Hold(runner, hero, {e.toward}, 1.5f, rate, [](const kit::V3d&) { return true; });
            const kit::V3d atEdge = PositionOf(hero);
            // At the edge, on the ramp.
            EXPECT_GT(atEdge.y, 50.0f) << "off the ramp, at " << atEdge.x << ", " << atEdge.y << ", " << atEdge.z;
            EXPECT_GT(std::fabs(atEdge.x - 350.0f), 80.0f) << "not at the edge, at " << atEdge.x;
            // Then along it: the up arrow walks him the way he faced.
            PutBehindCamera(runner, hero, atEdge, e.facing, rate);
            float lowest = atEdge.y;
            Hold(runner, hero, {"VK_UP"}, 2.0f, rate, [&](const kit::V3d& at) {
                lowest = std::min(lowest, at.y);
                return true;
            });
            const kit::V3d end = PositionOf(hero);
            EXPECT_GT(kit::V3dDot(end - atEdge, e.facing), 100.0f)
                << "no headway along the edge, from " << atEdge.x << ", " << atEdge.z << " to " << end.x << ", "
                << end.z;
            // Never off the ramp's side: on it, or on the platform it leads to.
            EXPECT_GT(lowest, 20.0f) << "off the ramp";
            EXPECT_GE(end.x, 250.0f - 1.0f);
            EXPECT_LE(end.x, 450.0f + 1.0f);
        }
    runner.Leave();
}

namespace {

// Frame lengths, taken in turn: a steady rate, or the uneven frames of the
// windowed game (a frame of 1/14 s among ones of 1/240).
struct Pace {
    const char* what;
    std::vector<double> frames;
};

const Pace kEdgePaces[] = {
    {"5 frames a second", {1.0 / 5}},
    {"10 frames a second", {1.0 / 10}},
    {"30 frames a second", {1.0 / 30}},
    {"60 frames a second", {1.0 / 60}},
    {"240 frames a second", {1.0 / 240}},
    {"uneven frames", {1.0 / 14, 1.0 / 75, 1.0 / 40, 1.0 / 160, 1.0 / 25, 1.0 / 240, 1.0 / 55, 1.0 / 100}},
};

// `keys` held for `seconds` at `pace` (nothing held: the hero left to
// himself), `each` told where he stands after every frame (false: enough).
void HoldAtPace(StageRunner& runner, VarekSolvane* hero, const std::vector<const char*>& keys, double seconds,
                const Pace& pace, const std::function<bool(const kit::V3d&)>& each)
{
    for (const char* key : keys)
        runner.Hold(key, runner.Frame(), runner.Frame() + 1000000);
    double elapsed = 0.0;
    for (size_t i = 0; elapsed < seconds - 1.0e-6; ++i) {
        const double frame = pace.frames[i % pace.frames.size()];
        ASSERT_TRUE(runner.Step(1, frame));
        elapsed += frame;
        if (!each(PositionOf(hero)))
            break;
    }
    runner.ReleaseAll();
}

// The ramp's top at `z` (0 at its foot, z 400; 200 at its top, z 1000, where
// the platform's top goes on).
float RampTop(float z) { return std::clamp((z - 400.0f) / 3.0f, 0.0f, 200.0f); }

}  // namespace

// The ramp's side edges walked by keys as a player walks them: the hero put
// on the ramp facing up or down it, the camera following him from behind,
// the arrow towards a side held 1.5 s (he turns and walks to the edge, the
// camera swinging after him; at 5 frames a second on until he is there),
// then, after 0.3 s, the up arrow until he is over the top onto the platform
// or past the foot onto the ground (at most 7 s: at 5 frames a second he
// walks slower), at 5, 10, 30, 60 and 240 frames a second and with uneven
// frames. The up arrow walks him the way the camera looks, which leans
// towards the side he walked to: he goes on along the edge, never off its
// side, up it over the ramp's top, or down it past its foot; or, where the
// side is as high as a jump down (one or two metres) and he leans far enough
// over it, he jumps down it as anywhere else. Before, every step that leant
// over the edge was refused whole by the ground snap (no ground within his
// feet's reach under its end): he stood still at the edge while the arrow
// was held. Costs about 25 s.
TEST(StageHeroBody, WalkedToASideEdgeOfTheRampBehindTheFollowingCameraHeGoesOnAlongIt)
{
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    struct Edge {
        const char* what;
        kit::V3d start;
        float facing;        // +1 up the ramp (north), -1 down it
        const char* toward;  // the arrow towards the side
        float side;          // the side's x
    };
    const Edge edges[] = {
        {"up the east edge", {440.0f, 135.0f, 805.0f}, 1.0f, "VK_RIGHT", 250.0f},
        {"up the west edge", {440.0f, 135.0f, 805.0f}, 1.0f, "VK_LEFT", 450.0f},
        {"down the west edge", {260.0f, 180.0f, 940.0f}, -1.0f, "VK_RIGHT", 450.0f},
        {"down the east edge", {260.0f, 180.0f, 940.0f}, -1.0f, "VK_LEFT", 250.0f},
    };
    for (const Edge& e : edges)
        for (const Pace& pace : kEdgePaces) {
            SCOPED_TRACE(std::string(e.what) + ", " + pace.what);
            // Put as the console puts him, the camera behind him, left to
            // settle.
            PlaceHero(hero, e.start, {0.0f, 0.0f, e.facing});
            hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
            ASSERT_TRUE(runner.CameraBehindHero());
            HoldAtPace(runner, hero, {}, 1.0, pace, [](const kit::V3d&) { return true; });
            HoldAtPace(runner, hero, {e.toward}, 1.5, pace, [](const kit::V3d&) { return true; });
            // At 5 frames a second the turn towards the side takes longer:
            // the arrow stays held until he is there (at most 1.5 s more).
            if (std::fabs(PositionOf(hero).x - e.side) > 1.0f)
                HoldAtPace(runner, hero, {e.toward}, 1.5, pace,
                           [&](const kit::V3d& at) { return std::fabs(at.x - e.side) > 1.0f; });
            HoldAtPace(runner, hero, {}, 0.3, pace, [](const kit::V3d&) { return true; });
            const kit::V3d atEdge = PositionOf(hero);
            ASSERT_LT(std::fabs(atEdge.x - e.side), 6.0f)
                << "not at the edge, at " << atEdge.x << ", " << atEdge.y << ", " << atEdge.z;
            ASSERT_GT(atEdge.y, RampTop(atEdge.z) - 3.0f) << "off the ramp, at " << atEdge.y;
            // Along the edge: the way he walks leans towards the side. Where
            // the side stands higher than his feet reach down (the ramp's top
            // 30 above the ground), he never goes over it nor below the top.
            const float outward = e.side < 350.0f ? -1.0f : 1.0f;
            float leaning = 0.0f, over = 0.0f, below = 0.0f;
            kit::V3d worst = atEdge, jumped{};
            bool jumping = false;
            HoldAtPace(runner, hero, {"VK_UP"}, 7.0, pace, [&](const kit::V3d& at) {
                if (firstlevel::StateOf(hero) == HEROSTATE_NORMAL_JUMP_DOWN_WEAPON) {
                    jumping = true;
                    jumped = at;
                    return false;
                }
                kit::V3d ahead{};
                hero->GetNode()->GetWorldAt(&ahead);
                leaning = std::max(leaning, ahead.x * outward);
                if (RampTop(at.z) > 30.0f && at.z < 1000.0f) {
                    const float o = (at.x - e.side) * outward, b = RampTop(at.z) - at.y;
                    if (o > over || b > below)
                        worst = at;
                    over = std::max(over, o);
                    below = std::max(below, b);
                }
                return e.facing > 0.0f ? at.z < 1060.0f : at.z > 360.0f;
            });
            const kit::V3d end = PositionOf(hero);
            EXPECT_GT(leaning, 0.05f) << "the up arrow no longer leans towards the side: this walks no edge";
            if (jumping)
                EXPECT_TRUE(e.facing < 0.0f && (std::fabs(RampTop(jumped.z) - 100.0f) < 25.0f ||
                                                std::fabs(RampTop(jumped.z) - 200.0f) < 25.0f))
                    << "jumped down where the side is " << RampTop(jumped.z) << " high, at " << jumped.x << ", "
                    << jumped.y << ", " << jumped.z;
            else if (e.facing > 0.0f)
                EXPECT_TRUE(end.z >= 1060.0f && end.y > 195.0f)
                    << "not over the top onto the platform: from " << atEdge.x << ", " << atEdge.y << ", " << atEdge.z
                    << " to " << end.x << ", " << end.y << ", " << end.z;
            else
                EXPECT_TRUE(end.z <= 360.0f && end.y < 5.0f)
                    << "not past the foot onto the ground: from " << atEdge.x << ", " << atEdge.y << ", " << atEdge.z
                    << " to " << end.x << ", " << end.y << ", " << end.z;
            EXPECT_LE(over, 1.0f) << "over the side, at " << worst.x << ", " << worst.y << ", " << worst.z;
            EXPECT_LE(below, 3.0f) << "below the ramp's top, at " << worst.x << ", " << worst.y << ", " << worst.z;
            std::printf("%s, %s: at the edge %.2f, %.2f, %.2f; %s %.2f, %.2f, %.2f\n", e.what, pace.what, atEdge.x,
                        atEdge.y, atEdge.z, jumping ? "jumps down at" : "ends at", (jumping ? jumped : end).x,
                        (jumping ? jumped : end).y, (jumping ? jumped : end).z);
        }
    runner.Leave();
}

namespace {

// The rates of kStopRates as paces, and uneven frames.
std::vector<Pace> EveryPace()
{
    std::vector<Pace> paces;
    for (int rate : kStopRates)
        paces.push_back({nullptr, {1.0 / rate}});
    paces.push_back(kEdgePaces[std::size(kEdgePaces) - 1]);
    return paces;
}

std::string PaceName(const Pace& pace)
{
    return pace.what ? std::string(pace.what) : std::to_string(int(std::lround(1.0 / pace.frames[0]))) + " frames a second";
}

// How deep the hero's body stands in anything about it (the level, the
// solid props, another character's body): 0 when clear.
float DepthInSolids(VarekSolvane* hero)
{
    GrCapsule body;
    return GrGetBody(hero->GetNode(), &body) ? bodytest::DeepestOverlap(hero, body) : 0.0f;
}

}  // namespace

// The ramp run up by keys: the hero put at (400, 0, 250), south of its foot,
// facing north up it, the camera behind him, Shift and the up arrow held
// until he is on the platform beyond its top (4 s at most), at every rate
// from 5 to 240 frames a second and with uneven frames: in no frame is he
// under the slope's surface where he stands over the ramp, nor his body in
// anything, and he runs onto the platform. Before, at 5 frames a second his
// steps of 100 rose 33 up the slope, further than his feet reach (25): the
// ground under each step's end was looked for about the height he stood at,
// under the slope, and found the courtyard's floor there; he ran at y 0
// from z 570 to 970, 57 to 190 under the slope, and climbed the platform's
// face from inside the ramp.
TEST(StageHeroBody, RunUpTheRampHeIsNeverUnderItsSlopeAtAnyFrameRate)
{
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    // Each frame's time as it comes (the game clock cuts a frame longer than
    // a tenth of a second to a tenth unless a dialog has it otherwise, or
    // the console): at 5 frames a second, steps of a fifth of a second.
    const BkInt32 clipping = BkGameTimer::Get()->SetDelayClipping(0);
    for (const Pace& pace : EveryPace()) {
        SCOPED_TRACE(PaceName(pace));
        PlaceHero(hero, {400.0f, 0.0f, 250.0f}, {0.0f, 0.0f, 1.0f});
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.CameraBehindHero());
        HoldAtPace(runner, hero, {}, 0.5, pace, [](const kit::V3d&) { return true; });
        float below = 0.0f, deepest = 0.0f;
        kit::V3d under{}, in{};
        HoldAtPace(runner, hero, {"VK_UP", "VK_SHIFT"}, 4.0, pace, [&](const kit::V3d& at) {
            if (at.x > 250.0f && at.x < 450.0f && at.z > 400.0f && at.z < 1000.0f && RampTop(at.z) - at.y > below) {
                below = RampTop(at.z) - at.y;
                under = at;
            }
            if (const float depth = DepthInSolids(hero); depth > deepest) {
                deepest = depth;
                in = at;
            }
            return at.z < 1100.0f;
        });
        const kit::V3d end = PositionOf(hero);
        EXPECT_LE(below, 1.0f) << "under the slope, at " << under.x << ", " << under.y << ", " << under.z;
        EXPECT_LE(deepest, 0.5f) << "the body in a solid, at " << in.x << ", " << in.y << ", " << in.z;
        EXPECT_TRUE(end.z >= 1100.0f && end.y > 199.0f)
            << "not on the platform: at " << end.x << ", " << end.y << ", " << end.z;
    }
    BkGameTimer::Get()->SetDelayClipping(clipping);
    runner.Leave();
}

namespace {

// A place where the hero is put wedged: between two solids no single least
// move clears, or inside one beside another.
struct Wedge {
    const char* what;
    kit::V3d at;
    bool finest;  // tried at 240 frames a second too (its frames cost the most)
};

const Wedge kWedges[] = {
    // The gap, 15 wide, between the wall to hug's north face (z 315) and the
    // rock pillar (x 150..185, z 330..365) by the wall's west end: the body,
    // 44 wide, stands in both faces.
    {"the gap's middle", {167.5f, 0.0f, 322.5f}, true},
    {"the gap by the pillar's east face", {153.0f, 0.0f, 318.0f}, false},
    {"the gap by the pillar's west face", {182.0f, 0.0f, 327.0f}, false},
    // The pocket between room A's two crates (the second turned 25 degrees)
    // and its north wall.
    {"the pocket between room A's crates and wall", {1140.0f, 4.0f, 1468.0f}, true},
    {"the pocket's east end", {1128.0f, 4.0f, 1472.0f}, false},
    // Inside the courtyard's stone pillar, on the side of the sentry's drum
    // beside it.
    {"inside the stone pillar", {1750.0f, 0.0f, 600.0f}, true},
    {"inside the stone pillar by the sentry's drum", {1762.0f, 0.0f, 628.0f}, false},
};

}  // namespace

// The hero put where the level wedges his body (in the gap between the wall
// to hug and the rock pillar, in the pocket between room A's crates and its
// north wall, inside the stone pillar beside the sentry's drum), then the
// keys a player tries, at 5, 10, 30 and (a place of each) 240 frames a
// second: the left arrow a third of a second, then the right; after that
// his body stands clear of everything, and an arrow held a second (Shift
// too) runs him away from where he stood. Before, no least move cleared two
// faces almost back to back, and none was looked for further: in the gap,
// left then right left him at (147.9, 322.5), 14 into each face, where every
// arrow only turned him at every rate; the pocket held him for good; and
// inside the pillar the arrows left him in its base. Costs about 12 s.
TEST(StageHeroBody, PutWedgedBetweenSolidsHeComesOutAtHisNextStepAndWalksOn)
{
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    for (const Wedge& w : kWedges)
        for (int rate : kRates) {
            if (rate > 30 && !w.finest)
                continue;
            SCOPED_TRACE(std::string(w.what) + ", " + std::to_string(rate) + " frames a second");
            PutBehindCamera(runner, hero, w.at, {0.0f, 0.0f, 1.0f}, rate);
            Hold(runner, hero, {"VK_LEFT"}, 0.34f, rate, [](const kit::V3d&) { return true; });
            Hold(runner, hero, {"VK_RIGHT"}, 0.34f, rate, [](const kit::V3d&) { return true; });
            const kit::V3d out = PositionOf(hero);
            EXPECT_LE(DepthInSolids(hero), 0.5f) << "still wedged, at " << out.x << ", " << out.y << ", " << out.z;
            int away = 0;
            std::string tried;
            for (const char* key : {"VK_UP", "VK_LEFT", "VK_DOWN", "VK_RIGHT"}) {
                PutBehindCamera(runner, hero, out, {0.0f, 0.0f, 1.0f}, rate);
                Hold(runner, hero, {key, "VK_SHIFT"}, 1.0f, rate, [](const kit::V3d&) { return true; });
                const float ran = Flat(out, PositionOf(hero));
                away += ran > 30.0f;
                tried += " " + std::string(key) + " " + std::to_string(int(ran));
            }
            // (Out against a face, the arrow towards it stops there.)
            EXPECT_GE(away, 1) << "from " << out.x << ", " << out.z << " the arrows ran him:" << tried;
        }
    runner.Leave();
}

namespace {

// A way down a ledge: the hero put at `start` facing `facing`, then Space
// tapped (`walked`: the up arrow held) until the jump down starts.
struct JumpDown {
    const char* what;
    kit::V3d start, facing;
    bool walked;
};

const JumpDown kJumpsDown[] = {
    // The platform's north edge (z 1450), 2 m down to the strip before the
    // courtyard's north wall.
    {"off the platform's north edge", {400.0f, 200.0f, 1430.0f}, {0.0f, 0.0f, 1.0f}, false},
    {"walked off the platform's north edge", {300.0f, 200.0f, 1400.0f}, {0.0f, 0.0f, 1.0f}, true},
    // The platform's west edge (x 550) onto the wooden steps beside it.
    {"off the platform's west edge onto the steps", {546.6f, 200.0f, 1150.0f}, {1.0f, 0.0f, 0.0f}, false},
    // The steps' open west side (x 750), from the fifth step.
    {"walked off the steps' west side", {700.0f, 100.0f, 1150.0f}, {1.0f, 0.0f, 0.0f}, true},
    // The steps' top north, down to the strip behind them.
    {"walked off the steps' top", {720.0f, 200.0f, 1370.0f}, {0.0f, 0.0f, 1.0f}, true},
    // The low block's west end (x 1000) and its north side (z 350).
    {"walked off the low block's west end", {950.0f, 100.0f, 275.0f}, {1.0f, 0.0f, 0.0f}, true},
    {"off the low block's north side", {800.0f, 100.0f, 330.0f}, {0.0f, 0.0f, 1.0f}, false},
};

}  // namespace

// Each way down of the table at 5, 10, 30 and 240 frames a second, by keys:
// from the frame the keys go down until he stands again, the hero's body is
// never in the level, a prop or a character (deeper than 0.5), and he ends
// on the ground below. Before, the fall came down beside the ledge's face
// within the body's reach: 11.6 into the platform's north face at 10 frames
// a second, 4.4 into the steps' side at 5.
TEST(StageHeroBody, JumpingOrWalkingDownALedgeTheBodyNeverEntersItsFace)
{
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    for (const JumpDown& j : kJumpsDown)
        for (int rate : kRates) {
            SCOPED_TRACE(std::string(j.what) + ", " + std::to_string(rate) + " frames a second");
            const double frame = 1.0 / rate;
            PutBehindCamera(runner, hero, j.start, j.facing, rate);
            float deepest = 0.0f;
            kit::V3d in{};
            bool jumped = false;
            for (int i = 0; i < 6 * rate; ++i) {
                // (Space tapped every other frame: a tap is taken as it goes
                // down.)
                if (!jumped && (j.walked || i % 2 == 0))
                    runner.Hold(j.walked ? "VK_UP" : "VK_SPACE", runner.Frame(), runner.Frame());
                ASSERT_TRUE(runner.Step(1, frame));
                const BkUInt32 state = firstlevel::StateOf(hero);
                jumped = jumped || state == HEROSTATE_NORMAL_JUMP_DOWN_WEAPON;
                if (const float depth = DepthInSolids(hero); depth > deepest) {
                    deepest = depth;
                    in = PositionOf(hero);
                }
                if (jumped && state == HEROSTATE_NORMAL_WAIT_WEAPON)
                    break;
            }
            runner.ReleaseAll();
            const kit::V3d end = PositionOf(hero);
            EXPECT_TRUE(jumped) << "no jump down, at " << end.x << ", " << end.y << ", " << end.z;
            EXPECT_LT(end.y, j.start.y - 50.0f) << "not down, at " << end.x << ", " << end.y << ", " << end.z;
            EXPECT_LE(deepest, 0.5f) << "the body in a solid, at " << in.x << ", " << in.y << ", " << in.z;
        }
    runner.Leave();
}

// Put inside the courtyard's stone pillar beside the sentry's drum, the hero
// rolls (R, where the pillar's face stands at his back) and then runs left
// (Shift and the left arrow), at 5, 10 and 30 frames a second: after the
// roll and after the run his body stands clear of everything, and the run
// takes him away. Before, at 10 frames a second the
// roll left him 23 into the pillar's base and 10 into the sentry's barrel,
// and the run did not move him.
TEST(StageHeroBody, PutInsideTheStonePillarARollAndARunBringHimOut)
{
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    for (int rate : {5, 10, 30})
        for (const kit::V3d& at : {kit::V3d{1750.0f, 0.0f, 600.0f}, kit::V3d{1762.0f, 0.0f, 628.0f}}) {
            SCOPED_TRACE("from " + std::to_string(int(at.x)) + ", " + std::to_string(int(at.z)) + " at " +
                         std::to_string(rate) + " frames a second");
            PutBehindCamera(runner, hero, at, {0.0f, 0.0f, 1.0f}, rate);
            runner.Press("VK_R", 2);
            Hold(runner, hero, {}, 1.5f, rate, [](const kit::V3d&) { return true; });
            // (With no wall at his back there is no roll, and no step yet.)
            const kit::V3d rolled = PositionOf(hero);
            if (Flat(at, rolled) > 1.0f) {
                EXPECT_LE(DepthInSolids(hero), 0.5f) << "in a solid after the roll, at " << rolled.x << ", "
                                                     << rolled.z;
            }
            Hold(runner, hero, {"VK_LEFT", "VK_SHIFT"}, 1.0f, rate, [](const kit::V3d&) { return true; });
            const kit::V3d ran = PositionOf(hero);
            EXPECT_LE(DepthInSolids(hero), 0.5f) << "in a solid after the run, at " << ran.x << ", " << ran.z;
            EXPECT_GT(Flat(rolled, ran), 30.0f) << "the run did not take him away from " << rolled.x << ", "
                                                << rolled.z;
        }
    runner.Leave();
}
