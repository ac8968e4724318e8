// The charge: an area weapon whose detonation sets its explosion off where
// the charge lies and takes the charge's own model out of the scene. The
// class answers the area weapon's class record.
#pragma once

#include "grweapon.h"

class KtWeaponExplosion : public GrWeaponArea {
    BK_DECLARE_CLASS(KtWeaponExplosion)

public:
    static const BkInt32 s_kind;
    static constexpr BkInt32 kShotKind = 6;
    // The explosion lasts this many times its kind's duration.
    static constexpr float kDurationFactor = 3.0f;

    // The explosion made with the weapon and set up (when the effects can
    // make it).
    KtWeaponExplosion();
    // The weapon's reference on the explosion released (the scene keeps one
    // on an explosion going off).
    ~KtWeaponExplosion() override;

    BkInt32 GetShotKind() override { return kShotKind; }
    // The explosion under the scene's root at the charge's place;
    // the charge's model leaves its parent. 1.
    BkInt32 Explode() override;

    W3dNode* GetExplosion() const { return m_explosion; }

private:
    W3dNode* m_explosion = nullptr;  // one reference
};
