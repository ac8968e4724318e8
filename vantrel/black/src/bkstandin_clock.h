// STAND-IN until the real clock is in the tree: the time, in seconds, at which
// the input devices record a key press. The real version reads the real
// clock's last reading divided by the counter frequency.
#pragma once

float BkStandinPressTime();
