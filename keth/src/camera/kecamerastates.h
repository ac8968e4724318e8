// The camera's states: one small class per way of placing the camera. A
// state's Execute writes the parameters of one camera skill and switches the
// camera to it (1: settled for the frame; 0: look again at once); its
// NextState names the state to run now from the followed hero's state,
// posture and target and the player's camera commands (its own id to stay).
// A state's fields carry over between visits; its exits re-arm them.
//
// "Guarded" steps run only while the camera has a followed actor and the
// player does not hold CAMERA_FLY; otherwise the state answers 0 (with its
// `running` cleared) and its NextState leads to free flight.
//
// A camera that lacks a state's skill stays where it is (its skill set
// switches to MS_DO_NOTHING): the state is settled for the frame and its
// step counts as ended, so that it moves on at the next frame as when the
// skill has finished and never holds the camera. The missing name is
// printed once per camera.
#pragma once

#include "camera/kecamerastateids.h"

#include "grstatemachine.h"

#include "kit/types.h"

class GrActor;
class GrMSState;

// Reads the side angle (degrees, -180..180) that the running MS_CAMERA_LOCK
// skill keeps: which side of the hero the camera stands on. The lock skill
// installs it; until one is installed the lock state asks for no swing.
using KeCameraSideAngleReader = float (*)(GrMSState* lockSkill);
void KeCameraSetSideAngleReader(KeCameraSideAngleReader reader);
KeCameraSideAngleReader KeCameraGetSideAngleReader();

class KeCameraState : public GrState {
public:
    explicit KeCameraState(BkUInt32 id) : GrState(id) {}

    // The state's step (Step). Settled for the frame also when the camera
    // lacks the step's skill: the step then counts as ended, and the state
    // moves on at the next frame as when its skill has finished.
    BkInt32 Execute(GrActor* camera) final;

    // The camera's skill switched to `name`; its result (1 while it runs,
    // 0 when it ended). A skill the camera lacks has ended at once.
    BkInt32 RunSkill(GrActor* camera, const char* name);
    // The world position and forward vector of the followed actor's node's
    // reference frame; false without a followed actor or node.
    static bool ReadFollowed(GrActor* camera, kit::V3d* position, kit::V3d* at);
    // Vector 0 = the followed position and, with `withAt`, vector 1 = its
    // forward vector.
    static void PlaceFollowed(GrActor* camera, bool withAt);

protected:
    // What the state does in a frame: 1 settled, 0 look again at once.
    virtual BkInt32 Step(GrActor* camera) = 0;

private:
    // Whether the last skill switched to was one the camera lacks.
    bool m_lacked = false;
};

// A guarded state that gives its skill the followed position (and forward
// vector) and answers the skill's result, kept in `m_running`.
class KeCameraPlacementState : public KeCameraState {
public:
    KeCameraPlacementState(BkUInt32 id, const char* skill, bool withAt)
        : KeCameraState(id), m_skill(skill), m_withAt(withAt)
    {
    }
    BkInt32 Step(GrActor* camera) override;

    BkInt32 m_running = 1;

private:
    const char* m_skill;
    bool m_withAt;
};

class KeCameraStateFly : public KeCameraState {
public:
    KeCameraStateFly() : KeCameraState(CAMERASTATE_FLY) {}
    explicit KeCameraStateFly(BkUInt32 id) : KeCameraState(id) {}
    BkInt32 Step(GrActor* camera) override;
    BkUInt32 NextState(GrActor* camera) override;
};

class KeCameraStateSettingFly : public KeCameraStateFly {
public:
    KeCameraStateSettingFly() : KeCameraStateFly(CAMERASTATE_SETTING_FLY) {}
    BkInt32 Step(GrActor* camera) override;
};

class KeCameraStateFollow : public KeCameraState {
public:
    // `m_autoAdjust` points at the option word of the front end's player
    // data (null without one): 1 asks for the automatic re-centring wait.
    KeCameraStateFollow();
    BkInt32 Step(GrActor* camera) override;
    BkUInt32 NextState(GrActor* camera) override;

    BkInt32 m_running = 0;
    const BkInt32* m_autoAdjust = nullptr;
};

#define KE_CAMERA_PLACEMENT_STATE(Class, id, skill, withAt)                 \
    class Class : public KeCameraPlacementState {                          \
    public:                                                                \
        Class() : KeCameraPlacementState(id, skill, withAt) {}             \
        BkUInt32 NextState(GrActor* camera) override;                      \
    };

KE_CAMERA_PLACEMENT_STATE(KeCameraStateInitFollow, CAMERASTATE_INIT_FOLLOW, "MS_CAMERA_INIT_FOLLOW", true)
KE_CAMERA_PLACEMENT_STATE(KeCameraStateInitWall, CAMERASTATE_INIT_WALL, "MS_CAMERA_INIT_WALL", true)
KE_CAMERA_PLACEMENT_STATE(KeCameraStateInterpolateWait, CAMERASTATE_INTERPOLATE_WAIT, "MS_CAMERA_INTERPOLATE_FOLLOW",
                          true)
