/*
 * Readies effect clumps for changes of their own and keeps them out of collision queries. The node
 * functions walk clumps or atomics through a callback; copying for a node runs the clump version
 * on the clumps visited.
 */
#include "sfx/kefxclump.h"

#include "bklink.h"
#include "w3dnode.h"
#include "w3drenderutils.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/geometry.h"

BK_LINK_HOOK(kefxclump)

bool KeFxOwnGeometries(kit::Clump* clump)
{
    for (int i = 0; clump && i < clump->AtomicCount(); ++i) {
        kit::Atomic* atomic = clump->GetAtomic(i);
        kit::Geometry* shared = atomic->GetGeometry();
        if (!shared)
            continue;
        kit::Geometry* own = shared->Clone();
        if (!own)
            return false;
        atomic->SetGeometry(own);
        // Gives up the reference that came with Clone, so the copy goes when its atomic lets go.
        own->Destroy();  // the atomic holds it
    }
    return true;
}

bool KeFxOwnNodeGeometries(W3dNode* node)
{
    if (!node)
        return false;
    bool owned = true;
    node->ForAllClumps(
        [](W3dNode*, kit::Clump* clump, void* data) -> BkInt32 {
            bool& all = *static_cast<bool*>(data);
            // The call stands left of && so that it runs whatever the earlier result; one failure
            // keeps the flag false.
            all = KeFxOwnGeometries(clump) && all;
            return all ? 1 : 0;
        },
        &owned);
    return owned;
}

void KeFxNoCollision(W3dNode* node)
{
    if (!node)
        return;
    node->ForAllAtomics(
        [](W3dNode*, kit::Atomic* atomic, void*) -> BkInt32 {
            W3dAtomicClearCollisionTest(atomic);
            return 1;
        },
        nullptr);
}
