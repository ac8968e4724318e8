// The body's sweep against the level's triangles and other bodies, on
// shapes made by code: a body sunk into a ledge's top beside its edge (a jump
// off the edge at a high frame rate, coming down a step at a time) leaves it
// over the edge freely, and a body standing below the top walks into its
// edge; a body put against or inside a thin solid comes out on the side its
// axis stands; bodies meet by their capsules. Against a wall
// face kilometres long (the sand field's), a body touching it is held only
// by moves into it.
#include "grbodysweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A ledge's top 100 up, over x 0..100 and z -50..50, in two triangles.
GrSweepSet LedgeTop()
{
    GrSweepSet set;
    set.AddTriangle({0, 100, -50}, {0, 100, 50}, {100, 100, 50});
    set.AddTriangle({0, 100, -50}, {100, 100, 50}, {100, 100, -50});
    return set;
}

GrCapsule Body(float x, float feet)
{
    GrCapsule body;
    body.axis = {x, 0.0f, 0.0f};
    body.low = feet + 36.0f;
    body.high = feet + 164.0f;
    body.radius = 22.0f;
    return body;
}

TEST(BodySweep, ABodySunkIntoALedgesTopLeavesItOverTheEdge)
{
    const GrSweepSet set = LedgeTop();
    float t = 2.0f;
    kit::V3d normal;
    // Sunk so far into the top that its axis passes through it, up to and
    // touching its edge, going west off it: not held (the top's edge held
    // the body 22 short of it, inside what the top bounds).
    for (const float x : {60.0f, 78.0f, 90.0f, 99.0f})
        EXPECT_FALSE(set.FirstContact(Body(x, 40.0f), {50.0f, 0.0f, 0.0f}, &t, &normal)) << "from x " << x;
    // Standing on the ground east of it, the body walks into its edge.
    ASSERT_TRUE(set.FirstContact(Body(-40.0f, 0.0f), {50.0f, 0.0f, 0.0f}, &t, &normal));
    EXPECT_NEAR(t, 0.36f, 0.01f);
    EXPECT_NEAR(normal.x, -1.0f, 1e-3f);
}

// A box's six faces, outward.
void AddBox(GrSweepSet* set, const kit::V3d& inf, const kit::V3d& sup, int solid)
{
    const kit::V3d c[8] = {{inf.x, inf.y, inf.z}, {sup.x, inf.y, inf.z}, {sup.x, inf.y, sup.z},
                           {inf.x, inf.y, sup.z}, {inf.x, sup.y, inf.z}, {sup.x, sup.y, inf.z},
                           {sup.x, sup.y, sup.z}, {inf.x, sup.y, sup.z}};
    // Each face's corners counter-clockwise seen from outside.
    const int faces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
    for (const auto& f : faces) {
        set->AddTriangle(c[f[0]], c[f[1]], c[f[2]], solid);
        set->AddTriangle(c[f[0]], c[f[2]], c[f[3]], solid);
    }
}

// The way out of what the body stands in, never across a face.
kit::V3d WayOut(const GrSweepSet& set, const GrCapsule& body, const kit::V3d& toward)
{
    std::vector<GrOverlap> overlaps;
    set.Overlaps(body, &overlaps, true, toward);
    kit::V3d out;
    GrLeastWayOut(overlaps, toward, &out, [&](const kit::V3d& m) { return !set.Crosses(body, m); });
    return out;
}

