// The embedded interpreter (CPython 3.11 with greenlet): its isolated
// configuration, its memory in the engine's script pool, the built-in module
// table, the game-script finder's search list, the per-stage clean slate and
// the error line.
//
// One interpreter serves the whole process (docs/scripting.md says why). A
// stage does not get a new interpreter; it gets a clean slate: BeginStage
// re-creates the built-in modules, EndStage ends every microthread, drops the
// game-script modules and the system's modules, empties __main__ and restores
// the built-ins, the module search path and the standard streams.
#pragma once

#include "bktypes.h"
#include "grpyfwd.h"

#include <vector>

class GrScriptReader;

class GrPython {
public:
    using ModuleInit = PyObject* (*)();

    // Adds a module to the interpreter's built-in table. Only before the
    // first start (1); later 0. A module given here should use multi-phase
    // initialisation: BeginStage re-imports it, which then makes a new module.
    static BkInt32 AddBuiltinModule(const char* name, ModuleInit init);

    // Starts the interpreter on the first call (later calls do nothing); 1
    // while it runs, 0 when it could not be started. Called on the main thread.
    static BkInt32 Start();
    static bool IsRunning();
    // Generation of the running interpreter (non-zero), or 0 when none runs.
    static BkUInt32 Generation();
    // 1 when the interpreter of that generation still runs.
    static bool IsAlive(BkUInt32 generation);
    // 1 on the thread that started the interpreter.
    static bool OnMainThread();
    // Finalises the interpreter (at process exit, see grpython.cpp).
    static void Finalize();
    // Gives the interpreter up without finalising it (a fatal error): from
    // here on nothing runs in it and no reference is given back.
    static void Abandon();

    // The clean slate of a stage (see above). BeginStage ends a stage still
    // open first.
    static void BeginStage();
    static void EndStage();
    static bool StageActive();

    // The game-script finder's search list: "." and then each folder added
    // (the level's folder); emptied at the end of a stage.
    static void AddScriptFolder(const BkString& folder);
    static const std::vector<BkString>& ScriptFolders();
    // The reader the finder reads game scripts through; null restores the
    // default one, the engine's file layer.
    static void SetScriptReader(GrScriptReader* reader);
    static GrScriptReader* ScriptReader();

    // The module of that name in the module table, created empty when absent
    // (a borrowed reference; null without a running interpreter).
    static PyObject* AddModule(const char* name);

    // Error line: for the pending script error, one line per traceback entry,
    // innermost first: "Error : %s %d " with the entry's code name and line,
    // the class name of a built-in exception, then " %s\n" with the value.
    // The error stays pending.
    static void PrintErrorLines();
    // The error line, then the error is cleared: a script error that reached
    // the engine.
    static void ReportError();
    // The error line, then the interpreter's own traceback on the error
    // stream, then the error is cleared (run strings and the level import).
    static void ReportErrorWithTraceback();
};
