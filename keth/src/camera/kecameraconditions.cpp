/*
 * Answers from the live objects on each call: a command or mouse axis is asked of the controller
 * manager, and a hero condition walks from the camera to its target, then to the hero's posture or
 * current state. Between calls it keeps just the retiming press time and the half-second
 * thresholds. That time ties two tests together: KeCameraRetimingTapped stamps it and
 * KeCameraLookAroundHeld measures from it, so the second depends on the first being polled. A
 * missing manager reads as an inactive command, and a missing link in the walk as a failed match.
 */
#include "camera/kecameraconditions.h"

#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"

#include "bkcontrolermanager.h"
#include "bkgametimer.h"
#include "bklink.h"
#include "bkstopwatch.h"
#include "grcamera.h"
#include "grheroactor.h"
#include "grstatemachine.h"

#include <initializer_list>

BK_LINK_HOOK(kecameraconditions)

namespace {

constexpr BkUInt32 kMouseDevice = 2;
// In game-clock ticks. It starts at 0, so before the first stamp KeCameraLookAroundHeld measures
// from game time 0.
BkInt64 g_retimingPressTime = 0;

// 1 when the bound command is active, else 0.
float Command(const char* name)
{
    BkControlerManager* manager = BkControlerManager::Get();
    return manager && manager->GetCommand(name) ? 1.0f : 0.0f;
}

bool FlyHeld() { return Command("CAMERA_FLY") != 0.0f; }

// The horizontal and the vertical mouse axis (0 without a mouse).
void MouseAxes(float* horizontal, float* vertical)
{
    // Zeroed first, so that without a manager the axes come out as 0 and the mouse speeds built on
    // them as 0 too.
    BkReal values[2] = {0.0f, 0.0f};
    if (BkControlerManager* manager = BkControlerManager::Get())
        manager->ReadControler(kMouseDevice, 0, values);
    *horizontal = values[0];
    *vertical = values[1];
}

BkInt64 GameTime()
{
    BkGameTimer* clock = BkGameTimer::Get();
    return clock ? clock->m_total : 0;
}

// Half a second in counter ticks, taken once per caller.
BkInt64 HalfSecond() { return BkInt64(double(BkCounterFrequency) * 0.5); }

// Stops at the first match. It goes through KeCameraIsHeroInState, so held "CAMERA_FLY" makes the
// whole list fail.
BkInt32 InAnyState(GrActor* camera, std::initializer_list<BkUInt32> ids)
{
    for (BkUInt32 id : ids)
        if (KeCameraIsHeroInState(camera, id))
            return 1;
    return 0;
}

}  // namespace

// The plain pointer comes out of a reference local to this call; callers here look it up again for
// each use and do not store it.
GrHeroActor* KeCameraFollowedHero(GrActor* camera)
{
    auto* owner = BkCast<GrCamera>(camera);
    if (!owner)
        return nullptr;
    BkRef followed = owner->GetTarget();
    return BkCast<GrHeroActor>(followed.Get());
}

// Accepts a followed actor of whatever class, while the state and posture conditions below need a
// hero.
BkInt32 KeCameraHasFollowedActor(GrActor* camera)
{
    if (FlyHeld())
        return 0;
    auto* owner = BkCast<GrCamera>(camera);
    if (!owner)
        return 0;
    BkRef followed = owner->GetTarget();
    return followed.IsValid() ? 1 : 0;
}

BkInt32 KeCameraIsHeroInState(GrActor* camera, BkUInt32 id)
{
    if (FlyHeld())
        return 0;
    GrHeroActor* hero = KeCameraFollowedHero(camera);
    GrHeroStateMachine* machine = hero ? hero->GetStateMachine() : nullptr;
    GrState* state = machine ? machine->GetCurrentState() : nullptr;
    return state && state->GetId() == id ? 1 : 0;
}

BkInt32 KeCameraIsHeroInPosture(GrActor* camera, BkInt32 posture)
{
    if (FlyHeld())
        return 0;
    GrHeroActor* hero = KeCameraFollowedHero(camera);
    return hero && hero->m_gameWord1 == posture ? 1 : 0;
}

// Does not look at "CAMERA_FLY" itself; KeCameraIsHeroLockingTarget gets that test from its
// posture check, which comes first.
BkInt32 KeCameraHeroHasTarget(GrActor* camera)
{
    auto* hero = BkCast<VarekSolvane>(KeCameraFollowedHero(camera));
    return hero && hero->HasTarget() ? 1 : 0;
}

