// The atomics of a kit world that its render walk meets: those with the
// render flag. Never linked into the program.
#pragma once

#include "kit/atomic.h"
#include "kit/world.h"

namespace renderatomics {

inline int Count(kit::World* world)
{
    int count = 0;
    if (world)
        world->ForAllAtomics(
            [](kit::Atomic* atomic, void* data) {
                if (atomic->GetFlags() & kit::AtomicRender)
                    ++*static_cast<int*>(data);
                return atomic;
            },
            &count);
    return count;
}

}  // namespace renderatomics
