// Render-state wrappers: every engine draw sets kit render states through
// these, so the kit's state cache, which the device reads, stays the one
// place that knows the current value.
#pragma once

#include "bktypes.h"

#include "kit/device.h"

#include <cstdint>

// Sets the kit render state; 1 when the kit took the value.
BkInt32 W3dSetRenderState(kit::RenderState state, intptr_t value);
// Sets a real-valued render state (the fog density); 1 when the kit took it.
BkInt32 W3dSetRenderStateReal(kit::RenderState state, float value);
// Reads the kit render state into value; 1 when the state exists.
BkInt32 W3dGetRenderState(kit::RenderState state, intptr_t* value);
