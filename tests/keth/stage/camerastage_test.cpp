// The camera in the running game: the first level's camera, the stage drawn
// through it, and the console commands that switch its state.
#include "camera/kecamera.h"
#include "camera/kecamerastateids.h"

#include "stagerunner.h"

#include "bkcommand.h"
#include "grstatemachine.h"
#include "w3dcamera.h"
#include "wrenderer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using stagetest::StageRunner;

std::string RunLine(const std::string& line)
{
    testing::internal::CaptureStdout();
    BkCommandRegistry::Instance()->ExecuteLine(line.c_str());
    return testing::internal::GetCapturedStdout();
}

BkUInt32 StateOf(KeCamera* camera)
{
    GrState* state = camera->GetStateMachine()->GetCurrentState();
    return state ? state->GetId() : 0;
}

TEST(StageCamera, TheFirstLevelIsSeenThroughItsCameraWhichTheConsoleSwitches)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(2));
    auto* camera = BkCast<KeCamera>(runner.Camera());
    ASSERT_NE(camera, nullptr) << runner.Printed();
    EXPECT_EQ(KeCamera::GetCurrentStateMachine(), camera->GetStateMachine());
    EXPECT_EQ(static_cast<W3dNode*>(WRenderer::Get()->CurrentCamera()), camera->GetNode());
    // The level starts the follow on the hero; the follow's start ends at
    // once (the camera lacks its skill) and the camera, behind a hero
    // standing still, waits.
    EXPECT_EQ(StateOf(camera), CAMERASTATE_WAIT) << std::hex << StateOf(camera);

    EXPECT_EQ(RunLine("set_camera_fly"), "set camera to camera fly successfull\n");
    EXPECT_EQ(StateOf(camera), CAMERASTATE_FLY);
    ASSERT_TRUE(runner.Step(3));
    EXPECT_EQ(StateOf(camera), CAMERASTATE_FLY);
    EXPECT_EQ(RunLine("set_camera_behind"), "set camera to camera behind successfull\n");
    EXPECT_EQ(StateOf(camera), CAMERASTATE_INIT_FOLLOW);
    // Following the hero, it stays out of free flight.
    ASSERT_TRUE(runner.Step(1));
    EXPECT_NE(StateOf(camera), CAMERASTATE_FLY);

    // Once the stage is left, its camera is gone and the commands say so.
    runner.Leave();
    const std::string out = RunLine("set_camera_fly");
    EXPECT_EQ(out.rfind("error camera manager not initialized\n", 0), 0u) << out;
    EXPECT_EQ(KeCamera::GetCurrentStateMachine(), nullptr);
}

TEST(StageCamera, ARetimingTapReturnsTheCameraToTheHeroWithoutItsSkill)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(2));
    auto* camera = BkCast<KeCamera>(runner.Camera());
    ASSERT_NE(camera, nullptr) << runner.Printed();
    ASSERT_EQ(StateOf(camera), CAMERASTATE_WAIT) << std::hex << StateOf(camera);
    // A short press and release of the retiming key: the re-centring, whose
    // skill the camera lacks, ends and gives the camera back to the hero.
    runner.Press("VK_L", 2);
    ASSERT_TRUE(runner.Step(3));
    EXPECT_EQ(StateOf(camera), CAMERASTATE_RETIMING) << std::hex << StateOf(camera);
    ASSERT_TRUE(runner.Step(2));
    EXPECT_EQ(StateOf(camera), CAMERASTATE_WAIT) << std::hex << StateOf(camera);
    EXPECT_NE(runner.Printed().find("the camera has no skill MS_CAMERA_RETIMING: it stays where it is\n"),
              std::string::npos)
        << runner.Printed();
}

}  // namespace
