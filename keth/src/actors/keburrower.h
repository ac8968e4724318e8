// The burrowing sand creature: an animated actor that carries its own
// effects (a sand torus, lightning, a sand particle set, the under-sand and
// break-out deformations) and six sounds, which the creature skills drive.
// Its effects stand in the scheduler's scene from construction to
// destruction, whatever its model; placing it snaps the point onto the
// ground and moves the model and every effect there.
#pragma once

#include "granimactor.h"

#include "kit/types.h"

class Pu2dSoundSource;

class KeBurrower : public GrAnimActor {
    BK_DECLARE_CLASS(KeBurrower)
public:
    static const BkInt32 s_kind;
    // The ground probe reaches this far above and below the creature.
    static constexpr float kGroundProbeReach = 4000.0f;
    // The break-out deformation runs this much slower than its keys say.
    static constexpr float kBreakOutSlowdown = 1.2f;
    // Morph-target bounding spheres are centred on the model and this much larger.
    static constexpr float kMorphSphereScale = 4.0f;

    enum Sound { kMoveUnder, kGetOut, kGetIn, kCollapse, kMoveOver, kScream, kSoundCount };

    // The effects made (when the effects exist) and put under the
    // scheduler's scene root (when it has a scene), the deformations loaded
    // (when they load), the six sounds made.
    KeBurrower();
    // The effects taken out of the scene; everything released.
    ~KeBurrower() override;

    // The model, every morph target's bounding sphere of its atomics centred
    // on the origin and four times as large; 0 (no model) when it does not load.
    BkInt32 SetNodeByName(const char* resourceId) override;
    void SetPosition(const kit::V3d& point) override;
    // The point's height becomes the ground's under it (when the scheduler's
    // scene has ground there); the model and the effects move to it.
    void SetPosition(kit::V3d* point);

    W3dNode* GetTorus() const { return m_torus; }
    W3dNode* GetLightning() const { return m_lightning; }
    W3dNode* GetParticles() const { return m_particles; }
    // The deformations, or null when their resources did not load; the
    // skills skip a missing one.
    BkRoot* GetUnderSandDeformation() const { return m_underSand; }
    BkRoot* GetBreakOutDeformation() const { return m_breakOut; }
    Pu2dSoundSource* GetSound(Sound which) const { return m_sounds[which]; }

    // The two other creature records, registered for the class tree only.
    static BkClassRecord s_friendRecord;
    static BkClassRecord s_enemyRecord;

private:
    W3dNode* m_lightning = nullptr;  // one reference each
    BkRoot* m_underSand = nullptr;
    BkRoot* m_breakOut = nullptr;
    W3dNode* m_torus = nullptr;
    W3dNode* m_particles = nullptr;
    Pu2dSoundSource* m_sounds[kSoundCount] = {};
};
