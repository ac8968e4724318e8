// The settings of the game's PVS tool commands (kepvscommands.cpp): the
// developer commands that build and check the potentially-visible-set data
// of the running level's world, and set the current camera's clip planes.
#pragma once

#include "bktypes.h"

struct KePvsToolSettings {
    double flashingPeriod = 1.0;   // seconds of one PVS on / PVS off flash
    BkInt32 continuousSampling = 0;
    BkInt32 lockOnHero = 0;        // cull from the hero's position
    BkInt32 editConfirmed = 0;     // the user agreed once to edit the point-of-view set
    BkInt32 flashPhase = 0;        // 0 PVS on, 1 PVS off
    BkInt32 flashCounter = 0;      // changes of phase
};

// The one set of settings of the program.
KePvsToolSettings& KeGetPvsToolSettings();