KE_CAMERA_PLACEMENT_STATE(KeCameraStateInterpolateWall, CAMERASTATE_INTERPOLATE_WALL, "MS_CAMERA_INTERPOLATE_WALL",
                          true)
KE_CAMERA_PLACEMENT_STATE(KeCameraStateWallMoveInterpolate, CAMERASTATE_WALL_MOVE_INTERPOLATE,
                          "MS_CAMERA_WALL_MOVE_INTERPOLATE", true)
KE_CAMERA_PLACEMENT_STATE(KeCameraStateInterpolateJump, CAMERASTATE_INTERPOLATE_JUMP, "MS_CAMERA_INTERPOLATE_JUMP",
                          true)
KE_CAMERA_PLACEMENT_STATE(KeCameraStateInterpolateLadder, CAMERASTATE_INTERPOLATE_LADDER,
                          "MS_CAMERA_INTERPOLATE_LADDER", true)
KE_CAMERA_PLACEMENT_STATE(KeCameraStateInterpolateClimb, CAMERASTATE_INTERPOLATE_CLIMB, "MS_CAMERA_INTERPOLATE_CLIMB",
                          true)
KE_CAMERA_PLACEMENT_STATE(KeCameraStateInterpolatePlayerMove, CAMERASTATE_INTERPOLATE_PLAYER_MOVE,
                          "MS_CAMERA_INTERPOLATE_PLAYER_MOVE", true)
KE_CAMERA_PLACEMENT_STATE(KeCameraStateEndPlayerMove, CAMERASTATE_END_PLAYER_MOVE, "MS_CAMERA_END_PLAYER_MOVE", true)
KE_CAMERA_PLACEMENT_STATE(KeCameraStateStartLock, CAMERASTATE_START_LOCK, "MS_CAMERA_AIM", false)
KE_CAMERA_PLACEMENT_STATE(KeCameraStateStartWall, CAMERASTATE_START_WALL, "MS_CAMERA_AIM", false)
KE_CAMERA_PLACEMENT_STATE(KeCameraStateStartLadder, CAMERASTATE_START_LADDER, "MS_CAMERA_AIM", false)
#undef KE_CAMERA_PLACEMENT_STATE

// The lock states aim from the hero toward its locked target.
class KeCameraStateInterpolateLock : public KeCameraState {
public:
    KeCameraStateInterpolateLock() : KeCameraState(CAMERASTATE_INTERPOLATE_LOCK) {}
    BkInt32 Step(GrActor* camera) override;
    BkUInt32 NextState(GrActor* camera) override;

    BkInt32 m_running = 1;
    BkInt32 m_sideTaken = 0;
    BkInt32 m_sideKnown = 0;
    BkInt32 m_leftSide = 0;
};

class KeCameraStateLock : public KeCameraState {
public:
    // The swing tempo from "KeCameraStateLockRotateTempo" (0.3 s by default).
    KeCameraStateLock();
    BkInt32 Step(GrActor* camera) override;
    BkUInt32 NextState(GrActor* camera) override;
    // Whether the player has pushed toward the camera's side for longer than
    // the tempo (see the .cpp).
    bool SwingRequested(GrActor* camera);

    BkInt32 m_running = 0;
    BkInt64 m_tempoTicks = 0;
    BkInt64 m_sideStart = 0;
    BkInt64 m_lastCheck = 0;
};

class KeCameraStatePlayerMove : public KeCameraState {
public:
    KeCameraStatePlayerMove() : KeCameraState(CAMERASTATE_PLAYER_MOVE) {}
    BkInt32 Step(GrActor* camera) override;
    BkUInt32 NextState(GrActor* camera) override;
};

class KeCameraStateControl : public KeCameraState {
public:
    KeCameraStateControl() : KeCameraState(CAMERASTATE_CONTROL) {}
    BkInt32 Step(GrActor* camera) override;
    BkUInt32 NextState(GrActor* camera) override;

    BkInt32 m_running = 0;
    BkInt32 m_captured = 0;
    kit::V3d m_direction{0.0f, 0.0f, 0.0f};
};

class KeCameraStateStartWait : public KeCameraState {
public:
    KeCameraStateStartWait() : KeCameraState(CAMERASTATE_START_WAIT) {}
    BkInt32 Step(GrActor* camera) override;
    BkUInt32 NextState(GrActor* camera) override;

    BkInt32 m_running = 0;
    BkInt32 m_started = 0;
};

class KeCameraStateWait : public KeCameraState {
public:
    KeCameraStateWait() : KeCameraState(CAMERASTATE_WAIT) {}
    BkInt32 Step(GrActor* camera) override;
    BkUInt32 NextState(GrActor* camera) override;
};

// Looking along the wall: the camera waits where the look put it.
class KeCameraStateWallLook : public KeCameraState {
public:
    KeCameraStateWallLook(BkUInt32 id, bool right) : KeCameraState(id), m_right(right) {}
    BkInt32 Step(GrActor* camera) override;
    BkUInt32 NextState(GrActor* camera) override;

private:
    bool m_right;
};

