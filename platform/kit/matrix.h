// The kit's 4x4 matrix: rows right, up, at and position, each followed by a
// word (the first holds the type flags). Points are rows: p' = p * M, so in a
// product A * B the left factor A is applied first. 64 bytes in memory; 48 in
// files (the twelve floats, no flags).
#pragma once

#include "kit/types.h"

#include <cstdint>

namespace kit {

// Type flags, recomputed by MatrixUpdate and kept by the operations below
// where they know the result.
enum : uint32_t {
    MatrixUnitAxes = 0x1,     // right, up and at have length 1
    MatrixOrthogonal = 0x2,   // right, up and at are mutually perpendicular
    MatrixOrthonormal = 0x3,  // both: a rotation (plus translation)
    MatrixIdentity = 0x100,   // exactly the identity
};

// How a transformation joins a matrix M.
enum class Combine : int {
    Replace = 0,      // M = T
    Precombine = 1,   // M = T * M: T acts in M's own (local) axes
    Postcombine = 2,  // M = M * T: T acts in the parent's axes
};

struct Matrix {
    V3d right;
    uint32_t flags = 0;
    V3d up;
    uint32_t pad1 = 0;
    V3d at;
    uint32_t pad2 = 0;
    V3d pos;
    uint32_t pad3 = 0;
};
static_assert(sizeof(Matrix) == 64, "the kit matrix is 64 bytes");

// A quaternion (x, y, z) vector part, w real part.
struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

Matrix* MatrixCreate();  // identity, through the kit's memory functions
void MatrixDestroy(Matrix* m);

Matrix MatrixIdentityValue();
void MatrixSetIdentity(Matrix* m);
bool MatrixIsIdentity(const Matrix& m);  // exact comparison

// Recomputes the type flags from the contents (tolerance 1e-5).
void MatrixUpdate(Matrix* m);

// out = a * b (a applied first). out may alias a or b.
void MatrixMultiply(Matrix* out, const Matrix& a, const Matrix& b);
// out = inverse of m; false (out untouched) when m is singular. Rigid matrices
// (orthonormal flags) are inverted exactly by transposition and stay
// orthonormal; other inverses get their flags recomputed. out may alias m.
bool MatrixInvert(Matrix* out, const Matrix& m);
// Makes the axes orthonormal around the at vector: at normalised, right =
// normalise(up x at), up = at x right; a mirrored matrix stays mirrored (its
// right vector is negated). False (m untouched) when at or up x at is too
// short to define a basis.
bool MatrixOrthonormalize(Matrix* out, const Matrix& m);

// Rotation about an axis through the origin by an angle in degrees; a positive
// angle turns counter-clockwise looking down the axis (right-hand rule). A zero
// axis leaves m unchanged.
void MatrixRotate(Matrix* m, const V3d& axis, float degrees, Combine how);
void MatrixTranslate(Matrix* m, const V3d& t, Combine how);
void MatrixScale(Matrix* m, const V3d& s, Combine how);
void MatrixTransform(Matrix* m, const Matrix& t, Combine how);

// The pure rotation matrix (zero translation).
Matrix MatrixRotationValue(const V3d& axis, float degrees);

V3d V3dTransformPoint(const V3d& p, const Matrix& m);
V3d V3dTransformVector(const V3d& v, const Matrix& m);  // no translation
// Batch forms; out may equal in.
void V3dTransformPoints(V3d* out, const V3d* in, int count, const Matrix& m);
void V3dTransformVectors(V3d* out, const V3d* in, int count, const Matrix& m);

// Rotation part from a unit quaternion: p * MatrixFromQuat(q) rotates p by q.
// The translation is left as it was.
void MatrixSetRotationFromQuat(Matrix* m, const Quat& q);
// The quaternion of the rotation part of an orthonormal matrix (w >= 0).
Quat QuatFromMatrix(const Matrix& m);
// Spherical interpolation on the shorter arc.
Quat QuatSlerp(const Quat& a, const Quat& b, float t);

// Interpolates between two matrices: rotation slerped, position lerped, scale
// of the axes lerped. Set up once with two matrices, then queried at t in [0, 1].
struct MatrixInterpolator {
    Quat startRotation, endRotation;
    V3d startPos, endPos;
    V3d startScale, endScale;
};
MatrixInterpolator* MatrixInterpolatorCreate();
void MatrixInterpolatorDestroy(MatrixInterpolator* interp);
void MatrixInterpolatorInit(MatrixInterpolator* interp, const Matrix& start, const Matrix& end);
void MatrixInterpolatorAt(const MatrixInterpolator& interp, float t, Matrix* out);

}  // namespace kit
