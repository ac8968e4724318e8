#include "puscriptsound.h"

#include "bklink.h"
#include "gruthread.h"
#include "grvertex.h"
#include "pulistener.h"
#include "pusoundsource.h"
#include "pybkrootobject.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>

BK_LINK_HOOK(puscriptsound)

namespace {

PuListener* g_defaultListener = nullptr;  // held by the script host

// Every function is given its own name (`name`), which its errors start with.

// The wrapped object of `object` when it is of kind T; null with a
// TypeError otherwise (the unwrapping's own error for a non-wrapper). Every
// wrapped object of the wrong kind gets the one text, whether the function
// takes any source or a 2D one: scripts only ever make 2D sources.
template <class T>
T* Unwrap(PyObject* object, const char* name)
{
    BkRoot* root = PyBkRootObject_AsBkRootPtr(object);
    if (!root)
        return nullptr;
    T* typed = BkCast<T>(root);
    if (!typed)
        PyErr_Format(PyExc_TypeError, "%s: object is not a 2D sound source", name);
    return typed;
}

bool CheckVertex(PyObject* object, const char* name)
{
    if (GrVertexCheck(object))
        return true;
    PyErr_Format(PyExc_TypeError, "%s: object is not a vertex", name);
    return false;
}

// A new unbound 2D source whose one reference the wrapper holds.
PyObject* NewSource()
{
    auto* source = new Pu2dSoundSource();
    PyObject* wrapper = PyBkRootObject_FromBkRootPtr(source, [](BkRoot*) {});
    if (!wrapper)
        delete source;  // no reference was taken
    return wrapper;
}

PyObject* Create(PyObject*, const char*) { return NewSource(); }

PyObject* Create3dOnActor(PyObject* args, const char* name)
{
    PyObject* actor = nullptr;
    if (!PyArg_ParseTuple(args, "O", &actor))
        return nullptr;
    return NewSource();
}

PyObject* Create3dOnVector(PyObject* args, const char* name)
{
    PyObject* at = nullptr;
    if (!PyArg_ParseTuple(args, "O", &at) || !CheckVertex(at, name))
        return nullptr;
    return NewSource();
}

PyObject* SetSound(PyObject* args, const char* name)
{
    PyObject* object = nullptr;
    const char* id = nullptr;
    if (!PyArg_ParseTuple(args, "Os", &object, &id))
        return nullptr;
    PuSoundSource* source = Unwrap<PuSoundSource>(object, name);
    if (!source)
        return nullptr;
    source->SetSound(id);
    Py_RETURN_NONE;
}

PyObject* Set3dOnActor(PyObject* args, const char* name)
{
    PyObject *object = nullptr, *actor = nullptr;
    if (!PyArg_ParseTuple(args, "OO", &object, &actor) || !Unwrap<Pu2dSoundSource>(object, name))
        return nullptr;
    Py_RETURN_NONE;
}

PyObject* Set3dOnVector(PyObject* args, const char* name)
{
    PyObject *object = nullptr, *at = nullptr;
    if (!PyArg_ParseTuple(args, "OO", &object, &at) || !Unwrap<Pu2dSoundSource>(object, name) ||
        !CheckVertex(at, name))
        return nullptr;
    Py_RETURN_NONE;
}

PyObject* Start(PyObject* args, const char* name)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O", &object))
        return nullptr;
    PuSoundSource* source = Unwrap<PuSoundSource>(object, name);
    if (!source)
        return nullptr;
    if (!source->m_listener && g_defaultListener)
        g_defaultListener->AttachSource(source);
    source->Start();
    Py_RETURN_NONE;
}

// The 2D source of a one-object call; null with the error set.
Pu2dSoundSource* OneSource(PyObject* args, const char* name)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O", &object))
        return nullptr;
    return Unwrap<Pu2dSoundSource>(object, name);
}

PyObject* Stop(PyObject* args, const char* name)
{
    Pu2dSoundSource* source = OneSource(args, name);
    if (!source)
        return nullptr;
    source->Stop();
    Py_RETURN_NONE;
}

