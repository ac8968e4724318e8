// The embedded interpreter (CPython 3.11 with greenlet): its isolated
// configuration, its memory in the engine's script pool, the built-in module
// table, the game-script finder's search list, the per-stage clean slate and
// the error line.
//
// One interpreter serves the whole process (docs/scripting.md says why). A
// stage does not get a new interpreter; it gets a clean slate: BeginStage
// re-creates the built-in modules, EndStage ends every microthread, gives the
// module table back exactly the modules loaded at start-up, empties __main__
// and restores the built-ins, the sys module's names, the import system's
// lists and cache and the recursion limit.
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
    // (the level's folder); emptied at the end of a stage. A game script in a
    // folder of the list is found before a module of its name loaded at
    // start-up (that module leaves the module table for the stage).
    static void AddScriptFolder(const BkString& folder);
    // 1 for a module name no game script can take: the interpreter's
    // compiled-in modules, the host's modules, __main__, the import system's
    // bootstrap and `encodings`.
    static bool IsReservedModuleName(const BkString& name);
    static const std::vector<BkString>& ScriptFolders();
    // The reader the finder reads game scripts through; null restores the
    // default one, the engine's file layer.
    static void SetScriptReader(GrScriptReader* reader);
    static GrScriptReader* ScriptReader();

    // The module of that name in the module table, created empty when absent
    // (a borrowed reference; null without a running interpreter).
    static PyObject* AddModule(const char* name);

    // 1 when the pending error says that the module `module` itself (or a
    // package above it) does not exist, not a module that it imports.
    static bool IsMissingModuleError(const char* module);

    // Engine texts are bytes, read as UTF-8; bytes that are not UTF-8 pass
    // through unchanged (as escaped surrogates, the interpreter's own way).
    // A new string, or null with an error set.
    static PyObject* NewText(const char* bytes, size_t size);
    // The bytes of a string for the engine: UTF-8, escaped surrogates back to
    // their bytes. 0 when `text` is not a string.
    static bool TextOf(PyObject* text, BkString& out);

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
