// The camera in the running game: the first level's camera, the stage drawn
// through it, and the console commands that switch its state.
#include "camera/kecamera.h"
#include "camera/kecamerastateids.h"
#include "hero/keherostateids.h"

#include "firstlevel.h"
#include "herotables.h"
#include "moduleattribute.h"
#include "stagerunner.h"

#include "bkcommand.h"
#include "grmsstate.h"
#include "grskillset.h"
#include "grspy.h"
#include "grstatemachine.h"
#include "w3dcamera.h"
#include "w3dnode.h"
#include "wrenderer.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using firstlevel::Console;
using firstlevel::StateOf;
using stagetest::StageRunner;

// Where the camera stands seen from the hero's reference point: how far,
// its polar angle from straight above (90 level), and the cosine between
// the hero's flat facing and the flat way to the camera (-1 right behind).
struct Seen {
    float distance, polar, facing;
};

Seen SeenFromTheHero(KeCamera* camera, GrActor* hero)
{
    kit::V3d eye{};
    camera->GetFramePosition(&eye);
    const kit::Matrix* m = hero->GetNode()->GetReferenceFrame()->GetLTM();
    const kit::V3d d{eye.x - m->pos.x, eye.y - m->pos.y, eye.z - m->pos.z};
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const float flat = std::hypot(d.x, d.z), facing = std::hypot(m->at.x, m->at.z);
    return {distance, std::acos(d.y / distance) * 180.0f / 3.14159265f,
            (d.x * m->at.x + d.z * m->at.z) / (flat * facing)};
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
    // The level starts the follow on the hero: the camera is put behind
    // him, a little above, and waits behind a hero standing still.
    EXPECT_EQ(StateOf(camera), CAMERASTATE_WAIT) << std::hex << StateOf(camera);
    const Seen seen = SeenFromTheHero(camera, runner.Hero());
    EXPECT_LT(seen.facing, -0.99f);
    EXPECT_NEAR(seen.polar, 80.0f, 1.0f);
    // 350 away, or nearer where the courtyard's south wall stands between.
    EXPECT_LE(seen.distance, 350.0f + 1.0f);
    EXPECT_GT(seen.distance, 100.0f);

    EXPECT_EQ(Console("set_camera_fly"), "set camera to camera fly successfull\n");
    EXPECT_EQ(StateOf(camera), CAMERASTATE_FLY);
    ASSERT_TRUE(runner.Step(3));
    EXPECT_EQ(StateOf(camera), CAMERASTATE_FLY);
    EXPECT_EQ(Console("set_camera_behind"), "set camera to camera behind successfull\n");
    EXPECT_EQ(StateOf(camera), CAMERASTATE_INIT_FOLLOW);
    // Following the hero, it stays out of free flight.
    ASSERT_TRUE(runner.Step(1));
    EXPECT_NE(StateOf(camera), CAMERASTATE_FLY);

    // Once the stage is left, its camera is gone and the commands say so.
    runner.Leave();
    const std::string out = Console("set_camera_fly");
    EXPECT_EQ(out.rfind("error camera manager not initialized\n", 0), 0u) << out;
    EXPECT_EQ(KeCamera::GetCurrentStateMachine(), nullptr);
}

