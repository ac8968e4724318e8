#include "gruthread.h"

#include "gractorcallscope.h"

#include "bklink.h"
#include "grpython.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <frameobject.h>
#include <structmember.h>

#include "greenlet.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#if defined(__SANITIZE_ADDRESS__)
#define GR_ASAN_STACKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GR_ASAN_STACKS 1
#endif
#endif
#if GR_ASAN_STACKS
#include <pthread.h>
#include <sanitizer/asan_interface.h>
#endif

BK_LINK_HOOK(gruthread)

// greenlet switches by copying slices of the machine stack to the heap and
// back, without telling AddressSanitizer. The slices hold the guard zones of
// the instrumented frames that are live (or were live in a greenlet switched
// away) at the switch, so its copies would read and write poisoned bytes, and
// a report from inside a half-copied stack cannot even be unwound. Before each
// switch the stack's shadow is cleared, from a window below the current frame
// to the top of the stack: the live frames lose their guard zones until they
// return (they are poisoned again at the next call), nothing else changes.
// Without the sanitizer this is nothing.
void GrUthread::ClearStackShadow()
{
#if GR_ASAN_STACKS
    thread_local char* low = nullptr;
    thread_local char* top = nullptr;
    if (!top) {
        pthread_attr_t attr;
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) != 0)
            return;
        pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_destroy(&attr);
        low = static_cast<char*>(addr);
        top = low + size;
    }
    char here = 0;
    char* sp = &here;
    constexpr size_t kBelow = size_t(1) << 20;  // deeper than any greenlet's slice here
    char* from = (sp - low > ptrdiff_t(kBelow)) ? sp - kBelow : low;
    if (from < top)
        __asan_unpoison_memory_region(from, size_t(top - from));
#endif
}

