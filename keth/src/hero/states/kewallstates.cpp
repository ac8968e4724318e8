// Execute of the wall hero states (the wall lock aim and the target-locked
// waits: aimingtransitions.cpp).
#include "kewallstates.h"

#include "hero/keheropredicates.h"
#include "hero/vareksolvane.h"

#include "bklink.h"
#include "grheroactor.h"

// Runs the wall states one step at a time: each Step here sets the hero's posture, fills numbered
// parameter slots on the hero, runs a named skill and returns its result. Except in the strafe,
// that result also stays in running, where code outside Step can read it. The slots are shared:
// several states write number 0 with different values, so a state has to load its own parameters
// before it calls RunSkill. The states themselves are queued with VarekSolvane during static
// initialization, before any Step is needed.
BK_LINK_HOOK(kewallstates)

namespace {

using namespace kehero;

// The && chain stops at the first call that returns false, which leaves the later classes unqueued
// and g_queued false. A new wall state needs its own entry here to be queued with the others.
const bool g_queued =
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallStartWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallWaitWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallLookAroundState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallEndWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallChangeWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallStrafeLeftWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallStrafeRightWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallStartLookLeftWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallStartLookRightWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallLookLeftWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallLookRightWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallEndLookLeftWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallEndLookRightWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallRollLeftWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallRollRightWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallStartLockLeftWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallStartLockRightWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallLockLeftWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallLockRightWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallEndLockLeftWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallEndLockRightWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallWaitLeftTargetLockedWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallWaitRightTargetLockedWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallStartLookLeftFromLockWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallStartLookRightFromLockWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallStartLockLeftFromLookWeaponState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWallStartLockRightFromLookWeaponState>);

}  // namespace

BkInt32 KeHeroWallStartWeaponState::Step(GrHeroActor* hero)
{
    SetPosture(hero, KE_HERO_POSTURE_FREE);
    kit::V3d point{0.0f, 0.0f, 0.0f};
    kit::V3d normal{0.0f, 0.0f, 0.0f};
    // The wall is asked for on every step, not just the first, so the skill gets the current
    // answer. Point and normal stay zero if the call writes nothing.
    KeHeroGetDetectedWall(&point, &normal);
    SetVector(hero, 0, point);
    SetVector(hero, 1, normal);
    running = RunSkill(hero, "MS_WALL_START_WEAPON");
    return running;
}

BkInt32 KeHeroWallEndWeaponState::Step(GrHeroActor* hero)
{
    SetPosture(hero, KE_HERO_POSTURE_WALL);
    SetNumber(hero, 0, 100.0f);
    SetNumber(hero, 1, 100.0f);
    SetSpeedWord(hero, 100.0f);
    running = RunSkill(hero, "MS_WALL_END_WEAPON");
    return running;
}

BkInt32 KeHeroWallChangeWeaponState::Step(GrHeroActor* hero)
{
    SetPosture(hero, KE_HERO_POSTURE_WALL);
    // Written on each step because the slot may still hold another state's value, such as 155 from
    // a strafe.
    SetNumber(hero, 0, 2.0f);
    running = RunSkill(hero, "MS_WALL_CHANGE_WEAPON");
    return running;
}

BkInt32 KeHeroWallStrafeState::Step(GrHeroActor* hero)
{
    SetPosture(hero, KE_HERO_POSTURE_WALL);
    SetNumber(hero, 1, 20000.0f);
    SetNumber(hero, 0, 155.0f);
    SetValue(hero, 0, m_side);
    // The same 155 as number 0; the two are kept equal, as the three 100s are when leaving the
    // wall.
    SetSpeedWord(hero, 155.0f);
    const BkInt32 result = RunSkill(hero, "MS_WALL_STRAFE_WEAPON");
    // Read after RunSkill so that the code belongs to this step's run. The result itself is only
    // returned, not stored.
    errorCode = SkillErrorCode(hero);
    return result;
}

BkInt32 KeHeroWallRollState::Step(GrHeroActor* hero)
{
    SetPosture(hero, KE_HERO_POSTURE_WALL);
    // The parameters are loaded once, on the first step of a roll. Step never clears started, so
    // it must be 0 again before the next roll, or the skill would run with whatever the slots then
    // hold.
    if (started == 0) {
        SetString0(hero, m_animation);
        SetValue(hero, 0, 1);
        SetNumber(hero, 0, 1.0f);
        SetNumber(hero, 1, 0.2f);
        SetNumber(hero, 2, 0.2f);
        started = 1;
    }
    running = RunSkill(hero, "MS_MOVE_ROTATE_PLAYANIM");
    return running;
}

BkInt32 KeHeroWallEndLockState::Step(GrHeroActor* hero)
{
    SetPosture(hero, KE_HERO_POSTURE_AIMING);
    // Tested on each step, so the target can also be dropped midway, and before RunSkill, so the
    // skill already runs without it. The unlock request is only looked at while the target is
    // live.
    if (!HasLiveTarget(hero) || KeHeroUnlockRequested(hero))
        hero->SetLockedTarget(BkRef());
    running = RunSkill(hero, m_skill);
    return running;
}
