// set_camera_fly, set_camera_behind, set_camera_control_type,
// get_camera_environment_data and the four speed commands of the free-flight
// camera.
#include "camera/kecameracommands.h"

#include "camera/kecamera.h"
#include "camera/kecamerastateids.h"

#include "bkcommand.h"
#include "bknumberargument.h"
#include "bkenvironment.h"
#include "bklink.h"
#include "grstatemachine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

BK_LINK_HOOK(kecameracommands)

BkInt32 KeCameraControlType = 0;
float KeCameraFreeLookRotationSpeed = 1.0f;
float KeCameraTranslationSpeed = 1.0f;
float KeCameraFreeLookTranslationSpeed = 1.0f;
float KeCameraTiltFactor = 10.0f;
float KeCameraPanFactor = 40.0f;
kit::V3d KeCameraWallShift{0.0f, 0.0f, 0.0f};

namespace {

BkInt32 SetCameraState(BkUInt32 id, const char* done)
{
    GrCameraStateMachine* machine = KeCamera::GetCurrentStateMachine();
    if (!machine) {
        std::printf("error camera manager not initialized\n");
        return 0;
    }
    std::printf("%s", done);
    machine->SetState(id);
    return 1;
}

// The speed factors stay within this size: the readers multiply them by up
// to 9000 and the free camera by its frame time, and a factor of 3e38 would
// turn that into an infinity that leaves the camera's frame NaN for good.
constexpr float kMostSpeed = 1000.0f;

// A speed factor from the only argument, brought within +-kMostSpeed with a
// line naming the command; false (with a line) for a word that is no finite
// number, the speeds kept.
bool ReadSpeed(const BkCommandArgs& args, float* out)
{
    float value = 0.0f;
    if (!BkReadFloatArgument(args, 1, &value))
        return false;
    const float speed = std::clamp(value, -kMostSpeed, kMostSpeed);
    if (speed != value)
        std::printf("%s: %s is beyond %g; the speed is %f\n", args[0].c_str(), args[1].c_str(), double(kMostSpeed),
                    double(speed));
    *out = speed;
    return true;
}

void PrintRotation() { std::printf("current free look rotation speed = %f\n", KeCameraFreeLookRotationSpeed); }
void PrintTranslation() { std::printf("current translation speed = %f\n", KeCameraTranslationSpeed); }
void PrintFreeLookTranslation()
{
    std::printf("current free look translation speed = %f\n", KeCameraFreeLookTranslationSpeed);
}

// One speed: set from the only argument, else shown.
BkInt32 SpeedCommand(BkCommandArgs& args, float& speed, void (*print)())
{
    if (args.Count() != 2)
        print();
    else if (!ReadSpeed(args, &speed))
        return 0;
    return 1;
}

}  // namespace

BK_COMMAND(CmdSetCameraFly, "set_camera_fly", "set camera to camerafly")
{
    return SetCameraState(CAMERASTATE_FLY, "set camera to camera fly successfull\n");
}

BK_COMMAND(CmdSetCameraBehind, "set_camera_behind", "set camera to camera behind")
{
    return SetCameraState(CAMERASTATE_INIT_FOLLOW, "set camera to camera behind successfull\n");
}

BK_COMMAND(CmdSetCameraControlType, "set_camera_control_type", "set the camera control type")
{
    if (args.Count() != 2)
        return 0;
    BkInt32 value = 0;
    if (!BkReadInt32Argument(args, 1, INT32_MIN, INT32_MAX, &value) || value >= 2)
        return 0;
    KeCameraControlType = value;
    std::printf("change successful");
    return 1;
}

BK_COMMAND(CmdGetCameraEnvironmentData, "get_camera_environment_data", "get the environment data from file config")
{
    BkReal tilt = 0.0f;
    BkReal pan = 0.0f;
    const BkInt32 tiltRead = BkEnvironment::GetReal("KeTiltEnvFactor", tilt);
    if (tiltRead)
        KeCameraTiltFactor = tilt;
    const BkInt32 panRead = BkEnvironment::GetReal("KePanEnvFactor", pan);
    if (panRead)
        KeCameraPanFactor = pan;
    if (tiltRead && panRead)
        return 1;
    std::printf("failure, environment data is not in config file\n");
    return 0;
}

BK_COMMAND(CmdSetCamFreeLookRotationSpeed, "setcamfreelookrotationspeed",
           "sets the free look rotation speed of the fly camera, or displays its current value, if no arg")
{
    return SpeedCommand(args, KeCameraFreeLookRotationSpeed, PrintRotation);
}

BK_COMMAND(CmdSetCamTranslationSpeed, "setcamtranslationspeed",
           "sets the translation speed of the fly camera, or displays its current value, if no arg")
{
    return SpeedCommand(args, KeCameraTranslationSpeed, PrintTranslation);
}

BK_COMMAND(CmdSetCamFreeLookTranslationSpeed, "setcamfreelooktranslationspeed",
           "sets the free look translation speed of the fly camera, or displays its current value, if no arg")
{
    return SpeedCommand(args, KeCameraFreeLookTranslationSpeed, PrintFreeLookTranslation);
}

BK_COMMAND(CmdSetCamSpeed, "setcamspeed",
           "sets the rotation, translation and free look translation speed of the fly camera, or display them if no arg")
{
    if (args.Count() == 2) {
        float speed = 0.0f;
        if (!ReadSpeed(args, &speed))
            return 0;
        KeCameraFreeLookRotationSpeed = speed;
        KeCameraTranslationSpeed = speed;
        KeCameraFreeLookTranslationSpeed = speed;
    } else {
        PrintRotation();
        PrintTranslation();
        PrintFreeLookTranslation();
    }
    return 1;
}

BK_COMMAND(CmdSetShiftCameraWall, "set_shift_camera_wall", "")
{
    // Three decimal reals within kMostShift, or nothing changes: a word that
    // is no number would otherwise move the wall camera's point for good, a
    // huge one out of the level.
    constexpr float kMostShift = 1000.0f;
    kit::V3d shift{};
    if (args.Count() != 4 || !BkReadFloatArgument(args, 1, -kMostShift, kMostShift, &shift.x) ||
        !BkReadFloatArgument(args, 2, -kMostShift, kMostShift, &shift.y) ||
        !BkReadFloatArgument(args, 3, -kMostShift, kMostShift, &shift.z)) {
        std::printf("setting state failed\n");
        return 0;
    }
    KeCameraWallShift = shift;
    std::printf("setting state successful\n");
    return 1;
}
