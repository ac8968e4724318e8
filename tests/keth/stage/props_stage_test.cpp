// The first level's props are solid to a walking character by their own
// shape, as they are drawn: the hero walked by the up arrow into each of
// them from several sides, at 10 and at 240 frames a second, stops with his
// body against what is drawn, never inside it (and short of it by no more
// than a frame's step). And the
// path finder's zones keep clear of the barrels the level script stands in
// the courtyard, so that walkers and guards plan round them (the level's own
// props: tests/levelview/walker_test.cpp). Before, the stone pillars, the
// benches and the signpost were solid to the camera alone and the barrels
// and the trough to nothing: he walked half into a column, had a bench's
// seat through his thighs and walked through the sign.
#include "actors/kesmallactors.h"
#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"

#include "bodyoverlap.h"

#include "firstlevel.h"
#include "herotables.h"
#include "stagenodes.h"
#include "stagerunner.h"

#include "grastarpathfinder.h"
#include "grbodysweep.h"
#include "grcontactmove.h"
#include "grstatemachine.h"
#include "w3danimobject.h"
#include "w3dnode.h"
#include "w3dobject.h"
#include "wcollision.h"
#include "wcollisionset.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/collision.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using firstlevel::PositionOf;
using herotest::PlaceHero;
using stagetest::StageRunner;

using Triangle = std::array<kit::V3d, 3>;

// The hero's top speed on foot, centimetres a second.
constexpr float kTopSpeed = 500.0f;
// How far his limbs reach beyond the body that meets the level (his trunk)
// as he walks: a foot swung forward, a forearm's swing.
constexpr float kStride = 30.0f;

// The triangles a node draws, in world space: its atomics that render (a
// collideable object's collision atomics live in a clump of their own, which
// the node's atomics leave out).
std::vector<Triangle> DrawnTriangles(W3dNode* node)
{
    std::vector<Triangle> triangles;
    if (!node)
        return triangles;
    node->ForAllAtomics(
        [](W3dNode*, kit::Atomic* atomic, void* data) -> BkInt32 {
            auto* out = static_cast<std::vector<Triangle>*>(data);
            kit::Geometry* g = atomic->GetGeometry();
            if (!(atomic->GetFlags() & kit::AtomicRender) || !g || !atomic->GetFrame())
                return 1;
            const kit::Matrix* m = atomic->GetFrame()->GetLTM();
            const kit::V3d* p = g->GetMorphTarget(0)->positions;
            for (int t = 0; t < g->TriangleCount(); ++t) {
                const kit::Triangle& tri = g->GetTriangles()[t];
                out->push_back({kit::V3dTransformPoint(p[tri.v[0]], *m), kit::V3dTransformPoint(p[tri.v[1]], *m),
                                kit::V3dTransformPoint(p[tri.v[2]], *m)});
            }
            return 1;
        },
        &triangles);
    return triangles;
}

// The drawn object standing at (x, z) on the ground (within 1), anywhere in
// the stage's scene: the level's props and the objects of the script's
// actors alike.
W3dObject* ObjectAt(W3dNode* node, float x, float z)
{
    if (!node)
        return nullptr;
    if (auto* object = BkCast<W3dObject>(node); object && object->GetClump()) {
        kit::V3d at;
        object->GetWorldPosition(&at);
        if (std::fabs(at.x - x) < 1.0f && std::fabs(at.z - z) < 1.0f && std::fabs(at.y) < 5.0f)
            return object;
    }
    for (W3dNode* child : node->GetChildren())
        if (W3dObject* found = ObjectAt(child, x, z))
            return found;
    return nullptr;
}

// The least of each sphere's distance to the triangles less its radius.
float SpheresGap(const std::vector<kit::Sphere>& spheres, const std::vector<Triangle>& triangles)
{
    float gap = 1.0e30f;
    for (const kit::Sphere& s : spheres)
        for (const Triangle& t : triangles)
            gap = std::min(gap, kit::V3dLength(s.center - kit::ClosestPointOnTriangle(s.center, t[0], t[1], t[2])) -
                                    s.radius);
    return gap;
}

