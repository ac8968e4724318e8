// Arrows held in the first level keep the meaning they had when they went
// down, whatever the camera does meanwhile: walked towards the camera, the
// hero walks on past it; held through the follow's swing round him or the
// creature chase's turn, he walks straight on. A cut (the camera put behind
// him at once) gives them their meaning afresh. At 10, 30 and 240 frames a
// second.
#include "camera/kecamera.h"
#include "camera/kecamerastateids.h"
#include "hero/keherostateids.h"
#include "hero/states/keherostate.h"
#include "hero/vareksolvane.h"

#include "cameraview.h"
#include "firstlevel.h"
#include "ratedfirstlevel.h"
#include "stagerunner.h"

#include "grspy.h"
#include "grstatemachine.h"
#include "w3dnode.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using firstlevel::PositionOf;
using stagetest::StageRunner;

constexpr float kPi = 3.14159265f;

// The hero's heading in degrees about y (0 looks north, +z; 90 along +x).
float Heading(GrActor* hero)
{
    const kit::V3d at = kehero::WorldAt(hero);
    return std::atan2(at.x, at.z) * 180.0f / kPi;
}

float HeadingOff(float heading, float wanted) { return std::fabs(std::fmod(heading - wanted + 540.0f, 360.0f) - 180.0f); }

using HeldArrows = stagetest::RatedFirstLevel;

// From the middle of the courtyard facing north, the camera behind him,
// Down held 6 s: he turns round and walks south, towards the camera and past
// where it stood, on to the courtyard's south wall, never back north. (The
// camera swung round him as he came, and the arrow read afresh each frame
// walked him north again, three times.)
TEST_P(HeldArrows, DownHeldWalksTheHeroTowardsTheCameraAndOnToTheSouthWall)
{
    Stand({1000.0f, 0.0f, 500.0f}, {0.0f, 0.0f, 1.0f});
    runner.Hold("VK_DOWN", runner.Frame(), runner.Frame() + Frames(6.0) - 1);
    auto* camera = BkCast<KeCamera>(runner.Camera());
    ASSERT_NE(camera, nullptr);
    float southmost = PositionOf(hero).z, worstBack = 0.0f;
    std::string first, eyeFault;
    for (int i = 0; i < Frames(6.0); ++i) {
        ASSERT_TRUE(runner.Step(1, seconds));
        // The camera backing off before him never into the wall behind it.
        if (eyeFault.empty())
            eyeFault = cameraview::EyeFault(camera, hero);
        const kit::V3d p = PositionOf(hero);
        southmost = std::min(southmost, p.z);
        if (p.z - southmost > worstBack) {
            worstBack = p.z - southmost;
            if (first.empty() && worstBack > 20.0f)
                first = "frame " + std::to_string(i) + ": back north to z " + std::to_string(p.z) + " from " +
                        std::to_string(southmost);
        }
    }
    EXPECT_LE(worstBack, 20.0f) << first;
    EXPECT_LT(PositionOf(hero).z, 120.0f) << "on to the south wall";
    EXPECT_GT(PositionOf(hero).z, 20.0f) << "and not into it";
    EXPECT_EQ(eyeFault, "");
    EXPECT_LT(HeadingOff(Heading(hero), 180.0f), 15.0f) << Heading(hero);
}

// One more arrow pressed while another stays held reads in the frame the
// held one went down in: Down held from (1000, 500) walks the hero south
// over the low block, the camera swinging round behind him as he climbs;
// Left pressed then as well veers him on south, never back north. (Taken
// afresh at the second press, or when the climb gave the input back, the
// frame of the swung camera made Down mean north: he turned round.)
TEST_P(HeldArrows, AnArrowPressedWhileAnotherIsHeldKeepsTheHeldOnesFrame)
{
    Stand({1000.0f, 0.0f, 500.0f}, {0.0f, 0.0f, 1.0f});
    auto* camera = BkCast<KeCamera>(runner.Camera());
    ASSERT_NE(camera, nullptr);
    runner.Hold("VK_DOWN", runner.Frame(), runner.Frame() + Frames(5.0) - 1);
    // Until the camera looks south, along his walk.
    int waited = 0;
    for (; waited < Frames(3.0); ++waited) {
        ASSERT_TRUE(runner.Step(1, seconds));
        if (camera->GetNode()->GetFrame()->GetLTM()->at.z < -0.5f)
            break;
    }
    ASSERT_LT(waited, Frames(3.0)) << "the camera never swung round behind him";
    runner.Hold("VK_LEFT", runner.Frame(), runner.Frame() + Frames(1.5) - 1);
    const float from = PositionOf(hero).z;
    float southmost = from, worstBack = 0.0f;
    for (int i = 0; i < Frames(1.5); ++i) {
        ASSERT_TRUE(runner.Step(1, seconds));
        southmost = std::min(southmost, PositionOf(hero).z);
        worstBack = std::max(worstBack, PositionOf(hero).z - southmost);
    }
    EXPECT_LE(worstBack, 20.0f) << "turned back north";
    EXPECT_LT(PositionOf(hero).z, from - 60.0f) << "walked on south";
}

