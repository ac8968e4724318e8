// The script module `scenaric` in the running game: level scripts that make
// actors, step behaviours and end the stage, entered through the stage runner.
#include "actors/kesmallactors.h"
#include "camera/kecamera.h"
#include "herostandin.h"

#include "hero/vareksolvane.h"
#include "stagerunner.h"
#include "verbosediagnostics.h"

#include "gractorbox.h"
#include "grdof.h"
#include "w3dcamera.h"
#include "wrenderer.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using stagetest::StageRunner;
using stagetest::StandInHero;

size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// A level whose actor `door` steps a behaviour that prints each step and
// deletes its own actor at its third step.
const char* const kDoorLevel =
    "import scenaric, actors_type\n"
    "print('entries', len([n for n in dir(scenaric) if not n.startswith('_')]))\n"
    "print('marker', getattr(scenaric, 'marker', 'none'))\n"
    "scenaric.marker = 'set'\n"
    "class Door: pass\n"
    "door = Door()\n"
    "def control():\n"
    "    return 1\n"
    "def swing():\n"
    "    for step in range(1, 100):\n"
    "        print('door step', step)\n"
    "        if step == 3:\n"
    "            scenaric.DeleteActor(door)\n"
    "        scenaric.Next()\n"
    "scenaric.CreateActor(door, actors_type.GrDof, control)\n"
    "scenaric.SetExecute(door, swing)\n"
    "def begin():\n"
    "    print('level begins')\n"
    "def end():\n"
    "    print('level ends')\n"
    "scenaric.SetBeginEnd(begin, end)\n";

}  // namespace

TEST(StageScenaric, ALevelMakesAnActorWhoseBehaviourStepsOncePerFrameUntilItDeletesItself)
{
    StageRunner runner;
    // Three stages in a row: each gets a new module and runs the same way.
    for (int stage = 0; stage < 3; ++stage) {
        SCOPED_TRACE(stage);
        ASSERT_TRUE(runner.EnterScript("", kDoorLevel)) << runner.Printed();
        ASSERT_TRUE(runner.Step(6));
        EXPECT_EQ(runner.StateName(), "GAMESTATE_STAGE");
        EXPECT_TRUE(runner.Actors().empty());
        runner.Leave();
        const std::string printed = runner.TakePrinted();
        EXPECT_EQ(Count(printed, "entries 125\n"), 1u) << printed;
        EXPECT_EQ(Count(printed, "marker none\n"), 1u) << printed;
        EXPECT_EQ(Count(printed, "door step"), 3u) << printed;
        EXPECT_EQ(Count(printed, "door step 3\n"), 1u) << printed;
        EXPECT_EQ(Count(printed, "level begins\n"), 1u) << printed;
        EXPECT_EQ(Count(printed, "level ends\n"), 1u) << printed;
        EXPECT_EQ(Count(printed, "Error"), 0u) << printed;
    }
}

TEST(StageScenaric, FailedThenCompleteInOneFrameEndsInVictory)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterScript("", "import scenaric, actors_type\n"
                                       "class Judge: pass\n"
                                       "judge = Judge()\n"
                                       "def decide():\n"
                                       "    scenaric.LevelFailed()\n"
                                       "    scenaric.LevelComplete()\n"
                                       "    while True:\n"
                                       "        scenaric.Next()\n"
                                       "scenaric.CreateActor(judge, actors_type.GrDof, lambda: 1)\n"
                                       "scenaric.SetExecute(judge, decide)\n"));
    StandInHero::Join();
    for (int frame = 0; frame < 10 && runner.StateName() == "GAMESTATE_STAGE"; ++frame)
        runner.Step(1, 0.1);
    EXPECT_EQ(runner.StateName(), "GAMESTATE_VICTORY") << runner.Printed();
}