// A setter "Oi": the source's result is ignored (an unbound source changes
// nothing).
template <BkInt32 (Pu2dSoundSource::*Set)(BkInt32)>
PyObject* SetSigned(PyObject* args, const char* name)
{
    PyObject* object = nullptr;
    int value = 0;
    if (!PyArg_ParseTuple(args, "Oi", &object, &value))
        return nullptr;
    Pu2dSoundSource* source = Unwrap<Pu2dSoundSource>(object, name);
    if (!source)
        return nullptr;
    (source->*Set)(value);
    Py_RETURN_NONE;
}

PyObject* SetFrequency(PyObject* args, const char* name)
{
    PyObject* object = nullptr;
    int value = 0;
    if (!PyArg_ParseTuple(args, "Oi", &object, &value))
        return nullptr;
    Pu2dSoundSource* source = Unwrap<Pu2dSoundSource>(object, name);
    if (!source)
        return nullptr;
    // A negative rate takes the lowest one, not a huge unsigned one.
    source->SetFrequency(BkUInt32(std::max(value, 0)));
    Py_RETURN_NONE;
}

// A getter "O": the integer, or None when the source cannot tell (unbound).
template <class V, BkInt32 (Pu2dSoundSource::*Get)(V*)>
PyObject* GetValue(PyObject* args, const char* name)
{
    Pu2dSoundSource* source = OneSource(args, name);
    if (!source)
        return nullptr;
    V value = 0;
    if (!(source->*Get)(&value))
        Py_RETURN_NONE;
    return PyLong_FromLongLong(static_cast<long long>(value));
}

PyObject* IsPlaying(PyObject* args, const char* name)
{
    Pu2dSoundSource* source = OneSource(args, name);
    if (!source)
        return nullptr;
    return PyLong_FromLong(source->m_playRequest ? 1 : 0);
}

#define PU_ENTRY(name, function) \
    {name, [](PyObject*, PyObject* args) -> PyObject* { return function(args, name); }, METH_VARARGS, nullptr}

PyMethodDef g_methods[] = {
    PU_ENTRY("Create", Create),
    PU_ENTRY("Create3dOnActor", Create3dOnActor),
    PU_ENTRY("Create3dOnVector", Create3dOnVector),
    PU_ENTRY("SetSound", SetSound),
    PU_ENTRY("Set3dOnActor", Set3dOnActor),
    PU_ENTRY("Set3dOnVector", Set3dOnVector),
    PU_ENTRY("Start", Start),
    PU_ENTRY("Stop", Stop),
    PU_ENTRY("SetFrequency", SetFrequency),
    PU_ENTRY("GetFrequency", (GetValue<BkUInt32, &Pu2dSoundSource::GetFrequency>)),
    PU_ENTRY("GetDefaultFrequency", (GetValue<BkUInt32, &Pu2dSoundSource::GetDefaultFrequency>)),
    PU_ENTRY("SetVolume", SetSigned<&Pu2dSoundSource::SetVolume>),
    PU_ENTRY("GetVolume", (GetValue<BkInt32, &Pu2dSoundSource::GetVolume>)),
    PU_ENTRY("GetDefaultVolume", (GetValue<BkInt32, &Pu2dSoundSource::GetDefaultVolume>)),
    PU_ENTRY("SetPan", SetSigned<&Pu2dSoundSource::SetPan>),
    PU_ENTRY("GetPan", (GetValue<BkInt32, &Pu2dSoundSource::GetPan>)),
    PU_ENTRY("GetDefaultPan", (GetValue<BkInt32, &Pu2dSoundSource::GetDefaultPan>)),
    PU_ENTRY("IsPlaying", IsPlaying),
};

#undef PU_ENTRY

}  // namespace

BkInt32 PuInitScriptSoundModule(PyObject* module, PuListener* defaultListener)
{
    g_defaultListener = defaultListener;
    if (!module)
        return 0;
    PyObject* dict = PyModule_GetDict(module);
    if (!dict) {
        PyErr_Clear();
        return 0;
    }
    for (const PyMethodDef& entry : g_methods) {
        PyObject* function = GrUthread::NewEngineFunction(entry, nullptr, nullptr);
        if (!function || PyDict_SetItemString(dict, entry.ml_name, function) < 0)
            PyErr_Clear();
        Py_XDECREF(function);
    }
    return 0;
}

PuListener* PuScriptSoundListener() { return g_defaultListener; }
