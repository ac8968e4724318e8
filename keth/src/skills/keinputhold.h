// The player's input taken away by a skill for a while (a jump, a climb).
// The controller manager's input-disabled word is 1 while any hold is taken:
// two skills holding it at once give it back only when the second lets go.
// A hold is let go by its owner (its Leave, its destructor) or, for every
// hold at once, by the stage's teardown; a hold let go that way is spent and
// later releases of it change nothing.
#pragma once

#include "bktypes.h"

class KeInputHold {
public:
    KeInputHold() = default;
    KeInputHold(const KeInputHold&) = delete;
    KeInputHold& operator=(const KeInputHold&) = delete;
    ~KeInputHold() { Release(); }

    // Takes the hold (once: a second Take while held does nothing) and
    // disables the input.
    void Take();
    // Lets go of the hold; the input comes back when no other hold is taken.
    void Release();
    BkInt32 IsTaken() const;

    // Every hold let go and the input given back (the stage's end).
    static void ReleaseAll();
    // How many holds are taken.
    static BkInt32 Count();
    // How many holds were ever taken: a reader of the keys that sees it
    // changed knows the input was held since it last looked.
    static BkUInt32 TakenSoFar();

private:
    BkInt32 m_taken = 0;
    BkUInt32 m_generation = 0;
};
