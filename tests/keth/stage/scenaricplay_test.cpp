// The first level's play through the running game: the objectives, the two
// rooms the hero must search, and the inner door that opens for the hero and
// closes behind it.
#include "herostandin.h"
#include "hud/keboardentry.h"
#include "hud/keobjectivesboard.h"
#include "stage/kestage.h"
#include "moduleattribute.h"
#include "stagerunner.h"

#include "gractor.h"
#include "grheroactor.h"
#include "grobjective.h"
#include "grspy.h"
#include "s2dtext.h"
#include "w3dframe.h"
#include "w3dnode.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using stagetest::StageRunner;

using stagetest::ModuleAttribute;

struct Play {
    StageRunner& runner;
    GrHeroActor* hero = nullptr;

    // The level's hero; until the level brings one, a stand-in on a frame
    // node that the level's play takes up as its hero.
    bool FindHero()
    {
        hero = BkCast<GrHeroActor>(runner.Hero());
        if (hero)
            return runner.Spy()->RunScriptString("import mission01\nh = mission01.hero\n") == 1;
        hero = stagetest::StandInHero::Join();
        if (!hero)
            return false;
        hero->SetNode(W3dFrame::Create());
        runner.Spy()->RunScriptString("class H: pass\nh = H()\n");
        PyObject* object = PyDict_GetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), "h");
        if (!object || !GrLinkScriptObject(object, hero))
            return false;
        return runner.Spy()->RunScriptString("import mission01\nmission01.mission01_play.HeroJoined(h)\n") == 1;
    }
    void Place(float x, float y, float z)
    {
        runner.Spy()->RunScriptString(
            ("scenaric.SetPosition(h, vertex(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + "))\n")
                .c_str());
    }
    // The door's facing, flat.
    kit::V3d DoorFacing()
    {
        GrActor* door = GrActorOfScriptObject(ModuleAttribute("mission01", "door"));
        kit::V3d at{};
        if (door && door->GetNode())
            door->GetNode()->GetWorldAt(&at);
        return at;
    }
};

float Angle(const kit::V3d& a, const kit::V3d& b)
{
    const float dot = a.x * b.x + a.z * b.z;
    const float cross = a.x * b.z - a.z * b.x;
    return std::fabs(std::atan2(cross, dot)) * 57.29578f;
}

}  // namespace

TEST(StagePlay, TheHeroSearchesBothRoomsAndCompletesItsObjective)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(2));
    Play play{runner};
    ASSERT_TRUE(play.FindHero()) << runner.Printed();
    GrObjectiveList* objectives = play.hero->GetObjectives();
    ASSERT_NE(objectives, nullptr);
    EXPECT_EQ(objectives->Objectives().size(), 3u);
    ASSERT_NE(objectives->Find("MISSION01_IN_BUILDING_OBJ"), nullptr);
    ASSERT_NE(runner.Stage(), nullptr);
    ASSERT_NE(runner.Stage()->GetObjectivesBoard(), nullptr);
    EXPECT_EQ(runner.Stage()->GetObjectivesBoard()->GetTitle(), "Mission 1: the courtyard");
    runner.TakePrinted();

    play.Place(1225.0f, 10.0f, 1200.0f);  // room A
    ASSERT_TRUE(runner.Step(5));
    EXPECT_NE(objectives->Find("MISSION01_IN_BUILDING_OBJ"), nullptr);  // one room is not the building
    play.Place(1675.0f, 10.0f, 1200.0f);  // room B
    ASSERT_TRUE(runner.Step(5));
    // Complete, it stays listed (the objectives board shows it greyed).
    ASSERT_NE(objectives->Find("MISSION01_IN_BUILDING_OBJ"), nullptr);
    EXPECT_EQ(objectives->Find("MISSION01_IN_BUILDING_OBJ")->GetState(), GrObjective::kComplete);
    EXPECT_EQ(objectives->Objectives().size(), 3u);
    const std::string printed = runner.TakePrinted();
    EXPECT_NE(printed.find("Msg : Search the building DONE.\n"), std::string::npos) << printed;
    // Seen again, nothing more happens.
    play.Place(1225.0f, 10.0f, 1200.0f);
    ASSERT_TRUE(runner.Step(5));
    EXPECT_EQ(runner.TakePrinted().find("DONE."), std::string::npos);
    EXPECT_EQ(runner.Printed().find("Error"), std::string::npos) << runner.Printed();
    runner.Leave();
}

TEST(StagePlay, TheInnerDoorOpensForTheHeroAndClosesBehindIt)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(2));
    Play play{runner};
    ASSERT_TRUE(play.FindHero()) << runner.Printed();
    // The keypad of room A unlocks the door (keypad_stage_test.cpp plays it).
    ASSERT_EQ(runner.Spy()->RunScriptString("import mission01_play\nmission01_play.UnlockDoor()\n"), 1);
    play.Place(300.0f, 0.0f, 150.0f);  // far away
    ASSERT_TRUE(runner.Step(60));
    const kit::V3d closed = play.DoorFacing();
    EXPECT_LT(Angle(closed, play.DoorFacing()), 1.0f);
    play.Place(1300.0f, 10.0f, 1200.0f);  // within reach of the door
    ASSERT_TRUE(runner.Step(60));         // two seconds
    EXPECT_NEAR(Angle(closed, play.DoorFacing()), 90.0f, 2.0f);
    // Still near: it stays open over its timer.
    ASSERT_TRUE(runner.Step(150));
    EXPECT_NEAR(Angle(closed, play.DoorFacing()), 90.0f, 2.0f);
    // Out of its reach (the scheduler still visits the door: nearer than 1000).
    play.Place(1050.0f, 10.0f, 1200.0f);
    ASSERT_TRUE(runner.Step(240));  // the timer's next call, then the swing back
    EXPECT_LT(Angle(closed, play.DoorFacing()), 2.0f) << runner.Printed();
    EXPECT_EQ(runner.Printed().find("Error"), std::string::npos) << runner.Printed();
    runner.Leave();
}