// The first level entered, its camera following its hero.
class FollowingCamera : public testing::Test {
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

// The arrow keys held: the hero walks off and the camera follows behind
// him, its polar angle kept within 75 to 105 degrees and its distance
// within the follow's bounds (250 to 450), frame after frame.
TEST_F(FollowingCamera, FollowsTheWalkingHeroFromBehind)
{
    // In the open south-east of the courtyard facing north-west, open
    // ground behind him and before him.
    runner.Spy()->RunScriptString("scenaric.SetPosition(walker, vertex(1800.0, 4.0, 1300.0))\n");
    herotest::PlaceHero(hero, {1700.0f, 0.0f, 450.0f}, {-0.707f, 0.0f, 0.707f});
    ASSERT_TRUE(runner.CameraBehindHero());
    ASSERT_TRUE(runner.Step(3));
    runner.Hold("VK_UP", runner.Frame(), runner.Frame() + 59);
    float farthest = 0.0f;
    for (int frame = 0; frame < 60; ++frame) {
        ASSERT_TRUE(runner.Step(1));
        const Seen seen = SeenFromTheHero(camera, hero);
        farthest = std::max(farthest, seen.distance);
        EXPECT_GE(seen.polar, 75.0f) << "frame " << frame;
        EXPECT_LE(seen.polar, 105.0f) << "frame " << frame;
        EXPECT_GE(seen.distance, 250.0f - 1.0f) << "frame " << frame;
        // The follow brings the camera back within its bound at up to 800
        // a second: a walk of at most 175 a second stays near it.
        EXPECT_LE(seen.distance, 450.0f + 10.0f) << "frame " << frame;
        EXPECT_LT(seen.facing, -0.9f) << "frame " << frame;
    }
    EXPECT_EQ(StateOf(hero), HEROSTATE_NORMAL_MOVE_WEAPON);
    EXPECT_GT(farthest, 440.0f) << "the hero walked away until the camera had to follow";
    EXPECT_EQ(StateOf(camera), CAMERASTATE_FOLLOW) << std::hex << StateOf(camera);
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}

// The hero turned a quarter round while the camera waits: a short press of
// the retiming key swings the camera round behind him again, then it waits;
// so does a tap faster than a frame (down and up between two frames).
TEST_F(FollowingCamera, ARetimingTapSwingsItBackBehindTheHero)
{
    for (const bool withinFrame : {false, true}) {
        SCOPED_TRACE(withinFrame ? "tapped within one frame" : "pressed for two frames");
        ASSERT_EQ(StateOf(camera), CAMERASTATE_WAIT) << std::hex << StateOf(camera);
        kit::V3d at{};
        hero->GetPosition(&at);
        const kit::Matrix* m = hero->GetNode()->GetReferenceFrame()->GetLTM();
        herotest::PlaceHero(hero, at, {m->at.z, 0.0f, -m->at.x});
        ASSERT_TRUE(runner.Step(2));
        EXPECT_NEAR(SeenFromTheHero(camera, hero).facing, 0.0f, 0.05f) << "the camera is now at his side";
        if (withinFrame)
            runner.TapWithinFrame("VK_L");
        else
            runner.Press("VK_L", 2);
        ASSERT_TRUE(runner.Step(3));
        EXPECT_EQ(StateOf(camera), CAMERASTATE_RETIMING) << std::hex << StateOf(camera);
        ASSERT_TRUE(runner.Step(90));
        EXPECT_EQ(StateOf(camera), CAMERASTATE_WAIT) << std::hex << StateOf(camera);
        EXPECT_LT(SeenFromTheHero(camera, hero).facing, -0.99f);
    }
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("camera has no skill"), std::string::npos);
}

// F held takes the camera into free flight, where it stays once F is let
// go; B tapped, even faster than a frame, brings it back behind the hero.
TEST_F(FollowingCamera, ABehindTapBringsTheFlyingCameraBackBehindTheHero)
{
    for (const bool withinFrame : {false, true}) {
        SCOPED_TRACE(withinFrame ? "tapped within one frame" : "pressed for a frame");
        runner.Press("VK_F", 10);
        ASSERT_TRUE(runner.Step(10));
        ASSERT_EQ(StateOf(camera), CAMERASTATE_FLY) << std::hex << StateOf(camera);
        ASSERT_TRUE(runner.Step(5));
        ASSERT_EQ(StateOf(camera), CAMERASTATE_FLY) << std::hex << StateOf(camera);
        if (withinFrame)
            runner.TapWithinFrame("VK_B");
        else
            runner.Press("VK_B");
        ASSERT_TRUE(runner.Step(1));
        EXPECT_NE(StateOf(camera), CAMERASTATE_FLY) << std::hex << StateOf(camera);
        ASSERT_TRUE(runner.Step(10));
        EXPECT_LT(SeenFromTheHero(camera, hero).facing, -0.99f);
    }
    runner.Leave();
}

