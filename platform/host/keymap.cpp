/*
 * Turns SDL's physical key positions into the virtual-key indices of the 256-byte keyboard state.
 * VirtualKeysFromScancode does the lookup: runs that are consecutive in both numberings are
 * computed by offset, the rest go through a switch. FillVirtualKeys applies it to a whole SDL
 * state array, while the SDL backend also calls the lookup directly for single key presses.
 * Neither keeps any state.
 */
#include "host/keymap.h"

#include <SDL.h>

namespace host {

namespace {

// Windows virtual-key values the table produces.
enum : int {
    kCancel = 0x03, kBack = 0x08, kTab = 0x09, kClear = 0x0C, kReturn = 0x0D,
    kShift = 0x10, kControl = 0x11, kMenu = 0x12, kPause = 0x13, kCapital = 0x14,
    kKana = 0x15, kHanja = 0x19, kEscape = 0x1B, kConvert = 0x1C, kNonConvert = 0x1D,
    kSpace = 0x20, kPrior = 0x21, kNext = 0x22, kEnd = 0x23, kHome = 0x24,
    kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28, kSelect = 0x29,
    kExecute = 0x2B, kSnapshot = 0x2C, kInsert = 0x2D, kDelete = 0x2E, kHelp = 0x2F,
    k0 = 0x30, kA = 0x41, kLWin = 0x5B, kRWin = 0x5C, kApps = 0x5D,
    kNumpad0 = 0x60, kMultiply = 0x6A, kAdd = 0x6B, kSeparator = 0x6C, kSubtract = 0x6D,
    kDecimal = 0x6E, kDivide = 0x6F, kF1 = 0x70, kNumLock = 0x90, kScroll = 0x91,
    kLShift = 0xA0, kRShift = 0xA1, kLControl = 0xA2, kRControl = 0xA3, kLMenu = 0xA4, kRMenu = 0xA5,
    kCrSel = 0xF7, kExSel = 0xF8, kOemClear = 0xFE,
};

int Single(int vk, int out[2])
{
    out[0] = vk;
    return 1;
}

// Both values are needed because a reader may test the generic key or one side of it; the generic
// one comes first.
int Pair(int generic, int sided, int out[2])
{
    out[0] = generic;
    out[1] = sided;
    return 2;
}

}  // namespace

int VirtualKeysFromScancode(int sc, int out[2])
{
    // Letters are consecutive in both numberings: SDL_SCANCODE_C lies 2 after A, giving 0x41 + 2 =
    // 0x43.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return Single(kA + (sc - SDL_SCANCODE_A), out);
    // SDL places 0 after 9, while the virtual keys place it before 1, so this range starts at 1
    // and the switch handles 0. The 5 key lies 4 after 1: 0x30 + 1 + 4 = 0x35.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return Single(k0 + 1 + (sc - SDL_SCANCODE_1), out);
    // The keypad has the same order as the digit row, so KP_0 is left to the switch too. KP_5
    // gives 0x60 + 1 + 4 = 0x65.
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
        return Single(kNumpad0 + 1 + (sc - SDL_SCANCODE_KP_1), out);
    // F12 gives 0x70 + 11 = 0x7B. SDL numbers F13 and up in a separate run, which falls to the
    // default and yields no value.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
        return Single(kF1 + (sc - SDL_SCANCODE_F1), out);
    switch (sc) {
    case SDL_SCANCODE_0: return Single(k0, out);
    case SDL_SCANCODE_KP_0: return Single(kNumpad0, out);
    case SDL_SCANCODE_CANCEL: return Single(kCancel, out);
    case SDL_SCANCODE_BACKSPACE: return Single(kBack, out);
    case SDL_SCANCODE_TAB: return Single(kTab, out);
    case SDL_SCANCODE_CLEAR:
    case SDL_SCANCODE_KP_CLEAR: return Single(kClear, out);
    // Both Enter keys read as one value, so the keyboard state cannot tell the keypad's from the
    // main one.
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
    case SDL_SCANCODE_KP_ENTER: return Single(kReturn, out);
    case SDL_SCANCODE_LSHIFT: return Pair(kShift, kLShift, out);
    case SDL_SCANCODE_RSHIFT: return Pair(kShift, kRShift, out);
    case SDL_SCANCODE_LCTRL: return Pair(kControl, kLControl, out);
    case SDL_SCANCODE_RCTRL: return Pair(kControl, kRControl, out);
    case SDL_SCANCODE_LALT: return Pair(kMenu, kLMenu, out);
    case SDL_SCANCODE_RALT: return Pair(kMenu, kRMenu, out);
    case SDL_SCANCODE_PAUSE: return Single(kPause, out);
    case SDL_SCANCODE_CAPSLOCK: return Single(kCapital, out);
    // Kana and Hangul share one value, as do Hanja and Kanji.
    case SDL_SCANCODE_LANG1:           // Hangul/English toggle
    case SDL_SCANCODE_LANG3:           // Katakana
    case SDL_SCANCODE_LANG4:           // Hiragana
    case SDL_SCANCODE_INTERNATIONAL2:  // Katakana/Hiragana
        return Single(kKana, out);
    case SDL_SCANCODE_LANG2:  // Hanja conversion
    case SDL_SCANCODE_LANG5:  // Zenkaku/Hankaku
        return Single(kHanja, out);
    case SDL_SCANCODE_ESCAPE: return Single(kEscape, out);
    case SDL_SCANCODE_INTERNATIONAL4: return Single(kConvert, out);     // Henkan
    case SDL_SCANCODE_INTERNATIONAL5: return Single(kNonConvert, out);  // Muhenkan
    case SDL_SCANCODE_SPACE: return Single(kSpace, out);
    // SDL has two distinct scancodes here, and both mean the same virtual key.
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_PRIOR: return Single(kPrior, out);
    case SDL_SCANCODE_PAGEDOWN: return Single(kNext, out);
    case SDL_SCANCODE_END: return Single(kEnd, out);
    case SDL_SCANCODE_HOME: return Single(kHome, out);
    case SDL_SCANCODE_LEFT: return Single(kLeft, out);
    case SDL_SCANCODE_UP: return Single(kUp, out);
    case SDL_SCANCODE_RIGHT: return Single(kRight, out);
    case SDL_SCANCODE_DOWN: return Single(kDown, out);
    case SDL_SCANCODE_SELECT: return Single(kSelect, out);
    case SDL_SCANCODE_EXECUTE: return Single(kExecute, out);
    case SDL_SCANCODE_PRINTSCREEN:
    case SDL_SCANCODE_SYSREQ: return Single(kSnapshot, out);
    case SDL_SCANCODE_INSERT: return Single(kInsert, out);
    case SDL_SCANCODE_DELETE: return Single(kDelete, out);
    case SDL_SCANCODE_HELP: return Single(kHelp, out);
    case SDL_SCANCODE_LGUI: return Single(kLWin, out);
    case SDL_SCANCODE_RGUI: return Single(kRWin, out);
    case SDL_SCANCODE_APPLICATION:
    case SDL_SCANCODE_MENU: return Single(kApps, out);
    case SDL_SCANCODE_KP_MULTIPLY: return Single(kMultiply, out);
    case SDL_SCANCODE_KP_PLUS: return Single(kAdd, out);
    case SDL_SCANCODE_SEPARATOR:
    case SDL_SCANCODE_KP_COMMA: return Single(kSeparator, out);
    case SDL_SCANCODE_KP_MINUS: return Single(kSubtract, out);
    case SDL_SCANCODE_KP_PERIOD:
    case SDL_SCANCODE_KP_DECIMAL: return Single(kDecimal, out);
    case SDL_SCANCODE_KP_DIVIDE: return Single(kDivide, out);
    case SDL_SCANCODE_NUMLOCKCLEAR: return Single(kNumLock, out);
    case SDL_SCANCODE_SCROLLLOCK: return Single(kScroll, out);
    case SDL_SCANCODE_CRSEL: return Single(kCrSel, out);
    case SDL_SCANCODE_EXSEL: return Single(kExSel, out);
    case SDL_SCANCODE_CLEARAGAIN: return Single(kOemClear, out);
    // out is left unwritten, so a caller may read only as many entries as the returned count.
    default: return 0;
    }
}

// Only sets bytes, so the caller must clear out first or released keys stay down. Several
// scancodes may set one byte: with both shifts held, 0x10 is written twice, and after one is
// released the next refill still sets it from the other.
void FillVirtualKeys(const uint8_t* sdlState, int numKeys, uint8_t* out)
{
    // SDL indexes its state array by scancode, so the loop counter is the scancode itself.
    for (int sc = 0; sc < numKeys; ++sc) {
        if (!sdlState[sc])
            continue;
        int vks[2];
        int n = VirtualKeysFromScancode(sc, vks);
        // Entries from n on are uninitialised and must not be read.
        for (int i = 0; i < n; ++i)
            if (vks[i] > 0 && vks[i] < 256)
                out[vks[i]] = 0x80;
    }
}

}  // namespace host
