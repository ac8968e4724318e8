/*
 * Checks the distance and angle helpers on plain vectors, then the helpers that place and turn
 * frames. The frame tests mostly put the frame under a moved or rotated parent, so that a mix-up
 * of local and world space shows in the result. They change a frame through a helper, read its
 * world matrix back with GetLTM and compare the vectors within a tolerance. Each test destroys the
 * frames it creates: a parent together with its children, a lone frame by itself.
 */
#include "bkframe.h"
#include "bkvector.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using kit::V3d;

namespace {
::testing::AssertionResult Near(const V3d& a, const V3d& b, float tol = 1e-4f)
{
    // The tolerance is absolute and applies to each axis separately. A NaN component makes its
    // comparison false, so it is reported as a failure.
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// Stands in for a scene object: the distance helper needs nothing from its argument but GetFrame,
// which may answer null.
struct FakeNode {
    kit::Frame* frame;
    kit::Frame* GetFrame() { return frame; }
};
}  // namespace

TEST(BkVector, Distances)
{
    EXPECT_FLOAT_EQ(BkDistanceSquared({1, 2, 3}, {4, 6, 3}), 25.0f);
    EXPECT_FLOAT_EQ(BkDistance({1, 2, 3}, {4, 6, 3}), 5.0f);
    EXPECT_FLOAT_EQ(BkMaxAxisDistance({0, 0, 0}, {1, -3, 2}), 3.0f);

    kit::Frame* parent = kit::Frame::Create();
    kit::Frame* child = kit::Frame::Create();
    kit::Frame* other = kit::Frame::Create();
    parent->AddChild(child);
    parent->Translate({10, 0, 0}, kit::Combine::Replace);
    child->Translate({0, 3, 0}, kit::Combine::Replace);
    other->Translate({10, 3, 4}, kit::Combine::Replace);
    FakeNode a{child}, b{other}, none{nullptr};
    // The child's world position is (10, 3, 0), which is 4 away from (10, 3, 4) along z, so 16.
    // Its local position (0, 3, 0) would give 116.
    EXPECT_FLOAT_EQ(BkObjectDistanceSquared(&a, &b), 16.0f);  // world positions, not modelling
    // An object without a frame counts as standing at the origin: 100 + 9 + 16 = 125.
    EXPECT_FLOAT_EQ(BkObjectDistanceSquared(&none, &b), 125.0f);
    parent->DestroyHierarchy();
    other->Destroy();
}

TEST(BkVector, AngleBetweenAndItsAxis)
{
    // The axis is the cross product of the normalised vectors and is not itself normalised, so its
    // length is the sine of the angle: 0.7071 at 45 degrees. Where the cross product vanishes, a
    // perpendicular is built from the normalised first vector a. The fourth case is parallel too,
    // yet its axis is (0, -a.z, a.y) = (0, -1, 0); for a = (1, 0, 0) that formula would give a
    // zero vector.
    struct Case {
        V3d u, v;
        float angle;
        V3d axis;
    } cases[] = {
        {{1, 0, 0}, {0, 0, 1}, 90, {0, -1, 0}},
        {{1, 0, 0}, {1, 0, 0}, 0, {0, 0, -1}},       // parallel: (a.z, 0, -a.x)
        {{0, 2, 0}, {0, -5, 0}, 180, {0, 0, 1}},     // opposite: (0, -a.z, a.y)
        {{0, 0, 3}, {0, 0, 1}, 0, {0, -1, 0}},
        {{1, 1, 0}, {1, 0, 0}, 45, {0, 0, -0.7071068f}},
    };
    for (const Case& c : cases) {
        // The nines are a marker no case expects, so an axis that was not written shows up.
        V3d axis{9, 9, 9};
        EXPECT_NEAR(BkAngleBetween(c.u, c.v, &axis), c.angle, 1e-3f);
        EXPECT_TRUE(Near(axis, c.axis));
    }
    // A zero vector answers 0 and leaves the axis alone.
    V3d axis{9, 9, 9};
    EXPECT_EQ(BkAngleBetween({0, 0, 0}, {1, 0, 0}, &axis), 0.0f);
    EXPECT_TRUE(Near(axis, {9, 9, 9}));
    EXPECT_NEAR(BkAngleBetween({1, 0, 0}, {0, 1, 0}, nullptr), 90.0f, 1e-4f);
    // The first point is the corner: the sides are (1, 0, 0) and (0, 0, 1), as in the first case
    // of the table.
    EXPECT_NEAR(BkAngleBetweenPoints({1, 1, 1}, {2, 1, 1}, {1, 1, 2}, &axis), 90.0f, 1e-4f);
    EXPECT_TRUE(Near(axis, {0, -1, 0}));
}

TEST(BkVector, AngleBetweenFlatIsSignedAboutTheVertical)
{
    // Here the axis stays (0, 1, 0) and the direction of the turn is in the sign of the angle:
    // from +x towards -z is positive, towards +z negative.
    V3d axis{9, 9, 9};
    EXPECT_NEAR(BkAngleBetweenFlat({1, 0, 0}, {0, 0, -1}, &axis), 90.0f, 1e-4f);
    EXPECT_TRUE(Near(axis, {0, 1, 0}));
    EXPECT_NEAR(BkAngleBetweenFlat({1, 0, 0}, {0, 0, 1}, &axis), -90.0f, 1e-4f);
    EXPECT_TRUE(Near(axis, {0, 1, 0}));
    // The vertical parts do not count.
    EXPECT_NEAR(BkAngleBetweenFlat({1, 50, 0}, {0, -3, 1}, nullptr), -90.0f, 1e-4f);
    // Parallel and opposite horizontals.
    EXPECT_NEAR(BkAngleBetweenFlat({2, 0, 0}, {1, 0, 0}, &axis), 0.0f, 1e-4f);
    EXPECT_TRUE(Near(axis, {0, 1, 0}));
    // A half turn may come out as 180 or -180, so only the size is compared.
    EXPECT_NEAR(std::fabs(BkAngleBetweenFlat({1, 0, 0}, {-1, 0, 0}, &axis)), 180.0f, 1e-3f);
    // Within half a degree of parallel the sign is still the turn's, from any
    // heading (a turn by less than a degree goes the right way).
    const float small = 0.3f * 3.14159265f / 180.0f;
    for (const V3d& from : {V3d{0, 0, 1}, V3d{0, 0, -1}, V3d{1, 0, 0}, V3d{-1, 0, 0}}) {
        // left is the heading turned by +0.3 degrees about the vertical, right by -0.3. A wrong
        // sign would miss by 0.6, far beyond the tolerance.
        const V3d left{from.x * std::cos(small) + from.z * std::sin(small), 0,
                       from.z * std::cos(small) - from.x * std::sin(small)};
        const V3d right{from.x * std::cos(small) - from.z * std::sin(small), 0,
                        from.z * std::cos(small) + from.x * std::sin(small)};
        EXPECT_NEAR(BkAngleBetweenFlat(from, left, &axis), 0.3f, 1e-2f) << from.x << " " << from.z;
        EXPECT_TRUE(Near(axis, {0, 1, 0}));
        EXPECT_NEAR(BkAngleBetweenFlat(from, right, &axis), -0.3f, 1e-2f) << from.x << " " << from.z;
        EXPECT_TRUE(Near(axis, {0, 1, 0}));
    }
    // A vertical vector answers 0 and leaves the axis alone.
    axis = {9, 9, 9};
    EXPECT_EQ(BkAngleBetweenFlat({0, 5, 0}, {1, 0, 0}, &axis), 0.0f);
    // Only the horizontal length decides: 0.005 is too short to give a heading, although the whole
    // vector is about 5 long.
    EXPECT_EQ(BkAngleBetweenFlat({1, 0, 0}, {0.005f, 5, 0}, &axis), 0.0f);
    EXPECT_TRUE(Near(axis, {9, 9, 9}));
    EXPECT_NEAR(BkAngleBetweenPointsFlat({5, 0, 5}, {6, 0, 5}, {5, 9, 4}, nullptr), 90.0f, 1e-4f);
    // Far points: vectors whose squares overflow a 32-bit real still have a heading.
    EXPECT_NEAR(BkAngleBetweenFlat({1e20f, 0, 0}, {0, 0, -3e25f}, &axis), 90.0f, 1e-3f);
    EXPECT_NEAR(BkAngleBetweenPointsFlat({0, 0, 0}, {1, 0, 0}, {1e30f, 0, 1e30f}, nullptr), -45.0f, 1e-3f);
}

TEST(BkFrame, SetWorldMatrixUnderAParent)
{
    kit::Frame* parent = kit::Frame::Create();
    kit::Frame* child = kit::Frame::Create();
    parent->AddChild(child);
    parent->Rotate({0, 1, 0}, 90, kit::Combine::Replace)->Translate({5, 0, 0}, kit::Combine::Postcombine);
    kit::Matrix m = kit::MatrixRotationValue({1, 0, 0}, 30);
    m.pos = {1, 2, 3};
    // The helper has to undo the parent's turn and shift when it stores the child's own matrix;
    // storing m as it is would put the child somewhere else in the world.
    BkFrameSetWorldMatrix(child, m);
    const kit::Matrix* w = child->GetLTM();
    EXPECT_TRUE(Near(w->pos, {1, 2, 3}));
    EXPECT_TRUE(Near(w->at, m.at));
    EXPECT_TRUE(Near(w->up, m.up));
    // A root takes the matrix whole, flags included.
    kit::Frame* root = kit::Frame::Create();
    kit::Frame* rootChild = kit::Frame::Create();
    root->AddChild(rootChild);
    rootChild->Translate({0, 0, 1}, kit::Combine::Replace);
    m.flags = 0x12345;
    BkFrameSetWorldMatrix(root, m);
    EXPECT_EQ(root->GetMatrix()->flags, 0x12345u);
    // The child sits one unit along the root's at vector, so this also proves that the new root
    // matrix reaches the frames below it.
    EXPECT_TRUE(Near(rootChild->GetLTM()->pos, m.pos + m.at));
    root->DestroyHierarchy();
    parent->DestroyHierarchy();
}

TEST(BkFrame, TurnAtTowardPointsTheAtVector)
{
    kit::Frame* parent = kit::Frame::Create();
    kit::Frame* f = kit::Frame::Create();
    parent->AddChild(f);
    parent->Rotate({1, 1, 0}, 40, kit::Combine::Replace);
    f->Rotate({0, 0, 1}, 25, kit::Combine::Replace)->Translate({3, 4, 5}, kit::Combine::Postcombine);
    // Copied by value, because the matrix behind GetLTM changes with the turn.
    V3d before = f->GetLTM()->pos;
    V3d dir;
    kit::V3dNormalize(&dir, {1, -2, 0.5f});
    BkFrameTurnAtToward(f, {1, -2, 0.5f});
    EXPECT_TRUE(Near(f->GetLTM()->at, dir));
    EXPECT_TRUE(Near(f->GetLTM()->pos, before));  // turns in place

    // Flat: only the heading changes; the at vector's height is kept.
    kit::Frame* g = kit::Frame::Create();
    g->Rotate({1, 0, 0}, -20, kit::Combine::Replace);  // looking a little up
    float height = g->GetLTM()->at.y;
    // The 7 is ignored. The at vector starts near (0, 0.342, 0.940) and ends near (0.940, 0.342,
    // 0).
    BkFrameTurnAtTowardFlat(g, {1, 7, 0});
    const kit::Matrix* w = g->GetLTM();
    EXPECT_NEAR(w->at.y, height, 1e-5f);
    EXPECT_NEAR(w->at.z, 0.0f, 1e-5f);
    EXPECT_GT(w->at.x, 0.0f);

    kit::Frame* h = kit::Frame::Create();
    BkFrameTurnAtTowardFlatLocal(h, {-1, 3, 0});
    EXPECT_TRUE(Near(h->GetLTM()->at, {-1, 0, 0}));
    EXPECT_TRUE(Near(h->GetLTM()->up, {0, 1, 0}));
    h->Destroy();
    g->Destroy();
    parent->DestroyHierarchy();
}

// Turns between headings that are nearly the same or opposite stay about the
// vertical: a character facing east that corrects its heading by a hair
// every frame, or turns right round, never leans or falls over.
TEST(BkFrame, FlatTurnsBetweenNearlyParallelOrOppositeHeadingsKeepTheFrameUpright)
{
    kit::Frame* f = kit::Frame::Create();
    BkFrameTurnAtTowardFlat(f, {-1, 0, 0});
    // Each step swings the heading by about 0.46 degrees, to and fro across -x. The cross product
    // of two such headings is tiny, so a tilt in the turning axis would add up over 200 steps and
    // show in the up vector.
    for (int i = 0; i < 200; ++i)
        BkFrameTurnAtTowardFlat(f, {-1, 0, (i % 2 ? 0.004f : -0.004f)});
    EXPECT_TRUE(Near(f->GetLTM()->up, {0, 1, 0})) << f->GetLTM()->up.x << " " << f->GetLTM()->up.y;
    EXPECT_NEAR(f->GetLTM()->at.x, -1.0f, 1e-4f);
    BkFrameTurnAtTowardFlat(f, {1, 0, 0});  // right round
    EXPECT_TRUE(Near(f->GetLTM()->up, {0, 1, 0}));
    EXPECT_TRUE(Near(f->GetLTM()->at, {1, 0, 0}));
    BkFrameTurnAtTowardFlatLocal(f, {-1, 0, 0});
    EXPECT_TRUE(Near(f->GetLTM()->up, {0, 1, 0}));
    EXPECT_TRUE(Near(f->GetLTM()->at, {-1, 0, 0}));
    f->Destroy();
}

TEST(BkFrame, SetAtDirectionRebuildsAroundTheDirection)
{
    kit::Frame* parent = kit::Frame::Create();
    kit::Frame* f = kit::Frame::Create();
    parent->AddChild(f);
    // Precombine applies the rotation before the existing translation, so the parent turns in
    // place and stays at (0, 10, 0).
    parent->Translate({0, 10, 0}, kit::Combine::Replace)->Rotate({0, 0, 1}, 15, kit::Combine::Precombine);
    f->Translate({1, 2, 3}, kit::Combine::Replace);
    V3d pos = f->GetLTM()->pos;
    BkFrameSetAtDirection(f, {0, 1, 1});
    const kit::Matrix* w = f->GetLTM();
    EXPECT_TRUE(Near(w->at, {0, 0.7071068f, 0.7071068f}));
    EXPECT_NEAR(w->right.y, 0.0f, 1e-5f);  // horizontal right vector
    EXPECT_TRUE(Near(w->right, {1, 0, 0}));
    EXPECT_TRUE(Near(w->pos, pos));  // the frame does not move

    BkFrameSetAtDirectionFlat(f, {0, 1, -4});
    w = f->GetLTM();
    EXPECT_TRUE(Near(w->at, {0, 0, -1}));
    EXPECT_TRUE(Near(w->up, {0, 1, 0}));
    EXPECT_TRUE(Near(w->pos, pos));

    // Too short: nothing changes.
    kit::Matrix saved = *f->GetMatrix();
    BkFrameSetAtDirection(f, {0.005f, 0, 0});
    BkFrameSetAtDirectionFlat(f, {0.001f, 50, 0.001f});
    // A comparison of the raw bytes, so even a rebuilt matrix with nearly equal values would fail.
    EXPECT_EQ(std::memcmp(&saved, f->GetMatrix(), sizeof saved), 0);

    // Straight up keeps the previous right vector.
    kit::Frame* root = kit::Frame::Create();
    root->Rotate({0, 1, 0}, 90, kit::Combine::Replace);
    V3d right = root->GetLTM()->right;
    // With the direction along the vertical, their cross product is zero and yields no horizontal
    // right vector, so the frame's present one has to serve.
    BkFrameSetAtDirection(root, {0, 2, 0});
    EXPECT_TRUE(Near(root->GetLTM()->at, {0, 1, 0}));
    EXPECT_TRUE(Near(root->GetLTM()->right, right));
    root->Destroy();
    parent->DestroyHierarchy();
}
