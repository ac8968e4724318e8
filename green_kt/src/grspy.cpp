#include "grspy.h"

#include "bklink.h"
#include "bkmemory.h"
#include "bkprofilernodes.h"
#include "bkprofiler.h"
#include "grpython.h"
#include "gruthread.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdio>
#include <cstring>

#include "resourcemanager.h"

BK_LINK_HOOK(grspy)

namespace {

GrSpy* g_spyInstance = nullptr;

// The level script's file as the resource descriptions give it.
BkString DescribedResourceFile(const char* id)
{
    ResourceManager* resources = ResourceManager::Get();
    return resources ? resources->GetFilePath(id) : BkString();
}

GrSpy::ResourceFileFunction g_resourceFile = DescribedResourceFile;

// The level module's name: the file name after its folder, cut at its last point.
void SplitLevelFile(const BkString& file, BkString& folder, BkString& module)
{
    size_t slash = file.find_last_of("\\/");
    folder = slash == BkString::npos ? BkString() : file.substr(0, slash);
    module = slash == BkString::npos ? file : file.substr(slash + 1);
    size_t point = module.rfind('.');
    if (point != BkString::npos)
        module.erase(point);
}

// `from <module> import *` into __main__: the names of __all__, or every name
// that does not start with an underscore.
bool CopyPublicNames(PyObject* module, PyObject* target)
{
    PyObject* names = PyObject_GetAttrString(module, "__all__");
    if (!names) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError))
            return false;
        PyErr_Clear();
        PyObject* dict = PyModule_GetDict(module);
        names = dict ? PyDict_Keys(dict) : nullptr;
        if (!names)
            return false;
        bool ok = true;
        for (Py_ssize_t i = 0; ok && i < PyList_GET_SIZE(names); ++i) {
            PyObject* name = PyList_GET_ITEM(names, i);
            if (!PyUnicode_Check(name) || PyUnicode_READ_CHAR(name, 0) == '_')
                continue;
            PyObject* value = PyDict_GetItemWithError(dict, name);
            ok = value && PyDict_SetItem(target, name, value) == 0;
        }
        Py_DECREF(names);
        return ok;
    }
    PyObject* iterator = PyObject_GetIter(names);
    Py_DECREF(names);
    if (!iterator)
        return false;
    bool ok = true;
    while (PyObject* name = PyIter_Next(iterator)) {
        PyObject* value = ok ? PyObject_GetAttr(module, name) : nullptr;
        ok = value && PyDict_SetItem(target, name, value) == 0;
        Py_XDECREF(value);
        Py_DECREF(name);
        if (!ok)
            break;
    }
    Py_DECREF(iterator);
    return ok && !PyErr_Occurred();
}

PyObject* MainDict()
{
    PyObject* main = PyImport_AddModule("__main__");
    return main ? PyModule_GetDict(main) : nullptr;
}

}  // namespace

namespace {
// The one spy, built with the program's static objects.
GrSpy g_spy;
}  // namespace

GrSpyBase::~GrSpyBase() = default;

GrSpy::GrSpy() { g_spyInstance = this; }

GrSpy::~GrSpy()
{
    if (g_spyInstance == this)
        g_spyInstance = nullptr;
}

GrSpy* GrSpy::GetInstance() { return g_spyInstance; }

void GrSpy::SetResourceFileFunction(ResourceFileFunction function)
{
    g_resourceFile = function ? function : DescribedResourceFile;
}

void GrSpy::SetBeginEnd(PyObject* begin, PyObject* end)
{
    m_begin.Hold(begin);
    m_end.Hold(end);
}

void GrSpy::Init(const char* levelScriptId)
{
    // A stage still open ends first, its level unloaded (its end function
    // runs in its own stage; its begin function never runs again).
    if (GrPython::StageActive())
        Shutdown();

    // The script pool: wiped only while no interpreter has used it.
    BkResetPythonMemory();

    // The interpreter (started once), and a clean slate for the stage.
    if (!GrPython::Start())
        return;
    GrPython::BeginStage();

    // The thread state; __PythonWin__ is 0 for every script.
    m_threadState = PyThreadState_Get();
    PyObject* zero = PyLong_FromLong(0);
    if (!zero || PyDict_SetItemString(PyEval_GetBuiltins(), "__PythonWin__", zero) < 0)
        GrPython::ReportError();
    Py_XDECREF(zero);

    // The level script.
    BkString file = g_resourceFile(levelScriptId ? levelScriptId : "");
    if (!file.empty())
        ImportLevelScript(file);

    // The begin function.
    if (PyObject* begin = m_begin.Get(); begin && begin != Py_None) {
        m_stopFlag = 0;
        PyObject* result = SpyCallTimed(begin, nullptr);
        Py_XDECREF(result);
        m_begun = 1;
    }
}

