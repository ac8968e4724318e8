// The game's script module `scenaric` as the script benches need it (its
// yield point, Next), and a lookup of __main__'s objects.
#pragma once

#include "gruthread.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace benchscenaric {

inline PyMethodDef g_methods[] = {
    {"Next", nullptr, 0, nullptr},  // the yield entry, filled in by Init
    {nullptr, nullptr, 0, nullptr},
};
inline PyModuleDef_Slot g_slots[] = {{0, nullptr}};
inline PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "scenaric", nullptr, 0, g_methods, g_slots, nullptr, nullptr, nullptr};

// The module's init function, for GrPython::AddBuiltinModule.
inline PyObject* Init()
{
    GrUthread::SetYieldEntry(&g_methods[0]);
    return PyModuleDef_Init(&g_def);
}

// An object of __main__ (borrowed), or null.
inline PyObject* MainObject(const char* name)
{
    return PyDict_GetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), name);
}

}  // namespace benchscenaric
