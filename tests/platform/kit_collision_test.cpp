#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/clump.h"
#include "kit/collision.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/world.h"

#include "kit_worldfixture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace kit;
using kittest::Near;

namespace {
class KitCollision : public kittest::WorldTest {};

// The fixture world: a floor of two triangles on y = 0 over [0, 100] x [0,
// 100] (F0 where x <= z, F1 where x >= z, both facing +y) and a wall of two
// triangles on x = 50 over y in [0, 50], z in [0, 100] (W0 where y >= z / 2,
// W1 where y <= z / 2, facing +x); one triangle a sector.
enum { F0, F1, W0, W1 };
World* Fixture()
{
    std::vector<V3d> pts = {
        {0, 0, 0},  {0, 0, 100},  {100, 0, 100}, {0, 0, 0},  {100, 0, 100}, {100, 0, 0},
        {50, 0, 0}, {50, 50, 0}, {50, 50, 100}, {50, 0, 0}, {50, 50, 100}, {50, 0, 100},
    };
    return kittest::WorldFromTriangles(pts, 1);
}

struct Hit {
    int triangle;  // description index
    float distance;
    V3d normal;
    int sector;
};

std::vector<Hit> Triangles(World* w, const Intersection& is)
{
    std::vector<Hit> hits;
    w->ForAllIntersections(
        is,
        [](const Intersection*, WorldSector* s, CollisionTriangle* t, float d, void* data) {
            static_cast<std::vector<Hit>*>(data)->push_back(
                Hit{kittest::SourceOf(s, t->index), d, t->normal, s->Index()});
            return t;
        },
        &hits);
    return hits;
}

Intersection LineOf(const V3d& a, const V3d& b)
{
    Intersection is;
    is.type = IntersectionType::Line;
    is.line = {a, b};
    return is;
}

// The nearest hit by the engine's rule: a later hit replaces the choice only
// when nearer by more than 0.01.
const Hit* Nearest(const std::vector<Hit>& hits)
{
    const Hit* best = hits.empty() ? nullptr : &hits[0];
    for (const Hit& h : hits)
        if (h.distance < best->distance - 0.01f)
            best = &h;
    return best;
}
}  // namespace

TEST_F(KitCollision, LinesAgainstSectorTriangles)
{
    World* w = Fixture();
    ASSERT_EQ(w->SectorCount(), 4);
    struct Case {
        const char* what;
        V3d a, b;
        std::vector<std::pair<int, float>> hits;  // triangle, distance, in any order
    } cases[] = {
        {"straight down onto the floor", {25, 10, 75}, {25, -10, 75}, {{F0, 0.5f}}},
        {"parallel above the floor", {10, 5, 10}, {40, 5, 10}, {}},
        {"in the floor's plane", {10, 0, 20}, {40, 0, 20}, {}},
        {"through the edge shared by the floor's triangles", {30, 10, 30}, {30, -10, 30}, {{F0, 0.5f}, {F1, 0.5f}}},
        {"through the floor's corner", {100, 10, 100}, {100, -10, 100}, {{F0, 0.5f}, {F1, 0.5f}}},
        {"past the floor's edge", {100.5f, 10, 50}, {100.5f, -10, 50}, {}},
        {"wall, then floor", {40, 30, 50}, {70, -30, 50}, {{W1, 1.0f / 3}, {F1, 0.5f}}},
        {"ending on the floor", {25, 10, 75}, {25, 0, 75}, {{F0, 1.0f}}},
        {"starting on the floor", {25, 0, 75}, {25, 10, 75}, {{F0, 0.0f}}},
        {"stopping short of the floor", {25, 10, 75}, {25, 1, 75}, {}},
        {"of no length", {25, 0, 75}, {25, 0, 75}, {}},
        {"along the wall's bottom edge", {50, 0, -10}, {50, 0, 110}, {}},
    };
    for (const Case& k : cases) {
        std::vector<Hit> hits = Triangles(w, LineOf(k.a, k.b));
        ASSERT_EQ(hits.size(), k.hits.size()) << k.what;
        for (const auto& want : k.hits) {
            bool found = false;
            for (const Hit& h : hits)
                if (h.triangle == want.first) {
                    found = true;
                    EXPECT_NEAR(h.distance, want.second, 1e-5) << k.what;
                }
            EXPECT_TRUE(found) << k.what << ": triangle " << want.first;
        }
    }
    // Normals are world-space unit vectors; the nearest of the wall-then-floor
    // line is the wall.
    std::vector<Hit> both = Triangles(w, LineOf({40, 30, 50}, {70, -30, 50}));
    const Hit* n = Nearest(both);
    EXPECT_EQ(n->triangle, W1);
    EXPECT_TRUE(Near(n->normal, {1, 0, 0}));
    for (const Hit& h : Triangles(w, LineOf({25, 10, 75}, {25, -10, 75})))
        EXPECT_TRUE(Near(h.normal, {0, 1, 0}));
    w->Destroy();
}

