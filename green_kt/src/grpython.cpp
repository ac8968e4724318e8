#include "grpython.h"

#include "bklink.h"
#include "bkmemory.h"
#include "grscriptfinder.h"
#include "gruthread.h"
#include "grvertex.h"
#include "pybkrootobject.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <frameobject.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>

BK_LINK_HOOK(grpython)

namespace {

struct BuiltinModule {
    const char* name;
    GrPython::ModuleInit init;
};

// Modules the host creates for a stage, besides the built-in table's.
const char* const kSystemModules[] = {"skills",   "states", "event",  "family",
                                      "resource", "actors_type", "sound", "location"};

// Names no game script can take, besides the interpreter's compiled-in
// modules and the host's own: the module of the running program and the
// import system's bootstrap, and the package the interpreter loads codecs from
// while scripts run.
const char* const kReservedModules[] = {"__main__", "_frozen_importlib", "_frozen_importlib_external", "encodings"};

struct InterpreterState {
    bool started = false;        // Start was tried
    bool running = false;
    BkUInt32 generation = 0;     // of the running interpreter
    BkUInt32 lastGeneration = 0;
    std::thread::id mainThread;
    bool stageActive = false;
    std::vector<BuiltinModule> builtins;
    std::vector<BkString> folders;
    GrScriptReader* reader = nullptr;
    // Held for the interpreter's life (never released: see Finalize).
    PyObject* finder = nullptr;
    // What a stage's end restores, taken when the interpreter was set up.
    PyObject* builtinsSnapshot = nullptr;     // dict copy of the built-ins
    PyObject* sysSnapshot = nullptr;          // dict copy of the sys module's names
    PyObject* modulesSnapshot = nullptr;      // dict copy of the module table
    PyObject* pathSnapshot = nullptr;         // list copies of sys.path,
    PyObject* metaPathSnapshot = nullptr;     // sys.meta_path
    PyObject* pathHooksSnapshot = nullptr;    // and sys.path_hooks
    PyObject* importerCacheSnapshot = nullptr;  // dict copy of sys.path_importer_cache
    int recursionLimit = 0;
    // Modules loaded at start-up that a game script may shadow (top-level,
    // not reserved), and the reserved names.
    std::vector<BkString> shadowable;
    std::set<BkString> reserved;
    PyObject* consoleOut = nullptr;
    PyObject* consoleErr = nullptr;
};

InterpreterState& State()
{
    static InterpreterState* s = new InterpreterState();
    return *s;
}

GrFileScriptReader& FileReader()
{
    static GrFileScriptReader* r = new GrFileScriptReader();
    return *r;
}

// ---------------------------------------------------------------------------
// Memory: the raw domain and pymalloc's arenas come from the script pool, so
// every byte the interpreter allocates for objects lives there; pymalloc keeps
// serving the small objects from those arenas.

void* RawMalloc(void*, size_t size) { return BkPythonMalloc(size); }

void* RawCalloc(void*, size_t count, size_t size)
{
    if (size && count > SIZE_MAX / size)
        return nullptr;
    void* p = BkPythonMalloc(count * size);
    if (p)
        std::memset(p, 0, count * size);
    return p;
}

void* RawRealloc(void*, void* p, size_t size) { return BkPythonRealloc(p, size); }
void RawFree(void*, void* p) { BkPythonFree(p); }
void* ArenaAlloc(void*, size_t size) { return BkPythonMalloc(size); }
void ArenaFree(void*, void* p, size_t) { BkPythonFree(p); }

void InstallAllocators()
{
    PyMemAllocatorEx raw = {nullptr, RawMalloc, RawCalloc, RawRealloc, RawFree};
    PyMem_SetAllocator(PYMEM_DOMAIN_RAW, &raw);
    PyObjectArenaAllocator arenas = {nullptr, ArenaAlloc, ArenaFree};
    PyObject_SetArenaAllocator(&arenas);
    BkPinPythonMemory();
}

// ---------------------------------------------------------------------------
// The interpreter's standard streams write through the C library's streams,
// so script output and the engine's console lines keep their order.

struct ConsoleObject {
    PyObject_HEAD
    std::FILE* file;
};

PyObject* ConsoleWrite(PyObject* self, PyObject* arg)
{
    if (!PyUnicode_Check(arg)) {
        PyErr_Format(PyExc_TypeError, "write() argument must be str, not %.100s", Py_TYPE(arg)->tp_name);
        return nullptr;
    }
    Py_ssize_t size = 0;
    // UTF-8; the bytes of engine texts that were not UTF-8 go out unchanged.
    PyObject* bytes = PyUnicode_AsEncodedString(arg, "utf-8", "surrogateescape");
    if (!bytes) {
        PyErr_Clear();
        bytes = PyUnicode_AsEncodedString(arg, "utf-8", "backslashreplace");
    }
    if (!bytes)
        return nullptr;
    size = PyBytes_GET_SIZE(bytes);
    std::fwrite(PyBytes_AS_STRING(bytes), 1, size_t(size), reinterpret_cast<ConsoleObject*>(self)->file);
    Py_DECREF(bytes);
    return PyLong_FromSsize_t(PyUnicode_GET_LENGTH(arg));
}

PyObject* ConsoleFlush(PyObject* self, PyObject*)
{
    std::fflush(reinterpret_cast<ConsoleObject*>(self)->file);
    Py_RETURN_NONE;
}

PyObject* ConsoleFalse(PyObject*, PyObject*) { Py_RETURN_FALSE; }

PyMethodDef g_consoleMethods[] = {
    {"write", ConsoleWrite, METH_O, nullptr},
    {"flush", ConsoleFlush, METH_NOARGS, nullptr},
    {"isatty", ConsoleFalse, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_consoleSlots[] = {
    {Py_tp_methods, g_consoleMethods},
    {0, nullptr},
};

PyType_Spec g_consoleSpec = {"ConsoleStream", sizeof(ConsoleObject), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, g_consoleSlots};

PyObject* NewConsole(PyObject* type, std::FILE* file)
{
    PyObject* o = PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0);
    if (o)
        reinterpret_cast<ConsoleObject*>(o)->file = file;
    return o;
}

// ---------------------------------------------------------------------------

// greenlet lives in the distribution's package folder, which the isolated
// interpreter does not search: it is loaded from its own folder by name.
bool ImportGreenlet()
{
    PyObject* util = PyImport_ImportModule("importlib.util");
    if (!util)
        return false;
    bool ok = false;
    PyObject* locations = Py_BuildValue("[s]", VANTREL_GREENLET_DIR);
    PyObject* kwargs = locations ? Py_BuildValue("{s:O}", "submodule_search_locations", locations) : nullptr;
    PyObject* fromFile = PyObject_GetAttrString(util, "spec_from_file_location");
    PyObject* args = Py_BuildValue("(ss)", "greenlet", VANTREL_GREENLET_DIR "/__init__.py");
    PyObject* spec = fromFile && args && kwargs ? PyObject_Call(fromFile, args, kwargs) : nullptr;
    PyObject* module = spec && spec != Py_None ? PyObject_CallMethod(util, "module_from_spec", "O", spec) : nullptr;
    if (module && PyDict_SetItemString(PyImport_GetModuleDict(), "greenlet", module) == 0) {
        PyObject* loader = PyObject_GetAttrString(spec, "loader");
        PyObject* r = loader ? PyObject_CallMethod(loader, "exec_module", "O", module) : nullptr;
        ok = r != nullptr;
        Py_XDECREF(r);
        Py_XDECREF(loader);
        if (!ok)
            PyDict_DelItemString(PyImport_GetModuleDict(), "greenlet");
    }
    Py_XDECREF(module);
    Py_XDECREF(spec);
    Py_XDECREF(args);
    Py_XDECREF(fromFile);
    Py_XDECREF(kwargs);
    Py_XDECREF(locations);
    Py_DECREF(util);
    return ok;
}

PyObject* SysList(const char* name)
{
    PyObject* list = PySys_GetObject(name);  // borrowed
    return list && PyList_Check(list) ? list : nullptr;
}

PyObject* CopyList(PyObject* list) { return list ? PyList_GetSlice(list, 0, PyList_GET_SIZE(list)) : nullptr; }

// Replaces the contents of a sys list (kept as the same object, which the
// import system holds) with the snapshot's.
void RestoreList(const char* name, PyObject* snapshot)
{
    PyObject* list = SysList(name);
    if (!list || !snapshot) {
        if (snapshot) {
            PyObject* copy = CopyList(snapshot);
            PySys_SetObject(name, copy);
            Py_XDECREF(copy);
        }
        return;
    }
    PyList_SetSlice(list, 0, PyList_GET_SIZE(list), snapshot);
}

// Removes a module from the module table, if present.
void DropModule(PyObject* modules, const char* name)
{
    if (PyDict_GetItemString(modules, name) && PyDict_DelItemString(modules, name) < 0)
        PyErr_Clear();
}

// Gives a dictionary exactly the snapshot's entries.
void RestoreDict(PyObject* dict, PyObject* snapshot)
{
    if (!dict || !snapshot || !PyDict_Check(dict))
        return;
    PyDict_Clear(dict);
    PyDict_Update(dict, snapshot);
}

// Gives a dictionary the snapshot's entries again, keeping the objects of
// names that still hold them: names added since go, names rebound or removed
// come back. `keep` is left alone.
void RestoreBindings(PyObject* dict, PyObject* snapshot, const char* keep)
{
    if (!dict || !snapshot)
        return;
    PyObject* names = PyDict_Keys(dict);
    for (Py_ssize_t i = 0; names && i < PyList_GET_SIZE(names); ++i) {
        PyObject* name = PyList_GET_ITEM(names, i);
        if (keep && PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, keep) == 0)
            continue;
        if (!PyDict_Contains(snapshot, name) && PyDict_DelItem(dict, name) < 0)
            PyErr_Clear();
    }
    Py_XDECREF(names);
    Py_ssize_t pos = 0;
    PyObject *name, *value;
    while (PyDict_Next(snapshot, &pos, &name, &value)) {
        if (keep && PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, keep) == 0)
            continue;
        if (PyDict_GetItemWithError(dict, name) != value && PyDict_SetItem(dict, name, value) < 0)
            PyErr_Clear();
    }
    if (PyErr_Occurred())
        PyErr_Clear();
}

