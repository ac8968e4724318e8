// The camera in the running game: the first level's camera, the stage drawn
// through it, and the console commands that switch its state.
#include "camera/kecamera.h"
#include "camera/kecamerastateids.h"
#include "hero/keherostateids.h"
#include "weapons/ktweaponskarn.h"

#include "cameraview.h"
#include "firstlevel.h"
#include "followingcamera.h"
#include "herotables.h"
#include "moduleattribute.h"
#include "stagerunner.h"
#include "verbosediagnostics.h"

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

using cameraview::ViewFault;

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
    // him, a little above (80 degrees from straight above), or higher where
    // the courtyard's south wall, 1.5 m behind his start, leaves no room to
    // show him whole from that height, and waits behind a hero standing
    // still.
    EXPECT_EQ(StateOf(camera), CAMERASTATE_WAIT) << std::hex << StateOf(camera);
    const Seen seen = SeenFromTheHero(camera, runner.Hero());
    EXPECT_LT(seen.facing, -0.99f);
    EXPECT_LE(seen.polar, 80.0f + 1.0f);
    EXPECT_GE(seen.polar, 50.0f - 1.0f);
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
using FollowingCamera = stagetest::FollowingCameraStage;

// The arrow keys held: the hero walks off and the camera follows behind
// him, its polar angle kept within 75 to 105 degrees and its distance
// within the follow's bounds (250 to 450), frame after frame.
TEST_F(FollowingCamera, FollowsTheWalkingHeroFromBehind)
{
    // In the open south-west of the courtyard facing north-east, open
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
// behind him as he takes the crate from its north side, at the east end of
// the south-east wall as he hugs it there, and where the practice target,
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
        {"hugging the south-east wall's south face to its east end",
         {100.0f, 0.0f, 150.0f}, {0.0f, 0.0f, 1.0f}, {{"VK_UP", 15}, {"", 30}, {"VK_RIGHT", 60}, {"", 30}}},
        {"walking away from the practice target", {1200.0f, 0.0f, 520.0f}, {1.0f, 0.0f, 0.0f}, {{"VK_UP", 45}}},
        {"walking away from the dummy", {900.0f, 0.0f, -120.0f}, {1.0f, 0.0f, 0.0f}, {{"VK_UP", 45}}},
        {"walking off the start mark to the left, the courtyard's south wall behind the camera",
         {300.0f, 0.0f, 150.0f}, {0.0f, 0.0f, 1.0f}, {{"VK_LEFT", 60}, {"", 20}}},
        {"walking from the start mark to the south-east wall's east end and along its south face",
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

// The places where a player lost the hero from view, played by keys: the
// camera's own checks hold in every frame (the eye outside every solid and
// every prop, the hero's middle in the view and not overhead, his locked
// target beside him). The stone pillars, the bench, the signpost and the
// destructible pillar are solid to the camera alone (characters walk
// through them as before); characters' bodies are solid to it too.
TEST_F(FollowingCamera, KeepsTheHeroInViewWhereThePlayerLostHim)
{
    GrSpy::GetInstance()->RemoveActor(stagetest::ModuleActor("mission01", "walker"));
    // The sentry's talk would take the camera for its shots.
    ASSERT_EQ(runner.Spy()->RunScriptString("import mission01_play\nmission01_play.talk['done'] = True\n"), 1);
    struct Case {
        const char* what;
        kit::V3d start, facing;
        std::vector<std::pair<const char*, int>> keys;  // held one after the other, for so many frames
        bool locks = false;                             // locks a target with the pistol first
    };
    const Case cases[] = {
        {"walking south away from the east stone pillar", {1150, 0, 500}, {0, 0, -1}, {{"VK_UP", 40}, {"", 20}}},
        {"walking south away from the west stone pillar", {1750, 0, 500}, {0, 0, -1}, {{"VK_UP", 30}, {"", 20}}},
        {"walking south under the signpost's panel", {1100, 0, 330}, {0, 0, -1}, {{"VK_UP", 40}, {"", 20}}},
        {"walking south past the bench", {1450, 0, 640}, {0, 0, -1}, {{"VK_UP", 30}, {"", 20}}},
        {"walking east away from the target dummy", {720, 0, 110}, {-1, 0, 0}, {{"VK_UP", 30}, {"", 20}}},
        {"walking south away from the destructible pillar", {600, 0, 620}, {0, 0, -1}, {{"VK_UP", 30}, {"", 20}}},
        {"backing into the courtyard's south wall", {300, 0, 250}, {0, 0, 1}, {{"VK_DOWN", 40}, {"", 30}}},
        {"backing into the building's south wall", {1500, 0, 750}, {0, 0, -1}, {{"VK_DOWN", 40}, {"", 30}}},
        {"backing into the courtyard's west wall", {1800, 0, 300}, {-1, 0, 0}, {{"VK_DOWN", 40}, {"", 30}}},
        {"hugging the free wall and looking past its east end", {100, 0, 150}, {0, 0, 1},
         {{"VK_UP", 15}, {"", 30}, {"VK_RIGHT", 60}, {"", 30}}},
        {"hugging the free wall and looking past its west end", {100, 0, 150}, {0, 0, 1},
         {{"VK_UP", 15}, {"", 30}, {"VK_LEFT", 60}, {"", 30}}},
        {"locked on a target ahead, backing away with the down arrow", {620, 0, 180}, {1, 0, -0.25f},
         {{"VK_DOWN", 60}, {"", 20}}, true},
        {"locked on a target ahead, stepping to its side", {620, 0, 330}, {1, 0, -0.7f},
         {{"VK_LEFT", 30}, {"", 20}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        herotest::PlaceHero(hero, c.start, c.facing);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.CameraBehindHero());
        ASSERT_TRUE(runner.Step(3));
        GrActor* target = nullptr;
        if (c.locks) {
            if (!hero->GetObjectInHand()) {
                runner.Press("VK_C");
                ASSERT_TRUE(runner.Step(25));
            }
            runner.Press("VK_Q");
            ASSERT_TRUE(runner.Step(30));
            BkRef locked = hero->GetLockedTarget();
            target = BkCast<GrActor>(locked.Get());
            ASSERT_NE(target, nullptr) << "the hero locks a target";
        }
        int frame = 0, faults = 0, held = 0;
        std::string first;
        for (const auto& [key, frames] : c.keys) {
            if (*key)
                runner.Hold(key, runner.Frame(), runner.Frame() + frames - 1);
            for (int i = 0; i < frames; ++i, ++frame) {
                ASSERT_TRUE(runner.Step(1));
                // The target beside him in the lock's own view, once it has
                // turned there (a swing from one side to the other passes
                // behind him).
                held = camera->GetSkillSet()->GetCurrent()->GetName() == "MS_CAMERA_LOCK" ? held + 1 : 0;
                const std::string fault = ViewFault(camera, hero, held > 10 ? target : nullptr);
                if (!fault.empty() && faults++ == 0)
                    first = "frame " + std::to_string(frame) + ": " + fault;
            }
        }
        EXPECT_EQ(faults, 0) << first;
        if (target) {
            runner.Hold("VK_E", runner.Frame(), runner.Frame() + 14);
            ASSERT_TRUE(runner.Step(25));
        }
        runner.Step(10);
    }
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}

// A short tap of L swings the camera behind the hero, wherever the camera
// was left: after a lock let go, after the free camera was called back,
// after the hero turned his back to a wall, near the stone pillar. The
// swing keeps the camera's height round the hero (it measured that round
// the point the camera last looked at, the locked target say, and swung
// high over him or down at his feet); the camera's checks hold throughout.
TEST_F(FollowingCamera, ARetimingTapSwingsBehindTheHeroWhereverTheCameraWasLeft)
{
    GrSpy::GetInstance()->RemoveActor(stagetest::ModuleActor("mission01", "walker"));
    ASSERT_EQ(runner.Spy()->RunScriptString("import mission01_play\nmission01_play.talk['done'] = True\n"), 1);
    GrActor* dummy = stagetest::ModuleActor("mission01", "dummy");
    ASSERT_NE(dummy, nullptr);
    struct Case {
        const char* what;
        kit::V3d start, facing;
        std::vector<std::pair<const char*, int>> keys;  // before the tap
    };
    const Case cases[] = {
        // The target dummy ahead, beyond the south gate.
        {"after a lock let go", {700, 0, -60}, {1, 0, -0.3f},
         {{"VK_C", 1}, {"", 25}, {"VK_Q", 1}, {"", 40}, {"VK_E", 15}, {"", 20}, {"VK_LEFT", 8}, {"", 20}}},
        {"after the free camera flew and was called back", {1000, 0, 450}, {1, 0, 0},
         {{"VK_F", 10}, {"VK_NUMPAD9", 6}, {"VK_NUMPAD8", 10}, {"", 5}, {"VK_B", 1}, {"", 30}, {"VK_RIGHT", 8},
          {"", 20}}},
        {"after he turned his back to the south wall", {600, 0, 250}, {0, 0, 1},
         {{"VK_DOWN", 25}, {"", 20}, {"VK_LEFT", 10}, {"", 20}}},
        {"beside the stone pillar", {1150, 0, 480}, {0, 0, -1}, {{"VK_RIGHT", 10}, {"", 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        herotest::PlaceHero(hero, c.start, c.facing);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.CameraBehindHero());
        ASSERT_TRUE(runner.Step(3));
        bool locked = false;
        for (const auto& [key, frames] : c.keys) {
            if (*key)
                runner.Hold(key, runner.Frame(), runner.Frame() + frames - 1);
            for (int i = 0; i < frames; ++i) {
                ASSERT_TRUE(runner.Step(1));
                locked = locked || hero->GetLockedTarget().Get() == dummy;
            }
        }
        if (std::string(c.what).find("lock") != std::string::npos) {
            EXPECT_TRUE(locked) << "the lock took the dummy";
        }
        ASSERT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON);
        runner.Press("VK_L", 3);
        int faults = 0;
        bool swung = false;
        std::string first;
        for (int i = 0; i < 60; ++i) {
            ASSERT_TRUE(runner.Step(1));
            // From the swing on (the camera waits where it was left until then).
            swung = swung || StateOf(camera) == CAMERASTATE_RETIMING;
            if (!swung)
                continue;
            const std::string fault = ViewFault(camera, hero);
            if (!fault.empty() && faults++ == 0)
                first = "frame " + std::to_string(i) + ": " + fault;
        }
        EXPECT_TRUE(swung) << "the tap swung the camera";
        EXPECT_EQ(faults, 0) << first;
        const Seen seen = SeenFromTheHero(camera, hero);
        EXPECT_LT(seen.facing, -0.9f) << "behind him";
        EXPECT_GT(seen.polar, 60.0f) << "not over his head";
        EXPECT_LT(seen.polar, 105.0f) << "not at his feet";
        runner.Step(10);
    }
    runner.Leave();
}

// The free camera flown with the keypad stays in the level: a 0.3 s tap of 9
// (up, 1800 a second) took it out of the level's box, and the keys flew it
// through the walls; it stops within the box and before the walls, where it
// can be steered back, and its eye stays clear of them.
TEST_F(FollowingCamera, TheFreeCameraStaysInTheLevel)
{
    herotest::PlaceHero(hero, {1000, 0, 450}, {1, 0, 0});
    hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    ASSERT_TRUE(runner.CameraBehindHero());
    ASSERT_TRUE(runner.Step(3));
    runner.Press("VK_F", 10);
    ASSERT_TRUE(runner.Step(10));
    ASSERT_EQ(StateOf(camera), CAMERASTATE_FLY);
    // The level's walls stand 400 high round the courtyard (0 to 2000 by
    // 0 to 1600, the gate in the south wall).
    const struct {
        const char* key;
        int frames;
    } flights[] = {{"VK_NUMPAD9", 9}, {"VK_NUMPAD8", 60}, {"VK_NUMPAD4", 60}, {"VK_NUMPAD2", 90},
                   {"VK_NUMPAD3", 30}, {"VK_NUMPAD6", 90}};
    for (const auto& f : flights) {
        SCOPED_TRACE(f.key);
        runner.Hold(f.key, runner.Frame(), runner.Frame() + f.frames - 1);
        int faults = 0;
        std::string first;
        for (int i = 0; i < f.frames + 5; ++i) {
            ASSERT_TRUE(runner.Step(1));
            kit::V3d eye{};
            camera->GetFramePosition(&eye);
            std::string fault = cameraview::EyeFault(camera, hero);
            if (fault.empty() && !(eye.y < 400.0f && eye.x > 0.0f && eye.x < 2000.0f && eye.z > -20.0f && eye.z < 1600.0f))
                fault = "the eye " + cameraview::Text(eye) + " left the courtyard";
            if (!fault.empty() && faults++ == 0)
                first = "frame " + std::to_string(i) + ": " + fault;
        }
        EXPECT_EQ(faults, 0) << first;
    }
    EXPECT_EQ(StateOf(camera), CAMERASTATE_FLY);
    runner.Leave();
}

// Down the ladder from the platform by keys, then at its foot facing away
// from it, the camera behind him over the platform: the hero stays in view.
// While he climbs down the camera looks down the ladder at him on purpose;
// at its foot it stood on the platform with only his head showing over the
// edge, or high over him, looking down.
TEST_F(FollowingCamera, KeepsTheHeroInViewDownTheLadderAndAtItsFoot)
{
    GrSpy::GetInstance()->RemoveActor(stagetest::ModuleActor("mission01", "walker"));
    GrActor* ladder = nullptr;
    for (GrActor* actor : runner.Actors())
        if (std::string(actor->GetClassRecord()->Name()) == "KeLadderActor")
            ladder = actor;
    ASSERT_NE(ladder, nullptr);
    const kit::V3d foot = firstlevel::PositionOf(ladder);
    int faults = 0;
    std::string first;
    auto watch = [&](const char* scene, int frames) {
        for (int i = 0; i < frames; ++i) {
            ASSERT_TRUE(runner.Step(1));
            const bool lookingDown = StateOf(camera) == CAMERASTATE_START_GO_DOWN_LADDER;
            const std::string fault = ViewFault(camera, hero, nullptr, lookingDown ? 90.0f : cameraview::kSteepestView);
            if (!fault.empty() && faults++ == 0)
                first = std::string(scene) + " frame " + std::to_string(i) + ": " + fault;
        }
    };
    herotest::PlaceHero(hero, {foot.x + 50.0f, 200.0f, foot.z}, {-1.0f, 0.0f, 0.0f});
    hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    ASSERT_TRUE(runner.CameraBehindHero());
    ASSERT_TRUE(runner.Step(30));
    runner.Press("VK_SPACE", 2);
    for (int i = 0; i < 20 && (i < 2 || StateOf(hero) != HEROSTATE_NORMAL_WAIT_WEAPON); ++i)
        watch("climbing down", 20);
    ASSERT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON) << "down and off the ladder";
    EXPECT_NEAR(firstlevel::PositionOf(hero).y, 0.0f, 1.0f);
    watch("at its foot", 40);
    // Turned away from the ladder at its foot and walked a step off.
    herotest::PlaceHero(hero, firstlevel::PositionOf(hero), {-1.0f, 0.0f, 0.0f});
    ASSERT_TRUE(runner.CameraBehindHero());
    watch("facing away from it", 40);
    runner.Hold("VK_UP", runner.Frame(), runner.Frame() + 9);
    watch("walking off", 30);
    EXPECT_EQ(faults, 0) << first;
    runner.Leave();
}

// The lookout on the platform taken down from behind with the knife: the
// neutralisation camera frames the two from a viewpoint outside the
// kneeling lookout's body, the hero in view; then the hero walks on past
// the lookout (no longer solid to him), the camera following: it looked at
// him through the lookout's body, his back filling the picture.
TEST_F(FollowingCamera, KeepsTheHeroInViewThroughTheLookoutsTakedown)
{
    stagetest::VerboseDiagnostics diagnostics;
    GrActor* lookout = stagetest::ModuleActor("mission01", "lookout");
    ASSERT_NE(lookout, nullptr);
    ASSERT_TRUE(runner.Step(30));
    for (int i = 0; i < 3 && !BkCast<KtWeaponSkarn>(hero->GetObjectInHand()); ++i) {
        runner.Press("VK_C");
        ASSERT_TRUE(runner.Step(25));
    }
    ASSERT_NE(BkCast<KtWeaponSkarn>(hero->GetObjectInHand()), nullptr);
    // Behind the lookout on the platform's top, the camera behind him.
    kit::V3d at{};
    lookout->GetNode()->GetWorldAt(&at);
    const kit::V3d l = firstlevel::PositionOf(lookout);
    for (int twice = 0; twice < 2; ++twice) {
        herotest::PlaceHero(hero, {l.x - 110.0f * at.x, l.y, l.z - 110.0f * at.z}, at);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.CameraBehindHero());
        ASSERT_TRUE(runner.Step(2));
    }
    runner.Press("VK_CONTROL", 2);
    runner.TakePrinted();
    int framed = 0, faults = 0;
    std::string first;
    auto watch = [&](const char* scene, int frames) {
        for (int i = 0; i < frames; ++i) {
            ASSERT_TRUE(runner.Step(1));
            framed += camera->GetSkillSet()->GetCurrent()->GetName() == "MS_CAMERA_NEUTRALIZE" ? 1 : 0;
            const std::string fault = ViewFault(camera, hero);
            if (!fault.empty() && faults++ == 0)
                first = std::string(scene) + " frame " + std::to_string(i) + ": " + fault;
        }
    };
    watch("the takedown", 120);
    EXPECT_NE(runner.Printed().find("a guard is neutralised"), std::string::npos) << runner.Printed();
    EXPECT_GT(framed, 10) << "the neutralisation camera framed the scene";
    runner.Hold("VK_UP", runner.Frame(), runner.Frame() + 40);
    watch("walking on past the lookout", 70);
    EXPECT_EQ(faults, 0) << first;
    runner.Leave();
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
    // East of the practice target, facing it, the camera behind.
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
    // its free west end. He starts 19 short of touching its south face (z
    // 255) with his body, which reaches 22 about his axis: the half second
    // of the up arrow takes him to it.
    herotest::PlaceHero(hero, {100.0f, 0.0f, 214.0f}, {0.0f, 0.0f, 1.0f});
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
