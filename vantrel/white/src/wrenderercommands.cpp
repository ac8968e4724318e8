// Console commands of the renderer: the current camera's fog and far clip
// plane, the level debug displays, the print lines and their colours,
// screenshots, and the PVS editing tool's switches and locked culling
// position.
#include "bkcommand.h"
#include "bklink.h"
#include "bknumberargument.h"
#include "bkvector.h"
#include "w3dcamera.h"
#include "w3ddebugcontext.h"
#include "w3ddump.h"
#include "wrenderer.h"
#include "wtexturemanager.h"

#include "kit/camera.h"
#include "kit/image.h"
#include "kit/imageraster.h"
#include "kit/raster.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

BK_LINK_HOOK(wrenderercommands)

namespace {

// Screenshots: the number of `shoot` calls, and the continuous-shoot state,
// which is only kept and reported.
BkInt32 g_shotCounter = 0;
BkString g_sequenceName;
BkInt32 g_sequenceRunning = 0;
BkInt32 g_sequenceImages = 0;

// The current camera for the fog and clip commands; one line when none.
W3dCamera* Camera() { return W3dDebugRequireCamera(); }

}  // namespace

// Hands the number to the camera as given, so the caller names the wanted state instead of
// flipping it. A missing camera still returns 1; 0 means the number could not be read.
BK_COMMAND(CmdFog, "fog", "toggles fog on/off")
{
    // Another argument count silently does nothing.
    if (args.Count() != 2)
        return 1;
    BkInt32 on = 0;
    if (!BkReadInt32Argument(args, 1, INT32_MIN, INT32_MAX, &on))
        return 0;
    if (W3dCamera* camera = Camera())
        camera->SetFogEnabled(on);
    return 1;
}

BK_COMMAND(CmdFogColor, "fogcolor", "change the fog color")
{
    // Each channel a whole number, of which the low byte counts.
    BkInt32 c[4] = {255, 255, 255, 255};
    // Only the channels given are read and the rest keep 255: fogcolor 10 20 30 leaves alpha at
    // 255, and fogcolor alone sets 255 in all four. The later casts turn 256 into 0 and -1 into
    // 255. One unreadable channel ends the command before the camera is touched.
    for (size_t i = 0; i < 4 && i + 1 < args.Count(); ++i)
        if (!BkReadInt32Argument(args, i + 1, INT32_MIN, INT32_MAX, &c[i]))
            return 0;
    if (W3dCamera* camera = Camera())
        camera->SetFogColour(kit::Rgba{uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3])});
    return 1;
}

BK_COMMAND(CmdFogDensity, "fogdensity", "change the fog density")
{
    float density = 0.0f;
    // The command's own name is argument 0, so a count of 2 means one value. A wrong count or a
    // density outside 0 to kBkWorldRange returns 0 before a camera is looked for.
    if (args.Count() != 2 || !BkReadFloatArgument(args, 1, 0.0f, kBkWorldRange, &density))
        return 0;
    if (W3dCamera* camera = Camera())
        camera->SetFogDensity(density);
    return 1;
}

BK_COMMAND(CmdFogDistance, "fogdistance", "change the fog distance")
{
    float distance = 0.0f;
    if (args.Count() != 2 || !BkReadFloatArgument(args, 1, 0.0f, kBkWorldRange, &distance))
        return 0;
    if (W3dCamera* camera = Camera())
        camera->SetFogDistance(distance);
    return 1;
}

BK_COMMAND(CmdFogType, "fogtype", "change the fog type")
{
    BkInt32 type = 0;
    // Any whole number is passed on to SetFogType; no range of types is checked here.
    if (args.Count() != 2 || !BkReadInt32Argument(args, 1, INT32_MIN, INT32_MAX, &type))
        return 0;
    if (W3dCamera* camera = Camera())
        camera->SetFogType(type);
    return 1;
}