// The names the interpreter and the host keep for themselves.
void CollectReservedNames(InterpreterState& s)
{
    s.reserved.clear();
    for (const char* name : kReservedModules)
        s.reserved.insert(name);
    for (const char* name : kSystemModules)
        s.reserved.insert(name);
    s.reserved.insert("uthread");
    for (const BuiltinModule& m : s.builtins)
        s.reserved.insert(m.name);
    PyObject* compiledIn = PySys_GetObject("builtin_module_names");  // borrowed
    if (compiledIn && PyTuple_Check(compiledIn)) {
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(compiledIn); ++i) {
            if (const char* name = PyUnicode_AsUTF8(PyTuple_GET_ITEM(compiledIn, i)))
                s.reserved.insert(name);
        }
    }
    if (PyErr_Occurred())
        PyErr_Clear();
}

// Every top-level module loaded at start-up whose name is not reserved.
void CollectShadowable(InterpreterState& s)
{
    s.shadowable.clear();
    Py_ssize_t pos = 0;
    PyObject *name, *value;
    while (PyDict_Next(s.modulesSnapshot, &pos, &name, &value)) {
        const char* text = PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr;
        if (text && !std::strchr(text, '.') && !s.reserved.count(text))
            s.shadowable.push_back(text);
    }
    if (PyErr_Occurred())
        PyErr_Clear();
}

