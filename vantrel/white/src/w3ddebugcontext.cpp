/*
 * Finds the objects that debug commands work on by walking from the renderer to its camera, scene,
 * level and kit world. Each plain getter calls the one before it and passes null along. The
 * Require forms walk the same chain among themselves and print at the step that fails, so one call
 * prints at most one line. The picked-node functions read the picker's list instead, and the path
 * test stands apart from both.
 */
#include "w3ddebugcontext.h"

#include "bkenvironment.h"
#include "bklink.h"
#include "bkref.h"
#include "w3dcamera.h"
#include "w3dlevel.h"
#include "w3dpicker.h"
#include "w3dworld.h"
#include "wrenderer.h"
#include "wscene.h"

#include <cstdio>
#include <vector>

BK_LINK_HOOK(w3ddebugcontext)

W3dCamera* W3dDebugCamera()
{
    WRenderer* renderer = WRenderer::Get();
    return renderer ? renderer->CurrentCamera() : nullptr;
}

WScene* W3dDebugScene()
{
    W3dCamera* camera = W3dDebugCamera();
    return camera ? camera->GetScene() : nullptr;
}

W3dLevel* W3dDebugLevel()
{
    WScene* scene = W3dDebugScene();
    return scene ? scene->GetLevel() : nullptr;
}

kit::World* W3dDebugKitWorld()
{
    W3dLevel* level = W3dDebugLevel();
    W3dWorld* world = level ? level->GetWorld() : nullptr;
    return world ? world->GetKitWorld() : nullptr;
}

W3dCamera* W3dDebugRequireCamera()
{
    W3dCamera* camera = W3dDebugCamera();
    if (!camera)
        std::printf("no current camera\n");
    return camera;
}

kit::Frame* W3dDebugRequireCameraFrame()
{
    W3dCamera* camera = W3dDebugRequireCamera();
    if (!camera)
        return nullptr;
    kit::Frame* frame = camera->GetFrame();
    if (!frame)
        std::printf("the current camera has no frame\n");
    return frame;
}

WScene* W3dDebugRequireScene()
{
    W3dCamera* camera = W3dDebugRequireCamera();
    if (!camera)
        return nullptr;
    WScene* scene = camera->GetScene();
    if (!scene)
        std::printf("the current camera is in no scene\n");
    return scene;
}

W3dLevel* W3dDebugRequireLevel()
{
    WScene* scene = W3dDebugRequireScene();
    if (!scene)
        return nullptr;
    W3dLevel* level = scene->GetLevel();
    if (!level)
        std::printf("the current scene has no level\n");
    return level;
}

kit::World* W3dDebugRequireKitWorld()
{
    W3dLevel* level = W3dDebugRequireLevel();
    if (!level)
        return nullptr;
    W3dWorld* world = level->GetWorld();
    // A level without a W3dWorld and a W3dWorld without a kit world end in the same message.
    kit::World* kitWorld = world ? world->GetKitWorld() : nullptr;
    if (!kitWorld)
        std::printf("the current level has no world\n");
    return kitWorld;
}

void W3dDebugForEachPickedNode(const std::function<void(W3dNode* node)>& visit)
{
    W3dPicker* picker = W3dPicker::Get();
    if (!picker)
        return;
    // A copy: a visit may change the list or destroy nodes; each entry is
    // tested again when its turn comes.
    std::vector<BkRef> picked = picker->GetPickedNodes();
    for (BkRef& ref : picked)
        if (W3dNode* node = BkCast<W3dNode>(ref.Get()))
            visit(node);
}

void W3dDebugForEachAtomic(W3dNode* node, void (*visit)(kit::Atomic* atomic, void* data), void* data)
{
    // The walk takes a plain function pointer and one data pointer, so the visitor and its own
    // data travel together in v. It lives on this stack frame and must not be kept past the call.
    // The node is used untested and must not be null.
    struct Visit {
        void (*visit)(kit::Atomic*, void*);
        void* data;
    } v{visit, data};
    node->ForAllAtomics(
        [](W3dNode*, kit::Atomic* atomic, void* d) -> BkInt32 {
            auto* vv = static_cast<Visit*>(d);
            vv->visit(atomic, vv->data);
            return 1;
        },
        &v);
}

W3dNode* W3dDebugFirstPickedNode()
{
    W3dPicker* picker = W3dPicker::Get();
    if (!picker)
        return nullptr;
    // A reference, not a copy, so Get() works on the picker's own first entry.
    W3dPicker::PickedNodes& picked = picker->GetPickedNodes();
    return picked.empty() ? nullptr : BkCast<W3dNode>(picked.front().Get());
}

bool W3dDebugStaysInWorkingFolder(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return false;
    size_t start = 0;
    // Compares whole components: "a/../b" yields "a", then "..", and fails, while "a..b" is one
    // component and passes. With "a/" the last round starts at the path's end and compares an
    // empty piece.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}