namespace {

enum ThreadState { kNotStarted, kStarted, kEnded };

struct ThreadObject;

// The threads waiting on a semaphore or a synchronizer, oldest first out. The
// list holds no reference: a waiter that is dropped or ended leaves it at
// once (Leave), so a release or a meeting only ever reaches a thread that
// still waits.
struct WaitList {
    ThreadObject* newest = nullptr;
    ThreadObject* oldest = nullptr;
    // A synchronizer's count of arrivals, which counts its waiters; null for
    // a semaphore.
    int* arrivals = nullptr;
};

struct ThreadObject {
    PyObject_HEAD
    PyGreenlet* greenlet;  // null once the thread has ended
    PyObject* args;        // arguments of the first switch; null once started
    PyGreenlet* parent;    // the greenlet last made its parent (the stepper)
    int blocked;           // waits on a semaphore or synchronizer
    int resultPending;     // 0 while the blocking call's result is not given
    int state;
    int running;           // inside a switch into it
    int woken;             // a release or a meeting woke it from its last wait
    int wokenThenEnded;    // that wait failed after a wake-up had reached it
    PyObject* savedError[3];  // the error pending when the thread's finaliser ran
    WaitList* waitList;    // the list it waits on, or null
    ThreadObject* waitNewer;
    ThreadObject* waitOlder;
    ThreadObject* prevLive;
    ThreadObject* nextLive;
};

struct SemaphoreObject {
    PyObject_HEAD
    int count;
    WaitList waiting;
};

struct SynchronizerObject {
    PyObject_HEAD
    int count;  // threads arrived at the meeting that still wait
    int maxcount;
    WaitList waiting;
};

// Made once for the interpreter's life and never released.
struct Types {
    PyTypeObject* thread = nullptr;
    PyTypeObject* semaphore = nullptr;
    PyTypeObject* synchronizer = nullptr;
    PyObject* working = nullptr;
    PyObject* unwind = nullptr;
    PyObject* emptyTuple = nullptr;
};
Types g_types;

// Module state: reset whenever the module is made (every stage start).
struct ModuleState {
    ThreadObject* current = nullptr;  // the thread being stepped
    int runValue = 200;
    int debug = 0;
    int x = 0, y = 0, z = 0;
};
ModuleState g_mod;

ThreadObject* g_live = nullptr;  // threads not ended, newest first
int g_liveCount = 0;
int g_endingAll = 0;              // engine calls refused while > 0
PyObject* g_zombies = nullptr;    // greenlets that refused to end, kept alive

void Seed(unsigned long s)
{
    g_mod.x = int((s >> 24) & 0xFF);
    g_mod.y = int(s & 0xFF);
    g_mod.z = int((s >> 8) & 0xFF);
}

void LinkLive(ThreadObject* t)
{
    t->prevLive = nullptr;
    t->nextLive = g_live;
    if (g_live)
        g_live->prevLive = t;
    g_live = t;
    ++g_liveCount;
}

void UnlinkLive(ThreadObject* t)
{
    if (t->prevLive)
        t->prevLive->nextLive = t->nextLive;
    else if (g_live == t)
        g_live = t->nextLive;
    else
        return;  // not linked
    if (t->nextLive)
        t->nextLive->prevLive = t->prevLive;
    t->prevLive = t->nextLive = nullptr;
    --g_liveCount;
}

// Takes a waiter off its list without waking it: it was dropped or ended, or
// its wait failed. A synchronizer no longer counts its arrival.
void Leave(ThreadObject* t)
{
    WaitList* list = t->waitList;
    if (!list)
        return;
    if (t->waitNewer)
        t->waitNewer->waitOlder = t->waitOlder;
    else
        list->newest = t->waitOlder;
    if (t->waitOlder)
        t->waitOlder->waitNewer = t->waitNewer;
    else
        list->oldest = t->waitNewer;
    t->waitList = nullptr;
    t->waitNewer = t->waitOlder = nullptr;
    if (list->arrivals && *list->arrivals > 0)
        --*list->arrivals;
}

void Enqueue(WaitList* list, ThreadObject* t)
{
    t->waitList = list;
    t->waitNewer = nullptr;
    t->waitOlder = list->newest;
    if (list->newest)
        list->newest->waitNewer = t;
    else
        list->oldest = t;
    list->newest = t;
}

// Wakes the longest waiter; false when none waits. The woken thread goes on
// at its next step, with None as the result of its claim or sync.
bool WakeOne(WaitList* list)
{
    ThreadObject* t = list->oldest;
    if (!t)
        return false;
    int* arrivals = list->arrivals;
    list->arrivals = nullptr;  // its arrival counted for the meeting it woke from
    Leave(t);
    list->arrivals = arrivals;
    t->blocked = 0;
    t->woken = 1;
    return true;
}

// A semaphore or synchronizer going away lets its waiters go without waking
// them (they cannot be reached any more).
void ForgetWaiters(WaitList* list)
{
    while (ThreadObject* t = list->oldest) {
        list->arrivals = nullptr;
        Leave(t);
    }
}

void EndThread(ThreadObject* t)
{
    t->state = kEnded;
    t->blocked = 0;
    Leave(t);
    UnlinkLive(t);
    Py_CLEAR(t->args);
    Py_CLEAR(t->greenlet);
    Py_CLEAR(t->parent);
}

PyGreenlet* Current() { return PyGreenlet_GetCurrent(); }

// The greenlet that runs, by its address: the actor holds of script calls are
// kept per greenlet (GrActorCallScope).
const void* RunningGreenlet()
{
    PyGreenlet* current = Current();
    if (!current) {
        PyErr_Clear();
        return nullptr;
    }
    Py_DECREF(current);  // the thread state keeps the greenlet that runs
    return current;
}

constexpr const char* kCannotBlock = "can't block outside a microthread";

// 1 when the calling code runs in the greenlet of the thread being stepped.
bool InThread(ThreadObject* t)
{
    if (!t || !t->running || !t->greenlet)
        return false;
    PyGreenlet* current = Current();
    bool inside = current == t->greenlet;
    Py_XDECREF(current);
    return inside;
}

// Makes the calling greenlet the thread's parent, so that a yield, a return
// or an error of the thread comes back here.
bool AdoptParent(ThreadObject* t)
{
    PyGreenlet* current = Current();
    if (!current)
        return false;
    if (current != t->parent) {
        if (PyGreenlet_SetParent(t->greenlet, current) < 0) {
            Py_DECREF(current);
            return false;
        }
        Py_XSETREF(t->parent, current);
    } else {
        Py_DECREF(current);
    }
    return true;
}

// Switches from the current thread back to its stepper; 1 when resumed by a
// step, 0 with an error set when an error was thrown in (stage end).
bool SwitchOut(ThreadObject* t)
{
    GrUthread::ClearStackShadow();
    PyObject* r = PyGreenlet_Switch(t->parent, g_types.emptyTuple, nullptr);
    if (!r)
        return false;
    Py_DECREF(r);
    return true;
}

// Blocks the current thread on a waiting list until a release or a meeting
// wakes it; None when woken, null when the thread could not block or was
// ended meanwhile (the thread's wokenThenEnded then tells whether a wake-up
// had already reached it).
//
// The functions that run inside a microthread up to its switch keep no local
// whose address is taken: the switch copies their stack frames, and an
// address-taken local of an instrumented build carries guard zones that the
// copy would read.
PyObject* Block(WaitList* list)
{
    ThreadObject* t = g_mod.current;
    if (!InThread(t)) {
        PyErr_SetString(PyExc_RuntimeError, kCannotBlock);
        return nullptr;
    }
    t->woken = 0;
    t->wokenThenEnded = 0;
    Enqueue(list, t);
    t->blocked = 1;
    t->resultPending = 0;
    if (!SwitchOut(t)) {
        t->blocked = 0;
        Leave(t);
        t->wokenThenEnded = t->woken;
        t->woken = 0;
        return nullptr;
    }
    t->woken = 0;
    t->resultPending = 1;
    Py_RETURN_NONE;
}

// Throws GreenletExit into a suspended thread until it ends; a thread that
// keeps yielding is given up after a few tries and kept alive for ever (a
// greenlet dropped while suspended would be thrown into again at some random
// later time).
void Kill(ThreadObject* t)
{
    // A dropped or ended waiter leaves its list first: no release reaches it.
    Leave(t);
    if (t->state != kStarted || !t->greenlet || t->running) {
        if (t->state == kNotStarted)
            EndThread(t);
        return;
    }
    Py_INCREF(t);
    for (int attempt = 0; attempt < 3 && t->greenlet && PyGreenlet_ACTIVE(t->greenlet); ++attempt) {
        if (!AdoptParent(t)) {
            GrPython::ReportError();
            break;
        }
        ThreadObject* saved = g_mod.current;
        g_mod.current = t;
        t->running = 1;
        t->blocked = 0;
        GrUthread::ClearStackShadow();
        PyObject* r = PyGreenlet_Throw(t->greenlet, PyExc_GreenletExit, nullptr, nullptr);
        t->running = 0;
        g_mod.current = saved;
        if (!r)
            GrPython::ReportError();  // an error of the thread's own clean-up
        Py_XDECREF(r);
    }
    if (t->greenlet && PyGreenlet_ACTIVE(t->greenlet)) {
        std::printf("uthread: a microthread did not end; it is left suspended\n");
        if (!g_zombies)
            g_zombies = PyList_New(0);
        if (!g_zombies || PyList_Append(g_zombies, reinterpret_cast<PyObject*>(t->greenlet)) < 0) {
            PyErr_Clear();
            Py_INCREF(t->greenlet);  // leaked on purpose rather than thrown into later
        }
    }
    EndThread(t);
    Py_DECREF(t);
}

// ---------------------------------------------------------------------------
// thread

// The pending error is kept in the thread object, not in locals: this frame
// lies on the stack that the switch into the thread copies (see Block).
void ThreadFinalize(PyObject* self)
{
    auto* t = reinterpret_cast<ThreadObject*>(self);
    if (t->state != kStarted)
        return;
    PyErr_Fetch(&t->savedError[0], &t->savedError[1], &t->savedError[2]);
    Kill(t);
    PyErr_Restore(t->savedError[0], t->savedError[1], t->savedError[2]);
    t->savedError[0] = t->savedError[1] = t->savedError[2] = nullptr;
}

int ThreadTraverse(PyObject* self, visitproc visit, void* arg)
{
    auto* t = reinterpret_cast<ThreadObject*>(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(reinterpret_cast<PyObject*>(t->greenlet));
    Py_VISIT(t->args);
    Py_VISIT(reinterpret_cast<PyObject*>(t->parent));
    return 0;
}

int ThreadClear(PyObject* self)
{
    auto* t = reinterpret_cast<ThreadObject*>(self);
    Py_CLEAR(t->args);
    Py_CLEAR(t->parent);
    Py_CLEAR(t->greenlet);
    return 0;
}

void ThreadDealloc(PyObject* self)
{
    if (PyObject_CallFinalizerFromDealloc(self) < 0)
        return;  // resurrected
    PyObject_GC_UnTrack(self);
    auto* t = reinterpret_cast<ThreadObject*>(self);
    if (g_mod.current == t)
        g_mod.current = nullptr;
    Leave(t);
    UnlinkLive(t);
    ThreadClear(self);
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* ThreadStep(PyObject* self, PyObject*)
{
    auto* t = reinterpret_cast<ThreadObject*>(self);
    if (t->blocked)
        return Py_NewRef(g_types.working);
    if (t->state == kEnded) {
        PyErr_SetString(PyExc_RuntimeError, "trying to step a dead thread");
        return nullptr;
    }
    if (t->running) {
        PyErr_SetString(PyExc_RuntimeError, "trying to step a running thread");
        return nullptr;
    }
    if (g_mod.runValue == 0)
        return Py_NewRef(g_types.working);
    if (!t->greenlet)
        GrUthread::Ouch(2040);
    if (!AdoptParent(t))
        return nullptr;

    PyObject* args = g_types.emptyTuple;
    PyObject* firstArgs = nullptr;
    if (t->state == kNotStarted) {
        firstArgs = t->args;  // the reference moves to this call
        t->args = nullptr;
        args = firstArgs;
        t->state = kStarted;
    }
    ThreadObject* saved = g_mod.current;
    g_mod.current = t;
    t->running = 1;
    Py_INCREF(t);
    GrUthread::ClearStackShadow();
    PyObject* r = PyGreenlet_Switch(t->greenlet, args, nullptr);
    t->running = 0;
    g_mod.current = saved;
    Py_XDECREF(firstArgs);

    bool ended = t->greenlet && !PyGreenlet_ACTIVE(t->greenlet);
    if (ended)
        EndThread(t);
    Py_DECREF(t);
    if (!r || ended)
        return r;  // the error of a failed step, or the function's result
    Py_DECREF(r);
    return Py_NewRef(g_types.working);
}

// The frames of a suspended thread, top first.
PyObject* ThreadFrames(ThreadObject* t)
{
    PyObject* list = PyList_New(0);
    if (!list || !t->greenlet || t->state != kStarted || t->running)
        return list;
    PyObject* frame = PyObject_GetAttrString(reinterpret_cast<PyObject*>(t->greenlet), "gr_frame");
    while (frame && PyFrame_Check(frame)) {
        if (PyList_Append(list, frame) < 0)
            break;
        PyObject* back = reinterpret_cast<PyObject*>(PyFrame_GetBack(reinterpret_cast<PyFrameObject*>(frame)));
        Py_DECREF(frame);
        frame = back;
    }
    Py_XDECREF(frame);
    if (PyErr_Occurred()) {
        Py_DECREF(list);
        return nullptr;
    }
    return list;
}

PyObject* ThreadGetFramestack(PyObject* self, void*) { return ThreadFrames(reinterpret_cast<ThreadObject*>(self)); }

PyObject* ThreadGetInstructionOffsets(PyObject* self, void*)
{
    PyObject* frames = ThreadFrames(reinterpret_cast<ThreadObject*>(self));
    if (!frames)
        return nullptr;
    Py_ssize_t n = PyList_GET_SIZE(frames);
    PyObject* list = PyList_New(n);
    for (Py_ssize_t i = 0; list && i < n; ++i) {
        PyObject* lasti = PyObject_GetAttrString(PyList_GET_ITEM(frames, i), "f_lasti");
        if (!lasti) {
            Py_CLEAR(list);
            break;
        }
        PyList_SET_ITEM(list, i, lasti);
    }
    Py_DECREF(frames);
    return list;
}

PyObject* ThreadGetStackOffsets(PyObject* self, void*)
{
    // The interpreter does not expose value-stack depths: zeros, one per frame.
    PyObject* frames = ThreadFrames(reinterpret_cast<ThreadObject*>(self));
    if (!frames)
        return nullptr;
    Py_ssize_t n = PyList_GET_SIZE(frames);
    Py_DECREF(frames);
    PyObject* list = PyList_New(n);
    for (Py_ssize_t i = 0; list && i < n; ++i)
        PyList_SET_ITEM(list, i, PyLong_FromLong(0));
    return list;
}

PyMethodDef g_threadMethods[] = {
    {"step", ThreadStep, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef g_threadGetSet[] = {
    {"framestack", ThreadGetFramestack, nullptr, nullptr, nullptr},
    {"instruction_offset_stack", ThreadGetInstructionOffsets, nullptr, nullptr, nullptr},
    {"stack_pointer_offset_stack", ThreadGetStackOffsets, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot g_threadSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(ThreadDealloc)},
    {Py_tp_finalize, reinterpret_cast<void*>(ThreadFinalize)},
    {Py_tp_traverse, reinterpret_cast<void*>(ThreadTraverse)},
    {Py_tp_clear, reinterpret_cast<void*>(ThreadClear)},
    {Py_tp_methods, g_threadMethods},
    {Py_tp_getset, g_threadGetSet},
    {0, nullptr},
};

PyType_Spec g_threadSpec = {"uthread", sizeof(ThreadObject), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                            g_threadSlots};

// ---------------------------------------------------------------------------
// semaphore and synchronizer

template <class T>
int WaiterTraverse(PyObject* self, visitproc visit, void* arg)
{
    Py_VISIT(Py_TYPE(self));
    return 0;
}

template <class T>
void WaiterDealloc(PyObject* self)
{
    PyObject_GC_UnTrack(self);
    ForgetWaiters(&reinterpret_cast<T*>(self)->waiting);
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

void Release(SemaphoreObject* s)
{
    if (s->count != 0)
        ++s->count;
    else if (!WakeOne(&s->waiting))
        s->count = 1;
}

PyObject* SemaphoreClaim(PyObject* self, PyObject*)
{
    auto* s = reinterpret_cast<SemaphoreObject*>(self);
    if (s->count > 0) {
        --s->count;
        Py_RETURN_NONE;
    }
    Py_INCREF(self);  // the semaphore outlives the wait
    ThreadObject* t = g_mod.current;
    PyObject* r = Block(&s->waiting);
    // A claim either passes or takes nothing: a waiter ended after a release
    // had reached it hands that release on.
    if (!r && t && t->wokenThenEnded) {
        t->wokenThenEnded = 0;
        Release(s);
    }
    Py_DECREF(self);
    return r;
}

PyObject* SemaphoreRelease(PyObject* self, PyObject*)
{
    Release(reinterpret_cast<SemaphoreObject*>(self));
    Py_RETURN_NONE;
}

// A meeting of maxcount threads: each arrival counts; the arrival that brings
// the count to maxcount (or past it: a maxcount of 1, 0 or less is reached by
// every arrival) wakes every waiter and goes on, and the count starts again
// from 0. A waiter that ends before the meeting no longer counts.
PyObject* SynchronizerSync(PyObject* self, PyObject*)
{
    auto* s = reinterpret_cast<SynchronizerObject*>(self);
    if (s->count + 1 >= s->maxcount) {
        while (WakeOne(&s->waiting)) {
        }
        s->count = 0;
        Py_RETURN_NONE;
    }
    // Only an arrival that waits counts: one that cannot block (outside a
    // microthread) fails and leaves the meeting as it was.
    if (!InThread(g_mod.current)) {
        PyErr_SetString(PyExc_RuntimeError, kCannotBlock);
        return nullptr;
    }
    ++s->count;
    // A waiter woken by a meeting and ended before its next step has counted
    // for that meeting: nothing to take back.
    Py_INCREF(self);
    PyObject* r = Block(&s->waiting);
    Py_DECREF(self);
    return r;
}

PyMethodDef g_semaphoreMethods[] = {
    {"claim", SemaphoreClaim, METH_NOARGS, nullptr},
    {"release", SemaphoreRelease, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef g_semaphoreMembers[] = {
    {"claims", T_INT, offsetof(SemaphoreObject, count), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot g_semaphoreSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(WaiterDealloc<SemaphoreObject>)},
    {Py_tp_traverse, reinterpret_cast<void*>(WaiterTraverse<SemaphoreObject>)},
    {Py_tp_methods, g_semaphoreMethods},
    {Py_tp_members, g_semaphoreMembers},
    {0, nullptr},
};

PyType_Spec g_semaphoreSpec = {"semaphore", sizeof(SemaphoreObject), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                               g_semaphoreSlots};

PyMethodDef g_synchronizerMethods[] = {
    {"sync", SynchronizerSync, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef g_synchronizerMembers[] = {
    {"count", T_INT, offsetof(SynchronizerObject, count), READONLY, nullptr},
    {"maxcount", T_INT, offsetof(SynchronizerObject, maxcount), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot g_synchronizerSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(WaiterDealloc<SynchronizerObject>)},
    {Py_tp_traverse, reinterpret_cast<void*>(WaiterTraverse<SynchronizerObject>)},
    {Py_tp_methods, g_synchronizerMethods},
    {Py_tp_members, g_synchronizerMembers},
    {0, nullptr},
};

PyType_Spec g_synchronizerSpec = {"synchronizer", sizeof(SynchronizerObject), 0,
                                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                                  g_synchronizerSlots};

// ---------------------------------------------------------------------------
// the tokens

void WorkingDealloc(PyObject*) { GrUthread::Ouch(744); }

PyType_Slot g_workingSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(WorkingDealloc)},
    {0, nullptr},
};

PyType_Spec g_workingSpec = {"working", sizeof(PyObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                             g_workingSlots};

PyObject* UnwindRepr(PyObject*) { return PyUnicode_FromString("<uthread unwind token>"); }

PyType_Slot g_unwindSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(UnwindRepr)},
    {0, nullptr},
};

PyType_Spec g_unwindSpec = {"UnwindToken", sizeof(PyObject), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, g_unwindSlots};

PyObject* NewInstance(PyTypeObject* type)
{
    PyObject* o = type->tp_alloc(type, 0);
    return o;
}

// ---------------------------------------------------------------------------
// module functions

// Reads the optional count argument of semaphore() and synchronizer().
bool OptionalCount(PyObject* args, const char* format, int& value)
{
    if (!PyTuple_Check(args)) {
        PyErr_SetString(PyExc_TypeError, "args not a tuple");
        return false;
    }
    if (PyTuple_GET_SIZE(args) > 1) {
        PyErr_SetString(PyExc_TypeError, "no more than 1 argument");
        return false;
    }
    return PyArg_ParseTuple(args, format, &value) != 0;
}

PyObject* ModThread(PyObject*, PyObject* args)
{
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    PyObject* function = n >= 1 ? PyTuple_GET_ITEM(args, 0) : nullptr;
    PyObject* self = nullptr;
    if (function && PyMethod_Check(function)) {
        self = PyMethod_GET_SELF(function);
        function = PyMethod_GET_FUNCTION(function);
    }
    if (!function || !PyFunction_Check(function)) {
        PyErr_SetString(PyExc_SystemError, "bad args to uthread");
        return nullptr;
    }

    auto* t = reinterpret_cast<ThreadObject*>(PyType_GenericAlloc(g_types.thread, 0));
    if (!t) {
        PyErr_Format(PyExc_RuntimeError, "Out of memory, uthread line %d", 1179);
        return nullptr;
    }
    t->resultPending = 1;
    t->state = kNotStarted;
    // The bound method's instance comes first, then the arguments after the function.
    Py_ssize_t first = self ? 1 : 0;
    t->args = PyTuple_New(n - 1 + first);
    if (!t->args) {
        Py_DECREF(t);
        PyErr_Format(PyExc_RuntimeError, "Out of memory, uthread line %d", 1195);
        return nullptr;
    }
    if (self)
        PyTuple_SET_ITEM(t->args, 0, Py_NewRef(self));
    for (Py_ssize_t i = 1; i < n; ++i)
        PyTuple_SET_ITEM(t->args, i - 1 + first, Py_NewRef(PyTuple_GET_ITEM(args, i)));
    t->greenlet = PyGreenlet_New(function, nullptr);
    t->parent = t->greenlet ? PyGreenlet_GetParent(t->greenlet) : nullptr;
    if (!t->greenlet) {
        Py_DECREF(t);
        return nullptr;
    }
    LinkLive(t);
    return reinterpret_cast<PyObject*>(t);
}

PyObject* ModSemaphore(PyObject*, PyObject* args)
{
    int count = 1;
    if (!OptionalCount(args, "|i:semaphore", count))
        return nullptr;
    auto* s = reinterpret_cast<SemaphoreObject*>(PyType_GenericAlloc(g_types.semaphore, 0));
    if (!s)
        return nullptr;
    s->count = count;
    s->waiting = WaitList();
    return reinterpret_cast<PyObject*>(s);
}

PyObject* ModSynchronizer(PyObject*, PyObject* args)
{
    int maxcount = 1;
    if (!OptionalCount(args, "|i:synchronizer", maxcount))
        return nullptr;
    auto* s = reinterpret_cast<SynchronizerObject*>(PyType_GenericAlloc(g_types.synchronizer, 0));
    if (!s)
        return nullptr;
    s->count = 0;
    s->maxcount = maxcount;
    s->waiting = WaitList();
    s->waiting.arrivals = &s->count;
    return reinterpret_cast<PyObject*>(s);
}

PyObject* ModSetDebug(PyObject*, PyObject* args)
{
    int value = 0;
    if (!PyArg_ParseTuple(args, "i:setdebug", &value))
        return nullptr;
    g_mod.debug = value;
    Py_RETURN_NONE;
}

PyObject* ModSetSteps(PyObject*, PyObject* args)
{
    int value = 0;
    if (!PyArg_ParseTuple(args, "i:setsteps", &value))
        return nullptr;
    g_mod.runValue = value;
    Py_RETURN_NONE;
}

PyObject* ModSetSeed(PyObject*, PyObject* args)
{
    PyObject* value = nullptr;
    if (!PyArg_ParseTuple(args, "O!:setseed", &PyLong_Type, &value))
        return nullptr;
    unsigned long s = PyLong_AsUnsignedLongMask(value);
    if (PyErr_Occurred())
        return nullptr;
    Seed(s);
    Py_RETURN_NONE;
}

PyObject* ModRandom(PyObject*, PyObject* args)
{
    if (!PyArg_ParseTuple(args, ":random"))
        return nullptr;
    g_mod.x = g_mod.x * 171 % 30269;
    g_mod.y = g_mod.y * 172 % 30307;
    g_mod.z = g_mod.z * 170 % 30323;
    double r = double(g_mod.z) / 30323.0 + double(g_mod.y) / 30307.0 + double(g_mod.x) / 30269.0;
    while (r >= 1.0)
        r -= 1.0;
    return PyFloat_FromDouble(r);
}

PyMethodDef g_moduleMethods[] = {
    {"thread", ModThread, METH_VARARGS, nullptr},
    {"semaphore", ModSemaphore, METH_VARARGS, nullptr},
    {"synchronizer", ModSynchronizer, METH_VARARGS, nullptr},
    {"setdebug", ModSetDebug, METH_VARARGS, nullptr},
    {"setsteps", ModSetSteps, METH_VARARGS, nullptr},
    {"setseed", ModSetSeed, METH_VARARGS, nullptr},
    {"random", ModRandom, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

int ModuleExec(PyObject* module)
{
    if (!g_types.working) {
        PyErr_SetString(PyExc_SystemError, "uthread used before its types were made");
        return -1;
    }
    g_mod = ModuleState();
    Seed(static_cast<unsigned long>(std::time(nullptr)));
    return PyModule_AddObjectRef(module, "working", g_types.working);
}

PyModuleDef_Slot g_moduleSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(ModuleExec)},
    {0, nullptr},
};

PyModuleDef g_moduleDef = {
    PyModuleDef_HEAD_INIT, "uthread", nullptr, 0, g_moduleMethods, g_moduleSlots, nullptr, nullptr, nullptr,
};

}  // namespace

PyObject* PyInit_uthread() { return PyModuleDef_Init(&g_moduleDef); }

BkInt32 GrUthread::Init()
{
    if (g_types.working)
        return 1;
    PyGreenlet_Import();
    if (!_PyGreenlet_API)
        return 0;
    // Makes greenlet's per-thread state of the main thread now (see GrPython's exit guard).
    PyGreenlet* main = PyGreenlet_GetCurrent();
    if (!main)
        return 0;
    Py_DECREF(main);
    GrActorCallScope::SetStackProbe(&RunningGreenlet);
    g_types.thread = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&g_threadSpec));
    g_types.semaphore = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&g_semaphoreSpec));
    g_types.synchronizer = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&g_synchronizerSpec));
    PyObject* workingType = PyType_FromSpec(&g_workingSpec);
    PyObject* unwindType = PyType_FromSpec(&g_unwindSpec);
    g_types.emptyTuple = PyTuple_New(0);
    if (!g_types.thread || !g_types.semaphore || !g_types.synchronizer || !workingType || !unwindType ||
        !g_types.emptyTuple)
        return 0;
    // The instances hold their types; the tokens are held for the interpreter's life.
    g_types.unwind = NewInstance(reinterpret_cast<PyTypeObject*>(unwindType));
    g_types.working = NewInstance(reinterpret_cast<PyTypeObject*>(workingType));
    Py_DECREF(workingType);
    Py_DECREF(unwindType);
    return g_types.working && g_types.unwind ? 1 : 0;
}

