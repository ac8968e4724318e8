// A reference to a script object held by an engine object. It records the
// interpreter generation it was taken in and gives the reference back only
// while that interpreter still runs and only on the main thread; otherwise the
// release is dropped silently (an engine object destroyed after the
// interpreter's finalisation must not touch it).
#pragma once

#include "bktypes.h"
#include "grpyfwd.h"

class GrPyRef {
public:
    GrPyRef() = default;
    ~GrPyRef() { Reset(); }
    GrPyRef(const GrPyRef&) = delete;
    GrPyRef& operator=(const GrPyRef&) = delete;

    // Takes over a new reference (null clears).
    void Adopt(PyObject* object);
    // Adds a reference of its own to a borrowed object (null clears).
    void Hold(PyObject* object);
    // Gives the reference back (see above) and clears.
    void Reset();
    // The object, or null when none is held or its interpreter is gone.
    PyObject* Get() const;
    bool IsSet() const { return Get() != nullptr; }

private:
    PyObject* m_object = nullptr;
    BkUInt32 m_generation = 0;
};