bool SetUpInterpreter()
{
    InterpreterState& s = State();
    if (!ImportGreenlet())
        return false;
    if (!GrUthread::Init() || !GrVertexInit() || !PyBkRootObject_Init())
        return false;

    PyObject* builtins = PyEval_GetBuiltins();  // borrowed
    PyObject* zero = PyLong_FromLong(0);
    if (!zero || PyDict_SetItemString(builtins, "__PythonWin__", zero) < 0) {
        Py_XDECREF(zero);
        return false;
    }
    Py_DECREF(zero);

    PyObject* consoleType = PyType_FromSpec(&g_consoleSpec);
    if (!consoleType)
        return false;
    s.consoleOut = NewConsole(consoleType, stdout);
    s.consoleErr = NewConsole(consoleType, stderr);
    Py_DECREF(consoleType);
    if (!s.consoleOut || !s.consoleErr || PySys_SetObject("stdout", s.consoleOut) < 0 ||
        PySys_SetObject("stderr", s.consoleErr) < 0 || PySys_SetObject("__stdout__", s.consoleOut) < 0 ||
        PySys_SetObject("__stderr__", s.consoleErr) < 0)
        return false;

    s.finder = GrScriptFinder::Create();
    PyObject* metaPath = SysList("meta_path");
    if (!s.finder || !metaPath || PyList_Insert(metaPath, 0, s.finder) < 0)
        return false;

    s.builtinsSnapshot = PyDict_Copy(builtins);
    PyObject* sys = PyImport_AddModule("sys");  // borrowed
    s.sysSnapshot = sys ? PyDict_Copy(PyModule_GetDict(sys)) : nullptr;
    s.modulesSnapshot = PyDict_Copy(PyImport_GetModuleDict());
    s.pathSnapshot = CopyList(SysList("path"));
    s.metaPathSnapshot = CopyList(metaPath);
    s.pathHooksSnapshot = CopyList(SysList("path_hooks"));
    PyObject* cache = PySys_GetObject("path_importer_cache");  // borrowed
    s.importerCacheSnapshot = cache && PyDict_Check(cache) ? PyDict_Copy(cache) : nullptr;
    s.recursionLimit = Py_GetRecursionLimit();
    if (!s.builtinsSnapshot || !s.sysSnapshot || !s.modulesSnapshot || !s.pathSnapshot || !s.metaPathSnapshot ||
        !s.pathHooksSnapshot || !s.importerCacheSnapshot)
        return false;
    CollectReservedNames(s);
    CollectShadowable(s);
    return true;
}