TEST_F(KitCollision, HitsComeInSectorOrderAndTheCallbackCanStop)
{
    World* w = Fixture();
    Intersection edge = LineOf({30, 10, 30}, {30, -10, 30});
    std::vector<Hit> first = Triangles(w, edge), again = Triangles(w, edge);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_LT(first[0].sector, first[1].sector);
    EXPECT_EQ(first[0].triangle, again[0].triangle);
    int calls = 0;
    w->ForAllIntersections(
        edge,
        [](const Intersection*, WorldSector*, CollisionTriangle*, float, void* d) -> CollisionTriangle* {
            ++*static_cast<int*>(d);
            return nullptr;
        },
        &calls);
    EXPECT_EQ(calls, 1);
    // An intersection of no known type is refused.
    Intersection none;
    EXPECT_EQ(w->ForAllIntersections(
                  none, [](const Intersection*, WorldSector*, CollisionTriangle* t, float, void*) { return t; },
                  nullptr),
              nullptr);
    w->Destroy();
}

TEST_F(KitCollision, SpheresPointsAndBoxesAgainstSectorTriangles)
{
    World* w = Fixture();
    auto sphere = [](V3d c, float r) {
        Intersection is;
        is.type = IntersectionType::Sphere;
        is.sphere = {c, r};
        return is;
    };
    auto point = [](V3d p) {
        Intersection is;
        is.type = IntersectionType::Point;
        is.point = p;
        return is;
    };
    auto box = [](V3d lo, V3d hi) {
        Intersection is;
        is.type = IntersectionType::Box;
        is.box = {hi, lo};
        return is;
    };
    std::vector<Hit> h = Triangles(w, sphere({25, 3, 75}, 5));
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].triangle, F0);
    EXPECT_NEAR(h[0].distance, 0.6f, 1e-5);  // centre to triangle over radius
    EXPECT_TRUE(Triangles(w, sphere({25, 3, 75}, 2)).empty());
    EXPECT_EQ(Triangles(w, sphere({30, 3, 30}, 5)).size(), 2u);
    // A sphere above the wall reaches its top edge, which only W0 has.
    h = Triangles(w, sphere({50, 53, 50}, 5));
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].triangle, W0);

    h = Triangles(w, point({25, 0, 75}));
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].distance, 0.0f);
    EXPECT_TRUE(Triangles(w, point({25, 0.01f, 75})).empty());
    EXPECT_EQ(Triangles(w, point({30, 0, 30})).size(), 2u);

    h = Triangles(w, box({20, -1, 70}, {30, 1, 80}));
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].triangle, F0);
    EXPECT_TRUE(Triangles(w, box({20, 1, 70}, {30, 2, 80})).empty());
    for (const Hit& x : Triangles(w, box({45, 10, 10}, {55, 20, 20})))
        EXPECT_TRUE(x.triangle == W0 || x.triangle == W1);
    // A box beside the wall's plane without touching it.
    EXPECT_TRUE(Triangles(w, box({51, 10, 10}, {55, 20, 20})).empty());
    w->Destroy();
}

