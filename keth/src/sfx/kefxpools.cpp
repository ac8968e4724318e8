/*
 * Owns three particle pools as file globals and computes the per-frame look of two of their
 * effects, the fading quad and the gravity smoke. Initialising creates a missing pool and then
 * sets its capacity and fraction; shutting down keeps the objects for a later initialisation, and
 * an exit callback deletes them.
 */
#include "sfx/kefxpools.h"

#include "bkcallbacks.h"
#include "bklink.h"
#include "w3drenderutils.h"
#include "wbillboardbase.h"

#include <cmath>
#include <new>

BK_LINK_HOOK(kefxpools)

namespace {

FragmentPool* g_fragments = nullptr;
FadingQuadPool* g_footPrints = nullptr;
GravitySmokePool* g_gravitySmoke = nullptr;

void DeletePools()
{
    FragmentPool* fragments = g_fragments;
    // The global is cleared before the delete, so the getter already answers null while the pool's
    // destructor runs.
    g_fragments = nullptr;
    delete fragments;
    FadingQuadPool* prints = g_footPrints;
    g_footPrints = nullptr;
    delete prints;
    GravitySmokePool* smoke = g_gravitySmoke;
    g_gravitySmoke = nullptr;
    delete smoke;
}

// Creates the pool on first use; 0 when it cannot be made.
template <class Pool>
BkInt32 InitPool(Pool*& pool, BkUInt32 capacity, float fraction)
{
    if (!pool) {
        pool = new (std::nothrow) Pool();
        if (!pool)
            return 0;
    }
    return pool->Init(capacity, fraction);
}

}  // namespace

void FadingQuadEffect::PreRender()
{
    if (m_dead || !m_quad)
        return;
    kit::Rgba colour;
    W3dLerpColor(colour, m_colourStart, m_colourEnd, W3dLifeFraction(m_age, m_lifetime));
    m_quad->SetColor(colour);
}

void GravitySmokeEffect::PreRender()
{
    if (m_dead || !m_quad)
        return;
    // The offset is worked out from the age alone, not added up frame by frame. Sway is scaled by
    // s, so a puff starts at zero offset and swings wider as it ages. With gravity -9.81, fall 1
    // and rise 60, y at 2 s is -39.24 + 120 = 80.76.
    const float s = float(W3dTicksToSeconds(m_age));
    PlaceAt({s * m_swayAmplitude * std::sin(s * m_swayFrequency + m_swayPhaseX),
             m_gravity * m_fall * s * s + m_rise * s,
             s * m_swayAmplitude * std::sin(s * m_swayFrequency + m_swayPhaseZ)},
            s);
}

FragmentPool* KeGetFragmentPool() { return g_fragments; }
FadingQuadPool* KeGetFootPrintPool() { return g_footPrints; }
GravitySmokePool* KeGetGravitySmokePool() { return g_gravitySmoke; }

BkInt32 KeInitEffectPools()
{
    static bool s_exitRegistered = false;
    if (!s_exitRegistered) {
        ExitCallbackList::Instance()->Add(DeletePools);
        s_exitRegistered = true;
    }
    // In the drawing order: the fragments, the footprints, the gravity smoke.
    const BkInt32 fragments = InitPool(g_fragments, kKeFragmentPoolCapacity, kKeFragmentPoolFraction);
    const BkInt32 prints = InitPool(g_footPrints, kKeFootPrintPoolCapacity, kKeFootPrintPoolFraction);
    const BkInt32 smoke = InitPool(g_gravitySmoke, kKeGravitySmokePoolCapacity, kKeGravitySmokePoolFraction);
    // The results are combined only here, so one pool's failure does not keep the others from
    // being initialised.
    return fragments && prints && smoke ? 1 : 0;
}

void KeShutdownEffectPools()
{
    if (g_fragments)
        g_fragments->Shutdown();
    if (g_footPrints)
        g_footPrints->Shutdown();
    if (g_gravitySmoke)
        g_gravitySmoke->Shutdown();
}