// How far the hero stands from the triangles: `parts` false, his body as
// the contact move carries it (the upright capsule about his trunk, taken
// as spheres a unit apart along its axis); true, his finest collision
// volumes (his parts, limbs included). Below 0 it is inside what they draw.
float Gap(GrActor* hero, const std::vector<Triangle>& triangles, bool parts)
{
    std::vector<kit::Sphere> spheres;
    if (!parts) {
        GrCapsule body;
        if (!GrGetBody(hero->GetNode(), &body))
            return 1.0e30f;
        for (float y = body.low;; y = std::min(y + 1.0f, body.high)) {
            spheres.push_back({{body.axis.x, y, body.axis.z}, body.radius});
            if (y >= body.high)
                break;
        }
        return SpheresGap(spheres, triangles);
    }
    WCollisionSet& set = hero->GetNode()->GetCollisionSet();
    for (BkInt32 l = 0; l < set.GetLevelCount(); ++l)
        for (WCollisionVolume* v : *set.GetLevel(l))
            if (v->m_children.empty())
                spheres.push_back(v->GetWorldSphere());
    return SpheresGap(spheres, triangles);
}

// A prop walked into: where it stands, and where the hero starts each walk
// straight at its middle (on every side that a character reaches: a prop
// against a wall, or closer to another than he is wide, is walked into
// from the sides left).
struct Prop {
    const char* name;
    float x, z;
    std::vector<std::array<float, 2>> starts;
};

// The props of the first level, those of its script (the barrel under the
// sentry gun and the explosive barrel) among them, and a crate of the stack,
// solid before.
const Prop kProps[] = {
    {"the stone pillar", 1750.0f, 600.0f, {{1890, 600}, {1750, 380}, {1530, 600}, {1595, 445}}},
    {"the stone pillar on the sand", 1500.0f, -280.0f, {{1720, -280}, {1280, -280}}},
    {"the signpost", 1130.0f, 215.0f, {{1130, 435}, {1350, 215}, {1130, 95}, {1285, 370}}},
    {"room A's bench", 1360.0f, 1465.0f, {{1360, 1245}, {1290, 1275}}},
    {"the water trough", 1940.0f, 150.0f, {{1720, 150}, {1750, 260}, {1785, 305}}},
    {"room B's bench", 1560.0f, 1380.0f, {{1760, 1380}, {1560, 1180}}},
    {"room B's south barrel", 1820.0f, 980.0f, {{1820, 1180}, {1620, 980}, {1680, 1120}}},
    {"room B's north barrel", 1830.0f, 1420.0f, {{1830, 1220}, {1670, 1420}}},
    {"the sentry gun's base", 1780.0f, 680.0f, {{1620, 700}, {1860, 800}}},
    {"the explosive barrel", 1650.0f, 850.0f, {{1650, 650}, {1477, 750}, {1550, 677}}},
    {"a crate of the stack", 850.0f, 520.0f, {{1049, 499}}},
};

// The stage entered without the characters that walk about (the walker and
// the guard) and with the sentry's talk done, the hero in his normal wait.
VarekSolvane* EnterQuiet(StageRunner& runner)
{
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    if (hero && !runner.Step(2))
        return nullptr;
    return hero;
}