TEST_F(KitCollision, SectorsAgainstPointsAndSpheres)
{
    // Two sectors split at x = 5: a point on the shared plane is in both, the
    // left one first; a point outside every sector finds none.
    std::vector<V3d> pts = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {9, 0, 0}, {10, 0, 0}, {9, 0, 1}};
    World* w = kittest::WorldFromTriangles(pts, 1);
    ASSERT_EQ(w->SectorCount(), 2);
    auto sectors = [&](const Intersection& is) {
        std::vector<int> out;
        w->ForAllSectorIntersections(
            is,
            [](const Intersection*, WorldSector* s, void* d) {
                static_cast<std::vector<int>*>(d)->push_back(s->Index());
                return s;
            },
            &out);
        return out;
    };
    Intersection p;
    p.type = IntersectionType::Point;
    p.point = {5, 0, 0.5f};
    EXPECT_EQ(sectors(p), (std::vector<int>{0, 1}));
    p.point = {2, 0, 0.5f};
    EXPECT_EQ(sectors(p), (std::vector<int>{0}));
    p.point = {20, 0, 0};
    EXPECT_TRUE(sectors(p).empty());
    Intersection s;
    s.type = IntersectionType::Sphere;
    s.sphere = {{7, 0, 0}, 1};
    EXPECT_EQ(sectors(s), (std::vector<int>{1}));
    s.sphere.radius = 3;
    EXPECT_EQ(sectors(s), (std::vector<int>{0, 1}));
    s.sphere = {{-3, 0, 0}, 2};
    EXPECT_TRUE(sectors(s).empty());
    w->Destroy();
}

TEST_F(KitCollision, AtomicsAreMetByBoundingSphereSkippingThoseWithoutCollision)
{
    World* w = World::Create(BBox{{100, 100, 100}, {-100, -100, -100}});
    Clump* a = kittest::CubeClump({0, 0, 0}, 1);
    Clump* noCollision = kittest::CubeClump({10, 0, 0}, 1);
    Clump* c = kittest::CubeClump({20, 0, 0}, 1);
    Clump* empty = Clump::Create();  // one atomic of empty geometry, a sphere of 5
    Atomic* ea = Atomic::Create();
    Geometry* eg = Geometry::Create(0, 0, GeometryPositions);
    ea->SetGeometry(eg)->SetBoundingSphere({{30, 0, 0}, 5});
    eg->Destroy();
    empty->AddAtomic(ea);
    Clump* holder = kittest::CubeClump({40, 0, 0}, 1);
    Atomic* loose = holder->GetAtomic(0);
    holder->RemoveAtomic(loose);
    noCollision->GetAtomic(0)->SetFlags(AtomicRender);
    w->AddClump(a)->AddClump(noCollision)->AddClump(c)->AddClump(empty)->AddAtomic(loose);

    struct Met {
        Atomic* atomic;
        float distance;
        WorldSector* sector;
    };
    auto run = [&](const Intersection& is) {
        std::vector<Met> out;
        w->ForAllAtomicIntersections(
            is,
            [](const Intersection*, WorldSector* s, Atomic* at, float d, void* data) {
                static_cast<std::vector<Met>*>(data)->push_back(Met{at, d, s});
                return at;
            },
            &out);
        return out;
    };
    std::vector<Met> met = run(LineOf({-5, 0, 0}, {45, 0, 0}));
    ASSERT_EQ(met.size(), 3u);
    EXPECT_EQ(met[0].atomic, a->GetAtomic(0));
    EXPECT_EQ(met[1].atomic, c->GetAtomic(0));
    EXPECT_EQ(met[2].atomic, loose);
    // The line enters the cube's sphere (radius sqrt 3) at x = -sqrt 3.
    EXPECT_NEAR(met[0].distance, (5 - std::sqrt(3.0f)) / 50, 1e-5);
    EXPECT_EQ(met[0].sector, w->GetSector(0));

    Intersection p;
    p.type = IntersectionType::Point;
    p.point = {20.5f, 0, 0};
    met = run(p);
    ASSERT_EQ(met.size(), 1u);
    EXPECT_NEAR(met[0].distance, 0.5f, 1e-5);
    Intersection s;
    s.type = IntersectionType::Sphere;
    s.sphere = {{5, 0, 0}, 4};
    met = run(s);  // reaches the first cube's sphere only (the second has no collision)
    ASSERT_EQ(met.size(), 1u);
    EXPECT_NEAR(met[0].distance, 5.0f / 4, 1e-5);

    // A callback answering null stops the walk.
    int calls = 0;
    w->ForAllAtomicIntersections(
        LineOf({-5, 0, 0}, {45, 0, 0}),
        [](const Intersection*, WorldSector*, Atomic*, float, void* d) -> Atomic* {
            ++*static_cast<int*>(d);
            return nullptr;
        },
        &calls);
    EXPECT_EQ(calls, 1);

    // An atomic outside every sector is still met, with no sector.
    Clump* far = kittest::CubeClump({500, 0, 0}, 1);
    w->AddClump(far);
    met = run(LineOf({495, 0, 0}, {505, 0, 0}));
    ASSERT_EQ(met.size(), 1u);
    EXPECT_EQ(met[0].sector, nullptr);

    w->Destroy();
    for (Clump* k : {a, noCollision, c, empty, holder, far})
        k->Destroy();
    loose->Destroy();
}