BK_COMMAND(CmdCameraFarClip, "camerafarclip", "change the camera far clip plane")
{
    // A distance above 0 within the world's range: 0 or none leaves no view.
    float distance = 0.0f;
    if (args.Count() != 2 || !BkReadFloatArgument(args, 1, FLT_MIN, kBkWorldRange, &distance))
        return 0;
    W3dCamera* camera = Camera();
    // The camera can exist without a kit camera behind it; the distance is then dropped and the
    // command still returns 1.
    if (camera && camera->GetKitCamera())
        camera->GetKitCamera()->SetFarClip(distance);
    return 1;
}

BK_COMMAND(CmdPvsEditingMode, "PVSTogglePVSEditingMode", "set the game in pvs editing mode")
{
    BkInt32 on = 0;
    // A value is read only when exactly one is given; with none, or more than one, the mode is
    // flipped below. An unreadable value returns before the mode is touched.
    if (args.Count() == 2 && !BkReadInt32Argument(args, 1, INT32_MIN, INT32_MAX, &on))
        return 0;
    if (WRenderer* renderer = WRenderer::Get()) {
        if (args.Count() == 2)
            renderer->SetPvsEditingMode(on != 0 ? 1 : 0);
        else
            renderer->SetPvsEditingMode(!renderer->GetPvsEditingMode());
    }
    // The hero's visibility to the AI senses follows the editing mode.
    BkCommandRegistry::Instance()->ExecuteLine("ShadowMan 1");
    return 1;
}

BK_COMMAND(CmdPvsAutoAddPoints, "PVSTogglePVSUpdateWhenOnlyOneSectorIsPresent",
           "toggle command to automatically add point in Pov when only one sector is present\n")
{
    WRenderer* renderer = WRenderer::Get();
    if (!renderer) {
        std::printf("the renderer is not started\n");
        return 1;
    }
    // Flipped first, so that the message below, which asks the renderer again, reports the new
    // state.
    renderer->SetPvsAutoAddPoints(!renderer->GetPvsAutoAddPoints());
    std::printf(renderer->GetPvsAutoAddPoints() ? "automatic point in pov set addition is active\n"
                                                : "automatic point in pov set addition is disabled\n");
    return 1;
}

BK_COMMAND(CmdPvsLockCameraPosition, "PVSToggleLockCameraPosition",
           "PVSToggleLockCameraPosition 0|1 : pvs culling from the culling position (1) or the camera (0)")
{
    BkInt32 locked = 0;
    if (args.Count() != 2 || !BkReadInt32Argument(args, 1, INT32_MIN, INT32_MAX, &locked))
        return 0;
    // The argument is checked before the renderer, so a bad one returns 0 even when nothing is
    // started. A missing renderer is reported but returns 1.
    WRenderer* renderer = WRenderer::Get();
    if (!renderer) {
        std::printf("the renderer is not started\n");
        return 1;
    }
    // Any value but 0 locks, so 2 is stored as 1. From then on PvsViewPosition returns the stored
    // culling position, which is the origin until something sets it.
    renderer->SetPvsCameraPositionLocked(locked != 0 ? 1 : 0);
    return 1;
}

BK_COMMAND(CmdPvsSetCullingPosition, "PVSSetCullingPosition",
           "PVSSetCullingPosition x y z : the position pvs culling uses while it is locked")
{
    // Every coordinate a number within the world's range, or the position
    // is kept.
    kit::V3d position;
    if (args.Count() != 4 || !BkReadPointArgument(args, 1, &position))
        return 0;
    WRenderer* renderer = WRenderer::Get();
    if (!renderer) {
        std::printf("the renderer is not started\n");
        return 1;
    }
    // This only stores the point. The lock is left as it is, so with the lock off culling still
    // sees from the camera.
    renderer->SetPvsCullingPosition(position);
    return 1;
}

BK_COMMAND(CmdLevelBox, "levelbbox", "view the levels bbox")
{
    // Without a renderer there is nothing to flip, and the command still returns 1.
    if (WRenderer* renderer = WRenderer::Get())
        renderer->SetLevelBoxDisplay(!renderer->GetLevelBoxDisplay());
    return 1;
}

