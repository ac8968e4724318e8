// The quiet first level (firstlevel::EnterQuietFirstLevel) stepped at the
// frame rate a test is given as its parameter (frames a second): the fixture
// of the stage tests that play keys at 10, 30 and 240 frames a second.
#pragma once

#include "firstlevel.h"
#include "herotables.h"
#include "stagerunner.h"

#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"

#include "grstatemachine.h"

#include <gtest/gtest.h>

#include <string>

namespace stagetest {

class RatedFirstLevel : public testing::TestWithParam<int> {
public:
    // The parameter's name in the tests' names.
    static std::string RateName(const testing::TestParamInfo<int>& info)
    {
        return std::to_string(info.param) + "PerSecond";
    }

protected:
    void SetUp() override
    {
        hero = firstlevel::EnterQuietFirstLevel(runner);
        ASSERT_NE(hero, nullptr) << runner.Printed();
        seconds = 1.0 / GetParam();
    }
    void TearDown() override
    {
        runner.Leave();
        const std::string printed = runner.TakePrinted();
        EXPECT_EQ(printed.find("Traceback"), std::string::npos) << printed;
    }
    // Frames for that long at the rate.
    int Frames(double duration) const { return int(duration * GetParam() + 0.5); }
    // The hero standing there facing that way, the camera following from
    // behind him, settled for a second.
    void Stand(const kit::V3d& at, const kit::V3d& facing)
    {
        herotest::PlaceHero(hero, at, facing);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.CameraBehindHero());
        ASSERT_TRUE(runner.Step(Frames(1.0), seconds));
    }
    StageRunner runner;
    VarekSolvane* hero = nullptr;
    double seconds = StageRunner::kFrameSeconds;
};

}  // namespace stagetest
