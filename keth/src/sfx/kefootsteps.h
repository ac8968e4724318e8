// What a footstep leaves on the running stage: a footprint on the ground and
// a burst of dust at the foot.
#pragma once

#include "bktypes.h"

#include "kit/types.h"

#include <string>
#include <vector>

class KeStage;
struct W3dSmokeEmitterParams;

// Puffs in a foot-dust burst.
constexpr BkUInt32 kKeFootDustCount = 5;

// One footprint through the stage's footprint emitter (position, ground
// normal, forward direction, lifetime in counter ticks). Nothing without a
// stage.
void KeAddFootPrint(KeStage* stage, const kit::V3d& position, const kit::V3d& normal, const kit::V3d& forward,
                    BkInt64 lifetime);

// The foot-dust smoke record: a box 10 wide about the foot, 0.8 s puffs that
// rise, sway and grow from sand colour to a clear grey, "FO_DUST_TEX". The
// texture names live in `textures`, which the record points at.
W3dSmokeEmitterParams KeFootDustParams(const std::vector<std::string>*& textures);

// A burst of five dust puffs at the position through the running stage's
// smoke emitter; nothing without a running stage.
void KeEmitFootDust(const kit::V3d& position);
