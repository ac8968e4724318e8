// GrSpy, the AI "spy": the script host that owns the embedded interpreter for
// the life of a stage, and (with the AI actors) the per-frame scheduler over
// the actors. Exactly one exists, a static object; GrSpy::GetInstance returns it.
//
// This file holds the script host's interpreter life cycle: Init starts the
// interpreter (once per process) and gives the stage a clean slate, imports
// the level script from the level's folder and runs the level's begin
// function; UnloadLevel runs the end function and ends every microthread;
// Shutdown ends the stage's script state. The script call functions below
// are how the engine calls scripts.
#pragma once

#include "bktypes.h"
#include "grpyfwd.h"
#include "grpyref.h"

class GrSpyBase {
public:
    virtual void SetBeginEnd(PyObject* begin, PyObject* end) {}
    virtual ~GrSpyBase();
    virtual void Init(const char* levelScriptId) = 0;
    virtual void UnloadLevel() = 0;
    virtual void Shutdown() = 0;
    virtual void PythonPrint(const char* text) = 0;
    virtual BkInt32 RunScriptString(const char* text) = 0;
    virtual PyThreadState* GetThreadState() = 0;

    void Stop() { m_stopFlag = 1; }
    BkInt32 IsStopped() const { return m_stopFlag; }

protected:
    BkInt32 m_stopFlag = 0;
};

class GrSpy : public GrSpyBase {
public:
    GrSpy();
    ~GrSpy() override;
    GrSpy(const GrSpy&) = delete;
    GrSpy& operator=(const GrSpy&) = delete;

    // The one spy of the program.
    static GrSpy* GetInstance();

    // Stores both callables (either may be null or None), releasing the previous ones.
    void SetBeginEnd(PyObject* begin, PyObject* end) override;
    void Init(const char* levelScriptId) override;
    void UnloadLevel() override;
    void Shutdown() override;
    // Prints the text and a line feed on the interpreter's standard output.
    void PythonPrint(const char* text) override;
    // Runs the text in __main__; 1 when it ran without error.
    BkInt32 RunScriptString(const char* text) override;
    PyThreadState* GetThreadState() override { return m_threadState; }

    BkInt32 IsBegun() const { return m_begun; }
    PyObject* GetBeginFunction() const { return m_begin.Get(); }
    PyObject* GetEndFunction() const { return m_end.Get(); }

    // The file of a resource ID, as the resource manager answers it (empty
    // when the ID names no file). Replaceable, so that a host without the
    // resource manager (tools, tests) can name level scripts itself.
    using ResourceFileFunction = BkString (*)(const char* resourceId);
    static void SetResourceFileFunction(ResourceFileFunction function);

private:
    void ImportLevelScript(const BkString& file);

    PyThreadState* m_threadState = nullptr;
    GrPyRef m_begin;
    GrPyRef m_end;
    BkInt32 m_begun = 0;
};

// Script call functions: main thread only; each reports a script error with
// the error line and clears it. Script code they run cannot yield the
// microthread the engine may be stepping (a yield there gives the unwind token).

// Calls `callable` with the one argument, or with none when `argument` is
// null; the result (a new reference) or null on a script error.
PyObject* SpyCallTimed(PyObject* callable, PyObject* argument);
// Imports `module` and calls its function `function` with the argument tuple
// (null for none); 1 with the result's text copied into `text` when the result
// is a string; 0 ("no text") otherwise, and when the module or the function is
// missing.
BkInt32 SpyCallModuleFunction(const char* module, const char* function, PyObject* args, BkString& text);
// `uthread.thread(callable)`: the new thread, or null on a script error.
PyObject* SpyCreateMicrothread(PyObject* callable);
// `thread.step()`: `working`, the behaviour's result when it ended, or null
// when the step failed.
PyObject* SpyStepMicrothread(PyObject* thread);
