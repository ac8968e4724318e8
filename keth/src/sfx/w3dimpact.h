// Bullet impacts: the short burst where a shot hits something. After its
// delay an impact attaches its emitters once: smoke (engine smoke), fragments
// and sparks (gravity smoke), each from its row of the emitter table scaled
// by the impact's size S. The smoke and fragments start 5 units along the
// direction from the point, the sparks at the point. On a wall a bullet mark,
// turned at random about the direction, fades on the wall for the impact's
// life. At delay + life the impact leaves its parent.
//
// Impacts have no Create: the shots construct them, call Setup and attach
// them under the scene root, which holds their only reference. A Setup
// without a record or with S <= 0 builds nothing; such an impact does
// nothing, attached or not.
#pragma once

#include "w3dnode.h"

#include "kit/types.h"

#include <string>

namespace kit {
class Clump;
class Texture;
}  // namespace kit
class W3dSmokeGravityParticlesEmitterAutoStop;
class W3dSmokeParticlesEmitterAutoStop;
class WBillboardBase;

// What the two impact records share.
struct ImpactParams {
    kit::V3d position;
    kit::V3d direction{1.0f, 0.0f, 0.0f};  // the smoke and fragments are pushed along it
    float delay = 0.3f;                    // seconds before the burst
    float life = 1.0f;                     // seconds after the delay; also the emission times
    float scale = 1.0f;                    // S
    BkInt32 withSmoke = 0;
    BkInt32 withSparks = 1;
    BkInt32 withFragments = 1;
    std::string smokeTexture;
    std::string sparksTexture;
    std::string fragmentTexture;
};

struct ImpactOnActorParams : ImpactParams {
    ImpactOnActorParams() { Init(); }
    void Init();
};

struct ImpactOnWallParams : ImpactParams {
    BkInt32 withMark = 1;
    BkInt32 markScaled = 1;  // the mark's size follows S
    std::string markTexture;

    ImpactOnWallParams() { Init(); }
    void Init();
};

class W3dImpact : public W3dNode {
    BK_DECLARE_CLASS(W3dImpact)
public:
    // Its children removed, the emitters released, the clump destroyed.
    ~W3dImpact() override;

    // The clump (radius 200), the point, direction, delay and life; the node
    // placed at the point.
    void SetupBase(const kit::V3d& position, const kit::V3d& direction, float delay, float life);

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override;
    // Bursts once after the delay; leaves its parent after delay + life.
    void Update() override;
    void AddToWorld() override;
    void RemoveFromWorld() override;

    // What Setup built (null when not): the emitters attached at the burst.
    W3dSmokeParticlesEmitterAutoStop* GetSmoke() const { return m_smoke; }
    W3dSmokeGravityParticlesEmitterAutoStop* GetFragments() const { return m_fragments; }
    W3dSmokeGravityParticlesEmitterAutoStop* GetSparks() const { return m_sparks; }
    BkInt32 HasBurst() const { return m_burst; }
    BkInt64 GetDelay() const { return m_delay; }

protected:
    // The three emitters, one reference each (a missing one is skipped).
    W3dImpact();
    // The emitters of the record by the table of the impact's kind; the flags
    // of those whose size condition fails are cleared.
    void SetupEmitters(const ImpactParams& params, BkInt32 onWall);
    // What the burst does first (the wall lays its mark).
    virtual void BeginBurst() {}
    // Now - start - delay: negative while waiting.
    BkInt64 m_sinceDelay = 0;
    BkInt64 m_life = 0;
    kit::V3d m_direction;
    kit::Clump* m_clump = nullptr;
    float m_scale = 0.0f;

private:
    void Burst();

    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, 200.0f};
    kit::V3d m_position;
    BkInt64 m_delay = 0;
    BkInt64 m_start = 0;
    BkInt32 m_burst = 0;
    BkInt32 m_withSmoke = 0, m_withSparks = 0, m_withFragments = 0;
    W3dSmokeParticlesEmitterAutoStop* m_smoke = nullptr;
    W3dSmokeGravityParticlesEmitterAutoStop* m_fragments = nullptr;
    W3dSmokeGravityParticlesEmitterAutoStop* m_sparks = nullptr;
};

// Sparks, fragments and optionally smoke; draws nothing itself.
class W3dImpactOnActor : public W3dImpact {
    BK_DECLARE_CLASS(W3dImpactOnActor)
public:
    W3dImpactOnActor() = default;
    // Builds nothing without a record or with S <= 0.
    void Setup(const ImpactOnActorParams* params);
};

// The same plus the bullet mark on the wall.
class W3dImpactOnWall : public W3dImpact {
    BK_DECLARE_CLASS(W3dImpactOnWall)
public:
    W3dImpactOnWall() = default;
    // The mark quad leaves the clump and goes; the texture is released.
    ~W3dImpactOnWall() override;
    // Builds nothing without a record or with S <= 0.
    void Setup(const ImpactOnWallParams* params);

    // The mark's fade: alpha 255 - t' x 254 / life after the delay.
    void PreRender() override;
    // The mark, without depth writes, from the burst until the life is over.
    void Render() override;

    WBillboardBase* GetMark() const { return m_mark; }

protected:
    void BeginBurst() override;

private:
    WBillboardBase* m_mark = nullptr;    // one reference
    kit::Texture* m_markTexture = nullptr;  // one reference
};
