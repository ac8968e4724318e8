// Where each camera state goes next: ordered tests over the followed hero's
// state, posture and target and the player's camera commands; the first that
// holds decides. The exits re-arm the state's fields for its next entry.
// Losing the followed actor (or holding CAMERA_FLY) sends every state but the
// creature chase to free flight, which comes back only on CAMERA_BEHIND.
#include "camera/kecamerastates.h"

#include "camera/kecamera.h"

#include "camera/kecameracommands.h"
#include "camera/kecameraconditions.h"
#include "camera/kecameraheroinput.h"

#include "hero/keherostateids.h"

#include "bkenvironment.h"
#include "bkgametimer.h"
#include "bklink.h"
#include "bkstopwatch.h"
#include "grcamera.h"
#include "grheroactor.h"
#include "grmsstate.h"
#include "grskillset.h"

#include <initializer_list>

// Routes one camera between its states: small helpers in the unnamed namespace turn the hero and
// camera queries into plain true or false tests, and each state's NextState strings them together
// in order of priority. A state that stays returns its own id and leaves its fields alone; most
// exits go through Exit or a shared tail that resets them. The m_running tested here is the
// outcome of the state's step, so a zero reads as a finished skill. The lock state alone also
// keeps time here, using the game clock and the installed side angle reader.
BK_LINK_HOOK(kecameratransitions)

namespace {

bool F(GrActor* camera) { return KeCameraHasFollowedActor(camera) != 0; }
bool H(GrActor* camera, BkUInt32 id) { return KeCameraIsHeroInState(camera, id) != 0; }

// Stops at the first id that matches; an empty list gives false.
bool AnyH(GrActor* camera, std::initializer_list<BkUInt32> ids)
{
    for (BkUInt32 id : ids)
        if (H(camera, id))
            return true;
    return false;
}

bool Climbing(GrActor* camera)
{
    return AnyH(camera, {HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON, HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON});
}

// Wall, WallStartLook, WallLook and WallMoveInterpolate all share this set. The test that sends
// the camera into a look is therefore also the one that keeps it there; an id added for one of
// them but not the others could make the camera bounce between a look and WALL_MOVE_INTERPOLATE.
bool RightSet(GrActor* camera)
{
    return AnyH(camera, {HEROSTATE_WALL_LOOK_RIGHT_WEAPON, HEROSTATE_WALL_START_LOOK_RIGHT_WEAPON,
                         HEROSTATE_WALL_LOCK_RIGHT_WEAPON, HEROSTATE_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON,
                         HEROSTATE_WALL_END_LOCK_RIGHT_WEAPON, HEROSTATE_WALL_WAIT_RIGHT_TARGET_LOCKED_WEAPON,
                         HEROSTATE_WALL_START_LOCK_RIGHT_WEAPON});
}

// The mirror of RightSet, id for id; keep the two in step, since WallStartLook and WallLook choose
// between them by m_right alone.
bool LeftSet(GrActor* camera)
{
    return AnyH(camera, {HEROSTATE_WALL_LOOK_LEFT_WEAPON, HEROSTATE_WALL_START_LOOK_LEFT_WEAPON,
                         HEROSTATE_WALL_LOCK_LEFT_WEAPON, HEROSTATE_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON,
                         HEROSTATE_WALL_END_LOCK_LEFT_WEAPON, HEROSTATE_WALL_WAIT_LEFT_TARGET_LOCKED_WEAPON,
                         HEROSTATE_WALL_START_LOCK_LEFT_WEAPON});
}

bool NormalPosture(GrActor* camera) { return KeCameraIsHeroInNormalPosture(camera) != 0; }
bool WallPosture(GrActor* camera) { return KeCameraIsHeroInWallPosture(camera) != 0; }
bool Locking(GrActor* camera) { return KeCameraIsHeroLockingTarget(camera) != 0; }
bool Moving(GrActor* camera) { return KeCameraIsHeroMoving(camera) != 0; }
bool EnteringLock(GrActor* camera) { return KeCameraIsHeroEnteringLock(camera) != 0; }

// One reader serves every camera; null means that the lock state asks for no swing.
KeCameraSideAngleReader g_sideAngleReader = nullptr;

// Without a game timer the time stays 0, so no push can outlast the tempo and no swing is
// requested.
BkInt64 GameTime()
{
    BkGameTimer* clock = BkGameTimer::Get();
    return clock ? clock->m_total : 0;
}

// Sets the field for the state's next entry and names the next state.
BkUInt32 Exit(BkInt32& field, BkInt32 value, BkUInt32 next)
{
    field = value;
    return next;
}

// The length of the last frame, in the same unit as GameTime; SwingRequested uses it to tell an
// unbroken push from one that paused.
BkInt64 FrameDelta()
{
    BkGameTimer* clock = BkGameTimer::Get();
    return clock ? clock->m_lastDelay : 0;
}

}  // namespace

