#include "script/kediagnostics.h"

#include "bkenvironment.h"
#include "bklink.h"
#include "grpython.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

BK_LINK_HOOK(kediagnostics)

namespace {

// diagnostics.Print(text): the text as one line on the script's standard
// output (where `print` writes, so the two keep their order), only while the
// switch is on; nothing where the script has no standard output.
PyObject* Print(PyObject*, PyObject* args)
{
    const char* text = nullptr;
    Py_ssize_t length = 0;
    if (!PyArg_ParseTuple(args, "s#:Print", &text, &length))
        return nullptr;
    PyObject* out = KeDiagnosticsOn() ? PySys_GetObject("stdout") : nullptr;  // borrowed
    if (!out || out == Py_None)
        Py_RETURN_NONE;
    // Held while written to: its write may put another output in its place,
    // which lets go of this one.
    Py_INCREF(out);
    PyObject* line = PyUnicode_FromStringAndSize(text, length);
    const bool written =
        line && PyFile_WriteObject(line, out, Py_PRINT_RAW) == 0 && PyFile_WriteString("\n", out) == 0;
    Py_XDECREF(line);
    Py_DECREF(out);
    if (!written)
        return nullptr;  // the write's own error
    Py_RETURN_NONE;
}

PyMethodDef g_methods[] = {
    {"Print", Print, METH_VARARGS, "print the line while VERBOSE_DIAGNOSTICS is set"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot g_slots[] = {
    {0, nullptr},
};

// Made anew at every import, as the script host imports it again for each
// stage.
PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "diagnostics", nullptr, 0, g_methods, g_slots, nullptr, nullptr, nullptr};

// At start-up, before any stage can start the interpreter.
const BkInt32 g_registered = KeRegisterDiagnosticsModule();

}  // namespace

bool KeDiagnosticsOn()
{
    BkBool on = 0;
    return BkEnvironment::GetBool(kKeVerboseDiagnostics, on) && on;
}

BkInt32 KeRegisterDiagnosticsModule()
{
    static BkInt32 registered = 0;
    if (!registered)
        registered = GrPython::AddBuiltinModule("diagnostics", PyInit_diagnostics);
    return registered;
}

PyObject* PyInit_diagnostics() { return PyModuleDef_Init(&g_def); }
