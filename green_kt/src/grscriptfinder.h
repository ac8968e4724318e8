// Game-script imports. A finder placed first on the interpreter's meta path
// serves every top-level module that a game script imports: for a module
// `name` it tries "<folder>\name.py" for each folder of the script search list
// ("." first, then the level's folder), reads the whole file through a
// GrScriptReader, compiles it with that path as its file name and runs it in
// a new module. It also answers `resource` with the host's module, so the
// standard library's module of that name never shadows the game's.
//
// The finder reads through a GrScriptReader; the default one,
// GrFileScriptReader, reads through the engine's pak-aware file layer, so a
// script inside a pak imports, and a pak open for writing captures every
// script read.
#pragma once

#include "bktypes.h"
#include "grpyfwd.h"

class GrScriptReader {
public:
    virtual ~GrScriptReader() = default;
    // 1 when the file exists.
    virtual BkInt32 Exists(const BkString& path) = 0;
    // Reads the whole file into `text`; 1 on success.
    virtual BkInt32 ReadAll(const BkString& path, BkString& text) = 0;
};

// BkFileExists, then BkFOpen in binary read mode, BkFRead and BkFClose.
class GrFileScriptReader final : public GrScriptReader {
public:
    BkInt32 Exists(const BkString& path) override;
    BkInt32 ReadAll(const BkString& path, BkString& text) override;
};

class GrScriptFinder {
public:
    // Creates the finder object (a new reference; null on failure). Called
    // once when the interpreter starts.
    static PyObject* Create();
    // 1 when `module` was loaded by the finder `finder`.
    static bool LoadedBy(PyObject* module, PyObject* finder);
    // The path of module `name` in `folder` as the data names it: "name.py"
    // for ".", else the folder, its own separator and "name.py".
    static BkString ScriptPath(const BkString& folder, const BkString& name);
};
