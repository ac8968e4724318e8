// Particle emitters: scene nodes that spawn short-lived camera-facing quads.
// The particles live in the shared pools (w3dparticlepools.h); an emitter only
// works out how many particles are due on the game clock, takes that many
// slots from its pool (the pool recycles its oldest when full) and fills them
// from its parameters. An emitter's particles are drawn only while the world
// render meets the emitter's visibility clump (a sphere of radius 300 about
// its frame), except those of the no-cull emitter.
#pragma once

#include "w3dnode.h"

#include "kit/matrix.h"

#include <string>
#include <vector>

namespace kit {
class Texture;
class World;
}  // namespace kit
struct W3dParticleElement;

class W3dParticlesEmitter : public W3dNode {
    BK_DECLARE_CLASS(W3dParticlesEmitter)
public:
    // Removes the children; destroys the visibility clump and its frame.
    ~W3dParticlesEmitter() override;

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    // The visibility clump's frame.
    kit::Frame* GetFrame() override;
    // The visibility clump joins the world of the node's scene; the emission
    // clock restarts (the emitted count is kept).
    void AddToWorld() override;
    // Kills the emitter's particles, then the clump leaves its world.
    void RemoveFromWorld() override;

    // Switching on from off restarts the emission clock and the count.
    virtual void SetEmitting(BkInt32 on);
    // Fills one pool element (the pool's element class of this emitter).
    virtual void EmitParticle(W3dParticleElement* element) = 0;
    // Stops this emitter's live particles in its pool.
    virtual void KillParticles() {}

    // Read by the particles every frame: the downward acceleration (units per
    // second squared) and the orientation applied to smoke offsets (null when
    // the emitter has none).
    virtual float GetGravity() const { return 0.0f; }
    virtual const kit::Matrix* GetOrientationMatrix() const { return nullptr; }

    // AddToWorld, then SetEmitting(1): the auto-stop emitters' AddToWorld.
    void AddToWorldAndStart();
    kit::Clump* GetVisibilityClump() const { return m_clump; }
    // The kit world the visibility clump is in, or null.
    kit::World* GetWorld() const;

    BkInt32 m_emitting = 0;
    BkInt64 m_emissionStart = 0;
    BkUInt32 m_emitted = 0;

protected:
    W3dParticlesEmitter();
    // The number of particles due now at `rate` per second since the emission
    // start, added to the emitted count. Zero for a rate that is not positive.
    BkUInt32 CountDue(float rate);
    // Texture entry trunc(count x random) of the list, or null.
    static kit::Texture* PickTexture(const std::vector<kit::Texture*>& textures);
    // B + (A - B) x random per axis, plus `origin`.
    static kit::V3d PointInBox(const kit::V3d& a, const kit::V3d& b, const kit::V3d& origin);
    // The world position of the emitter's frame.
    kit::V3d WorldPosition();
    // Element set-up shared by every particle: world, age, lifetime, owner, birth.
    void StartElement(W3dParticleElement* element, BkInt64 lifetime);
    // The textures named, each held with one reference (names not found skipped).
    static void AddTextures(std::vector<kit::Texture*>& textures, const std::vector<std::string>& names);
    static void ReleaseTextures(std::vector<kit::Texture*>& textures);

    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, 300.0f};
    kit::Clump* m_clump = nullptr;
};

// The end of every emitter's Create: the new emitter when its visibility
// clump exists and its Init succeeds, else null (the object deleted).
template <class Emitter>
Emitter* W3dFinishEmitter(Emitter* emitter)
{
    if (!emitter)
        return nullptr;
    if (!emitter->GetVisibilityClump() || !emitter->Init()) {
        delete emitter;
        return nullptr;
    }
    return emitter;
}

// Smoke: puffs that rise, sway, change colour and grow.
struct W3dSmokeEmitterParams {
    float rate = 0.0f;                // particles per second
    kit::V3d boxA, boxB;              // spawn box corners, relative to the emitter
    BkInt64 lifetime = 0;             // ticks
    float rise = 0.0f;                // units per second upwards
    float swayAmplitude = 0.0f;
    float swayFrequency = 0.0f;
    float size = 0.0f;                // scale = size + growth x age in seconds
    float growth = 0.0f;
    kit::Rgba colourStart, colourEnd;
    const std::vector<std::string>* textures = nullptr;
    W3dNode* orientationNode = nullptr;         // when set, orientationMatrix is read
    const kit::Matrix* orientationMatrix = nullptr;
};

struct W3dSmokeEmitterAutoStopParams : W3dSmokeEmitterParams {
    BkInt64 duration = 0;  // ticks of emission
};

class W3dSmokeParticlesEmitter : public W3dParticlesEmitter {
    BK_DECLARE_CLASS(W3dSmokeParticlesEmitter)
public:
    static W3dSmokeParticlesEmitter* Create();
    // Kills its particles, releases its textures.
    ~W3dSmokeParticlesEmitter() override;

