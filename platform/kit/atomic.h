// Atomics: one geometry placed by a frame, the unit the kit draws and tests
// for collision. An atomic shares its geometry by reference.
#pragma once

#include "kit/frame.h"
#include "kit/types.h"

#include <cstdint>
#include <vector>

namespace kit {

class Clump;
class Geometry;
class Pipeline;
class World;

enum : uint32_t {
    AtomicCollisionTest = 0x1,  // seen by line and sphere queries
    AtomicRender = 0x4,         // drawn by clump and world renders
};

// The morph state of an atomic: it shows its geometry's start target blended
// towards its end target by `position` (0..1).
enum : uint32_t {
    InterpolatorDirtyInstance = 0x1,  // the blended vertices must be rebuilt
    InterpolatorDirtySphere = 0x2,    // the bounding sphere must be recomputed
};
struct MorphInterpolator {
    int startTarget = 0;
    int endTarget = 0;
    float time = 1.0f;      // duration of the blend, kept for the caller
    float position = 0.0f;  // 0 shows the start target, 1 the end target
    uint32_t flags = 0;
};

class Atomic : public FrameObject {
public:
    using RenderCallback = Atomic* (*)(Atomic* atomic);

    // Flags collision test and render, no frame, no geometry.
    static Atomic* Create();
    // Leaves its clump and its world, releases its geometry; the frame is not
    // destroyed.
    void Destroy();
    // A copy that shares the geometry and keeps flags, sphere, render
    // callback, pipeline and morph state, with plug-in data through the copy
    // callbacks; no frame, no clump.
    Atomic* Clone() const;
    // As Clone, with a deep copy of the geometry (Geometry::Clone), so that
    // the copy can change without touching the source.
    Atomic* CloneWithGeometry() const;

    Atomic* SetFrame(Frame* frame);
    Geometry* GetGeometry() const { return m_geometry; }
    // Takes a reference on the new geometry, releases the old one and marks
    // the bounding sphere out of date.
    Atomic* SetGeometry(Geometry* geometry);
    uint32_t GetFlags() const { return m_flags; }
    Atomic* SetFlags(uint32_t flags)
    {
        m_flags = flags;
        return this;
    }
    Clump* GetClump() const { return m_clump; }
    // The world the atomic is in: the one it was added to by itself, or its
    // clump's; null when none.
    World* GetWorld() const;

    // The bounding sphere in model space. It is recomputed from the geometry's
    // morph targets (blended as the interpolator says) when it is out of date:
    // after SetGeometry, a geometry change (Geometry::Unlock), or
    // MarkBoundingSphereDirty.
    const Sphere* GetBoundingSphere();
    // Sets the sphere; it stays until the next change marks it out of date.
    Atomic* SetBoundingSphere(const Sphere& sphere);
    Atomic* MarkBoundingSphereDirty();
    bool IsBoundingSphereDirty() const;
    // The bounding sphere placed by the frame's world matrix (radius scaled by
    // the longest axis).
    Sphere GetWorldBoundingSphere();

    RenderCallback GetRenderCallback() const { return m_render; }
    // Null restores the default callback.
    Atomic* SetRenderCallback(RenderCallback callback);
    // Draws the atomic now through its render callback.
    Atomic* Render();
    // The default callback: hands the atomic to the renderer installed with
    // SetAtomicRenderer (the render device); nothing without one.
    static Atomic* DefaultRender(Atomic* atomic);

    // Null means the kit's default atomic pipeline.
    Pipeline* GetPipeline() const { return m_pipeline; }
    Atomic* SetPipeline(Pipeline* pipeline)
    {
        m_pipeline = pipeline;
        return this;
    }
    // The writable interpolator: handing it out counts as a change of the
    // bounding sphere (as a frame's writable matrix counts as a move), so a
    // caller may write through it at once; one that keeps the pointer and
    // writes later calls MorphAtomicMarkChanged afterwards.
    MorphInterpolator* GetInterpolator();
    const MorphInterpolator* GetInterpolator() const { return &m_interpolator; }
    // Clears interpolator flags without counting as a change of the sphere
    // unless InterpolatorDirtySphere is among them (the renderer's note that
    // the blended vertices are current).
    Atomic* ClearInterpolatorFlags(uint32_t flags);

private:
    friend class Clump;
    friend class World;
    friend struct WorldAccess;
    friend class AtomicIndex;
    Atomic();
    ~Atomic() = default;

    Geometry* m_geometry = nullptr;
    uint32_t m_flags = AtomicCollisionTest | AtomicRender;
    Clump* m_clump = nullptr;
    World* m_world = nullptr;  // added by itself (an atomic of no clump)
    Sphere m_sphere;
    bool m_sphereDirty = true;
    uint32_t m_sphereGeometryChanges = 0;
    RenderCallback m_render = &Atomic::DefaultRender;
    Pipeline* m_pipeline = nullptr;
    MorphInterpolator m_interpolator;
    // The sectors a world render last found this atomic's sphere in (indices
    // into that world's sectors), the sphere and the world (by its serial)
    // they were found for: kept while the sphere stays the same.
    uint64_t m_sectoredWorld = 0;
    Sphere m_sectoredSphere{};
    std::vector<int32_t, Allocator<int32_t>> m_sectored;
    // Its place in its world's atomic index (atomicindex.h), and the index
    // pass in which it was last noted as possibly moved.
    int32_t m_indexSlot = -1;
    uint64_t m_indexMark = 0;
};

// The render device's drawing of one atomic (through its pipeline).
void SetAtomicRenderer(Atomic::RenderCallback renderer);

}  // namespace kit
