/*
 * Checks matrix, vector and quaternion arithmetic against known values and against identities such
 * as a matrix times its inverse. Points act as row vectors: right, up and at are the images of the
 * x, y and z axes and pos is added last, so the left factor of a product acts first. Precombine
 * therefore works along the matrix's own axes and Postcombine along the world's. A matrix also
 * carries flags describing its rows; assigning a row directly leaves them stale, so the tests call
 * MatrixUpdate before an inverse that follows such an edit.
 */
#include "kit/matrix.h"

#include "kit_testutil.h"

#include <cmath>
#include <limits>

using kit::Combine;
using kit::Matrix;
using kit::V3d;
using kittest::Near;
using kittest::NearMatrix;

TEST(KitMatrix, LayoutIsSixtyFourBytesWithRowsRightUpAtPos)
{
    // Four rows of 16 bytes: three floats, then a 4-byte slot. The flags sit in the slot after
    // right, which is why up starts at 16 and not at 12.
    EXPECT_EQ(sizeof(Matrix), 64u);
    EXPECT_EQ(offsetof(Matrix, right), 0u);
    EXPECT_EQ(offsetof(Matrix, flags), 12u);
    EXPECT_EQ(offsetof(Matrix, up), 16u);
    EXPECT_EQ(offsetof(Matrix, at), 32u);
    EXPECT_EQ(offsetof(Matrix, pos), 48u);
    EXPECT_EQ(uint32_t(kit::MatrixOrthogonal), 2u);
}

TEST(KitMatrix, RotationFollowsTheRightHandRule)
{
    // +90 degrees about +y takes x to -z and z to +x.
    Matrix r = kit::MatrixRotationValue({0, 1, 0}, 90);
    EXPECT_TRUE(Near(kit::V3dTransformVector({1, 0, 0}, r), {0, 0, -1}));
    EXPECT_TRUE(Near(kit::V3dTransformVector({0, 0, 1}, r), {1, 0, 0}));
    // About +z: x to y.
    EXPECT_TRUE(Near(kit::V3dTransformVector({1, 0, 0}, kit::MatrixRotationValue({0, 0, 2}, 90)), {0, 1, 0}));
    // A zero axis leaves the matrix alone.
    Matrix m = kit::MatrixIdentityValue();
    // A non-zero position makes a reset to identity show up, which the rows alone would not
    // reveal.
    m.pos = {1, 2, 3};
    kit::MatrixRotate(&m, {0, 0, 0}, 45, Combine::Precombine);
    EXPECT_TRUE(Near(m.right, {1, 0, 0}));
    EXPECT_TRUE(Near(m.pos, {1, 2, 3}));
}

TEST(KitMatrix, ProductAppliesTheLeftFactorFirst)
{
    Matrix t = kit::MatrixIdentityValue();
    kit::MatrixTranslate(&t, {10, 0, 0}, Combine::Replace);
    Matrix r = kit::MatrixRotationValue({0, 1, 0}, 90);
    Matrix tr, rt;
    kit::MatrixMultiply(&tr, t, r);  // translate, then rotate
    kit::MatrixMultiply(&rt, r, t);  // rotate, then translate
    // The origin moves to (10, 0, 0) first, and the quarter turn then takes x to -z. In the other
    // order the turn leaves the origin in place and only the translation shows.
    EXPECT_TRUE(Near(kit::V3dTransformPoint({0, 0, 0}, tr), {0, 0, -10}));
    EXPECT_TRUE(Near(kit::V3dTransformPoint({0, 0, 0}, rt), {10, 0, 0}));
    // Aliasing the output with an input.
    kit::MatrixMultiply(&t, t, r);
    // Holds only if the product is complete before t is overwritten, since t is both left factor
    // and output. It comes last because t no longer holds the plain translation.
    EXPECT_TRUE(NearMatrix(t, tr));
}