void KeCameraSetSideAngleReader(KeCameraSideAngleReader reader) { g_sideAngleReader = reader; }
KeCameraSideAngleReader KeCameraGetSideAngleReader() { return g_sideAngleReader; }

BkUInt32 KeCameraStateFly::NextState(GrActor* camera)
{
    if (F(camera) && KeCameraBehindPressed() && !WallPosture(camera))
        return CAMERASTATE_INIT_FOLLOW;
    if (KeCameraBehindPressed() && WallPosture(camera))
        return CAMERASTATE_INIT_WALL;
    // KeCameraStateSettingFly inherits this method, so staying must return GetId() and not
    // CAMERASTATE_FLY, which would turn the setting flight into the ordinary one.
    return GetId();
}

BkUInt32 KeCameraStateFollow::NextState(GrActor* camera)
{
    // Tested even before the followed actor: with a control type set and no actor, the camera goes
    // to CONTROL, whose first rule then sends it on to FLY.
    if (KeCameraControlType != 0)
        return Exit(m_running, 0, CAMERASTATE_CONTROL);
    if (!F(camera))
        return Exit(m_running, 0, CAMERASTATE_FLY);
    if (H(camera, HEROSTATE_WALL_START_WEAPON))
        return Exit(m_running, 0, CAMERASTATE_START_WALL);
    if (Locking(camera))
        return Exit(m_running, 0, CAMERASTATE_START_LOCK);
    // Standing still ends the following. An option word of 1 picks START_WAIT; any other value, or
    // a null m_autoAdjust, picks WAIT.
    if (H(camera, HEROSTATE_NORMAL_WAIT_WEAPON)) {
        m_running = 0;
        return m_autoAdjust && *m_autoAdjust == 1 ? CAMERASTATE_START_WAIT : CAMERASTATE_WAIT;
    }
    if (H(camera, HEROSTATE_LOOK_AROUND))
        return Exit(m_running, 0, CAMERASTATE_PLAYER_MOVE);
    if (H(camera, HEROSTATE_NORMAL_JUMP_DOWN_WEAPON))
        return Exit(m_running, 0, CAMERASTATE_INTERPOLATE_JUMP);
    if (Climbing(camera))
        return CAMERASTATE_INTERPOLATE_CLIMB;
    if (H(camera, HEROSTATE_START_GO_DOWN_LADDER))
        return CAMERASTATE_START_GO_DOWN_LADDER;
    if (H(camera, HEROSTATE_START_CLIMB_LADDER))
        return CAMERASTATE_START_CLIMB_LADDER;
    if (KeCameraRetimingTapped())
        return Exit(m_running, 0, CAMERASTATE_RETIMING);
    return GetId();
}

BkUInt32 KeCameraStateControl::NextState(GrActor* camera)
{
    // Plain function pointers, so the lambdas in the table cannot capture anything and must get
    // what they need from the camera argument.
    struct Rule {
        bool (*test)(GrActor*);
        BkUInt32 next;
    };
    // Array order is priority: a hero that starts a wall while locking a target gives START_WALL,
    // because that rule stands above Locking. The missing actor comes first, so the later rules
    // run only with a followed actor.
    static const Rule rules[] = {
        {[](GrActor* c) { return !F(c); }, CAMERASTATE_FLY},
        {[](GrActor* c) { return H(c, HEROSTATE_WALL_START_WEAPON); }, CAMERASTATE_START_WALL},
        {Locking, CAMERASTATE_START_LOCK},
        {[](GrActor* c) { return H(c, HEROSTATE_NORMAL_JUMP_DOWN_WEAPON); }, CAMERASTATE_INTERPOLATE_JUMP},
        {Climbing, CAMERASTATE_INTERPOLATE_CLIMB},
        {[](GrActor* c) { return H(c, HEROSTATE_START_GO_DOWN_LADDER); }, CAMERASTATE_START_GO_DOWN_LADDER},
        {[](GrActor* c) { return H(c, HEROSTATE_START_CLIMB_LADDER); }, CAMERASTATE_START_CLIMB_LADDER},
    };
    // Every exit in the table also drops m_captured, unlike the retiming exit below, which is why
    // that one is kept out of the table.
    for (const Rule& rule : rules) {
        if (rule.test(camera)) {
            m_captured = 0;
            m_running = 0;
            return rule.next;
        }
    }
    if (KeCameraRetimingTapped())
        return Exit(m_running, 0, CAMERASTATE_RETIMING);  // the captured heading kept
    return GetId();
}