// A body put against a thin solid (its axis before a face, the body into
// it) comes out on that side, whichever way it steps; one whose axis stands
// inside comes out through the nearer face. The solids: a shut door's leaf (8
// thick, x 0 to 8), a crate (100 on each side) by its corner, a wall (60
// thick). Before, the far face of each counted as the face the body was
// inside (its axis behind it, right over it): the door's way out took the
// body through to the other room, 35 to 40 beyond the far face.
TEST(BodySweep, AWayOutOfAThinSolidNeverTakesTheAxisAcrossAFace)
{
    struct Solid {
        const char* what;
        kit::V3d inf, sup;
        kit::V3d on;      // a point of the face the body is put before
        kit::V3d normal;  // that face's outward way
    };
    const Solid solids[] = {
        {"a door's leaf", {0, 0, -120}, {8, 220, 120}, {0, 0, 0}, {-1, 0, 0}},
        {"a door's leaf, the other side", {0, 0, -120}, {8, 220, 120}, {8, 0, 0}, {1, 0, 0}},
        {"a crate by its corner", {0, 0, 0}, {100, 100, 100}, {0, 0, 10}, {-1, 0, 0}},
        {"a wall", {-60, 0, 0}, {60, 300, 60}, {0, 0, 0}, {0, 0, -1}},
    };
    const kit::V3d steps[] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, 0, 0}};
    for (const Solid& solid : solids) {
        GrSweepSet set;
        set.AddTriangle({-500, 0, -500}, {-500, 0, 500}, {500, 0, 500});
        set.AddTriangle({-500, 0, -500}, {500, 0, 500}, {500, 0, -500});
        AddBox(&set, solid.inf, solid.sup, 1);
        for (float before : {5.0f, 8.0f, 12.0f, 21.0f})
            for (const kit::V3d& step : steps) {
                SCOPED_TRACE(std::string(solid.what) + ", " + std::to_string(before) + " before it, stepping " +
                             std::to_string(step.x) + ", " + std::to_string(step.z));
                GrCapsule body = Body(0.0f, 0.0f);
                body.axis = solid.on + solid.normal * before;
                const kit::V3d out = WayOut(set, body, step);
                const float side = kit::V3dDot(body.axis + out - solid.on, solid.normal);
                EXPECT_GT(side, body.radius - 0.01f) << "out to " << body.axis.x + out.x << ", " << body.axis.z + out.z;
                EXPECT_LT(side, body.radius + 0.5f) << "further than out";
            }
    }
    // Inside the door's leaf, 2 from a face: out through that one.
    GrSweepSet door;
    AddBox(&door, {0, 0, -120}, {8, 220, 120}, 1);
    for (float x : {2.0f, 6.0f}) {
        GrCapsule body = Body(x, 0.0f);
        const kit::V3d out = WayOut(door, body, {0, 0, 0});
        EXPECT_NEAR(body.axis.x + out.x, x < 4.0f ? -22.0f : 30.0f, 0.1f) << "from x " << x;
    }
}

// Whether a way out takes the axis into a face from its front: through the
// door's near face, yes; out of the leaf through a face from behind, or along
// the faces, no; into the floor or under a low ceiling (what holds nothing
// sideways), no; past the face's end or above and below the axis's heights,
// no.
TEST(BodySweep, AWayOutCrossesAFaceOnlyEnteringItFromItsFront)
{
    GrSweepSet set;
    AddBox(&set, {0, 0, -120}, {8, 220, 120}, 1);
    // A sill along the floor west of the door, 20 high.
    AddBox(&set, {100, 0, -120}, {110, 20, 120}, 2);
    struct Case {
        const char* what;
        kit::V3d axis, move;
        bool crosses;
    };
    const Case cases[] = {
        {"through the leaf from before it", {-5, 0, 0}, {40, 0, 0}, true},
        {"up to the near face", {-30, 0, 0}, {29, 0, 0}, false},
        {"out of the leaf through its east face", {3, 0, 0}, {-30, 0, 0}, false},
        {"out of the leaf through its west face", {5, 0, 0}, {30, 0, 0}, false},
        {"along the leaf", {-5, 0, -100}, {0, 0, 200}, false},
        {"past the leaf's end", {-5, 0, 130}, {40, 0, 0}, false},
        {"over the sill (below the axis's heights)", {90, 0, 0}, {40, 0, 0}, false},
        {"away from the leaf", {-5, 0, 0}, {-40, 0, 0}, false},
    };
    for (const Case& c : cases) {
        GrCapsule body = Body(0.0f, 0.0f);
        body.axis = c.axis;
        EXPECT_EQ(set.Crosses(body, c.move), c.crosses) << c.what;
    }
}

