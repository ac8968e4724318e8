// The game's own diagnostic lines switched on for as long as the object
// lives (the environment's VERBOSE_DIAGNOSTICS set, then erased again: the
// store is the process's, and the next test starts quiet, as the game does).
// For the tests that read those lines. Never linked into the program.
#pragma once

#include "script/kediagnostics.h"

#include "bkenvironment.h"

namespace stagetest {

class VerboseDiagnostics {
public:
    VerboseDiagnostics()
    {
        BkEnvironment::Erase(kKeVerboseDiagnostics);
        BkEnvironment::SetBool(kKeVerboseDiagnostics, 1);
    }
    ~VerboseDiagnostics() { BkEnvironment::Erase(kKeVerboseDiagnostics); }
    VerboseDiagnostics(const VerboseDiagnostics&) = delete;
    VerboseDiagnostics& operator=(const VerboseDiagnostics&) = delete;
};

}  // namespace stagetest
