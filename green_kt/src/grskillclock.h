// The skill clock: a per-skill frame clock on the game clock that bounds the
// time step of one update to 0.3 s.
#pragma once

#include "bktypes.h"

class GrSkillClock {
public:
    static constexpr float kMaxDelta = 0.3f;

    // A fresh measure: stamp = the game clock's time now, delta = its frame
    // delta.
    void Reset();
    // delta = the game time since the last update (unchanged when no game time
    // passed), at most 0.3 s and never below 0 (a game clock reset under the
    // skill); stamp = now. So one long frame is clamped alone: the next update
    // measures from now again.
    void Update();

    float m_delta = 0.0f;  // seconds of the last update
    BkInt64 m_stamp = 0;   // game-clock ticks of the last update
};
