// The game's firearms: the laser gun, the pistol and the two perforating
// guns. The firing (ammunition, the ray, hits) is the shooting weapon's;
// each firearm adds its shot effect and its shot sound, and the laser dresses
// its muzzle with a flare, a trail and a beam core. None has a class record of
// its own: they answer the shooting weapon's.
#pragma once

#include "grweapon.h"

class Pu2dSoundSource;

class KtWeaponLaser : public GrWeaponShoot {
    BK_DECLARE_CLASS(KtWeaponLaser)

public:
    static const BkInt32 s_kind;
    static constexpr BkInt32 kShotKind = 4;
    // The beam core's frame is scaled by this on each axis.
    static constexpr float kCoreScale = 3.0f;

    // The muzzle's effects taken off and released.
    ~KtWeaponLaser() override;

    // The model, then the beam core, the trail and the flare (the last two
    // when the effects exist) under the node at the muzzle frame, in this
    // order; 0 without a model.
    BkInt32 SetNodeByName(const char* resourceId) override;
    BkInt32 GetShotKind() override { return kShotKind; }
    BkInt32 IsOneHanded() override { return 1; }
    void OnImpact(const kit::V3d& muzzle, const kit::V3d& impact, const kit::V3d& vector, BkInt32 kind) override;
    // The laser makes no shot sound.
    void OnShotDone(BkInt32 kind) override {}

    W3dNode* GetBeamCore() const { return m_core; }
    W3dNode* GetBeamTrail() const { return m_trail; }
    W3dNode* GetLensFlare() const { return m_flare; }

private:
    void DropEffects();

    W3dNode* m_flare = nullptr;  // one reference each
    W3dNode* m_trail = nullptr;
    W3dNode* m_core = nullptr;
};

// The pistol.
class KtWeaponVexel : public GrWeaponShoot {
    BK_DECLARE_CLASS(KtWeaponVexel)

public:
    static const BkInt32 s_kind;
    static constexpr BkInt32 kShotKind = 5;

    BkInt32 GetShotKind() override { return kShotKind; }
    BkInt32 IsOneHanded() override { return 1; }
    void OnImpact(const kit::V3d& muzzle, const kit::V3d& impact, const kit::V3d& vector, BkInt32 kind) override;
    // The trigger: the shooting base's shot, and a click when the magazine
    // is empty (the base runs no hook for a shot it does not fire).
    BkInt32 Shoot(float damage, float spread) override;
    // An empty magazine clicks on the front end's next pooled source.
    void OnShotDone(BkInt32 kind) override;
};

// What the two perforating guns share: the shot and hit sounds and a fixed
// shot kind handed to the shot effect.
class KtPerforatingFirearm : public GrWeaponShoot {
    BK_DECLARE_CLASS(KtPerforatingFirearm)

public:
    // The shooting weapon's value; the shot effect uses the firearm's own kind.
    static constexpr BkInt32 kShotKind = 4;

    // The two sounds released.
    ~KtPerforatingFirearm() override;

    BkInt32 GetShotKind() override { return kShotKind; }
    void OnImpact(const kit::V3d& muzzle, const kit::V3d& impact, const kit::V3d& vector, BkInt32 kind) override;
    // With rounds left: the shot sound, and the hit sound when the shot hit
    // a character, on the front end's game listener.
    void OnShotDone(BkInt32 kind) override;

    Pu2dSoundSource* GetShotSound() const { return m_shotSound; }
    Pu2dSoundSource* GetHitSound() const { return m_hitSound; }

protected:
    // The sounds made; `effectKind` is the shot effect's kind.
    explicit KtPerforatingFirearm(BkInt32 effectKind);

private:
    BkInt32 m_effectKind;
    Pu2dSoundSource* m_shotSound = nullptr;  // one reference each
    Pu2dSoundSource* m_hitSound = nullptr;
};

class KtPerforatingGun : public KtPerforatingFirearm {
    BK_DECLARE_CLASS(KtPerforatingGun)

public:
    static const BkInt32 s_kind;
    KtPerforatingGun() : KtPerforatingFirearm(0) {}
    BkInt32 IsOneHanded() override { return 1; }
};

class KtPerforatingRifle : public KtPerforatingFirearm {
    BK_DECLARE_CLASS(KtPerforatingRifle)

public:
    static const BkInt32 s_kind;
    KtPerforatingRifle() : KtPerforatingFirearm(1) {}
    BkInt32 IsOneHanded() override { return 0; }
};
