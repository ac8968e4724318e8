/*
 * Keeps one smoke pool and one gravity pool for the process, each behind a file-local pointer that
 * the getters expose. Starting a pool creates its object once and then initialises it; shutting it
 * down empties it but keeps the object, so it can be started again. Deletion is left to the exit
 * callbacks, which null the pointers so that later lookups find no pool.
 */
#include "w3dparticlepools.h"

#include "bkcallbacks.h"
#include "bklink.h"

#include <new>

BK_LINK_HOOK(w3dparticlepools)

namespace {

W3dSmokeParticlePool* g_smokePool = nullptr;
GrBallisticSpritePool* g_ballisticPool = nullptr;

void DestroySmokePool()
{
    delete g_smokePool;
    g_smokePool = nullptr;
}

template <class Pool>
Pool* CreatePool(Pool*& pool, ExitCallbackList::Callback destroy)
{
    // The callback is added only by the call that creates the pool, so a restart registers no
    // second deletion.
    if (!pool) {
        pool = new (std::nothrow) Pool();
        if (pool)
            if (ExitCallbackList* exits = ExitCallbackList::Instance())
                exits->Add(destroy);
    }
    return pool;
}

}  // namespace

// The gravity pool's exit clean-up.
namespace GrBallisticSpritePoolExit {
void Destroy()
{
    delete g_ballisticPool;
    g_ballisticPool = nullptr;
}
}  // namespace GrBallisticSpritePoolExit

W3dSmokeParticlePool* W3dGetSmokeParticlePool() { return g_smokePool; }
GrBallisticSpritePool* GrGetBallisticSpritePool() { return g_ballisticPool; }

BkInt32 W3dInitSmokeParticlePool()
{
    W3dSmokeParticlePool* smoke = CreatePool(g_smokePool, &DestroySmokePool);
    return smoke && smoke->Init(kW3dSmokePoolCapacity, kW3dSmokePoolFraction) ? 1 : 0;
}

BkInt32 GrInitBallisticSpritePool()
{
    GrBallisticSpritePool* ballistic = CreatePool(g_ballisticPool, &GrBallisticSpritePoolExit::Destroy);
    return ballistic && ballistic->Init(kGrBallisticPoolCapacity, kGrBallisticPoolFraction) ? 1 : 0;
}

BkInt32 W3dInitParticlePools()
{
    // Both are tried before the test, so a failed smoke pool does not keep the gravity pool from
    // starting.
    const BkInt32 smoke = W3dInitSmokeParticlePool();
    const BkInt32 ballistic = GrInitBallisticSpritePool();
    return smoke && ballistic ? 1 : 0;
}

void W3dShutdownSmokeParticlePool()
{
    if (g_smokePool)
        g_smokePool->Shutdown();
}

void GrShutdownBallisticSpritePool()
{
    if (g_ballisticPool)
        g_ballisticPool->Shutdown();
}

void W3dShutdownParticlePools()
{
    W3dShutdownSmokeParticlePool();
    GrShutdownBallisticSpritePool();
}
