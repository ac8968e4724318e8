// The script module `sound`: level scripts create 2D sound sources, bind a
// sound by resource ID, start and stop them and read or change volume, pan
// and frequency. Sources reach scripts wrapped (pybkrootobject.h). The
// functions named after 3D placement only check their arguments: every
// script source is a 2D source.
#pragma once

#include "bktypes.h"
#include "grpyfwd.h"

class PuListener;

// Stores the listener that `Start` attaches unattached sources to (no
// reference taken: the script host holds it for the stage) and adds the 18
// functions to the module's dictionary. A module without a dictionary gets
// nothing; a null module only sets the listener. Returns 0.
BkInt32 PuInitScriptSoundModule(PyObject* module, PuListener* defaultListener);
// The listener stored by the last call (null before any).
PuListener* PuScriptSoundListener();
