// Drinking and eating: a ring of short upright water (or dust) jets around a
// centre point, drawn as textured crossed quads for a few seconds.
//
// SfxDrinkWater's jets climb 160 units a second from their own starting
// heights and fade to grey; SfxEatDust's jets stay on their base and bounce,
// their height |sin(6 t) x 900 / e^t| dying down with each jet's own phase
// t. Both draw in world space from the centre they were given, whatever node
// they hang under, and stop drawing at the end of their duration while
// staying where they are; a new Start shows them again.
//
// The ring's angles are radians: i x 360 / n plus a random offset of up to
// +-22.5 (so the jets are spread pseudo-randomly, not every 360/n degrees).
// Without spin the running ring leaves the offsets out, so the jets jump to
// i x 360 / n at the first update.
#pragma once

#include "w3dnode.h"

#include "kit/types.h"

#include <vector>

namespace kit {
class Clump;
class Texture;
}  // namespace kit

// What both rings share.
class SfxJetRing : public W3dNode {
    BK_DECLARE_CLASS(SfxJetRing)
public:
    ~SfxJetRing() override;

    // Stores everything (the duration as ticks), fetches the texture (none:
    // nothing drawn) and places the jets around the centre.
    void Setup(const kit::V3d& centre, BkUInt8 jetCount, float radius, float durationSeconds, const char* texture,
               BkInt32 spin, float spinSpeed);
    // Shows the jets from now on with fresh phases and angle offsets.
    void Start();
    void SetCentre(float x, float y, float z) { m_centre = {x, y, z}; }

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override;
    void Update() override;
    void Render() override;
    void AddToWorld() override;
    void RemoveFromWorld() override;

    bool IsRunning() const { return m_running; }
    BkUInt8 GetJetCount() const { return m_jetCount; }
    BkInt64 GetDuration() const { return m_duration; }
    BkInt64 GetElapsed() const { return m_elapsed; }
    const kit::V3d& GetCentre() const { return m_centre; }
    float GetRadius() const { return m_radius; }
    BkInt32 GetSpin() const { return m_spin; }
    float GetSpinSpeed() const { return m_spinSpeed; }
    kit::Texture* GetTexture() const { return m_texture; }
    const kit::V3d& GetJetPoint(size_t i) const { return m_points[i]; }
    float GetJetPhase(size_t i) const { return m_phases[i]; }
    float GetJetOffset(size_t i) const { return m_offsets[i]; }
    // The beam drawn up from the jet's point (along y).
    float GetJetHeight(size_t i) const;

protected:
    SfxJetRing();
    // The base of the jets below the centre.
    virtual float BaseDrop() const = 0;
    // A fresh phase for a jet.
    virtual float DrawPhase() const = 0;
    // The jet's point and height after its phase moved on.
    virtual void MoveJet(size_t i, float angle) = 0;
    virtual float JetHeight(size_t i) const = 0;
    virtual kit::Rgba JetColour() const = 0;

    // The ring's point at that angle (radians) for jet i, at the height y.
    kit::V3d RingPoint(size_t i, float angle, float y) const;

    kit::Clump* m_clump = nullptr;
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, 300.0f};
    bool m_running = false;
    BkInt32 m_spin = 0;
    float m_spinSpeed = 0.0f;
    BkInt64 m_elapsed = 0;
    BkInt64 m_start = 0;
    BkInt64 m_duration = 0;
    BkUInt8 m_jetCount = 0;
    float m_radius = 0.0f;
    kit::V3d m_centre{0.0f, 0.0f, 0.0f};
    kit::Texture* m_texture = nullptr;  // one reference
    std::vector<float> m_phases;        // per jet: seconds
    std::vector<float> m_offsets;       // per jet: the angle offset
    std::vector<kit::V3d> m_points;     // per jet: where its beam starts
    std::vector<float> m_heights;       // per jet: eating's bounce
};

class SfxDrinkWater : public SfxJetRing {
    BK_DECLARE_CLASS(SfxDrinkWater)
public:
    static constexpr const char* kTexture = "EA_DRINK_WATER_TEX";
    // Constructed and initialised; null when that fails.
    static SfxDrinkWater* Create();

    // The grey level of the fade at the current elapsed time.
    BkUInt8 Grey() const;

protected:
    SfxDrinkWater() = default;
    float BaseDrop() const override { return 150.0f; }
    float DrawPhase() const override;
    void MoveJet(size_t i, float angle) override;
    float JetHeight(size_t) const override { return 170.0f; }
    kit::Rgba JetColour() const override;
};

class SfxEatDust : public SfxJetRing {
    BK_DECLARE_CLASS(SfxEatDust)
public:
    static constexpr const char* kTexture = "SFXEATDUST_TEX";
    // Constructed and initialised (W3dNode::Init); null when that fails.
    static SfxEatDust* Make();

    // A jet's height at `seconds` of its phase.
    static float BounceHeight(float seconds);

protected:
    SfxEatDust() = default;
    float BaseDrop() const override { return 80.0f; }
    float DrawPhase() const override;
    void MoveJet(size_t i, float angle) override;
    float JetHeight(size_t i) const override { return m_heights[i]; }
    kit::Rgba JetColour() const override { return {200, 200, 255, 200}; }
};
