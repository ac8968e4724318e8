// The stage's footprint emitter: each footstep on sand lays one quad on the
// ground, 40 units long along the walk and 35 wide, that fades from alpha 150
// to 0 over its lifetime. The quads are borrowed from the footprint pool; a
// full pool gives up its oldest footprint. The emitter marks itself visible
// every frame, so footprints keep fading and drawing wherever the camera
// looks.
#pragma once

#include "w3dparticlesemitter.h"

#include "kit/types.h"

class W3dFootPrintParticlesEmitter : public W3dParticlesEmitter {
    BK_DECLARE_CLASS(W3dFootPrintParticlesEmitter)
public:
    static constexpr const char* kTexture = "FO_MARK_TEX";
    static constexpr kit::Rgba kStartColour{255, 255, 255, 150};
    static constexpr kit::Rgba kEndColour{255, 255, 255, 0};
    static constexpr kit::V3d kScale{35.0f, 40.0f, 35.0f};

    // A new emitter holding the footprint texture (none when it is missing);
    // null only when the node cannot be made.
    static W3dFootPrintParticlesEmitter* Create();
    // Stops its footprints and releases the texture.
    ~W3dFootPrintParticlesEmitter() override;

    // One footprint at the position, lying on the ground of that normal with
    // its long side along the forward direction, for `lifetime` ticks.
    // Nothing without the footprint pool.
    void AddFootPrint(const kit::V3d& position, const kit::V3d& normal, const kit::V3d& forward, BkInt64 lifetime);

    // Only marks the emitter visible in this frame.
    void Update() override;
    void EmitParticle(W3dParticleElement* element) override;
    void KillParticles() override;

protected:
    W3dFootPrintParticlesEmitter();

private:
    kit::Texture* m_texture = nullptr;  // one reference
    // The footprint being added.
    kit::V3d m_position;
    kit::V3d m_down;  // the negated ground normal
    kit::V3d m_forward;
    BkInt64 m_lifetime = 0;
};
