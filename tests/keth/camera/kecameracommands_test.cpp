// The camera's console commands: the control type, the speed factors of the
// free-flight camera and the two factors read from the configuration, as
// tables of the lines typed, what they print and what they change.
#include "camera/kecameracommands.h"

#include "bkcommand.h"
#include "bkenvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Whatever the command prints between the two capture calls becomes the return value, so an empty
// string means that the command was silent. ExecuteLine's own result is not looked at.
std::string RunLine(const std::string& line)
{
    testing::internal::CaptureStdout();
    BkCommandRegistry::Instance()->ExecuteLine(line.c_str());
    return testing::internal::GetCapturedStdout();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The commands write to program-wide variables, so the defaults are put back on both sides of each
// test. A test may therefore leave any speed, factor or control type behind.
class CameraCommands : public testing::Test {
protected:
    void SetUp() override { Restore(); }
    // The two configuration entries outlive a test too. Erasing them keeps a factor stored here
    // from being found by a later get_camera_environment_data.
    void TearDown() override
    {
        Restore();
        BkEnvironment::Erase("KeTiltEnvFactor");
        BkEnvironment::Erase("KePanEnvFactor");
    }
    // The tests lean on these numbers as a baseline: 40, for example, is the pan that must survive
    // when no usable pan entry exists.
    static void Restore()
    {
        KeCameraControlType = 0;
        KeCameraFreeLookRotationSpeed = 1.0f;
        KeCameraTranslationSpeed = 1.0f;
        KeCameraFreeLookTranslationSpeed = 1.0f;
        KeCameraTiltFactor = 10.0f;
        KeCameraPanFactor = 40.0f;
    }
};

// Each line starts from 7, a value that no accepted line in the table stores. Finding 7 afterwards
// shows that the line was refused without a write, not that it happened to store the old value.
TEST_F(CameraCommands, TheControlTypeTakesOneIntegerBelowTwo)
{
    struct Case {
        const char* line;
        const char* printed;  // "" for the help
        BkInt32 type;         // after the line, from 7
    };
    // The bound is on the upper side only: -1 is taken while 2 is refused. The two overlong
    // numbers show the same rule at the ends of the range: the negative one becomes the lowest
    // 32-bit integer and is accepted, the positive one is still too large and gets the help.
    const Case cases[] = {
        {"set_camera_control_type 1", "change successful", 1},
        {"set_camera_control_type 0", "change successful", 0},
        {"set_camera_control_type -1", "change successful", -1},
        {"set_camera_control_type nothing", "change successful", 0},  // no number reads 0
        {"set_camera_control_type -99999999999", "change successful", -2147483647 - 1},
        {"set_camera_control_type 2", "", 7},
        {"set_camera_control_type 99999999999", "", 7},
        {"set_camera_control_type", "", 7},
        {"set_camera_control_type 1 1", "", 7},
    };
    for (const Case& c : cases) {
        KeCameraControlType = 7;
        const std::string out = RunLine(c.line);
        // The success text must match whole, while the help is recognised by one phrase, so its
        // other wording can change without breaking this test.
        if (*c.printed)
            EXPECT_EQ(out, c.printed) << c.line;  // no line end
        else
            EXPECT_TRUE(Contains(out, "set the camera control type")) << c.line << ": " << out;
        EXPECT_EQ(KeCameraControlType, c.type) << c.line;
    }
}

TEST_F(CameraCommands, EachSpeedIsSetByOneArgumentAndShownOtherwise)
{
    struct Case {
        const char* command;
        // Points at the program-wide variable itself, so the checks read what the command wrote
        // and can also preset it.
        float* speed;
        const char* shown;
    };
    const Case cases[] = {
        {"setcamfreelookrotationspeed", &KeCameraFreeLookRotationSpeed, "current free look rotation speed = %f\n"},
        {"setcamtranslationspeed", &KeCameraTranslationSpeed, "current translation speed = %f\n"},
        {"setcamfreelooktranslationspeed", &KeCameraFreeLookTranslationSpeed,
         "current free look translation speed = %f\n"},
    };
    for (const Case& c : cases) {
        const std::string name = c.command;
        EXPECT_EQ(RunLine(name + " 2.5"), "") << name;
        EXPECT_FLOAT_EQ(*c.speed, 2.5f) << name;
        char expected[96];
        // The table's text serves as the format: 2.5 gives "2.500000", six decimals, as the
        // command must print it.
        std::snprintf(expected, sizeof expected, c.shown, 2.5);
        EXPECT_EQ(RunLine(name), expected) << name;
        // Two arguments only show the value.
        EXPECT_EQ(RunLine(name + " 4 5"), expected) << name;
        EXPECT_FLOAT_EQ(*c.speed, 2.5f) << name;
        // No number, or none a float can hold, reads 0.
        for (const char* bad : {" fast", " nan", " inf", " 1e99"}) {
            *c.speed = 3.0f;
            // The speed is 3 before each of these words, so the 0 found afterwards was written by
            // this line. The command prints nothing here either.
            EXPECT_EQ(RunLine(name + bad), "") << name << bad;
            EXPECT_FLOAT_EQ(*c.speed, 0.0f) << name << bad;
        }
    }
}

// The limit of 1000 is inclusive and holds for both signs: 1000 passes silently, 1000.5 becomes
// 1000 with a line. That line repeats the number as it was typed, then the stored speed with six
// decimals.
TEST_F(CameraCommands, SpeedsBeyondAThousandAreBroughtInWithALine)
{
    struct Case {
        const char* line;
        float speed;  // each speed the command sets, after it
        const char* printed;
    };
    const Case cases[] = {
        {"setcamtranslationspeed 3e38", 1000.0f, "setcamtranslationspeed: 3e38 is beyond 1000; the speed is 1000.000000\n"},
        {"setcamtranslationspeed -3e38", -1000.0f,
         "setcamtranslationspeed: -3e38 is beyond 1000; the speed is -1000.000000\n"},
        {"setcamtranslationspeed 1000", 1000.0f, ""},
        {"setcamtranslationspeed -0.5", -0.5f, ""},
        {"setcamfreelookrotationspeed 1e30", 1000.0f,
         "setcamfreelookrotationspeed: 1e30 is beyond 1000; the speed is 1000.000000\n"},
        {"setcamfreelooktranslationspeed 1000.5", 1000.0f,
         "setcamfreelooktranslationspeed: 1000.5 is beyond 1000; the speed is 1000.000000\n"},
        {"setcamspeed 3e38", 1000.0f, "setcamspeed: 3e38 is beyond 1000; the speed is 1000.000000\n"},
    };
    for (const Case& c : cases) {
        // Without this, a 1000 left by an earlier row could satisfy the check of a later one.
        Restore();
        EXPECT_EQ(RunLine(c.line), c.printed) << c.line;
        const std::string line = c.line;
        // rfind with position 0 only matches at the start of the line. A setcamspeed row thus
        // checks all three variables, any other row just the one its command names.
        const bool all = line.rfind("setcamspeed ", 0) == 0;
        if (all || line.rfind("setcamtranslationspeed ", 0) == 0)
            EXPECT_FLOAT_EQ(KeCameraTranslationSpeed, c.speed) << c.line;
        if (all || line.rfind("setcamfreelookrotationspeed ", 0) == 0)
            EXPECT_FLOAT_EQ(KeCameraFreeLookRotationSpeed, c.speed) << c.line;
        if (all || line.rfind("setcamfreelooktranslationspeed ", 0) == 0)
            EXPECT_FLOAT_EQ(KeCameraFreeLookTranslationSpeed, c.speed) << c.line;
    }
}

TEST_F(CameraCommands, SetcamspeedSetsAllThreeSilentlyOrShowsThreeLines)
{
    EXPECT_EQ(RunLine("setcamspeed 2"), "");
    EXPECT_FLOAT_EQ(KeCameraFreeLookRotationSpeed, 2.0f);
    EXPECT_FLOAT_EQ(KeCameraTranslationSpeed, 2.0f);
    EXPECT_FLOAT_EQ(KeCameraFreeLookTranslationSpeed, 2.0f);
    // One speed is made different, so that the output proves each line shows its own variable and
    // not one common value.
    KeCameraTranslationSpeed = 3.0f;
    EXPECT_EQ(RunLine("setcamspeed"),
              "current free look rotation speed = 2.000000\n"
              "current translation speed = 3.000000\n"
              "current free look translation speed = 2.000000\n");
}

// The steps build on each other: the tilt entry stored first stays in place throughout, and only
// the pan entry goes from absent to a string to a real number.
TEST_F(CameraCommands, TheEnvironmentFactorsAreReadEachWhenPresentAndBothAreNeededForSuccess)
{
    // Only the tilt: it is stored, the pan kept, the failure and then the help shown.
    ASSERT_EQ(BkEnvironment::SetReal("KeTiltEnvFactor", 12.5f), 1);
    std::string out = RunLine("get_camera_environment_data");
    EXPECT_EQ(out.rfind("failure, environment data is not in config file\n", 0), 0u) << out;
    EXPECT_TRUE(Contains(out, "get the environment data from file config")) << out;
    EXPECT_FLOAT_EQ(KeCameraTiltFactor, 12.5f);
    EXPECT_FLOAT_EQ(KeCameraPanFactor, 40.0f);
    // A pan of another type is not read.
    ASSERT_EQ(BkEnvironment::SetString("KePanEnvFactor", "50"), 1);
    // The string "50" counts as absent: the command fails again and the pan stays 40, not 50.
    out = RunLine("get_camera_environment_data");
    EXPECT_TRUE(Contains(out, "failure")) << out;
    EXPECT_FLOAT_EQ(KeCameraPanFactor, 40.0f);
    // Both: silent.
    BkEnvironment::Erase("KePanEnvFactor");
    ASSERT_EQ(BkEnvironment::SetReal("KePanEnvFactor", 35.0f), 1);
    EXPECT_EQ(RunLine("get_camera_environment_data"), "");
    EXPECT_FLOAT_EQ(KeCameraPanFactor, 35.0f);
}

}  // namespace