TEST_F(KitCollision, OneAtomicsTrianglesInItsModelSpace)
{
    // A cube turned 90 degrees about z (+x goes to +y) at (10, 0, 0): a
    // vertical world line meets its local x = +1 and x = -1 faces.
    Clump* c = kittest::CubeClump({0, 0, 0}, 1);
    Frame* f = c->GetFrame();
    f->Rotate({0, 0, 1}, 90, Combine::Replace)->Translate({10, 0, 0}, Combine::Postcombine);
    Atomic* a = c->GetAtomic(0);
    struct Met {
        int index;
        float distance;
        V3d normal;
    };
    auto run = [&](const Intersection& is) {
        std::vector<Met> out;
        AtomicForAllIntersections(
            a, is,
            [](const Intersection*, Atomic*, CollisionTriangle* t, float d, void* data) {
                static_cast<std::vector<Met>*>(data)->push_back(Met{t->index, d, t->normal});
                return t;
            },
            &out);
        return out;
    };
    std::vector<Met> met = run(LineOf({10, 5, 0.5f}, {10, -5, 0.5f}));
    ASSERT_EQ(met.size(), 2u);
    // Triangle order: the x = -1 face (triangles 8, 9) before x = +1 (10, 11).
    EXPECT_NEAR(met[0].distance, 0.6f, 1e-5);
    EXPECT_TRUE(Near(met[0].normal, {-1, 0, 0}));
    EXPECT_NEAR(met[1].distance, 0.4f, 1e-5);
    EXPECT_TRUE(Near(met[1].normal, {1, 0, 0}));

    Intersection s;
    s.type = IntersectionType::Sphere;
    s.sphere = {{10, 2.5f, 0}, 1};
    EXPECT_TRUE(run(s).empty());
    s.sphere.radius = 1.6f;  // reaches the top face (local x = +1), not its edges' neighbours
    met = run(s);
    ASSERT_EQ(met.size(), 2u);
    for (const Met& m : met)
        EXPECT_NEAR(m.distance, 1.5f / 1.6f, 1e-5);

    // Without a geometry there is nothing to walk.
    Atomic* bare = Atomic::Create();
    EXPECT_EQ(AtomicForAllIntersections(
                  bare, LineOf({0, 0, 0}, {1, 1, 1}),
                  [](const Intersection*, Atomic*, CollisionTriangle* t, float, void*) { return t; }, nullptr),
              nullptr);
    bare->Destroy();
    c->Destroy();
}