// Two bodies meet by their capsules: sideways as far apart as their radii
// less what their heights leave between them, one wholly over the other
// never; a body in another is held only going towards its axis, and its way
// out is along the way between the axes (the way it steps where the axes
// stand together).
TEST(BodySweep, BodiesMeetByTheirCapsules)
{
    GrSweepSet set;
    GrCapsule other = Body(100.0f, 0.0f);
    other.radius = 24.0f;
    set.AddBody(other);
    float t = 2.0f;
    kit::V3d normal;
    // From 0 towards it: touching 46 from its axis, pushed straight back.
    ASSERT_TRUE(set.FirstContact(Body(0.0f, 0.0f), {100, 0, 0}, &t, &normal));
    EXPECT_NEAR(t, 0.54f, 1e-3f);
    EXPECT_NEAR(normal.x, -1.0f, 1e-3f);
    // Standing on a ledge 200 up: the two pass under each other.
    EXPECT_FALSE(set.FirstContact(Body(0.0f, 200.0f), {100, 0, 0}, &t, &normal));
    // 40 up: their ends' spheres meet 40.6 apart sideways (46 less what the
    // 22 between their segments' ends leaves).
    ASSERT_TRUE(set.FirstContact(Body(0.0f, 150.0f), {100, 0, 0}, &t, &normal));
    EXPECT_NEAR(t, 1.0f - std::sqrt(46.0f * 46.0f - 22.0f * 22.0f) / 100.0f, 1e-3f);
    struct Inside {
        const char* what;
        float x;
        kit::V3d step;
        bool held;
        float outX;  // where the way out puts the axis
    };
    const Inside inside[] = {
        {"30 from it, towards it", 70.0f, {10, 0, 0}, true, 100.0f - 46.0f},
        {"30 from it, away", 70.0f, {-10, 0, 0}, false, 100.0f - 46.0f},
        {"on its axis, stepping east", 100.0f, {-10, 0, 0}, false, 100.0f - 46.0f},
        {"on its axis, stepping west", 100.0f, {10, 0, 0}, false, 100.0f + 46.0f},
    };
    for (const Inside& c : inside) {
        SCOPED_TRACE(c.what);
        const GrCapsule body = Body(c.x, 0.0f);
        t = 2.0f;
        const bool held = set.FirstContact(body, c.step, &t, &normal);
        EXPECT_EQ(held, c.held);
        if (held) {
            EXPECT_EQ(t, 0.0f);
        }
        std::vector<GrOverlap> overlaps;
        set.Overlaps(body, &overlaps, true, c.step);
        ASSERT_EQ(overlaps.size(), 1u);
        EXPECT_TRUE(overlaps[0].body);
        EXPECT_NEAR(c.x + overlaps[0].way.x * overlaps[0].depth, c.outX, 1e-3f);
    }
}

// The south face of a wall 4 m high and 148 m long, as the level's builder
// cuts it: two triangles whose long edges run its whole length (the first
// level's wall along the sand field's north edge, facing south at z -40).
GrSweepSet LongWall()
{
    GrSweepSet set;
    set.AddTriangle({-14400, 400, -40}, {450, 0, -40}, {-14400, 0, -40});
    set.AddTriangle({-14400, 400, -40}, {450, 400, -40}, {450, 0, -40});
    return set;
}

