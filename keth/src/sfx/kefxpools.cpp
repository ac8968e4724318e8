#include "sfx/kefxpools.h"

#include "bkcallbacks.h"
#include "bklink.h"
#include "w3drenderutils.h"
#include "wbillboardbase.h"

#include <new>

BK_LINK_HOOK(kefxpools)

namespace {

FadingQuadPool* g_footPrints = nullptr;

void DeletePools()
{
    FadingQuadPool* pool = g_footPrints;
    g_footPrints = nullptr;
    delete pool;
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

FadingQuadPool* KeGetFootPrintPool() { return g_footPrints; }

BkInt32 KeInitEffectPools()
{
    if (!g_footPrints) {
        g_footPrints = new (std::nothrow) FadingQuadPool();
        if (!g_footPrints)
            return 0;
        ExitCallbackList::Instance()->Add(DeletePools);
    }
    return g_footPrints->Init(kKeFootPrintPoolCapacity, kKeFootPrintPoolFraction);
}

void KeShutdownEffectPools()
{
    if (g_footPrints)
        g_footPrints->Shutdown();
}
