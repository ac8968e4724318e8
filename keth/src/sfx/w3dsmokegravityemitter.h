// A self-stopping smoke emitter whose puffs also fall: the impacts' smoke and
// sparks, the destruction of scenery and the scripts' sparks use it. It emits
// from entering the world for its emission time, at the record's rate, puffs
// borrowed from the gravity-smoke pool (a full pool gives up 30 % of the
// request from its oldest); then it stops emitting, and once the last puff's
// lifetime is over it takes itself out of its parent.
#pragma once

#include "w3dparticlesemitter.h"

// The smoke record of a self-stopping emitter, then the fall: gravity
// (-9.81 in every use) and the fall scale, of which each puff takes a random
// share between half and all.
struct W3dSmokeGravityEmitterParams : W3dSmokeEmitterAutoStopParams {
    float gravity = -9.81f;
    float fallScale = 1.0f;
};

class W3dSmokeGravityParticlesEmitterAutoStop : public W3dSmokeParticlesEmitterAutoStop {
    BK_DECLARE_CLASS(W3dSmokeGravityParticlesEmitterAutoStop)
public:
    // Null only when the node cannot be made.
    static W3dSmokeGravityParticlesEmitterAutoStop* Create();
    // Stops its puffs.
    ~W3dSmokeGravityParticlesEmitterAutoStop() override;

    // The fall, then what the self-stopping smoke emitter keeps of the rest.
    void SetParameters(const W3dSmokeGravityEmitterParams& params);

    // The puffs due now, from the gravity-smoke pool.
    void EmitDue() override;
    void EmitParticle(W3dParticleElement* element) override;
    void KillParticles() override;

    float GetFallGravity() const { return m_gravity; }
    float GetFallScale() const { return m_fallScale; }

protected:
    W3dSmokeGravityParticlesEmitterAutoStop() = default;

private:
    float m_gravity = -9.81f;
    float m_fallScale = 0.0f;
};
