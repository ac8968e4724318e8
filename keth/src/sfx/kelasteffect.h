// What an effect command made last, for the commands that act on it later
// (stopping a storm, moving a shield): a checked reference, so that a command
// never touches an effect that is gone, emptied at the end of every stage, so
// that nothing of a finished stage stays reachable through it. An effect that
// takes over something the stage shares (the ambient light, the fog) is
// held as one taken down at the stage's end: it leaves its parent then, so
// that what it took over is given back.
#pragma once

#include "bkref.h"

class W3dNode;

class KeLastEffect {
public:
    enum class AtStageEnd { Forget, TakeDown };

    explicit KeLastEffect(AtStageEnd atEnd = AtStageEnd::Forget);
    ~KeLastEffect();
    KeLastEffect(const KeLastEffect&) = delete;
    KeLastEffect& operator=(const KeLastEffect&) = delete;

    // The effect to remember (null forgets).
    void Set(W3dNode* effect);
    // The effect while it lives and its stage runs, else null.
    W3dNode* Get();
    void Clear();

    // Empties every holder, first taking the effects of the TakeDown holders
    // out of their parents: the stage's end.
    static void ClearAll();

private:
    BkRef m_effect;
    AtStageEnd m_atEnd;
};
