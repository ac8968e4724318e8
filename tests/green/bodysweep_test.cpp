// The body's sweep against the level's triangles, on a ledge's top made by
// code: a body sunk into the top beside its edge (a jump off the edge at a
// high frame rate, coming down a step at a time) leaves it over the edge
// freely; a body standing below the top walks into its edge.
#include "grbodysweep.h"

#include <gtest/gtest.h>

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

}  // namespace