class KeCameraStateWallLookRight : public KeCameraStateWallLook {
public:
    KeCameraStateWallLookRight() : KeCameraStateWallLook(CAMERASTATE_WALL_LOOK_RIGHT, true) {}
};

class KeCameraStateWallLookLeft : public KeCameraStateWallLook {
public:
    KeCameraStateWallLookLeft() : KeCameraStateWallLook(CAMERASTATE_WALL_LOOK_LEFT, false) {}
};

// The start of a look along the wall: the hero's placement taken once per
// entry, then the look skill.
class KeCameraStateWallStartLook : public KeCameraState {
public:
    KeCameraStateWallStartLook(BkUInt32 id, bool right) : KeCameraState(id), m_right(right) {}
    BkInt32 Step(GrActor* camera) override;
    BkUInt32 NextState(GrActor* camera) override;

    BkInt32 m_started = 0;
    BkInt32 m_running = 1;

private:
    bool m_right;
};

class KeCameraStateWallStartLookRight : public KeCameraStateWallStartLook {
public:
    KeCameraStateWallStartLookRight() : KeCameraStateWallStartLook(CAMERASTATE_WALL_START_LOOK_RIGHT, true) {}
};

class KeCameraStateWallStartLookLeft : public KeCameraStateWallStartLook {
public:
    KeCameraStateWallStartLookLeft() : KeCameraStateWallStartLook(CAMERASTATE_WALL_START_LOOK_LEFT, false) {}
};

class KeCameraStateWall : public KeCameraState {
public:
    KeCameraStateWall() : KeCameraState(CAMERASTATE_WALL) {}
    BkInt32 Step(GrActor* camera) override;
    BkUInt32 NextState(GrActor* camera) override;
};

// Guarded, the followed placement, the skill's own result.
class KeCameraStateJump : public KeCameraState {
public:
    KeCameraStateJump() : KeCameraState(CAMERASTATE_JUMP) {}
    BkInt32 Step(GrActor* camera) override;
    BkUInt32 NextState(GrActor* camera) override;
};

class KeCameraStateLadder : public KeCameraState {
public:
    KeCameraStateLadder() : KeCameraState(CAMERASTATE_LADDER) {}
    BkInt32 Step(GrActor* camera) override;
    BkUInt32 NextState(GrActor* camera) override;
};

class KeCameraStateClimb : public KeCameraState {
public:
    KeCameraStateClimb() : KeCameraState(CAMERASTATE_CLIMB) {}
    BkInt32 Step(GrActor* camera) override;
    BkUInt32 NextState(GrActor* camera) override;
};

class KeCameraStateRetiming : public KeCameraState {
public:
    KeCameraStateRetiming() : KeCameraState(CAMERASTATE_RETIMING) {}
    BkInt32 Step(GrActor* camera) override;
    BkUInt32 NextState(GrActor* camera) override;

    BkInt32 m_running = 1;
    BkInt32 m_started = 0;
};

// The ladder starts and ends: the camera placed once per entry at the given
// angles and distance from the hero, then aiming at the hero. Kept while the
// hero is in `m_keepingHeroState`, then `m_nextState`.
class KeCameraStateLadderPlacement : public KeCameraState {
public:
    KeCameraStateLadderPlacement(BkUInt32 id, float theta1, float theta2, float distance, BkUInt32 keepingHeroState,
                                 BkUInt32 nextState)
        : KeCameraState(id), m_theta1(theta1), m_theta2(theta2), m_distance(distance),
          m_keepingHeroState(keepingHeroState), m_nextState(nextState)
    {
    }
    BkInt32 Step(GrActor* camera) override;
    BkUInt32 NextState(GrActor* camera) override;

    BkInt32 m_started = 1;
    BkInt32 m_running = 1;

private:
    float m_theta1, m_theta2, m_distance;
    BkUInt32 m_keepingHeroState;
    BkUInt32 m_nextState;
};

class KeCameraStateStartClimbLadder : public KeCameraStateLadderPlacement {
public:
    KeCameraStateStartClimbLadder();
};

class KeCameraStateStartGoDownLadder : public KeCameraStateLadderPlacement {
public:
    KeCameraStateStartGoDownLadder();
};

class KeCameraStateEndClimbLadder : public KeCameraStateLadderPlacement {
public:
    KeCameraStateEndClimbLadder();
};

class KeCameraStateEndGoDownLadder : public KeCameraStateLadderPlacement {
public:
    KeCameraStateEndGoDownLadder();
};

class KeCameraStateStartBurrowerChase : public KeCameraState {
public:
    KeCameraStateStartBurrowerChase() : KeCameraState(CAMERASTATE_START_BURROWER_CHASE) {}
    BkInt32 Step(GrActor* camera) override;
    BkUInt32 NextState(GrActor* camera) override;

    BkInt32 m_ready = 0;
};

class KeCameraStateBurrowerChase : public KeCameraState {
public:
    KeCameraStateBurrowerChase() : KeCameraState(CAMERASTATE_BURROWER_CHASE) {}
    BkInt32 Step(GrActor* camera) override;
    BkUInt32 NextState(GrActor* camera) override;
};