TEST(StageScenaric, TheFirstLevelLoadsItsWorldAndItsDoorWaitsOnItsMark)
{
    stagetest::VerboseDiagnostics diagnostics;
    StageRunner runner;
    for (int stage = 0; stage < 3; ++stage) {
        SCOPED_TRACE(stage);
        // The level as it stands when entered, before its opening scene.
        ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE", false)) << runner.Printed();
        ASSERT_NE(runner.Spy()->GetScene(), nullptr);
        EXPECT_NE(runner.Spy()->GetAStar(), nullptr);
        EXPECT_NE(runner.Spy()->GetScenaricManager(), nullptr);
        // The hero first, on its start mark; the door among the level's other
        // actors.
        ASSERT_FALSE(runner.Actors().empty()) << runner.Printed();
        GrActor* hero = runner.Actors()[0];
        EXPECT_EQ(hero, runner.Hero());
        EXPECT_NE(BkCast<VarekSolvane>(hero), nullptr);
        kit::V3d start{};
        hero->GetPosition(&start);
        EXPECT_NEAR(start.x, 300.0f, 0.01f);
        EXPECT_NEAR(start.z, 150.0f, 0.01f);
        // The door, the boxes, the crate to push and the ladder,
        // and the camera the stage is seen through, among the level's other
        // actors.
        GrActor* door = nullptr;
        size_t boxes = 0;
        std::vector<KeCrateActor*> crates;
        std::vector<KeLadderActor*> ladders;
        for (GrActor* actor : runner.Actors()) {
            // The door is the level's first DOF (the sentry's barrel and
            // target dummy come later).
            if (!door && std::string(actor->GetClassRecord()->Name()) == "GrDof")
                door = actor;
            boxes += BkCast<GrActorBox>(actor) ? 1 : 0;
            if (auto* crate = BkCast<KeCrateActor>(actor))
                crates.push_back(crate);
            if (auto* ladder = BkCast<KeLadderActor>(actor))
                ladders.push_back(ladder);
        }
        // The two rooms, the detection beam's reach, the platform's top twice
        // (the objective's and the missile's) and the sand field.
        EXPECT_EQ(boxes, 6u);
        ASSERT_NE(door, nullptr) << runner.Printed();
        auto* camera = BkCast<KeCamera>(runner.Camera());
        ASSERT_NE(camera, nullptr) << runner.Printed();
        const std::vector<GrActor*> actors = runner.Actors();
        EXPECT_NE(std::find(actors.begin(), actors.end(), camera), actors.end());
        kit::V3d at{};
        camera->GetPosition(&at);
        EXPECT_NEAR(at.x, 750.0f, 0.01f);
        EXPECT_NEAR(at.y, 250.0f, 0.01f);
        EXPECT_NEAR(at.z, 650.0f, 0.01f);
        // The crate stands on the courtyard's flat grass with room around it;
        // the ladder's top is the platform's height, the ladder facing the
        // platform (west): the ladder skills set a climber down 50 beyond its
        // top frame and 50 in front of its foot.
        ASSERT_EQ(crates.size(), 1u);
        for (const kit::V3d& way : {kit::V3d{1, 0, 0}, kit::V3d{-1, 0, 0}, kit::V3d{0, 0, 1}, kit::V3d{0, 0, -1}})
            EXPECT_EQ(crates[0]->CanMove(way), 1) << way.x << " " << way.z;
        ASSERT_EQ(ladders.size(), 1u);
        ASSERT_NE(ladders[0]->GetTopFrame(), nullptr);
        kit::V3d top{}, bottom{};
        ladders[0]->GetTopPoint(&top);
        ladders[0]->GetBottomPoint(&bottom);
        EXPECT_NEAR(ladders[0]->GetTopFrame()->GetLTM()->pos.x, 192.0f, 0.01f);
        EXPECT_NEAR(top.x, 142.0f, 0.01f);
        EXPECT_NEAR(top.y, 200.0f, 0.01f);
        EXPECT_NEAR(bottom.x, 242.0f, 0.01f);
        EXPECT_NEAR(bottom.y, 0.0f, 0.01f);
        kit::V3d place{};
        door->GetPosition(&place);
        EXPECT_NEAR(place.x, 1450.0f, 0.01f);
        EXPECT_NEAR(place.z, 1030.0f, 0.01f);
        // No hero comes near: the door stays shut.
        const kit::V3d closed = door->GetMatrix()->at;
        ASSERT_TRUE(runner.Step(60));
        EXPECT_EQ(static_cast<W3dNode*>(WRenderer::Get()->CurrentCamera()), camera->GetNode());
        const kit::V3d later = door->GetMatrix()->at;
        EXPECT_LT(std::fabs(later.x - closed.x) + std::fabs(later.z - closed.z), 0.01f);
        EXPECT_EQ(runner.StateName(), "GAMESTATE_STAGE");
        runner.Leave();
        const std::string printed = runner.TakePrinted();
        EXPECT_EQ(Count(printed, "mission01 begins\n"), 1u) << printed;
        EXPECT_EQ(Count(printed, "mission01 ends\n"), 1u) << printed;
        EXPECT_EQ(Count(printed, "Error"), 0u) << printed;
    }
}