TEST(KitMatrix, PreconcatenationMovesAlongTheMatrixOwnAxes)
{
    Matrix m = kit::MatrixRotationValue({0, 1, 0}, 90);  // at = (1, 0, 0)
    Matrix pre = m, post = m;
    kit::MatrixTranslate(&pre, {0, 0, 5}, Combine::Precombine);
    kit::MatrixTranslate(&post, {0, 0, 5}, Combine::Postcombine);
    // The offset passes through the rotation, which takes z to +x, so 5 along local z becomes 5
    // along world x. Post-concatenated, it is added to pos unrotated.
    EXPECT_TRUE(Near(pre.pos, {5, 0, 0}));
    EXPECT_TRUE(Near(post.pos, {0, 0, 5}));
    // Rotation pre-concatenated turns about the local axis: turning a frame
    // whose up is x about its own y turns about world x.
    Matrix tilted = kit::MatrixRotationValue({0, 0, 1}, -90);  // up = (1, 0, 0)
    Matrix turned = tilted;
    kit::MatrixRotate(&turned, {0, 1, 0}, 90, Combine::Precombine);
    // A turn about its own y cannot move the up row. Postcombine would turn about world y instead
    // and carry up from (1, 0, 0) to (0, 0, -1).
    EXPECT_TRUE(Near(turned.up, tilted.up));
    // Scale accumulates.
    Matrix s = kit::MatrixIdentityValue();
    kit::MatrixScale(&s, {1.25f, 1.25f, 1.25f}, Combine::Postcombine);
    kit::MatrixScale(&s, {1.25f, 1.25f, 1.25f}, Combine::Postcombine);
    EXPECT_NEAR(s.right.x, 1.5625f, 1e-6f);
    // Non-uniform scale.
    kit::MatrixScale(&s, {2, 1, 1}, Combine::Replace);
    // Replace has to drop the accumulated 1.5625; had it been kept, x would come out as 3.125.
    EXPECT_TRUE(Near(kit::V3dTransformPoint({1, 1, 1}, s), {2, 1, 1}));
}

TEST(KitMatrix, InverseOfRigidAndGeneralMatrices)
{
    Matrix rigid = kit::MatrixRotationValue({1, 2, 3}, 37);
    kit::MatrixTranslate(&rigid, {4, -5, 6}, Combine::Postcombine);
    // Comparing the masked value with the whole constant requires all of its bits, while still
    // allowing other flags to be set.
    ASSERT_EQ(rigid.flags & kit::MatrixOrthonormal, uint32_t(kit::MatrixOrthonormal));
    Matrix inv, product;
    ASSERT_TRUE(kit::MatrixInvert(&inv, rigid));
    kit::MatrixMultiply(&product, rigid, inv);
    EXPECT_TRUE(NearMatrix(product, kit::MatrixIdentityValue(), 1e-5f));

    Matrix general = rigid;
    kit::MatrixScale(&general, {2, 0.5f, 3}, Combine::Precombine);
    // The scale was pre-concatenated, so right now has length 2 and up 0.5. Adding 0.3 of right
    // makes their dot product 0.3 * 4 = 1.2, so the rows are no longer perpendicular.
    general.up = general.up + general.right * 0.3f;  // sheared
    kit::MatrixUpdate(&general);
    EXPECT_EQ(general.flags & kit::MatrixOrthogonal, 0u);
    ASSERT_TRUE(kit::MatrixInvert(&inv, general));
    // The inverse is the left factor here and the right factor in the rigid case, so both orders
    // are exercised.
    kit::MatrixMultiply(&product, inv, general);
    EXPECT_TRUE(NearMatrix(product, kit::MatrixIdentityValue(), 1e-4f));

    Matrix singular = kit::MatrixIdentityValue();
    // A zero row makes the determinant zero, so no inverse exists.
    singular.at = {0, 0, 0};
    kit::MatrixUpdate(&singular);
    // Filled beforehand to show that a failed inversion writes nothing to its output.
    Matrix untouched = kit::MatrixIdentityValue();
    EXPECT_FALSE(kit::MatrixInvert(&untouched, singular));
    EXPECT_TRUE(kit::MatrixIsIdentity(untouched));
}

TEST(KitMatrix, UpdateRecomputesTheTypeFlags)
{
    Matrix m = kit::MatrixIdentityValue();
    EXPECT_EQ(m.flags, uint32_t(kit::MatrixOrthonormal | kit::MatrixIdentity));
    // Longer but still perpendicular to up and at: the matrix stays orthogonal and loses both the
    // unit-length and the identity property.
    m.right = {2, 0, 0};
    kit::MatrixUpdate(&m);
    EXPECT_EQ(m.flags, uint32_t(kit::MatrixOrthogonal));
    // The dot product with up is now 1, so not even the orthogonal flag may remain.
    m.right = {1, 1, 0};
    kit::MatrixUpdate(&m);
    EXPECT_EQ(m.flags, 0u);
    Matrix r = kit::MatrixRotationValue({0, 1, 0}, 30);
    // Cleared so that the expected flags can come only from the rows.
    r.flags = 0;
    kit::MatrixUpdate(&r);
    EXPECT_EQ(r.flags, uint32_t(kit::MatrixOrthonormal));
}

