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
#include "wcollision.h"
#include "wrenderer.h"
#include "wscene.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The first thing of the level's scene on the line, as a fraction of it;
// 2 when nothing is met.
float FirstHit(WScene* scene, const kit::V3d& from, const kit::V3d& to)
{
    WLineQuery query;
    const WCollisionHit* hit = W3dFindNearestHit(query.SetLine(kit::Line{from, to}, scene)->Run());
    return hit ? hit->GetDistance() : 2.0f;
}

// The game camera's view window at unit distance (kescenaric: 0.5 high,
// the display's 4/3 wider).
constexpr float kViewHalfHeight = 0.5f;
constexpr float kViewHalfWidth = 0.5f * 4.0f / 3.0f;

// What is wrong with the camera's view of the hero, or "" when nothing is:
// its eye stands clear of the level (short lines out of it, as far as the
// near plane's corners reach, meet nothing: an eye inside a wall or on its
// face meets one), nothing stands on the line from the eye to the hero's
// reference point, the eye is well outside the hero, and he is well inside
// the picture.
std::string ViewFault(KeCamera* camera, GrActor* hero)
{
    WScene* scene = camera->GetNode() ? camera->GetNode()->GetScene() : nullptr;
    if (!scene)
        return "no scene";
    kit::V3d eye{};
    camera->GetFramePosition(&eye);
    const kit::Matrix* view = camera->GetNode()->GetFrame()->GetLTM();
    const kit::V3d him = hero->GetNode()->GetReferenceFrame()->GetLTM()->pos;
    const auto text = [](const kit::V3d& v) {
        return "(" + std::to_string(int(v.x)) + ", " + std::to_string(int(v.y)) + ", " + std::to_string(int(v.z)) + ")";
    };
    GrMSState* skill = camera->GetSkillSet() ? camera->GetSkillSet()->GetCurrent() : nullptr;
    const std::string where = " (eye " + text(eye) + ", hero " + text(him) + ", " +
                              (skill ? skill->GetName().c_str() : "no skill") + ")";
    const kit::V3d axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const kit::V3d& axis : axes)
        if (FirstHit(scene, eye, eye + axis * 15.0f) <= 1.0f)
            return "the eye is in or against the level towards " + text(axis) + where;
    if (FirstHit(scene, him, eye) <= 1.0f)
        return "something stands between the eye and the hero" + where;
    const kit::V3d to = him - eye;
    const float distance = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
    if (distance < 100.0f)
        return "the eye is in the hero, " + std::to_string(distance) + " from his centre" + where;
    // His centre in the picture: the view window is 0.5 high and 4/3 of that
    // wide at unit distance (the wall looks frame him near its side edge on
    // purpose, looking past the wall's end).
    const auto dot = [](const kit::V3d& a, const kit::V3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const float ahead = dot(to, view->at);
    const float across = ahead > 0.0f ? dot(to, view->right) / ahead : 2.0f;
    const float up = ahead > 0.0f ? dot(to, view->up) / ahead : 2.0f;
    if (std::fabs(across) > kViewHalfWidth || std::fabs(up) > kViewHalfHeight)
        return "the hero is out of the picture (" + std::to_string(across) + ", " + std::to_string(up) + ")" + where;
    return "";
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

// Wherever the hero goes, the camera keeps its eye out of the level and the
// hero in view, frame after frame: where the building's wall stands just
// behind him as he takes the crate from its north side, at the west end of
// the south-west wall as he hugs it there, and where the practice target,
// the dummy or the beacon south of the pillar come between him and the
// camera as he walks.
TEST_F(FollowingCamera, KeepsItsEyeOutOfTheLevelAndTheHeroInView)
{
    GrSpy::GetInstance()->RemoveActor(stagetest::ModuleActor("mission01", "walker"));
    struct Case {
        const char* what;
        kit::V3d start, facing;
        std::vector<std::pair<const char*, int>> keys;  // held one after the other, for so many frames
    };
    const Case cases[] = {
        {"taking the crate from its north side, the building's wall behind him",
         {1000.0f, 0.0f, 840.0f}, {0.0f, 0.0f, -1.0f}, {{"", 25}, {"VK_SPACE", 2}, {"", 40}}},
        {"hugging the south-west wall's south face to its west end",
         {100.0f, 0.0f, 150.0f}, {0.0f, 0.0f, 1.0f}, {{"VK_UP", 15}, {"", 30}, {"VK_RIGHT", 60}, {"", 30}}},
        {"walking away from the practice target", {1200.0f, 0.0f, 520.0f}, {1.0f, 0.0f, 0.0f}, {{"VK_UP", 45}}},
        {"walking away from the dummy", {900.0f, 0.0f, -120.0f}, {1.0f, 0.0f, 0.0f}, {{"VK_UP", 45}}},
        {"walking off the start mark to the left, the courtyard's south wall behind the camera",
         {300.0f, 0.0f, 150.0f}, {0.0f, 0.0f, 1.0f}, {{"VK_LEFT", 60}, {"", 20}}},
        {"walking from the start mark to the south-west wall's west end and along its south face",
         {300.0f, 0.0f, 150.0f}, {0.0f, 0.0f, 1.0f},
         {{"VK_RIGHT", 45}, {"", 30}, {"VK_UP", 30}, {"", 30}, {"VK_LEFT", 60}, {"", 30}}},
        {"walking up to the pillar, the beacon behind him", {600.0f, 0.0f, 380.0f}, {0.0f, 0.0f, 1.0f},
         {{"VK_UP", 40}, {"", 20}}},
    };
    // The frames of the table are thirtieths of a second: at other frame
    // rates the keys are held as long.
    for (const int rate : {30, 60, 20})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(rate) + " frames a second");
            const double seconds = 1.0 / rate;
            herotest::PlaceHero(hero, c.start, c.facing);
            hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
            ASSERT_TRUE(runner.CameraBehindHero());
            ASSERT_TRUE(runner.Step(3, seconds));
            int frame = 0, faults = 0;
            std::string first;
            for (const auto& [key, thirtieths] : c.keys) {
                const int frames = thirtieths * rate / 30;
                if (*key)
                    runner.Hold(key, runner.Frame(), runner.Frame() + frames - 1);
                for (int i = 0; i < frames; ++i, ++frame) {
                    ASSERT_TRUE(runner.Step(1, seconds));
                    const std::string fault = ViewFault(camera, hero);
                    if (!fault.empty() && faults++ == 0)
                        first = "frame " + std::to_string(frame) + ": " + fault;
                }
            }
            EXPECT_EQ(faults, 0) << first;
            runner.Step(20 * rate / 30, seconds);
        }
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}