namespace {

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The objectives board's line that shows the text, or null.
S2dText* BoardLine(KeObjectivesBoard* board, const std::string& text)
{
    for (GrBoardItem* item : board->Items())
        if (auto* entry = dynamic_cast<KeBoardEntry*>(item))
            if (auto* line = dynamic_cast<S2dText*>(entry->GetItem()); line && line->GetText() == text)
                return line;
    return nullptr;
}

}  // namespace

// Walked up the ramp by the up key (the camera held behind him, looking
// north), the hero steps onto the platform's top and "Reach the platform"
// completes, once, at 30 and at 60 frames a second; held up with Tab, the
// objectives board shows its line greyed and the others' white. Before,
// nothing in the level's script marked it, and a completed objective left
// the list and so the board.
TEST(StagePlay, UpTheRampTheHeroReachesThePlatformAndTheBoardShowsItDoneInGrey)
{
    for (const double seconds : {1.0 / 30.0, 1.0 / 60.0}) {
        SCOPED_TRACE(seconds);
        const int perSecond = int(std::lround(1.0 / seconds));
        StageRunner runner;
        ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
        ASSERT_TRUE(runner.Step(2, seconds));
        auto* hero = BkCast<GrHeroActor>(runner.Hero());
        ASSERT_NE(hero, nullptr);
        GrObjective* platform = hero->GetObjectives()->Find("MISSION01_IN_PLATFORM_OBJ");
        ASSERT_NE(platform, nullptr);
        ASSERT_NE(platform->GetState(), GrObjective::kComplete);
        // At the ramp's foot, facing up it.
        ASSERT_EQ(runner.Spy()->RunScriptString("import mission01\n"
                                                "scenaric.SetPosition(mission01.hero, vertex(350.0, 0.0, 300.0))\n"
                                                "scenaric.SetOrientation(mission01.hero, vertex(0.0, 0.0, 1.0))\n"),
                  1);
        ASSERT_TRUE(runner.HoldCamera({350.0f, 350.0f, 0.0f}, {0.0f, -0.4f, 1.0f}));
        ASSERT_TRUE(runner.Step(3, seconds));
        runner.TakePrinted();
        int frames = 0;
        for (; frames < 8 * perSecond && platform->GetState() != GrObjective::kComplete; ++frames) {
            runner.Hold("VK_UP", runner.Frame(), runner.Frame());
            ASSERT_TRUE(runner.Step(1, seconds));
        }
        ASSERT_TRUE(runner.Step(perSecond / 2, seconds));
        EXPECT_EQ(platform->GetState(), GrObjective::kComplete) << "after " << frames << " frames";
        kit::V3d at{};
        hero->GetPosition(&at);
        EXPECT_NEAR(at.y, 200.0f, 2.0f) << at.x << ", " << at.z;
        EXPECT_GE(at.z, 1000.0f);
        EXPECT_EQ(hero->GetObjectives()->Objectives().size(), 3u);
        std::string printed = runner.TakePrinted();
        EXPECT_EQ(Count(printed, "Msg : Reach the platform DONE.\n"), 1u) << printed;

        // Tab held: the board shows the done objective greyed, the others
        // white.
        runner.Hold("VK_TAB", runner.Frame(), runner.Frame() + 1);
        ASSERT_TRUE(runner.Step(1, seconds));
        KeObjectivesBoard* board = runner.Stage()->GetObjectivesBoard();
        ASSERT_EQ(board->IsActive(), 1);
        kit::Rgba corners[4];
        S2dText* done = BoardLine(board, "Climb onto the metal platform in the east.");
        ASSERT_NE(done, nullptr);
        done->BrushColours(corners);
        EXPECT_EQ(corners[0].r, 200);
        EXPECT_EQ(corners[0].a, 200);
        S2dText* open = BoardLine(board, "Search both rooms of the north-west building.");
        ASSERT_NE(open, nullptr);
        open->BrushColours(corners);
        EXPECT_FALSE(corners[0].r == 200 && corners[0].g == 200 && corners[0].b == 200 && corners[0].a == 200);
        ASSERT_TRUE(runner.Step(2, seconds));
        EXPECT_EQ(board->IsActive(), 0);
        // Standing on, or coming back, completes nothing more.
        ASSERT_TRUE(runner.Step(perSecond, seconds));
        printed = runner.TakePrinted();
        EXPECT_EQ(printed.find("DONE."), std::string::npos) << printed;
        EXPECT_EQ(printed.find("Traceback"), std::string::npos) << printed;
        runner.Leave();
    }
}
