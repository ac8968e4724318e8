/*
 * Builds the camera's state machine and lays shakes over its placement. Creators queued before a
 * camera is built become state objects in its constructor, a fresh set for each camera; one queued
 * later does not reach cameras that already exist. Each step runs the base camera first, then
 * turns and lifts the node's frame by the shakes, timed by the game clock. SetAimFrame instead
 * builds a view in the working frame and publishes it after the obstacle test.
 */
#include "camera/kecamera.h"

#include "camera/kecamerastateids.h"

#include "bkframe.h"
#include "bkgametimer.h"
#include "bklink.h"
#include "bkstopwatch.h"
#include "grscripttables.h"
#include "grstatemachine.h"
#include "w3dnode.h"

#include "kit/frame.h"

#include <cmath>
#include <vector>

BK_LINK_HOOK(kecamera)
BK_IMPLEMENT_CLASS(KeCamera, GrCamera)
GR_REGISTER_ACTOR_CLASS(KeCamera)

namespace {

GrCameraStateMachine* g_currentMachine = nullptr;

// A function-local static is built on the first call, so creators can be queued from other files'
// static initialisers in whatever order those run.
std::vector<KeCamera::StateCreator>& StateClasses()
{
    static std::vector<KeCamera::StateCreator> classes;
    return classes;
}

BkInt64 GameTime()
{
    BkGameTimer* clock = BkGameTimer::Get();
    return clock ? clock->m_total : 0;
}

void Start(KeCameraShake& shake, float amplitude, float frequency, float damping, float delay)
{
    // A number that is not finite (a huge energy times an amplitude) would
    // turn the view into NaN: such a shake is not started.
    if (!std::isfinite(amplitude) || !std::isfinite(frequency) || !std::isfinite(damping) || !std::isfinite(delay))
        return;
    // Nothing is written before all four values pass, so a refused start leaves a running shake as
    // it was.
    shake.amplitude = amplitude;
    shake.frequency = frequency;
    shake.damping = damping;
    shake.delay = delay;
    shake.startTime = GameTime();
    shake.active = 1;
}

// The shake's value now; false when it is not applied this frame (inactive,
// still in its delay, or just ended).
bool ShakeValue(KeCameraShake& shake, BkInt64 now, float* value)
{
    if (shake.active != 1 || BkCounterFrequency <= 0)
        return false;
    const double t = double(now - shake.startTime) / double(BkCounterFrequency);
    if (t < shake.delay)
        return false;
    const double s = t - shake.delay;
    // With damping 2 the envelope is about 2.72 at s = 0.5 and reaches 10 at s = 1.15, which ends
    // the shake. With damping 0 it stays 1 and the shake runs until it is restarted.
    const double envelope = std::exp(s * shake.damping);
    if (envelope >= 10.0) {
        shake.active = 0;
        return false;
    }
    *value = float(std::sin(s * shake.frequency) * shake.amplitude / envelope);
    return true;
}

}  // namespace

KeCamera::KeCamera()
{
    auto* machine = new GrCameraStateMachine(this);
    SetStateMachine(machine);
    // BuildCameraStates fetches the machine through GetStateMachine, so it must be set before that
    // call.
    g_currentMachine = machine;
    BuildCameraStates();
}

KeCamera::~KeCamera()
{
    // Cleared before the machine is deleted, so the global never points at a dead one.
    g_currentMachine = nullptr;
    SetStateMachine(nullptr);
    m_secondFollowedActor.Release();
}

bool KeCamera::QueueStateClass(StateCreator create)
{
    if (create)
        StateClasses().push_back(create);
    return true;
}

GrCameraStateMachine* KeCamera::GetCurrentStateMachine() { return g_currentMachine; }

void KeCamera::BuildCameraStates()
{
    GrCameraStateMachine* machine = GetStateMachine();
    if (!machine)
        return;
    for (StateCreator create : StateClasses())
        if (GrState* state = create())
            machine->AddState(state);
}

BkInt32 KeCamera::EvaluateState()
{
    const BkInt32 result = GrCamera::EvaluateState();
    // The vertical shake rides on the roll: alone it is not applied.
    if (m_rollShake.active == 1)
        ApplyShakes();
    return result;
}

