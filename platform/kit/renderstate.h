// Render states: one cache shared by the kit and every caller. A set that
// changes a value is forwarded to the render device; a set that repeats the
// cached value is not, so callers may set states freely. See
// docs/render-device.md for the numbers and their values.
#pragma once

#include "kit/device.h"

#include <cstdint>

namespace kit {

// Sets an integer state (the texture raster state takes a Raster*). Returns
// false, leaving the state as it was, for an unknown state or a value outside
// the state's range. The filter and addressing value 0 (a texture's "none")
// sets the default: linear, wrap.
bool RenderStateSet(RenderState state, intptr_t value);
// Fog density; also accepted by RenderStateSet as an integer value.
bool RenderStateSetReal(RenderState state, float value);
bool RenderStateGet(RenderState state, intptr_t& value);
bool RenderStateGetReal(RenderState state, float& value);

// Device states (the cull mode, 22: none 1, clockwise 2, counter-clockwise 3)
// share the cache with the kit's cull mode state.
bool DeviceStateSet(int32_t state, uint32_t value);
bool DeviceStateGet(int32_t state, uint32_t& value);

// Back to the defaults (texture none, wrap, z test and write on, linear
// filter, blends 5/6, vertex alpha off, fog off and linear with density 1,
// black fog, cull clockwise), each change forwarded to the device.
void RenderStatesReset();
// Sends every cached state to the device (after a device is installed).
void RenderStatesSendAll();

}  // namespace kit
