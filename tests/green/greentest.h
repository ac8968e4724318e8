// Shared fixtures of the script host's tests: a stand-in for the game's
// `scenaric` module (its yield point and an engine call), an in-memory script
// reader standing for a pak, and helpers that run script text and read back
// values from __main__.
#pragma once

#include "bktypes.h"
#include "grpyfwd.h"
#include "grscriptfinder.h"

#include <map>
#include <string>
#include <vector>

// `scenaric` with `Next` (the microthread yield point), `EngineCall` (an
// engine function: refused while a stage ends, counted otherwise),
// `SetBeginEnd` (hands the level's begin and end functions to the spy) and
// `Log` (appends a text to a list the engine keeps across stages).
PyObject* PyInit_scenaric_stand_in();
int EngineCallsMade();
int EngineCallsRefused();
std::vector<std::string>& EngineLog();

// Game scripts held in memory, by data path; counts the reads.
class MemoryScriptReader final : public GrScriptReader {
public:
    std::map<BkString, BkString> files;
    std::map<BkString, int> reads;
    BkInt32 Exists(const BkString& path) override { return files.count(path) ? 1 : 0; }
    BkInt32 ReadAll(const BkString& path, BkString& text) override
    {
        auto it = files.find(path);
        if (it == files.end())
            return 0;
        ++reads[path];
        text = it->second;
        return 1;
    }
};

// Starts the interpreter and opens a stage with no level script.
void StartBareStage();
// Runs script text in __main__; fails the test on a script error.
void Script(const char* text);
// Evaluates an expression in __main__ and returns its repr() ("<error>" on failure).
std::string Repr(const char* expression);
// Runs statements in __main__; "" when they ran, else "<class>: <message>"
// of the error (which is cleared).
std::string ErrorOf(const char* text);
// "<class>: <message>" of the pending error (then cleared); "" when none.
std::string TakeError();
// An object of __main__ (borrowed), or null.
PyObject* MainObject(const char* name);
// Captures what the engine and the interpreter print on standard output
// while `body` runs.
void BeginCapture();
std::string EndCapture();
template <class F>
std::string CaptureOut(F body)
{
    BeginCapture();
    body();
    return EndCapture();
}
