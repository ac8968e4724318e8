/*
 * Adds a fall and a gravity to the puffs of the self-stopping smoke emitter. SetParameters stores
 * both, EmitDue requests the puffs that are due, and EmitParticle writes the two values into a
 * puff; without a pool nothing is emitted.
 */
#include "sfx/w3dsmokegravityemitter.h"

#include "sfx/kefxpools.h"

#include "bklink.h"
#include "bkrandom.h"

#include <new>

BK_LINK_HOOK(w3dsmokegravityemitter)

BK_IMPLEMENT_CLASS(W3dSmokeGravityParticlesEmitterAutoStop, W3dSmokeParticlesEmitterAutoStop)

W3dSmokeGravityParticlesEmitterAutoStop* W3dSmokeGravityParticlesEmitterAutoStop::Create()
{
    return W3dFinishEmitter(new (std::nothrow) W3dSmokeGravityParticlesEmitterAutoStop());
}

// The qualified call runs this class's own override, which the base destructor can no longer
// reach.
W3dSmokeGravityParticlesEmitterAutoStop::~W3dSmokeGravityParticlesEmitterAutoStop()
{
    // No puff may outlive its owner in the pool.
    W3dSmokeGravityParticlesEmitterAutoStop::KillParticles();
}

void W3dSmokeGravityParticlesEmitterAutoStop::SetParameters(const W3dSmokeGravityEmitterParams& params)
{
    m_gravity = params.gravity;
    m_fallScale = params.fallScale;
    W3dSmokeParticlesEmitterAutoStop::SetParameters(params);
}

void W3dSmokeGravityParticlesEmitterAutoStop::EmitDue()
{
    BkUInt32 n = CountDue(m_params.rate);
    if (GravitySmokePool* pool = KeGetGravitySmokePool()) {
        // A request is cut to what the whole pool holds: 500 due from a pool of 200 asks for 200.
        if (n > pool->GetCapacity())
            n = pool->GetCapacity();
        pool->Take(n, this);
    }
}

void W3dSmokeGravityParticlesEmitterAutoStop::EmitParticle(W3dParticleElement* element)
{
    auto* puff = static_cast<GravitySmokeEffect*>(element);
    // A draw of 0.5 with a scale of 2 gives 1.5.
    const float fall = (BkRandom::DrawUniform() + 1.0f) * 0.5f * m_fallScale;
    EmitAt(puff, WorldPosition());
    puff->m_fall = fall;
    puff->m_gravity = m_gravity;
}

void W3dSmokeGravityParticlesEmitterAutoStop::KillParticles()
{
    if (GravitySmokePool* pool = KeGetGravitySmokePool())
        pool->KillParticles(this);
}