BkUInt32 KeCameraStateInitFollow::NextState(GrActor* camera)
{
    // m_running starts at 1, so the state holds until its step reports 0. The exit then sets it
    // back to 1; left at 0, the next entry could pass straight on to FOLLOW before the skill had
    // run.
    if (F(camera) && m_running)
        return GetId();
    if (F(camera))
        return Exit(m_running, 1, CAMERASTATE_FOLLOW);
    return Exit(m_running, 1, CAMERASTATE_FLY);
}

BkUInt32 KeCameraStateInitWall::NextState(GrActor* camera)
{
    if (F(camera) && m_running)
        return GetId();
    // The same pattern as INIT_FOLLOW, but a finished skill leads to WALL.
    if (F(camera))
        return Exit(m_running, 1, CAMERASTATE_WALL);
    return Exit(m_running, 0, CAMERASTATE_FLY);
}

BkUInt32 KeCameraStateWait::NextState(GrActor* camera)
{
    if (!F(camera))
        return CAMERASTATE_FLY;
    // Here the lock is tested before the wall start, the reverse of FOLLOW: a hero doing both goes
    // to START_LOCK from this state but to START_WALL from that one.
    if (Locking(camera))
        return CAMERASTATE_START_LOCK;
    if (H(camera, HEROSTATE_WALL_START_WEAPON))
        return CAMERASTATE_START_WALL;
    if (Moving(camera))
        return CAMERASTATE_FOLLOW;
    if (KeCameraRetimingTapped())
        return CAMERASTATE_RETIMING;
    // Needs both the held command and the hero's look-around state, and goes through the
    // interpolation; FOLLOW tests the hero's state alone and goes directly to PLAYER_MOVE.
    if (KeCameraLookAroundHeld() && H(camera, HEROSTATE_LOOK_AROUND))
        return CAMERASTATE_INTERPOLATE_PLAYER_MOVE;
    if (H(camera, HEROSTATE_NORMAL_JUMP_DOWN_WEAPON))
        return CAMERASTATE_INTERPOLATE_JUMP;
    if (Climbing(camera))
        return CAMERASTATE_INTERPOLATE_CLIMB;
    if (H(camera, HEROSTATE_START_GO_DOWN_LADDER))
        return CAMERASTATE_START_GO_DOWN_LADDER;
    if (H(camera, HEROSTATE_START_CLIMB_LADDER))
        return CAMERASTATE_START_CLIMB_LADDER;
    return GetId();
}

BkUInt32 KeCameraStateStartWait::NextState(GrActor* camera)
{
    // Clears both fields together, because the end of the wait is recognised by the pair and not
    // by either one.
    const auto leave = [this](BkUInt32 next) {
        m_running = 0;
        m_started = 0;
        return next;
    };
    // The control-type exit re-arms the wait too: left with the wait
    // marked started and not running, its next entry would skip the wait.
    if (KeCameraControlType != 0)
        return leave(CAMERASTATE_INTERPOLATE_WAIT);
    if (!F(camera))
        return leave(CAMERASTATE_FLY);
    // m_running is 0 both before the wait starts and after it ends; m_started tells them apart. A
    // fresh entry has 0 and 0 and stays, a wait under way has 1 and 1 and stays, and a finished
    // one has 0 and 1 and leaves.
    if (m_running == 0 && m_started == 1)  // the wait is over
        return leave(CAMERASTATE_INTERPOLATE_WAIT);
    if (KeCameraArrowHorizontalPressed())
        return leave(CAMERASTATE_INTERPOLATE_PLAYER_MOVE);
    if (H(camera, HEROSTATE_NORMAL_JUMP_DOWN_WEAPON))
        return leave(CAMERASTATE_INTERPOLATE_JUMP);
    if (Climbing(camera))
        return CAMERASTATE_INTERPOLATE_CLIMB;
    if (H(camera, HEROSTATE_START_GO_DOWN_LADDER))
        return CAMERASTATE_START_GO_DOWN_LADDER;
    if (H(camera, HEROSTATE_START_CLIMB_LADDER))
        return CAMERASTATE_START_CLIMB_LADDER;
    if (Locking(camera))
        return leave(CAMERASTATE_INTERPOLATE_LOCK);
    // The hero has left its standing state for something none of the tests above names, so the
    // wait is dropped and INTERPOLATE_WAIT sorts out where to go.
    if (!H(camera, HEROSTATE_NORMAL_WAIT_WEAPON))
        return leave(CAMERASTATE_INTERPOLATE_WAIT);
    return GetId();
}

