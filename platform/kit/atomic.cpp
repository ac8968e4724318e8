/*
 * Implements an object that places a geometry in the scene through a frame, and that a clump or a
 * world may hold. The bounding sphere is cached and worked out on demand; changes that can affect
 * it call NoteAtomicMoved. Geometry is shared by reference count, and rendering goes through a
 * callback for each atomic that defaults to one global renderer.
 */
#include "kit/atomic.h"

#include "kit/atomicindex.h"
#include "kit/clump.h"
#include "kit/geometry.h"
#include "kit/world.h"

#include <cmath>
#include <new>

namespace kit {

namespace {
Atomic::RenderCallback g_renderer = nullptr;
}

void SetAtomicRenderer(Atomic::RenderCallback renderer) { g_renderer = renderer; }

Atomic::Atomic() : FrameObject(FrameObjectType::Atomic) {}

Atomic* Atomic::Create()
{
    Atomic* a = new (std::nothrow) Atomic;
    if (!a)
        return nullptr;
    if (!PluginAccess::Construct(ObjectKind::Atomic, a)) {
        // Plain delete, not Destroy: plugin construction failed, so Destruct must not run, and
        // nothing is attached yet.
        delete a;
        return nullptr;
    }
    return a;
}

// Leaves the world and the clump first, so neither keeps a pointer to a dying atomic. Plugins are
// destructed while the geometry is still held.
void Atomic::Destroy()
{
    if (m_world)
        m_world->RemoveAtomic(this);
    if (m_clump)
        m_clump->RemoveAtomic(this);
    PluginAccess::Destruct(ObjectKind::Atomic, this);
    if (m_geometry)
        m_geometry->Destroy();
    delete this;
}

Atomic* Atomic::Clone() const
{
    Atomic* a = Create();
    if (!a)
        return nullptr;
    // Shares the geometry and marks the sphere dirty, so the cached sphere fields have to be
    // copied after it. Frame, clump and world are not carried over.
    a->SetGeometry(m_geometry);
    a->m_flags = m_flags;
    a->m_sphere = m_sphere;
    a->m_sphereDirty = m_sphereDirty;
    a->m_sphereGeometryChanges = m_sphereGeometryChanges;
    a->m_render = m_render;
    a->m_pipeline = m_pipeline;
    a->m_interpolator = m_interpolator;
    if (!PluginAccess::Copy(ObjectKind::Atomic, a, this)) {
        a->Destroy();
        return nullptr;
    }
    return a;
}

Atomic* Atomic::CloneWithGeometry() const
{
    Atomic* a = Clone();
    if (!a || !m_geometry)
        return a;
    Geometry* g = m_geometry->Clone();
    if (!g) {
        a->Destroy();
        return nullptr;
    }
    a->SetGeometry(g);
    // Gives up this method's own reference; SetGeometry has already taken one for the atomic.
    g->Destroy();
    return a;
}

World* Atomic::GetWorld() const { return m_world ? m_world : m_clump ? m_clump->GetWorld() : nullptr; }

Atomic* Atomic::SetFrame(Frame* frame)
{
    AttachToFrame(frame);
    return this;
}

Atomic* Atomic::SetGeometry(Geometry* geometry)
{
    // The new reference is taken before the old one is dropped, so setting the same geometry again
    // cannot free it.
    if (geometry)
        geometry->AddRef();
    if (m_geometry)
        m_geometry->Destroy();
    m_geometry = geometry;
    m_sphereDirty = true;
    NoteAtomicMoved(this);
    return this;
}

bool Atomic::IsBoundingSphereDirty() const
{
    // The change count catches edits made to a shared geometry without this atomic being told.
    return m_sphereDirty || (m_geometry && m_geometry->ChangeCount() != m_sphereGeometryChanges) ||
           (m_interpolator.flags & InterpolatorDirtySphere);
}

const Sphere* Atomic::GetBoundingSphere()
{
    if (!IsBoundingSphereDirty())
        return &m_sphere;
    m_sphere = Sphere{};
    if (m_geometry) {
        const MorphTarget* a = m_geometry->GetMorphTarget(m_interpolator.startTarget);
        const MorphTarget* b = m_geometry->GetMorphTarget(m_interpolator.endTarget);
        // A missing start target falls back to target 0; a missing end target means no blending.
        if (!a)
            a = m_geometry->GetMorphTarget(0);
        if (a && b && b != a) {
            // With radii 2 and 4 and position 0.25 the blended radius is 2 + 2 * 0.25 = 2.5.
            float t = m_interpolator.position;
            m_sphere.center = V3dLerp(a->sphere.center, b->sphere.center, t);
            m_sphere.radius = a->sphere.radius + (b->sphere.radius - a->sphere.radius) * t;
        } else if (a) {
            m_sphere = a->sphere;
        }
        m_sphereGeometryChanges = m_geometry->ChangeCount();
    }
    m_sphereDirty = false;
    m_interpolator.flags &= ~InterpolatorDirtySphere;
    return &m_sphere;
}

Atomic* Atomic::SetBoundingSphere(const Sphere& sphere)
{
    m_sphere = sphere;
    m_sphereDirty = false;
    m_interpolator.flags &= ~InterpolatorDirtySphere;
    // Records the current count, so the given sphere holds until the geometry next changes.
    if (m_geometry)
        m_sphereGeometryChanges = m_geometry->ChangeCount();
    NoteAtomicMoved(this);
    return this;
}

Atomic* Atomic::MarkBoundingSphereDirty()
{
    m_sphereDirty = true;
    NoteAtomicMoved(this);
    return this;
}

MorphInterpolator* Atomic::GetInterpolator()
{
    // The caller may write through the returned pointer unseen, so the change is noted in advance.
    NoteAtomicMoved(this);
    return &m_interpolator;
}

Atomic* Atomic::ClearInterpolatorFlags(uint32_t flags)
{
    // Noted only when the call really clears a dirty-sphere bit that was set.
    if (flags & m_interpolator.flags & InterpolatorDirtySphere)
        NoteAtomicMoved(this);
    m_interpolator.flags &= ~flags;
    return this;
}

Sphere Atomic::GetWorldBoundingSphere()
{
    Sphere s = *GetBoundingSphere();
    Frame* f = GetFrame();
    if (!f)
        return s;
    const Matrix* m = f->GetLTM();
    // The longest axis: one square root of the largest square.
    auto square = [](const V3d& v) { return v.x * v.x + v.y * v.y + v.z * v.z; };
    const float longest = std::fmax(square(m->right), std::fmax(square(m->up), square(m->at)));
    s.center = V3dTransformPoint(s.center, *m);
    // The largest axis scale keeps the sphere enclosing under uneven scaling: axis lengths 1, 2
    // and 3 have squares 1, 4 and 9, so a radius of 2 becomes 6.
    s.radius *= std::sqrt(longest);
    return s;
}

Atomic* Atomic::SetRenderCallback(RenderCallback callback)
{
    // Null restores the default, because Render calls the pointer without a test.
    m_render = callback ? callback : &Atomic::DefaultRender;
    return this;
}

Atomic* Atomic::Render() { return m_render(this); }

// The global is read at each call, so a renderer set later also serves existing atomics. With none
// set, nothing is drawn and the atomic is returned.
Atomic* Atomic::DefaultRender(Atomic* atomic) { return g_renderer ? g_renderer(atomic) : atomic; }

}  // namespace kit
