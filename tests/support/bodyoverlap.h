// How deep a character's body stands in what is about it, for tests of the
// contact move and of the movers that go through it. Never linked into the
// program.
#pragma once

#include "grbodysweep.h"
#include "grcontactmove.h"

#include <algorithm>
#include <vector>

class GrActor;

namespace bodytest {

// How deep the body standing as `body` is in anything about it (the level,
// the solid props, the other characters' bodies): 0 when clear.
inline float DeepestOverlap(GrActor* actor, const GrCapsule& body)
{
    static GrSweepSet set;
    GrGatherAbout(actor, body, body.radius, &set);
    std::vector<GrOverlap> overlaps;
    set.Overlaps(body, &overlaps);
    float deepest = 0.0f;
    for (const GrOverlap& o : overlaps)
        deepest = std::max(deepest, o.depth);
    return deepest;
}

}  // namespace bodytest
