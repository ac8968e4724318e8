// GrCamera: the actor that owns the player's view. It keeps a camera node in
// the scene, a skill set that runs the camera skills, the actor it follows,
// the point it looks at, and a working frame of its own that the skills move;
// PublishFrame copies the working frame onto the node once a frame's moves
// are done.
//
// Obstacles: AvoidObstacles keeps the line from the looked-at point to the
// camera free of scene geometry by pulling the camera forward to the nearest
// hit. In probe mode it tests that line and lines offset sideways and up or
// down by the camera's collision radius, choosing the offsets from the
// camera's screen-space motion so that usually one to three lines are tested;
// in simple mode it tests the plain line and then places the camera flush in
// front of any wall its collision sphere touches (PlaceAtWall). The mode is a
// program-wide developer switch ("toggle_camera_bool_test"), probe mode at
// start.
//
// AvoidObstaclesKeepingClear, the collision pass of the cameras that follow
// or hold a character (the skills placing through the ray-cast placement,
// and the follow), does that and then keeps the eye clear: on the near side
// of anything on the straight line from the point, with room for its near
// plane, off walls beside it, and where that is too close to see the point
// or hides the followed character's middle, moved round it (rising, then to
// the sides, then higher) to a place from which both are seen, never
// farther out than the skill placed it. What the eye keeps clear of is the
// level, the objects solid to the camera (its line query sees the
// camera-only collision sets) and the bodies of other characters (but one
// it frames beside the followed one). Framings that choose their own angles
// and distance (the dialog's shots, the neutralisation's viewpoints) take
// AvoidObstacles alone.
//
// Each frame the scheduler calls EvaluateState, which runs the camera state
// machine unless a script steers the camera (a state-change callable is set).
// The game's camera class creates the state machine.
#pragma once

#include "bkref.h"
#include "gractor.h"

#include "kit/types.h"

namespace kit {
class Frame;
struct Line;
struct Matrix;
}  // namespace kit

class GrCameraStateMachine;
class W3dCamera;
class WLineQuery;
class WSceneContacts;

class GrCamera : public GrActor {
    BK_DECLARE_CLASS(GrCamera)
public:
    // The probe direction flags, in their stored order after the centre.
    enum Direction : int {
        kRight = 0,
        kLeft,
        kUp,
        kDown,
        kUpRight,
        kDownRight,
        kUpLeft,
        kDownLeft,
        kHold,
        kFlagCount
    };

    GrCamera();
    // The node leaves the scene, the skill set ends on MS_DO_NOTHING, the
    // target is let go; the working frame and the queries are destroyed.
    ~GrCamera() override;

    W3dNode* GetNode() override;
    // As the animated actor's: the old node leaves the scene root and is
    // released; a W3dCamera is kept and joins the scene root, anything else
    // leaves the camera without a node.
    void SetNode(BkRoot* node) override;
    // A camera takes no node by name: 0.
    BkInt32 SetNodeByName(const char* resourceId) override { return 0; }
    RdAnimController* GetAnimController() override { return nullptr; }
    GrSkillSet* GetSkillSet() override { return m_skillSet; }
    // 0 while a script steers the camera; otherwise the state machine's
    // step and 1.
    BkInt32 EvaluateState() override;

    // Adds up x the up axis + right x the right axis of the working frame to
    // both points of the segment.
    virtual void Pan(kit::Line* segment, float up, float right);
    // Pulls the camera forward along its own axis by the part of the segment
    // beyond its nearest hit; 1 when pulled (0 without a hit or a scene).
    virtual BkInt32 TestSegment(const kit::Line& segment);
    // TestSegment of (target point, working position) panned by the amounts.
    virtual BkInt32 ProbeOffset(float up, float right);
    // One ProbeOffset per set flag; 1 when any pulled the camera.
    virtual BkInt32 ProbeFlaggedDirections();
    // The old skill set ends on MS_DO_NOTHING and is released; the new one
    // (null for none) is kept. Answers the argument.
    virtual GrSkillSet* SetSkillSet(GrSkillSet* skillSet);
    BkRef GetTarget() const { return m_target; }
    // An actor the camera frames beside the one it follows (the creature a
    // chase keeps in the picture with the hero): its body is none the eye
    // keeps clear of, as the followed one's is none. An empty reference for
    // none.
    void SetFramedBeside(const BkRef& actor) { m_framedBeside = actor; }
    BkRef GetFramedBeside() const { return m_framedBeside; }
    // A valid reference replaces the target; another one changes nothing.
    virtual void SetTarget(const BkRef& target);
    // Whether every row of the matrix is finite: a frame the view can take.
    static BkInt32 IsFiniteFrame(const kit::Matrix& m);
    // Copies the working frame onto the node; 0 without a node, and 0 with
    // the node kept as it was for a working frame that is not finite.
    virtual BkInt32 PublishFrame();
    // The working frame moved (post-concatenated) so that it stands at the
    // point; 0, nothing moved, for a null point or one that is not a number.
    // A working frame that is not finite is put at the point outright (with
    // the world's axes when its own are not finite either).
    virtual BkInt32 MoveTo(const kit::V3d* point);
    // The working frame's world position; 0 for a null output.
    virtual BkInt32 GetFramePosition(kit::V3d* out);
    // A point given becomes the target point; the working frame then looks
    // at the target point, its right axis horizontal.
    virtual void LookAt(const kit::V3d* point);
    // Points the working frame along the direction; 0 for null.
    virtual BkInt32 SetDirection(const kit::V3d* direction);
    // Keeps the view free of geometry (see above); 1 when the camera moved.
    virtual BkInt32 AvoidObstacles();
    // AvoidObstacles, then the eye kept clear (see above); 1 when the camera
    // moved.
    BkInt32 AvoidObstaclesKeepingClear();
    // Whether an eye at `eye` sees the point `from` the way the clear-eye
    // pass asks: nothing it keeps clear of (the level, the objects solid to
    // the camera, the bodies of characters but the followed one's) on the
    // line between, and the eye with room for the near plane and out of
    // every body.
    BkInt32 IsViewClear(const kit::V3d& from, const kit::V3d& eye);
    // The point `to` brought back along the way from `from` to stand before
    // the first thing the camera keeps clear of (the level, the objects
    // solid to it, bodies), with two eyes' room to spare; 1 when it was
    // brought back. A point a skill shifts beside the followed character
    // (the wall looks) stays out of the walls so.
    BkInt32 KeepPointClear(const kit::V3d& from, kit::V3d* to);
    // The working frame, just moved from `from` by a free flight, brought
    // back along its way to stand before the first thing it met (with room
    // for the near plane) and within the level's box by that room; 1 when
    // it was brought back.
    BkInt32 KeepFlightInLevel(const kit::V3d& from);