PyObject* GrUthread::Create(PyObject* callable)
{
    PyObject* args = PyTuple_Pack(1, callable);
    if (!args)
        return nullptr;
    PyObject* thread = ModThread(nullptr, args);
    Py_DECREF(args);
    return thread;
}

PyObject* GrUthread::Step(PyObject* thread)
{
    if (!IsThread(thread)) {
        PyErr_SetString(PyExc_TypeError, "not a uthread");
        return nullptr;
    }
    return ThreadStep(thread, nullptr);
}

bool GrUthread::IsThread(PyObject* object)
{
    return object && g_types.thread && PyObject_TypeCheck(object, g_types.thread);
}

PyObject* GrUthread::Working() { return g_types.working; }

PyObject* GrUthread::UnwindToken() { return g_types.unwind; }

namespace {

PyObject* YieldEntry(PyObject*, PyObject* const*, Py_ssize_t)
{
    ThreadObject* t = g_mod.current;
    if (!InThread(t))
        return Py_NewRef(g_types.unwind);
    if (!SwitchOut(t))
        return nullptr;
    Py_RETURN_NONE;
}

}  // namespace

void GrUthread::SetYieldEntry(PyMethodDef* entry)
{
    entry->ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(YieldEntry));
    entry->ml_flags = METH_FASTCALL;
}