bool KeCamera::IsCutState(BkUInt32 id)
{
    switch (id) {
    case CAMERASTATE_FLY:
    case CAMERASTATE_SETTING_FLY:
    case CAMERASTATE_INIT_FOLLOW:
    case CAMERASTATE_INIT_WALL:
    case CAMERASTATE_START_CLIMB_LADDER:
    case CAMERASTATE_START_GO_DOWN_LADDER:
    case CAMERASTATE_END_CLIMB_LADDER:
    case CAMERASTATE_END_GO_DOWN_LADDER:
        return true;
    default:
        return false;
    }
}

void KeCamera::NoteRunningState(BkUInt32 id)
{
    // The two flights are one take-over.
    const bool flying = id == CAMERASTATE_FLY || id == CAMERASTATE_SETTING_FLY;
    const bool wasFlying = m_lastRunState == CAMERASTATE_FLY || m_lastRunState == CAMERASTATE_SETTING_FLY;
    if (id != m_lastRunState && IsCutState(id) && !(flying && wasFlying))
        ++m_cuts;
    // Stored for states that are no cut too, so leaving a cut state and coming back counts again,
    // while staying in it counts once.
    m_lastRunState = id;
}

BkUInt32 KeCamera::GetCuts() const
{
    const GrStateMachine* machine = GetStateMachine();
    return m_cuts + (machine ? machine->GetForcedChanges() : 0);
}

void KeCamera::StartRollShake(float amplitude, float frequency, float damping, float delay)
{
    Start(m_rollShake, amplitude, frequency, damping, delay);
}

void KeCamera::StartVerticalShake(float amplitude, float frequency, float damping, float delay)
{
    Start(m_verticalShake, amplitude, frequency, damping, delay);
}

void KeCamera::ApplyShakes()
{
    // On top of the placement the camera skill gave the node this frame, in
    // the camera's own axes.
    W3dNode* node = GetNode();
    kit::Frame* frame = node ? node->GetFrame() : nullptr;
    if (!frame)
        return;
    const BkInt64 now = GameTime();
    float value = 0.0f;
    if (ShakeValue(m_rollShake, now, &value))
        frame->Rotate({0.0f, 0.0f, 1.0f}, value, kit::Combine::Precombine);
    // Only lifts above 0.5 are applied, so the downward half of the wave is dropped: at amplitude
    // 2 and envelope 1 the sine must exceed 0.25.
    if (ShakeValue(m_verticalShake, now, &value) && value > 0.5f)
        frame->Translate({0.0f, value, 0.0f}, kit::Combine::Precombine);
}

void KeCamera::SetSecondFollowedActor(BkRef actor)
{
    if (actor.IsValid())
        m_secondFollowedActor = actor;
}

BkRef KeCamera::GetSecondFollowedActor()
{
    m_secondFollowedActor.IsValid();
    return m_secondFollowedActor;
}

void KeCamera::CheckSecondFollowedActor()
{
    if (m_secondFollowedActor.IsValid())
        m_pairFollow = 1;
    else
        m_secondFollowedActor.Release();
}

BkInt32 KeCamera::SetAimFrame(const kit::V3d& point, const kit::V3d& direction, float yaw, float pitch,
                              float distance)
{
    kit::V3d flat{direction.x, 0.0f, direction.z};
    // Each component is tested unscaled, so a very short direction also falls back to the x axis,
    // not just a steep one.
    if (std::fabs(flat.x) <= 0.01f && std::fabs(flat.z) <= 0.01f)
        flat = {1.0f, 0.0f, 0.0f};
    SetTargetPoint(point);
    SetReferenceDirection(flat);
    MoveTo(&point);
    kit::Frame* frame = GetWorkingFrame();
    frame->UpdateObjects();
    BkFrameSetAtDirection(frame, flat);
    frame->UpdateObjects();
    // Precombined steps act in the frame's own axes, so the order matters: the tilt uses the
    // turned right axis, and backing off follows the final view line. A pitch of 90 gives no tilt,
    // 60 tilts by 30 degrees.
    frame->Rotate({0.0f, 1.0f, 0.0f}, yaw + 180.0f, kit::Combine::Precombine);
    frame->Rotate({1.0f, 0.0f, 0.0f}, 90.0f - pitch, kit::Combine::Precombine);
    frame->Translate({0.0f, 0.0f, -distance}, kit::Combine::Precombine);
    frame->UpdateObjects();
    const BkInt32 moved = AvoidObstacles();
    PublishFrame();
    return moved == 0 ? 1 : 0;
}
