/*
 * Looks up each singleton afresh on every call and keeps no pointer, so null is an ordinary answer
 * that callers must test, and a time of 0 may simply mean that there is no clock yet.
 */
#include "hud/kehudlinks.h"

#include "frontend/kefrontend.h"

#include "bkgametimer.h"
#include "bklink.h"
#include "grheroactor.h"
#include "grspy.h"
#include "wrenderer.h"

BK_LINK_HOOK(kehudlinks)

GrHeroActor* KeHudHero()
{
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* hero = spy ? spy->GetHero() : nullptr;
    return hero ? BkCast<GrHeroActor>(hero) : nullptr;
}

S2dItemList* KeMainScreenList()
{
    WRenderer* renderer = WRenderer::Get();
    return renderer ? renderer->GetScreenItems() : nullptr;
}

BkInt64 KeGameNow()
{
    BkGameTimer* clock = BkGameTimer::Get();
    return clock ? clock->m_total : 0;
}

BoardControl* KeBoards()
{
    KeFrontend* frontend = KeFrontend::Get();
    return frontend ? &frontend->m_boardControl : nullptr;
}
