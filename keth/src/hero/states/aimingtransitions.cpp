// The aiming steps of the hero states: the change-target states' own step,
// the wall lock aim and the wall target-locked waits. Until the target
// reselection and the aim swing are written, the change-target states aim at
// the shared aim point as it stands and the wall states run their skill.
#include "kelockstates.h"
#include "kewallstates.h"

#include "bklink.h"

BK_LINK_HOOK(aimingtransitions)

kit::V3d KeHeroAimPoint{0.0f, 0.0f, 0.0f};

BkInt32 KeHeroLockTargetState::Step(GrHeroActor* hero) { return ExecuteAt(hero, KeHeroAimPoint); }

BkInt32 KeHeroWallLockState::Step(GrHeroActor* hero)
{
    kehero::SetPosture(hero, KE_HERO_POSTURE_AIMING);
    running = RunSkill(hero, SkillName());
    return running;
}

BkInt32 KeHeroWallTargetLockedWaitState::Step(GrHeroActor* hero) { return RunSkill(hero, "MS_WALL_WAIT_WEAPON"); }
