// NextState of the ladder, posture, destroy-wall and death hero states. Until their rules are written,
// each state keeps itself.
#include "keladderstates.h"

#include "bklink.h"

BK_LINK_HOOK(laddertransitions)

BkUInt32 KeHeroDestroyWallState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroDieState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroStartClimbLadderState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroStartGoDownLadderState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroLadderClimbState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroLadderGoDownState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroLadderBottomQuitState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroLadderTopQuitState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWaitLadderState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroCrouchState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroCrouchedStandState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroRaiseState::NextState(GrActor*) { return GetId(); }
