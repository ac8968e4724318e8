// The detection beam: a textured laser drawn from a point on its node along
// the node's forward (at) axis until it meets the scene, up to a longest
// length. When it touches an actor it reports it to the scheduler as two
// actor events between the touched actor and its target (the actor whose
// detector it is), so that scripts can react; the scheduler drops an event
// equal to one already queued, so a beam that keeps touching the same actor
// does not pile events up between deliveries. It follows the node it hangs
// under (an actor's node or the scene root). It draws nothing until its
// first hit: before that it has no end.
#pragma once

#include "bkref.h"
#include "w3dnode.h"

#include "kit/types.h"

namespace kit {
class Clump;
class Texture;
}  // namespace kit

class GrActor;

class SfxDetectionBeam : public W3dNode {
    BK_DECLARE_CLASS(SfxDetectionBeam)
public:
    static constexpr float kLongest = 2000.0f;
    // The event types: the touched actor collides with, or is hit by, the target.
    static constexpr BkInt32 kEventCollision = 8;
    static constexpr BkInt32 kEventHit = 10;

    // Constructed and initialised; null when that fails.
    static SfxDetectionBeam* Create();
    // The texture released, the children removed, the clump destroyed.
    ~SfxDetectionBeam() override;

    // The half width when > 0, the length when 0 < length < 2000, the colour
    // always, and the texture of that resource ID (none: nothing drawn).
    void SetParameters(float length, float width, const kit::Rgba& colour, const char* texture);
    // The events' other party; null is ignored.
    void SetTarget(GrActor* target);
    void SetEventCollision() { m_eventType = kEventCollision; }
    void SetEventHit() { m_eventType = kEventHit; }
    void SetSendEvents(bool send) { m_sendEvents = send; }
    // The beam's start relative to the node's world position.
    void SetOffset(const kit::V3d& offset) { m_offset = offset; }

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override;
    // Places the start and the direction, then casts the beam.
    void Update() override;
    void Render() override;
    void AddToWorld() override;
    void RemoveFromWorld() override;

    const kit::V3d& GetStart() const { return m_start; }
    const kit::V3d& GetBeam() const { return m_beam; }
    bool HasBeam() const { return m_hasBeam; }
    const kit::V3d& GetForward() const { return m_forward; }
    float GetMaxLength() const { return m_maxLength; }
    float GetWidth() const { return m_width; }
    const kit::Rgba& GetColour() const { return m_colour; }
    const kit::V3d& GetOffset() const { return m_offset; }
    kit::Texture* GetTexture() const { return m_texture; }
    BkInt32 GetEventType() const { return m_eventType; }
    bool GetSendEvents() const { return m_sendEvents; }
    // The target and the actor touched last, while they live.
    GrActor* GetTarget();
    GrActor* GetTouched();

protected:
    SfxDetectionBeam();

private:
    void Cast();

    kit::Clump* m_clump = nullptr;
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, kLongest};
    kit::V3d m_start{0.0f, 0.0f, 0.0f};
    kit::V3d m_beam{0.0f, 0.0f, 0.0f};
    bool m_hasBeam = false;
    kit::V3d m_forward{0.0f, 0.0f, 1.0f};
    kit::Texture* m_texture = nullptr;  // one reference
    float m_maxLength = kLongest;
    float m_width = 10.0f;
    kit::Rgba m_colour{250, 200, 200, 255};
    kit::V3d m_offset{0.0f, 0.0f, 0.0f};
    // Checked: either actor may go while the beam lives.
    BkRef m_target;
    BkRef m_touched;
    BkInt32 m_eventType = kEventCollision;
    bool m_sendEvents = true;
};
