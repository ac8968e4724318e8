// The bulge of sand the burrowing creature raises: a morph object that loops
// a range of its keys while it follows a position, rises out of the ground,
// may bob, and sinks back after a delay, after which it leaves its parent and
// stops playing. It is the resource type "W3DBURROWERMORPH"; the creature
// loads two (moving under the sand, breaking out) and its skills place them,
// start their rise and sink and choose their key range.
#pragma once

#include "w3dmorphobject.h"

#include "kit/types.h"

class W3dBurrowerDeformation : public W3dMorphObject {
    BK_DECLARE_CLASS(W3dBurrowerDeformation)
public:
    // Bob height and rate: sin(5 x game seconds) x 100.
    static constexpr float kBobHeight = 100.0f;
    static constexpr float kBobRate = 5.0f;
    // SetPosition puts the bulge this far below and behind the point.
    static constexpr float kDrop = 200.0f;
    static constexpr float kBack = 500.0f;

    // Constructed and initialised; null when that fails.
    static W3dBurrowerDeformation* Create();
    W3dBurrowerDeformation() = default;

    BkString GetTypeTag() const override { return "W3DBURROWERMORPH"; }
    // Rise, sink, bob and placement, then the morph's blend and key loop;
    // nothing at all while the morph is not playing.
    void Update() override;

    // Position = (x, y - 200, z - 500).
    void SetPosition(const kit::V3d& point);
    // The frame back to the identity; the bulge comes up from -depth to 0
    // over `seconds` from now.
    void StartRise(float depth, float seconds);
    // `delay` seconds from now the bulge goes down from 0 to -depth over
    // `seconds`, then leaves its parent and stops playing.
    void StartSink(float depth, float seconds, float delay);

    // The vertical offset of the last update (0 when it moved nothing).
    float GetOffset() const { return m_offset; }
    const kit::V3d& GetPosition() const { return m_position; }

    BkInt32 m_bob = 0;
    BkInt32 m_rising = 0;
    float m_riseDepth = 0.0f;
    float m_riseDuration = 0.0f;
    double m_riseStart = 0.0;  // game seconds
    BkInt32 m_sinking = 0;
    float m_sinkDepth = 0.0f;
    float m_sinkDuration = 0.0f;
    float m_sinkDelay = 0.0f;
    double m_sinkRequest = 0.0;  // game seconds

private:
    kit::V3d m_position{0.0f, 0.0f, 0.0f};
    float m_offset = 0.0f;
};