BkInt32 KeCameraIsHeroInNormalPosture(GrActor* camera)
{
    return KeCameraIsHeroInPosture(camera, KE_HERO_POSTURE_FREE);
}

BkInt32 KeCameraIsHeroInWallPosture(GrActor* camera)
{
    return KeCameraIsHeroInPosture(camera, KE_HERO_POSTURE_WALL);
}

BkInt32 KeCameraIsHeroLockingTarget(GrActor* camera)
{
    return KeCameraIsHeroInPosture(camera, KE_HERO_POSTURE_AIMING) && KeCameraHeroHasTarget(camera) ? 1 : 0;
}

// A plain negation, so it is also 1 with no hero, with a hero in another posture, and while
// "CAMERA_FLY" is held: the posture test gives 0, locking gives 0, and this gives 1.
BkInt32 KeCameraIsNotLockingTarget(GrActor* camera) { return KeCameraIsHeroLockingTarget(camera) ? 0 : 1; }

BkInt32 KeCameraIsHeroInNormalWait(GrActor* camera)
{
    return KeCameraIsHeroInState(camera, HEROSTATE_NORMAL_WAIT_WEAPON);
}

BkInt32 KeCameraIsHeroStartingWall(GrActor* camera)
{
    return KeCameraIsHeroInState(camera, HEROSTATE_WALL_START_WEAPON);
}

BkInt32 KeCameraIsHeroEndingWallLock(GrActor* camera)
{
    return InAnyState(camera, {HEROSTATE_WALL_END_LOCK_RIGHT_WEAPON, HEROSTATE_WALL_END_LOCK_LEFT_WEAPON});
}

BkInt32 KeCameraIsHeroEnteringLock(GrActor* camera)
{
    return InAnyState(camera, {HEROSTATE_LOCK_CHANGE_TARGET_WEAPON, HEROSTATE_WALL_START_LOCK_LEFT_WEAPON,
                               HEROSTATE_WALL_START_LOCK_RIGHT_WEAPON});
}

// Bringing a wall or a pillar down counts as moving: the hero walks before
// it first. A camera waiting where he had stood kept its place while he
// walked behind the crate stack and stayed there for the 6 s of the
// demolition, nine tenths of him hidden.
BkInt32 KeCameraIsHeroMoving(GrActor* camera)
{
    return InAnyState(camera, {HEROSTATE_NORMAL_MOVE_WEAPON, HEROSTATE_NORMAL_ROTATE_WEAPON,
                               HEROSTATE_NORMAL_MOVE_CHANGE_WEAPON, HEROSTATE_NORMAL_ROTATE_CHANGE_WEAPON,
                               HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON, HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON,
                               HEROSTATE_NORMAL_ROTATE_WEAPON_IN_DUST, HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST,
                               HEROSTATE_DESTROY_WALL});
}

BkInt32 KeCameraFreePressed() { return Command("CAMERA_FREE") != 0.0f ? 1 : 0; }
BkInt32 KeCameraBehindPressed() { return Command("CAMERA_BEHIND") != 0.0f ? 1 : 0; }
// Tests the difference of the two arrows, so both held together cancel to 0 and count as not
// pressed.
BkInt32 KeCameraArrowHorizontalPressed() { return KeCameraArrowHorizontal() != 0.0f ? 1 : 0; }

BkInt32 KeCameraRetimingTapped()
{
    // Computed on the first call and kept, so BkCounterFrequency must hold its value by then.
    static const BkInt64 threshold = HalfSecond();
    const BkInt64 now = GameTime();
    // The press is tested before the release, so a call that sees both stamps the time and answers
    // 0. While the press stays active each call stamps again, and the tap is measured from the
    // last of them.
    if (Command("CAMERA_RETIMING_PRESS") != 0.0f) {
        g_retimingPressTime = now;
        return 0;
    }
    // Strictly less: at 1000 ticks a second the threshold is 500, so after a press at 2000 a
    // release at 2499 is a tap and one at 2500 is not.
    return Command("CAMERA_RETIMING_RELEASED") != 0.0f && now - g_retimingPressTime < threshold ? 1 : 0;
}

BkInt32 KeCameraLookAroundHeld()
{
    static const BkInt64 threshold = HalfSecond();
    // Strictly more, so at exactly half a second neither this nor the tap test passes.
    return Command("LOOK_AROUND") != 0.0f && GameTime() - g_retimingPressTime > threshold ? 1 : 0;
}

