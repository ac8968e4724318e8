// Shapes shared by the hero states' transition rules.
#pragma once

#include "keherostate.h"

#include <initializer_list>

namespace kehero {

// A state that runs one skill to its end: it stays while the skill runs;
// once the skill has ended it is re-armed (`running` 1, the listed flags 0)
// so that its next visit starts afresh, and `next` follows.
inline BkUInt32 UntilSkillEnds(const GrState& state, BkInt32& running, BkUInt32 next,
                               std::initializer_list<BkInt32*> cleared = {})
{
    if (running == 1)
        return state.GetId();
    running = 1;
    for (BkInt32* flag : cleared)
        *flag = 0;
    return next;
}

}  // namespace kehero