// The hero walked back to the courtyard's south wall with the down arrow,
// then turning on the spot there: the camera, kept clear of the wall,
// stands where it stands at any frame rate. Each frame the follow eases its
// polar angle back by a rate times the frame's length while the clear-eye
// search rose in fixed steps from the eased eye, so the eye climbed higher
// the more frames a second there were.
TEST_F(FollowingCamera, KeptClearOfAWallItStandsAsHighAtAnyFrameRate)
{
    GrSpy::GetInstance()->RemoveActor(stagetest::ModuleActor("mission01", "walker"));
    // The eye's height half a second into the turn, and the highest it went.
    struct Heights {
        int rate;
        float last, highest;
    };
    std::vector<Heights> heights;
    for (const int rate : {10, 30, 60, 144, 240}) {
        SCOPED_TRACE(std::to_string(rate) + " frames a second");
        herotest::PlaceHero(hero, {300.0f, 0.0f, 150.0f}, {0.0f, 0.0f, 1.0f});
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.CameraBehindHero());
        ASSERT_TRUE(runner.Step(3));
        // Thirtieths of a second: back to the wall, a tap of up, then the
        // turn at the frame rate of the case.
        runner.Hold("VK_DOWN", runner.Frame(), runner.Frame() + 29);
        ASSERT_TRUE(runner.Step(40));
        runner.Hold("VK_UP", runner.Frame(), runner.Frame() + 2);
        ASSERT_TRUE(runner.Step(23));
        const double seconds = 1.0 / rate;
        runner.Hold("VK_LEFT", runner.Frame(), runner.Frame() + rate);
        Heights seen{rate, 0.0f, -1e9f};
        for (int i = 0; i < rate / 2; ++i) {
            ASSERT_TRUE(runner.Step(1, seconds));
            const std::string fault = ViewFault(camera, hero);
            ASSERT_TRUE(fault.empty()) << "frame " << i << ": " << fault;
            kit::V3d eye{};
            camera->GetFramePosition(&eye);
            seen.last = eye.y;
            seen.highest = std::max(seen.highest, eye.y);
        }
        heights.push_back(seen);
        runner.Step(rate, seconds);
    }
    std::string text;
    float lowLast = 1e9f, highLast = -1e9f, lowHighest = 1e9f, highHighest = -1e9f;
    for (const Heights& h : heights) {
        lowLast = std::min(lowLast, h.last);
        highLast = std::max(highLast, h.last);
        lowHighest = std::min(lowHighest, h.highest);
        highHighest = std::max(highHighest, h.highest);
        text += std::to_string(h.rate) + " fps: " + std::to_string(int(h.last)) + " (highest " +
                std::to_string(int(h.highest)) + ")  ";
    }
    // A few centimetres apart: the frames fall at other moments of the turn.
    EXPECT_LE(highLast - lowLast, 20.0f) << text;
    EXPECT_LE(highHighest - lowHighest, 20.0f) << text;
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
