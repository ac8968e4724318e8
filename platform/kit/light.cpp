/*
 * Creates, copies and destroys lights together with their plug-in data. Create builds that data
 * after the object, and Destroy leaves world and clump before tearing it down.
 */
#include "kit/light.h"

#include "kit/clump.h"
#include "kit/world.h"

#include <new>

namespace kit {

Light::Light(int32_t type) : FrameObject(FrameObjectType::Light), m_type(type) {}

bool Light::IsValidType(int32_t type)
{
    return type == LightDirectional || type == LightAmbient || type == LightPoint || type == LightSpot ||
           type == LightSoftSpot;
}

Light* Light::Create(int32_t type)
{
    if (!IsValidType(type))
        return nullptr;
    Light* l = new (std::nothrow) Light(type);
    if (!l)
        return nullptr;
    if (!PluginAccess::Construct(ObjectKind::Light, l)) {
        // Construction of the plug-in data failed, so the light is deleted directly, without the
        // Destruct that Destroy would run.
        delete l;
        return nullptr;
    }
    return l;
}

void Light::Destroy()
{
    if (m_world)
        m_world->RemoveLight(this);
    if (m_clump)
        m_clump->RemoveLight(this);
    PluginAccess::Destruct(ObjectKind::Light, this);
    delete this;
}

Light* Light::Clone() const
{
    Light* l = Create(m_type);
    if (!l)
        return nullptr;
    l->m_color = m_color;
    l->m_radius = m_radius;
    l->m_cone = m_cone;
    l->m_flags = m_flags;
    // Create has already constructed the clone's plug-in data, so a failed copy goes through the
    // full Destroy.
    if (!PluginAccess::Copy(ObjectKind::Light, l, this)) {
        l->Destroy();
        return nullptr;
    }
    return l;
}

Light* Light::SetFrame(Frame* frame)
{
    AttachToFrame(frame);
    return this;
}

}  // namespace kit
