// The first level entered through the stage runner, its camera following
// its hero: the fixture of the stage tests of the camera.
#pragma once

#include "camera/kecamera.h"
#include "hero/vareksolvane.h"

#include "stagerunner.h"

#include <gtest/gtest.h>

namespace stagetest {

class FollowingCameraStage : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
        ASSERT_TRUE(runner.Step(2));
        camera = BkCast<KeCamera>(runner.Camera());
        hero = BkCast<VarekSolvane>(runner.Hero());
        ASSERT_NE(camera, nullptr) << runner.Printed();
        ASSERT_NE(hero, nullptr) << runner.Printed();
    }

    StageRunner runner;
    KeCamera* camera = nullptr;
    VarekSolvane* hero = nullptr;
};

}  // namespace stagetest