BkUInt32 KeCameraStateInterpolateWait::NextState(GrActor* camera)
{
    // A hero entering a lock without a target to lock (lost on the way) is
    // not handed to the lock interpolation: that would hand it straight
    // back, and the two would pass the camera to each other for ever.
    const bool enteringLock = EnteringLock(camera) && Locking(camera);
    // With a control type set, the finished interpolation hands over to CONTROL instead of WAIT or
    // FOLLOW, and that wins over a lock being entered. Until then only a lock or a lost actor ends
    // it; the wall posture is not tested.
    if (KeCameraControlType != 0) {
        if (!F(camera))
            return Exit(m_running, 0, CAMERASTATE_FLY);
        if (m_running == 0)
            return Exit(m_running, 1, CAMERASTATE_CONTROL);
        if (!enteringLock)
            return GetId();
        return Exit(m_running, 1, CAMERASTATE_INTERPOLATE_LOCK);
    }
    if (!F(camera))
        return Exit(m_running, 1, CAMERASTATE_FLY);
    // Comes before the lock test: with the skill finished, a hero that stands still goes to WAIT
    // even while entering a lock, and WAIT then sends it to START_LOCK. A moving hero entering a
    // lock goes to INTERPOLATE_LOCK at the bottom.
    if (m_running == 0 && !Moving(camera))
        return Exit(m_running, 1, CAMERASTATE_WAIT);
    if (!enteringLock) {
        if (m_running == 0 && Moving(camera))
            return Exit(m_running, 1, CAMERASTATE_FOLLOW);
        // Reached while the skill still runs; only a change to the wall posture cuts it short.
        if (!WallPosture(camera))
            return GetId();
        return Exit(m_running, 1, CAMERASTATE_START_WALL);
    }
    return Exit(m_running, 1, CAMERASTATE_INTERPOLATE_LOCK);
}

BkUInt32 KeCameraStatePlayerMove::NextState(GrActor* camera)
{
    if (!F(camera))
        return CAMERASTATE_FLY;
    // Off the wall, the state lasts while the hero is in HEROSTATE_LOOK_AROUND; on the wall, while
    // it is in HEROSTATE_WALL_LOOK_AROUND. Ending the first leads to END_PLAYER_MOVE, ending the
    // second to INTERPOLATE_WALL.
    if (!H(camera, HEROSTATE_LOOK_AROUND) && !WallPosture(camera))
        return CAMERASTATE_END_PLAYER_MOVE;
    if (H(camera, HEROSTATE_WALL_LOOK_AROUND) || !WallPosture(camera))
        return GetId();
    return CAMERASTATE_INTERPOLATE_WALL;
}

BkUInt32 KeCameraStateInterpolatePlayerMove::NextState(GrActor* camera)
{
    if (!F(camera))
        return Exit(m_running, 0, CAMERASTATE_FLY);
    // While the skill runs, the tests match those of PLAYER_MOVE, so a look given up early leaves
    // the same way. These exits need no re-arming, since m_running is already set.
    if (m_running) {
        if (!H(camera, HEROSTATE_LOOK_AROUND) && !WallPosture(camera))
            return CAMERASTATE_END_PLAYER_MOVE;
        if (H(camera, HEROSTATE_WALL_LOOK_AROUND) || !WallPosture(camera))
            return GetId();
        return CAMERASTATE_INTERPOLATE_WALL;
    }
    return Exit(m_running, 1, CAMERASTATE_PLAYER_MOVE);
}

