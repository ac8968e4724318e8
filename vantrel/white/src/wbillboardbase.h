// Billboards: a textured, coloured quad that turns to face a direction
// (usually the camera's). WBillboardBase is not a scene node: it is one kit
// atomic with its own frame, which particles, effects and W3dBillboard place
// in a kit world or clump and draw themselves. Reference counted; its atomic
// names it as owner, so the quad is never picked as a scene node.
#pragma once

#include "w3dbase.h"

#include "kit/types.h"

namespace kit {
class Atomic;
class Clump;
class Frame;
class Material;
class Texture;
class World;
}  // namespace kit

class WBillboardBase : public W3dBase {
    BK_DECLARE_CLASS(WBillboardBase)
public:
    // The unit quad in the xy plane facing -z (4 vertices, 2 triangles,
    // geometry flags 92), one material, the atomic with the render flag only.
    WBillboardBase();
    // Out of its world, or else out of its clump; the atomic and its frame go.
    ~WBillboardBase() override;

    // Turns the quad so that it faces along `direction` (its at axis becomes
    // -direction, its up axis as near world y as can be), keeps the position
    // and applies the stored scale. A direction within 0.01 of zero on every
    // axis is ignored; one along world y takes world x as its right axis.
    void OrientAlong(const kit::V3d& direction);
    // The same, the right axis taken from `up` x at.
    void OrientAlongWithUp(const kit::V3d& direction, const kit::V3d& up);
    // OrientAlong the at vector of the current camera node (nothing without one).
    void FaceCamera();
    // SetPosition(point), m_scale = scale, then FaceCamera: the same matrix,
    // written once when the turn is the one worked out last.
    void PlaceFacingCamera(const kit::V3d& point, const kit::V3d& scale);

    void SetTexture(kit::Texture* texture);
    void SetColor(BkUInt8 r, BkUInt8 g, BkUInt8 b, BkUInt8 a);
    void SetColor(const kit::Rgba& colour) { SetColor(colour.r, colour.g, colour.b, colour.a); }
    // Keeps red, green and blue.
    void SetAlpha(BkUInt8 a);
    kit::Rgba GetColor() const;
    // The frame at the identity, translated to the point: orientation and
    // scale are lost until the next orientation.
    void SetPosition(const kit::V3d& point);

    void AddToWorld(kit::World* world);
    void RemoveFromWorld(kit::World* world);
    kit::World* GetWorld() const;
    void AddToClump(kit::Clump* clump);
    void RemoveFromClump(kit::Clump* clump);
    // Draws the atomic through its render callback.
    void Render();

    // For drawing and reading: the atomic keeps the frame and the geometry
    // made with it, whose material the quad writes directly.
    kit::Atomic* GetAtomic() const { return m_atomic; }
    kit::Frame* GetFrame() const;

    // Applied after each orientation.
    kit::V3d m_scale{1.0f, 1.0f, 1.0f};

private:
    void SetRotation(const kit::V3d& right, const kit::V3d& up, const kit::V3d& at);

    kit::Atomic* m_atomic = nullptr;
    kit::Frame* m_frame = nullptr;        // the atomic's
    kit::Material* m_material = nullptr;  // its geometry's one material
};

// One pass of camera-facing quads (a particle pool's pre-render): while it
// lives, FaceCamera and PlaceFacingCamera take the current camera's at vector
// asked once as it began, instead of asking the camera per quad. Passes nest.
class WCameraFacingPass {
public:
    WCameraFacingPass();
    ~WCameraFacingPass();
    WCameraFacingPass(const WCameraFacingPass&) = delete;
    WCameraFacingPass& operator=(const WCameraFacingPass&) = delete;

    struct Facing {
        bool hasCamera = false;
        kit::V3d at;
    };

private:
    const Facing* m_outer;
    Facing m_pass;
};

// Billboards whose texture or colour an effect changes as it runs; no
// behaviour of their own.
class W3dDynamicBillboard : public WBillboardBase {
    BK_DECLARE_CLASS(W3dDynamicBillboard)
};

// The "WANIMBILLBOARD" resource: a dynamic billboard; its factory loads nothing.
class WAnimBillboard : public W3dDynamicBillboard {
    BK_DECLARE_CLASS(WAnimBillboard)
public:
    // Nothing to read or copy: the resource is a fresh quad.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkInt32 CloneInto(BkRoot* target) override;
    BkString GetTypeTag() const override { return "WANIMBILLBOARD"; }
};

// Releases the billboard (deleting it at zero) when not null.
void WReleaseBillboard(WBillboardBase* billboard);