TEST_F(KitCollision, SingleTests)
{
    Line l{{0, 0, -10}, {0, 0, 10}};
    EXPECT_NEAR(LineSphereIntersection(l, {{0, 0, 0}, 5}), 0.25f, 1e-6);
    EXPECT_EQ(LineSphereIntersection(l, {{0, 6, 0}, 5}), -1.0f);
    EXPECT_EQ(LineSphereIntersection(l, {{0, 0, -10}, 1}), 0.0f);  // starts inside
    EXPECT_EQ(LineSphereIntersection(l, {{0, 0, 20}, 5}), -1.0f);  // beyond the end
    float t;
    EXPECT_TRUE(LineTriangleIntersection(l, {-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, &t));
    EXPECT_NEAR(t, 0.5f, 1e-6);
    EXPECT_FALSE(LineTriangleIntersection(l, {1, 1, 0}, {2, 1, 0}, {1, 2, 0}, &t));
    EXPECT_TRUE(Near(ClosestPointOnTriangle({5, 5, 5}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {0.5f, 0.5f, 0}));
    EXPECT_TRUE(BoxTriangleIntersection(BBox{{1, 1, 1}, {-1, -1, -1}}, {-5, 0, -5}, {5, 0, -5}, {0, 0, 5}));
    EXPECT_FALSE(BoxTriangleIntersection(BBox{{1, 1, 1}, {-1, -1, -1}}, {-5, 2, -5}, {5, 2, -5}, {0, 2, 5}));
    // A triangle whose box overlaps the box while its plane misses it.
    EXPECT_FALSE(BoxTriangleIntersection(BBox{{1, 1, 1}, {-1, -1, -1}}, {1.5f, -3, 0}, {1.5f, 3, 0}, {4, 0, 0}));
    EXPECT_TRUE(Near(TriangleNormal({0, 0, 0}, {0, 0, 1}, {1, 0, 0}), {0, 1, 0}));
    EXPECT_TRUE(Near(TriangleNormal({0, 0, 0}, {1, 1, 1}, {2, 2, 2}), {0, 0, 0}));
}

TEST_F(KitCollision, TheCameraPicksTheNearestAtomicUnderAPixel)
{
    World* w = World::Create(BBox{{100, 100, 100}, {-100, -100, -100}});
    Camera* cam = Camera::Create();
    Frame* f = Frame::Create();
    f->Translate({0, 0, -50}, Combine::Replace);  // looking along +z, right = +x
    cam->SetFrame(f)->SetViewWindow({1, 1})->SetNearClip(1)->SetFarClip(500);
    Clump* front = kittest::CubeClump({0, 0, 0}, 5);
    Clump* behind = kittest::CubeClump({0, 0, 20}, 5);
    Clump* side = kittest::CubeClump({20, 0, 0}, 5);
    w->AddClump(behind)->AddClump(front)->AddClump(side);
    V2d viewport{320, 200};
    // Not in a world yet.
    EXPECT_EQ(CameraPickAtomic(cam, {160, 100}, viewport), nullptr);
    w->AddCamera(cam);
    EXPECT_EQ(CameraPickAtomic(cam, {160, 100}, viewport), front->GetAtomic(0));
    // World x = 20 at distance 50 is screen x 0.5 - 20 / 100 = 0.3: the
    // camera's right vector points to the left of the screen.
    EXPECT_EQ(CameraPickAtomic(cam, {0.3f * 320, 100}, viewport), side->GetAtomic(0));
    EXPECT_EQ(CameraPickAtomic(cam, {0.7f * 320, 100}, viewport), nullptr);
    // Atomics that are not drawn are not picked; the one behind shows through.
    front->GetAtomic(0)->SetFlags(AtomicCollisionTest);
    EXPECT_EQ(CameraPickAtomic(cam, {160, 100}, viewport), behind->GetAtomic(0));
    EXPECT_EQ(CameraPickAtomic(cam, {160, 100}, {0, 0}), nullptr);
    w->Destroy();
    for (Clump* c : {front, behind, side})
        c->Destroy();
    cam->Destroy();
    f->Destroy();
}

TEST_F(KitCollision, DegenerateTrianglesAreMetAsSegments)
{
    // Single tests: two equal corners, three corners in a line, one point.
    EXPECT_TRUE(Near(ClosestPointOnTriangle({1, 1, 0}, {0, 0, 0}, {0, 0, 0}, {2, 0, 0}), {1, 0, 0}));
    EXPECT_TRUE(Near(ClosestPointOnTriangle({1, 1, 0}, {2, 0, 0}, {0, 0, 0}, {0, 0, 0}), {1, 0, 0}));
    EXPECT_TRUE(Near(ClosestPointOnTriangle({2, 1, 0}, {0, 0, 0}, {1, 0, 0}, {3, 0, 0}), {2, 0, 0}));
    EXPECT_TRUE(Near(ClosestPointOnTriangle({5, 0, 0}, {0, 0, 0}, {1, 0, 0}, {3, 0, 0}), {3, 0, 0}));
    EXPECT_TRUE(Near(ClosestPointOnTriangle({1, 2, 3}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}), {1, 1, 1}));

    // In a world: a triangle with two equal corners along x from 0 to 10.
    World* w = kittest::WorldFromTriangles({{0, 0, 0}, {0, 0, 0}, {10, 0, 0}}, 1);
    Intersection is;
    is.type = IntersectionType::Sphere;
    is.sphere = {{5, 1, 0}, 2};
    std::vector<Hit> h = Triangles(w, is);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_NEAR(h[0].distance, 0.5f, 1e-6);
    EXPECT_TRUE(Near(h[0].normal, {0, 0, 0}));
    is.type = IntersectionType::Point;
    is.point = {7, 0, 0};
    EXPECT_EQ(Triangles(w, is).size(), 1u);
    is.type = IntersectionType::Box;
    is.box = BBox{{6, 1, 1}, {4, -1, -1}};
    h = Triangles(w, is);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_TRUE(std::isfinite(h[0].distance));
    EXPECT_NEAR(h[0].distance, 0.0f, 1e-6);
    // A line meets no area there.
    EXPECT_TRUE(Triangles(w, LineOf({5, 1, 0}, {5, -1, 0})).empty());
    w->Destroy();
}

TEST_F(KitCollision, PointsMeetAFloorLyingOnItsSectorsFaceWithinTheTolerance)
{
    // The sector's box is as flat as the floor.
    World* w = kittest::WorldFromTriangles({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}}, 1);
    Intersection is;
    is.type = IntersectionType::Point;
    for (float y : {5e-5f, -5e-5f, 0.0f}) {
        is.point = {2, y, 5};
        EXPECT_EQ(Triangles(w, is).size(), 1u) << y;
    }
    for (float y : {2e-4f, -2e-4f}) {
        is.point = {2, y, 5};
        EXPECT_TRUE(Triangles(w, is).empty()) << y;
    }
    w->Destroy();
}

