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

BkInt32 W3dInitParticlePools()
{
    W3dSmokeParticlePool* smoke = CreatePool(g_smokePool, &DestroySmokePool);
    GrBallisticSpritePool* ballistic = CreatePool(g_ballisticPool, &GrBallisticSpritePoolExit::Destroy);
    BkInt32 ok = 1;
    if (!smoke || !smoke->Init(kW3dSmokePoolCapacity, kW3dSmokePoolFraction))
        ok = 0;
    if (!ballistic || !ballistic->Init(kGrBallisticPoolCapacity, kGrBallisticPoolFraction))
        ok = 0;
    return ok;
}

void W3dShutdownParticlePools()
{
    if (g_smokePool)
        g_smokePool->Shutdown();
    if (g_ballisticPool)
        g_ballisticPool->Shutdown();
}
