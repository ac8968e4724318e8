/*
 * Checks how SDL scancodes become virtual-key codes. One test gathers what VirtualKeysFromScancode
 * yields over the whole scancode range and holds it against the device's key-name table and
 * kNoKey. The other presses several keys at once in an SDL state array and compares all 256 bytes
 * that FillVirtualKeys writes.
 */
#include "bkkeyboarddevice.h"

#include "host/host.h"
#include "host/keymap.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The key names that no key of a Linux keyboard produces; docs/input.md
// lists the same names.
const std::set<std::string> kNoKey = {"VK_JUNJA", "VK_FINAL",  "VK_ACCEPT", "VK_MODECHANGE",
                                      "VK_PRINT", "VK_PROCESSKEY", "VK_ATTN", "VK_EREOF",
                                      "VK_PLAY",  "VK_ZOOM",   "VK_NONAME", "VK_PA1"};

TEST(KeyMap, EveryKeyNameHasAKeyOrIsListedAsHavingNone)
{
    std::set<int> produced;
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        int vks[2];
        int n = host::VirtualKeysFromScancode(sc, vks);
        ASSERT_LE(n, 2);
        for (int i = 0; i < n; ++i) {
            ASSERT_GT(vks[i], 0);
            ASSERT_LT(vks[i], 256);
            produced.insert(vks[i]);
        }
    }
    for (const auto& k : BkKeyboardDevice::s_keyNames) {
        const bool hasKey = produced.count(int(k.id)) != 0;
        // Both sides are bools, so unequal means exactly one holds: a name with neither a key nor
        // a listing fails, and so does a listed name that some scancode produces.
        EXPECT_NE(hasKey, kNoKey.count(k.name) != 0) << k.name;
    }
    // The mouse buttons are not keys.
    EXPECT_EQ(produced.count(host::kVkLButton), 0u);
}

TEST(KeyMap, KeyboardStateSetsGenericAndSidedModifiers)
{
    uint8_t sdl[SDL_NUM_SCANCODES] = {};
    sdl[SDL_SCANCODE_RSHIFT] = 1;
    sdl[SDL_SCANCODE_LCTRL] = 1;
    sdl[SDL_SCANCODE_RALT] = 1;
    sdl[SDL_SCANCODE_KP_7] = 1;
    sdl[SDL_SCANCODE_Q] = 1;
    sdl[SDL_SCANCODE_F12] = 1;
    uint8_t keys[256] = {};
    host::FillVirtualKeys(sdl, SDL_NUM_SCANCODES, keys);
    // Right Shift must set both 0x10 and 0xA1, while the left code 0xA0 stays 0.
    const std::set<int> down = {0x10, 0xA1, 0x11, 0xA2, 0x12, 0xA5, 0x67, 'Q', 0x7B};
    for (int vk = 0; vk < 256; ++vk)
        EXPECT_EQ(keys[vk], down.count(vk) ? 0x80 : 0) << vk;
}

}  // namespace
