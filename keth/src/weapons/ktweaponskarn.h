// The knife: a contact weapon that strikes the first actor its blade touches
// while its strike flag is set (the hero's strike states and skills arm it),
// one hit per arming, with a small flare at the blade tip, and draws a trail
// behind the blade in one of three modes.
#pragma once

#include "actors/ketrackedobjectset.h"

#include "grweapon.h"

class KtWeaponSkarn : public GrWeaponContact {
    BK_DECLARE_CLASS(KtWeaponSkarn)
public:
    static const BkInt32 s_kind;
    static constexpr BkInt32 kShotKind = 6;
    static constexpr BkInt32 kDamage = 100;
    // Actors farther than this from the blade are never struck.
    static constexpr float kStrikeRadius = 200.0f;
    // Only enemies can be struck: actors whose family has the enemy bit
    // (the family the scheduler files on the enemies' side).
    static constexpr BkInt32 kStrikableFamily = 4;
    // The collision level of the struck actor's set that the blade is tested against.
    static constexpr BkInt32 kStrikeLevel = 2;

    KtWeaponSkarn() = default;
    // The trail taken off the blade and released; the tracked set emptied.
    ~KtWeaponSkarn() override;

    // The model, then the blade trail (when the effects exist) shown in mode
    // 1; 0 without a model.
    BkInt32 SetNodeByName(const char* resourceId) override;
    // While the strike flag is set: the first actor in contact is struck and
    // the flag cleared. 1.
    BkInt32 EvaluateState() override;
    BkInt32 GetShotKind() override { return kShotKind; }

    // 0 hides the trail, 1 shows it short, 2 long; the mode is kept whatever
    // it is.
    void SetTrailMode(BkInt32 mode);
    BkInt32 GetTrailMode() const { return m_trailMode; }

    void SetStrikeFlag(BkInt32 flag) { m_strikeFlag = flag; }
    BkInt32 GetStrikeFlag() const { return m_strikeFlag; }
    BkInt32 GetDamage() const { return m_damage; }
    W3dNode* GetBladeTrail() const { return m_trail; }
    KeTrackedObjectSet& GetTrackedObjects() { return m_tracked; }

    // The first enemy (family, radius) whose collision set the blade's
    // volume touches, or null; always null without a blade tip.
    GrActor* FindStruckActor();
    // The flare at the blade tip and the hit event to the actor.
    void Strike(GrActor* actor);

private:
    W3dNode* m_trail = nullptr;  // one reference
    BkInt32 m_trailMode = 0;
    BkInt32 m_damage = kDamage;
    BkInt32 m_strikeFlag = 0;
    KeTrackedObjectSet m_tracked;
};

// The knife in the actor's hand: the actor is a hero with an item in use and
// a KtWeaponSkarn in its hand; null otherwise.
KtWeaponSkarn* KtGetHeldSkarn(GrActor* actor);