bool GrUthread::InMicrothread() { return g_mod.current && InThread(g_mod.current); }

BkInt32 GrUthread::LiveCount() { return g_liveCount; }

void GrUthread::End(PyObject* thread)
{
    if (!GrPython::IsRunning() || !IsThread(thread))
        return;
    auto* t = reinterpret_cast<ThreadObject*>(thread);
    if (t->state == kNotStarted)
        EndThread(t);
    else
        ThreadFinalize(thread);
}

void GrUthread::EndAll()
{
    if (!GrPython::IsRunning())
        return;
    ++g_endingAll;
    // Newest first; each kill may end or make other threads, so walk again
    // from the head until only running threads (which cannot be ended from
    // inside) are left.
    bool progress = true;
    while (progress) {
        progress = false;
        for (ThreadObject* t = g_live; t; t = t->nextLive) {
            if (!t->running) {
                Kill(t);
                progress = true;
                break;
            }
        }
    }
    --g_endingAll;
}

BkInt32 GrUthread::CheckEngineCall()
{
    if (g_endingAll == 0)
        return 1;
    PyErr_SetString(PyExc_RuntimeError, "engine calls are refused while a stage ends");
    return 0;
}

namespace {

// An engine function's own copy of its entry, whose function is the guard,
// and what the guard calls; owned by the capsule that is the function's self.
struct EngineFunction {
    PyMethodDef entry;
    PyCFunction function;
    PyObject* self;
};

constexpr const char* kEngineFunction = "GrEngineFunction";

PyObject* CallEngineFunction(PyObject* capsule, PyObject* args)
{
    if (!GrUthread::CheckEngineCall())
        return nullptr;
    auto* f = static_cast<EngineFunction*>(PyCapsule_GetPointer(capsule, kEngineFunction));
    GrActorCallScope holds;  // the actors it resolves live through the call
    return f ? f->function(f->self, args) : nullptr;
}

void FreeEngineFunction(PyObject* capsule)
{
    auto* f = static_cast<EngineFunction*>(PyCapsule_GetPointer(capsule, kEngineFunction));
    if (!f)
        return;
    Py_XDECREF(f->self);
    delete f;
}

}  // namespace