BkUInt32 KeCameraStateEndPlayerMove::NextState(GrActor* camera)
{
    if (!F(camera))
        return Exit(m_running, 0, CAMERASTATE_FLY);
    // Both ways out lead to WAIT: the skill finishing, or the hero leaving its standing state
    // first. WAIT then reacts to whatever the hero has begun.
    if (m_running)
        return H(camera, HEROSTATE_NORMAL_WAIT_WEAPON) ? GetId() : CAMERASTATE_WAIT;
    return Exit(m_running, 1, CAMERASTATE_WAIT);
}

BkUInt32 KeCameraStateStartLock::NextState(GrActor* camera)
{
    if (!F(camera))
        return Exit(m_running, 0, CAMERASTATE_FLY);
    if (KeCameraIsNotLockingTarget(camera))
        return Exit(m_running, 0, CAMERASTATE_WAIT);
    // The hero's own entry into the lock sets how long this aim lasts; m_running is not consulted,
    // so a skill that ends early does not move the state on.
    if (EnteringLock(camera))
        return GetId();
    return Exit(m_running, 1, CAMERASTATE_INTERPOLATE_LOCK);
}

BkUInt32 KeCameraStateInterpolateLock::NextState(GrActor* camera)
{
    // Staying returns at once and keeps the fields; every other branch falls through to the shared
    // reset. A target lost while the skill runs leads to INTERPOLATE_WAIT, and a finished skill
    // leads to LOCK without testing the target again, as LOCK does that itself.
    BkUInt32 next;
    if (!F(camera))
        next = CAMERASTATE_FLY;
    else if (m_running && Locking(camera))
        return GetId();
    else if (m_running)
        next = CAMERASTATE_INTERPOLATE_WAIT;
    else
        next = CAMERASTATE_LOCK;
    // Back to the values the fields are declared with, so that nothing noted about the side
    // carries over into the next lock.
    m_running = 1;
    m_sideTaken = 0;
    m_sideKnown = 0;
    m_leftSide = 0;
    return next;
}

KeCameraStateLock::KeCameraStateLock() : KeCameraState(CAMERASTATE_LOCK)
{
    // Seconds; a value beyond a minute (or below 0) from the command files
    // keeps the default rather than overflow the tick count.
    BkReal tempo = 0.3f;
    // Written as a negated range so that a NaN, which fails both comparisons, also falls back to
    // the default.
    if (!BkEnvironment::GetReal("KeCameraStateLockRotateTempo", tempo) || !(tempo >= 0.0f && tempo <= 60.0f))
        tempo = 0.3f;
    // Computed in double to keep precision at high counter rates: at 10,000,000 ticks a second,
    // 0.3 s gives 3,000,000 ticks.
    m_tempoTicks = BkInt64(double(BkCounterFrequency) * double(tempo));
}

bool KeCameraStateLock::SwingRequested(GrActor* camera)
{
    if (!F(camera))
        return false;
    GrHeroActor* hero = KeCameraFollowedHero(camera);
    GrSkillSet* set = camera->GetSkillSet();
    GrMSState* skill = set ? set->GetCurrent() : nullptr;
    if (!hero || !skill)
        return false;
    // The side angle is the lock skill's own: another skill has none, so
    // while it runs no swing is asked for.
    const bool lockRuns = skill->GetName() == "MS_CAMERA_LOCK" && g_sideAngleReader;
    // Without the lock skill the side is 0, which lies in neither direction, but the push timing
    // below still runs.
    const float side = lockRuns ? g_sideAngleReader(skill) : 0.0f;
    const BkInt64 now = GameTime();
    bool swing = false;
    // A push toward one side restarts its count when it paused for a frame.
    const auto push = [&](bool towardCameraSide) {
        // The last check must be at most one frame old for the count to go on. After a reset
        // m_lastCheck is 0, so the first push normally starts the count at the current time.
        if (m_lastCheck + FrameDelta() < now)
            m_sideStart = now;
        m_lastCheck = now;
        // The limit is strict: with 3,000,000 ticks of tempo and a count begun at 50,000,000, the
        // push matures only after 53,000,000. The count then restarts whether or not a swing
        // follows, so a push that is held can ask again only after another full tempo.
        if (m_sideStart + m_tempoTicks < now) {
            m_sideStart = now;
            if (lockRuns && towardCameraSide)
                swing = true;
        }
    };
    // A positive angle pairs with a push to the right and a negative one with the left: at 12
    // degrees a right push counts toward the swing and a left one does not. Within 0.01 degrees of
    // zero neither does.
    if (KeCameraHeroWantsRight(hero))
        push(side > 0.01f);
    if (KeCameraHeroWantsLeft(hero))
        push(side < -0.01f);
    return swing;
}

