// NextState of the lock hero states. Until their rules are written,
// each state keeps itself.
#include "kelockstates.h"

#include "bklink.h"

BK_LINK_HOOK(locktransitions)

BkUInt32 KeHeroLockWaitWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroLockAdjustTargetWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroLockRotateWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroLockChangeTargetWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroLockMoveWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroLockBackPedalWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroLockStrafeLeftWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroLockStrafeRightWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroLockChangeTargetMoveWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroLockChangeTargetBackPedalWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroLockChangeTargetStrafeLeftWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroLockChangeTargetStrafeRightWeaponState::NextState(GrActor*) { return GetId(); }
