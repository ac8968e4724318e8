// Where the effects' console commands put what they make: under the root of
// the current camera's scene, at fixed points dropped onto its ground.
#pragma once

#include "bkref.h"
#include "w3dnode.h"
#include "wcollision.h"
#include "wrenderer.h"
#include "wscene.h"

#include "kit/types.h"

// The root node of the current camera's scene (the camera's world position
// into `cameraPosition` when asked); null without a camera in a scene.
inline W3dNode* KeFxCameraSceneRoot(kit::V3d* cameraPosition = nullptr)
{
    WRenderer* renderer = WRenderer::Get();
    BkRef cameraRef = renderer ? renderer->GetCurrentCamera() : BkRef();
    auto* camera = BkCast<W3dNode>(cameraRef.Get());
    WScene* scene = camera ? camera->GetScene() : nullptr;
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    if (root && cameraPosition)
        camera->GetWorldPosition(cameraPosition);
    return root;
}

// The point with its height on the ground met by a cast straight down from
// it in the root's scene; the point unchanged when nothing is met.
inline kit::V3d KeFxOnGround(W3dNode* root, kit::V3d point)
{
    float height = 0.0f;
    if (WScene* scene = root ? root->GetScene() : nullptr)
        if (W3dGetGroundHeight(scene, point, 0.0f, nullptr, &height, nullptr, nullptr))
            point.y = height;
    return point;
}

// The creature effects' test commands place them here.
inline constexpr kit::V3d kKeFxCommandSpot{17000.0f, 0.0f, 6000.0f};
