// Weapons are actors: a model node the hero holds in the hand, events, and
// hits sent to other actors through the scheduler. GrWeapon is the base;
// GrWeaponShoot fires instant shots along a ray from its muzzle (ammunition,
// random spread), GrWeaponContact hurts what its blade touches (the strike
// skills send its hits), GrWeaponArea hurts every actor in sight within a
// radius. These classes decide who is hit; the game's weapons supply the
// effects through the abstract operations.
#pragma once

#include "gractor.h"

class W3dMorphObject;

namespace kit {
class Frame;
}

// Impact kinds of a shot.
enum GrImpactKind : BkInt32 {
    GrImpactScenery = 0,
    GrImpactNothing = 1,
    GrImpactCharacter = 2,
};

class GrWeapon : public GrActor {
    BK_DECLARE_CLASS(GrWeapon)
public:
    GrWeapon() = default;
    // Releases the node.
    ~GrWeapon() override;

    W3dNode* GetNode() override;
    // The old node goes; the new one is kept with a reference when it is a
    // morph object (otherwise the weapon has none), and its collision set is
    // switched off so that the weapon never blocks rays or moves. Then the
    // kind finds its frames in the node the weapon has.
    void SetNode(BkRoot* node) override;
    // Loads the model and sets it: 1 when the weapon has a node afterwards.
    BkInt32 SetNodeByName(const char* resourceId) override;
    RdAnimController* GetAnimController() override { return nullptr; }
    GrSkillSet* GetSkillSet() override { return nullptr; }
    BkInt32 EvaluateState() override { return 0; }

    // The kind of shot effect the game creates for the weapon.
    virtual BkInt32 GetShotKind() = 0;
    // Fires the weapon (the two reals are the kind's: damage and spread, or
    // damage and radius); nothing here.
    virtual BkInt32 Shoot(float damage, float parameter) { return 0; }

    W3dMorphObject* GetMorphObject() const { return m_node; }

protected:
    // The kind's frames found in the node (or null without one), whenever
    // the node changes.
    virtual void FindFrames() {}

private:
    W3dMorphObject* m_node = nullptr;  // counted
};

class GrWeaponShoot : public GrWeapon {
    BK_DECLARE_CLASS(GrWeaponShoot)
public:
    static constexpr BkInt32 kInitialAmmunition = 100;
    // Passes of the shot's ray: it starts 20 units long and doubles each pass.
    static constexpr BkInt32 kRayPasses = 14;

    GrWeaponShoot() = default;

    // One shot (see the definition): the count goes down first, so a count of
    // 1 fires nothing. 1 when a shot left, else 0.
    BkInt32 Shoot(float damage, float spread) override;
    // Whether the game's weapon is held in one hand.
    virtual BkInt32 IsOneHanded() = 0;
    // 1 when the weapon has a USE event registered.
    virtual BkInt32 IsUsable();
    virtual void SetFiring(BkInt32 firing) { m_firing = firing; }
    virtual BkInt32 IsFiring() { return m_firing; }
    // The game's impact effect: muzzle point, impact point, impact vector, kind.
    virtual void OnImpact(const kit::V3d& muzzle, const kit::V3d& impact, const kit::V3d& vector,
                          BkInt32 kind) = 0;
    // The game's end-of-shot effect.
    virtual void OnShotDone(BkInt32 kind) = 0;

    BkInt32 GetAmmunition() const { return m_ammunition; }
    void SetAmmunition(BkInt32 count) { m_ammunition = count; }
    kit::Frame* GetMuzzleFrame() const { return m_muzzleFrame; }
    kit::Frame* GetModelFrame() const { return m_modelFrame; }

protected:
    // The model frame is the node's, the muzzle the end of its chain of first children.
    void FindFrames() override;

private:
    BkInt32 m_ammunition = kInitialAmmunition;
    kit::Frame* m_muzzleFrame = nullptr;
    kit::Frame* m_modelFrame = nullptr;
    BkInt32 m_firing = 0;
};

class GrWeaponContact : public GrWeapon {
    BK_DECLARE_CLASS(GrWeaponContact)
public:
    GrWeaponContact() = default;

    kit::Frame* GetTipFrame() const { return m_tipFrame; }
    kit::Frame* GetModelFrame() const { return m_modelFrame; }

protected:
    // The model frame is the node's, the tip the end of its chain of first children.
    void FindFrames() override;

private:
    kit::Frame* m_modelFrame = nullptr;
    kit::Frame* m_tipFrame = nullptr;
};

class GrWeaponArea : public GrWeapon {
    BK_DECLARE_CLASS(GrWeaponArea)
public:
    GrWeaponArea() = default;

    // Sends a hit of `damage` to every other actor within `radius` of the
    // blast frame that a line of sight from it reaches, then explodes:
    // Explode's answer. Without a model the blast stands nowhere and hits
    // nobody.
    BkInt32 Shoot(float damage, float radius) override;
    // The game's explosion effect.
    virtual BkInt32 Explode() = 0;

    kit::Frame* GetBlastFrame() const { return m_blastFrame; }

protected:
    // The blast frame is the node's.
    void FindFrames() override;

private:
    kit::Frame* m_blastFrame = nullptr;
};