// A game script in `folder` named like a module loaded at start-up is found
// first: the loaded module leaves the module table for the stage (its end
// puts it back).
void ShadowStartupModules(const BkString& folder)
{
    InterpreterState& s = State();
    GrScriptReader* reader = GrPython::ScriptReader();
    PyObject* modules = PyImport_GetModuleDict();
    for (const BkString& name : s.shadowable) {
        if (reader->Exists(GrScriptFinder::ScriptPath(folder, name)))
            DropModule(modules, name.c_str());
    }
}

// At process exit the interpreter is finalised by the main thread's
// thread-local clean-up, which the C library runs before the exit handlers.
// greenlet keeps its per-thread state in a thread-local object too; ours is
// made after it, so it is destroyed first, while greenlet still works. The
// engine's exit list runs later: references it gives back are dropped.
struct ExitGuard {
    ~ExitGuard() { GrPython::Finalize(); }
};

void ArmExitGuard()
{
    static thread_local ExitGuard guard;
    (void)&guard;
}

// The class name printed in the error line: built-in exception classes only.
const char* BuiltinClassName(PyObject* type)
{
    if (!type || !PyType_Check(type))
        return "";
    PyTypeObject* t = reinterpret_cast<PyTypeObject*>(type);
    if (t->tp_flags & Py_TPFLAGS_HEAPTYPE)
        return "";
    return std::strchr(t->tp_name, '.') ? "" : t->tp_name;
}