TEST(KitMatrix, OrthonormaliseKeepsTheAtDirection)
{
    Matrix m = kit::MatrixIdentityValue();
    m.at = {0, 0, 3};
    m.up = {0.2f, 1.5f, 0.1f};
    // Neither unit length nor perpendicular to at, so it has to be rebuilt. Its dot product with
    // up x at, (4.5, -0.6, 0), is 19.5; being positive, it marks the basis as not mirrored, and
    // the result is right-handed.
    m.right = {5, 5, 5};
    m.pos = {1, 2, 3};
    Matrix o;
    ASSERT_TRUE(kit::MatrixOrthonormalize(&o, m));
    EXPECT_TRUE(Near(o.at, {0, 0, 1}));
    EXPECT_NEAR(kit::V3dDot(o.right, o.up), 0.0f, 1e-6f);
    EXPECT_NEAR(kit::V3dLength(o.up), 1.0f, 1e-6f);
    EXPECT_TRUE(Near(o.pos, {1, 2, 3}));
    // right = up x at, up = at x right (a right-handed basis like the identity).
    EXPECT_TRUE(Near(kit::V3dCross(o.up, o.at), o.right));
    m.at = {0, 0, 0};
    EXPECT_FALSE(kit::MatrixOrthonormalize(&o, m));
}

TEST(KitMatrix, BatchTransformsOfPointsAndVectors)
{
    Matrix m = kit::MatrixRotationValue({0, 0, 1}, 90);
    kit::MatrixTranslate(&m, {1, 1, 1}, Combine::Postcombine);
    V3d in[2] = {{1, 0, 0}, {0, 1, 0}};
    V3d pts[2], vecs[2];
    kit::V3dTransformPoints(pts, in, 2, m);
    kit::V3dTransformVectors(vecs, in, 2, m);
    // (1, 0, 0) turns to (0, 1, 0) and then gains the translation (1, 1, 1). The vectors below get
    // the same turn but no translation.
    EXPECT_TRUE(Near(pts[0], {1, 2, 1}));
    EXPECT_TRUE(Near(pts[1], {0, 1, 1}));
    EXPECT_TRUE(Near(vecs[0], {0, 1, 0}));
    EXPECT_TRUE(Near(vecs[1], {-1, 0, 0}));
}

TEST(KitMatrix, NormaliseAnswersTheOldLengthAndNeverNaN)
{
    V3d v{3, 0, 4};
    EXPECT_FLOAT_EQ(kit::V3dNormalize(&v, v), 5.0f);
    EXPECT_TRUE(Near(v, {0.6f, 0, 0.8f}));
    // No direction: too short, or a length that is not finite (it would
    // give NaN components and a length that looks like an axis).
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The last entry has finite components, but its length of about 4.2e38 is beyond the largest
    // float, about 3.4e38, so it counts as having no direction.
    for (V3d none : {V3d{1e-7f, 0, 0}, V3d{inf, 0, 0}, V3d{0, -inf, 1}, V3d{nan, 1, 0}, V3d{3e38f, 3e38f, 0}}) {
        // Normalising in place overwrites none, so the failure messages need a copy of the input.
        const V3d given = none;
        EXPECT_EQ(kit::V3dNormalize(&none, none), 0.0f) << given.x << " " << given.y << " " << given.z;
        EXPECT_EQ(none, (V3d{0, 0, 0})) << given.x << " " << given.y << " " << given.z;
    }
    // Finite components whose squares overflow a 32-bit real keep their direction.
    for (float big : {1e20f, 3e25f, 1e37f}) {
        // Even 1e20 squared is 1e40, too large for a float, while the length itself still fits.
        V3d far{big, 0, -big};
        EXPECT_NEAR(kit::V3dNormalize(&far, far), big * 1.41421356f, big * 1e-5f) << big;
        EXPECT_TRUE(Near(far, {0.70710678f, 0, -0.70710678f})) << big;
    }
    // So a rotation about an endless axis turns nothing.
    Matrix m = kit::MatrixIdentityValue();
    kit::MatrixRotate(&m, V3d{inf, 0, 0}, 30, kit::Combine::Precombine);
    EXPECT_TRUE(NearMatrix(m, kit::MatrixIdentityValue()));
}

