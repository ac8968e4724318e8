// A scope for the length of a script function's call that holds every actor
// the call resolves from its arguments (docs/scripting.md).
#pragma once

#include <vector>

class GrActor;

// While one lives, every actor that GrActorOfScriptObject answers is held
// until the scope ends. A script function opens one for its whole call: the
// look-up of a later argument can run script code (an attribute hook) that
// deletes an actor the function resolved before. The innermost scope takes
// the holds; scopes nest, and may end out of order (a microthread suspended
// inside a call).
class GrActorCallScope {
public:
    GrActorCallScope();
    ~GrActorCallScope();
    GrActorCallScope(const GrActorCallScope&) = delete;
    GrActorCallScope& operator=(const GrActorCallScope&) = delete;
    void Hold(GrActor* actor);

private:
    GrActorCallScope* m_outer;
    // The first holds in place (a call names few actors), the rest beyond.
    static constexpr int kInPlace = 6;
    GrActor* m_inPlace[kInPlace];
    int m_inPlaceCount = 0;
    std::vector<GrActor*> m_holds;
};
