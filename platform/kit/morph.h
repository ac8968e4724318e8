// Morphing: an atomic shows its geometry's morph targets blended two at a
// time. The atomic's interpolator (Atomic::GetInterpolator) names a start and
// an end target and a position 0..1; drawing blends positions and normals
// linearly between them, and the bounding sphere follows when the
// interpolator is marked changed.
//
// The morph plug-in (attached with AttachPlugin(PluginSet::Morph)) adds a
// list of interpolators to geometries: {start target, end target, time},
// which callers set up once and atomics take as their current interpolator.
#pragma once

#include <cstdint>

namespace kit {

class Atomic;
class Geometry;

constexpr uint32_t kPluginIdMorph = 0x117;

struct MorphGeometryInterpolator {
    int32_t startTarget = 0;
    int32_t endTarget = 0;
    float time = 1.0f;
};

// Gives the geometry `count` interpolators (replacing any it had), each from
// target 0 to target 1 (0 when it has one target) over 1 second. False for a
// count below 1, or when the plug-in is not attached.
bool MorphGeometryCreateInterpolators(Geometry* geometry, int count);
int MorphGeometryInterpolatorCount(const Geometry* geometry);
// Sets interpolator `index`; refused (one line) for a target the geometry
// does not have, an index out of range, or a time that is not above 0.
bool MorphGeometrySetInterpolator(Geometry* geometry, int index, int startTarget, int endTarget, float time);
const MorphGeometryInterpolator* MorphGeometryGetInterpolator(const Geometry* geometry, int index);

// The atomic's interpolator takes the geometry's interpolator `index`: its
// targets and time, position 0, marked changed.
bool MorphAtomicSetCurrentInterpolator(Atomic* atomic, int index);
// Marks the atomic's interpolator changed: the drawn vertices and the
// bounding sphere follow its start, end and position.
void MorphAtomicMarkChanged(Atomic* atomic);

bool MorphPluginAttach();

}  // namespace kit