BkString Utf8Of(PyObject* o)
{
    BkString text;
    PyObject* str = o ? PyObject_Str(o) : nullptr;
    if (str) {
        GrPython::TextOf(str, text);
        Py_DECREF(str);
    }
    if (PyErr_Occurred())
        PyErr_Clear();
    return text;
}

}  // namespace

BkInt32 GrPython::AddBuiltinModule(const char* name, ModuleInit init)
{
    InterpreterState& s = State();
    if (s.started || !name || !init)
        return 0;
    s.builtins.push_back({name, init});
    return 1;
}

BkInt32 GrPython::Start()
{
    InterpreterState& s = State();
    if (s.started)
        return s.running ? 1 : 0;
    s.started = true;
    s.mainThread = std::this_thread::get_id();

    InstallAllocators();
    if (PyImport_AppendInittab("uthread", PyInit_uthread) < 0)
        return 0;
    for (const BuiltinModule& m : s.builtins) {
        if (PyImport_AppendInittab(m.name, m.init) < 0)
            return 0;
    }

    PyPreConfig pre;
    PyPreConfig_InitIsolatedConfig(&pre);
    pre.utf8_mode = 1;  // file names and text as UTF-8 whatever the locale
    PyStatus status = Py_PreInitialize(&pre);
    if (PyStatus_Exception(status)) {
        std::printf("script interpreter: pre-initialisation failed: %s\n", status.err_msg ? status.err_msg : "");
        return 0;
    }

    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    config.site_import = 0;
    config.write_bytecode = 0;
    config.buffered_stdio = 0;
    config.install_signal_handlers = 0;
    config.user_site_directory = 0;
    config.use_environment = 0;
    config.safe_path = 1;
    config.parse_argv = 0;
    config.pathconfig_warnings = 0;
    config.configure_c_stdio = 0;
    status = PyConfig_SetString(&config, &config.program_name, L"keth");
    if (!PyStatus_Exception(status))
        status = PyConfig_SetString(&config, &config.home, L"" VANTREL_PYTHON_HOME);
    config.module_search_paths_set = 1;
    if (!PyStatus_Exception(status))
        status = PyWideStringList_Append(&config.module_search_paths, L"" VANTREL_PYTHON_STDLIB);
    if (!PyStatus_Exception(status))
        status = PyWideStringList_Append(&config.module_search_paths, L"" VANTREL_PYTHON_DYNLOAD);
    if (!PyStatus_Exception(status))
        status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        std::printf("script interpreter: initialisation failed: %s\n", status.err_msg ? status.err_msg : "");
        return 0;
    }

    s.running = true;
    s.generation = ++s.lastGeneration;
    if (!SetUpInterpreter()) {
        std::printf("script interpreter: set-up failed\n");
        if (PyErr_Occurred())
            PyErr_Print();
        // The interpreter stays up (finalising it would leave greenlet's
        // per-thread state behind), but nothing runs in it.
        s.running = false;
        s.generation = 0;
        return 0;
    }
    ArmExitGuard();
    return 1;
}

bool GrPython::IsRunning() { return State().running; }

BkUInt32 GrPython::Generation() { return State().running ? State().generation : 0; }

bool GrPython::IsAlive(BkUInt32 generation)
{
    const InterpreterState& s = State();
    return generation != 0 && s.running && s.generation == generation;
}

bool GrPython::OnMainThread() { return std::this_thread::get_id() == State().mainThread; }

void GrPython::Finalize()
{
    InterpreterState& s = State();
    if (!s.running || !OnMainThread())
        return;
    if (GrUthread::InMicrothread()) {
        // The program ends from inside a microthread: the interpreter is left
        // as it is.
        Abandon();
        return;
    }
    if (s.stageActive)
        EndStage();
    GrUthread::EndAll();
    std::fflush(stdout);
    // From here on no engine object gives a reference back.
    s.running = false;
    s.generation = 0;
    Py_FinalizeEx();
    std::fflush(stdout);
}

