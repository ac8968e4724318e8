// The script type `vertex`: a point or vector of three 32-bit floats x, y, z,
// and the built-in function `vertex(x, y, z)` that every script can call
// without an import.
#pragma once

#include "bktypes.h"
#include "grpyfwd.h"

// Makes the type and puts the built-in function into the built-ins; once,
// when the interpreter starts. 1 on success.
BkInt32 GrVertexInit();
// A new vertex (new reference), or null with MemoryError set.
PyObject* GrVertexNew(float x, float y, float z);
bool GrVertexCheck(PyObject* object);
// The components of a vertex; 0 (and zeros) when the object is not one.
BkInt32 GrVertexGet(PyObject* object, float& x, float& y, float& z);
