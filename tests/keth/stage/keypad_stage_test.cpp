// The keypad of the first level's room A through the running game: the inner
// door stays shut until the keypad's code is entered; a wrong code is wiped,
// the right one unlocks and opens the door; its objective, getting from the
// stone room into the metal room, is done once the hero walks in there. The
// panel stands on the current camera's screen items while it is up.
#include "actors/kecodepanel.h"
#include "camera/kecamera.h"
#include "skills/kecodepanelinput.h"
#include "hudprompt.h"
#include "moduleattribute.h"
#include "stagerunner.h"


#include "bkcontrolermanager.h"
#include "gractor.h"
#include "grheroactor.h"
#include "grobjective.h"
#include "grskillset.h"
#include "s2ddepthsprite.h"
#include "s2ditemlist.h"
#include "w3dcamera.h"
#include "w3dnode.h"
#include "wrenderer.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using stagetest::StageRunner;

using stagetest::ModuleActor;

float DoorAngle(const kit::V3d& closed)
{
    GrActor* door = ModuleActor("mission01", "door");
    kit::V3d at{};
    if (door && door->GetNode())
        door->GetNode()->GetWorldAt(&at);
    const float dot = closed.x * at.x + closed.z * at.z;
    const float cross = closed.x * at.z - closed.z * at.x;
    return std::fabs(std::atan2(cross, dot)) * 57.29578f;
}

struct Keypad {
    StageRunner& runner;
    int at = 0;  // the key under the cursor

    KeCodePanelType1* Panel()
    {
        GrActor* pad = ModuleActor("mission01_play", "the_keypad");
        GrSkillSet* set = pad ? pad->GetSkillSet() : nullptr;
        auto* skill = set ? BkCast<KeCodePanelType1InputMSState>(set->FindSkill("MS_CODEPANEL_TYPE1_INPUT")) : nullptr;
        KeCodePanelResource* resource = skill ? skill->GetResource() : nullptr;
        return resource ? dynamic_cast<KeCodePanelType1*>(resource->GetPanel()) : nullptr;
    }
    // A click of the key: down for one frame, then a frame up.
    void Click(const char* key)
    {
        runner.Press(key);
        runner.Step(2);
    }
    // The cursor moved onto the key, which is pressed; the press (0.15 s)
    // is waited out.
    void Enter(int key)
    {
        for (; at % 4 < key % 4; ++at)
            Click("VK_RIGHT");
        for (; at % 4 > key % 4; --at)
            Click("VK_LEFT");
        for (; at / 4 < key / 4; at += 4)
            Click("VK_DOWN");
        for (; at / 4 > key / 4; at -= 4)
            Click("VK_UP");
        Click("VK_RETURN");
        runner.Step(6);
    }
};

// The hero put within reach of the keypad in room A, two seconds to settle,
// and the contextual action (Space): the keypad comes up.
void BringUpTheKeypad(StageRunner& runner)
{
    runner.Spy()->RunScriptString("import mission01\n"
                                  "scenaric.SetPosition(mission01.hero, vertex(1300.0, 10.0, 1200.0))\n");
    ASSERT_TRUE(runner.Step(60));
    runner.Press("VK_SPACE");
    ASSERT_TRUE(runner.Step(4));
}

// Whether the hero's objective is done (its board line greyed).
bool ObjectiveDone(GrActor* hero, const char* name)
{
    auto* actor = BkCast<GrHeroActor>(hero);
    const GrObjective* found = actor && actor->GetObjectives() ? actor->GetObjectives()->Find(name) : nullptr;
    return found && found->GetState() == GrObjective::kComplete;
}

constexpr const char* kInnerDoorObjective = "MISSION01_IN_INNERDOOR_OBJ";

S2dItemList* CameraItems()
{
    W3dCamera* camera = WRenderer::Get() ? WRenderer::Get()->CurrentCamera() : nullptr;
    return camera ? camera->GetScreenItems() : nullptr;
}

bool OnCamera(const S2dItem* item)
{
    S2dItemList* items = CameraItems();
    return items && std::find(items->Items().begin(), items->Items().end(), item) != items->Items().end();
}

}  // namespace

