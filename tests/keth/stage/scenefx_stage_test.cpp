// The first level's detection beam, alarm and storm through the running
// game: the hero walking from room A through the inner door crosses the beam,
// which sounds the alarm (a red pulsing light) for 10 s; a sand storm then
// blows for a minute and the camera gets its own look back. The console's
// storm, drink, eat and voice commands on the running stage, and a stage
// left mid-storm and mid-alarm giving the camera and the light back.
#include "moduleattribute.h"
#include "stagerunner.h"

#include "hero/vareksolvane.h"
#include "sfx/kealarmlight.h"
#include "s2danimatedsprite.h"
#include "sfx/kedrinkwater.h"
#include "sfx/sfxvoicedeformation.h"
#include "sfx/w3dsandstorm.h"

#include "bkcommand.h"
#include "gractor.h"
#include "grspy.h"
#include "w3dcamera.h"
#include "w3dnode.h"
#include "w3dscenehooks.h"
#include "wscene.h"

#include "kit/camera.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using stagetest::StageRunner;

void Place(StageRunner& runner, float x, float y, float z)
{
    runner.Spy()->RunScriptString(("import mission01\nscenaric.SetPosition(mission01.hero, vertex(" +
                                   std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + "))\n")
                                      .c_str());
}

// The alarm lights under the scene's root.
int AlarmLights()
{
    WScene* scene = GrSpy::GetInstance()->GetScene();
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    int lights = 0;
    if (root)
        for (W3dNode* child : root->GetChildren())
            lights += BkCast<KeAlarmLight>(child) ? 1 : 0;
    return lights;
}

struct CameraLook {
    BkInt32 fog;
    float farClip;
    static CameraLook Now()
    {
        W3dCamera* camera = W3dGetCurrentCamera();
        return {camera ? camera->GetFogEnabled() : -1,
                camera && camera->GetKitCamera() ? camera->GetKitCamera()->GetFarClip() : -1.0f};
    }
};

TEST(SceneEffectsStage, CrossingTheBeamSoundsTheAlarmAndAStormFollowsIt)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(2));
    ASSERT_NE(stagetest::ModuleActor("mission01_play", "beam_post"), nullptr) << runner.Printed();
    runner.Spy()->RunScriptString("import mission01_play\nmission01_play.KeypadSolved()\n");
    runner.Step(40);  // the door swings open
    const CameraLook before = CameraLook::Now();
    ASSERT_EQ(AlarmLights(), 0);
    runner.TakePrinted();

    // From room A west through the open door into room B.
    Place(runner, 1300.0f, 10.0f, 1200.0f);
    runner.Step(1);
    ASSERT_TRUE(runner.HoldCamera({1050.0f, 250.0f, 1200.0f}, {1.0f, -0.3f, 0.0f}));
    bool sounded = false;
    for (int frame = 0; frame < 150 && !sounded; ++frame) {
        runner.Hold("VK_UP", runner.Frame(), runner.Frame());
        runner.Step(1);
        sounded = AlarmLights() == 1;
    }
    const std::string printed = runner.TakePrinted();
    ASSERT_TRUE(sounded) << printed;
    // Out of the beam, into room B.
    Place(runner, 1675.0f, 10.0f, 1200.0f);
    runner.Step(30, 0.1);  // 3 s
    EXPECT_EQ(AlarmLights(), 1);
    EXPECT_EQ(KeCurrentSandStorm(), nullptr);

    // The storm blows outside: the camera looks over the courtyard.
    ASSERT_TRUE(runner.HoldCamera({600.0f, 250.0f, 600.0f}, {1.0f, -0.3f, 0.0f}));
    runner.Step(80, 0.1);  // past the alarm's 10 s: the storm
    EXPECT_EQ(AlarmLights(), 0);
    ASSERT_NE(KeCurrentSandStorm(), nullptr) << runner.Printed();
    EXPECT_EQ(CameraLook::Now().fog, 1);
    EXPECT_FLOAT_EQ(CameraLook::Now().farClip, 5000.0f);

    runner.Step(610, 0.1);  // a minute later
    EXPECT_EQ(KeCurrentSandStorm(), nullptr);
    EXPECT_EQ(CameraLook::Now().fog, before.fog);
    EXPECT_FLOAT_EQ(CameraLook::Now().farClip, before.farClip);
    runner.Leave();
}

