// The missile: flies in a straight line from a start point to an end point at
// a given speed and leaves its parent when the flight time has passed. It is
// drawn as an animated fireball billboard turned to the camera
// (TI_MISSILE_FIREBALL_WAT), a nose object (TI_MISSILE_FRONT3D_W3DOBJECT)
// and a smoke trail (TI_MISSILE_SMOKE_W3DPARTICLES) hanging under its frame,
// and a grey trail beam (TI_MISSILE_QUEUE_TEX) one tenth of the flight long
// that darkens from grey 90 to black over the flight.
//
// Every one of those resources may be missing: the missile then flies
// without that part. A flight of length 0 arrives at once: its position is
// the end point and it leaves at the next update.
#pragma once

#include "w3dnode.h"

#include "kit/types.h"

namespace kit {
class Clump;
class Texture;
}  // namespace kit
class WAnimatedTexture;
class WBillboardBase;

class W3dSfxMissile : public W3dNode {
    BK_DECLARE_CLASS(W3dSfxMissile)
public:
    static constexpr float kRadius = 600.0f;
    static constexpr float kTrailHalfWidth = 50.0f;

    // Constructed and initialised; null when that fails.
    static W3dSfxMissile* Create();
    ~W3dSfxMissile() override;

    // The flight from start to end at speed units a second; places the node
    // at the start and hangs the fireball, the nose and the smoke on it. The
    // caller then adds the node under the scene's root.
    void Setup(const kit::V3d& start, const kit::V3d& end, float speed);

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override;
    // Moves along the flight; leaves the parent once the flight time is over.
    void Update() override;
    // Turns the fireball to the camera and shows its frame of the moment.
    void PreRender() override;
    void Render() override;
    // The clock starts when the missile joins the world.
    void AddToWorld() override;
    void RemoveFromWorld() override;

    // The grey of the trail at this point of the flight (90 down to 0).
    BkUInt8 TrailGrey() const;

    const kit::V3d& GetPosition() const { return m_position; }
    const kit::V3d& GetStart() const { return m_startPoint; }
    const kit::V3d& GetEnd() const { return m_endPoint; }
    const kit::V3d& GetFlight() const { return m_flight; }
    const kit::V3d& GetHead() const { return m_head; }
    const kit::V3d& GetTail() const { return m_tail; }
    float GetLength() const { return m_length; }
    BkInt64 GetLifetime() const { return m_lifetime; }
    BkInt64 GetElapsed() const { return m_elapsed; }
    WBillboardBase* GetFireball() const { return m_fireball; }
    W3dNode* GetNose() const { return m_nose; }
    W3dNode* GetSmoke() const { return m_smoke; }
    kit::Texture* GetTrailTexture() const { return m_trailTexture; }

protected:
    W3dSfxMissile();

private:
    // Hangs a resource node under this node's frame, its at axis along the
    // flight, then turned and moved in its own frame.
    void Attach(W3dNode* child, float turn, const kit::V3d& move);

    kit::Clump* m_clump = nullptr;  // the bounding clump
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, kRadius};
    kit::V3d m_flight{0.0f, 0.0f, 0.0f};
    kit::V3d m_position{0.0f, 0.0f, 0.0f};
    kit::V3d m_startPoint{0.0f, 0.0f, 0.0f};
    kit::V3d m_endPoint{0.0f, 0.0f, 0.0f};
    kit::V3d m_head{0.0f, 0.0f, 0.0f};
    kit::V3d m_tail{0.0f, 0.0f, 0.0f};
    float m_length = 0.0f;
    BkInt64 m_lifetime = 0;
    BkInt64 m_startTime = 0;
    BkInt64 m_elapsed = 0;
    kit::Texture* m_trailTexture = nullptr;      // one reference
    WAnimatedTexture* m_fireballAnim = nullptr;  // one reference
    WBillboardBase* m_fireball = nullptr;        // owned
    W3dNode* m_nose = nullptr;                   // one reference
    W3dNode* m_smoke = nullptr;                  // one reference
};
