// The foot-step relay: hands the foot-step events of animated objects to the
// current skill of the actor that owns the object. The movement skills then
// probe the ground under the foot (the foot-step point of the skill set) and
// play the ground's logical-material handler.
#pragma once

#include "bktypes.h"

class W3dNode;

class GrFootStepRelay {
public:
    // The one relay, made at start-up.
    static GrFootStepRelay& Instance();

    // A foot-step event: the world position of the foot and the animated
    // object that stepped. The owning actor's skill set takes the position as
    // its foot-step point and the current skill's OnAnimEvent(0) runs;
    // nothing for an object without an owning actor or an actor without a
    // skill set.
    void OnFootStep(const float position[3], W3dNode* object);
};
