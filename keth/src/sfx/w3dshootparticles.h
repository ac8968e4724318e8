// The firearms' shots, built from child nodes: a smoke emitter at the muzzle
// (emitting for 0.2 s), a particle object flying along the shot line (a
// spiral for the perforating shots, straight for the projectiles), a spark
// object flashed at the muzzle for 0.15 s, and a flame sprite over the
// muzzle growing and turning opaque over 0.2 s (when the scheduler has a
// camera). The gun and rifle kinds differ only in the flame's texture.
#pragma once

#include "sfx/w3dshoot.h"

class GrProjectedSprite;
class W3dSmokeParticlesEmitter;

// What both families share; the families give the particle object, the
// impact row, the spark's scale and the particle object's path.
class W3dShootFirearm : public W3dShoot {
public:
    ~W3dShootFirearm() override;

    void Update() override;
    void AddToWorld() override;
    void RemoveFromWorld() override;

    W3dSmokeParticlesEmitter* GetSmoke() const { return m_smoke; }
    W3dNode* GetParticles() const { return m_particles; }
    W3dNode* GetSpark() const { return m_spark; }
    GrProjectedSprite* GetFlame() const { return m_flame; }

protected:
    // The smoke emitter and the two objects (a missing one is skipped).
    explicit W3dShootFirearm(const char* particlesId);
    void SetupFirearm(const char* flameTexture, BkInt32 hitKind, const kit::V3d& start, const kit::V3d& end,
                      const kit::V3d& normal, const ImpactRow& row, float sparkScale);
    // Where the particle object is, before its half turn, at `seconds` of
    // age and `fraction` of the lifetime.
    virtual kit::V3d ParticlesOffset(double seconds, float fraction) const = 0;

private:
    W3dSmokeParticlesEmitter* m_smoke = nullptr;  // one reference each
    W3dNode* m_particles = nullptr;
    W3dNode* m_spark = nullptr;
    GrProjectedSprite* m_flame = nullptr;  // owned
};

class W3dShootPerforating : public W3dShootFirearm {
    BK_DECLARE_CLASS(W3dShootPerforating)
public:
    static constexpr const char* kParticles = "TI_PERFO_W3DPARTICLES";
    void Setup(const char* flameTexture, BkInt32 hitKind, const kit::V3d& start, const kit::V3d& end,
               const kit::V3d& normal);

protected:
    W3dShootPerforating() : W3dShootFirearm(kParticles) {}
    // A spiral about the line, radius 20 x fraction, from 0.4 L behind the
    // middle to 0.7 L ahead.
    kit::V3d ParticlesOffset(double seconds, float fraction) const override;
};

class W3dShootPerforatingGun : public W3dShootPerforating {
    BK_DECLARE_CLASS(W3dShootPerforatingGun)
public:
    static W3dShootPerforatingGun* Create();
    void Setup(BkInt32 hitKind, const kit::V3d& start, const kit::V3d& end, const kit::V3d& normal)
    {
        W3dShootPerforating::Setup("TI_PERFORATING_GUN_FLAME_TEX", hitKind, start, end, normal);
    }
};

// Known to kind tests only: nothing makes it.
class W3dShootPerforatingRifle : public W3dShootPerforating {
    BK_DECLARE_CLASS(W3dShootPerforatingRifle)
};

class W3dShootProjectile : public W3dShootFirearm {
    BK_DECLARE_CLASS(W3dShootProjectile)
public:
    static constexpr const char* kParticles = "TI_PROJ_W3DPARTICLES";
    void Setup(const char* flameTexture, BkInt32 hitKind, const kit::V3d& start, const kit::V3d& end,
               const kit::V3d& normal);

protected:
    W3dShootProjectile() : W3dShootFirearm(kParticles) {}
    // Straight along the line over the same span.
    kit::V3d ParticlesOffset(double seconds, float fraction) const override;
};

class W3dShootProjectileGun : public W3dShootProjectile {
    BK_DECLARE_CLASS(W3dShootProjectileGun)
public:
    static W3dShootProjectileGun* Create();
    void Setup(BkInt32 hitKind, const kit::V3d& start, const kit::V3d& end, const kit::V3d& normal)
    {
        W3dShootProjectile::Setup("TI_PROJECTILE_GUN_FLAME_TEX", hitKind, start, end, normal);
    }
};

class W3dShootProjectileRifle : public W3dShootProjectile {
    BK_DECLARE_CLASS(W3dShootProjectileRifle)
public:
    static W3dShootProjectileRifle* Create();
    void Setup(BkInt32 hitKind, const kit::V3d& start, const kit::V3d& end, const kit::V3d& normal)
    {
        W3dShootProjectile::Setup("TI_PROJECTILE_RIFLE_FLAME_TEX", hitKind, start, end, normal);
    }
};
