// The body's sweep against the level's triangles, on a ledge's top made by
// code: a body sunk into the top beside its edge (a jump off the edge at a
// high frame rate, coming down a step at a time) leaves it over the edge
// freely; a body standing below the top walks into its edge. Against a wall
// face kilometres long (the sand field's), a body touching it is held only
// by moves into it.
#include "grbodysweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A ledge's top 100 up, over x 0..100 and z -50..50, in two triangles.
GrSweepSet LedgeTop()
{
    GrSweepSet set;
    set.AddTriangle({0, 100, -50}, {0, 100, 50}, {100, 100, 50}, true);
    set.AddTriangle({0, 100, -50}, {100, 100, 50}, {100, 100, -50}, true);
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
    // touching its edge, going east off it: not held (the top's edge held
    // the body 22 short of it, inside what the top bounds).
    for (const float x : {60.0f, 78.0f, 90.0f, 99.0f})
        EXPECT_FALSE(set.FirstContact(Body(x, 40.0f), {50.0f, 0.0f, 0.0f}, &t, &normal)) << "from x " << x;
    // Standing on the ground west of it, the body walks into its edge.
    ASSERT_TRUE(set.FirstContact(Body(-40.0f, 0.0f), {50.0f, 0.0f, 0.0f}, &t, &normal));
    EXPECT_NEAR(t, 0.36f, 0.01f);
    EXPECT_NEAR(normal.x, -1.0f, 1e-3f);
}

// The south face of a wall 4 m high and 148 m long, as the level's builder
// cuts it: two triangles whose long edges run its whole length (the first
// level's wall along the sand field's north edge, facing south at z -40).
GrSweepSet LongWall()
{
    GrSweepSet set;
    set.AddTriangle({-14400, 400, -40}, {450, 0, -40}, {-14400, 0, -40}, true);
    set.AddTriangle({-14400, 400, -40}, {450, 400, -40}, {450, 0, -40}, true);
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

