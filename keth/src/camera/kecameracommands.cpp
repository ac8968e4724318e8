// set_camera_fly, set_camera_behind, set_camera_control_type,
// get_camera_environment_data and the four speed commands of the free-flight
// camera.
#include "camera/kecameracommands.h"

#include "camera/kecamera.h"
#include "camera/kecamerastateids.h"

#include "bkcommand.h"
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

// A speed factor as the environment store reads a decimal real (text that is
// no number reads 0.0; so does an infinite or not-a-number value), brought
// within +-kMostSpeed with a line naming the command.
float ReadSpeed(const BkCommandArgs& args)
{
    const BkString& text = args[1];
    const float value = BkTextToReal(text.c_str());
    if (!std::isfinite(value))
        return 0.0f;
    const float speed = std::clamp(value, -kMostSpeed, kMostSpeed);
    if (speed != value)
        std::printf("%s: %s is beyond %g; the speed is %f\n", args[0].c_str(), text.c_str(), double(kMostSpeed),
                    double(speed));
    return speed;
}

// A whole word read as a decimal real that a float holds; false for
// anything else.
bool ReadStrictReal(const BkString& text, float* out)
{
    double value = 0.0;
    if (!BkParseNumber(text, &value) || !std::isfinite(float(value)))
        return false;
    *out = float(value);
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
    if (args.Count() == 2)
        speed = ReadSpeed(args);
    else
        print();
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
    const BkInt32 value = BkTextToInt32(args[1].c_str());
    if (value >= 2)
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
        const float speed = ReadSpeed(args);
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
    // Three decimal reals, or nothing changes: a word that is no number
    // would otherwise move the wall camera's point for good.
    kit::V3d shift{};
    if (args.Count() != 4 || !ReadStrictReal(args[1], &shift.x) || !ReadStrictReal(args[2], &shift.y) ||
        !ReadStrictReal(args[3], &shift.z)) {
        std::printf("setting state failed\n");
        return 0;
    }
    KeCameraWallShift = shift;
    std::printf("setting state successful\n");
    return 1;
}
