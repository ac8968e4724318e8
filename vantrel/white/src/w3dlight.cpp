/*
 * Implements the scene-node lights: each owns one kit light and the frame that places it, made
 * together in the base constructor and destroyed together. The resource factories reach the four
 * concrete classes by type tag, Create turns away a light whose kit objects could not be made, and
 * Load then fills in colour and placement from the level entry. A null m_light marks failed
 * construction, so CloneInto, Load and the setters test for it, directly or through GetFrame.
 * AddToWorld and RemoveFromWorld move the kit light alone.
 */
#include "w3dlight.h"

#include "bkclassidregistry.h"
#include "bkframe.h"
#include "bklink.h"
#include "bkstream.h"
#include "resourcemanager.h"
#include "w3dscenehooks.h"

#include "kit/frame.h"
#include "kit/light.h"
#include "kit/matrix.h"
#include "kit/world.h"

#include <new>

BK_LINK_HOOK(w3dlight)

BK_IMPLEMENT_CLASS(W3dLight, W3dNode)
BK_IMPLEMENT_CLASS(W3dDirectionalLight, W3dLight)
BK_IMPLEMENT_CLASS(W3dAmbientLight, W3dLight)
BK_IMPLEMENT_CLASS(W3dPointLight, W3dLight)
BK_IMPLEMENT_CLASS(W3dSpotLight, W3dLight)

BK_REGISTER_CLASS_ID(W3dLight, BkClassId::W3dLight)

namespace {

// Wrappers are needed because C++ does not convert a pointer to a function returning a derived
// class pointer into one returning BkRoot*.
BkRoot* CreateDirectional() { return W3dDirectionalLight::Create(); }
BkRoot* CreateAmbient() { return W3dAmbientLight::Create(); }
BkRoot* CreatePoint() { return W3dPointLight::Create(); }
BkRoot* CreateSpot() { return W3dSpotLight::Create(); }

}  // namespace

BK_REGISTER_RESOURCE_FACTORY(W3dDirectionalLight, "W3DDIRECTIONALLIGHT", &CreateDirectional)
BK_REGISTER_RESOURCE_FACTORY(W3dAmbientLight, "W3DAMBIENTLIGHT", &CreateAmbient)
BK_REGISTER_RESOURCE_FACTORY(W3dPointLight, "W3DPOINTLIGHT", &CreatePoint)
BK_REGISTER_RESOURCE_FACTORY(W3dSpotLight, "W3DSPOTLIGHT", &CreateSpot)

W3dLight::W3dLight(BkInt32 kitType)
{
    m_light = kit::Light::Create(kitType);
    kit::Frame* frame = kit::Frame::Create();
    // Both objects or neither: when one cannot be made the other is destroyed, and the null
    // m_light is what W3dCreateLight checks before it calls Init.
    if (!m_light || !frame) {
        if (m_light)
            m_light->Destroy();
        if (frame)
            frame->Destroy();
        m_light = nullptr;
        return;
    }
    m_light->SetFlags(kit::LightLightsAtomics);
    m_light->SetColor(m_colour);
    m_light->SetFrame(frame);
}

W3dLight::~W3dLight()
{
    RemoveAllChildren();
    if (m_light) {
        // The frame is reached only through the light, so its pointer must be fetched before the
        // light is destroyed.
        kit::Frame* frame = m_light->GetFrame();
        m_light->Destroy();
        if (frame)
            frame->Destroy();
    }
}

kit::Frame* W3dLight::GetFrame() { return m_light ? m_light->GetFrame() : nullptr; }

// Copies values into the target's own kit light and frame; the two lights share neither, so each
// can be destroyed without regard to the other.
BkInt32 W3dLight::CloneInto(BkRoot* target)
{
    W3dLight* light = BkCast<W3dLight>(target);
    if (!light || !light->m_light || !m_light)
        return 0;
    light->m_colour = m_colour;
    light->m_light->SetColor(m_colour);
    light->m_light->SetRadius(m_light->GetRadius());
    light->m_light->SetConeAngle(m_light->GetConeAngle());
    kit::Frame* from = GetFrame();
    kit::Frame* to = light->GetFrame();
    if (from && to) {
        *to->GetMatrix() = *from->GetMatrix();
        // The matrix was written through its pointer, so the frame has to be told that it changed.
        to->UpdateObjects();
    }
    return 1;
}

BkInt32 W3dLight::Load(BkStream* stream)
{
    // Read the whole entry first, so that a short one leaves the light as it was.
    BkReal v[kW3dLightPayloadReals];
    for (BkReal& r : v)
        if (!stream || !stream->ReadReal(r))
            return 0;
    // A light without a frame also answers 0, but the entry's reals have been consumed by then.
    kit::Frame* frame = GetFrame();
    if (!frame)
        return 0;

    m_colour = {v[0], v[1], v[2], v[3]};
    m_light->SetColor(m_colour);

    kit::Matrix* m = frame->GetMatrix();
    m->right = {v[4], v[5], v[6]};
    m->up = {v[7], v[8], v[9]};
    m->at = {v[10], v[11], v[12]};
    m->pos = {v[13], v[14], v[15]};
    frame->UpdateObjects();

    // The light shines along the stored at vector; any roll in the stored
    // right and up vectors is dropped.
    kit::V3d at;
    // Only the length changes here: a stored at of (0, 0, 5) becomes (0, 0, 1).
    kit::V3dNormalize(&at, m->at);
    m->at = at;
    // The stored right and up need not be unit length or perpendicular to at, so the matrix must
    // not claim to be orthonormal.
    m->flags &= ~kit::MatrixOrthonormal;
    frame->UpdateObjects();
    BkFrameSetAtDirection(frame, at);
    return 1;
}

BkInt32 W3dLight::LoadResource(BkStream*, const char*) { return 1; }

// Visits this light's own frame and not those of its children; a non-zero answer from the callback
// becomes 1.
BkInt32 W3dLight::ForAllFrames(W3dNodeFrameCallback callback, void* data)
{
    return callback(this, GetFrame(), data) ? 1 : 0;
}

void W3dLight::AddToWorld()
{
    if (kit::World* world = W3dGetSceneKitWorld(GetScene()))
        world->AddLight(m_light);
}

void W3dLight::RemoveFromWorld()
{
    // The world the light is in: the scene's, unless the level went first.
    if (kit::World* world = m_light ? m_light->GetWorld() : nullptr)
        world->RemoveLight(m_light);
}

// Does nothing without a kit light, so the point light's constructor can call it even when the
// base constructor failed to make one.
void W3dLight::SetRadius(float radius)
{
    if (m_light)
        m_light->SetRadius(radius);
}

void W3dLight::SetConeAngle(float degrees)
{
    if (m_light)
        m_light->SetConeAngle(degrees);
}

W3dDirectionalLight::W3dDirectionalLight() : W3dLight(kit::LightDirectional) {}
W3dDirectionalLight* W3dDirectionalLight::Create() { return W3dCreateLight<W3dDirectionalLight>(); }

W3dAmbientLight::W3dAmbientLight() : W3dLight(kit::LightAmbient) {}
W3dAmbientLight* W3dAmbientLight::Create() { return W3dCreateLight<W3dAmbientLight>(); }

W3dPointLight::W3dPointLight() : W3dLight(kit::LightPoint)
{
    SetRadius(1000000.0f);
}
W3dPointLight* W3dPointLight::Create() { return W3dCreateLight<W3dPointLight>(); }

W3dSpotLight::W3dSpotLight() : W3dLight(kit::LightSoftSpot) {}
W3dSpotLight* W3dSpotLight::Create() { return W3dCreateLight<W3dSpotLight>(); }
