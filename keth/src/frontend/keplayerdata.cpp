/*
 * Releases the stage reference when the shared player record is destroyed.
 */
#include "frontend/keplayerdata.h"

#include "bklink.h"

BK_LINK_HOOK(keplayerdata)

KePlayerData::~KePlayerData() { m_stage.Release(); }
