// The first level's camera as a player sees it: while the hero goes away
// the camera goes with him, smoothly, frame after frame.
#include "camera/kecamera.h"

#include "stagerunner.h"

#include "bkvector.h"
#include "grskillset.h"
#include "w3dnode.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include "kit/types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using stagetest::StageRunner;

kit::V3d CameraPosition(GrCamera* camera)
{
    kit::V3d p{};
    camera->GetFramePosition(&p);
    return p;
}

kit::V3d Position(GrActor* actor)
{
    kit::V3d p{};
    actor->GetPosition(&p);
    return p;
}

TEST(StageCameraFollow, TheCameraGoesWithTheWalkingHeroWithoutJumps)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(3));
    auto* camera = BkCast<KeCamera>(runner.Camera());
    GrActor* hero = runner.Hero();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(hero, nullptr);
    // Settled behind the hero before he walks.
    ASSERT_TRUE(runner.Step(30));
    const kit::V3d heroStart = Position(hero);
    const kit::V3d cameraStart = CameraPosition(camera);
    const float startGap = BkDistance(cameraStart, heroStart);
    EXPECT_LT(startGap, 700.0f) << "the camera stands near the hero";

    // Three seconds walking north at 175 a second, the walk's pace: the
    // arrow held (the hero in his walking state) and his node moved here
    // frame by frame, as the stage's hero does not advance under the
    // arrows yet.
    const int frames = int(3.0 / StageRunner::kFrameSeconds);
    runner.Hold("VK_UP", runner.Frame(), runner.Frame() + frames - 1);
    const float stride = float(175.0 * StageRunner::kFrameSeconds);
    kit::V3d last = CameraPosition(camera);
    float largestStep = 0.0f;
    for (int i = 0; i < frames; ++i) {
        hero->GetNode()->GetFrame()->Translate(kit::V3d{0.0f, 0.0f, stride}, kit::Combine::Postcombine);
        ASSERT_TRUE(runner.Step(1));
        const kit::V3d now = CameraPosition(camera);
        largestStep = std::max(largestStep, BkDistance(now, last));
        last = now;
        EXPECT_LT(BkDistance(now, Position(hero)), 600.0f) << "frame " << i;
    }
    const float walked = BkDistance(Position(hero), heroStart);
    EXPECT_GT(walked, 150.0f) << "the hero walked";
    EXPECT_GT(BkDistance(last, cameraStart), 150.0f) << "the camera went with him";
    // Kept near the follow's longest distance (450 in the level's script,
    // from the point it follows above the hero's feet).
    EXPECT_LT(BkDistance(last, Position(hero)), 520.0f);
    // At most a running hero's stride and the follow's catch-up in a frame.
    EXPECT_LT(largestStep, 60.0f) << "no jump between frames";
    const std::string printed = runner.TakePrinted();
    EXPECT_EQ(printed.find("the camera has no skill MS_CAMERA_FOLLOW"), std::string::npos) << printed;
    runner.Leave();
}

}  // namespace