BkUInt32 KeCameraStateLock::NextState(GrActor* camera)
{
    // Called before any exit is considered, because it also advances the push timing; calling it
    // only in the branch that uses the result would make an unbroken push look paused.
    const bool swing = SwingRequested(camera);
    // The wall posture outranks a change of target. Such a change counts only while m_running is
    // set, whereas a swing does not depend on it; both replay the interpolation toward the target.
    BkUInt32 next;
    if (!F(camera))
        next = CAMERASTATE_FLY;
    else if (WallPosture(camera))
        next = CAMERASTATE_START_WALL;
    else if ((m_running && AnyH(camera, {HEROSTATE_LOCK_CHANGE_TARGET_WEAPON, HEROSTATE_LOCK_CHANGE_TARGET_MOVE_WEAPON,
                                         HEROSTATE_LOCK_CHANGE_TARGET_BACK_PEDAL_WEAPON,
                                         HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_LEFT_WEAPON,
                                         HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_RIGHT_WEAPON})) ||
             swing)
        next = CAMERASTATE_INTERPOLATE_LOCK;
    else if (Locking(camera))
        return GetId();
    else
        next = CAMERASTATE_INTERPOLATE_WAIT;
    // Clearing the times makes a push that is still held on the next visit earn its full tempo
    // again.
    m_running = 0;
    m_sideStart = 0;
    m_lastCheck = 0;
    return next;
}

BkUInt32 KeCameraStateStartWall::NextState(GrActor* camera)
{
    if (!F(camera))
        return Exit(m_running, 0, CAMERASTATE_FLY);
    // Kept by the hero's state, not by m_running. A target locked in the meantime skips START_LOCK
    // and goes directly to the lock interpolation, since this state has been aiming already.
    if (H(camera, HEROSTATE_WALL_START_WEAPON) || KeCameraIsHeroEndingWallLock(camera)) {
        if (!Locking(camera))
            return GetId();
        return Exit(m_running, 0, CAMERASTATE_INTERPOLATE_LOCK);
    }
    return Exit(m_running, 1, CAMERASTATE_INTERPOLATE_WALL);
}

BkUInt32 KeCameraStateInterpolateWall::NextState(GrActor* camera)
{
    if (!F(camera))
        return Exit(m_running, 0, CAMERASTATE_FLY);
    // All these early exits leave m_running set, which is the value the next entry needs; only the
    // finished skill below has to restore it.
    if (m_running) {
        if (H(camera, HEROSTATE_WALL_LOOK_RIGHT_WEAPON))
            return CAMERASTATE_WALL_START_LOOK_RIGHT;
        if (H(camera, HEROSTATE_WALL_LOOK_LEFT_WEAPON))
            return CAMERASTATE_WALL_START_LOOK_LEFT;
        if (NormalPosture(camera))
            return CAMERASTATE_INTERPOLATE_WAIT;
        if (Moving(camera))
            return CAMERASTATE_FOLLOW;
        if (Locking(camera))
            return CAMERASTATE_START_LOCK;
        return GetId();
    }
    return Exit(m_running, 1, CAMERASTATE_WALL);
}

BkUInt32 KeCameraStateWall::NextState(GrActor* camera)
{
    if (!F(camera))
        return CAMERASTATE_FLY;
    if (H(camera, HEROSTATE_WALL_LOOK_AROUND))
        return CAMERASTATE_INTERPOLATE_PLAYER_MOVE;
    // The side sets come before the Locking test because they include the hero's wall lock states:
    // a lock taken from the wall's edge is framed by the look states, and START_LOCK gets only the
    // locks outside the sets.
    if (RightSet(camera))
        return CAMERASTATE_WALL_START_LOOK_RIGHT;
    if (LeftSet(camera))
        return CAMERASTATE_WALL_START_LOOK_LEFT;
    if (Climbing(camera))
        return CAMERASTATE_CLIMB;
    if (Locking(camera))
        return CAMERASTATE_START_LOCK;
    if (NormalPosture(camera) || Moving(camera))
        return CAMERASTATE_FOLLOW;
    return GetId();
}