TEST(StageKeypad, TheInnerDoorOpensOnlyOnceTheKeypadOfRoomAIsSolved)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(2));
    ASSERT_NE(runner.Hero(), nullptr) << runner.Printed();
    ASSERT_NE(ModuleActor("mission01_play", "the_keypad"), nullptr) << runner.Printed();
    GrActor* door = ModuleActor("mission01", "door");
    ASSERT_NE(door, nullptr);
    kit::V3d closed{};
    door->GetNode()->GetWorldAt(&closed);
    // Within the door's reach, the locked door stays shut.
    runner.Spy()->RunScriptString("import mission01\n"
                                  "scenaric.SetPosition(mission01.hero, vertex(1300.0, 10.0, 1200.0))\n");
    ASSERT_TRUE(runner.Step(60));
    EXPECT_LT(DoorAngle(closed), 1.0f);

    ASSERT_NE(CameraItems(), nullptr);
    const size_t itemsBefore = CameraItems()->Items().size();
    EXPECT_TRUE(hudtest::PromptShown()) << "no prompt within reach of the keypad";
    // The hero, within reach of the keypad, uses it with the contextual
    // action: it comes up on the current camera.
    runner.Press("VK_SPACE");
    ASSERT_TRUE(runner.Step(4));
    Keypad keypad{runner};
    KeCodePanelType1* panel = keypad.Panel();
    ASSERT_NE(panel, nullptr) << runner.Printed();
    EXPECT_EQ(panel->m_shown, 1);
    EXPECT_TRUE(OnCamera(panel->m_background));
    EXPECT_TRUE(OnCamera(panel->m_cursor));
    EXPECT_TRUE(OnCamera(panel->m_clearKey));
    for (S2dDepthSprite* key : panel->m_keySprites)
        EXPECT_TRUE(OnCamera(key));
    // The camera frames the keypad while it is up: 150 from it, and it holds
    // there a second on.
    auto* camera = BkCast<KeCamera>(runner.Camera());
    ASSERT_NE(camera, nullptr);
    const kit::V3d pad = ModuleActor("mission01_play", "the_keypad")->GetNode()->GetReferenceFrame()->GetLTM()->pos;
    ASSERT_TRUE(runner.Step(30));
    kit::V3d eye{};
    camera->GetFramePosition(&eye);
    EXPECT_NEAR(std::hypot(eye.x - pad.x, eye.y - pad.y, eye.z - pad.z), 150.0f, 1.0f);
    // Given up (Backspace), the keypad goes and the door stays locked; the
    // camera goes back behind the hero; the hero can use the keypad again.
    runner.Press("VK_BACK");
    ASSERT_TRUE(runner.Step(4));
    EXPECT_EQ(keypad.Panel(), nullptr);
    EXPECT_EQ(CameraItems()->Items().size(), itemsBefore);
    camera->GetFramePosition(&eye);
    EXPECT_GT(std::hypot(eye.x - pad.x, eye.y - pad.y, eye.z - pad.z), 160.0f);
    runner.Press("VK_SPACE");
    ASSERT_TRUE(runner.Step(4));
    panel = keypad.Panel();
    ASSERT_NE(panel, nullptr) << runner.Printed();
    EXPECT_TRUE(OnCamera(panel->m_background));
    // While the keypad is up the arrows move its cursor, not the hero.
    kit::V3d before{};
    runner.Hero()->GetNode()->GetWorldPosition(&before);

    // A wrong code: five presses of the first key, wiped when the last ends.
    for (int i = 0; i < 4; ++i) {
        keypad.Enter(0);
        EXPECT_EQ(panel->m_enteredDigits.size(), size_t(i + 1));
    }
    keypad.Enter(0);
    EXPECT_TRUE(panel->m_enteredDigits.empty());
    EXPECT_EQ(panel->m_state, 0);
    EXPECT_LT(DoorAngle(closed), 1.0f);

    // The right code: the labels 3 1 4 1 5.
    runner.TakePrinted();
    for (int key : {2, 0, 3, 0, 4})
        keypad.Enter(key);
    ASSERT_TRUE(runner.Step(3));
    EXPECT_EQ(keypad.Panel(), nullptr);  // the skill let the panel go
    EXPECT_EQ(CameraItems()->Items().size(), itemsBefore);
    kit::V3d after{};
    runner.Hero()->GetNode()->GetWorldPosition(&after);
    EXPECT_NEAR(after.x, before.x, 1.0f);
    EXPECT_NEAR(after.z, before.z, 1.0f);
    ASSERT_TRUE(runner.Step(60));
    EXPECT_NEAR(DoorAngle(closed), 90.0f, 2.0f);
    // Solved, the keypad has nothing left to offer: no prompt where the hero
    // stands, nor anywhere within its reach, and Space brings nothing up.
    // Before, "Action (Space)" stayed up beside it.
    EXPECT_FALSE(hudtest::PromptShown()) << "the prompt stayed up at the solved keypad";
    runner.Spy()->RunScriptString("scenaric.SetPosition(mission01.hero, vertex(1330.0, 10.0, 1290.0))\n");
    ASSERT_TRUE(runner.Step(10));
    EXPECT_FALSE(hudtest::PromptShown()) << "the prompt stayed up at the solved keypad";
    runner.Press("VK_SPACE");
    ASSERT_TRUE(runner.Step(4));
    EXPECT_EQ(keypad.Panel(), nullptr) << "the solved keypad came up again";
    EXPECT_EQ(runner.Printed().find("Error"), std::string::npos) << runner.Printed();
    runner.Leave();
}

