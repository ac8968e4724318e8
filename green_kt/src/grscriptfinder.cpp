/*
 * Gives the import system one object that is both finder and loader. FindSpec turns a plain module
 * name into a spec, CreateModule picks the module object for it, and ExecModule compiles the
 * script's text and runs it in that module. The script's path travels between these steps as the
 * spec's origin, and an origin of None marks the host's `resource`. The search folders and the
 * reader are fetched from GrPython during each import, so a change to them counts from the next
 * one. Create must succeed before FindSpec runs, because it fetches the class that specs are made
 * from.
 */
#include "grscriptfinder.h"

#include "bkfile.h"
#include "bklink.h"
#include "grpython.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>


BK_LINK_HOOK(grscriptfinder)

BkInt32 GrFileScriptReader::Exists(const BkString& path) { return BkFileExists(path.c_str()) ? 1 : 0; }

BkInt32 GrFileScriptReader::ReadAll(const BkString& path, BkString& text)
{
    BkFileRecord* file = BkFOpen(path.c_str(), "rb");
    if (!file)
        return 0;
    text.clear();
    char buffer[16384];
    size_t n;
    while ((n = BkFRead(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, n);
    // A count of 0 ends the loop at end of file and on a failure alike, so the error flag decides,
    // and it must be read before the record is closed. After a failure `text` still holds the part
    // read so far.
    bool failed = BkFError(file) != 0;
    BkFClose(file);
    return failed ? 0 : 1;
}

BkString GrScriptFinder::ScriptPath(const BkString& folder, const BkString& name)
{
    if (folder.empty() || folder == ".")
        return name + ".py";
    // Keep the folder's own separator, so a pak name stays byte-exact.
    char sep = folder.find('\\') == BkString::npos && folder.find('/') != BkString::npos ? '/' : '\\';
    // With name "foo", "data/level1" gives "data/level1/foo.py", while "level1", having no
    // separator, gives "level1\foo.py". A mixed folder such as "a\b/c" also takes the backslash.
    BkString path = folder;
    if (path.back() != '\\' && path.back() != '/')
        path += sep;
    return path + name + ".py";
}

namespace {

struct FinderObject {
    PyObject_HEAD
};

PyObject* g_moduleSpecClass = nullptr;  // importlib's ModuleSpec, held for the interpreter's life

const char* kResourceModule = "resource";

// find_spec(fullname, path=None, target=None)
PyObject* FindSpec(PyObject* self, PyObject* args)
{
    const char* fullname = nullptr;
    PyObject* path = Py_None;
    PyObject* target = Py_None;
    if (!PyArg_ParseTuple(args, "s|OO:find_spec", &fullname, &path, &target))
        return nullptr;
    BkString name = fullname;
    if (path != Py_None || name.find('.') != BkString::npos)
        Py_RETURN_NONE;  // packages and their submodules are not game scripts

    PyObject* origin = nullptr;
    // Tested before the reserved names and without searching the folders, so a resource.py in a
    // script folder is not picked up here.
    if (name == kResourceModule) {
        origin = Py_NewRef(Py_None);
    } else {
        // Only a plain identifier names a game script: no folder, no
        // separator, nothing outside the script folders. Reserved names
        // belong to the interpreter and the host.
        PyObject* text = PyUnicode_FromString(fullname);
        const bool identifier = text && PyUnicode_IsIdentifier(text) == 1;
        Py_XDECREF(text);
        if (!text)
            return nullptr;
        if (!identifier || GrPython::IsReservedModuleName(name))
            Py_RETURN_NONE;
        GrScriptReader* reader = GrPython::ScriptReader();
        // The first folder that has the file wins, so the order of the list decides between
        // scripts of the same name.
        for (const BkString& folder : GrPython::ScriptFolders()) {
            BkString file = GrScriptFinder::ScriptPath(folder, name);
            if (reader->Exists(file)) {
                // ExecModule turns the origin back into bytes with PyUnicode_EncodeFSDefault; both
                // ends must keep the same codec, or the reader is asked for another path than the
                // one found here.
                origin = PyUnicode_DecodeFSDefaultAndSize(file.data(), Py_ssize_t(file.size()));
                if (!origin)
                    return nullptr;
                break;
            }
        }
        if (!origin)
            Py_RETURN_NONE;
    }
    // The finder passes itself as the spec's loader, which is what LoadedBy later compares. Each
    // step is skipped when the one before gave null, so the releases below serve success and
    // failure alike.
    PyObject* specArgs = Py_BuildValue("(sO)", fullname, self);
    PyObject* kwargs = specArgs ? Py_BuildValue("{s:O}", "origin", origin) : nullptr;
    PyObject* spec = kwargs ? PyObject_Call(g_moduleSpecClass, specArgs, kwargs) : nullptr;
    Py_XDECREF(specArgs);
    Py_XDECREF(kwargs);
    // With has_location set, the import system gives the module a __file__ taken from the origin.
    // The host's module has no file and goes without.
    if (spec && origin != Py_None && PyObject_SetAttrString(spec, "has_location", Py_True) < 0)
        Py_CLEAR(spec);
    Py_DECREF(origin);
    return spec;
}

// create_module(spec): the host's `resource`, else the default module.
PyObject* CreateModule(PyObject*, PyObject* spec)
{
    PyObject* name = PyObject_GetAttrString(spec, "name");
    if (!name)
        return nullptr;
    bool resource = PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, kResourceModule) == 0;
    Py_DECREF(name);
    if (!resource)
        Py_RETURN_NONE;
    // AddModule only lends its reference, but the import system takes ownership of what
    // create_module returns, so a new one is made.
    PyObject* module = GrPython::AddModule(kResourceModule);
    return Py_XNewRef(module);
}

// exec_module(module): reads, compiles and runs the script in the module.
PyObject* ExecModule(PyObject*, PyObject* module)
{
    PyObject* spec = PyObject_GetAttrString(module, "__spec__");
    if (!spec)
        return nullptr;
    PyObject* origin = PyObject_GetAttrString(spec, "origin");
    Py_DECREF(spec);
    if (!origin)
        return nullptr;
    if (origin == Py_None) {  // the host's `resource`: filled by the host
        Py_DECREF(origin);
        Py_RETURN_NONE;
    }
    PyObject* originBytes = PyUnicode_EncodeFSDefault(origin);
    if (!originBytes) {
        Py_DECREF(origin);
        return nullptr;
    }
    // Copied before the release, since the buffer belongs to the bytes object.
    BkString path(PyBytes_AS_STRING(originBytes), size_t(PyBytes_GET_SIZE(originBytes)));
    Py_DECREF(originBytes);

    BkString text;
    if (!GrPython::ScriptReader()->ReadAll(path, text)) {
        PyErr_Format(PyExc_ImportError, "can't read %s", path.c_str());
        Py_DECREF(origin);
        return nullptr;
    }
    // Compiled through the interpreter's own compiler, whatever scripts did to
    // the built-ins: UTF-8 unless a coding line says otherwise; NUL bytes are
    // refused as compile() refuses them.
    if (text.find('\0') != BkString::npos) {
        // The compile call below takes a C string and would stop at the first NUL, running only
        // the front of the script.
        PyErr_SetString(PyExc_ValueError, "source code string cannot contain null bytes");
        Py_DECREF(origin);
        return nullptr;
    }
    PyCompilerFlags flags = _PyCompilerFlags_INIT;
    flags.cf_flags = PyCF_SOURCE_IS_UTF8;
    // The origin becomes the code's file name, as shown in tracebacks; -1 keeps the interpreter's
    // own optimisation level.
    PyObject* code = Py_CompileStringObject(text.c_str(), origin, Py_file_input, &flags, -1);
    Py_DECREF(origin);
    if (!code)
        return nullptr;
    // The borrowed module dictionary serves as globals and locals at once, so names assigned at
    // the script's top level become attributes of the module.
    PyObject* dict = PyModule_GetDict(module);
    PyObject* result = PyEval_EvalCode(code, dict, dict);
    Py_DECREF(code);
    if (!result)
        return nullptr;
    Py_DECREF(result);
    Py_RETURN_NONE;
}

PyMethodDef g_finderMethods[] = {
    {"find_spec", FindSpec, METH_VARARGS, nullptr},
    {"create_module", CreateModule, METH_O, nullptr},
    {"exec_module", ExecModule, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_finderSlots[] = {
    {Py_tp_methods, g_finderMethods},
    {Py_tp_doc, const_cast<char*>("Finds and loads game scripts through the engine's file layer.")},
    {0, nullptr},
};

// Scripts cannot make a finder by calling the type, so Create allocates the instance directly.
PyType_Spec g_finderSpec = {
    "GameScriptFinder", sizeof(FinderObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    g_finderSlots,
};

}  // namespace

PyObject* GrScriptFinder::Create()
{
    // Fetched once and kept. A failure leaves the pointer null, so a later call tries again.
    if (!g_moduleSpecClass) {
        PyObject* bootstrap = PyImport_ImportModule("_frozen_importlib");
        if (!bootstrap)
            return nullptr;
        g_moduleSpecClass = PyObject_GetAttrString(bootstrap, "ModuleSpec");
        Py_DECREF(bootstrap);
        if (!g_moduleSpecClass)
            return nullptr;
    }
    PyObject* type = PyType_FromSpec(&g_finderSpec);
    if (!type)
        return nullptr;
    PyObject* finder = PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0);
    // The instance holds its own reference to its heap type, so this one can go.
    Py_DECREF(type);
    return finder;
}

// An identity test is enough because FindSpec stores the finder object itself as loader. A module
// without a spec or loader is an ordinary case, and its lookup error is cleared; do not call this
// with a pending error that is still needed.
bool GrScriptFinder::LoadedBy(PyObject* module, PyObject* finder)
{
    if (!PyModule_Check(module))
        return false;
    PyObject* spec = PyObject_GetAttrString(module, "__spec__");
    if (!spec) {
        PyErr_Clear();
        return false;
    }
    PyObject* loader = spec == Py_None ? nullptr : PyObject_GetAttrString(spec, "loader");
    if (!loader)
        PyErr_Clear();
    bool ours = loader == finder;
    Py_XDECREF(loader);
    Py_DECREF(spec);
    return ours;
}