// Standing against the long wall's face anywhere along it (its axis 22 out,
// 22 its radius), the body goes away from the wall and along it freely, and
// stands in nothing; a body 10 short of it walks into it after those 10.
// (The touch was worked out with the wall's far corners in the sums: the
// sums' rounding, some tenths of a unit at such lengths, put the body in the
// face or its long edge, and on much of the sand field a step straight away
// from the wall was held at its start.)
TEST(BodySweep, ABodyAgainstAWallOfKilometresGoesAwayAndAlongItFreely)
{
    const GrSweepSet set = LongWall();
    const kit::V3d moves[] = {{0.0f, 0.0f, -5.0f}, {0.0f, 0.0f, -30.0f}, {5.0f, 0.0f, 0.0f}, {-5.0f, 0.0f, 0.0f},
                              {4.0f, 0.0f, -3.0f}, {-4.0f, 0.0f, -3.0f}};
    int held = 0, standing = 0, places = 0;
    for (float x = -14000.0f; x <= 400.0f; x += 37.0f) {
        ++places;
        GrCapsule body = Body(x, 0.0f);
        body.axis.z = -62.0f;
        for (const kit::V3d& move : moves) {
            float t = 2.0f;
            kit::V3d normal;
            if (set.FirstContact(body, move, &t, &normal)) {
                ++held;
                ADD_FAILURE() << "held at x " << x << " going (" << move.x << ", " << move.z << ") at t " << t;
            }
        }
        std::vector<GrOverlap> overlaps;
        set.Overlaps(body, &overlaps);
        standing += overlaps.empty() ? 0 : 1;
        body.axis.z = -72.0f;
        float t = 2.0f;
        kit::V3d normal;
        ASSERT_TRUE(set.FirstContact(body, {0.0f, 0.0f, 20.0f}, &t, &normal)) << "at x " << x;
        EXPECT_NEAR(t * 20.0f, 10.0f, 0.05f) << "at x " << x;
        EXPECT_NEAR(normal.z, -1.0f, 1e-3f) << "at x " << x;
    }
    EXPECT_EQ(held, 0) << "moves held of " << places * 6;
    EXPECT_EQ(standing, 0) << "places where the body stood in the wall, of " << places;
}

}  // namespace


// A body wedged between two solids whose faces stand almost back to back (a
// wall and a pillar 15 apart, the body 44 wide; no least move meets both)
// comes out at the nearest place where it stands clear, beside the pillar's
// end, never through either solid; a place the caller refuses is passed over
// for the next nearest, and none within reach leaves it where it is. The
// nearest place lies within a ring's step of the true nearest (the body
// clear of the pillar's end and of the wall by its radius).
TEST(BodySweep, AWedgedBodyComesOutAtTheNearestClearPlaceBesideWhatWedgesIt)
{
    GrSweepSet set;
    AddBox(&set, {-200, 0, -100}, {200, 300, -7.5f}, 1);  // the wall, its face at z -7.5
    AddBox(&set, {-20, 0, 7.5f}, {15, 300, 60}, 2);       // the pillar, its face at z 7.5
    GrCapsule body = Body(0.0f, 0.0f);
    ASSERT_FALSE(set.StandsClear(body));
    std::vector<GrOverlap> overlaps;
    set.Overlaps(body, &overlaps, true, {1, 0, 0});
    kit::V3d least;
    EXPECT_FALSE(GrLeastWayOut(overlaps, {1, 0, 0}, &least,
                               [&](const kit::V3d& m) { return !set.Crosses(body, m); }) &&
                 set.StandsClear(body.Moved(least)))
        << "a least move clears both";
    kit::V3d out;
    ASSERT_TRUE(GrNearestClearPlace(set, body, {1, 0, 0}, 0.0f, 200.0f, true, nullptr, &out));
    EXPECT_TRUE(set.StandsClear(body.Moved(out)));
    EXPECT_FALSE(set.Crosses(body, out));
    // Out past the pillar's west end (x 15 + 22), clear of the wall (z -7.5
    // + 22).
    EXPECT_NEAR(out.x, 37.0f, 4.0f);
    EXPECT_NEAR(out.z, 14.5f, 4.0f);
    // The west refused: out past its east end (x -20 - 22).
    ASSERT_TRUE(GrNearestClearPlace(set, body, {1, 0, 0}, 0.0f, 200.0f, true,
                                    [](const kit::V3d& m) { return m.x < 0.0f; }, &out));
    EXPECT_NEAR(out.x, -42.0f, 4.0f);
    EXPECT_NEAR(out.z, 14.5f, 4.0f);
    // Nothing within reach.
    EXPECT_FALSE(GrNearestClearPlace(set, body, {1, 0, 0}, 0.0f, 30.0f, true, nullptr, &out));
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
}
