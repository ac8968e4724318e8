/*
 * Keeps a list of morph interpolators in plug-in data on each geometry and copies entries of it
 * into atomics. MorphPluginAttach registers the block with its construct, destruct and copy
 * callbacks; until then BlockOf finds nothing and the list functions fail or answer zero. Callers
 * create a list, set its entries, then have an atomic take one, which also marks the atomic
 * changed.
 */
#include "kit/morph.h"

#include "kit/atomic.h"
#include "kit/engine.h"
#include "kit/geometry.h"
#include "kit/memory.h"
#include "kit/plugin.h"

#include <cmath>
#include <cstring>

namespace kit {

namespace {

// The geometry's block: the interpolator list (kit memory).
struct MorphBlock {
    int32_t count;
    MorphGeometryInterpolator* list;
};

// The offset is negative while the plug-in is not registered. The const_cast lets const getters
// and setters share this lookup.
MorphBlock* BlockOf(const Geometry* g)
{
    const int32_t off = GetPluginOffset(ObjectKind::Geometry, kPluginIdMorph);
    if (!g || off < 0)
        return nullptr;
    return static_cast<MorphBlock*>(const_cast<Geometry*>(g)->PluginData(off));
}

// All zero is the valid empty state: count 0 and no list.
bool Construct(PluginHost* o, int32_t offset, int32_t size)
{
    std::memset(o->PluginData(offset), 0, size_t(size));
    return true;
}

void Destruct(PluginHost* o, int32_t offset, int32_t)
{
    MorphBlock* b = static_cast<MorphBlock*>(o->PluginData(offset));
    Free(b->list);
    *b = MorphBlock{};
}

// The new list is allocated before the old one is released, so a failed copy leaves the
// destination unchanged. An empty source gives an empty destination.
bool Copy(PluginHost* dst, const PluginHost* src, int32_t offset, int32_t size)
{
    const MorphBlock* s = static_cast<const MorphBlock*>(src->PluginData(offset));
    MorphBlock* d = static_cast<MorphBlock*>(dst->PluginData(offset));
    MorphGeometryInterpolator* list = nullptr;
    if (s->count > 0) {
        list = static_cast<MorphGeometryInterpolator*>(Malloc(size_t(s->count) * sizeof(MorphGeometryInterpolator)));
        if (!list)
            return false;
        std::memcpy(static_cast<void*>(list), s->list, size_t(s->count) * sizeof(MorphGeometryInterpolator));
    }
    Destruct(dst, offset, size);
    d->count = s->count;
    d->list = list;
    return true;
}

}  // namespace

// Replaces the list only once the new one is allocated. Pointers got earlier from
// MorphGeometryGetInterpolator are invalid afterwards.
bool MorphGeometryCreateInterpolators(Geometry* geometry, int count)
{
    MorphBlock* b = BlockOf(geometry);
    if (!b || count < 1)
        return false;
    auto* list = static_cast<MorphGeometryInterpolator*>(Malloc(size_t(count) * sizeof(MorphGeometryInterpolator)));
    if (!list)
        return false;
    // With three targets each entry starts as {0, 1, 1.0}; with a single target it is {0, 0, 1.0},
    // so the end target exists.
    const int end = geometry->MorphTargetCount() > 1 ? 1 : 0;
    for (int i = 0; i < count; ++i)
        list[i] = MorphGeometryInterpolator{0, end, 1.0f};
    Free(b->list);
    b->count = count;
    b->list = list;
    return true;
}

int MorphGeometryInterpolatorCount(const Geometry* geometry)
{
    const MorphBlock* b = BlockOf(geometry);
    return b ? b->count : 0;
}

bool MorphGeometrySetInterpolator(Geometry* geometry, int index, int startTarget, int endTarget, float time)
{
    MorphBlock* b = BlockOf(geometry);
    if (!b || index < 0 || index >= b->count) {
        ReportError("morph: no interpolator %d", index);
        return false;
    }
    const int targets = geometry->MorphTargetCount();
    // Written as !(time > 0) so that a NaN is refused too; isfinite then rules out infinity. Equal
    // start and end targets are allowed.
    if (startTarget < 0 || startTarget >= targets || endTarget < 0 || endTarget >= targets ||
        !(time > 0.0f) || !std::isfinite(time)) {
        ReportError("morph: interpolator from target %d to %d over %g s, on a geometry of %d targets", startTarget,
                    endTarget, double(time), targets);
        return false;
    }
    b->list[index] = MorphGeometryInterpolator{startTarget, endTarget, time};
    return true;
}

const MorphGeometryInterpolator* MorphGeometryGetInterpolator(const Geometry* geometry, int index)
{
    const MorphBlock* b = BlockOf(geometry);
    return b && index >= 0 && index < b->count ? &b->list[index] : nullptr;
}

// Copies the values, so later changes to the geometry's entry do not reach the atomic until this
// is called again. A null atomic, an absent list or a bad index all end in false with the atomic
// untouched.
bool MorphAtomicSetCurrentInterpolator(Atomic* atomic, int index)
{
    const MorphGeometryInterpolator* g = atomic ? MorphGeometryGetInterpolator(atomic->GetGeometry(), index) : nullptr;
    if (!g)
        return false;
    MorphInterpolator* ip = atomic->GetInterpolator();
    ip->startTarget = g->startTarget;
    ip->endTarget = g->endTarget;
    ip->time = g->time;
    // Position 0 shows the start target alone.
    ip->position = 0.0f;
    MorphAtomicMarkChanged(atomic);
    return true;
}

// Adds its two bits and keeps the other flags. Code that writes the interpolator's fields directly
// has to call this itself.
void MorphAtomicMarkChanged(Atomic* atomic)
{
    if (atomic)
        atomic->GetInterpolator()->flags |= InterpolatorDirtyInstance | InterpolatorDirtySphere;
}

bool MorphPluginAttach()
{
    return RegisterPlugin(ObjectKind::Geometry, int32_t(sizeof(MorphBlock)), kPluginIdMorph, Construct, Destruct,
                          Copy) >= 0;
}

}  // namespace kit
