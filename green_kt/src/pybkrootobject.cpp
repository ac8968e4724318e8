/*
 * Carries engine objects through the interpreter as instances of one type held in g_type, which
 * PyBkRootObject_Init must create before a wrapper can be made or recognised. Making a wrapper
 * takes a reference to the object; the deallocator runs the optional cleanup and gives that
 * reference back. Unwrapping lends the pointer without adding a reference.
 */
#include "pybkrootobject.h"

#include "bklink.h"
#include "bkroot.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

BK_LINK_HOOK(pybkrootobject)

namespace {

struct WrapperObject {
    PyObject_HEAD
    BkRoot* object;
    PyBkRootCleanup cleanup;
};

PyTypeObject* g_type = nullptr;  // held for the interpreter's life

void WrapperDealloc(PyObject* self)
{
    auto* w = reinterpret_cast<WrapperObject*>(self);
    BkRoot* object = w->object;
    w->object = nullptr;
    if (object) {
        // The cleanup runs before the release, while the wrapper's reference still keeps the
        // object alive.
        if (w->cleanup)
            w->cleanup(object);
        BkRefCounted::Release(object);
    }
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    // An instance of a heap type owns a reference to its type, taken by tp_alloc; the type was
    // read before tp_free because self is gone afterwards.
    Py_DECREF(type);
}

PyType_Slot g_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(WrapperDealloc)},
    {Py_tp_doc, const_cast<char*>("BkRoot objects to be exported from one extension module to another")},
    {0, nullptr},
};

PyType_Spec g_spec = {"PyBkRootObject", sizeof(WrapperObject), 0,
                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, g_slots};

}  // namespace

BkInt32 PyBkRootObject_Init()
{
    // A repeated call keeps the existing type and still returns 1.
    if (!g_type)
        g_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&g_spec));
    return g_type ? 1 : 0;
}

PyObject* PyBkRootObject_FromBkRootPtr(BkRoot* object, PyBkRootCleanup cleanup)
{
    if (!g_type)
        return nullptr;
    if (!object) {
        PyErr_SetString(PyExc_TypeError, "PyBkRootObject_FromBkRootPtr called with null pointer");
        return nullptr;
    }
    PyObject* o = g_type->tp_alloc(g_type, 0);
    if (!o)
        return nullptr;
    auto* w = reinterpret_cast<WrapperObject*>(o);
    BkRefCounted::AddRef(object);
    w->object = object;
    w->cleanup = cleanup;
    return o;
}

BkRoot* PyBkRootObject_AsBkRootPtr(PyObject* object)
{
    if (PyBkRootObject_Check(object))
        return reinterpret_cast<WrapperObject*>(object)->object;
    if (object)
        PyErr_SetString(PyExc_TypeError, "PyBkRootObject_AsBkRootPtr with non-BkRoot-object");
    else if (!PyErr_Occurred())
        PyErr_SetString(PyExc_TypeError, "PyBkRootObject_AsBkRootPtr called with null pointer");
    return nullptr;
}

bool PyBkRootObject_Check(PyObject* object) { return object && g_type && Py_IS_TYPE(object, g_type); }
