// Keys of skeletal animation: one bone's rotation and translation at a time.
//
// Sign convention. A key's rotation (qx, qy, qz, qw) stands for the rotation
// of its conjugate: the bone's matrix is built from (-qx, -qy, -qz, qw) with
// MatrixSetRotationFromQuat, normalised by 2 / |q|^2 (keys need not be unit
// quaternions), and a matrix read back into a key gives the quaternion of
// QuatFromMatrix with x, y and z negated. The identity key's rotation is
// (0, 0, 0, -1). Worked example in docs/kit.md ("Keys and key blocks").
#pragma once

#include "kit/matrix.h"
#include "kit/types.h"

#include <cstdint>

namespace kit {

// 36 bytes: qx, qy, qz, qw, tx, ty, tz, time, link.
struct Key {
    Quat rotation{0.0f, 0.0f, 0.0f, -1.0f};
    V3d translation;
    float time = 0.0f;  // seconds from the animation's start
    uint32_t link = 0;  // in an animation: the key's bone; in a key block: the animation key it came from
};
static_assert(sizeof(Key) == 36, "a key is nine words");

// Rotation (0, 0, 0, -1), translation 0, time 0, link 0.
Key KeyIdentity();

// The quaternion scaled to length 1; a quaternion of no length (or not
// finite) gives (0, 0, 0, 1).
Quat QuatNormalize(const Quat& q);

// m := the key's rotation (by the convention above) followed by its
// translation; type flags recomputed. A key rotation of no length is the
// identity rotation.
void MatrixSetFromKey(Matrix* m, const Key& key);
// The key rotation of an orthonormal matrix's rotation part (the inverse of
// MatrixSetFromKey's rotation): QuatFromMatrix with x, y, z negated.
Quat KeyRotationFromMatrix(const Matrix& m);

// out := a blended towards b by t: translation and time lerped, rotation
// slerped along the shorter arc between the normalised rotations (always
// finite and of length 1 for finite input, for identical and for opposite
// rotations too). out may be a or b; its link word is left as it was.
void KeyInterpolate(Key* out, const Key& a, const Key& b, float t);

}  // namespace kit
