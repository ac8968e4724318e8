// The headless backend's test interface: scripted events, key states, cursor
// and message-box answers.
#pragma once

#include "host/host.h"

namespace host::headless {

void InjectEvent(const Event& ev);
// Key and mouse-button states by virtual-key value, read by the next
// UpdateKeyboardState. A key set down (from up) and up again before that
// read still reads down once (a tap within one frame).
void SetKey(int vk, bool down);
// Makes the next UpdateKeyboardState fail.
void FailNextKeyboardRead();
// Cursor position in screen pixels.
void SetCursor(int32_t screenX, int32_t screenY);
// Screen position of the next window's client area.
void SetWindowOrigin(int32_t x, int32_t y);
// The answer the question box gives (No unless a test says otherwise).
void SetQuestionAnswer(int answer);
// Number of message boxes shown so far, and the last title and text.
int BoxCount();
const std::string& LastBoxTitle();
const std::string& LastBoxText();
// Makes the next window creation fail.
void FailNextWindowCreation();
void Reset();

}  // namespace host::headless
