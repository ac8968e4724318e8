// The microthread module `uthread` on greenlet: a script function called as a
// cooperative microthread that `step` resumes until it yields (the yield entry
// point, which the game's `scenaric.Next` exports), blocks on a `semaphore` or
// a `synchronizer`, returns or fails. The module also gives scripts a seeded
// Wichmann-Hill random generator.
//
// Each microthread is a greenlet whose parent is the greenlet that steps it.
// The types, the `working` token and the unwind token are made once for the
// interpreter's life; the module itself is made again at every stage start
// (multi-phase initialisation), which resets its state (run value, seed).
#pragma once

#include "bktypes.h"
#include "grpyfwd.h"

struct PyMethodDef;

// Entry of the interpreter's built-in module table.
PyObject* PyInit_uthread();

class GrUthread {
public:
    // Imports greenlet's C interface and makes the types and tokens; once,
    // when the interpreter starts. 1 on success.
    static BkInt32 Init();

    // `uthread.thread(callable)`: a new thread, or null with an error set.
    static PyObject* Create(PyObject* callable);
    // `thread.step()`: `working`, the function's result, or null with an error set.
    static PyObject* Step(PyObject* thread);
    static bool IsThread(PyObject* object);

    // Under AddressSanitizer, clears the shadow of the machine stack from a
    // window below the caller's frame to its top, as before every switch of
    // a microthread: greenlet copies stack slices that hold the instrumented
    // frames' guard zones. A switch the module does not make (a greenlet a
    // script drives itself) needs the same. Without the sanitizer, nothing.
    static void ClearStackShadow();

    // The `working` token and the unwind token (borrowed references).
    static PyObject* Working();
    static PyObject* UnwindToken();

    // The yield entry point (arguments are ignored): inside a microthread it
    // suspends it and resumes with None; elsewhere it returns the unwind token
    // as a plain value. A script module's entry (the game's `scenaric.Next`)
    // gets its function and flags from SetYieldEntry: a fast call, which
    // spares every yield an argument tuple and the generic call path.
    static void SetYieldEntry(PyMethodDef* entry);

    // 1 while code runs inside a microthread that may yield.
    static bool InMicrothread();
    // Number of threads that exist and have not ended.
    static BkInt32 LiveCount();

    // Ends one suspended or blocked thread at once (GreenletExit thrown in,
    // its finally blocks run now), as dropping its last reference would; one
    // not started ends without running, one running or ended is left as it
    // is. The error pending, if any, is kept.
    static void End(PyObject* thread);
    // Ends every suspended microthread (GreenletExit thrown in), with engine
    // calls from scripts refused meanwhile. Stage end.
    static void EndAll();
    // Engine functions called from scripts ask this first: 1 when they may
    // run; 0 (RuntimeError set) while microthreads are being ended.
    static BkInt32 CheckEngineCall();

    // A built-in function of a script module that asks CheckEngineCall
    // before it calls the entry's function (METH_VARARGS) with `self`: the
    // engine functions of `skills`, `sound` and `location` are made so. The
    // entry is copied; a new reference, or null with an error set.
    static PyObject* NewEngineFunction(const PyMethodDef& entry, PyObject* self, PyObject* moduleName);

    // "uthread line %d ouch!!\n" on the error stream, then exit code 1.
    [[noreturn]] static void Ouch(int line);
    // The interpreter's fatal error with a message, then exit code 1.
    [[noreturn]] static void Fatal(const char* message);
};

// While alive, script code run from the engine cannot yield or block the
// microthread it was called from: a yield there returns the unwind token as a
// plain value (the engine is in the middle of a call).
class GrUthreadNoYield {
public:
    GrUthreadNoYield();
    ~GrUthreadNoYield();
    GrUthreadNoYield(const GrUthreadNoYield&) = delete;
    GrUthreadNoYield& operator=(const GrUthreadNoYield&) = delete;

private:
    void* m_saved;
};
