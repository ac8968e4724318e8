// The spy camera's console commands: follow the picked actor, the clip
// planes of the scheduler's camera, and the switch between the camera's two
// obstacle strategies.
#include "bkcommand.h"
#include "bklink.h"
#include "bknumberargument.h"
#include "bkvector.h"
#include "grcamera.h"
#include "grspy.h"
#include "w3dcamera.h"
#include "w3dnode.h"
#include "w3dpicker.h"

#include "kit/camera.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

BK_LINK_HOOK(grcameracommands)

namespace {

// The kit camera of the scheduler's camera actor's node, or null.
kit::Camera* SpyKitCamera(GrSpy* spy)
{
    GrActor* camera = spy->GetCamera();
    auto* node = camera ? BkCast<W3dCamera>(camera->GetNode()) : nullptr;
    return node ? node->GetKitCamera() : nullptr;
}

}  // namespace

BK_COMMAND(CmdFollowPickedActor, "followPickedActor", "follow the picked actor\n")
{
    GrSpy* spy = GrRunningSpy();
    if (!spy)
        return 0;
    W3dPicker::PickedNodes& picked = W3dPicker::Instance()->GetPickedNodes();
    if (picked.empty()) {
        std::printf("no actor selected\n");
        return 1;
    }
    if (picked.size() >= 2) {
        std::printf("only one actor may be picked to follow it \n");
        return 1;
    }
    auto* node = BkCast<W3dNode>(picked.front().Get());
    GrActor* actor = GrActorOfNode(node);
    if (!actor) {
        // The node's actor is gone (or it never had one): the entry goes.
        W3dPicker::Instance()->ClearPickedNodes();
        return 1;
    }
    if (auto* camera = BkCast<GrCamera>(spy->GetCamera()))
        camera->SetTarget(BkRef(actor));
    return 1;
}

// One clip plane of the spy camera from the command's one argument; 0 (the
// help) for a wrong count, a distance that is not one, or no spy. Text that
// is no distance above 0 within the world's range would otherwise read as 0
// (or as an infinity) and leave the camera with no view.
static BkInt32 SetClipPlane(BkCommandArgs& args, kit::Camera* (kit::Camera::*set)(float), const char* message)
{
    float distance = 0.0f;
    if (args.Count() != 2 || !BkReadFloatArgument(args, 1, FLT_MIN, kBkWorldRange, &distance))
        return 0;
    GrSpy* spy = GrRunningSpy();
    if (!spy)
        return 0;
    if (kit::Camera* camera = SpyKitCamera(spy)) {
        (camera->*set)(distance);
        std::printf(message, double(distance));
    }
    return 1;
}

BK_COMMAND(CmdSetSpyCameraFarClipPlane, "setSpyCameraFarClipPlane",
           "{distance in cm} set the spy camera Far Clip Plane\n")
{
    return SetClipPlane(args, &kit::Camera::SetFarClip, "camera far clip plane set to %f cm\n");
}

BK_COMMAND(CmdSetSpyCameraNearClipPlane, "setSpyCameraNearClipPlane",
           "{distance in cm} set the spy camera Near Clip Plane\n")
{
    return SetClipPlane(args, &kit::Camera::SetNearClip, "camera near clip plane set to %f cm \n");
}

BK_COMMAND(CmdToggleCameraBoolTest, "toggle_camera_bool_test", "toogle a camera boolean for test\n")
{
    GrCamera::SetObstacleTestSwitch(GrCamera::GetObstacleTestSwitch() ? 0 : 1);
    std::printf("toogle success\n Boolean worthes %d\n", GrCamera::GetObstacleTestSwitch());
    return 1;
}
