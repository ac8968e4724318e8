#include "grpyref.h"

#include "bklink.h"
#include "grpython.h"

#include <Python.h>

BK_LINK_HOOK(grpyref)

void GrPyRef::Adopt(PyObject* object)
{
    Reset();
    m_object = object;
    m_generation = object ? GrPython::Generation() : 0;
}

void GrPyRef::Hold(PyObject* object)
{
    Py_XINCREF(object);
    Adopt(object);
}

void GrPyRef::Reset()
{
    PyObject* object = m_object;
    m_object = nullptr;
    if (object && GrPython::IsAlive(m_generation) && GrPython::OnMainThread())
        Py_DECREF(object);
    m_generation = 0;
}

PyObject* GrPyRef::Get() const
{
    return m_object && GrPython::IsAlive(m_generation) ? m_object : nullptr;
}
