#include "grpyref.h"

#include "bklink.h"
#include "grpython.h"

#include <Python.h>

BK_LINK_HOOK(grpyref)

void GrPyRef::Adopt(PyObject* object)
{
    // The holder takes the new object before the old one goes: releasing the
    // old one can run script code (a __del__) that stores through this holder
    // again, and what it stores must stay held.
    PyObject* old = m_object;
    const BkUInt32 oldGeneration = m_generation;
    m_object = object;
    m_generation = object ? GrPython::Generation() : 0;
    if (old && GrPython::IsAlive(oldGeneration) && GrPython::OnMainThread())
        Py_DECREF(old);
}

void GrPyRef::Hold(PyObject* object)
{
    Py_XINCREF(object);
    Adopt(object);
}

void GrPyRef::Reset() { Adopt(nullptr); }

PyObject* GrPyRef::Get() const
{
    return m_object && GrPython::IsAlive(m_generation) ? m_object : nullptr;
}