// "Open the inner door" reads "Get from the stone room into the metal room":
// the keypad solved, the door opens and the objective stays open, its board
// line white, until the hero, walked west by the up arrow through the door,
// is in the metal room; then it is done, once. Before, it was done (greyed)
// as soon as the keypad was solved, the hero still in the stone room.
TEST(StageKeypad, TheInnerDoorObjectiveIsDoneOnceTheHeroIsInTheMetalRoom)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(2));
    ASSERT_NE(runner.Hero(), nullptr) << runner.Printed();
    BringUpTheKeypad(runner);
    Keypad keypad{runner};
    ASSERT_NE(keypad.Panel(), nullptr) << runner.Printed();
    for (int key : {2, 0, 3, 0, 4})
        keypad.Enter(key);
    ASSERT_TRUE(runner.Step(60));
    ASSERT_EQ(keypad.Panel(), nullptr) << "the keypad was not solved";
    EXPECT_FALSE(ObjectiveDone(runner.Hero(), kInnerDoorObjective)) << "done with the hero still in the stone room";

    // West through the open door (z 1030..1270 in the partition at x 1450).
    runner.Spy()->RunScriptString("scenaric.SetPosition(mission01.hero, vertex(1300.0, 4.0, 1150.0))\n"
                                  "scenaric.SetOrientation(mission01.hero, vertex(1.0, 0.0, 0.0))\n");
    ASSERT_TRUE(runner.Step(2));
    ASSERT_TRUE(runner.CameraBehindHero());
    runner.TakePrinted();
    bool doneInTheStoneRoom = false;
    runner.Press("VK_UP", 150);
    for (int i = 0; i < 150 && !ObjectiveDone(runner.Hero(), kInnerDoorObjective); ++i) {
        ASSERT_TRUE(runner.Step(1));
        kit::V3d at{};
        runner.Hero()->GetNode()->GetWorldPosition(&at);
        doneInTheStoneRoom |= at.x < 1450.0f && ObjectiveDone(runner.Hero(), kInnerDoorObjective);
    }
    kit::V3d at{};
    runner.Hero()->GetNode()->GetWorldPosition(&at);
    EXPECT_TRUE(ObjectiveDone(runner.Hero(), kInnerDoorObjective)) << "not done in the metal room, hero at x " << at.x;
    EXPECT_FALSE(doneInTheStoneRoom);
    EXPECT_GT(at.x, 1450.0f) << "done before the hero was in the metal room";
    runner.ReleaseAll();
    ASSERT_TRUE(runner.Step(30));
    const std::string printed = runner.TakePrinted();
    const size_t line = printed.find("Msg : Open the inner door DONE.\n");
    EXPECT_NE(line, std::string::npos) << printed;
    EXPECT_EQ(printed.find("Msg : Open the inner door DONE.\n", line + 1), std::string::npos) << "done twice";
    runner.Leave();
}

// The keypad up when the play ends: leaving the stage takes the panel off
// and gives the keys back; the level entered again has its keypad, and then
// the hero walks with the arrows.
TEST(StageKeypad, LeavingTheStageWithTheKeypadUpLeavesNothingBehind)
{
    StageRunner runner;
    BkControlerManager* controls = BkControlerManager::Get();
    ASSERT_NE(controls, nullptr);
    BkUInt32 context = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
        ASSERT_TRUE(runner.Step(2));
        if (round == 0)
            context = controls->CurrentContext();
        EXPECT_EQ(controls->CurrentContext(), context);
        BringUpTheKeypad(runner);
        Keypad keypad{runner};
        ASSERT_NE(keypad.Panel(), nullptr) << runner.Printed();
        EXPECT_NE(controls->CurrentContext(), context) << "the keypad holds the keys";
        runner.Leave();
        EXPECT_EQ(controls->CurrentContext(), context) << "the keys are given back";
        EXPECT_EQ(runner.Printed().find("Error"), std::string::npos) << runner.Printed();
        runner.TakePrinted();
    }
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    // In the open west of the courtyard facing south-east, the camera behind.
    runner.Spy()->RunScriptString("import mission01\n"
                                  "scenaric.SetPosition(mission01.hero, vertex(1400.0, 0.0, 800.0))\n"
                                  "scenaric.SetOrientation(mission01.hero, vertex(-450.0, 0.0, -500.0))\n");
    ASSERT_TRUE(runner.CameraBehindHero());
    ASSERT_TRUE(runner.Step(30));
    kit::V3d before{};
    runner.Hero()->GetNode()->GetWorldPosition(&before);
    runner.Hold("VK_UP", runner.Frame(), runner.Frame() + 29);
    ASSERT_TRUE(runner.Step(30));
    kit::V3d walked{};
    runner.Hero()->GetNode()->GetWorldPosition(&walked);
    EXPECT_GT(std::hypot(walked.x - before.x, walked.z - before.z), 20.0f) << "the arrows walk the hero";
    runner.Leave();
}
