// Clumps the sample game's builders write: one frame, and one atomic on it
// drawing a geometry.
#pragma once

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"

#include <cstdint>

namespace kitclump {

// The clump of one atomic with the flags, on the clump's frame, drawing the
// geometry (the atomic takes a reference of its own; the caller keeps
// theirs). Null, with nothing left over, when any part cannot be made.
inline kit::Clump* OneAtomic(kit::Geometry* geometry, uint32_t atomicFlags)
{
    kit::Frame* frame = geometry ? kit::Frame::Create() : nullptr;
    kit::Atomic* atomic = frame ? kit::Atomic::Create() : nullptr;
    kit::Clump* clump = atomic ? kit::Clump::Create() : nullptr;
    if (!clump) {
        if (atomic)
            atomic->Destroy();
        if (frame)
            frame->Destroy();
        return nullptr;
    }
    clump->SetFrame(frame);
    atomic->SetFrame(frame);
    atomic->SetGeometry(geometry);
    atomic->SetFlags(atomicFlags);
    clump->AddAtomic(atomic);
    return clump;
}

}  // namespace kitclump