void GrPython::Abandon()
{
    InterpreterState& s = State();
    s.running = false;
    s.generation = 0;
}

void GrPython::BeginStage()
{
    InterpreterState& s = State();
    if (!s.running)
        return;
    if (s.stageActive)
        EndStage();
    s.folders.assign(1, ".");
    s.stageActive = true;
    ShadowStartupModules(".");

    // Fresh built-in modules: their state of the previous stage is gone.
    PyObject* modules = PyImport_GetModuleDict();
    DropModule(modules, "uthread");
    PyObject* uthread = PyImport_ImportModule("uthread");
    if (!uthread)
        GrUthread::Fatal("can't initialize module uthread");
    Py_DECREF(uthread);
    for (const BuiltinModule& m : s.builtins) {
        DropModule(modules, m.name);
        PyObject* module = PyImport_ImportModule(m.name);
        if (!module) {
            std::printf("can't initialize module %s\n", m.name);
            ReportError();
        }
        Py_XDECREF(module);
    }
    // The game's `resource` stands in the module table before any script
    // runs, so the standard library's module of that name is never imported.
    AddModule("resource");
}

void GrPython::EndStage()
{
    InterpreterState& s = State();
    if (!s.running || !s.stageActive)
        return;
    s.stageActive = false;
    GrUthread::EndAll();

    // The sys module's names as they were at start-up (a script may have
    // rebound sys.path, sys.modules, the streams or the hooks, or added names).
    PyObject* sys = PyImport_AddModule("sys");  // borrowed
    RestoreBindings(sys ? PyModule_GetDict(sys) : nullptr, s.sysSnapshot, nullptr);

    // The module table as it was at start-up: every module loaded since (game
    // scripts, the host's and the built-in table's modules, standard modules
    // a script imported, modules found through folders a script added) goes;
    // start-up modules a stage shadowed or replaced come back. __main__ is
    // made anew: the old one's names go at once.
    PyObject* modules = PyImport_GetModuleDict();
    PyObject* oldMain = PyDict_GetItemString(modules, "__main__");
    Py_XINCREF(oldMain);
    RestoreBindings(modules, s.modulesSnapshot, "__main__");
    DropModule(modules, "__main__");
    PyObject* newMain = PyImport_AddModule("__main__");  // borrowed
    if (newMain) {
        PyObject* dict = PyModule_GetDict(newMain);
        if (!PyDict_GetItemString(dict, "__builtins__"))
            PyDict_SetItemString(dict, "__builtins__", PyEval_GetBuiltins());
    }
    if (oldMain) {
        PyDict_Clear(PyModule_GetDict(oldMain));
        Py_DECREF(oldMain);
    }

    // Built-ins, the import system's lists and cache, the recursion limit and
    // the trace and profile functions as they were at start-up.
    PyObject* builtins = PyEval_GetBuiltins();
    if (s.builtinsSnapshot && builtins)
        RestoreDict(builtins, s.builtinsSnapshot);
    RestoreList("path", s.pathSnapshot);
    RestoreList("meta_path", s.metaPathSnapshot);
    RestoreList("path_hooks", s.pathHooksSnapshot);
    RestoreDict(PySys_GetObject("path_importer_cache"), s.importerCacheSnapshot);
    Py_SetRecursionLimit(s.recursionLimit);
    PyEval_SetTrace(nullptr, nullptr);
    PyEval_SetProfile(nullptr, nullptr);
    if (PyErr_Occurred())
        PyErr_Clear();

    s.folders.clear();
    PyGC_Collect();
}

bool GrPython::StageActive() { return State().stageActive; }

void GrPython::AddScriptFolder(const BkString& folder)
{
    InterpreterState& s = State();
    s.folders.push_back(folder);
    if (s.running && s.stageActive)
        ShadowStartupModules(folder);
}

bool GrPython::IsReservedModuleName(const BkString& name) { return State().reserved.count(name) != 0; }

