// The walks of one stage frame without a renderer: the scene's update, the
// level world's render walk (when the bench scene has one), the pre-render
// and render passes under the root, then the particle pools' three steps in
// their drawing order (the renderer's smoke, the game's rock fragments,
// footprints and gravity smoke, the ballistic sprites).
#pragma once

#include "bench_threadtime.h"
#include "renderatomics.h"

#include "sfx/kefxpools.h"

#include "bkgametimer.h"
#include "grspy.h"
#include "w3dplugins.h"
#include "w3dscenehooks.h"
#include "wbillboardbase.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/atomicrender.h"
#include "kit/device.h"
#include "kit/camera.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/world.h"

#include <initializer_list>
#include <vector>

#include "w3dnode.h"
#include "w3dparticlepools.h"
#include "wrenderer.h"

namespace benchstage {

// The bench scene's level world: a flat floor of 6,000 x 6,000 about the
// origin in sectors of at most 500 (144), given to the scene as its level's
// kit world through the scene hooks, so that the effects' atomics join it,
// and a kit camera at (0, 200, -800) looking along z. Its render walk is the
// renderer's: each atomic met marks its owner visible.
class LevelWorld {
public:
    explicit LevelWorld(WScene* scene)
    {
        W3dSectorDataRegister();
        constexpr int kCells = 12;
        constexpr float kCell = 500.0f, kLow = -3000.0f;
        std::vector<kit::V3d> points;
        std::vector<kit::Triangle> triangles;
        for (int i = 0; i <= kCells; ++i)
            for (int j = 0; j <= kCells; ++j)
                points.push_back({kLow + float(i) * kCell, 0.0f, kLow + float(j) * kCell});
        const auto at = [](int i, int j) { return uint32_t(i * (kCells + 1) + j); };
        for (int i = 0; i < kCells; ++i)
            for (int j = 0; j < kCells; ++j) {
                triangles.push_back({{at(i, j), at(i, j + 1), at(i + 1, j + 1)}, 0});
                triangles.push_back({{at(i, j), at(i + 1, j + 1), at(i + 1, j)}, 0});
            }
        kit::BBox box;
        box.inf = {kLow, -10.0f, kLow};
        box.sup = {-kLow, 3000.0f, -kLow};
        kit::WorldDescription d;
        d.vertexCount = int(points.size());
        d.positions = points.data();
        d.triangleCount = int(triangles.size());
        d.triangles = triangles.data();
        d.box = &box;
        d.maxSectorSize = kCell;
        m_world = kit::World::Create(d);
        m_frame = kit::Frame::Create();
        m_camera = kit::Camera::Create();
        kit::Matrix* m = m_frame->GetMatrix();
        m->right = {-1, 0, 0};
        m->up = {0, 1, 0};
        m->at = {0, 0, 1};
        m->pos = {0.0f, 200.0f, -800.0f};
        m_frame->UpdateObjects();
        m_camera->SetFrame(m_frame)->SetViewWindow({1.0f, 0.75f})->SetNearClip(10.0f)->SetFarClip(20000.0f);
        if (m_world)
            m_world->AddCamera(m_camera);
        Current() = this;
        Scene() = scene;
        W3dSceneHooks& hooks = W3dGetSceneHooks();
        m_saved = hooks;
        hooks.sceneLevel = [](WScene* s) { return s && s == Scene() ? StandInLevel() : nullptr; };
        hooks.levelKitWorld = [](W3dLevel* l) { return l == StandInLevel() && Current() ? Current()->m_world : nullptr; };
        hooks.levelSky = [](W3dLevel*) -> W3dSky* { return nullptr; };
    }
    ~LevelWorld()
    {
        W3dGetSceneHooks() = m_saved;
        for (WBillboardBase* quad : m_quads) {
            quad->RemoveFromWorld(m_world);
            BkRefCounted::Release(quad);
        }
        Current() = nullptr;
        Scene() = nullptr;
        if (m_world)
            m_world->Destroy();
        m_camera->Destroy();
        m_frame->Destroy();
    }
    LevelWorld(const LevelWorld&) = delete;
    LevelWorld& operator=(const LevelWorld&) = delete;

    static LevelWorld*& Current()
    {
        static LevelWorld* world = nullptr;
        return world;
    }

    // The render walk, timed (thread CPU time): its seconds add up until
    // TakeWalkSeconds.
    void Walk()
    {
        if (!m_world)
            return;
        const double start = benchtime::ThreadSeconds();
        kit::SetAtomicRenderer([](kit::Atomic* atomic) {
            W3dMarkAtomicOwnerVisible(atomic);
            return atomic;
        });
        m_world->Render(m_camera);
        // Back to the device's drawing, as the render walk leaves it.
        kit::SetAtomicRenderer(kit::Device() ? &kit::RenderAtomicThroughPipeline : nullptr);
        m_walk += benchtime::ThreadSeconds() - start;
    }
    double TakeWalkSeconds()
    {
        const double seconds = m_walk;
        m_walk = 0.0;
        return seconds;
    }

    // The atomics the walk meets (with the render flag).
    int RenderAtomics() const { return renderatomics::Count(m_world); }

    // `count` plain quads standing still in the world, in rows before the
    // camera.
    void AddPlainQuads(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto* quad = new WBillboardBase();
            BkRefCounted::AddRef(quad);
            quad->SetPosition({float(i % 20) * 100.0f - 1000.0f, 100.0f, 200.0f + float(i / 20) * 100.0f});
            quad->AddToWorld(m_world);
            m_quads.push_back(quad);
        }
    }

private:
    static WScene*& Scene()
    {
        static WScene* scene = nullptr;
        return scene;
    }
    // The scene's level: a token the hooks compare, never read (the hooks
    // that would read a level answer from the token instead: no sky).
    static W3dLevel* StandInLevel() { return reinterpret_cast<W3dLevel*>(0x1E7E1); }

    kit::World* m_world = nullptr;
    kit::Frame* m_frame = nullptr;
    kit::Camera* m_camera = nullptr;
    W3dSceneHooks m_saved;
    std::vector<WBillboardBase*> m_quads;  // one reference each
    double m_walk = 0.0;
};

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

// The level world's render walk, when the bench has one.
inline void WalkWorld()
{
    if (LevelWorld* world = LevelWorld::Current())
        world->Walk();
}

inline void WalkFrame(W3dNode* root)
{
    root->UpdateTree();
    WalkWorld();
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