TEST_F(KitCollision, ALineWithACoordinateThatIsNoNumberMeetsNothing)
{
    const BBox box{{1, 1, 1}, {-1, -1, -1}};
    float enter, leave;
    EXPECT_TRUE(LineBoxIntersection(Line{{0, 0, -5}, {0, 0, 5}}, box, &enter, &leave));
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    for (const Line& l : {Line{{nan, 0, -5}, {0, 0, 5}}, Line{{0, 0, -5}, {0, nan, 5}},
                          Line{{nan, nan, nan}, {nan, nan, nan}}, Line{{0, 0, -inf}, {0, 0, inf}}})
        EXPECT_FALSE(LineBoxIntersection(l, box, &enter, &leave));
    World* w = Fixture();
    EXPECT_TRUE(Triangles(w, LineOf({nan, 10, 50}, {nan, -10, 50})).empty());
    w->Destroy();
}

// Boxes meet their sectors through the world's sector index: over a world of
// small triangles packed about a corner and large ones spanning it (large
// sectors beside small ones, as the sample level's sand field beside its
// rooms), 3,000 seeded boxes of every size answer exactly the triangles a
// brute-force test of every triangle finds, each once, sectors in the
// world's order; a box past the world's edge meets what reaches there, one
// with a coordinate that is no number meets nothing.
TEST_F(KitCollision, BoxesMeetExactlyTheTrianglesABruteForceFinds)
{
    std::mt19937 random(119);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<V3d> pts;
    for (int i = 0; i < 600; ++i) {
        // Small ones, most within a corner of 100 by 100.
        const float spread = i % 5 == 0 ? 3000.0f : 100.0f;
        const V3d c{spread * unit(random), 40.0f * unit(random), spread * unit(random)};
        for (int k = 0; k < 3; ++k)
            pts.push_back(c + V3d{8.0f * unit(random), 8.0f * unit(random), 8.0f * unit(random)});
    }
    for (int i = 0; i < 6; ++i)  // large ones across the whole world
        for (const V3d& p : {V3d{0, float(i), 0}, V3d{3000, float(i) * 5, 300 * float(i)}, V3d{0, 0, 3000}})
            pts.push_back(p);
    World* w = kittest::WorldFromTriangles(pts, 4, 60.0f);
    ASSERT_NE(w, nullptr);
    auto box = [](V3d lo, V3d hi) {
        Intersection is;
        is.type = IntersectionType::Box;
        is.box = {hi, lo};
        return is;
    };
    auto brute = [&](const BBox& b) {
        std::vector<int> found;
        for (size_t t = 0; t + 2 < pts.size(); t += 3)
            if (BoxTriangleIntersection(b, pts[t], pts[t + 1], pts[t + 2]))
                found.push_back(int(t / 3));
        return found;
    };
    int met = 0;
    for (int i = 0; i < 3000; ++i) {
        const float size = i % 3 == 0 ? 400.0f * unit(random) : 20.0f * unit(random);
        const float extent = i % 7 == 0 ? 3400.0f : 120.0f;  // now and then past the world's edge
        const V3d lo{extent * unit(random) - 20.0f, 50.0f * unit(random) - 5.0f, extent * unit(random) - 20.0f};
        const V3d hi = lo + V3d{size * unit(random), size * unit(random), size * unit(random)};
        const Intersection is = box(lo, hi);
        std::vector<Hit> hits = Triangles(w, is);
        std::vector<int> got;
        for (size_t k = 0; k < hits.size(); ++k) {
            got.push_back(hits[k].triangle);
            if (k > 0) {
                EXPECT_LE(hits[k - 1].sector, hits[k].sector) << "box " << i << ": sectors out of order";
            }
        }
        std::sort(got.begin(), got.end());
        EXPECT_TRUE(std::adjacent_find(got.begin(), got.end()) == got.end()) << "box " << i << ": a triangle twice";
        EXPECT_EQ(got, brute(is.box)) << "box " << i;
        met += !got.empty();
    }
    EXPECT_GT(met, 1000);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(Triangles(w, box({nan, 0, 0}, {100, 100, 100})).empty());
    EXPECT_EQ(Triangles(w, box({-1e6f, -1e6f, -1e6f}, {1e6f, 1e6f, 1e6f})).size(), pts.size() / 3);
    w->Destroy();
}

