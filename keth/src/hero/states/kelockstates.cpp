// Execute of the lock hero states, and the ExecuteAt of the change-target
// states (their shared aiming step: aimingtransitions.cpp).
#include "kelockstates.h"

#include "hero/keheropredicates.h"
#include "hero/vareksolvane.h"

#include "bklink.h"
#include "grheroactor.h"

#include <cmath>

// Turns a target position and the hero's wanted direction into skill parameters, then runs the
// lock skill that uses them. The plain lock states look the target up in Step and answer 0 without
// one, so that the machine asks for another state; the rotate state settles the frame instead. The
// change-target states receive their aim point through ExecuteAt and test for no target here.
// Parameters have to be written before RunSkill, and the speed word is set beside them so that a
// later state can carry the speed on.
BK_LINK_HOOK(kelockstates)

namespace {

using namespace kehero;

const bool g_queued =
    VarekSolvane::QueueStateClass(CreateState<KeHeroLockWaitWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroLockMoveWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroLockBackPedalWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroLockStrafeLeftWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroLockStrafeRightWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroLockAdjustTargetWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroLockRotateWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroLockChangeTargetWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroLockChangeTargetMoveWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroLockChangeTargetBackPedalWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroLockChangeTargetStrafeLeftWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroLockChangeTargetStrafeRightWeaponState>);

// With a target (KeHeroHasTarget): its position.
bool Target(GrHeroActor* hero, kit::V3d* position)
{
    *position = kit::V3d{0.0f, 0.0f, 0.0f};
    if (!KeHeroHasTarget(hero))
        return false;
    TargetPosition(hero, position);
    return true;
}

}  // namespace

BkInt32 KeHeroLockWaitWeaponState::Step(GrHeroActor* hero)
{
    // Posture, numeric 0 and the speed word come before the target test, so the speed is zeroed
    // even when the step ends for want of a target.
    SetPosture(hero, KE_HERO_POSTURE_AIMING);
    SetNumber(hero, 0, 2.0f);
    SetSpeedWord(hero, 0.0f);
    kit::V3d target;
    if (!Target(hero, &target)) {
        running = 0;
        return 0;
    }
    SetVector(hero, 2, target);
    SetValue(hero, 0, 1);
    running = RunSkill(hero, "MS_LOCK_WAIT_WEAPON");
    return running;
}

BkInt32 KeHeroLockWalkState::Step(GrHeroActor* hero)
{
    // Without a target, a state built with -1 leaves the posture as it was, while one built with a
    // posture has already written it.
    if (m_posture >= 0)
        SetPosture(hero, m_posture);
    kit::V3d target;
    if (!Target(hero, &target))
        return 0;
    SetPosture(hero, KE_HERO_POSTURE_AIMING);
    SetNumber(hero, 1, 20000.0f);
    kit::V3d wanted{0.0f, 0.0f, 0.0f};
    // The call fills the direction and answers its magnitude, so it must come before vector 0 is
    // set. At magnitude 0.5, factor 500 gives 250 and factor 200 gives 100.
    const float speed = m_speedFactor * KeHeroGetWantedDirection(hero, &wanted);
    SetNumber(hero, 0, speed);
    SetVector(hero, 0, wanted);
    SetVector(hero, 2, target);
    SetValue(hero, 0, 1);
    SetSpeedWord(hero, speed);
    return RunSkill(hero, m_skill);
}

BkInt32 KeHeroLockStrafeState::Step(GrHeroActor* hero)
{
    kit::V3d target;
    if (!Target(hero, &target))
        return 0;
    SetPosture(hero, KE_HERO_POSTURE_AIMING);
    SetNumber(hero, 1, 20000.0f);
    SetNumber(hero, 0, 300.0f);
    kit::V3d wanted{0.0f, 0.0f, 0.0f};
    // The magnitude is dropped: the strafe goes at 300 however small it is.
    KeHeroGetWantedDirection(hero, &wanted);
    SetVector(hero, m_directionSlot, wanted);
    // The target goes into vector 3, not 2 as in the walk, which leaves vector 2 free for the left
    // strafe's direction.
    SetVector(hero, 3, target);
    SetValue(hero, 0, 1);
    SetSpeedWord(hero, 300.0f);
    return RunSkill(hero, m_skill);
}