void GrSpy::ImportLevelScript(const BkString& file)
{
    std::printf("compiling level : %s ... \n", file.c_str());
    BkString folder, module;
    SplitLevelFile(file, folder, module);
    if (!folder.empty())
        GrPython::AddScriptFolder(folder);

    PyObject* name = PyUnicode_DecodeFSDefaultAndSize(module.data(), Py_ssize_t(module.size()));
    bool valid = name && PyUnicode_IsIdentifier(name) == 1;
    if (!valid) {
        PyErr_Clear();
        Py_XDECREF(name);
        std::printf("level script name is not a module name : %s\n", module.c_str());
        return;
    }
    if (GrPython::IsReservedModuleName(module)) {
        Py_DECREF(name);
        std::printf("level script name is reserved : %s\n", module.c_str());
        return;
    }
    GrUthreadNoYield noYield;
    PyObject* level = PyImport_Import(name);
    Py_DECREF(name);
    PyObject* target = MainDict();
    if (!level || !target || !CopyPublicNames(level, target))
        GrPython::ReportErrorWithTraceback();
    Py_XDECREF(level);
}

void GrSpy::UnloadLevel()
{
    if (PyObject* end = m_end.Get(); end && end != Py_None) {
        if (!IsStopped()) {
            PyObject* result = SpyCallTimed(end, nullptr);
            Py_XDECREF(result);
        }
    }
    m_begin.Reset();
    m_end.Reset();
    m_begun = 0;
    // Every suspended behaviour ends before the actors go.
    GrUthread::EndAll();
}

void GrSpy::Shutdown()
{
    UnloadLevel();
    GrPython::EndStage();
    m_threadState = nullptr;
}

void GrSpy::PythonPrint(const char* text)
{
    if (!GrPython::IsRunning() || !text)
        return;
    std::fflush(stdout);
    PyObject* out = PySys_GetObject("stdout");  // borrowed
    PyObject* line = GrPython::NewText(text, std::strlen(text));
    bool written = out && out != Py_None && line && PyFile_WriteObject(line, out, Py_PRINT_RAW) == 0 &&
                   PyFile_WriteString("\n", out) == 0;
    Py_XDECREF(line);
    if (!written) {
        PyErr_Clear();
        std::printf("%s\n", text);
    }
}

BkInt32 GrSpy::RunScriptString(const char* text)
{
    if (!GrPython::IsRunning() || !text)
        return 0;
    GrUthreadNoYield noYield;
    PyObject* globals = MainDict();
    PyObject* result = globals ? PyRun_StringFlags(text, Py_file_input, globals, globals, nullptr) : nullptr;
    if (!result) {
        GrPython::ReportErrorWithTraceback();
        return 0;
    }
    Py_DECREF(result);
    return 1;
}

PyObject* SpyCallTimed(PyObject* callable, PyObject* argument)
{
    if (!callable || !GrPython::IsRunning())
        return nullptr;
    GrUthreadNoYield noYield;
    // The outermost timed call times the whole: a nested one neither restarts
    // nor stops the stopwatch.
    const bool timing = !SPY_RUNFUNC.m_stopwatch.m_running;
    if (timing)
        SPY_RUNFUNC.Start();
    PyObject* result = argument ? PyObject_CallOneArg(callable, argument) : PyObject_CallNoArgs(callable);
    if (timing && SPY_RUNFUNC.m_stopwatch.m_running)
        SPY_RUNFUNC.Stop();
    if (!result)
        GrPython::ReportError();
    return result;
}

BkInt32 SpyCallModuleFunction(const char* module, const char* function, PyObject* args, BkString& text)
{
    text.clear();
    if (!module || !function || !GrPython::IsRunning())
        return 0;
    GrUthreadNoYield noYield;
    PyObject* m = PyImport_ImportModule(module);
    if (!m) {
        // The module itself missing is "no text"; any other error, a missing
        // module that it imports included, is a script error.
        if (GrPython::IsMissingModuleError(module))
            PyErr_Clear();
        else
            GrPython::ReportError();
        return 0;
    }
    // Whatever the import gave (a script may put any object in the module
    // table under its name), the function is its attribute.
    PyObject* f = PyObject_GetAttrString(m, function);
    Py_DECREF(m);
    if (!f) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError))
            PyErr_Clear();
        else
            GrPython::ReportError();
        return 0;
    }
    PyObject* result = args && PyTuple_Check(args) ? PyObject_Call(f, args, nullptr) : PyObject_CallNoArgs(f);
    Py_DECREF(f);
    if (!result) {
        GrPython::ReportError();
        return 0;
    }
    BkInt32 found = 0;
    if (PyUnicode_Check(result))
        found = GrPython::TextOf(result, text) ? 1 : 0;
    Py_DECREF(result);
    return found;
}

PyObject* SpyCreateMicrothread(PyObject* callable)
{
    if (!callable || !GrPython::IsRunning())
        return nullptr;
    PyObject* thread = GrUthread::Create(callable);
    if (!thread)
        GrPython::ReportError();
    return thread;
}

PyObject* SpyStepMicrothread(PyObject* thread)
{
    if (!thread || !GrPython::IsRunning())
        return nullptr;
    PyObject* result = GrUthread::Step(thread);
    if (!result)
        GrPython::ReportError();
    return result;
}
