// The first level played by a seeded run of random keys for 10,000 frames:
// nothing the game prints is an error or the state machines' warning that
// their states did not settle, and no actor stands at a position that is not
// a number.
#include "stagerunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

using stagetest::StageRunner;

bool Finite(GrActor* actor)
{
    kit::V3d p{};
    actor->GetPosition(&p);
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

TEST(StageSoak, TenThousandFramesOfRandomKeysOnTheFirstLevel)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    // The keys of play: the arrows mostly, run, and the actions beside them
    // (the menus' and the cameras' keys stay out: they leave the play).
    const char* const keys[] = {"VK_UP",    "VK_DOWN", "VK_LEFT",  "VK_RIGHT", "VK_UP",    "VK_LEFT",
                                "VK_SHIFT", "VK_SPACE", "VK_CONTROL", "VK_C",  "VK_S",     "VK_Q",
                                "VK_E",     "VK_R",    "VK_L",     "VK_D"};
    std::mt19937 random(20261215u);
    std::uniform_int_distribution<int> pick(0, int(std::size(keys)) - 1);
    std::uniform_int_distribution<int> length(1, 60);
    std::bernoulli_distribution press(0.15);
    constexpr int kFrames = 10000;
    int stageFrames = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        if (press(random)) {
            const int n = length(random);
            runner.Hold(keys[pick(random)], runner.Frame(), runner.Frame() + n - 1);
        }
        ASSERT_TRUE(runner.Step(1)) << "frame " << frame;
        if (runner.StateName() != "GAMESTATE_STAGE")
            continue;  // a game over, say: its keys are the menu's
        ++stageFrames;
        if (GrActor* hero = runner.Hero()) {
            ASSERT_TRUE(Finite(hero)) << "the hero at frame " << frame;
        }
        if (frame % 50 == 0) {
            for (GrActor* actor : runner.Actors()) {
                ASSERT_TRUE(Finite(actor)) << actor->GetClassRecord()->Name() << " at frame " << frame;
            }
        }
    }
    EXPECT_GT(stageFrames, kFrames / 2);
    const std::string printed = runner.TakePrinted();
    EXPECT_EQ(printed.find("Error"), std::string::npos) << printed.substr(0, 4000);
    EXPECT_EQ(printed.find("do not settle"), std::string::npos) << printed.substr(0, 4000);
}

}  // namespace