// The camera through the hero's situations, frame by frame: walking (the
// follow), locked on the practice target with the pistol (the swing over
// his shoulder, then the lock framing), and against the courtyard's
// free-standing wall (the swing to the wall framing, the wall framing, and
// the look past its free end when he strafes there). The skills come in
// that order, and within each scene the camera never jumps from one frame
// to the next.
TEST_F(FollowingCamera, GoesFromTheFollowToTheLockAndToTheWallWithoutJumping)
{
    GrSpy::GetInstance()->RemoveActor(stagetest::ModuleActor("mission01", "walker"));
    std::vector<std::string> order;
    float largest = 0.0f;
    std::string where;
    // `frames` frames of the scene: each new skill noted, each step measured.
    auto watch = [&](const char* scene, int frames) {
        kit::V3d last{};
        camera->GetFramePosition(&last);
        for (int i = 0; i < frames; ++i) {
            ASSERT_TRUE(runner.Step(1));
            const std::string skill = camera->GetSkillSet()->GetCurrent()->GetName().c_str();
            if (order.empty() || order.back() != skill)
                order.push_back(skill);
            kit::V3d at{};
            camera->GetFramePosition(&at);
            const float step = std::sqrt((at.x - last.x) * (at.x - last.x) + (at.y - last.y) * (at.y - last.y) +
                                         (at.z - last.z) * (at.z - last.z));
            if (step > largest) {
                largest = step;
                where = std::string(scene) + " frame " + std::to_string(i) + " in " + skill;
            }
            last = at;
        }
    };
    // West of the practice target, facing it, the camera behind.
    herotest::PlaceHero(hero, {1050.0f, 0.0f, 520.0f}, {1.0f, 0.0f, 0.0f});
    ASSERT_TRUE(runner.CameraBehindHero());
    ASSERT_TRUE(runner.Step(3));
    runner.Hold("VK_UP", runner.Frame(), runner.Frame() + 11);
    watch("walk", 12);
    ASSERT_TRUE(runner.Step(20));
    runner.Press("VK_C");
    ASSERT_TRUE(runner.Step(25));
    runner.Press("VK_Q");
    watch("lock", 60);
    runner.Hold("VK_E", runner.Frame(), runner.Frame() + 14);
    ASSERT_TRUE(runner.Step(25));
    // South of the wall, facing it: walked into it, hugging it, strafed to
    // its free east end.
    herotest::PlaceHero(hero, {100.0f, 0.0f, 150.0f}, {0.0f, 0.0f, 1.0f});
    ASSERT_TRUE(runner.CameraBehindHero());
    ASSERT_TRUE(runner.Step(3));
    runner.Hold("VK_UP", runner.Frame(), runner.Frame() + 14);
    watch("wall", 55);
    runner.Hold("VK_LEFT", runner.Frame(), runner.Frame() + 59);
    watch("look", 60);

    std::string seen;
    for (const std::string& skill : order)
        seen += skill + " ";
    const std::vector<std::string> wanted = {"MS_CAMERA_FOLLOW", "MS_CAMERA_INTERPOLATE_LOCK", "MS_CAMERA_LOCK",
                                             "MS_CAMERA_INTERPOLATE_WALL", "MS_CAMERA_WALL"};
    size_t next = 0;
    for (const std::string& skill : order)
        if (next < wanted.size() && skill == wanted[next])
            ++next;
    EXPECT_EQ(next, wanted.size()) << seen;
    EXPECT_NE(seen.find("MS_CAMERA_WALL_LOOK_"), std::string::npos) << seen;
    EXPECT_LT(largest, 40.0f) << where << "; " << seen;
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}

}  // namespace
