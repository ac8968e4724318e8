#include "w3drenderstate.h"

#include "bklink.h"

#include "kit/renderstate.h"

BK_LINK_HOOK(w3drenderstate)

// The kit keeps one render-state cache that the device reads, so setting the
// state also keeps the cached z test, z write, vertex alpha and blend values
// the draws rely on in step.
BkInt32 W3dSetRenderState(kit::RenderState state, intptr_t value)
{
    return kit::RenderStateSet(state, value) ? 1 : 0;
}

BkInt32 W3dSetRenderStateReal(kit::RenderState state, float value)
{
    return kit::RenderStateSetReal(state, value) ? 1 : 0;
}

BkInt32 W3dGetRenderState(kit::RenderState state, intptr_t* value)
{
    if (!value)
        return 0;
    return kit::RenderStateGet(state, *value) ? 1 : 0;
}
