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
// Each microthread has its own chain of open scopes: a scope lives on the
// stack of the microthread that opened it, which another microthread's stack
// takes the place of while it is suspended. Switching into a microthread
// swaps its chain in (SwapChain), and switching back out swaps the
// stepper's back.
class GrActorCallScope {
public:
    GrActorCallScope();
    ~GrActorCallScope();
    GrActorCallScope(const GrActorCallScope&) = delete;
    GrActorCallScope& operator=(const GrActorCallScope&) = delete;
    void Hold(GrActor* actor);

    // Makes `chain` the chain of open scopes and answers the one it replaces.
    static GrActorCallScope* SwapChain(GrActorCallScope* chain);

private:
    GrActorCallScope* m_outer;
    // The first holds in place (a call names few actors), the rest beyond.
    static constexpr int kInPlace = 6;
    GrActor* m_inPlace[kInPlace];
    int m_inPlaceCount = 0;
    std::vector<GrActor*> m_holds;
};