TEST(PropsStage, EachPropStopsTheHeroWalkedIntoItByItsDrawnShapeAtEveryRate)
{
    StageRunner runner;
    VarekSolvane* hero = EnterQuiet(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    for (const Prop& prop : kProps) {
        SCOPED_TRACE(prop.name);
        W3dObject* object = ObjectAt(stagetest::StageRoot(), prop.x, prop.z);
        ASSERT_NE(object, nullptr) << "nothing drawn stands at " << prop.x << ", " << prop.z;
        const std::vector<Triangle> drawn = DrawnTriangles(object);
        ASSERT_FALSE(drawn.empty());
        kit::V3d base;
        object->GetWorldPosition(&base);
        const float floor = base.y;
        // Every side at 10 frames a second, the first at 240 too (a stage
        // frame costs the same at any rate: 240 of them to a second).
        for (const int rate : {10, 240}) {
            const double seconds = 1.0 / rate;
            const size_t sides = rate == 10 ? prop.starts.size() : 1;
            for (size_t side = 0; side < sides; ++side) {
                const auto [x, z] = prop.starts[side];
                SCOPED_TRACE("from " + std::to_string(int(x)) + ", " + std::to_string(int(z)) + " at " +
                             std::to_string(rate) + " frames a second");
                const kit::V3d start{x, floor, z};
                kit::V3d facing{prop.x - x, 0.0f, prop.z - z};
                kit::V3dNormalize(&facing, facing);
                PlaceHero(hero, start, facing);
                hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
                // Looking over his shoulder the way he faces: the up arrow
                // walks him straight at the prop.
                ASSERT_TRUE(runner.HoldCamera(start + kit::V3d{0.0f, 250.0f, 0.0f} - facing * 300.0f,
                                              facing + kit::V3d{0.0f, -0.4f, 0.0f}));
                ASSERT_TRUE(runner.Step(2, seconds));
                ASSERT_GT(Gap(hero, drawn, false), 20.0f) << "he starts clear of it";
                // The up arrow held 2 s: he reaches it within the first
                // (from about 2 m away) and leans on it for the rest.
                const int frames = 2 * rate;
                float deepestBody = 1.0e30f, deepestPart = 1.0e30f;
                for (int frame = 0; frame < frames; ++frame) {
                    runner.Hold("VK_UP", runner.Frame(), runner.Frame());
                    ASSERT_TRUE(runner.Step(1, seconds));
                    deepestBody = std::min(deepestBody, Gap(hero, drawn, false));
                    deepestPart = std::min(deepestPart, Gap(hero, drawn, true));
                }
                const kit::V3d at = PositionOf(hero);
                const float body = Gap(hero, drawn, false);
                // His body never inside what is drawn; a limb no further in
                // than its stride reaches beyond the body (a foot swung
                // forward over a pillar's base).
                EXPECT_GT(deepestBody, -0.5f) << "the hero went " << -deepestBody << " into it, at " << at.x << ", "
                                              << at.z;
                EXPECT_GT(deepestPart, -kStride) << "a limb of the hero went " << -deepestPart << " into it, at "
                                                 << at.x << ", " << at.z;
                // Stopped against it (or sliding along a face walked into at
                // a slant): his body touches what is drawn, short of it by no
                // more than one frame's step at his top speed (the contact
                // move refuses whole a step that would end in it).
                const float near = 3.0f + kTopSpeed / float(rate);
                EXPECT_LT(body, near) << "the hero stopped " << body << " short of it, at " << at.x << ", " << at.z;
                EXPECT_NEAR(at.y, floor, 2.0f) << "he climbed it";
                runner.ReleaseAll();
                ASSERT_TRUE(runner.Step(rate / 5, seconds));
            }
        }
    }
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}

// The zones of the path finder hold no place, every 10 cm, where the hero
// standing would touch a barrel that the level script stands in the
// courtyard: a walker or a guard planning a path plans round them.
TEST(PropsStage, ThePathFindersZonesKeepClearOfTheScriptsBarrels)
{
    StageRunner runner;
    VarekSolvane* hero = EnterQuiet(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    auto* zones = BkCast<GrAStarPathfinder>(runner.Spy()->GetAStar());
    ASSERT_NE(zones, nullptr);
    const struct {
        const char* name;
        float x, z;
    } barrels[] = {{"the sentry gun's base", 1780.0f, 680.0f}, {"the explosive barrel", 1650.0f, 850.0f}};
    for (const auto& barrel : barrels) {
        SCOPED_TRACE(barrel.name);
        const std::vector<Triangle> drawn = DrawnTriangles(ObjectAt(stagetest::StageRoot(), barrel.x, barrel.z));
        ASSERT_FALSE(drawn.empty());
        int places = 0, touching = 0;
        kit::V3d first{};
        for (float x = barrel.x - 200.0f; x <= barrel.x + 200.0f; x += 10.0f)
            for (float z = barrel.z - 200.0f; z <= barrel.z + 200.0f; z += 10.0f) {
                const kit::V3d p{x, 0.0f, z};
                if (!zones->IsPointInBase(p))
                    continue;
                PlaceHero(hero, p, {0.0f, 0.0f, 1.0f});
                ++places;
                if (Gap(hero, drawn, false) < 0.0f && touching++ == 0)
                    first = p;
            }
        EXPECT_GT(places, 0);
        EXPECT_EQ(touching, 0) << "first at " << first.x << ", " << first.z;
    }
    runner.Leave();
}

// Where a player found the body wider than drawn, walked by the up arrow at
// 10 and at 240 frames a second, the camera over his shoulder: he passes the
// way about 1.2 m wide between the low block and the crate stack, walking
// west along z 436 (he stopped against the stack at (732, 0, 436)); walked
// north at a crate of the stack he stops with his body touching it as drawn
// (he stopped about half a metre short of crates); and he walks up the ramp
// by either of its sides, onto the platform (going up beside its side he
// walked in place). Costs about 12 s.
TEST(PropsStage, TheHeroWalksTheWaysABodyAsWideAsDrawnLeavesHim)
{
    StageRunner runner;
    VarekSolvane* hero = EnterQuiet(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    // The two crates of the stack standing on the ground, as drawn (the
    // third lies on them).
    std::vector<Triangle> crates;
    for (const auto [x, z] : {std::array<float, 2>{760, 560}, {850, 520}}) {
        const std::vector<Triangle> drawn = DrawnTriangles(ObjectAt(stagetest::StageRoot(), x, z));
        ASSERT_FALSE(drawn.empty()) << "no crate at " << x << ", " << z;
        crates.insert(crates.end(), drawn.begin(), drawn.end());
    }
    // The up arrow held from `start` facing `facing` for `seconds`: where he
    // ends, and the least gap between his body and the crates on the way.
    auto walk = [&](const kit::V3d& start, const kit::V3d& facing, double seconds, int rate, float* nearest) {
        PlaceHero(hero, start, facing);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        EXPECT_TRUE(runner.HoldCamera(start + kit::V3d{0.0f, 250.0f, 0.0f} - facing * 300.0f,
                                      facing + kit::V3d{0.0f, -0.4f, 0.0f}));
        runner.Step(2, 1.0 / rate);
        *nearest = 1.0e30f;
        for (int frame = 0; frame < int(seconds * rate); ++frame) {
            runner.Hold("VK_UP", runner.Frame(), runner.Frame());
            runner.Step(1, 1.0 / rate);
            *nearest = std::min(*nearest, Gap(hero, crates, false));
        }
        runner.ReleaseAll();
        runner.Step(rate / 5, 1.0 / rate);
        return PositionOf(hero);
    };
    for (const int rate : {10, 240}) {
        SCOPED_TRACE(std::to_string(rate) + " frames a second");
        float nearest = 0.0f;
        // The way between the block (north face z 350) and the stack.
        kit::V3d at = walk({640.0f, 0.0f, 436.0f}, {1.0f, 0.0f, 0.0f}, 3.0, rate, &nearest);
        EXPECT_GT(at.x, 1050.0f) << "held at " << at.x << ", " << at.z;
        EXPECT_NEAR(at.y, 0.0f, 1.0f) << "he climbed the block";
        EXPECT_GT(nearest, -0.5f) << "his body went into a crate";
        // North at the crate turned 10 degrees about (850, 520).
        at = walk({850.0f, 0.0f, 390.0f}, {0.0f, 0.0f, 1.0f}, 1.5, rate, &nearest);
        EXPECT_GT(nearest, -0.5f) << "his body went into a crate, at " << at.x << ", " << at.z;
        const float gap = Gap(hero, crates, false);
        EXPECT_LT(gap, 1.5f) << "he stopped " << gap << " short of the crate, at " << at.x << ", " << at.z;
        // Up the ramp (x 250..450, rising north from z 400 to the platform's
        // top at z 1000, 200 up) beside its east side and beside its west.
        for (const float x : {268.0f, 432.0f}) {
            at = walk({x, 0.0f, 380.0f}, {0.0f, 0.0f, 1.0f}, 4.5, rate, &nearest);
            EXPECT_NEAR(at.y, 200.0f, 1.0f) << "up the ramp from x " << x << ": at " << at.x << ", " << at.z;
            EXPECT_GT(at.z, 1010.0f) << "up the ramp from x " << x;
        }
    }
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Every object that stands in the scene once the level and its scripts have
// run, found in the scene itself (not a list of the known ones), is solid by
// its drawn shape: the hero walked at it by the up arrow from the east, the
// west, the south and the north stops with his body outside what it draws.
//
// The objects are the nodes that draw triangles, the scene root's children
// and what hangs under them, except:
// - the characters (animated bodies: the hero, the guards, the lookout, the
//   dummies, the creature) and what they hold: the contact move keeps bodies
//   apart by their own capsules;
// - the ladder, which the hero climbs;
// - what hangs under a node that draws nothing itself: the parts of an
//   effect (the creature's ring), lights, the camera;
// - what stands wholly above or below the body standing on the floor round
//   it (nothing overhead in this level; the grass beds and the dust are the
//   world's own ground, no objects).
// A side is walked from where the body stands clear of everything, on a
// floor from which its body reaches the object's height: sides against a
// wall, or closer to another object than the body is wide, are left out.

// One object of the scene and where it stands.
struct Standing {
    W3dNode* node;
    std::string name;
    std::vector<Triangle> drawn;
    kit::V3d low, high;  // the box about what it draws
};

void GatherStanding(W3dNode* node, std::vector<Standing>* out)
{
    if (!node || BkCast<W3dAnimObject>(node) || BkIsKindOf<KeLadderActor>(GrActorOfNode(node)))
        return;
    Standing s{node, {}, DrawnTriangles(node), {1.0e30f, 1.0e30f, 1.0e30f}, {-1.0e30f, -1.0e30f, -1.0e30f}};
    if (s.drawn.empty())
        return;
    for (const Triangle& t : s.drawn)
        for (const kit::V3d& v : t) {
            s.low = {std::min(s.low.x, v.x), std::min(s.low.y, v.y), std::min(s.low.z, v.z)};
            s.high = {std::max(s.high.x, v.x), std::max(s.high.y, v.y), std::max(s.high.z, v.z)};
        }
    GrActor* actor = GrActorOfNode(node);
    std::ostringstream name;
    name << node->GetClassRecord()->Name() << (actor ? std::string(" of ") + actor->GetClassRecord()->Name() : "")
         << " at (" << 0.5f * (s.low.x + s.high.x) << ", " << s.low.y << ", " << 0.5f * (s.low.z + s.high.z) << ")";
    s.name = name.str();
    out->push_back(s);
    for (W3dNode* child : node->GetChildren())
        GatherStanding(child, out);
}

std::vector<Standing> StandingObjects()
{
    std::vector<Standing> all;
    if (W3dNode* root = stagetest::StageRoot())
        for (W3dNode* child : root->GetChildren())
            GatherStanding(child, &all);
    return all;
}

// The walks' frame rate, and how far from the object's box the body starts.
constexpr int kObjectRate = 10;
constexpr float kApproach = 60.0f;

// The ground under a point, looked for from `top` down (1000 below it at
// most); false where there is none.
bool FloorUnder(WScene* scene, float x, float z, float top, float* floor)
{
    return W3dGetGroundHeightCached(scene, {x, top, z}, 0.0f, -1000.0f, floor, nullptr, nullptr, true);
}

// Whether the body standing on the floor reaches the height of the object.
bool AtBodyHeight(const GrCapsule& body, float floor, const kit::V3d& low, const kit::V3d& high)
{
    return floor + body.low - body.radius <= high.y && floor + body.high + body.radius >= low.y;
}

// About 4 s of one core: the level entered once, about 30 objects walked at
// from about 80 sides.
TEST(EveryObjectStage, StopsTheHeroWalkedAtItFromEachSideOutsideItsDrawnShape)
{
    StageRunner runner;
    VarekSolvane* hero = EnterQuiet(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    WScene* scene = hero->GetNode()->GetScene();
    GrCapsule body;
    ASSERT_TRUE(GrGetBody(hero->GetNode(), &body));
    const std::vector<Standing> all = StandingObjects();
    // The level's props, the script's actors and effects' objects: far more
    // than a handful (a walk that found none would prove nothing).
    ASSERT_GE(all.size(), 25u);
    const double seconds = 1.0 / kObjectRate;
    const float near = 3.0f + kTopSpeed / float(kObjectRate);
    int walked = 0;
    for (const Standing& o : all) {
        SCOPED_TRACE(o.name);
        const kit::V3d centre = (o.low + o.high) * 0.5f;
        // Wholly above or below the body standing on the floor under it.
        float under = 0.0f;
        if (!FloorUnder(scene, centre.x, centre.z, o.low.y + 1.0f, &under) || !AtBodyHeight(body, under, o.low, o.high))
            continue;
        ++walked;
        int sides = 0;
        bool reached = false;
        const std::array<std::array<float, 2>, 4> ways = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
        for (const auto [dx, dz] : ways) {
            const kit::V3d way{dx, 0.0f, dz};
            const float half = std::fabs(dx) * 0.5f * (o.high.x - o.low.x) + std::fabs(dz) * 0.5f * (o.high.z - o.low.z);
            kit::V3d start = centre - way * (half + body.radius + kApproach);
            // The floor there, and whether the body standing on it clear of
            // everything reaches the object's height.
            float floor = 0.0f;
            if (!FloorUnder(scene, start.x, start.z, o.high.y + 25.0f, &floor) ||
                !AtBodyHeight(body, floor, o.low, o.high))
                continue;
            start.y = floor;
            PlaceHero(hero, start, way);
            GrCapsule there;
            if (!GrGetBody(hero->GetNode(), &there) || bodytest::DeepestOverlap(hero, there) > 0.01f)
                continue;
            ++sides;
            std::ostringstream from;
            from << "walked " << (dx > 0 ? "west" : dx < 0 ? "east" : dz > 0 ? "north" : "south") << " from ("
                 << start.x << ", " << start.y << ", " << start.z << ")";
            SCOPED_TRACE(from.str());
            hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
            // Looking over his shoulder the way he faces: the up arrow walks
            // him straight at the object.
            ASSERT_TRUE(runner.HoldCamera(start + kit::V3d{0.0f, 250.0f, 0.0f} - way * 300.0f,
                                          way + kit::V3d{0.0f, -0.4f, 0.0f}));
            ASSERT_TRUE(runner.Step(2, seconds));
            float deepest = 1.0e30f;
            for (int frame = 0; frame < kObjectRate * 3 / 2; ++frame) {
                runner.Hold("VK_UP", runner.Frame(), runner.Frame());
                ASSERT_TRUE(runner.Step(1, seconds));
                deepest = std::min(deepest, Gap(hero, o.drawn, false));
            }
            const kit::V3d at = PositionOf(hero);
            EXPECT_GT(deepest, -0.5f) << "his body went " << -deepest << " into it, at (" << at.x << ", " << at.y
                                      << ", " << at.z << ")";
            reached = reached || Gap(hero, o.drawn, false) < near;
            runner.ReleaseAll();
            ASSERT_TRUE(runner.Step(2, seconds));
        }
        EXPECT_GT(sides, 0) << "no side to walk at it from";
        EXPECT_TRUE(sides == 0 || reached) << "walked at from " << sides << " sides, never against it";
    }
    // Most of them at the body's height.
    EXPECT_GE(walked, 20);
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}

}  // namespace
