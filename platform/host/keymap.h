// Translation of SDL scancodes into Windows virtual-key values, the indices
// of the engine's 256-byte keyboard state. docs/input.md lists the table and
// the key names that no key of a Linux keyboard produces.
#pragma once

#include <cstdint>

namespace host {

// The virtual-key values a scancode sets: a modifier key sets its generic
// value and its sided one (left shift: VK_SHIFT and VK_LSHIFT), as the
// Windows keyboard state does. Writes at most 2 values into out and returns
// how many (0 when the key has none).
int VirtualKeysFromScancode(int scancode, int out[2]);

// Fills out[256] from SDL's keyboard state (numKeys entries), 0x80 for a key
// down; bytes of keys that are up are left as they are.
void FillVirtualKeys(const uint8_t* sdlState, int numKeys, uint8_t* out);

}  // namespace host
