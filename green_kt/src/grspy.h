// GrSpy, the AI "spy": the script host that owns the embedded interpreter for
// the life of a stage, and (with the AI actors) the per-frame scheduler over
// the actors. Exactly one exists, a static object; GrSpy::GetInstance returns it.
//
// This file holds the script host: Init starts the interpreter (once per
// process) and gives the stage a clean slate, creates and fills the system's
// script modules (`skills`, `states`, `event`, `family`, `resource`,
// `actors_type`, `location`, `sound`), imports the level script from the
// level's folder and runs the level's begin function; UnloadLevel runs the end
// function, ends every microthread and lets the stage's scene go; Shutdown
// ends the stage's script state. The stage's scene, path finder, scenario
// manager and DOF manager resource are kept here. The script call functions
// below are how the engine calls scripts.
#pragma once

#include "bktypes.h"
#include "grpyfwd.h"
#include "grpyref.h"

class BkRoot;
class Pu2dListener;
class W3dLevel;
class WScene;

class GrSpyBase {
public:
    virtual void SetBeginEnd(PyObject* begin, PyObject* end) {}
    virtual ~GrSpyBase();
    virtual void Init(const char* levelScriptId) = 0;
    virtual void UnloadLevel() = 0;
    virtual void Shutdown() = 0;
    virtual void PythonPrint(const char* text) = 0;
    virtual void SetScene(WScene* scene) = 0;
    virtual WScene* GetScene() { return nullptr; }
    virtual BkInt32 RunScriptString(const char* text) = 0;
    virtual BkRoot* GetScenaricManager() = 0;
    virtual BkInt32 AddMark(const char* name, const float matrix[16]) = 0;
    virtual PyObject* GetSkillsModule() = 0;
    virtual PyObject* GetLocationModule() = 0;
    virtual PyObject* GetStatesModule() = 0;
    virtual BkRoot* GetAStar() { return nullptr; }
    virtual PyThreadState* GetThreadState() = 0;
    virtual BkInt32 LoadLevel(const char* resourceId) = 0;
    virtual BkInt32 LoadAStar(const char* resourceId) = 0;
    virtual BkInt32 LoadScenaricData(const char* resourceId) = 0;
    virtual BkInt32 LoadDofs(const char* resourceId) = 0;

    void Stop() { m_stopFlag = 1; }
    BkInt32 IsStopped() const { return m_stopFlag; }

protected:
    BkInt32 m_stopFlag = 0;
};

// What the spy needs of the scenario manager, which the scenario database
// provides: a new manager for a scenario-data resource and a level (null when
// it cannot be made), its level changed, and a mark added (name and a 4x4
// matrix of 32-bit floats). Installed by the scenario database; without them
// LoadScenaricData answers 0.
struct GrScenaricHooks {
    BkRoot* (*create)(const char* resourceId, W3dLevel* level);
    void (*setLevel)(BkRoot* manager, W3dLevel* level);
    void (*addMark)(BkRoot* manager, const char* name, const float matrix[16]);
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
    // The stage's scene (counted, registered with the renderer); null lets
    // the scene go with its path finder, scenario manager and DOF manager.
    void SetScene(WScene* scene) override;
    WScene* GetScene() override { return m_scene; }
    // Runs the text in __main__; 1 when it ran without error.
    BkInt32 RunScriptString(const char* text) override;
    BkRoot* GetScenaricManager() override { return m_scenaricManager; }
    // 0 without a scenario manager; else the mark goes to it and 1.
    BkInt32 AddMark(const char* name, const float matrix[16]) override;
    // The system's modules of the running stage (borrowed; null between stages).
    PyObject* GetSkillsModule() override { return m_skillsModule; }
    PyObject* GetLocationModule() override { return m_locationModule; }
    PyObject* GetStatesModule() override { return m_statesModule; }
    PyObject* GetSoundModule() { return m_soundModule; }
    // The path finder resource (owned), or null.
    BkRoot* GetAStar() override { return m_aStar; }
    BkRoot* GetDofManager() { return m_dofManager; }
    Pu2dListener* GetListener() { return m_listener; }
    PyThreadState* GetThreadState() override { return m_threadState; }
    // The level resource into the scene (a scene made when there is none); 0
    // when the ID names no loadable level (the scene stays without a level).
    BkInt32 LoadLevel(const char* resourceId) override;
    // 0 without a scene; else the path finder resource of that ID; 1 when found.
    BkInt32 LoadAStar(const char* resourceId) override;
    // 0 without a scene or a path finder; else a new scenario manager over
    // the scene's level; 1 when it was made.
    BkInt32 LoadScenaricData(const char* resourceId) override;
    // The DOF manager resource of that ID; 1 when found.
    BkInt32 LoadDofs(const char* resourceId) override;

    BkInt32 IsBegun() const { return m_begun; }
    PyObject* GetBeginFunction() const { return m_begin.Get(); }
    PyObject* GetEndFunction() const { return m_end.Get(); }

    // Sets `name` to the integer `value` in the module `states` of the
    // running stage (nothing without one).
    static void RegisterStateConstant(const char* name, BkInt32 value);

    // The file of a resource ID, as the resource manager answers it (empty
    // when the ID names no file). Replaceable, so that a host without the
    // resource manager (tools, tests) can name level scripts itself.
    using ResourceFileFunction = BkString (*)(const char* resourceId);
    static void SetResourceFileFunction(ResourceFileFunction function);
    // Installs the scenario database's operations (null removes them).
    static void SetScenaricHooks(const GrScenaricHooks* hooks);

private:
    void ImportLevelScript(const BkString& file);
    void CreateSystemModules();
    void ReleaseStageResources();

    PyThreadState* m_threadState = nullptr;
    GrPyRef m_begin;
    GrPyRef m_end;
    BkInt32 m_begun = 0;
    WScene* m_scene = nullptr;             // counted
    BkRoot* m_dofManager = nullptr;        // counted
    BkRoot* m_aStar = nullptr;             // owned
    BkRoot* m_scenaricManager = nullptr;   // counted
    PyObject* m_skillsModule = nullptr;    // the module table holds the only reference
    PyObject* m_locationModule = nullptr;
    PyObject* m_statesModule = nullptr;
    PyObject* m_soundModule = nullptr;
    Pu2dListener* m_listener = nullptr;    // counted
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
