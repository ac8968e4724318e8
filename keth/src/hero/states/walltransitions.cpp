// NextState of the wall hero states. Until their rules are written,
// each state keeps itself.
#include "kewallstates.h"

#include "bklink.h"

BK_LINK_HOOK(walltransitions)

BkUInt32 KeHeroWallStartWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallEndWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallChangeWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallWaitWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallLookAroundState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallLookLeftWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallLookRightWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallStrafeLeftWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallStrafeRightWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallStartLookLeftWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallStartLookRightWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallEndLookLeftWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallEndLookRightWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallStartLockLeftWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallStartLockRightWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallStartLookLeftFromLockWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallStartLookRightFromLockWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallStartLockLeftFromLookWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallStartLockRightFromLookWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallRollLeftWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallRollRightWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallLockLeftWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallLockRightWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallEndLockLeftWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallEndLockRightWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallWaitLeftTargetLockedWeaponState::NextState(GrActor*) { return GetId(); }
BkUInt32 KeHeroWallWaitRightTargetLockedWeaponState::NextState(GrActor*) { return GetId(); }
