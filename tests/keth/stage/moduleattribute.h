// What the running stage's script modules hold: an attribute of a module
// (the level's door, its keypad) as the tests look at it.
#pragma once

#include "gractor.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace stagetest {

// An attribute of a module of the running stage (borrowed: the module
// keeps it), or null.
inline PyObject* ModuleAttribute(const char* module, const char* name)
{
    PyObject* m = PyImport_ImportModule(module);
    if (!m) {
        PyErr_Clear();
        return nullptr;
    }
    PyObject* value = PyObject_GetAttrString(m, name);
    Py_DECREF(m);
    if (!value) {
        PyErr_Clear();
        return nullptr;
    }
    Py_DECREF(value);
    return value;
}

// The actor of a module's script object, or null.
inline GrActor* ModuleActor(const char* module, const char* name)
{
    PyObject* object = ModuleAttribute(module, name);
    return object ? GrActorOfScriptObject(object) : nullptr;
}

}  // namespace stagetest