    // Distance from the working position to the target point.
    float GetDistanceToTarget();
    // Heading (degrees about the vertical from the reference direction),
    // elevation (degrees from straight above) and distance of the camera seen
    // from the target point. 0 when an output is missing. An angle that
    // cannot be computed (no horizontal offset, no distance) leaves its
    // output unchanged.
    BkInt32 GetTargetAngles(float* heading, float* elevation, float* distance);
    // The world position of the reference frame of the node of the hero's
    // locked target, when the camera follows a live hero (alive and above 0
    // hit points) locked on to an actor with a node; else 0, nothing written.
    BkInt32 GetLockedTargetPosition(kit::V3d* out);
    // Centre probe only, the directions and hold flags cleared; 0.
    BkInt32 ClearProbeDirections();
    // The next probe pass tests the four diagonals instead of the centre.
    void RequestDiagonalProbes();
    // The probe directions for a motion of the camera in its screen: `h`
    // along its right axis, `v` along its up axis. 0 with nothing changed
    // for a motion below the thresholds (0.01 sideways, 1.0 vertically).
    BkInt32 SetProbeDirections(float h, float v);
    // Moves the camera in front of the wall its collision sphere touches; 1
    // when it was placed, 0 without a contact.
    BkInt32 PlaceAtWall();

    // Asks the follow to start afresh: the follow-reset flag set and the ten
    // follow values zeroed (kept for the follow skills; nothing else reads
    // them).
    void ResetFollow();
    BkInt32 GetFollowReset() const { return m_followReset; }
    const float* GetFollowValues() const { return m_followValues; }

    // How many times the state machine was run, and whether it runs now:
    // what the camera gathers once a frame is kept for that run.
    BkUInt32 GetEvaluation() const { return m_evaluation; }
    bool IsEvaluating() const { return m_evaluating != 0; }

    GrCameraStateMachine* GetStateMachine() const { return m_stateMachine; }
    // Owned from then on (the old one is deleted).
    void SetStateMachine(GrCameraStateMachine* machine);
    kit::Frame* GetWorkingFrame() const { return m_workingFrame; }
    const kit::V3d& GetTargetPoint() const { return m_targetPoint; }
    void SetTargetPoint(const kit::V3d& point) { m_targetPoint = point; }
    const kit::V3d& GetReferenceDirection() const { return m_referenceDirection; }
    void SetReferenceDirection(const kit::V3d& direction) { m_referenceDirection = direction; }
    const kit::V3d& GetLastPosition() const { return m_lastPosition; }
    const kit::V3d& GetPreviousForward() const { return m_previousForward; }

    // The probe centre, the diagonal request and the nine flags from right to
    // hold (Direction).
    BkInt32 m_probeCentre = 1;
    BkInt32 m_diagonalRequest = 0;
    BkInt32 m_flags[kFlagCount] = {};

    // The developer switch between the two obstacle strategies: nonzero for
    // probe mode (the default), 0 for simple mode.
    static BkInt32 GetObstacleTestSwitch();
    static void SetObstacleTestSwitch(BkInt32 on);

private:
    // The collision radius (the node's root volume, 1.0 without one).
    float CollisionRadius();
    void ReleaseNode();

    W3dCamera* m_node = nullptr;              // counted
    GrSkillSet* m_skillSet = nullptr;         // counted
    BkRef m_target;
    BkRef m_framedBeside;
    GrCameraStateMachine* m_stateMachine = nullptr;  // owned
    WLineQuery* m_lineQuery = nullptr;        // owned
    WSceneContacts* m_contacts = nullptr;     // owned
    kit::V3d m_lastPosition;
    kit::V3d m_previousForward;
    kit::Frame* m_workingFrame = nullptr;     // owned
    kit::V3d m_targetPoint;
    kit::V3d m_referenceDirection{0.0f, 0.0f, 1.0f};
    BkInt32 m_followReset = 0;
    BkUInt32 m_evaluation = 0;
    BkInt32 m_evaluating = 0;
    float m_followValues[10] = {};
    // How near to the point the clear-eye pass last brought the eye, nearer
    // than kClearNearest and than the skill had framed it; 0 when it did not.
    float m_clearBroughtIn = 0.0f;
};