PyObject* GrUthread::NewEngineFunction(const PyMethodDef& entry, PyObject* self, PyObject* moduleName)
{
    if ((entry.ml_flags & ~METH_COEXIST) != METH_VARARGS) {
        PyErr_Format(PyExc_SystemError, "engine function %s is not a varargs function", entry.ml_name);
        return nullptr;
    }
    auto* f = new EngineFunction{entry, entry.ml_meth, Py_XNewRef(self)};
    f->entry.ml_meth = CallEngineFunction;
    PyObject* capsule = PyCapsule_New(f, kEngineFunction, FreeEngineFunction);
    if (!capsule) {
        Py_XDECREF(f->self);
        delete f;
        return nullptr;
    }
    // The function holds the capsule, and so its entry, for its whole life.
    PyObject* function = PyCFunction_NewEx(&f->entry, capsule, moduleName);
    Py_DECREF(capsule);
    return function;
}

void GrUthread::Ouch(int line)
{
    GrPython::Abandon();
    std::fflush(stdout);
    std::fprintf(stderr, "uthread line %d ouch!!\n", line);
    std::exit(1);
}

void GrUthread::Fatal(const char* message)
{
    GrPython::Abandon();
    std::fflush(stdout);
    std::fprintf(stderr, "Fatal Python error: %s\n", message);
    std::exit(1);
}

GrUthreadNoYield::GrUthreadNoYield() : m_saved(g_mod.current) { g_mod.current = nullptr; }

GrUthreadNoYield::~GrUthreadNoYield() { g_mod.current = static_cast<ThreadObject*>(m_saved); }