    // Copies the record and looks its textures up; they replace the
    // previous list (each held once).
    void SetParameters(const W3dSmokeEmitterParams& params);
    // Rate emission from the smoke pool while emitting.
    void Update() override;
    void EmitParticle(W3dParticleElement* element) override;
    void KillParticles() override;
    const kit::Matrix* GetOrientationMatrix() const override { return m_hasOrientation ? &m_orientation : nullptr; }

    const W3dSmokeEmitterParams& GetParameters() const { return m_params; }
    const std::vector<kit::Texture*>& GetTextures() const { return m_textures; }
    // Takes the particles due now from the smoke pool (an emitter of another
    // pool's particles takes them from its own).
    virtual void EmitDue();

protected:
    W3dSmokeParticlesEmitter() = default;
    // Fills a timed quad holder with its start at `origin` + a box point.
    void EmitAt(W3dParticleElement* element, const kit::V3d& origin);

    W3dSmokeEmitterParams m_params;
    std::vector<kit::Texture*> m_textures;
    BkInt32 m_hasOrientation = 0;
    kit::Matrix m_orientation;
};

// Emits for a duration, then removes itself from its parent once its last
// particle has had time to die (duration + lifetime after the start).
class W3dSmokeParticlesEmitterAutoStop : public W3dSmokeParticlesEmitter {
    BK_DECLARE_CLASS(W3dSmokeParticlesEmitterAutoStop)
public:
    static W3dSmokeParticlesEmitterAutoStop* Create();
    void SetParameters(const W3dSmokeEmitterAutoStopParams& params);
    void Update() override;
    void AddToWorld() override { AddToWorldAndStart(); }

    BkInt64 m_duration = 0;

protected:
    W3dSmokeParticlesEmitterAutoStop() = default;
};

// Bursts drawn wherever the camera looks: its particles come only from
// EmitBurst, at the burst position.
class W3dSmokeParticlesEmitterNoCull : public W3dSmokeParticlesEmitter {
    BK_DECLARE_CLASS(W3dSmokeParticlesEmitterNoCull)
public:
    static W3dSmokeParticlesEmitterNoCull* Create();
    // Marks the node visible in this frame.
    void Update() override;
    void EmitParticle(W3dParticleElement* element) override;
    // Up to `count` particles at once at the position.
    void EmitBurst(BkUInt32 count, const kit::V3d& position);

    kit::V3d m_burstPosition;

protected:
    W3dSmokeParticlesEmitterNoCull() = default;
};

// Sparks thrown in a square cone about the emitter's at axis, falling under gravity.
struct W3dGravityEmitterParams {
    float rate = 0.0f;
    kit::V3d boxA, boxB;
    BkInt64 lifetime = 0;
    float speed = 0.0f;
    float gravity = 0.0f;             // downward, units per second squared
    float coneMin = 0.0f, coneMax = 0.0f;  // degrees
    float sizeMin = 0.0f, sizeMax = 0.0f;
    kit::Rgba colourStart, colourEnd;
    std::vector<std::string> textures;
};

class W3dGravityParticlesEmitter : public W3dParticlesEmitter {
    BK_DECLARE_CLASS(W3dGravityParticlesEmitter)
public:
    static W3dGravityParticlesEmitter* Create();
    ~W3dGravityParticlesEmitter() override;

    void SetParameters(const W3dGravityEmitterParams& params);
    void Update() override;
    void EmitParticle(W3dParticleElement* element) override;
    void KillParticles() override;
    float GetGravity() const override { return m_params.gravity; }

    const W3dGravityEmitterParams& GetParameters() const { return m_params; }
    const std::vector<kit::Texture*>& GetTextures() const { return m_textures; }
    // Takes the particles due now from the gravity pool.
    void EmitDue();

protected:
    W3dGravityParticlesEmitter() = default;

    W3dGravityEmitterParams m_params;
    std::vector<kit::Texture*> m_textures;
};

class W3dGravityParticlesEmitterAutoStop : public W3dGravityParticlesEmitter {
    BK_DECLARE_CLASS(W3dGravityParticlesEmitterAutoStop)
public:
    static W3dGravityParticlesEmitterAutoStop* Create();
    void Update() override;
    void AddToWorld() override { AddToWorldAndStart(); }

    // Set directly by its creator.
    BkInt64 m_duration = 0;

protected:
    W3dGravityParticlesEmitterAutoStop() = default;
};

// The `gravity` test command asks the game for the hero's scene node through
// this query; without one (or without a hero) the command does nothing.
using W3dHeroNodeQuery = W3dNode* (*)();
void W3dSetHeroNodeQuery(W3dHeroNodeQuery query);
W3dHeroNodeQuery W3dGetHeroNodeQuery();