BK_COMMAND(CmdLevelSectors, "levelsectors", "view the levels sectors")
{
    if (WRenderer* renderer = WRenderer::Get())
        renderer->SetLevelSectorsDisplay(!renderer->GetLevelSectorsDisplay());
    return 1;
}

BK_COMMAND(CmdLevelInfo, "levelinfo", "view the level infos")
{
    // The dump runs whether the display below is being turned on or off, and it does not need the
    // renderer.
    if (kit::World* world = W3dDebugKitWorld())
        W3dDumpRpWorld(world, 0);
    if (WRenderer* renderer = WRenderer::Get())
        renderer->SetLevelInfoDisplay(!renderer->GetLevelInfoDisplay());
    return 1;
}

BK_COMMAND(CmdScreenPrint, "screenprint", "print info on screen")
{
    if (WRenderer* renderer = WRenderer::Get())
        renderer->m_printLinesShown = !renderer->m_printLinesShown;
    return 1;
}

BK_COMMAND(CmdCycleCharsetColor, "cyclecharsetcolor", "")
{
    // The casts make each channel wrap at 256: a green of 200 plus 80 is 280, stored as 24. Steps
    // of 50, 80 and 120 come round after 128, 16 and 32 runs, so a colour is back at its start
    // after 128. Alpha is left alone.
    if (WRenderer* renderer = WRenderer::Get())
        for (kit::Rgba& c : renderer->m_printColours) {
            c.r = uint8_t(c.r + 50);
            c.g = uint8_t(c.g + 80);
            c.b = uint8_t(c.b + 120);
        }
    return 1;
}

BK_COMMAND(CmdShoot, "shoot", "shoot filename : Save the current camera frame to disk.")
{
    if (args.Count() != 2)
        return 0;
    // Counted before the camera is checked, so failed shots count too. The name is printed at
    // calls 30, 60 and so on, not at each one.
    if (++g_shotCounter % 30 == 0)
        std::printf("%s\n", args[1].c_str());
    W3dCamera* camera = W3dDebugCamera();
    if (!camera) {
        std::printf("The current camera is not valid!\n");
        return 0;
    }
    // The developer's command: the image goes where it says, any folder.
    kit::Raster* raster = camera->GetKitCamera() ? camera->GetKitCamera()->GetRaster() : nullptr;
    if (!raster)
        return 0;
    // A 32-bit copy owned by this command, which must destroy it; the raster stays the camera's
    // and is not released.
    kit::Image* image = kit::Image::Create(raster->Width(), raster->Height(), 32);
    if (!image)
        return 0;
    bool written = false;
    // If either step fails, written stays false and no file is made; the image is still destroyed
    // before the failure is reported.
    if (image->AllocatePixels() && kit::ImageSetFromRaster(image, raster))
        written = WWriteImage(image, args[1].c_str());
    image->Destroy();
    if (!written) {
        std::printf("shoot: unable to write %s\n", args[1].c_str());
        return 0;
    }
    return 1;
}

BK_COMMAND(CmdStartContinuousShoot, "start_continous_shoot", " filename : Save all frames to disk.")
{
    if (args.Count() != 2)
        return 0;
    // A start while a sequence is running replaces its name and sets the count back to 0.
    g_sequenceName = args[1];
    g_sequenceImages = 0;
    g_sequenceRunning = 1;
    std::printf("start shooting %s sequence ...\n", g_sequenceName.c_str());
    return 1;
}

BK_COMMAND(CmdStopContinuousShoot, "stop_continous_shoot", " stop continuous shoot")
{
    // Both messages come before the reset because they print the name and the count that it
    // clears.
    std::printf("stop shooting %s sequence\n", g_sequenceName.c_str());
    std::printf("shoot %d images \n", g_sequenceImages);
    g_sequenceName.clear();
    g_sequenceImages = 0;
    g_sequenceRunning = 0;
    return 1;
}