BkInt64 KeCameraRetimingPressTime() { return g_retimingPressTime; }
void KeCameraSetRetimingPressTime(BkInt64 ticks) { g_retimingPressTime = ticks; }

float KeCameraFreeLookPitch()
{
    if (Command("DO_FREELOOK") == 0.0f)
        return 0.0f;
    float horizontal, vertical;
    MouseAxes(&horizontal, &vertical);
    // The sign is turned: with a factor of 1.0, a vertical axis of 0.5 gives -600.
    return -(KeCameraFreeLookRotationSpeed * 1200.0f * vertical);
}

float KeCameraFreeLookYaw()
{
    if (Command("DO_FREELOOK") == 0.0f)
        return 0.0f;
    float horizontal, vertical;
    MouseAxes(&horizontal, &vertical);
    return -(KeCameraFreeLookRotationSpeed * 1200.0f * horizontal);
}

float KeCameraFlyForward()
{
    if (Command("DO_FREEMOVE") != 0.0f) {
        float horizontal, vertical;
        MouseAxes(&horizontal, &vertical);
        return KeCameraFreeLookTranslationSpeed * 9000.0f * horizontal;
    }
    // Opposite commands cancel: forward alone gives 1 * 1.0 * 1800 = 1800, stepping back alone
    // -1800, both together 0.
    return (Command("FLY_CAMERA_FORWARD") - Command("FLY_CAMERA_STEPBACK")) * KeCameraTranslationSpeed * 1800.0f;
}

float KeCameraFlySideways()
{
    // While "DO_FREESTRAFE" is active the mouse replaces the left and right commands, which are
    // then not read. The vertical reader switches on the same command, so one mouse movement
    // drives both directions.
    if (Command("DO_FREESTRAFE") != 0.0f) {
        float horizontal, vertical;
        MouseAxes(&horizontal, &vertical);
        return KeCameraFreeLookTranslationSpeed * 9000.0f * horizontal;
    }
    return (Command("FLY_CAMERA_LEFT") - Command("FLY_CAMERA_RIGHT")) * KeCameraTranslationSpeed * 1800.0f;
}

float KeCameraFlyVertical()
{
    if (Command("DO_FREESTRAFE") != 0.0f) {
        float horizontal, vertical;
        MouseAxes(&horizontal, &vertical);
        return -(KeCameraFreeLookTranslationSpeed * 9000.0f * vertical);
    }
    return (Command("FLY_CAMERA_UP") - Command("FLY_CAMERA_DOWN")) * KeCameraTranslationSpeed * 1800.0f;
}

float KeCameraArrowHorizontal() { return (Command("WIN_RIGHT_ARROW") - Command("WIN_LEFT_ARROW")) * 120.0f; }
float KeCameraArrowVertical() { return (Command("WIN_UP_ARROW") - Command("WIN_DOWN_ARROW")) * 120.0f; }

float KeCameraSettingMoveCamVertical()
{
    // The setting readers leave out the free-flight speed factors: one command alone always gives
    // 1800 or -1800, which KeCameraStateSettingFly scales down by 0.1.
    return (Command("CAMERA_SETTING_MOVE_CAM_UP") - Command("CAMERA_SETTING_MOVE_CAM_DOWN")) * 1800.0f;
}

float KeCameraSettingMoveCamHorizontal()
{
    return (Command("CAMERA_SETTING_MOVE_CAM_RIGHT") - Command("CAMERA_SETTING_MOVE_CAM_LEFT")) * 1800.0f;
}

float KeCameraSettingMoveCamDepth()
{
    return (Command("CAMERA_SETTING_MOVE_CAM_AT") - Command("CAMERA_SETTING_MOVE_CAM_ANTI_AT")) * 1800.0f;
}

float KeCameraSettingMoveAimVertical()
{
    return (Command("CAMERA_SETTING_MOVE_AIM_UP") - Command("CAMERA_SETTING_MOVE_AIM_DOWN")) * 1800.0f;
}

float KeCameraSettingMoveAimHorizontal()
{
    return (Command("CAMERA_SETTING_MOVE_AIM_RIGHT") - Command("CAMERA_SETTING_MOVE_AIM_LEFT")) * 1800.0f;
}

float KeCameraSettingMoveAimDepth()
{
    return (Command("CAMERA_SETTING_MOVE_AIM_AT") - Command("CAMERA_SETTING_MOVE_AIM_ANTI_AT")) * 1800.0f;
}
