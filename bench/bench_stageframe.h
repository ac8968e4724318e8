// The walks of one stage frame without a renderer: the scene's update,
// pre-render and render passes under the root, then the particle pools'
// three steps in their drawing order (the renderer's smoke, the game's rock
// fragments, footprints and gravity smoke, the ballistic sprites).
#pragma once

#include "sfx/kefxpools.h"

#include "bkgametimer.h"
#include "grspy.h"
#include "w3dplugins.h"
#include "wscene.h"

#include "kit/engine.h"

#include <initializer_list>

#include "w3dnode.h"
#include "w3dparticlepools.h"
#include "wrenderer.h"

namespace benchstage {

// A bench stage without a renderer: the kit started with the plugins given
// (and the geometry data plugin when asked), a microsecond counter at game
// time 0, a scene whose root the spy sees, and the particle and effect pools.
inline void OpenScene(WScene** scene, W3dNode** root, std::initializer_list<kit::PluginSet> plugins,
                      bool geometryData = false)
{
    kit::Init(nullptr, 0);
    for (kit::PluginSet plugin : plugins)
        kit::AttachPlugin(plugin);
    W3dAtomicOwnerRegister();
    if (geometryData)
        W3dGeometryDataRegister();
    BkCounterFrequency = 1000000;
    BkGameTimer::Instance()->m_total = 0;
    *scene = new WScene();
    BkRefCounted::AddRef(*scene);
    *root = (*scene)->GetRootNode();
    (*root)->SetScene(*scene);
    GrSpy::GetInstance()->SetScene(*scene);
    W3dInitParticlePools();
    KeInitEffectPools();
}

// The root emptied, the pools shut down, the scene released, the kit ended.
inline void CloseScene(WScene* scene, W3dNode* root)
{
    root->RemoveAllChildren();
    KeShutdownEffectPools();
    W3dShutdownParticlePools();
    BkRefCounted::Release(scene);
    kit::Terminate();
}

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