BkUInt32 KeCameraStateWallStartLook::NextState(GrActor* camera)
{
    // The hero leaving the side set is tested before m_running, so a look given up halfway goes to
    // WALL_MOVE_INTERPOLATE without waiting for the skill.
    BkUInt32 next;
    if (!F(camera))
        next = CAMERASTATE_FLY;
    else if (!(m_right ? RightSet(camera) : LeftSet(camera)))
        next = CAMERASTATE_WALL_MOVE_INTERPOLATE;
    else if (m_running)
        return GetId();
    else
        next = m_right ? CAMERASTATE_WALL_LOOK_RIGHT : CAMERASTATE_WALL_LOOK_LEFT;
    // Clearing m_started lets the next entry take the hero's placement afresh.
    m_started = 0;
    m_running = 1;
    return next;
}

BkUInt32 KeCameraStateWallLook::NextState(GrActor* camera)
{
    if (!F(camera))
        return CAMERASTATE_FLY;
    // Holds for one hero state more than the side set: the return from a wall lock to the look is
    // not in RightSet or LeftSet, and without it here the camera would leave the look at that
    // moment.
    if (m_right ? RightSet(camera) || H(camera, HEROSTATE_WALL_START_LOOK_RIGHT_FROM_LOCK_WEAPON)
                : LeftSet(camera) || H(camera, HEROSTATE_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON))
        return GetId();
    return CAMERASTATE_WALL_MOVE_INTERPOLATE;
}

BkUInt32 KeCameraStateWallMoveInterpolate::NextState(GrActor* camera)
{
    if (!F(camera))
        return Exit(m_running, 0, CAMERASTATE_FLY);
    // The hero's moves are tested whether or not the skill has finished, so a new look interrupts
    // the way back.
    if (RightSet(camera))
        return Exit(m_running, 1, CAMERASTATE_WALL_START_LOOK_RIGHT);
    if (LeftSet(camera))
        return Exit(m_running, 1, CAMERASTATE_WALL_START_LOOK_LEFT);
    if (NormalPosture(camera))
        return Exit(m_running, 1, CAMERASTATE_INTERPOLATE_WAIT);
    if (Moving(camera))
        return Exit(m_running, 1, CAMERASTATE_FOLLOW);
    // The lock is tested only while the skill runs; once it has finished, the camera goes to WALL,
    // which makes that test itself.
    if (m_running) {
        if (Locking(camera))
            return Exit(m_running, 1, CAMERASTATE_START_LOCK);
        return GetId();
    }
    return Exit(m_running, 1, CAMERASTATE_WALL);
}

BkUInt32 KeCameraStateJump::NextState(GrActor* camera)
{
    if (!F(camera))
        return CAMERASTATE_FLY;
    if (H(camera, HEROSTATE_NORMAL_JUMP_DOWN_WEAPON))
        return GetId();
    // WAIT passes a hero that lands moving on to FOLLOW.
    return CAMERASTATE_WAIT;
}

// The interpolations into a jump or a climb: kept while the hero keeps at
// it (unless it locks a target), then the placement itself.
static BkUInt32 InterpolateInto(GrActor* camera, BkInt32& running, bool heroKeepsAtIt, BkUInt32 self, BkUInt32 next)
{
    if (!F(camera))
        return Exit(running, 0, CAMERASTATE_FLY);
    // A finished skill and a hero that stops early both fall through to the placement state, whose
    // own NextState moves on if the hero is no longer at it: with the climb broken off, CLIMB
    // leads to FOLLOW.
    if (running && heroKeepsAtIt) {
        if (!Locking(camera))
            return self;
        return Exit(running, 1, CAMERASTATE_START_LOCK);
    }
    return Exit(running, 1, next);
}

BkUInt32 KeCameraStateInterpolateJump::NextState(GrActor* camera)
{
    // The hero test is evaluated before InterpolateInto looks for a followed actor, so it has to
    // give an answer without one too.
    return InterpolateInto(camera, m_running, H(camera, HEROSTATE_NORMAL_JUMP_DOWN_WEAPON), GetId(), CAMERASTATE_JUMP);
}

BkUInt32 KeCameraStateClimb::NextState(GrActor* camera)
{
    if (!F(camera))
        return CAMERASTATE_FLY;
    if (Climbing(camera))
        return GetId();
    return CAMERASTATE_FOLLOW;
}

BkUInt32 KeCameraStateInterpolateClimb::NextState(GrActor* camera)
{
    return InterpolateInto(camera, m_running, Climbing(camera), GetId(), CAMERASTATE_CLIMB);
}

