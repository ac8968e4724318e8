/*
 * Puts a small Python module in place of the engine's script module and gives tests helpers to run
 * text in __main__ and read back values or errors. Calls from scripts land in counters and a list
 * at file scope, which outlive a stage; the counters are not reset here, so tests should compare
 * differences. The script helpers need a running interpreter, so StartBareStage comes first.
 */
#include "greentest.h"

#include "grpython.h"
#include "grspy.h"
#include "gruthread.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int g_made = 0;
int g_refused = 0;
std::vector<std::string> g_log;

PyObject* Log(PyObject*, PyObject* args)
{
    const char* text = nullptr;
    if (!PyArg_ParseTuple(args, "s:Log", &text))
        return nullptr;
    g_log.push_back(text);
    Py_RETURN_NONE;
}

PyObject* EngineCall(PyObject*, PyObject*)
{
    // A null return tells Python that an exception is pending, so the check must have set one when
    // it refuses.
    if (!GrUthread::CheckEngineCall()) {
        ++g_refused;
        return nullptr;
    }
    ++g_made;
    Py_RETURN_NONE;
}

PyObject* SetBeginEnd(PyObject*, PyObject* args)
{
    PyObject *begin, *end;
    if (!PyArg_ParseTuple(args, "OO:SetBeginEnd", &begin, &end))
        return nullptr;
    GrSpy::GetInstance()->SetBeginEnd(begin, end);
    Py_RETURN_NONE;
}

PyMethodDef g_methods[] = {
    {"Next", nullptr, 0, nullptr},  // the yield entry, filled in by PyInit_scenaric_stand_in
    {"EngineCall", EngineCall, METH_VARARGS, nullptr},
    {"SetBeginEnd", SetBeginEnd, METH_VARARGS, nullptr},
    {"Log", Log, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot g_slots[] = {{0, nullptr}};

PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "scenaric", nullptr, 0, g_methods, g_slots, nullptr, nullptr, nullptr};

}  // namespace

PyObject* PyInit_scenaric_stand_in()
{
    // Fills the null function of entry 0 before Python sees the table, so `Next` has to stay first
    // in g_methods.
    GrUthread::SetYieldEntry(&g_methods[0]);
    return PyModuleDef_Init(&g_def);
}
int EngineCallsMade() { return g_made; }
int EngineCallsRefused() { return g_refused; }
std::vector<std::string>& EngineLog() { return g_log; }

void StartBareStage()
{
    // A failed ASSERT leaves this function only: the spy is not initialised, but the calling test
    // goes on.
    ASSERT_EQ(GrPython::Start(), 1);
    GrSpy::GetInstance()->Init("");
}

void Script(const char* text)
{
    // The module and its dictionary are borrowed, so only the result is released. Using one
    // dictionary for globals and locals keeps names defined here visible to later calls.
    PyObject* globals = PyModule_GetDict(PyImport_AddModule("__main__"));
    PyObject* r = PyRun_String(text, Py_file_input, globals, globals);
    if (!r) {
        PyErr_Print();
        ADD_FAILURE() << "script failed:\n" << text;
        return;
    }
    Py_DECREF(r);
}

std::string Repr(const char* expression)
{
    PyObject* globals = PyModule_GetDict(PyImport_AddModule("__main__"));
    PyObject* r = PyRun_String(expression, Py_eval_input, globals, globals);
    if (!r) {
        PyErr_Print();
        return "<error>";
    }
    PyObject* repr = PyObject_Repr(r);
    Py_DECREF(r);
    // The UTF-8 buffer belongs to `repr`, so it is copied before the object is released.
    std::string text = repr ? PyUnicode_AsUTF8(repr) : "<error>";
    Py_XDECREF(repr);
    return text;
}

std::string ErrorOf(const char* text)
{
    PyObject* globals = PyModule_GetDict(PyImport_AddModule("__main__"));
    PyObject* r = PyRun_String(text, Py_file_input, globals, globals);
    if (r) {
        Py_DECREF(r);
        return "";
    }
    return TakeError();
}

std::string TakeError()
{
    PyObject *type, *value, *traceback;
    // Fetching clears the pending error and hands over three references, any of which may be null.
    PyErr_Fetch(&type, &value, &traceback);
    if (!type)
        return "";
    // Makes the value a real exception instance, so its text is the message: ValueError("x") gives
    // "ValueError: x". Without a message the text ends after the colon and space.
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string out = reinterpret_cast<PyTypeObject*>(type)->tp_name;
    PyObject* s = value ? PyObject_Str(value) : nullptr;
    if (s)
        out += std::string(": ") + PyUnicode_AsUTF8(s);
    Py_XDECREF(s);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    PyErr_Clear();
    return out;
}

PyObject* MainObject(const char* name)
{
    PyObject* globals = PyModule_GetDict(PyImport_AddModule("__main__"));
    return PyDict_GetItemString(globals, name);
}

void BeginCapture()
{
    // Flushes text buffered earlier, which would otherwise turn up in the capture.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
}

std::string EndCapture()
{
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}
