// The walks of one stage frame without a renderer: the scene's update,
// pre-render and render passes under the root, then the particle pools'
// three steps in their drawing order (the renderer's smoke, the game's rock
// fragments, footprints and gravity smoke, the ballistic sprites).
#pragma once

#include "sfx/kefxpools.h"

#include "w3dnode.h"
#include "w3dparticlepools.h"
#include "wrenderer.h"

namespace benchstage {

inline void WalkFrame(W3dNode* root)
{
    root->UpdateTree();
    root->PreRenderTree();
    root->RenderTree(0);
    root->RenderTree(1);
    WRenderClient* pools[] = {W3dGetSmokeParticlePool(), KeGetFragmentPool(), KeGetFootPrintPool(),
                              KeGetGravitySmokePool(), GrGetBallisticSpritePool()};
    for (WRenderClient* pool : pools)
        if (pool)
            pool->Update();
    for (WRenderClient* pool : pools)
        if (pool)
            pool->PreRender();
    for (WRenderClient* pool : pools)
        if (pool)
            pool->RenderParticles();
}

}  // namespace benchstage
