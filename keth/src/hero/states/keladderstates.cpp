// Execute of the ladder, posture, destroy-wall and death hero states.
#include "keladderstates.h"

#include "hero/vareksolvane.h"

#include "bklink.h"
#include "grheroactor.h"

#include <cstdio>

// Queues these state classes with VarekSolvane during static initialisation and supplies the steps
// that hand the frame to a skill. The ladder steps share one body, set apart by skill name and
// error flag, while the ladder wait and the crouch states inherit theirs from the general skill
// states. Death alone answers a fixed 1.
BK_LINK_HOOK(keladderstates)

namespace {

using namespace kehero;

// The chain stops at the first class whose queueing answers false, leaving the later ones
// unqueued.
const bool g_queued =
    VarekSolvane::QueueStateClass(CreateState<KeHeroStartClimbLadderState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroStartGoDownLadderState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroLadderClimbState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroLadderGoDownState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroWaitLadderState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroLadderBottomQuitState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroLadderTopQuitState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroCrouchState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroCrouchedStandState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroRaiseState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroDestroyWallState>) &&
    VarekSolvane::QueueStateClass(CreateState<KeHeroDieState>);

}  // namespace

BkInt32 KeHeroLadderStepState::Step(GrHeroActor* hero)
{
    // For a hero that is no VarekSolvane the slot is written as null, so no earlier object stays
    // in it.
    if (started == 0) {
        VarekSolvane* varek = AsVarek(hero);
        SetObjectValue(hero, 3, varek ? varek->m_ladder.Get() : nullptr);
        started = 1;
    }
    running = RunSkill(hero, m_skill);
    // Read after RunSkill, since the code belongs to the change just made.
    if (m_keepsError)
        errorCode = SkillErrorCode(hero);
    return running;
}

BkInt32 KeHeroDestroyWallState::Step(GrHeroActor* hero)
{
    // The destroy-wall skill keeps the target a script gave it: the hero
    // itself is no destructible decoration to hand over.
    running = RunSkill(hero, "MS_DESTROY_WALL");
    return running;
}

BkInt32 KeHeroDieState::Step(GrHeroActor* hero)
{
    // A missing skill also answers 0, so it prints the line too.
    if (RunSkill(hero, "MS_DIE") == 0)
        std::printf("gameover\n");
    return 1;
}
