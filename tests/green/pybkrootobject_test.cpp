/*
 * Checks the Python object that carries a BkRoot pointer: how it counts references, when its
 * cleanup callback runs, and what unwrapping reports for wrong input. The callback and the Wrapped
 * destructor write to file-level variables, which the fixture resets before each test, so tests
 * read them after the Py_DECREF that destroys the wrapper.
 */
#include "greentest.h"

#include "bkroot.h"
#include "grspy.h"
#include "pybkrootobject.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

namespace {

int g_deleted = 0;
int g_cleanups = 0;
int g_countAtCleanup = 0;
BkRoot* g_cleanedObject = nullptr;

struct Wrapped : BkRoot {
    ~Wrapped() override { ++g_deleted; }
};

void Cleanup(BkRoot* object)
{
    ++g_cleanups;
    g_cleanedObject = object;
    // Reads the count through the pointer, so the wrapper must still own its reference when it
    // calls this.
    g_countAtCleanup = object->m_refCount;
}

struct ScriptObjectWrapper : testing::Test {
    void SetUp() override
    {
        StartBareStage();
        g_deleted = g_cleanups = g_countAtCleanup = 0;
        g_cleanedObject = nullptr;
    }
    void TearDown() override { GrSpy::GetInstance()->Shutdown(); }
};

TEST_F(ScriptObjectWrapper, LastReferenceRunsCleanUpThenReleases)
{
    auto* object = new Wrapped();
    // The test's own reference keeps the object readable after the wrapper dies: the count goes 1,
    // 2 with the wrapper, then 1 again.
    BkRefCounted::AddRef(object);
    PyObject* w = PyBkRootObject_FromBkRootPtr(object, Cleanup);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(object->m_refCount, 2);
    EXPECT_EQ(PyBkRootObject_AsBkRootPtr(w), object);
    EXPECT_STREQ(Py_TYPE(w)->tp_name, "PyBkRootObject");
    EXPECT_STREQ(Py_TYPE(w)->tp_doc, "BkRoot objects to be exported from one extension module to another");
    Py_DECREF(w);
    EXPECT_EQ(g_cleanups, 1);
    EXPECT_EQ(g_cleanedObject, object);
    EXPECT_EQ(g_countAtCleanup, 2) << "the callback runs before the release";
    EXPECT_EQ(object->m_refCount, 1);
    BkRefCounted::Release(object);
    EXPECT_EQ(g_deleted, 1);
}

TEST_F(ScriptObjectWrapper, WrapperHoldingTheOnlyReferenceDeletesTheObject)
{
    // No other reference exists, so the count goes from 0 to 1 and back, and the destructor must
    // run.
    PyObject* w = PyBkRootObject_FromBkRootPtr(new Wrapped(), nullptr);
    ASSERT_NE(w, nullptr);
    Py_DECREF(w);
    EXPECT_EQ(g_cleanups, 0);
    EXPECT_EQ(g_deleted, 1);
}

TEST_F(ScriptObjectWrapper, UnwrappingAnythingElseFails)
{
    EXPECT_EQ(PyBkRootObject_AsBkRootPtr(Py_None), nullptr);
    EXPECT_EQ(TakeError(), "TypeError: PyBkRootObject_AsBkRootPtr with non-BkRoot-object");
    EXPECT_EQ(PyBkRootObject_AsBkRootPtr(nullptr), nullptr);
    EXPECT_EQ(TakeError(), "TypeError: PyBkRootObject_AsBkRootPtr called with null pointer");
    // A null argument keeps an error that is already pending.
    PyErr_SetString(PyExc_KeyError, "pending");
    EXPECT_EQ(PyBkRootObject_AsBkRootPtr(nullptr), nullptr);
    EXPECT_EQ(TakeError(), "KeyError: 'pending'");
}

}  // namespace
