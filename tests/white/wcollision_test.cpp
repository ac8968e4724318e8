// Collision queries over small worlds built by code: ray casts (passes,
// reverse mode, excluded nodes, atomic against sector), the nearest-hit rule,
// ground heights plain and cached, line of sight, line queries, the set and
// scene contacts; hit records in world space; bad numbers; queries started
// from inside a running query; and long seeded random casts against a
// brute-force model.
#include "collision_testutil.h"

#include "bkvector.h"
#include "w3dnode.h"
#include "wcollision.h"
#include "wcollisionset.h"

#include "kit/clump.h"
#include "kit/collision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <array>
#include <random>

namespace {

using collisiontest::CollisionTest;
using collisiontest::Soup;
using whitetest::TestNode;

constexpr kit::V3d kDown{0.0f, -1.0f, 0.0f};
constexpr kit::V3d kWest{1.0f, 0.0f, 0.0f};

Soup BigFloor(float y = 0.0f, BkUInt32 word = 5)
{
    Soup s;
    s.Floor(-1000, -1000, 1000, 1000, y, word);
    return s;
}

// A wall across the x axis at x, facing -x.
void AddWall(Soup& s, float x, BkUInt32 word)
{
    s.Quad({x, -100, -100}, {x, 100, -100}, {x, 100, 100}, {x, -100, 100}, word);
}

Soup CubeSoup(float half, BkUInt32 word = 9)
{
    Soup s;
    s.Box({-half, -half, -half}, {half, half, half}, word);
    return s;
}

class Collision : public CollisionTest {};

TEST_F(Collision, NearestHitKeepsTheEarliestWithinOneHundredth)
{
    struct Case {
        std::vector<float> distances;
        int expected;  // index, -1 for none
    };
    const Case cases[] = {
        {{0.500f, 0.495f, 0.480f}, 2},  // the second is not 0.01 nearer than the first
        {{0.500f, 0.495f}, 0},
        {{0.500f, 0.489f}, 1},
        {{0.3f, 0.9f, 0.1f, 0.095f}, 2},
        {{0.7f}, 0},
        {{}, -1},
    };
    for (const Case& c : cases) {
        std::vector<WCollisionHit> hits(c.distances.size());
        for (size_t i = 0; i < hits.size(); ++i)
            hits[i].m_distance = c.distances[i];
        const WCollisionHit* nearest = W3dFindNearestHit(hits);
        if (c.expected < 0)
            EXPECT_EQ(nearest, nullptr);
        else
            EXPECT_EQ(nearest, &hits[size_t(c.expected)]) << c.distances.size() << " hits";
    }
}

TEST_F(Collision, RayCastPassesDoubleFromTwentyUnitsUpToTheLimit)
{
    UseWorld(BigFloor());
    struct Case {
        float height;
        BkInt32 passLimit;
        bool hit;
    };
    // Length 5 counts as 20; pass limit 3 tests 20, 40 and 80 units.
    const Case cases[] = {
        {19.9f, 1, true}, {20.1f, 1, false}, {39.9f, 2, true}, {40.1f, 2, false},
        {79.9f, 3, true}, {80.1f, 3, false}, {4.0f, 1, true},  {150.0f, 3, false},
    };
    for (const Case& c : cases) {
        kit::V3d point{1.0f, -1.0f, 1.0f};
        WRayHitInfo info;
        BkUInt32* word = nullptr;
        const BkInt32 hit =
            W3dRayCast(Scene(), {3.0f, c.height, 4.0f}, kDown, 5.0f, &point, nullptr, &word, &info, 0, c.passLimit);
        EXPECT_EQ(hit, c.hit ? 1 : 0) << c.height << " limit " << c.passLimit;
        if (c.hit) {
            EXPECT_NEAR(point.y, 0.0f, 1e-3f);
            EXPECT_NEAR(point.x, 3.0f, 1e-4f);
            EXPECT_EQ(info.m_kind, WRayHitInfo::kWorldHit);
            ASSERT_NE(word, nullptr);
            EXPECT_EQ(*word, 5u);
        } else {
            EXPECT_EQ(info.m_kind, WRayHitInfo::kNothing);
            EXPECT_EQ(word, nullptr);
        }
    }
}

TEST_F(Collision, ReverseModeTakesTheExitOfTheNearerObject)
{
    UseWorld(BigFloor(-500.0f));
    // The far cube joins the world first.
    TestNode* far = Node("far", CubeSoup(1.0f), {13, 0, 0});
    TestNode* near = Node("near", CubeSoup(1.0f), {5, 0, 0});
    struct Case {
        BkInt32 reverse;
        float x;
        TestNode* node;
    };
    // Reverse 0: the nearest entry; reverse 1: each cube's candidate is its
    // face nearest the far end, and the candidate farthest from that end wins
    // (the near cube's exit); another value keeps the first candidate.
    const Case cases[] = {{0, 4.0f, near}, {1, 6.0f, near}, {2, 12.0f, far}};
    for (const Case& c : cases) {
        kit::V3d point;
        WRayHitInfo info;
        ASSERT_EQ(W3dRayCast(Scene(), {0, 0, 0}, kWest, 20.0f, &point, nullptr, nullptr, &info, c.reverse, 1), 1);
        EXPECT_NEAR(point.x, c.x, 1e-4f) << "reverse " << c.reverse;
        EXPECT_EQ(info.m_kind, WRayHitInfo::kNodeHit);
        EXPECT_EQ(info.GetNode(), c.node) << "reverse " << c.reverse;
        EXPECT_EQ(info.m_nodeHit.m_onAtomic, 1);
        EXPECT_EQ(info.m_nodeHit.m_scene, Scene());
    }
}

TEST_F(Collision, AnExcludedNodeLetsTheRayThroughToTheWorld)
{
    Soup world = BigFloor(-500.0f);
    AddWall(world, 10.0f, 7);
    UseWorld(world);
    TestNode* cube = Node("cube", CubeSoup(1.0f), {5, 0, 0});
    struct Case {
        W3dNode* excluded;
        BkInt32 kind;
        float x;
        BkUInt32 word;
    };
    const Case cases[] = {{nullptr, WRayHitInfo::kNodeHit, 4.0f, 9}, {cube, WRayHitInfo::kWorldHit, 10.0f, 7}};
    for (const Case& c : cases) {
        kit::V3d point;
        WRayHitInfo info;
        BkUInt32* word = nullptr;
        ASSERT_EQ(W3dRayCast(Scene(), {0, 0, 0}, kWest, 20.0f, &point, c.excluded, &word, &info, 0, 1), 1);
        EXPECT_EQ(info.m_kind, c.kind);
        EXPECT_NEAR(point.x, c.x, 1e-4f);
        ASSERT_NE(word, nullptr);
        EXPECT_EQ(*word, c.word);
    }
}

TEST_F(Collision, AtomicAgainstSectorTiesGoToTheSector)
{
    Soup world = BigFloor(-500.0f);
    AddWall(world, 10.0f, 7);
    UseWorld(world);
    Soup panel;  // a square in the node's x = 0 plane
    panel.Quad({0, -5, -5}, {0, 5, -5}, {0, 5, 5}, {0, -5, 5}, 3);
    struct Case {
        float panelX;
        BkInt32 reverse;
        BkInt32 kind;
    };
    const Case cases[] = {
        {10.0f, 0, WRayHitInfo::kWorldHit},  // same distance: the sector
        {10.0f, 1, WRayHitInfo::kWorldHit},
        {9.99f, 0, WRayHitInfo::kNodeHit},    // strictly nearer: the atomic
        {10.01f, 0, WRayHitInfo::kWorldHit},
        {9.99f, 1, WRayHitInfo::kNodeHit},    // reverse: the farther from the far end
        {10.01f, 1, WRayHitInfo::kWorldHit},
        {9.99f, 2, WRayHitInfo::kWorldHit},   // another value: the sector
    };
    for (const Case& c : cases) {
        TestNode* node = Node("panel", panel, {c.panelX, 0, 0});
        WRayHitInfo info;
        ASSERT_EQ(W3dRayCast(Scene(), {0, 0, 0}, kWest, 20.0f, nullptr, nullptr, nullptr, &info, c.reverse, 1), 1);
        EXPECT_EQ(info.m_kind, c.kind) << c.panelX << " reverse " << c.reverse;
        node->m_atomics[0]->SetFlags(0);  // out of the next cases
    }
}

TEST_F(Collision, RayCastSegmentsAndBadNumbers)
{
    Soup world = BigFloor();
    AddWall(world, 30.0f, 7);
    UseWorld(world);
    kit::V3d point;
    WRayHitInfo info;
    // A segment shorter than 20 is tested over 20 units along its direction.
    EXPECT_EQ(W3dRayCastSegment(Scene(), {20, 1, 0}, {25, 1, 0}, &point, nullptr, &info, 0), 1);
    EXPECT_NEAR(point.x, 30.0f, 1e-4f);
    EXPECT_EQ(W3dRayCastSegment(Scene(), {0, 1, 0}, {5, 1, 0}, &point, nullptr, &info, 0), 0);
    EXPECT_EQ(info.m_kind, WRayHitInfo::kNothing);
    EXPECT_EQ(W3dRayCastSegment(Scene(), {5, 1, 0}, {5, 1, 0}, &point, nullptr, &info, 0), 0);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        kit::V3d start, direction;
        float length;
        BkInt32 passLimit;
        BkInt32 hit;
    };
    const Case cases[] = {
        {{nan, 10, 0}, kDown, 5, 14, 0},  {{0, 10, 0}, {nan, nan, nan}, 5, 14, 0},
        {{0, 10, 0}, kDown, nan, 14, 0},  {{0, 10, 0}, kDown, inf, 14, 0},
        {{0, 10, 0}, {0, 0, 0}, 5, 14, 0}, {{0, 10, 0}, kDown, 5, 0, 1},  // at least one pass
        {{0, 10, 0}, kDown, 5, -3, 1},    {{0, 1e6f, 0}, kDown, 5, 1000, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(W3dRayCast(Scene(), c.start, c.direction, c.length, &point, nullptr, nullptr, &info, 0, c.passLimit),
                  c.hit)
            << c.start.x << " " << c.length << " " << c.passLimit;
    }
    // Without a world nothing is met.
    EXPECT_EQ(W3dRayCast(nullptr, {0, 10, 0}, kDown, 5, &point, nullptr, nullptr, &info, 0, 14), 0);
    EXPECT_EQ(info.m_kind, WRayHitInfo::kNothing);
}

TEST_F(Collision, GroundHeightOverSmallWorlds)
{
    const float slope = std::tan(80.0f * 3.14159265f / 180.0f);
    struct World {
        const char* name;
        Soup soup;
        int sectorTriangles;
    };
    Soup floor = BigFloor(0.0f, 5);
    Soup steep;  // rising along +x at 80 degrees
    steep.Quad({0, 0, -50}, {0, 0, 50}, {20, 20 * slope, 50}, {20, 20 * slope, -50}, 6);
    Soup box;
    box.Box({-10, 0, -10}, {10, 30, 10}, 7);
    Soup sectors;  // two floors, far enough apart to lie in two sectors
    sectors.Floor(-100, -100, -10, 100, 0.0f, 1);
    sectors.Floor(10, -100, 100, 100, 10.0f, 2);
    sectors.Floor(500, 500, 520, 520, 50.0f, 3);
    const World worlds[] = {{"floor", floor, 256}, {"slope", steep, 256}, {"box", box, 256}, {"sectors", sectors, 2}};
    struct Case {
        const char* world;
        kit::V3d point;
        float range;
        bool hit;
        float height;
        BkUInt32 word;
    };
    const Case cases[] = {
        {"floor", {0, 1000, 0}, 10, true, 0.0f, 5},  // found on the 7th pass (1280 units)
        {"floor", {0, -1, 0}, 10, true, 0.0f, 5},    // from 9 above the floor
        {"floor", {0, -20, 0}, 10, false, 0, 0},     // under the floor: the cast starts below it
        {"slope", {10, 500, 0}, 0, true, 10 * slope, 6},
        {"slope", {19, 500, 40}, 0, true, 19 * slope, 6},
        {"slope", {-1, 500, 0}, 0, false, 0, 0},
        {"box", {0, 100, 0}, 0, true, 30.0f, 7},
        {"box", {0, 20, 0}, 0, true, 0.0f, 7},       // inside: the bottom face
        {"box", {15, 100, 0}, 0, false, 0, 0},
        {"sectors", {-50, 100, 0}, 0, true, 0.0f, 1},
        {"sectors", {50, 100, 0}, 0, true, 10.0f, 2},
        {"sectors", {0, 100, 0}, 0, false, 0, 0},
        {"sectors", {510, 60, 510}, 0, true, 50.0f, 3},
    };
    for (const World& w : worlds) {
        kit::World* world = UseWorld(w.soup, w.sectorTriangles);
        if (std::string(w.name) == "sectors") {
            EXPECT_GT(world->SectorCount(), 1);
        }
        for (const Case& c : cases) {
            if (std::string(c.world) != w.name)
                continue;
            float height = -12345.0f;
            BkUInt32* word = nullptr;
            WRayHitInfo info;
            const BkInt32 hit = W3dGetGroundHeight(Scene(), c.point, c.range, nullptr, &height, &word, &info);
            ASSERT_EQ(hit, c.hit ? 1 : 0) << w.name << " at " << c.point.x << "," << c.point.y;
            EXPECT_FLOAT_EQ(W3dGetGroundHeightAt(Scene(), c.point, c.range, nullptr), c.hit ? height : c.point.y);
            if (!c.hit)
                continue;
            EXPECT_NEAR(height, c.height, 2e-3f * (1.0f + std::fabs(c.height))) << w.name;
            ASSERT_NE(word, nullptr);
            EXPECT_EQ(*word, c.word);
            EXPECT_EQ(info.m_kind, WRayHitInfo::kWorldHit);

            // The cached query from 10 above to 2000 below finds the same ground.
            float cached = -1.0f;
            BkUInt32* cachedWord = nullptr;
            ASSERT_EQ(W3dGetGroundHeightCached(Scene(), c.point, 10.0f, -2000.0f, &cached, &cachedWord, &info), 1);
            EXPECT_NEAR(cached, c.height, 0.02f * 2010.0f) << w.name;  // within the 0.01 rule's reach
            ASSERT_NE(cachedWord, nullptr);
            EXPECT_EQ(*cachedWord, c.word);
        }
        CurrentWorld()->Destroy();
        CurrentWorld() = nullptr;
    }
}

TEST_F(Collision, TheGroundIsFoundOnTheSeventhPass)
{
    UseWorld(BigFloor());
    // From 1010 down: 20, 40, ..., 640 miss; 1280 reaches the floor.
    EXPECT_EQ(W3dRayCast(Scene(), {0, 1010, 0}, kDown, 10, nullptr, nullptr, nullptr, nullptr, 0, 6), 0);
    kit::V3d point;
    EXPECT_EQ(W3dRayCast(Scene(), {0, 1010, 0}, kDown, 10, &point, nullptr, nullptr, nullptr, 0, 7), 1);
    EXPECT_NEAR(point.y, 0.0f, 1e-3f);
}

TEST_F(Collision, CachedGroundHitAndMiss)
{
    UseWorld(BigFloor(0.0f, 5));
    Soup slab;
    slab.Floor(-5, -5, 5, 5, 0.0f, 8);
    TestNode* crate = Node("crate", slab, {100, 20, 0});
    TestNode* ghost = Node("ghost", slab, {200, 20, 0}, 0);  // collision word 0: not seen by line queries
    struct Case {
        kit::V3d point;
        float top, bottom;
        BkInt32 hit;
        float height;
        BkInt32 kind;
        W3dNode* node;
        BkUInt32 word;
    };
    const Case cases[] = {
        {{0, 50, 0}, 10, -100, 1, 0.0f, WRayHitInfo::kWorldHit, nullptr, 5},
        {{0, 50, 0}, 10, -20, 0, 0, WRayHitInfo::kNothing, nullptr, 0},
        {{0, 50, 0}, -60, -100, 0, 0, WRayHitInfo::kNothing, nullptr, 0},  // the line starts below the floor
        {{100, 50, 0}, 10, -100, 1, 20.0f, WRayHitInfo::kNodeHit, crate, 8},
        {{200, 50, 0}, 10, -100, 1, 0.0f, WRayHitInfo::kWorldHit, nullptr, 5},
        {{0, 50, 0}, 0.005f, 0.0f, 0, 0, WRayHitInfo::kNothing, nullptr, 0},  // too short to test
    };
    (void)ghost;
    for (const Case& c : cases) {
        float height = -777.0f;
        BkUInt32* word = reinterpret_cast<BkUInt32*>(&height);
        WRayHitInfo info;
        ASSERT_EQ(W3dGetGroundHeightCached(Scene(), c.point, c.top, c.bottom, &height, &word, &info), c.hit)
            << c.point.x << " " << c.bottom;
        EXPECT_EQ(info.m_kind, c.kind);
        EXPECT_EQ(info.GetNode(), c.node);
        if (c.hit) {
            EXPECT_NEAR(height, c.height, 1e-3f);
            ASSERT_NE(word, nullptr);
            EXPECT_EQ(*word, c.word);
        } else {
            EXPECT_EQ(height, -777.0f);  // untouched
            EXPECT_EQ(word, nullptr);
        }
    }
}

TEST_F(Collision, LineOfSight)
{
    Soup world = BigFloor(-500.0f);
    AddWall(world, 15.0f, 7);
    UseWorld(world);
    TestNode* near = Node("near", CubeSoup(0.1f), {5, 0, 0});
    near->m_atomics[0]->SetFlags(0);  // nothing of it is met
    TestNode* hidden = Node("hidden", CubeSoup(0.1f), {30, 0, 0});
    TestNode* bulky = Node("bulky", CubeSoup(4.0f), {13, 0, 0});  // crosses the wall
    TestNode* bare = Node("bare", CubeSoup(0.1f), {2, 0, 50});
    bare->GetCollisionSet().Clear();  // no visibility frames
    struct Case {
        W3dNode* node;
        kit::V3d point;
        W3dNode* excluded;
        BkInt32 visible;
    };
    const Case cases[] = {
        {near, {0, 0, 0}, nullptr, 1},     // the wall lies beyond it within the 20-unit pass
        {hidden, {0, 0, 0}, nullptr, 0},   // behind the wall
        {hidden, {40, 0, 0}, nullptr, 1},  // seen from the other side
        {bulky, {0, 0, 0}, nullptr, 1},    // its own cube is met first
        {near, {5, 0, 0.005f}, nullptr, 1},  // at the frame: no cast
        {bare, {0, 0, 0}, nullptr, 0},
        {hidden, {10, 0, 0}, near, 0},
        {near, {10, 0, 0}, bulky, 1},
        {nullptr, {0, 0, 0}, nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(W3dIsNodeVisibleFromPoint(Scene(), c.node, c.point, c.excluded), c.visible)
            << (c.node ? whitetest::Name(c.node) : "null") << " from " << c.point.x;

    kit::Frame* eye = kit::Frame::Create();
    eye->Translate({40, 0, 0}, kit::Combine::Replace);
    EXPECT_EQ(W3dIsNodeVisibleFromFrame(Scene(), hidden, eye, nullptr), 1);
    eye->Translate({-40, 0, 0}, kit::Combine::Postcombine);
    EXPECT_EQ(W3dIsNodeVisibleFromFrame(Scene(), hidden, eye, nullptr), 0);
    EXPECT_EQ(W3dIsNodeVisibleFromFrame(Scene(), hidden, nullptr, nullptr), 0);
    eye->Destroy();
}

// A character's frame stands on the floor, or a hair into a slab 1 unit
// thick lying on it: neither hides anything from it, while a wall between
// still does.
TEST_F(Collision, TheFloorAViewerStandsOnHidesNothing)
{
    Soup world = BigFloor(0.0f);
    world.Floor(-20, -20, 20, 20, 1.0f, 5);
    AddWall(world, 15.0f, 7);
    UseWorld(world);
    TestNode* ahead = Node("ahead", CubeSoup(0.1f), {10, 50, 0});
    TestNode* hidden = Node("hidden", CubeSoup(0.1f), {30, 50, 0});
    // Far and low, on the other side: the line to it rises a tenth of a unit
    // a unit, so a few units along it it is still inside the slab.
    TestNode* far = Node("far", CubeSoup(0.1f), {-600, 60, 0});
    for (const kit::V3d& feet : {kit::V3d{0, 0, 0}, kit::V3d{0, 0.5f, 0}, kit::V3d{0, 1, 0}}) {
        EXPECT_EQ(W3dIsNodeVisibleFromPoint(Scene(), ahead, feet, nullptr), 1) << feet.y;
        EXPECT_EQ(W3dIsNodeVisibleFromPoint(Scene(), hidden, feet, nullptr), 0) << feet.y;
        EXPECT_EQ(W3dIsNodeVisibleFromPoint(Scene(), far, feet, nullptr), 1) << feet.y;
    }
    // A viewer at no place sees nothing; one far off but at a place sees what its line reaches.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const kit::V3d& nowhere : {kit::V3d{nan, 0, 0}, kit::V3d{0, nan, 0}, kit::V3d{0, 0, inf}})
        EXPECT_EQ(W3dIsNodeVisibleFromPoint(Scene(), ahead, nowhere, nullptr), 0);
    EXPECT_EQ(W3dIsNodeVisibleFromPoint(Scene(), ahead, {0, 1.0e6f, 0}, nullptr), 1);
    kit::Frame* feet = kit::Frame::Create();
    feet->Translate({0, 0, 5}, kit::Combine::Replace);
    EXPECT_EQ(W3dIsNodeVisibleFromFrame(Scene(), ahead, feet, nullptr), 1);
    feet->Destroy();
}

TEST_F(Collision, LineQueriesRunOnceUntilCleared)
{
    Soup world = BigFloor(0.0f, 5);
    world.Floor(-10, -10, 10, 10, -30.0f, 6);
    UseWorld(world);
    Soup slab;
    slab.Floor(-5, -5, 5, 5, 0.0f, 8);
    TestNode* crate = Node("crate", slab, {0, -10, 0});  // between the two floors
    Node("ghost", slab, {0, -12, 0}, 0);

    WLineQuery query;
    const kit::Line line{{1, 50, 3}, {1, -50, 3}};  // off the squares' diagonals
    const std::vector<WCollisionHit>& hits = query.SetLine(line, Scene())->Run();
    ASSERT_EQ(hits.size(), 3u);  // two sector hits, then the crate; the ghost is skipped
    EXPECT_EQ(hits[0].m_onAtomic, 0);
    EXPECT_EQ(hits[1].m_onAtomic, 0);
    EXPECT_EQ(hits[2].m_atomic, crate->m_atomics[0]);
    EXPECT_NE(hits[2].m_sector, nullptr);  // where the kit met the atomic
    EXPECT_NEAR(hits[2].m_distance, 0.6f, 1e-5f);
    EXPECT_NEAR(W3dFindNearestHit(hits)->m_distance, 0.5f, 1e-5f);
    EXPECT_EQ(query.IsComputed(), 1);

    // A second run answers the same without testing again.
    crate->m_atomics[0]->SetFlags(0);
    EXPECT_EQ(query.Run().size(), 3u);
    query.Clear();
    EXPECT_EQ(query.Run().size(), 2u);

    // The sectors only.
    WBspLineQuery bsp;
    EXPECT_EQ(bsp.SetLine(line, Scene())->Run().size(), 2u);
    // A line of no length on every axis finds nothing and is not computed.
    WLineQuery shortLine;
    EXPECT_TRUE(shortLine.SetLine({{0, 0, 0}, {0.01f, -0.01f, 0.005f}}, Scene())->Run().empty());
    EXPECT_EQ(shortLine.IsComputed(), 0);
}

// The collision word's bits: a camera-only atomic stands in the way of the
// line queries that see the camera's sets and of nothing else (plain line
// queries, the cached ground, ray casts, scene contacts); a solid one of
// every query; one whose word is 0 of none.
TEST_F(Collision, CameraOnlyAtomicsAreMetByTheCamerasLineOfSightAlone)
{
    UseWorld(BigFloor(0.0f));
    TestNode* solid = Node("solid", CubeSoup(5.0f), {20, 5, 0}, kW3dCollisionSolid);
    TestNode* sight = Node("sight", CubeSoup(5.0f), {40, 5, 0}, kW3dCollisionCamera);
    TestNode* none = Node("none", CubeSoup(5.0f), {60, 5, 0}, 0);
    for (TestNode* n : {solid, sight, none})
        n->GetCollisionSet().SetRootVolume(new WCollisionVolume(n->m_atomics[0]));
    struct Case {
        TestNode* node;
        kit::V3d centre;
        bool plain, camera, ray, ground, contact;
    };
    const Case cases[] = {
        {solid, {20, 5, 0}, true, true, true, true, true},
        {sight, {40, 5, 0}, false, true, false, false, false},
        // Ray casts read no word but the camera bit.
        {none, {60, 5, 0}, false, false, true, false, false},
    };
    const BkUInt32 cameraSees = kW3dCollisionSolid | kW3dCollisionCamera;
    for (const Case& c : cases) {
        SCOPED_TRACE(whitetest::Name(c.node));
        const kit::V3d centre = c.centre;
        const kit::Line across{centre + kit::V3d{0, 0, -50}, centre + kit::V3d{0, 0, 50}};
        WLineQuery plain, camera(cameraSees), blind(0);
        EXPECT_EQ(plain.GetSeen(), kW3dCollisionSolid);
        EXPECT_EQ(W3dFindNearestHit(blind.SetLine(across, Scene())->Run()), nullptr) << "one that sees no bit";
        EXPECT_EQ(W3dFindNearestHit(plain.SetLine(across, Scene())->Run()) != nullptr, c.plain);
        EXPECT_EQ(W3dFindNearestHit(camera.SetLine(across, Scene())->Run()) != nullptr, c.camera);
        kit::V3d point{};
        EXPECT_EQ(W3dRayCast(Scene(), centre + kit::V3d{0, 0, -50}, {0, 0, 1}, 100, &point, nullptr, nullptr,
                             nullptr, 0, 1),
                  c.ray ? 1 : 0);
        // The ground under the cube's middle: its top, or the floor.
        float height = -1.0f;
        ASSERT_EQ(W3dGetGroundHeightCached(Scene(), centre, 100, -100, &height, nullptr, nullptr, false), 1);
        EXPECT_NEAR(height, c.ground ? 10.0f : 0.0f, 1e-3f);
        // A mover beside the cube, whose probe sphere reaches into it.
        TestNode* mover = Node("mover", CubeSoup(1.0f), centre + kit::V3d{0, 0, -6});
        mover->GetCollisionSet().SetRootVolume(
            new WCollisionVolume(mover->m_frame, kit::Sphere{{0, 0, 0}, 3}));
        WSceneContacts report;
        W3dCollideSetWithScene(&report, &mover->GetCollisionSet(), Scene(), 0);
        ASSERT_EQ(report.GetContacts().size(), 1u);
        EXPECT_EQ(!report.GetContacts()[0].volumes.empty(), c.contact);
        mover->m_frame->Translate({0, 500, 0}, kit::Combine::Postcombine);
    }
}

TEST_F(Collision, AtomicHitsInWorldSpace)
{
    UseWorld(BigFloor(-500.0f));
    Soup panel;  // in the node's z = 0 plane, facing +z
    panel.Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 4);
    TestNode* node = Node("panel", panel);
    // Turned 90 degrees about y (+z to +x), doubled, then moved.
    node->m_frame->Rotate({0, 1, 0}, 90.0f, kit::Combine::Replace);
    node->m_frame->Scale({2, 2, 2}, kit::Combine::Postcombine);
    node->m_frame->Translate({10, 0, 0}, kit::Combine::Postcombine);
    WRayHitInfo info;
    kit::V3d point;
    ASSERT_EQ(W3dRayCast(Scene(), {0, 0.5f, -0.5f}, kWest, 20, &point, nullptr, nullptr, &info, 0, 1), 1);
    EXPECT_NEAR(point.x, 10.0f, 1e-4f);
    const WCollisionHit& hit = info.m_nodeHit;
    kit::V3d normal;
    hit.GetNormal(&normal);
    EXPECT_NEAR(normal.x, 2.0f, 1e-4f);  // carried as a vector, not renormalised
    EXPECT_NEAR(normal.z, 0.0f, 1e-4f);
    kit::V3d t[3];
    ASSERT_EQ(hit.GetTriangle(t), 1);
    const kit::V3d expected[3] = {{10, 0, 0}, {10, 0, -2}, {10, 2, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(t[i].x, expected[i].x, 1e-4f);
        EXPECT_NEAR(t[i].y, expected[i].y, 1e-4f);
        EXPECT_NEAR(t[i].z, expected[i].z, 1e-4f);
    }
    ASSERT_NE(WCollisionHit::GetTriangleData(&hit), nullptr);
    EXPECT_EQ(*WCollisionHit::GetTriangleData(&hit), 4u);
    EXPECT_EQ(WCollisionHit::GetTriangleData(nullptr), nullptr);

    // A cleared hit keeps its normal.
    WCollisionHit copy;
    copy.Copy(hit);
    copy.Clear();
    EXPECT_EQ(copy.m_atomic, nullptr);
    EXPECT_EQ(copy.m_onAtomic, 0);
    EXPECT_EQ(copy.m_distance, 0.0f);
    EXPECT_EQ(copy.m_normal, hit.m_normal);
    EXPECT_EQ(copy.GetTriangle(t), 0);  // no sector, no atomic
}

// Volumes of the set tests: sphere volumes on the node frames.
class Sets : public CollisionTest {
protected:
    // Over a floor: two small cubes a (at the origin) and b (at `bAt`), and c
    // of two specks far apart, an atomic volume at its root: a big bounding
    // sphere with nothing in its middle.
    struct Trio {
        TestNode *a, *b, *c;
    };
    Trio ThreeNodes(const kit::V3d& bAt)
    {
        UseWorld(BigFloor(-500.0f));
        Soup corners;
        corners.Triangle({-20, 0, 0}, {-19.9f, 0, 0}, {-20, 0.1f, 0}, 1);
        corners.Triangle({20, 0, 0}, {20.1f, 0, 0}, {20, 0.1f, 0}, 1);
        Trio t{Node("a", CubeSoup(0.1f)), Node("b", CubeSoup(0.1f), bAt), Node("c", corners, {0, 0, 0})};
        t.c->GetCollisionSet().SetRootVolume(new WCollisionVolume(t.c->m_atomics[0]));
        return t;
    }
    static WCollisionVolume* Sphere(TestNode* node, const kit::V3d& centre, float radius)
    {
        return new WCollisionVolume(node->m_frame, kit::Sphere{centre, radius});
    }
};

TEST_F(Sets, SetAgainstSet)
{
    const auto [a, b, c] = ThreeNodes({15, 0, 0});
    // a and b carry their default root sphere: (1, 2, 3) radius 10 on their frames.
    struct Case {
        WCollisionSet* x;
        WCollisionSet* y;
        BkInt32 levelX, levelY;
        BkInt32 expected;
    };
    WCollisionSet* sa = &a->GetCollisionSet();
    WCollisionSet* sb = &b->GetCollisionSet();
    WCollisionSet* sc = &c->GetCollisionSet();
    const Case cases[] = {
        {sa, sb, 0, 0, 1},   // centres 15 apart, radii 10 + 10
        {sa, sb, 0, -1, 1},  // -1: the same level
        {sa, sb, 1, 0, 0},   // no such level
        {sa, sc, 0, 0, 0},   // spheres overlap, no triangle of c inside a's sphere
        {sc, sa, 0, 0, 1},   // a sphere volume counts on overlap alone
    };
    for (const Case& k : cases)
        EXPECT_EQ(W3dCollideSets(k.x, k.y, k.levelX, k.levelY), k.expected) << k.levelX << " " << k.levelY;
    b->m_frame->Translate({10, 0, 0}, kit::Combine::Postcombine);  // 25 apart
    EXPECT_EQ(W3dCollideSets(sa, sb, 0, 0), 0);
    b->m_frame->Translate({-10, 0, 0}, kit::Combine::Postcombine);
    sb->SetEnabled(0);
    EXPECT_EQ(W3dCollideSets(sa, sb, 0, 0), 0);
    EXPECT_EQ(W3dCollideSets(sb, sa, 0, 0), 0);
    sb->SetEnabled(1);
    EXPECT_EQ(W3dCollideSets(sa, sb, 0, 0), 1);
}

// The finest volumes of two sets: spheres as spheres, atomics by their
// triangles, a tree by its leaves alone.
TEST_F(Sets, LeavesMeetAsSpheresAndTriangles)
{
    const auto [a, b, c] = ThreeNodes({15, 0, 15});
    WCollisionSet* sa = &a->GetCollisionSet();
    WCollisionSet* sb = &b->GetCollisionSet();
    // Radii 10 and 10, centres 21.2 apart on the diagonal: the boxes about
    // them meet, the spheres do not.
    EXPECT_EQ(W3dCollideSets(sa, sb, 0, 0), 1);
    EXPECT_EQ(W3dCollideSetLeaves(sa, sb), 0);
    b->m_frame->Translate({-3, 0, -3}, kit::Combine::Postcombine);  // 17 apart
    EXPECT_EQ(W3dCollideSetLeaves(sa, sb), 1);
    EXPECT_EQ(W3dCollideSetLeaves(sb, sa), 1);
    // An atomic leaf meets a sphere only where a triangle of it lies inside.
    EXPECT_EQ(W3dCollideSetLeaves(sa, &c->GetCollisionSet()), 0);
    EXPECT_EQ(W3dCollideSetLeaves(&c->GetCollisionSet(), sa), 0);
    // A tree meets by its leaves: a child far off b's centre misses a.
    WCollisionVolume* child = Sphere(b, {200, 0, 0}, 1);
    sb->GetRootVolume()->AddChild(child);
    EXPECT_EQ(W3dCollideSetLeaves(sa, sb), 0);
    child->m_localSphere.center = {-11, 2, -9};  // at a's centre
    EXPECT_EQ(W3dCollideSetLeaves(sa, sb), 1);
    // A disabled set meets nothing.
    sb->SetEnabled(0);
    EXPECT_EQ(W3dCollideSetLeaves(sa, sb), 0);
    EXPECT_EQ(W3dCollideSetLeaves(sb, sa), 0);
}

TEST_F(Sets, VolumeAgainstSetPrunesAndAlwaysReports)
{
    UseWorld(BigFloor(-500.0f));
    TestNode* a = Node("a", CubeSoup(0.1f));
    TestNode* b = Node("b", CubeSoup(0.1f));
    // b's tree: a root of radius 100, children at x = 10 and x = 200, each
    // with one child of its own.
    WCollisionVolume* root = Sphere(b, {0, 0, 0}, 100);
    WCollisionVolume* left = Sphere(b, {10, 0, 0}, 5);
    WCollisionVolume* right = Sphere(b, {200, 0, 0}, 5);
    WCollisionVolume* leftChild = Sphere(b, {12, 0, 0}, 1);
    WCollisionVolume* rightChild = Sphere(b, {200, 0, 0}, 1);
    left->AddChild(leftChild);
    right->AddChild(rightChild);
    root->AddChild(left);
    root->AddChild(right);
    b->GetCollisionSet().SetRootVolume(root);

    WCollisionVolume* probe = Sphere(a, {11, 0, 0}, 3);
    a->GetCollisionSet().SetRootVolume(probe);
    struct Case {
        BkInt32 level;
        std::vector<WCollisionVolume*> found;
    };
    const Case cases[] = {{0, {root}}, {1, {left}}, {2, {leftChild}}, {3, {}}};
    WSetContacts report;
    for (const Case& c : cases)
        W3dCollideVolumeWithSet(&report, probe, &b->GetCollisionSet(), c.level);
    ASSERT_EQ(report.GetContacts().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(report.GetContacts()[i].volume, probe);
        EXPECT_EQ(report.GetContacts()[i].volumes, cases[i].found) << "level " << cases[i].level;
    }
    // Far away: nothing recorded, one entry all the same.
    a->m_frame->Translate({0, 1000, 0}, kit::Combine::Replace);
    W3dCollideVolumeWithSet(&report, probe, &b->GetCollisionSet(), 1);
    ASSERT_EQ(report.GetContacts().size(), std::size(cases) + 1);
    EXPECT_TRUE(report.GetContacts().back().volumes.empty());
    report.m_counters[2] = 4;
    report.Clear();
    EXPECT_TRUE(report.GetContacts().empty());
    EXPECT_EQ(report.m_counters[2], 0);
}

// Volumes moved inside their trees stay owned once: a subtree made the root
// survives the old tree, a volume given another parent leaves the first one,
// and a volume is never put under itself.
TEST_F(Sets, VolumesMovedWithinTheirTreesAreOwnedOnce)
{
    auto volume = [](float radius) { return new WCollisionVolume(nullptr, kit::Sphere{{0, 0, 0}, radius}); };
    WCollisionSet set(nullptr);
    WCollisionVolume* a = volume(1);
    WCollisionVolume* b = volume(2);
    WCollisionVolume* c = volume(3);
    WCollisionVolume* d = volume(4);
    a->AddChild(b);
    b->AddChild(c);
    a->AddChild(d);
    set.SetRootVolume(a);
    ASSERT_EQ(set.GetLevel(2)->size(), 1u);

    set.SetRootVolume(b);  // a and d go, b and c stay
    EXPECT_EQ(set.GetRootVolume(), b);
    EXPECT_EQ(b->m_parent, nullptr);
    ASSERT_NE(set.GetLevel(0), nullptr);
    ASSERT_NE(set.GetLevel(1), nullptr);
    EXPECT_EQ(*set.GetLevel(0), std::vector<WCollisionVolume*>{b});
    EXPECT_EQ(*set.GetLevel(1), std::vector<WCollisionVolume*>{c});
    EXPECT_EQ(set.GetLevel(2), nullptr);

    WCollisionVolume* e = volume(5);
    b->AddChild(e);
    c->AddChild(e);  // moved: b keeps only c
    EXPECT_EQ(b->m_children, std::vector<WCollisionVolume*>{c});
    EXPECT_EQ(e->m_parent, c);
    EXPECT_EQ(e->m_depth, 2);
    e->AddChild(b);  // b is e's ancestor: refused
    e->AddChild(e);
    EXPECT_TRUE(e->m_children.empty());
    EXPECT_EQ(b->m_parent, nullptr);
    set.SetRootVolume(b);
    EXPECT_EQ(set.GetLevel(2)->front(), e);
    EXPECT_EQ(set.FindVolumeOfAtomic(reinterpret_cast<kit::Atomic*>(0x1)), nullptr);  // the walk ends
}

// Volumes hung below a set's tree after SetRootVolume are tested with the
// rest, at the level of their depth.
TEST_F(Sets, VolumesAddedAfterTheRootAreTested)
{
    UseWorld(BigFloor(-500.0f));
    TestNode* a = Node("a", CubeSoup(0.1f));
    TestNode* b = Node("b", CubeSoup(0.1f));
    a->GetCollisionSet().SetRootVolume(Sphere(a, {50, 0, 0}, 3));
    WCollisionVolume* root = Sphere(b, {0, 0, 0}, 100);
    b->GetCollisionSet().SetRootVolume(root);
    WCollisionVolume* child = Sphere(b, {0, 0, 0}, 5);
    WCollisionVolume* grandchild = Sphere(b, {50, 0, 0}, 5);
    child->AddChild(grandchild);
    root->AddChild(child);
    WCollisionSet* sa = &a->GetCollisionSet();
    WCollisionSet* sb = &b->GetCollisionSet();
    EXPECT_EQ(W3dCollideSets(sa, sb, 0, 1), 0);  // the child misses a's sphere
    EXPECT_EQ(W3dCollideSets(sa, sb, 0, 2), 1);  // the grandchild meets it
    WSetContacts report;
    W3dCollideVolumeWithSet(&report, sa->GetRootVolume(), sb, 2);
    ASSERT_EQ(report.GetContacts().size(), 1u);
    EXPECT_TRUE(report.GetContacts()[0].volumes.empty()) << "the child on the way misses";
}

// A volume of an atomic without a frame sits where the kit walks the atomic's
// triangles (world space), not where its clump's frame is.
TEST_F(Sets, AFramelessAtomicIsTestedWhereItsTrianglesAre)
{
    UseWorld(BigFloor(-500.0f));
    TestNode* a = Node("a", CubeSoup(0.1f));
    a->GetCollisionSet().SetRootVolume(Sphere(a, {0, 0, 0}, 2));
    kit::Clump* clump = kit::Clump::Create();
    kit::Frame* clumpFrame = kit::Frame::Create();
    clumpFrame->Translate({100, 0, 0}, kit::Combine::Replace);
    clump->SetFrame(clumpFrame);
    kit::Geometry* g = collisiontest::BuildGeometry(CubeSoup(1.0f));
    kit::Atomic* frameless = kit::Atomic::Create();
    frameless->SetGeometry(g);
    g->Destroy();
    clump->AddAtomic(frameless);
    WCollisionSet set(nullptr);
    set.SetRootVolume(new WCollisionVolume(frameless));
    // The kit meets the cube at the origin...
    BkInt32 met = 0;
    kit::Intersection is;
    is.type = kit::IntersectionType::Sphere;
    is.sphere = {{0, 0, 0}, 2};
    kit::AtomicForAllIntersections(
        frameless, is, [](const kit::Intersection*, kit::Atomic*, kit::CollisionTriangle* t, float, void* d) {
            *static_cast<BkInt32*>(d) = 1;
            return t;
        },
        &met);
    EXPECT_EQ(met, 1);
    // ...and so does the set test; nothing is found where the clump's frame is.
    EXPECT_EQ(W3dCollideSets(&a->GetCollisionSet(), &set, 0, 0), 1);
    a->m_frame->Translate({100, 0, 0}, kit::Combine::Replace);
    EXPECT_EQ(W3dCollideSets(&a->GetCollisionSet(), &set, 0, 0), 0);
    set.Clear();
    clump->Destroy();
}

TEST_F(Sets, SetAgainstSceneAndItsHits)
{
    Soup world = BigFloor(0.0f, 5);
    UseWorld(world);
    TestNode* mover = Node("mover", CubeSoup(1.0f), {0, 1, 0});  // its own cube is not a contact
    TestNode* crate = Node("crate", CubeSoup(1.0f), {2.5f, 1, 0});
    TestNode* ghost = Node("ghost", CubeSoup(1.0f), {-2.5f, 1, 0}, 0);
    for (TestNode* n : {mover, crate, ghost})
        n->GetCollisionSet().SetRootVolume(new WCollisionVolume(n->m_atomics[0]));
    // The mover's probe: a sphere of radius 2 at its centre, 1 above the floor.
    mover->GetCollisionSet().SetRootVolume(Sphere(mover, {0, 0, 0}, 2));

    WSceneContacts report;
    W3dCollideSetWithScene(&report, &mover->GetCollisionSet(), Scene(), 0);
    EXPECT_EQ(report.m_counters[0], 1);
    EXPECT_EQ(report.GetScene(), Scene());
    ASSERT_EQ(report.GetContacts().size(), 1u);
    const std::vector<WCollisionVolume*> expected{crate->GetCollisionSet().GetRootVolume()};
    EXPECT_EQ(report.GetContacts()[0].volumes, expected);
    ASSERT_EQ(report.GetPending().size(), 1u);  // the floor lies in its sphere

    const std::vector<WCollisionHit>& hits = report.GetHits();
    size_t sector = 0, atomic = 0;
    for (const WCollisionHit& h : hits) {
        if (h.m_onAtomic) {
            ++atomic;
            EXPECT_EQ(h.m_atomic, crate->m_atomics[0]);
            EXPECT_EQ(h.m_sector, nullptr);
        } else {
            ++sector;
            EXPECT_NE(h.m_sector, nullptr);
        }
    }
    EXPECT_EQ(sector, 2u);  // the floor's two triangles
    EXPECT_GT(atomic, 0u);  // the crate's faces within 2 of the mover's centre
    ASSERT_EQ(report.GetTriangleContacts().size(), 1u);
    EXPECT_EQ(report.GetTriangleContacts()[0].volumes, expected);
    EXPECT_EQ(&report.GetHits(), &hits);
    EXPECT_EQ(report.GetHits().size(), sector + atomic);  // computed once

    // Lifted off the floor and away from the crate: an empty contact, nothing pending.
    report.Clear();
    mover->m_frame->Translate({0, 50, 0}, kit::Combine::Postcombine);
    W3dCollideSetWithScene(&report, &mover->GetCollisionSet(), Scene(), 0);
    ASSERT_EQ(report.GetContacts().size(), 1u);
    EXPECT_TRUE(report.GetContacts()[0].volumes.empty());
    EXPECT_TRUE(report.GetPending().empty());
    EXPECT_TRUE(report.GetHits().empty());
    // A level the set does not have: no contacts.
    report.Clear();
    W3dCollideSetWithScene(&report, &mover->GetCollisionSet(), Scene(), 3);
    EXPECT_TRUE(report.GetContacts().empty());
    EXPECT_EQ(report.m_counters[0], 1);
}

// A node whose class-record lookup, which every query runs to tell nodes from
// other atomic owners, starts another query first.
class NestingNode : public W3dNode {
public:
    NestingNode() : m_frame(kit::Frame::Create()) {}
    ~NestingNode() override
    {
        RemoveAllChildren();
        if (m_atomic)
            m_atomic->Destroy();
        m_frame->Destroy();
    }
    const BkClassRecord* GetClassRecord() const override
    {
        if (nested && depth == 0) {
            ++depth;
            nested();
            --depth;
        }
        return &W3dNode::s_classRecord;
    }
    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override { return m_frame; }

    std::function<void()> nested;
    mutable int depth = 0;
    kit::Sphere m_sphere{{0, 0, 0}, 1};
    kit::Frame* m_frame;
    kit::Atomic* m_atomic = nullptr;
};

TEST_F(Collision, QueriesStartedInsideARunningQueryLeaveItIntact)
{
    Soup world = BigFloor(0.0f, 5);
    world.Floor(500, -10, 520, 10, 40.0f, 6);
    UseWorld(world);
    auto* node = new NestingNode();
    node->Init();
    BkRefCounted::AddRef(node);
    Soup slab;
    slab.Floor(-5, -5, 5, 5, 0.0f, 8);
    kit::Geometry* g = collisiontest::BuildGeometry(slab);
    node->m_atomic = kit::Atomic::Create();
    node->m_atomic->SetFrame(node->m_frame);
    node->m_atomic->SetGeometry(g);
    g->Destroy();
    node->m_frame->Translate({0, 20, 0}, kit::Combine::Replace);
    W3dSetAtomicOwner(node->m_atomic, node);
    W3dSetAtomicCollision(node->m_atomic, 1);
    CurrentWorld()->AddAtomic(node->m_atomic);

    int nestedRuns = 0;
    float nestedHeight = 0.0f, nestedCached = 0.0f;
    node->nested = [&] {
        ++nestedRuns;
        W3dGetGroundHeight(Scene(), {510, 100, 0}, 0, nullptr, &nestedHeight, nullptr, nullptr);
        W3dGetGroundHeightCached(Scene(), {510, 100, 0}, 0, -200, &nestedCached, nullptr, nullptr);
        WSceneContacts inner;
        W3dCollideSetWithScene(&inner, &node->GetCollisionSet(), Scene(), 0);
        inner.GetHits();
    };

    // The ray cast meets the node's slab (class record asked) and the floor.
    float height = 0.0f;
    WRayHitInfo info;
    BkUInt32* word = nullptr;
    ASSERT_EQ(W3dGetGroundHeight(Scene(), {0, 110, 0}, 0, nullptr, &height, &word, &info), 1);
    EXPECT_NEAR(height, 20.0f, 1e-3f);
    EXPECT_EQ(info.GetNode(), node);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(*word, 8u);
    EXPECT_GT(nestedRuns, 0);
    EXPECT_NEAR(nestedHeight, 40.0f, 1e-3f);
    EXPECT_NEAR(nestedCached, 40.0f, 1e-3f);

    // The cached query asks for the owner after its run: the nested cached
    // query must not empty the hits the outer one is about to read.
    nestedRuns = 0;
    height = 0.0f;
    ASSERT_EQ(W3dGetGroundHeightCached(Scene(), {0, 100, 0}, 0, -200, &height, &word, &info), 1);
    EXPECT_GT(nestedRuns, 0);
    EXPECT_NEAR(height, 20.0f, 1e-3f);
    EXPECT_EQ(info.GetNode(), node);
    EXPECT_EQ(info.m_nodeHit.m_atomic, node->m_atomic);
    EXPECT_EQ(*word, 8u);

    // The same through the scene contacts of another node.
    TestNode* other = Node("other", CubeSoup(1.0f), {0, 20, 0});
    other->GetCollisionSet().SetRootVolume(new WCollisionVolume(other->m_frame, kit::Sphere{{0, 0, 0}, 3}));
    node->GetCollisionSet().SetRootVolume(new WCollisionVolume(node->m_atomic));
    WSceneContacts report;
    W3dCollideSetWithScene(&report, &other->GetCollisionSet(), Scene(), 0);
    ASSERT_EQ(report.GetContacts().size(), 1u);
    ASSERT_EQ(report.GetContacts()[0].volumes.size(), 1u);
    EXPECT_EQ(report.GetContacts()[0].volumes[0]->m_atomic, node->m_atomic);

    node->nested = nullptr;
    BkRefCounted::Release(node);
}

// Random triangles, as world sectors and as node atomics, against random
// rays: the cast must find what a plain loop over every triangle finds.
TEST_F(Collision, RandomRaysAgainstABruteForceModel)
{
    std::mt19937 random(20240517);
    std::uniform_real_distribution<float> coord(-100.0f, 100.0f);
    std::uniform_real_distribution<float> offset(-8.0f, 8.0f);
    Soup world;
    std::vector<std::array<kit::V3d, 3>> all;
    for (int i = 0; i < 300; ++i) {
        const kit::V3d c{coord(random), coord(random), coord(random)};
        const kit::V3d a = c + kit::V3d{offset(random), offset(random), offset(random)};
        const kit::V3d b = c + kit::V3d{offset(random), offset(random), offset(random)};
        const kit::V3d d = c + kit::V3d{offset(random), offset(random), offset(random)};
        world.Triangle(a, b, d, BkUInt32(i));
        all.push_back({a, b, d});
    }
    UseWorld(world, 8);
    ASSERT_GT(CurrentWorld()->SectorCount(), 10);
    for (int n = 0; n < 12; ++n) {
        Soup piece;
        piece.Box({-3, -3, -3}, {3, 3, 3}, 100);
        const kit::V3d at{coord(random), coord(random), coord(random)};
        TestNode* node = Node("piece", piece, at);
        node->m_frame->Rotate({0.3f, 1.0f, 0.2f}, float(n * 29), kit::Combine::Precombine);
        const kit::Matrix* m = node->m_frame->GetLTM();
        for (size_t t = 0; t < piece.triangles.size(); ++t) {
            std::array<kit::V3d, 3> tri;
            for (int k = 0; k < 3; ++k)
                tri[size_t(k)] = kit::V3dTransformPoint(piece.positions[piece.triangles[t].v[k]], *m);
            all.push_back(tri);
        }
    }
    for (int ray = 0; ray < 800; ++ray) {
        const kit::V3d start{coord(random), coord(random), coord(random)};
        kit::V3d direction;
        kit::V3dNormalize(&direction, kit::V3d{coord(random), coord(random), coord(random)});
        const float length = 150.0f;
        // The model: the nearest triangle met over the length.
        float best = 2.0f;
        const kit::Line line{start, start + direction * length};
        for (const auto& t : all) {
            float f;
            if (kit::LineTriangleIntersection(line, t[0], t[1], t[2], &f) && f < best)
                best = f;
        }
        kit::V3d point;
        const BkInt32 hit = W3dRayCast(Scene(), start, direction, length, &point, nullptr, nullptr, nullptr, 0, 1);
        ASSERT_EQ(hit, best <= 1.0f ? 1 : 0) << "ray " << ray;
        if (!hit)
            continue;
        // Within an atomic the earliest of hits 0.01 apart wins.
        const float got = BkDistance(point, start);
        ASSERT_GE(got, best * length - 1e-2f) << "ray " << ray;
        ASSERT_LE(got, best * length + 0.01f * length + 1e-2f) << "ray " << ray;
    }
}

}  // namespace