// Left held 4 s from the middle of the courtyard facing along -x, the camera
// behind him: he turns to the camera's left, north, and walks straight on
// north while the follow swings round behind him. (Read afresh each frame,
// Left turned him on with the camera: he circled.)
TEST_P(HeldArrows, LeftHeldThroughTheFollowsSwingWalksTheHeroStraightOn)
{
    Stand({1500.0f, 0.0f, 150.0f}, {-1.0f, 0.0f, 0.0f});
    const kit::V3d start = PositionOf(hero);
    runner.Hold("VK_LEFT", runner.Frame(), runner.Frame() + Frames(4.0) - 1);
    ASSERT_TRUE(runner.Step(Frames(1.0), seconds));
    float worst = 0.0f;
    for (int i = 0; i < Frames(3.0); ++i) {
        ASSERT_TRUE(runner.Step(1, seconds));
        worst = std::max(worst, HeadingOff(Heading(hero), 0.0f));
    }
    const kit::V3d end = PositionOf(hero);
    EXPECT_LT(worst, 10.0f) << "his heading strayed from north";
    EXPECT_GT(end.z - start.z, 500.0f) << "walked north";
    EXPECT_LT(std::fabs(end.x - start.x), 60.0f) << "and not aside";
}

// A cut gives the arrows their meaning afresh: Up and Left held with the free
// camera looking north walk the hero at heading 45; B puts the camera behind
// him at once, looking that way, and the same keys now walk him at heading
// 90.
TEST_P(HeldArrows, ACutGivesTheHeldArrowsTheirMeaningAfresh)
{
    Stand({1200.0f, 0.0f, 300.0f}, {0.0f, 0.0f, 1.0f});
    ASSERT_TRUE(runner.HoldCamera({1200.0f, 250.0f, -100.0f}, {0.0f, 0.0f, 1.0f}));
    ASSERT_TRUE(runner.Step(1, seconds));
    runner.Hold("VK_UP", runner.Frame(), runner.Frame() + Frames(3.0) - 1);
    runner.Hold("VK_LEFT", runner.Frame(), runner.Frame() + Frames(3.0) - 1);
    ASSERT_TRUE(runner.Step(Frames(1.0), seconds));
    EXPECT_LT(HeadingOff(Heading(hero), 45.0f), 10.0f) << Heading(hero);
    runner.TapWithinFrame("VK_B");
    ASSERT_TRUE(runner.Step(Frames(1.5), seconds));
    EXPECT_LT(HeadingOff(Heading(hero), 90.0f), 10.0f) << Heading(hero);
}

INSTANTIATE_TEST_SUITE_P(Rates, HeldArrows, testing::Values(10, 30, 240), HeldArrows::RateName);

// On the sand beyond the gate, Up and Shift held 20 s from (600, -300) facing
// south: the hero runs south through the creature's attack, past z -3,300,
// though the chase camera turns to frame the creature. (Read afresh each
// frame, the arrows curved him west, north and back against the courtyard's
// south wall.)
using SandRun = stagetest::RatedFirstLevel;

TEST_P(SandRun, UpAndShiftHeldRunTheHeroSouthThroughTheCreaturesAttack)
{
    Stand({600.0f, 0.0f, -300.0f}, {0.0f, 0.0f, -1.0f});
    const int frames = Frames(20.0);
    runner.Hold("VK_UP", runner.Frame(), runner.Frame() + frames - 1);
    runner.Hold("VK_SHIFT", runner.Frame(), runner.Frame() + frames - 1);
    bool chased = false;
    float northmost = -1.0e9f, southmost = 1.0e9f;
    for (int i = 0; i < frames && hero->GetHitPoints() > 0; ++i) {
        ASSERT_TRUE(runner.Step(1, seconds));
        const kit::V3d p = PositionOf(hero);
        southmost = std::min(southmost, p.z);
        if (i > GetParam())
            northmost = std::max(northmost, p.z - southmost);
        auto* camera = BkCast<KeCamera>(runner.Camera());
        chased = chased || (camera && firstlevel::StateOf(camera) == CAMERASTATE_BURROWER_CHASE);
    }
    EXPECT_TRUE(chased) << "the chase camera took over";
    EXPECT_LT(PositionOf(hero).z, -3300.0f);
    EXPECT_LE(northmost, 20.0f) << "turned back north";
}

INSTANTIATE_TEST_SUITE_P(Rates, SandRun, testing::Values(10, 30, 240), SandRun::RateName);

}  // namespace