BkUInt32 KeCameraStateLadder::NextState(GrActor* camera)
{
    if (!F(camera))
        return CAMERASTATE_FLY;
    // Only the two quit states end the ladder; any other hero state keeps the camera here.
    if (AnyH(camera, {HEROSTATE_LADDER_TOP_QUIT, HEROSTATE_LADDER_BOTTOM_QUIT}))
        return CAMERASTATE_INTERPOLATE_WAIT;
    return GetId();
}

BkUInt32 KeCameraStateStartLadder::NextState(GrActor* camera)
{
    if (!F(camera))
        return Exit(m_running, 0, CAMERASTATE_FLY);
    // Lasts as long as the hero's mounting state, whatever the skill reports.
    if (AnyH(camera, {HEROSTATE_START_GO_DOWN_LADDER, HEROSTATE_START_CLIMB_LADDER}))
        return GetId();
    return Exit(m_running, 1, CAMERASTATE_INTERPOLATE_LADDER);
}

BkUInt32 KeCameraStateInterpolateLadder::NextState(GrActor* camera)
{
    if (!F(camera))
        return Exit(m_running, 0, CAMERASTATE_FLY);
    // A hero that quits the ladder during the interpolation still goes through LADDER, which sees
    // the same quit state and leads on to INTERPOLATE_WAIT.
    if (m_running && !AnyH(camera, {HEROSTATE_LADDER_TOP_QUIT, HEROSTATE_LADDER_BOTTOM_QUIT}))
        return Locking(camera) ? CAMERASTATE_START_LOCK : GetId();
    return Exit(m_running, 1, CAMERASTATE_LADDER);
}

BkUInt32 KeCameraStateLadderPlacement::NextState(GrActor* camera)
{
    if (!F(camera)) {
        // Here 1 is the armed value of m_started, the opposite of the wait, retiming and wall look
        // states, so every exit sets it to 1 to have the camera placed again on the next entry.
        m_started = 1;
        m_running = 0;
        return CAMERASTATE_FLY;
    }
    // The hero's state alone decides; a finished skill does not end the placement.
    if (H(camera, m_keepingHeroState))
        return GetId();
    m_started = 1;
    m_running = 1;
    return m_nextState;
}

BkUInt32 KeCameraStateRetiming::NextState(GrActor* camera)
{
    if (!F(camera)) {
        m_running = 1;
        m_started = 0;
        return CAMERASTATE_FLY;
    }
    if (m_running)
        return GetId();
    m_running = 1;
    m_started = 0;
    kit::V3d at;
    // Only the forward vector is wanted, hence the null position. The hero's heading becomes the
    // camera's reference direction just before FOLLOW takes over; if it cannot be read, the old
    // direction stays and the camera follows all the same.
    if (ReadFollowed(camera, nullptr, &at))
        if (auto* owner = BkCast<GrCamera>(camera))
            owner->SetReferenceDirection(at);
    return CAMERASTATE_FOLLOW;
}

BkUInt32 KeCameraStateStartBurrowerChase::NextState(GrActor*)
{
    // Consumes the flag on the way out, so a later chase has to become ready again. The followed
    // actor is not tested here.
    if (m_ready)
        return Exit(m_ready, 0, CAMERASTATE_BURROWER_CHASE);
    return GetId();
}

namespace {

// The chased actor (the camera's second followed actor) gone from the stage
// or killed: the chase has nothing left to frame.
bool ChaseOver(GrActor* camera)
{
    auto* owner = BkCast<KeCamera>(camera);
    // A camera of another class has no second followed actor to ask for, so the chase is not
    // reported as over.
    if (!owner)
        return false;
    BkRef second = owner->GetSecondFollowedActor();
    auto* chased = BkCast<GrActor>(second.Get());
    // The null test must come first, as the other two read the actor. No second followed actor at
    // all also counts as over.
    return !chased || chased->m_removalPending || chased->IsKilled();
}

}  // namespace

BkUInt32 KeCameraStateBurrowerChase::NextState(GrActor* camera)
{
    // The player's command wins over the end of the chase. SETTING_FLY then keeps the camera until
    // CAMERA_BEHIND is pressed.
    if (KeCameraFreePressed())
        return CAMERASTATE_SETTING_FLY;
    // Back behind the hero rather than left framing an empty sand field.
    if (ChaseOver(camera))
        return CAMERASTATE_INIT_FOLLOW;
    return GetId();
}
