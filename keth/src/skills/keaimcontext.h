// The aim of MS_TARGET_WEAPON as the animation pass sees it: the record its
// three procedural-channel callbacks share, the callbacks themselves, and the
// two tuning values of its console commands.
//
// Rotations are pose-key rotations, in the kit's conjugate convention (a
// matrix is built from (-x, -y, -z, w); kit::MatrixSetFromKey and
// kit::KeyRotationFromMatrix do the exchange).
#pragma once

#include "bktypes.h"

#include "kit/matrix.h"

class GrActor;
class W3dAnimObject;

namespace kit {
class Frame;
}

// The torso angle the two-handed aim adds (degrees); `lock_add_angle` sets it.
extern float KeLockAdditionalTorsoAngle;
// Switched by `lock_one_hand`, read by nothing else: one-handedness always
// comes from the held weapon.
extern BkInt32 KeLockOneHandSwitch;

struct KeAimContext {
    const kit::V3d* target = nullptr;  // the skill's target point
    GrActor* actor = nullptr;
    float boneAngle = 0.0f;   // measured angle of the reference bone, degrees
    float targetYaw = 0.0f;   // the target off the model's facing, degrees
    float twistShare = 0.0f;  // each torso bone's part of the twist
    float totalTwist = 0.0f;
    BkInt32 oneHanded = 0;
    // Owned from Enter to Leave, a child of the skeleton instance's anchor.
    kit::Frame* aimFrame = nullptr;
    // The node whose controller runs the channels (counted while entered), so
    // that its skeleton instance and anchor outlive the aim frame.
    W3dAnimObject* node = nullptr;
};

// The reference bone (1): measures the yaw to the target and the torso's
// twist share; the rotation passes unchanged.
kit::Quat KeAimReference(KeAimContext& context, const kit::Quat& incoming);
// The torso bones (16, 17, 18): the bone turned flat towards the target,
// then by the twist share about its own up axis.
kit::Quat KeAimShare(KeAimContext& context, const kit::Quat& incoming);
// The last bone (19): as the share, turned back by the target yaw (and the
// additional torso angle when two-handed).
kit::Quat KeAimFinal(KeAimContext& context, const kit::Quat& incoming);

// The bones of the aim channels, in the order they start, and their callbacks.
constexpr BkInt32 kKeAimReferenceBone = 1;
constexpr BkInt32 kKeAimShareBones[] = {16, 17, 18};
constexpr BkInt32 kKeAimFinalBone = 19;
// The bone whose pose the reference bone is measured against.
constexpr BkInt32 kKeAimMeasureBone = 2;
