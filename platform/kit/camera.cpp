/*
 * Makes, copies and destroys cameras, with plug-in data built and torn down alongside the object
 * itself.
 */
#include "kit/camera.h"

#include "kit/clump.h"
#include "kit/world.h"

#include <new>

namespace kit {

Camera::Camera() : FrameObject(FrameObjectType::Camera) {}

Camera* Camera::Create()
{
    Camera* c = new (std::nothrow) Camera;
    if (!c)
        return nullptr;
    if (!PluginAccess::Construct(ObjectKind::Camera, c)) {
        // Plain delete and not Destroy(), which would also destruct plug-in data whose
        // construction has just failed.
        delete c;
        return nullptr;
    }
    return c;
}

void Camera::Destroy()
{
    if (m_world)
        m_world->RemoveCamera(this);
    if (m_clump)
        m_clump->RemoveCamera(this);
    PluginAccess::Destruct(ObjectKind::Camera, this);
    delete this;
}

Camera* Camera::Clone() const
{
    Camera* c = Create();
    if (!c)
        return nullptr;
    c->m_window = m_window;
    c->m_offset = m_offset;
    c->m_near = m_near;
    c->m_far = m_far;
    c->m_fog = m_fog;
    c->m_projection = m_projection;
    // Both rasters are shared with the original by pointer, while the copy's clump and world links
    // stay null.
    c->m_raster = m_raster;
    c->m_zRaster = m_zRaster;
    if (!PluginAccess::Copy(ObjectKind::Camera, c, this)) {
        c->Destroy();
        return nullptr;
    }
    return c;
}

Camera* Camera::SetFrame(Frame* frame)
{
    AttachToFrame(frame);
    return this;
}

}  // namespace kit
