// The game's script module `scenaric`: the vocabulary in which level scripts
// create, place, query and drive actors and talk to the stage. A built-in
// module of the embedded interpreter, made anew at every stage (multi-phase
// initialisation: the script host re-imports it when a stage begins).
//
// Every function parses its argument tuple with the format text of the
// module's table (the text after ':' is the name the parser's messages give,
// kept as the table has it even where it names another function). Rules
// shared by all of them:
// - an actor argument is a script object that CreateActor linked to a live
//   actor; anything else, or an actor that has died, raises TypeError
//   "Actor is invalid" (or the function's own text);
// - a function that fails without a message of its own raises TypeError
//   naming itself ("<name> failed");
// - functions that only act answer None, yes/no answers are 1 and 0, points
//   are new `vertex` objects;
// - while a stage ends (its microthreads being ended) every function but
//   `Next` is refused with the script host's RuntimeError.
#pragma once

#include "bktypes.h"
#include "grpyfwd.h"

namespace kit {
struct V3d;
}
class BkRef;
class GrActor;
class KeStage;
class W3dNode;

// Puts `scenaric` into the interpreter's built-in table; 1 when it is there
// (now or from an earlier call), 0 when the interpreter had already started
// without it. The program does it at start-up; the stage calls it again
// before it starts the script host, which costs nothing.
BkInt32 KeRegisterScenaricModule();

// The module's entry of the built-in table.
PyObject* PyInit_scenaric();

// Number of entries of the module's table (125).
BkInt32 KeScenaricEntryCount();
// Name and format text of entry `index` (null past the end; the format is
// null for the entries that take any arguments).
const char* KeScenaricEntryName(BkInt32 index);
const char* KeScenaricEntryFormat(BkInt32 index);

// Reports of invalid skill requests (`skills.LoopSkill`) still to come
// before the next one silences its actor's skill set; counts below zero
// once that happened (the countdown is never reset).
BkInt32 KeScenaricReportsLeft();

// Helpers of the module's functions (and of the skill spy functions that
// share its conventions).

// The live actor a script object stands for, or null with TypeError
// `message` ("Actor is invalid" by default) set.
GrActor* KeScriptActor(PyObject* object, const char* message = nullptr);
// Parses a tuple of one actor with `format`; the actor, or null with the
// parser's error or the one KeScriptActor sets.
GrActor* KeParseActor(PyObject* args, const char* format);
// The node leaves its parent and joins the root of the scheduler's scene
// (nothing without a node or a scene, or when it is there already).
void KeMoveUnderSceneRoot(W3dNode* node);
// The running stage, kept alive by `hold`; null without one.
KeStage* KeRunningStage(BkRef& hold);
// A new reference to None.
PyObject* KeScriptNone();
// A new int 1 or 0.
PyObject* KeScriptBool(bool value);
// Sets TypeError `text` and answers null.
PyObject* KeScriptTypeError(const char* text);

// Number and point arguments. Every number a function takes is checked
// before it acts: what is no number, an infinity, a value beyond the world's
// range (kBkWorldRange) or a negative size is refused with the function's own
// error, or this one, and nothing changes.
//
// A `vertex` whose coordinates are numbers within the world's range: true
// with the point in `out`; false (no error set) for anything else.
bool KeScriptPoint(PyObject* object, kit::V3d& out);
// A direction: a `vertex` of finite coordinates, whose length does not count.
bool KeScriptDirection(PyObject* object, kit::V3d& out);
// `value` within [low, high] (NaN never is): true; else false with TypeError
// "<function> : <what> <value> is not a number from <low> to <high>".
bool KeScriptNumberWithin(double value, double low, double high, const char* function, const char* what);