bool GrPython::IsMissingModuleError(const char* module)
{
    if (!module || !PyErr_ExceptionMatches(PyExc_ModuleNotFoundError))
        return false;
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    bool missing = false;
    PyObject* name = value ? PyObject_GetAttrString(value, "name") : nullptr;
    if (name && PyUnicode_Check(name)) {
        // The module itself, or a package above it.
        if (const char* text = PyUnicode_AsUTF8(name)) {
            const size_t n = std::strlen(text);
            missing = std::strncmp(module, text, n) == 0 && (module[n] == '\0' || module[n] == '.');
        }
    }
    Py_XDECREF(name);
    if (PyErr_Occurred())
        PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    return missing;
}

PyObject* GrPython::NewText(const char* bytes, size_t size)
{
    return PyUnicode_DecodeUTF8(bytes, Py_ssize_t(size), "surrogateescape");
}

bool GrPython::TextOf(PyObject* text, BkString& out)
{
    out.clear();
    if (!text || !PyUnicode_Check(text))
        return false;
    PyObject* bytes = PyUnicode_AsEncodedString(text, "utf-8", "surrogateescape");
    if (!bytes) {
        PyErr_Clear();
        bytes = PyUnicode_AsEncodedString(text, "utf-8", "backslashreplace");
    }
    if (!bytes) {
        PyErr_Clear();
        return false;
    }
    out.assign(PyBytes_AS_STRING(bytes), size_t(PyBytes_GET_SIZE(bytes)));
    Py_DECREF(bytes);
    return true;
}

const std::vector<BkString>& GrPython::ScriptFolders() { return State().folders; }

void GrPython::SetScriptReader(GrScriptReader* reader) { State().reader = reader; }

GrScriptReader* GrPython::ScriptReader()
{
    GrScriptReader* r = State().reader;
    return r ? r : &FileReader();
}

PyObject* GrPython::AddModule(const char* name)
{
    if (!State().running)
        return nullptr;
    return PyImport_AddModule(name);
}

void GrPython::PrintErrorLines()
{
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (!type)
        return;
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback && value)
        PyException_SetTraceback(value, traceback);

    const char* className = BuiltinClassName(type);
    BkString valueText = Utf8Of(value);
    // Traceback entries run outermost first; the lines go innermost first.
    struct Entry {
        BkString name;
        long line;
    };
    std::vector<Entry> entries;
    for (PyObject* tb = traceback; tb && PyTraceBack_Check(tb);
         tb = reinterpret_cast<PyObject*>(reinterpret_cast<PyTracebackObject*>(tb)->tb_next)) {
        PyFrameObject* frame = reinterpret_cast<PyTracebackObject*>(tb)->tb_frame;
        PyCodeObject* code = frame ? PyFrame_GetCode(frame) : nullptr;
        if (!code)
            continue;
        BkString file = Utf8Of(code->co_filename);
        // The import system's own frames are machinery, not script.
        if (file.rfind("<frozen ", 0) != 0) {
            PyObject* lineObj = PyObject_GetAttrString(tb, "tb_lineno");
            long line = lineObj ? PyLong_AsLong(lineObj) : -1;
            Py_XDECREF(lineObj);
            entries.push_back({Utf8Of(code->co_name), line});
        }
        Py_DECREF(code);
    }
    if (PyErr_Occurred())
        PyErr_Clear();
    std::string out;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        char head[64];
        std::snprintf(head, sizeof(head), " %ld ", it->line);
        out += "Error : " + it->name + head + className + " " + valueText + "\n";
    }
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    PyErr_Restore(type, value, traceback);
}

void GrPython::ReportError()
{
    if (!PyErr_Occurred())
        return;
    PrintErrorLines();
    PyErr_Clear();
}

void GrPython::ReportErrorWithTraceback()
{
    if (!PyErr_Occurred())
        return;
    PrintErrorLines();
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    // Displayed, not handled: a SystemExit from a script does not end the program.
    PyErr_Display(type, value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    std::fflush(stderr);
}