BkInt32 KeHeroLockAdjustTargetWeaponState::Step(GrHeroActor* hero)
{
    kit::V3d target;
    if (!Target(hero, &target))
        return 0;
    SetPosture(hero, KE_HERO_POSTURE_AIMING);
    SetVector(hero, 2, target);
    SetValue(hero, 0, 1);
    // The speed word is read and not written, so the speed an earlier state left there carries
    // through the adjustment.
    SetNumber(hero, 0, SpeedWord(hero));
    return RunSkill(hero, "MS_LOCK_ADJUST_TARGET_WEAPON");
}

BkInt32 KeHeroLockRotateWeaponState::Step(GrHeroActor* hero)
{
    kit::V3d target;
    if (HasLiveTarget(hero) && TargetPosition(hero, &target)) {
        SetPosture(hero, KE_HERO_POSTURE_AIMING);
        SetVector(hero, 1, target);
    }
    // No skill of its own: settled, so that the machine does not ask again
    // in this frame (its NextState keeps it until it faces the target).
    return 1;
}

BkInt32 KeHeroLockChangeTargetWeaponState::ExecuteAt(GrHeroActor* hero, const kit::V3d& aimPoint)
{
    SetPosture(hero, KE_HERO_POSTURE_AIMING);
    SetNumber(hero, 1, 20000.0f);
    kit::V3d wanted{0.0f, 0.0f, 0.0f};
    const float speed = 500.0f * KeHeroGetWantedDirection(hero, &wanted);
    SetNumber(hero, 0, speed);
    SetVector(hero, 1, wanted);
    SetVector(hero, 2, aimPoint);
    SetValue(hero, 0, 1);
    SetSpeedWord(hero, speed);
    // The skill's result is dropped, so the answer stays 1 even when the skill has finished.
    RunSkill(hero, "MS_LOCK_CHANGE_TARGET_WEAPON");
    return 1;
}

BkInt32 KeHeroLockTargetWalkState::ExecuteAt(GrHeroActor* hero, const kit::V3d& aimPoint)
{
    SetNumber(hero, 1, 20000.0f);
    kit::V3d wanted{0.0f, 0.0f, 0.0f};
    // Walking and backing away share the factor 500 here, where the plain back-pedal state uses
    // 200.
    const float speed = 500.0f * KeHeroGetWantedDirection(hero, &wanted);
    // The limit is a magnitude of 0.00002 (500 × 0.00002 = 0.01). Numeric 1 is already written by
    // now; the posture, vectors and speed word are still untouched.
    if (std::fabs(speed) <= 0.01f)
        return 0;
    SetPosture(hero, KE_HERO_POSTURE_AIMING);
    SetNumber(hero, 0, speed);
    SetVector(hero, 0, wanted);
    SetVector(hero, 2, aimPoint);
    SetValue(hero, 0, 1);
    SetSpeedWord(hero, speed);
    return RunSkill(hero, m_skill);
}

BkInt32 KeHeroLockTargetStrafeState::ExecuteAt(GrHeroActor* hero, const kit::V3d& aimPoint)
{
    SetPosture(hero, KE_HERO_POSTURE_AIMING);
    SetNumber(hero, 1, 20000.0f);
    kit::V3d wanted{0.0f, 0.0f, 0.0f};
    // No magnitude test as in the walk: with no direction wanted the skill still runs at 300.
    KeHeroGetWantedDirection(hero, &wanted);
    SetNumber(hero, 0, 300.0f);
    SetVector(hero, m_directionSlot, wanted);
    SetVector(hero, 3, aimPoint);
    SetValue(hero, 0, 1);
    SetSpeedWord(hero, 300.0f);
    return RunSkill(hero, m_skill);
}
