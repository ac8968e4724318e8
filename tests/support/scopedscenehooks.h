// The scene hooks as they were, put back when it goes: a test replaces the
// hooks it needs (the current camera, the level's sky) without restoring
// each by hand.
#pragma once

#include "w3dscenehooks.h"

class ScopedSceneHooks {
public:
    ScopedSceneHooks() : m_saved(W3dGetSceneHooks()) {}
    ~ScopedSceneHooks() { W3dGetSceneHooks() = m_saved; }
    ScopedSceneHooks(const ScopedSceneHooks&) = delete;
    ScopedSceneHooks& operator=(const ScopedSceneHooks&) = delete;

private:
    W3dSceneHooks m_saved;
};
