// The game's own diagnostic lines: what the level scripts print about the
// play as it goes (a level begins and ends, the opening scene ends, a guard
// dies, the game is saved, every objective is done...). They are printed only
// while the environment's boolean VERBOSE_DIAGNOSTICS is set
// (`SetBkBool VERBOSE_DIAGNOSTICS TRUE`, in configpc.ini or at the console);
// without it the terminal stays quiet. The lines the engine and the game
// print as part of their specified behaviour do not go through here.
//
// Level scripts print them through the built-in module `diagnostics`:
// `diagnostics.Print(text)` writes the text and a line end to the script's
// standard output while the switch is on, and does nothing otherwise.
#pragma once

#include "bktypes.h"
#include "grpyfwd.h"

// The environment variable of the switch.
inline constexpr const char* kKeVerboseDiagnostics = "VERBOSE_DIAGNOSTICS";

// Whether the switch is on now (read from the environment at each call).
bool KeDiagnosticsOn();

// Puts `diagnostics` into the interpreter's built-in table; 1 when it is
// there, 0 when the interpreter had already started without it. Done at
// start-up.
BkInt32 KeRegisterDiagnosticsModule();

// The module's entry of the built-in table.
PyObject* PyInit_diagnostics();