// The level's storm blows outside only: with the camera under the
// building's roof (in room B when the alarm ends, then in room A) there is
// none and the camera keeps its own look; out in the courtyard it blows,
// a moment after the camera came out; its minute counts from the alarm's
// end wherever the camera was.
TEST(SceneEffectsStage, TheStormKeepsOutOfTheRoofedRooms)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(2));
    const CameraLook before = CameraLook::Now();
    ASSERT_TRUE(runner.HoldCamera({1600.0f, 200.0f, 1150.0f}, {-1.0f, -0.2f, 0.0f}));  // room B
    runner.Spy()->RunScriptString("import mission01_play\nmission01_play.BeamCrossed()\n");
    runner.Step(1);
    ASSERT_EQ(AlarmLights(), 1) << runner.Printed();
    runner.Step(110, 0.1);  // past the alarm's 10 s
    EXPECT_EQ(AlarmLights(), 0);
    EXPECT_EQ(KeCurrentSandStorm(), nullptr) << "no storm under the roof";
    EXPECT_EQ(CameraLook::Now().fog, before.fog);
    EXPECT_FLOAT_EQ(CameraLook::Now().farClip, before.farClip);

    struct Place {
        const char* where;
        kit::V3d eye;
        bool storm;
    } places[] = {
        {"the courtyard", {600.0f, 250.0f, 600.0f}, true},
        {"room A", {1150.0f, 200.0f, 1150.0f}, false},
        {"before the entrance", {1200.0f, 200.0f, 700.0f}, true},
        {"room B", {1600.0f, 200.0f, 1150.0f}, false},
        {"on the platform", {300.0f, 400.0f, 1100.0f}, true},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.where);
        ASSERT_TRUE(runner.HoldCamera(place.eye, {1.0f, -0.2f, 0.0f}));
        runner.Step(1, 0.1);
        // Not at once: the camera must stay there a moment.
        EXPECT_EQ(KeCurrentSandStorm() != nullptr, !place.storm);
        runner.Step(5, 0.1);
        EXPECT_EQ(KeCurrentSandStorm() != nullptr, place.storm);
        EXPECT_EQ(CameraLook::Now().fog, place.storm ? 1 : before.fog);
        EXPECT_FLOAT_EQ(CameraLook::Now().farClip, place.storm ? 5000.0f : before.farClip);
    }
    // A minute after the alarm's end the storm is over, outside too.
    ASSERT_TRUE(runner.HoldCamera({600.0f, 250.0f, 600.0f}, {1.0f, -0.3f, 0.0f}));
    runner.Step(600, 0.1);
    EXPECT_EQ(KeCurrentSandStorm(), nullptr);
    EXPECT_EQ(CameraLook::Now().fog, before.fog);
    runner.Leave();
}

TEST(SceneEffectsStage, TheConsoleEffectsRunOnTheStageAndLeavingItGivesEverythingBack)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(2));
    const CameraLook before = CameraLook::Now();
    GrActor* hero = GrSpy::GetInstance()->GetHero();
    ASSERT_NE(hero, nullptr);
    W3dNode* heroNode = hero->GetNode();
    ASSERT_NE(heroNode, nullptr);
    runner.TakePrinted();
    BkCommandRegistry* commands = BkCommandRegistry::Instance();
    for (const char* line : {"startstorm", "stormdistance 500", "stopstorm", "startstorm", "drink", "eat", "voice"})
        EXPECT_EQ(commands->ExecuteLine(line), 0) << line;  // 0: the handler succeeded
    ASSERT_TRUE(runner.Step(30));
    EXPECT_NE(KeCurrentSandStorm(), nullptr);
    int drinks = 0, eats = 0, waves = 0;
    for (W3dNode* child : heroNode->GetChildren()) {
        drinks += BkCast<SfxDrinkWater>(child) ? 1 : 0;
        eats += BkCast<SfxEatDust>(child) ? 1 : 0;
        waves += BkCast<W3dVoiceDeformation>(child) ? 1 : 0;
    }
    EXPECT_EQ(drinks, 1);
    EXPECT_EQ(eats, 1);
    EXPECT_EQ(waves, 1);
    runner.Spy()->RunScriptString("scenaric.Sfx('StartAlarm', (0.3, 0.2, 0.5, 1.0, 0.0, 0.0))\n");
    ASSERT_TRUE(runner.Step(2));
    EXPECT_EQ(AlarmLights(), 1);
    runner.Leave();
    EXPECT_EQ(KeCurrentSandStorm(), nullptr) << "the storm went with its stage";
    // Back on the stage: the camera has its own look.
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(2));
    EXPECT_EQ(CameraLook::Now().fog, before.fog);
    EXPECT_FLOAT_EQ(CameraLook::Now().farClip, before.farClip);
    EXPECT_EQ(AlarmLights(), 0);
    EXPECT_EQ(commands->ExecuteLine("stopstorm"), 1) << "nothing of the last stage is reachable";
    runner.Leave();
}

