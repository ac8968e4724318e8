// What each camera state does when it runs: the skill it starts and the
// parameters it gives it. Their transitions are in kecameratransitions.cpp.
#include "camera/kecamerastates.h"

#include "camera/kecamera.h"
#include "camera/kecameraconditions.h"
#include "camera/kecameraheroinput.h"

#include "frontend/gamestate.h"
#include "frontend/kefrontend.h"
#include "frontend/keplayerdata.h"
#include "hero/keherostateids.h"
#include "skills/camera/kecameraskillmodel.h"

#include "bklink.h"
#include "grcamera.h"
#include "grheroactor.h"
#include "grmsstate.h"
#include "grskillset.h"
#include "w3dnode.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <cmath>
#include <cstdio>

BK_LINK_HOOK(kecamerastates)

namespace {

// Gives each class a plain function that returns the base type, so QueueStateClass can create
// states without knowing their classes.
template <class State>
GrState* Make()
{
    return new State();
}

// Every camera gets one of each state; each id is a constant of `states`.
#define KE_CAMERA_STATE(Class, id)                                                   \
    const bool g_queued##Class = KeCamera::QueueStateClass(Make<Class>); \
    GR_REGISTER_STATE_CONSTANT(Class, #id, id)

// The constants exist for their initialisers: queueing happens while this file's statics are set
// up. Their names are built from the class name, so a class can be listed just once.
KE_CAMERA_STATE(KeCameraStateFly, CAMERASTATE_FLY)
KE_CAMERA_STATE(KeCameraStateSettingFly, CAMERASTATE_SETTING_FLY)
KE_CAMERA_STATE(KeCameraStateFollow, CAMERASTATE_FOLLOW)
KE_CAMERA_STATE(KeCameraStateInitFollow, CAMERASTATE_INIT_FOLLOW)
KE_CAMERA_STATE(KeCameraStateInitWall, CAMERASTATE_INIT_WALL)
KE_CAMERA_STATE(KeCameraStateInterpolateWait, CAMERASTATE_INTERPOLATE_WAIT)
KE_CAMERA_STATE(KeCameraStateInterpolateWall, CAMERASTATE_INTERPOLATE_WALL)
KE_CAMERA_STATE(KeCameraStateWallMoveInterpolate, CAMERASTATE_WALL_MOVE_INTERPOLATE)
KE_CAMERA_STATE(KeCameraStateInterpolateJump, CAMERASTATE_INTERPOLATE_JUMP)
KE_CAMERA_STATE(KeCameraStateInterpolateLadder, CAMERASTATE_INTERPOLATE_LADDER)
KE_CAMERA_STATE(KeCameraStateInterpolateClimb, CAMERASTATE_INTERPOLATE_CLIMB)
KE_CAMERA_STATE(KeCameraStateInterpolatePlayerMove, CAMERASTATE_INTERPOLATE_PLAYER_MOVE)
KE_CAMERA_STATE(KeCameraStateEndPlayerMove, CAMERASTATE_END_PLAYER_MOVE)
KE_CAMERA_STATE(KeCameraStateStartLock, CAMERASTATE_START_LOCK)
KE_CAMERA_STATE(KeCameraStateStartWall, CAMERASTATE_START_WALL)
KE_CAMERA_STATE(KeCameraStateStartLadder, CAMERASTATE_START_LADDER)
KE_CAMERA_STATE(KeCameraStateInterpolateLock, CAMERASTATE_INTERPOLATE_LOCK)
KE_CAMERA_STATE(KeCameraStateLock, CAMERASTATE_LOCK)
KE_CAMERA_STATE(KeCameraStatePlayerMove, CAMERASTATE_PLAYER_MOVE)
KE_CAMERA_STATE(KeCameraStateControl, CAMERASTATE_CONTROL)
KE_CAMERA_STATE(KeCameraStateStartWait, CAMERASTATE_START_WAIT)
KE_CAMERA_STATE(KeCameraStateWait, CAMERASTATE_WAIT)
KE_CAMERA_STATE(KeCameraStateWallLookRight, CAMERASTATE_WALL_LOOK_RIGHT)
KE_CAMERA_STATE(KeCameraStateWallLookLeft, CAMERASTATE_WALL_LOOK_LEFT)
KE_CAMERA_STATE(KeCameraStateWallStartLookRight, CAMERASTATE_WALL_START_LOOK_RIGHT)
KE_CAMERA_STATE(KeCameraStateWallStartLookLeft, CAMERASTATE_WALL_START_LOOK_LEFT)
KE_CAMERA_STATE(KeCameraStateWall, CAMERASTATE_WALL)
KE_CAMERA_STATE(KeCameraStateJump, CAMERASTATE_JUMP)
KE_CAMERA_STATE(KeCameraStateLadder, CAMERASTATE_LADDER)
KE_CAMERA_STATE(KeCameraStateClimb, CAMERASTATE_CLIMB)
KE_CAMERA_STATE(KeCameraStateRetiming, CAMERASTATE_RETIMING)
KE_CAMERA_STATE(KeCameraStateStartClimbLadder, CAMERASTATE_START_CLIMB_LADDER)
KE_CAMERA_STATE(KeCameraStateStartGoDownLadder, CAMERASTATE_START_GO_DOWN_LADDER)
KE_CAMERA_STATE(KeCameraStateEndClimbLadder, CAMERASTATE_END_CLIMB_LADDER)
KE_CAMERA_STATE(KeCameraStateEndGoDownLadder, CAMERASTATE_END_GO_DOWN_LADDER)
KE_CAMERA_STATE(KeCameraStateStartBurrowerChase, CAMERASTATE_START_BURROWER_CHASE)
KE_CAMERA_STATE(KeCameraStateBurrowerChase, CAMERASTATE_BURROWER_CHASE)
#undef KE_CAMERA_STATE

void SetVector(GrActor* camera, int slot, const kit::V3d& v)
{
    const float values[3] = {v.x, v.y, v.z};
    // Any slot other than 0, 1 or 2 lands in vector 3. The followed states put the position in
    // vector 0 and a direction in vector 1; the setting flight uses vectors 2 and 3.
    switch (slot) {
    case 0:
        SetSkillVector0(camera, values);
        break;
    case 1:
        SetSkillVector1(camera, values);
        break;
    case 2:
        SetSkillVector2(camera, values);
        break;
    default:
        SetSkillVector3(camera, values);
        break;
    }
}

// Also false while "CAMERA_FLY" is held, so a state that opens with this test gives up its step
// for free flight as it does for a lost actor.
bool Guarded(GrActor* camera) { return KeCameraHasFollowedActor(camera) != 0; }

// A camera that waits for the hero stays where it is, but keeps its eye
// clear as the follow does: a character walking between the two (the guard
// on his beat past a hero standing by the south wall) hid him for a third
// of a second and more while the wait held the eye still. A held moment
// (the game clock stopped) moves nothing there is to keep clear of; a wait
// on a framing of something else (the keypad's close-up, held while the
// hero stands before it) keeps the framing it was given: the pass runs only
// while the camera looks at the point above the followed actor.
void KeepWaitingEyeClear(GrActor* camera)
{
    auto* eye = Guarded(camera) ? BkCast<GrCamera>(camera) : nullptr;
    kit::V3d followed, at;
    if (!eye || !(KeCameraFrameTime() > 0.0f) || !KeCameraState::ReadFollowed(camera, &followed, &at))
        return;
    // Height is left out of the comparison because the point lies above the actor. With the actor
    // at x 100, z 200 and the point at x 100.5, z 200.5 the distance is about 0.71, so the pass
    // runs; a point 1 or more away is taken as another framing.
    const kit::V3d point = eye->GetTargetPoint();
    // The frame is published only when the avoidance pass answers true.
    if (std::hypot(point.x - followed.x, point.z - followed.z) < 1.0f && eye->AvoidObstaclesKeepingClear())
        eye->PublishFrame();
}

}  // namespace

// Wraps the state's own Step. When the last skill asked for is lacking, RunSkill gives Step a 0,
// but the machine gets 1 from here, so the state counts as settled for the frame and is not left
// as if its skill had ended.
BkInt32 KeCameraState::Execute(GrActor* camera)
{
    if (auto* owner = camera ? BkCast<KeCamera>(camera) : nullptr)
        owner->NoteRunningState(GetId());
    m_lacked = false;
    const BkInt32 result = Step(camera);
    return m_lacked ? 1 : result;
}

BkInt32 KeCameraState::RunSkill(GrActor* camera, const char* name)
{
    // Cleared on each call, so in a step that runs two skills only the last one decides what
    // Execute answers.
    m_lacked = false;
    // Without a skill set nothing can be started; the answer is 1, and m_lacked stays false.
    GrSkillSet* set = camera ? camera->GetSkillSet() : nullptr;
    if (!set)
        return 1;
    if (!set->FindSkill(name)) {
        auto* owner = BkCast<KeCamera>(camera);
        // NoteMissingSkill decides whether the message is printed; a camera that is no KeCamera
        // has no such record and prints on each attempt.
        if (!owner || owner->NoteMissingSkill(name))
            std::printf("the camera has no skill %s: it stays where it is\n", name);
        // Replaces whatever skill was running, which would otherwise go on moving the camera on
        // behalf of a state that has been left.
        set->ChangeSkill(MS_DO_NOTHING);
        m_lacked = true;
        return 0;
    }
    return set->ChangeSkill(name);
}

// Either output may be null when the caller does not want it. On false neither has been written,
// so callers must test the result or set defaults beforehand.
bool KeCameraState::ReadFollowed(GrActor* camera, kit::V3d* position, kit::V3d* at)
{
    auto* owner = BkCast<GrCamera>(camera);
    if (!owner)
        return false;
    BkRef followed = owner->GetTarget();
    auto* actor = BkCast<GrActor>(followed.Get());
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    kit::Frame* frame = node ? node->GetReferenceFrame() : nullptr;
    if (!frame)
        return false;
    const kit::Matrix* m = frame->GetLTM();
    if (position)
        *position = m->pos;
    if (at)
        *at = m->at;
    return true;
}

void KeCameraState::PlaceFollowed(GrActor* camera, bool withAt)
{
    kit::V3d position, at;
    // On failure the skill's vectors keep their former values.
    if (!ReadFollowed(camera, &position, &at))
        return;
    SetVector(camera, 0, position);
    // Without withAt, vector 1 is left to the caller: the lock and control states write their own
    // direction there, and the ladder placement keeps the one from its first step.
    if (withAt)
        SetVector(camera, 1, at);
}

BkInt32 KeCameraPlacementState::Step(GrActor* camera)
{
    if (!Guarded(camera))
        return m_running = 0;
    // Parameters go in before the skill is changed, so a skill started by this call already finds
    // this frame's values. The other states keep the same order.
    PlaceFollowed(camera, m_withAt);
    m_running = RunSkill(camera, m_skill);
    return m_running;
}

// Has no test for a followed actor, since held "CAMERA_FLY" makes that test fail just when this
// state is wanted. The floats are, in order, pitch, yaw, forward, sideways and vertical speed.
BkInt32 KeCameraStateFly::Step(GrActor* camera)
{
    SetSkillFloat0(camera, KeCameraFreeLookPitch());
    SetSkillFloat1(camera, KeCameraFreeLookYaw());
    SetSkillFloat2(camera, KeCameraFlyForward());
    SetSkillFloat3(camera, KeCameraFlySideways());
    SetSkillFloat4(camera, KeCameraFlyVertical());
    return RunSkill(camera, "MS_CAMERA_FLY");
}

BkInt32 KeCameraStateSettingFly::Step(GrActor* camera)
{
    // Vector 3 moves the camera and vector 2 its aim. The horizontal part is turned round: the
    // right command alone reads 1800 and arrives as -180, while up arrives as +180.
    SetVector(camera, 3,
              {-0.1f * KeCameraSettingMoveCamHorizontal(), 0.1f * KeCameraSettingMoveCamVertical(),
               0.1f * KeCameraSettingMoveCamDepth()});
    SetVector(camera, 2,
              {-0.1f * KeCameraSettingMoveAimHorizontal(), 0.1f * KeCameraSettingMoveAimVertical(),
               0.1f * KeCameraSettingMoveAimDepth()});
    return RunSkill(camera, "MS_CAMERA_SETTING_FLY");
}

KeCameraStateFollow::KeCameraStateFollow() : KeCameraState(CAMERASTATE_FOLLOW)
{
    KeFrontend* frontend = KeFrontend::Get();
    GameState* state = frontend ? frontend->GetCurrentState() : nullptr;
    // Keeps the address of the option, not its value, so a later change shows through it and the
    // player data must outlive this state. It is looked up once, at construction; without a front
    // end, state or player data the member keeps its initial value.
    if (state && state->m_playerData)
        m_autoAdjust = &state->m_playerData->m_option;
}

BkInt32 KeCameraStateFollow::Step(GrActor* camera)
{
    if (!Guarded(camera))
        return m_running = 0;
    PlaceFollowed(camera, true);
    // The wait states write 2.0 into this same parameter, so it has to be set again here.
    SetSkillFloat3(camera, -1.0f);  // no time limit
    m_running = RunSkill(camera, "MS_CAMERA_FOLLOW");
    return m_running;
}

namespace {

// The direction from the hero to its locked target, flat; the hero's own
// forward vector for a followed actor that is no hero, and for a target
// without a node (one that has just left the scene stays locked a moment):
// with no place to aim at, answering "no target" there would have the
// machine look again and again in the same frame for as long as the lock
// lasts. False (with the state's `running` cleared by the caller) for a
// hero without a target.
bool LockDirection(GrActor* camera, kit::V3d* d)
{
    // The defaults stand in when the followed actor has no frame: the origin, looking along +z.
    kit::V3d position{0.0f, 0.0f, 0.0f}, at{0.0f, 0.0f, 1.0f};
    KeCameraState::ReadFollowed(camera, &position, &at);
    GrHeroActor* hero = KeCameraFollowedHero(camera);
    // The forward vector is passed on as read, without being flattened or normalised here.
    if (!hero) {
        *d = at;
        return true;
    }
    if (!KeCameraHeroHasTarget(camera))
        return false;
    BkRef target = hero->GetLockedTarget();
    auto* actor = BkCast<GrActor>(target.Get());
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    kit::Frame* frame = node ? node->GetFrame() : nullptr;
    if (!frame) {
        *d = at;
        return true;
    }
    // Taking only x and z keeps a target above or below the hero from tilting the direction. Hero
    // at the origin and target at (300, 50, 400): the difference is (300, 0, 400), its length 500,
    // the result (0.6, 0, 0.8).
    const kit::V3d t = frame->GetLTM()->pos;
    *d = {t.x - position.x, 0.0f, t.z - position.z};
    // Guards the division: with the target almost on the hero's spot there is no usable direction,
    // and +z is taken instead.
    if (std::fabs(d->x) > 0.01f || std::fabs(d->z) > 0.01f) {
        const float length = std::sqrt(d->x * d->x + d->z * d->z);
        *d = {d->x / length, 0.0f, d->z / length};
    } else {
        *d = {0.0f, 0.0f, 1.0f};
    }
    return true;
}

}  // namespace

BkInt32 KeCameraStateInterpolateLock::Step(GrActor* camera)
{
    if (!Guarded(camera))
        return m_running = 0;
    kit::V3d d;
    if (!LockDirection(camera, &d))
        return m_running = 0;
    // A followed actor that is no hero skips the whole block, so the two side parameters are not
    // written for it.
    if (GrHeroActor* hero = KeCameraFollowedHero(camera)) {
        // A relock enters the interpolation afresh.
        if (KeCameraHeroRelockRequested(hero))
            RunSkill(camera, "MS_CAMERA_WAIT");
        // The side is taken once per entry.
        if (!m_sideTaken) {
            // Right is asked first and wins if both predicates hold.
            if (KeCameraHeroWantsRight(hero)) {
                m_sideKnown = 1;
                m_leftSide = 0;
            } else if (KeCameraHeroWantsLeft(hero)) {
                m_sideKnown = 1;
                m_leftSide = 1;
            } else {
                // m_leftSide keeps its old value here, so the skill must look at m_sideKnown
                // before it trusts the side.
                m_sideKnown = 0;
            }
            // Set even when no side was pushed: a push that comes later in the same entry does not
            // change the choice.
            m_sideTaken = 1;
        }
        SetSkillValue0(camera, intptr_t(m_leftSide));
        SetSkillValue1(camera, intptr_t(m_sideKnown));
    }
    PlaceFollowed(camera, false);
    // Has to follow the placement with withAt false, which leaves vector 1 free for the direction
    // to the target.
    SetVector(camera, 1, d);
    m_running = RunSkill(camera, "MS_CAMERA_INTERPOLATE_LOCK");
    return m_running;
}

BkInt32 KeCameraStateLock::Step(GrActor* camera)
{
    if (!Guarded(camera))
        return m_running = 0;
    kit::V3d d;
    // Worked out again on each step, so the direction follows both the hero and the target as they
    // move.
    if (!LockDirection(camera, &d))
        return m_running = 0;
    PlaceFollowed(camera, false);
    SetVector(camera, 1, d);
    m_running = RunSkill(camera, "MS_CAMERA_LOCK");
    return m_running;
}

BkInt32 KeCameraStatePlayerMove::Step(GrActor* camera)
{
    if (!Guarded(camera))
        return 0;
    // The heading is read afresh on each step, whereas KeCameraStateControl holds on to the one
    // from its entry.
    PlaceFollowed(camera, true);
    SetSkillFloat0(camera, KeCameraArrowHorizontal());
    SetSkillFloat1(camera, KeCameraArrowVertical());
    return RunSkill(camera, "MS_CAMERA_PLAYER_MOVE");
}

BkInt32 KeCameraStateControl::Step(GrActor* camera)
{
    // The hero's heading is taken once per entry: the player turns the
    // camera from there.
    if (!m_captured && Guarded(camera)) {
        kit::V3d at;
        if (ReadFollowed(camera, nullptr, &at))
            m_direction = at;
        // Set even if the heading could not be read; m_direction then keeps what it held. With no
        // followed actor the capture is put off to a later step.
        m_captured = 1;
    }
    if (!Guarded(camera))
        return m_running = 0;
    PlaceFollowed(camera, false);
    SetVector(camera, 1, m_direction);
    SetSkillFloat0(camera, KeCameraArrowHorizontal());
    SetSkillFloat1(camera, KeCameraArrowVertical());
    m_running = RunSkill(camera, "MS_CAMERA_CONTROL");
    return m_running;
}

// Runs without a followed actor too; KeepWaitingEyeClear makes its own test and then does nothing.
BkInt32 KeCameraStateStartWait::Step(GrActor* camera)
{
    SetSkillFloat3(camera, 2.0f);  // seconds
    m_running = RunSkill(camera, "MS_CAMERA_WAIT_BEFORE_ADJUST");
    m_started = 1;
    KeepWaitingEyeClear(camera);
    return m_running;
}

BkInt32 KeCameraStateWait::Step(GrActor* camera)
{
    SetSkillFloat3(camera, 2.0f);
    // The answer is taken before the eye is cleared, so moving the eye does not affect whether the
    // state goes on.
    const BkInt32 running = RunSkill(camera, "MS_CAMERA_WAIT");
    KeepWaitingEyeClear(camera);
    return running;
}

// Uses the same skill as KeCameraStateWait, but ends when the followed actor is lost and does not
// move the eye to keep it clear.
BkInt32 KeCameraStateWallLook::Step(GrActor* camera)
{
    if (!Guarded(camera))
        return 0;
    SetSkillFloat3(camera, 2.0f);
    return RunSkill(camera, "MS_CAMERA_WAIT");
}

BkInt32 KeCameraStateWallStartLook::Step(GrActor* camera)
{
    if (!Guarded(camera))
        return m_running = 0;
    // Position and heading are given once per entry, so the look to the side keeps the place where
    // it began even if the hero moves.
    if (!m_started) {
        PlaceFollowed(camera, true);
        m_started = 1;
    }
    m_running = RunSkill(camera, m_right ? "MS_CAMERA_WALL_LOOK_RIGHT" : "MS_CAMERA_WALL_LOOK_LEFT");
    return m_running;
}

BkInt32 KeCameraStateWall::Step(GrActor* camera)
{
    if (!Guarded(camera))
        return 0;
    PlaceFollowed(camera, true);
    // Holds for each step the hero spends in this state, so the follow is reset repeatedly until
    // he leaves it.
    if (KeCameraIsHeroInState(camera, HEROSTATE_WALL_END_WEAPON))
        if (auto* owner = BkCast<GrCamera>(camera))
            owner->ResetFollow();
    return RunSkill(camera, "MS_CAMERA_WALL");
}

BkInt32 KeCameraStateJump::Step(GrActor* camera)
{
    if (!Guarded(camera))
        return 0;
    PlaceFollowed(camera, true);
    return RunSkill(camera, "MS_CAMERA_JUMP");
}

BkInt32 KeCameraStateLadder::Step(GrActor* camera)
{
    if (!Guarded(camera))
        return 0;
    PlaceFollowed(camera, true);
    return RunSkill(camera, "MS_CAMERA_LADDER");
}

BkInt32 KeCameraStateClimb::Step(GrActor* camera)
{
    // Settled for the frame whatever happens.
    if (Guarded(camera)) {
        PlaceFollowed(camera, true);
        // The skill's answer is dropped on purpose: the state reports 1 even when the skill has
        // ended, is lacking, or there is no followed actor, so leaving it does not depend on the
        // skill.
        RunSkill(camera, "MS_CAMERA_CLIMB");
    }
    return 1;
}

BkInt32 KeCameraStateRetiming::Step(GrActor* camera)
{
    if (!Guarded(camera))
        return m_running = 0;
    PlaceFollowed(camera, false);
    // Chosen anew on each step: 800 while the hero is in the normal wait state, 200 in any other,
    // so the value changes under a running skill when he starts to move.
    SetSkillFloat6(camera, KeCameraIsHeroInNormalWait(camera) ? 800.0f : 200.0f);
    m_running = RunSkill(camera, "MS_CAMERA_RETIMING");
    // The first step counts as running whatever the skill answered: a 0 from RunSkill becomes 1
    // here, and a 0 on the second step is passed on.
    if (!m_started) {
        m_running = 1;
        m_started = 1;
    }
    return m_running;
}

// The numbers are the two angles and the distance that Step hands to the first placement. The last
// two ids are a hero state and a camera state; they chain the classes, here to the end of the
// climb, whose own last id is CAMERASTATE_INIT_FOLLOW.
KeCameraStateStartClimbLadder::KeCameraStateStartClimbLadder()
    : KeCameraStateLadderPlacement(CAMERASTATE_START_CLIMB_LADDER, 180.0f, 100.0f, 600.0f,
                                   HEROSTATE_START_CLIMB_LADDER, CAMERASTATE_END_CLIMB_LADDER)
{
}

KeCameraStateStartGoDownLadder::KeCameraStateStartGoDownLadder()
    : KeCameraStateLadderPlacement(CAMERASTATE_START_GO_DOWN_LADDER, 150.0f, 30.0f, 400.0f,
                                   HEROSTATE_START_GO_DOWN_LADDER, CAMERASTATE_END_GO_DOWN_LADDER)
{
}

KeCameraStateEndClimbLadder::KeCameraStateEndClimbLadder()
    : KeCameraStateLadderPlacement(CAMERASTATE_END_CLIMB_LADDER, 180.0f, 45.0f, 500.0f, HEROSTATE_LADDER_TOP_QUIT,
                                   CAMERASTATE_INIT_FOLLOW)
{
}

KeCameraStateEndGoDownLadder::KeCameraStateEndGoDownLadder()
    : KeCameraStateLadderPlacement(CAMERASTATE_END_GO_DOWN_LADDER, 180.0f, 90.0f, 500.0f,
                                   HEROSTATE_LADDER_BOTTOM_QUIT, CAMERASTATE_INIT_FOLLOW)
{
}

BkInt32 KeCameraStateLadderPlacement::Step(GrActor* camera)
{
    if (!Guarded(camera))
        return m_running = 0;
    // Placed once per entry at the angles and distance from the hero.
    if (m_started == 1) {
        m_started = 0;
        PlaceFollowed(camera, true);
        SetSkillFloat0(camera, m_theta1);
        SetSkillFloat1(camera, m_theta2);
        SetSkillFloat2(camera, m_distance);
        RunSkill(camera, "MS_CAMERA_INIT_RAYCAST");
    }
    // From here on only the position is refreshed; the aim skill takes over in the same step as
    // the placement, and its answer is the one returned.
    PlaceFollowed(camera, false);
    m_running = RunSkill(camera, "MS_CAMERA_AIM");
    return m_running;
}

// Starts no skill; it only hands over the two actors. Until both the followed and the second actor
// exist it answers 1 and tries again on the next step; once they do, it sets m_ready and answers
// 0.
BkInt32 KeCameraStateStartBurrowerChase::Step(GrActor* camera)
{
    auto* owner = BkCast<KeCamera>(camera);
    if (!owner)
        return 1;
    BkRef followed = owner->GetTarget();
    BkRef second = owner->GetSecondFollowedActor();
    BkRoot* first = followed.Get();
    BkRoot* other = second.Get();
    if (!first || !other)
        return 1;
    SetSkillValue6(camera, first);
    SetSkillValue7(camera, other);
    m_ready = 1;
    return 0;
}

// Sets no parameters: the two actors come from values 6 and 7, written by
// KeCameraStateStartBurrowerChase, which therefore has to succeed first. It has no followed-actor
// test, so "CAMERA_FLY" does not stop this step.
BkInt32 KeCameraStateBurrowerChase::Step(GrActor* camera) { return RunSkill(camera, "MS_CAMERA_BURROWER_CHASE"); }
