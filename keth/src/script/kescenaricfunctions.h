// The functions of the `scenaric` module's table, by group. Each parses its
// argument tuple with the format text the table gives it.
#pragma once

#include "grpyfwd.h"

using KeScenaricFunction = PyObject* (*)(PyObject* args, const char* format);

// Actors under the scheduler (kescenaric.cpp).
PyObject* ScStartDebug(PyObject* args, const char* format);
PyObject* ScCreateActor(PyObject* args, const char* format);
PyObject* ScDeleteActor(PyObject* args, const char* format);
PyObject* ScSetExecute(PyObject* args, const char* format);
PyObject* ScSetControl(PyObject* args, const char* format);
PyObject* ScNeedStateUpdate(PyObject* args, const char* format);
PyObject* ScSetBeginEnd(PyObject* args, const char* format);
PyObject* ScSetFamily(PyObject* args, const char* format);
PyObject* ScGetFamily(PyObject* args, const char* format);
PyObject* ScRemoveActorFromGreen(PyObject* args, const char* format);
PyObject* ScAddActorToGreen(PyObject* args, const char* format);
PyObject* ScRemoveActorFromUpdating(PyObject* args, const char* format);
PyObject* ScAddActorToUpdating(PyObject* args, const char* format);