TEST(KitMatrix, QuaternionsRoundTripAndSlerpTakesTheShortArc)
{
    Matrix r = kit::MatrixRotationValue({1, -2, 0.5f}, 123);
    kit::Quat q = kit::QuatFromMatrix(r);
    Matrix back = kit::MatrixIdentityValue();
    kit::MatrixSetRotationFromQuat(&back, q);
    // Matrices are compared because q and -q stand for the same rotation.
    EXPECT_TRUE(NearMatrix(back, r, 1e-5f));
    // A quarter turn about y is (0, sin 45, 0, cos 45).
    kit::Quat qy = kit::QuatFromMatrix(kit::MatrixRotationValue({0, 1, 0}, 90));
    EXPECT_NEAR(qy.y, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(qy.w, std::sqrt(0.5f), 1e-5f);
    // Halfway between +10 and the negated form of +30 degrees is +20.
    kit::Quat a = kit::QuatFromMatrix(kit::MatrixRotationValue({0, 1, 0}, 10));
    kit::Quat b = kit::QuatFromMatrix(kit::MatrixRotationValue({0, 1, 0}, 30));
    // The same rotation with the opposite sign. Blending without correcting the sign would take
    // the long arc and end at 200 degrees instead of 20.
    b = {-b.x, -b.y, -b.z, -b.w};
    Matrix mid = kit::MatrixIdentityValue();
    kit::MatrixSetRotationFromQuat(&mid, kit::QuatSlerp(a, b, 0.5f));
    EXPECT_TRUE(NearMatrix(mid, kit::MatrixRotationValue({0, 1, 0}, 20), 1e-5f));
}

TEST(KitMatrix, InterpolatorSlerpsRotationAndLerpsPosition)
{
    Matrix a = kit::MatrixIdentityValue();
    Matrix b = kit::MatrixRotationValue({0, 0, 1}, 90);
    b.pos = {10, 0, 0};
    kit::MatrixInterpolator* in = kit::MatrixInterpolatorCreate();
    ASSERT_NE(in, nullptr);
    kit::MatrixInterpolatorInit(in, a, b);
    Matrix m;
    kit::MatrixInterpolatorAt(*in, 0.5f, &m);
    // Halfway gives half the angle and half the offset.
    Matrix expect = kit::MatrixRotationValue({0, 0, 1}, 45);
    expect.pos = {5, 0, 0};
    EXPECT_TRUE(NearMatrix(m, expect, 1e-5f));
    kit::MatrixInterpolatorAt(*in, 1.0f, &m);
    EXPECT_TRUE(NearMatrix(m, b, 1e-5f));
    kit::MatrixInterpolatorDestroy(in);
}

TEST(KitMatrix, MirroredMatricesStayMirrored)
{
    // A mirror across x, turned and moved.
    Matrix mirror = kit::MatrixRotationValue({0, 1, 0}, 30);
    // Negating one row keeps the axes unit and perpendicular but makes the determinant negative,
    // which no rotation, and so no quaternion alone, can express.
    mirror.right = -mirror.right;
    mirror.pos = {1, 2, 3};
    kit::MatrixUpdate(&mirror);
    Matrix o;
    ASSERT_TRUE(kit::MatrixOrthonormalize(&o, mirror));
    // Rebuilding right as up x at would lose the mirror; the sign of the input basis has to
    // survive.
    EXPECT_TRUE(NearMatrix(o, mirror, 1e-5f));
    kit::MatrixInterpolator* in = kit::MatrixInterpolatorCreate();
    kit::MatrixInterpolatorInit(in, mirror, mirror);
    // Both ends are the same matrix, so every t must give it back, mirror included.
    for (float t : {0.0f, 0.5f, 1.0f}) {
        Matrix m;
        kit::MatrixInterpolatorAt(*in, t, &m);
        EXPECT_TRUE(NearMatrix(m, mirror, 1e-5f)) << t;
    }
    kit::MatrixInterpolatorDestroy(in);
}

TEST(KitMatrix, RotationAboutNoAxisLeavesTheMatrixAsItIs)
{
    Matrix start = kit::MatrixRotationValue({1, 0, 0}, 20);
    start.pos = {4, 5, 6};
    for (Combine how : {Combine::Replace, Combine::Precombine, Combine::Postcombine}) {
        Matrix m = start;
        kit::MatrixRotate(&m, {0, 0, 0}, 45, how);
        // Zero tolerance: the matrix must come back exactly, even for Replace, which might be
        // expected to reset it.
        EXPECT_TRUE(NearMatrix(m, start, 0.0f)) << int(how);
    }
}

TEST(KitMatrix, AnInverseHasFlagsOfItsOwn)
{
    struct Case {
        const char* what;
        Matrix m;
    } cases[] = {
        {"identity", kit::MatrixIdentityValue()},
        {"rotation", kit::MatrixRotationValue({1, 1, 0}, 40)},
        {"scale", kit::MatrixIdentityValue()},
        {"scaled axes", kit::MatrixIdentityValue()},
    };
    cases[2].m.right = {2, 0, 0};
    // The dot product with up is 0.8. The inverse has right = (1.667, -1.333, 0), which is not
    // unit length, so the source's flags would be wrong for it.
    cases[3].m.right = {0.6f, 0.8f, 0};  // unit axes, not perpendicular
    for (Case& k : cases) {
        kit::MatrixUpdate(&k.m);
        Matrix inv;
        ASSERT_TRUE(kit::MatrixInvert(&inv, k.m)) << k.what;
        // Flags recomputed from the inverse's own rows are the reference for those MatrixInvert
        // set.
        Matrix recomputed = inv;
        kit::MatrixUpdate(&recomputed);
        EXPECT_EQ(inv.flags, recomputed.flags) << k.what;
    }
}
