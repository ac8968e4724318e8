// Translation of SDL scancodes into Windows virtual-key values, the indices
// of the engine's 256-byte keyboard state.
#pragma once

#include <cstdint>

namespace host {

// Virtual-key value for an SDL scancode, or 0 when the key has none.
int VirtualKeyFromScancode(int scancode);

// Fills out[256] from SDL's keyboard state (numKeys entries), 0x80 for a key down.
void FillVirtualKeys(const uint8_t* sdlState, int numKeys, uint8_t* out);

}  // namespace host
