// A scope for the length of a script function's call that holds every actor
// the call resolves from its arguments (docs/scripting.md).
#pragma once

#include <vector>

class GrActor;

// While one lives, every actor that GrActorOfScriptObject answers is held
// until the scope ends. A script function opens one for its whole call: the
// look-up of a later argument can run script code (an attribute hook) that
// deletes an actor the function resolved before. The innermost scope takes
// the holds, and scopes nest.
//
// Each greenlet (a microthread, or one a script makes itself) has its own
// chain of open scopes: a scope lives on the stack of the greenlet that
// opened it, which another greenlet's stack takes the place of while it is
// suspended. The chain of the greenlet that runs is found whenever a scope
// opens or closes and before a hold is taken, so a switch through any
// greenlet never lets one greenlet's calls reach another's scopes.
class GrActorCallScope {
public:
    GrActorCallScope();
    ~GrActorCallScope();
    GrActorCallScope(const GrActorCallScope&) = delete;
    GrActorCallScope& operator=(const GrActorCallScope&) = delete;
    void Hold(GrActor* actor);

    // The function that names the greenlet that runs (its address); set
    // once greenlet is imported. Without one every scope is of one stack.
    static void SetStackProbe(const void* (*probe)());

private:
    const void* m_stack;  // the greenlet that opened the scope
    GrActorCallScope* m_outer = nullptr;
    // The first holds in place (a call names few actors), the rest beyond.
    static constexpr int kInPlace = 6;
    GrActor* m_inPlace[kInPlace];
    int m_inPlaceCount = 0;
    std::vector<GrActor*> m_holds;
};
