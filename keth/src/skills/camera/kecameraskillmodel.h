// What the interpolating and steered camera skills share beside the camera
// model of GrCamera: the angle wrap, the flattened direction, the frame
// times of the two clocks, a held scene node and the damped step
// interpolator.
#pragma once

#include "bktypes.h"

#include "kit/types.h"

#include <span>

// The camera skills have no error codes: one that runs on another actor than
// a camera, or misses what it needs, fails with none.
constexpr BkInt32 kKeCameraNoCode = 0;

// The follow camera's band of polar angles (degrees from straight above):
// it eases the camera into it.
constexpr float kFollowHighestPolar = 75.0f;
constexpr float kFollowLowestPolar = 105.0f;

// fmod(a, 360), then one correction of 360 into [-180, 180].
float KeCameraWrap(float degrees);
// A direction as the camera skills keep it: y = 0, (1, 0, 0) when neither
// |x| nor |z| exceeds 0.01; not normalised.
kit::V3d KeCameraFlattened(kit::V3d v);
// The point a camera at `eye` looks at, turned about the eye towards the
// point it is to end up looking at as far as it takes to look at most
// atan(0.125) (7.1 degrees, a quarter of the picture's half height) off the
// way to it: a sliding view keeps what it slides to in the picture when the
// eye was brought in close.
kit::V3d KeCameraAimNear(const kit::V3d& eye, const kit::V3d& wanted, const kit::V3d& aimed);
// Where a camera at `eye` looks so that the spheres `kept` stand wholly in
// the picture and, as far as they let, the spheres `also` with them: across
// and up, the middle of the bearings and heights all of them span seen from
// the eye, moved as little as keeps the kept ones inside. The picture's half
// extents are `halfWidth` and `halfHeight` at a distance of 1 (the view
// window's, the width times the screen's ratio), of which the share `share`
// is used; a sphere behind the eye (but the first kept) is left out. The point lies as far
// from the eye as the first kept sphere's middle.
kit::V3d KeCameraFramingPoint(const kit::V3d& eye, std::span<const kit::Sphere> kept, std::span<const kit::Sphere> also,
                              float halfWidth, float halfHeight, float share);
// Where a camera at `eye` looks (`look`): at `toward`, turned across and up
// as little as keeps the spheres `kept` wholly in the picture (as above;
// where they do not fit, at their middle). The point lies as far from the
// eye as the first kept sphere's middle. Whether they fit.
bool KeCameraKeepingPoint(const kit::V3d& eye, std::span<const kit::Sphere> kept, const kit::V3d& toward,
                          float halfWidth, float halfHeight, float share, kit::V3d* look);
// The last frame delay of the game clock, and of the real clock, in seconds
// (0 without the clock).
float KeCameraFrameTime();
float KeCameraRealFrameTime();

class GrActor;
class W3dNode;

// The world position of an actor's node reference frame; false, nothing
// written, without an actor, node or frame.
bool KeCameraReferencePosition(GrActor* actor, kit::V3d* out);

// A counted hold on a scene node, let go with its holder.
class KeHeldNode {
public:
    KeHeldNode() = default;
    KeHeldNode(const KeHeldNode&) = delete;
    KeHeldNode& operator=(const KeHeldNode&) = delete;
    ~KeHeldNode() { Hold(nullptr); }
    // The node (null for none) replaces the one held.
    void Hold(W3dNode* node);
    W3dNode* Get() const { return m_node; }

private:
    W3dNode* m_node = nullptr;
};

// One float channel stepped towards its working end by a fraction of what
// remains, plus a fading share of the previous increment, so that a motion
// starts gently and ends without a jerk. With the current value reset to 0
// and the working end set to the remaining difference before each call, the
// call gives this frame's increment.
class CameraStepInterpolator {
public:
    virtual ~CameraStepInterpolator() = default;
    // out = current + x (working end - current) + 0.5 (1 - x)^2 last step;
    // 1. A fraction outside [-0.01, 1.01] (or not a number) returns 0 and
    // changes nothing.
    virtual BkInt32 Interpolate(float x, float* out);
    // Start and working start = start, end and working end = end.
    void SetRange(float start, float end);
    // The working pair from start and end.
    void ResetRange();

    float m_start = 0.0f;
    float m_end = 1.0f;
    float m_workingStart = 0.0f;
    float m_workingEnd = 1.0f;
    float m_current = 0.0f;
    float m_lastStep = 0.0f;
};

// One framing viewpoint: the angles and distance around a point and how far
// above it the camera aims.
struct KeCameraViewpoint {
    float theta1 = 0.0f;
    float theta2 = 0.0f;
    float distance = 0.0f;
    float height = 0.0f;
};