// One atomic's triangles are met exactly as a brute-force test of every
// triangle meets them, the same distances in the same order: a model of
// small triangles about a corner, large ones across it and ones with edges
// along the axes, met by 4,000 seeded lines, spheres, points and boxes, and
// by lines that cross an edge along an axis just beyond it, within the
// slack that keeps a line from slipping between two triangles (beyond the
// triangle's box by up to that slack, more the larger the triangle).
TEST_F(KitCollision, AnAtomicsTrianglesAreMetExactlyAsABruteForceMeetsThem)
{
    std::mt19937 random(114);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<V3d> pts;
    for (int i = 0; i < 300; ++i) {
        const V3d c{100.0f * unit(random), 40.0f * unit(random), 100.0f * unit(random)};
        for (int k = 0; k < 3; ++k)
            pts.push_back(c + V3d{8.0f * unit(random), 8.0f * unit(random), 8.0f * unit(random)});
    }
    for (float y : {0.0f, 7.0f})
        for (const V3d& p : {V3d{-3000, y, -3000}, V3d{3000, y, -3000}, V3d{-3000, y, 3000}})
            pts.push_back(p);
    // Edges along the axes: x = 60 from z 10 to 90 at y = 20, and y = 30.
    for (const V3d& p : {V3d{60, 20, 10}, V3d{60, 20, 90}, V3d{20, 20, 50}, V3d{60, 30, 10}, V3d{60, 30, 90},
                         V3d{60, 70, 50}, V3d{-2000, 5, 0}, V3d{2000, 5, 0}, V3d{0, 5, 2000}})
        pts.push_back(p);
    const int count = int(pts.size() / 3);
    Geometry* g = Geometry::Create(int(pts.size()), count, GeometryPositions);
    g->Lock(LockAll);
    std::copy(pts.begin(), pts.end(), g->GetMorphTarget(0)->positions);
    for (int t = 0; t < count; ++t)
        g->SetTriangleVertexIndices(t, uint32_t(3 * t), uint32_t(3 * t + 1), uint32_t(3 * t + 2));
    g->Unlock();
    Atomic* a = Atomic::Create();
    a->SetGeometry(g);
    struct Met {
        int index;
        float distance;
        bool operator==(const Met& o) const { return index == o.index && distance == o.distance; }
    };
    auto walk = [&](const Intersection& is) {
        std::vector<Met> out;
        AtomicForAllIntersections(
            a, is,
            [](const Intersection*, Atomic*, CollisionTriangle* t, float d, void* data) {
                static_cast<std::vector<Met>*>(data)->push_back(Met{t->index, d});
                return t;
            },
            &out);
        return out;
    };
    auto brute = [&](const Intersection& is) {
        std::vector<Met> out;
        for (int t = 0; t < count; ++t) {
            const V3d &p0 = pts[size_t(3 * t)], &p1 = pts[size_t(3 * t + 1)], &p2 = pts[size_t(3 * t + 2)];
            float d = 0.0f;
            bool met = false;
            switch (is.type) {
            case IntersectionType::Line:
                met = LineTriangleIntersection(is.line, p0, p1, p2, &d);
                break;
            case IntersectionType::Sphere:
                met = SphereTriangleIntersection(is.sphere, p0, p1, p2, &d);
                break;
            case IntersectionType::Point:
                d = V3dLength(ClosestPointOnTriangle(is.point, p0, p1, p2) - is.point);
                met = d <= kPointTolerance;
                break;
            default:
                if ((met = BoxTriangleIntersection(is.box, p0, p1, p2))) {
                    const V3d centre = (is.box.inf + is.box.sup) * 0.5f;
                    const float h = V3dLength(is.box.sup - is.box.inf) * 0.5f;
                    d = V3dLength(ClosestPointOnTriangle(centre, p0, p1, p2) - centre);
                    d = h > 0.0f ? d / h : 0.0f;
                }
            }
            if (met)
                out.push_back(Met{t, d});
        }
        return out;
    };
    auto at = [&](float spread) {
        return V3d{spread * unit(random) - 10.0f, 50.0f * unit(random) - 5.0f, spread * unit(random) - 10.0f};
    };
    int met = 0;
    for (int i = 0; i < 4000; ++i) {
        const float spread = i % 9 == 0 ? 3000.0f : 120.0f;
        Intersection is;
        switch (i % 4) {
        case 0:
            is = LineOf(at(spread), at(spread));
            break;
        case 1:
            is.type = IntersectionType::Sphere;
            is.sphere = {at(spread), 30.0f * unit(random)};
            break;
        case 2:
            is.type = IntersectionType::Point;
            is.point = pts[size_t(random() % pts.size())];
            break;
        default: {
            is.type = IntersectionType::Box;
            const V3d lo = at(spread);
            is.box = {lo + V3d{40.0f * unit(random), 40.0f * unit(random), 40.0f * unit(random)}, lo};
        }
        }
        const std::vector<Met> got = walk(is);
        EXPECT_TRUE(got == brute(is)) << "primitive " << i;
        met += !got.empty();
    }
    EXPECT_GT(met, 1500);
    // Across the edges along the axes, a hair beyond them: the brute force
    // meets some of these, and so does the walk.
    int grazed = 0;
    for (int i = 0; i <= 40; ++i) {
        const float beyond = float(i) * 2e-7f * 2000.0f;
        for (const Intersection& is : {LineOf({60.0f + beyond, 25, 50}, {60.0f + beyond, 15, 50}),
                                       LineOf({40, 30.0f - beyond, 50}, {40, 30.0f - beyond, 60}),
                                       LineOf({10, 0, -1e-4f - beyond}, {10, 10, -1e-4f - beyond})}) {
            const std::vector<Met> got = walk(is);
            EXPECT_TRUE(got == brute(is)) << "beyond " << beyond;
            grazed += !got.empty();
        }
    }
    EXPECT_GT(grazed, 0);
    a->Destroy();
    g->Destroy();
}
