// PyBkRootObject: the script object that carries a counted reference to an
// engine object (a BkRoot) through the interpreter, so that one script module
// can hand an engine object to scripts and another can take it back.
#pragma once

#include "bktypes.h"
#include "grpyfwd.h"

class BkRoot;

using PyBkRootCleanup = void (*)(BkRoot* object);

// Makes the type; once, when the interpreter starts. 1 on success.
BkInt32 PyBkRootObject_Init();
// A new wrapper holding one reference to `object` and the clean-up callback
// (may be null); null when the wrapper cannot be made (no reference taken).
PyObject* PyBkRootObject_FromBkRootPtr(BkRoot* object, PyBkRootCleanup cleanup);
// The wrapped object; null with a TypeError for anything else (a pending
// error is kept when the argument is null).
BkRoot* PyBkRootObject_AsBkRootPtr(PyObject* object);
bool PyBkRootObject_Check(PyObject* object);
