// Lights: scene nodes that own a kit light on a kit frame of their own. The
// four light classes are resource types; a level lists them by resource ID
// and each entry carries the light's colour and placement, which Load reads.
#pragma once

#include "w3dnode.h"

#include "kit/types.h"

#include <new>

namespace kit {
class Light;
}

class W3dLight : public W3dNode {
    BK_DECLARE_CLASS(W3dLight)
public:
    // Removes the children, destroys the kit light and then its frame.
    ~W3dLight() override;

    // A light resource has no copy of its own to make: the target, a light
    // of the same class, takes this light's colour, placement, radius and
    // cone angle; answers 1 (0 when the target is not a light).
    BkInt32 CloneInto(BkRoot* target) override;
    // Reads the level entry's payload (kW3dLightPayloadReals reals: colour R,
    // G, B, A; matrix right, up, at, position) and points the light along the
    // stored at vector with a horizontal right vector. A payload that ends
    // early changes nothing and answers 0.
    BkInt32 Load(BkStream* stream) override;
    // A light has no resource file: 1.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override;
    BkInt32 ForAllFrames(W3dNodeFrameCallback callback, void* data) override;
    // The kit light into, and out of, the kit world of the node's scene.
    void AddToWorld() override;
    void RemoveFromWorld() override;

    void SetRadius(float radius);
    void SetConeAngle(float degrees);
    kit::Light* GetKitLight() const { return m_light; }
    const kit::RgbaReal& GetColour() const { return m_colour; }

protected:
    // A kit light of the type, lighting atomics (kit flag 1), on a new frame.
    explicit W3dLight(BkInt32 kitType);

    kit::RgbaReal m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    kit::Light* m_light = nullptr;
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, 100.0f};
};

// Constructs a light of the class, then W3dNode::Init; the light is deleted
// (null answered) when either fails.
template <class Light>
Light* W3dCreateLight()
{
    Light* light = new (std::nothrow) Light();
    if (!light)
        return nullptr;
    if (!light->GetKitLight() || !light->Init()) {
        delete light;
        return nullptr;
    }
    return light;
}

// The reals of a light entry in a level file.
constexpr int kW3dLightPayloadReals = 16;

class W3dDirectionalLight : public W3dLight {
    BK_DECLARE_CLASS(W3dDirectionalLight)
public:
    // Constructed and initialised; null when that fails.
    static W3dDirectionalLight* Create();
    W3dDirectionalLight();
    BkString GetTypeTag() const override { return "W3DDIRECTIONALLIGHT"; }
};

class W3dAmbientLight : public W3dLight {
    BK_DECLARE_CLASS(W3dAmbientLight)
public:
    static W3dAmbientLight* Create();
    W3dAmbientLight();
    BkString GetTypeTag() const override { return "W3DAMBIENTLIGHT"; }
};

class W3dPointLight : public W3dLight {
    BK_DECLARE_CLASS(W3dPointLight)
public:
    // Kit light radius 1000000.
    static W3dPointLight* Create();
    W3dPointLight();
    BkString GetTypeTag() const override { return "W3DPOINTLIGHT"; }
};

// A spot light uses the kit's soft spot type.
class W3dSpotLight : public W3dLight {
    BK_DECLARE_CLASS(W3dSpotLight)
public:
    static W3dSpotLight* Create();
    W3dSpotLight();
    BkString GetTypeTag() const override { return "W3DSPOTLIGHT"; }
};
