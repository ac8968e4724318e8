// KeCamera: the game's camera actor, the one the stage is seen through. On
// top of the AI layer's camera it owns the camera state machine with the
// game's camera states (while no script steers the camera, the machine picks
// each frame the camera skill that places it: behind the hero, locked on a
// target, against a wall, on a ladder, in free flight ...), two damped shakes
// (a roll about the viewing axis and a bounce along the up axis) that the
// creature and falling scenery start, a second followed actor for the
// creature chase, and SetAimFrame, which places the camera at a distance
// from a point at given angles.
//
// The program-wide current camera state machine is the machine of the most
// recently built camera; destroying any camera clears it (even an older one),
// so the console's camera commands then report that no camera exists until
// the next one is built.
#pragma once

#include "bkref.h"
#include "grcamera.h"

#include "kit/types.h"

#include <set>

class GrCameraStateMachine;
class GrState;

// A damped oscillation: value = sin(s × frequency) × amplitude / exp(s ×
// damping), s the seconds of game time since the start less the delay; it
// ends when the envelope exp(s × damping) reaches 10.
struct KeCameraShake {
    BkInt32 active = 0;
    BkInt64 startTime = 0;  // game-clock ticks
    float delay = 0.0f;      // seconds
    float amplitude = 0.0f;
    float frequency = 0.0f;  // radians per second
    float damping = 0.0f;    // per second
};

class KeCamera : public GrCamera {
    BK_DECLARE_CLASS(KeCamera)
public:
    static const BkInt32 s_kind;

    // A camera state class: a new state object.
    using StateCreator = GrState* (*)();

    // The camera base, a state machine with every queued camera state (it
    // becomes the current camera state machine, with no current state yet:
    // whoever makes the camera follow something sets one), both shakes off.
    KeCamera();
    // Clears the current camera state machine, deletes the machine with its
    // states, lets the second followed actor go.
    ~KeCamera() override;

    // The camera base's step (the state machine unless a script steers the
    // camera), then the shakes while the roll is active. The base's result.
    BkInt32 EvaluateState() override;

    // One object of each queued camera state class added to the machine.
    void BuildCameraStates();

    // Fill the shake with the values and start it now; a running shake
    // restarts from the new values.
    void StartRollShake(float amplitude, float frequency, float damping, float delay);
    void StartVerticalShake(float amplitude, float frequency, float damping, float delay);
    // Moves the camera node's frame by the active shakes (see the .cpp).
    void ApplyShakes();
    const KeCameraShake& GetRollShake() const { return m_rollShake; }
    const KeCameraShake& GetVerticalShake() const { return m_verticalShake; }

    // A live actor becomes the second followed actor; an empty or dead
    // reference keeps the one held.
    void SetSecondFollowedActor(BkRef actor);
    // A copy of the second followed actor (empty when none or gone).
    BkRef GetSecondFollowedActor();
    // A live second followed actor sets the pair-follow flag (never cleared
    // here); a gone one empties the reference.
    void CheckSecondFollowedActor();
    BkInt32 GetPairFollow() const { return m_pairFollow; }

    // Places the camera `distance` away from `point`: the working frame at
    // the point looks along `direction` flattened ((1, 0, 0) when nearly
    // vertical; it also becomes the reference direction), turns yaw + 180
    // degrees about its up axis, tilts 90 - pitch degrees about its right
    // axis and backs off by the distance. 1 when no obstacle moved the camera
    // in front of the point, else 0. The frame is published either way.
    BkInt32 SetAimFrame(const kit::V3d& point, const kit::V3d& direction, float yaw, float pitch, float distance);

    // True the first time a state finds this camera without the skill of
    // that name (the state then prints one line).
    bool NoteMissingSkill(const BkString& name) { return m_missingSkills.insert(name).second; }

    // Cuts: the times the camera was placed outright instead of moved on
    // from where it was. Each state that runs is noted; entering one that
    // places the camera outright (IsCutState) counts a cut, and so does
    // every state set from outside the machine (a script's or a command's
    // placement, whatever the state). The hero's arrows take their frame
    // afresh at a cut (hero/kearrowframe.h).
    void NoteRunningState(BkUInt32 id);
    BkUInt32 GetCuts() const;
    // Putting the camera behind the hero at once (the initial follow and
    // wall placements, the ladders' placements), and the free camera's
    // take-over.
    static bool IsCutState(BkUInt32 id);

    // Queues a camera state class for every camera built from then on; true,
    // for a static initialiser.
    static bool QueueStateClass(StateCreator create);
    // The machine of the latest camera, null when none or after any camera
    // was destroyed.
    static GrCameraStateMachine* GetCurrentStateMachine();

private:
    BkRef m_secondFollowedActor;
    BkInt32 m_pairFollow = 0;
    KeCameraShake m_rollShake;
    KeCameraShake m_verticalShake;
    std::set<BkString> m_missingSkills;
    BkUInt32 m_cuts = 0;
    BkUInt32 m_lastRunState = 0;
};
