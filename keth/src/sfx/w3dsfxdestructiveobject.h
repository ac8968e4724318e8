// The collapse of a pillar or a wall: smoke, falling deep sand and debris
// covering an object of width W, height H and depth D, scaled by an energy E,
// for a duration T. Up to eight self-stopping emitters hang under the node:
// two side smokes that drift apart at W per second, a high smoke H above the
// object's origin, a late smoke that joins at 0.2T, two falls of sand and two
// debris sources, the upper one sinking by 0.1H per second. Entering the
// world shakes the game camera about its view axis; at T the node leaves its
// parent with all its emitters.
#pragma once

#include "w3dnode.h"

#include "kit/types.h"

#include <string>

namespace kit {
class Clump;
}
class W3dSmokeGravityParticlesEmitterAutoStop;
class W3dSmokeParticlesEmitterAutoStop;

// What a destruction is made from (the script function fills the same record).
struct DestructiveObjectParams {
    float size[3] = {0.0f, 0.0f, 0.0f};  // W, H, D
    BkInt64 duration = 0;                 // T, counter ticks
    float energy = 0.0f;                  // E
    std::string smokeTexture;
    std::string deepSandTexture;
    std::string fragmentTexture;
    BkInt32 withSmoke = 0;
    BkInt32 withDeepSand = 0;
    BkInt32 withFragments = 0;
    BkInt32 withLateSmoke = 0;

    DestructiveObjectParams() { Init(); }
    // Size (200, 500, 200), 7 s, energy 1, the DE_ textures, every part on.
    void Init();
};

class W3dSfxDestructiveObject : public W3dNode {
    BK_DECLARE_CLASS(W3dSfxDestructiveObject)
public:
    static constexpr float kRadius = 700.0f;
    // The roll shake given to the game camera when the collapse starts.
    static constexpr float kShakeAmplitude = 6.0f;  // x E
    static constexpr float kShakeFrequency = 800.0f;
    static constexpr float kShakeDamping = 1.7f;
    static constexpr float kShakeDelay = 0.5f;

    // Constructed and initialised (the clump of radius 700); null when that fails.
    static W3dSfxDestructiveObject* Create();
    // Its children removed, the clump destroyed, the emitters released.
    ~W3dSfxDestructiveObject() override;

    // Builds the emitters of the record and attaches all but the late smoke.
    // Once only, before the node joins a scene; a second call changes nothing.
    void Setup(const DestructiveObjectParams& params);

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override;
    // The late smoke joins at 0.2T, the side clouds drift, the upper debris
    // sinks; after T the node leaves its parent.
    void Update() override;
    // Starts the clock and shakes a game camera.
    void AddToWorld() override;
    void RemoveFromWorld() override;

    W3dSmokeParticlesEmitterAutoStop* GetSmoke(int i) const { return m_smoke[i]; }  // 0..2
    W3dSmokeParticlesEmitterAutoStop* GetLateSmoke() const { return m_lateSmoke; }
    W3dSmokeGravityParticlesEmitterAutoStop* GetSand(int i) const { return m_sand[i]; }    // 0..1
    W3dSmokeGravityParticlesEmitterAutoStop* GetDebris(int i) const { return m_debris[i]; }  // 0..1
    BkInt32 IsLateSmokeAttached() const { return m_lateSmokeAttached; }
    BkInt64 GetDuration() const { return m_duration; }
    const float* GetSize() const { return m_size; }

private:
    W3dSfxDestructiveObject();
    // Attaches the emitter under the node's frame, moved by the offset.
    void Attach(W3dNode* emitter, const kit::V3d& offset);
    // Resets the emitter's frame and places it at the point.
    static void PlaceAt(W3dNode* emitter, const kit::V3d& point);

    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, kRadius};
    kit::Clump* m_clump = nullptr;
    BkInt64 m_duration = 0;
    BkInt64 m_lateSmokeTime = 0;
    float m_energy = 0.0f;
    float m_size[3] = {0.0f, 0.0f, 0.0f};
    float m_half[3] = {0.0f, 0.0f, 0.0f};
    BkInt32 m_withSmoke = 0, m_withDeepSand = 0, m_withFragments = 0, m_withLateSmoke = 0;
    BkInt32 m_setUp = 0;
    // One reference each; null for a part not asked for.
    W3dSmokeParticlesEmitterAutoStop* m_smoke[3] = {nullptr, nullptr, nullptr};
    W3dSmokeParticlesEmitterAutoStop* m_lateSmoke = nullptr;
    W3dSmokeGravityParticlesEmitterAutoStop* m_sand[2] = {nullptr, nullptr};
    W3dSmokeGravityParticlesEmitterAutoStop* m_debris[2] = {nullptr, nullptr};
    BkInt32 m_lateSmokeAttached = 0;
    BkInt64 m_start = 0;
    BkInt64 m_elapsed = 0;
};