// The storm's sand overlay belongs to the stage's view: under the stage
// menu (and the screens it opens) it is off, and back on when the stage
// resumes; quitting from the menu mid-storm gives the camera back.
TEST(SceneEffectsStage, TheStormsOverlayRestsUnderTheStageMenu)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(2));
    ASSERT_EQ(BkCommandRegistry::Instance()->ExecuteLine("startstorm"), 0);
    ASSERT_TRUE(runner.Step(2));
    W3dSandStorm* storm = KeCurrentSandStorm();
    ASSERT_NE(storm, nullptr);
    S2dAnimatedSprite* overlay = storm->GetOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->IsPlaying());

    runner.Press("VK_ESCAPE");
    runner.Step(2);
    ASSERT_EQ(runner.TopStateName(), "GAMESTATE_STAGEMENU");
    EXPECT_FALSE(overlay->IsPlaying()) << "no sand over the menu";
    EXPECT_TRUE(storm->IsRunning());

    runner.Press("VK_RETURN");  // resume
    runner.Step(2);
    ASSERT_EQ(runner.TopStateName(), "GAMESTATE_STAGE");
    EXPECT_EQ(KeCurrentSandStorm(), storm);
    EXPECT_TRUE(overlay->IsPlaying());

    // A storm started from the console while the menu is up waits for the
    // stage too.
    runner.Press("VK_ESCAPE");
    runner.Step(2);
    ASSERT_EQ(runner.TopStateName(), "GAMESTATE_STAGEMENU");
    ASSERT_EQ(BkCommandRegistry::Instance()->ExecuteLine("startstorm"), 0);
    storm = KeCurrentSandStorm();
    ASSERT_NE(storm, nullptr);
    overlay = storm->GetOverlay();
    EXPECT_FALSE(overlay->IsPlaying());
    runner.Press("VK_RETURN");
    runner.Step(2);
    ASSERT_EQ(runner.TopStateName(), "GAMESTATE_STAGE");
    EXPECT_TRUE(overlay->IsPlaying());

    // Quitting from the menu mid-storm: the next stage's storm plays at once.
    runner.Press("VK_ESCAPE");
    runner.Step(2);
    runner.Leave();
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(2));
    ASSERT_EQ(BkCommandRegistry::Instance()->ExecuteLine("startstorm"), 0);
    ASSERT_NE(KeCurrentSandStorm(), nullptr);
    EXPECT_TRUE(KeCurrentSandStorm()->GetOverlay()->IsPlaying());
    runner.Leave();
}

// The hero's own drink and low-life call show their effects on his node:
// the drinking rings (made at the first drink, started at each) and the
// voice wave (threshold 1000).
TEST(SceneEffectsStage, TheHerosDrinkAndCallShowTheirEffects)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(2));
    auto* hero = BkCast<VarekSolvane>(GrSpy::GetInstance()->GetHero());
    ASSERT_NE(hero, nullptr);
    hero->SetHitPoints(hero->GetMaxHitPoints() / 2);
    runner.Press("VK_D");
    ASSERT_TRUE(runner.Step(3));
    SfxDrinkWater* drink = hero->Effects().drinkEffect;
    ASSERT_NE(drink, nullptr) << runner.Printed();
    EXPECT_EQ(drink->GetParent(), hero->GetNode());
    EXPECT_TRUE(drink->IsRunning());
    EXPECT_EQ(drink->GetJetCount(), 25);
    // The centre follows the hero.
    Place(runner, 500.0f, 0.0f, 400.0f);
    ASSERT_TRUE(runner.Step(2));
    EXPECT_NEAR(drink->GetCentre().x, 500.0f, 1.0f);
    EXPECT_NEAR(drink->GetCentre().z, 400.0f, 1.0f);

    hero->SetHitPoints(hero->GetMaxHitPoints() / 10);
    runner.Press("VK_CONTROL");
    ASSERT_TRUE(runner.Step(2));
    W3dVoiceDeformation* wave = hero->Effects().voiceEffect;
    ASSERT_NE(wave, nullptr) << runner.Printed();
    EXPECT_EQ(wave->GetParent(), hero->GetNode());
    EXPECT_EQ(wave->GetThreshold(), 1000.0f);
    runner.Leave();
}

}  // namespace
