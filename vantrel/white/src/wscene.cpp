/*
 * Ties a root node, which lives as long as the scene, to at most one current level. The
 * constructor also fills a shared table of function pointers, through which nodes find the level,
 * kit world, sky and current camera of their scene. SetLevel does the switching: the old level
 * leaves completely before the new one joins, and m_level is valid during both moves because the
 * hooks find the kit world through it.
 */
#include "wscene.h"

#include "bklink.h"
#include "w3dframe.h"
#include "w3dlevel.h"
#include "w3dnode.h"
#include "w3dscenehooks.h"
#include "w3dworld.h"
#include "wrenderer.h"

#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/world.h"

BK_LINK_HOOK(wscene)

BK_IMPLEMENT_CLASS(WScene, BkRoot)

namespace {

kit::World* SceneKitWorld(WScene* scene)
{
    W3dLevel* level = scene ? scene->GetLevel() : nullptr;
    W3dWorld* world = level ? level->GetWorld() : nullptr;
    return world ? world->GetKitWorld() : nullptr;
}

// The nodes' collision clumps join and leave the kit world of their scene.
void AddClumpToSceneWorld(WScene* scene, kit::Clump* clump)
{
    if (kit::World* world = SceneKitWorld(scene); world && clump)
        world->AddClump(clump);
}

W3dLevel* SceneLevel(WScene* scene) { return scene ? scene->GetLevel() : nullptr; }

kit::World* LevelKitWorld(W3dLevel* level)
{
    W3dWorld* world = level ? level->GetWorld() : nullptr;
    return world ? world->GetKitWorld() : nullptr;
}

W3dSky* LevelSky(W3dLevel* level) { return level ? level->GetSky() : nullptr; }

W3dCamera* RendererCurrentCamera()
{
    WRenderer* renderer = WRenderer::Get();
    return renderer ? renderer->CurrentCamera() : nullptr;
}

void RemoveClumpFromSceneWorld(WScene* scene, kit::Clump* clump)
{
    if (kit::World* world = SceneKitWorld(scene); world && clump)
        world->RemoveClump(clump);
}

}  // namespace

WScene::WScene()
{
    W3dSceneHooks& hooks = W3dGetSceneHooks();
    // A hook that is already set is kept, so later scenes leave the table as it is.
    if (!hooks.addClumpToSceneWorld)
        hooks.addClumpToSceneWorld = AddClumpToSceneWorld;
    if (!hooks.removeClumpFromSceneWorld)
        hooks.removeClumpFromSceneWorld = RemoveClumpFromSceneWorld;
    // Lights, cameras, objects and the sky find their world through these.
    if (!hooks.sceneLevel)
        hooks.sceneLevel = SceneLevel;
    if (!hooks.levelKitWorld)
        hooks.levelKitWorld = LevelKitWorld;
    if (!hooks.levelSky)
        hooks.levelSky = LevelSky;
    if (!hooks.currentCamera)
        hooks.currentCamera = RendererCurrentCamera;

    // A frame node; built directly so that a scene always has its root.
    auto* root = new W3dFrame();
    root->Init();
    BkRefCounted::AddRef(root);
    root->m_visible = 1;
    m_root = root;
}

WScene::~WScene()
{
    // The level goes first, since SetLevel still works on m_root.
    SetLevel(nullptr);
    if (m_root) {
        W3dNode* root = m_root;
        m_root = nullptr;
        BkRefCounted::Release(root);
    }
}

void WScene::SetLevel(W3dLevel* level)
{
    if (level == m_level)
        return;
    if (m_level) {
        // The tree leaves while m_level still names the old level. RemoveClumpFromSceneWorld finds
        // the kit world through it, and with m_level already null it would remove nothing.
        m_root->ClearScene();
        W3dLevel* old = m_level;
        old->DetachFromScene(this);
        m_level = nullptr;
        BkRefCounted::Release(old);
    }
    if (level) {
        BkRefCounted::AddRef(level);
        // Set before the root joins, so that AddClumpToSceneWorld already finds the new level's
        // world.
        m_level = level;
        if (kit::Frame* frame = m_root->GetFrame())
            frame->UpdateObjects();
        m_root->SetScene(this);
        level->AttachToScene(this);
    }
}
