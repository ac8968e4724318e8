// The hero's state machine in a running stage, its skills replaced by
// recording ones whose outcomes each test scripts: a skill that ends in the
// update that starts it never makes the machine spin within a frame, and a
// long seeded run of random keys and outcomes never strands the hero.
#include "hero/keheropredicates.h"
#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"

#include "herotables.h"
#include "recordingskill.h"
#include "stagerunner.h"
#include "verbosediagnostics.h"

#include "bkkeyboarddevice.h"
#include "grskillset.h"
#include "grstatemachine.h"

#include "host/headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using herotest::RecordingSkill;
using herotest::PlaceHero;
using stagetest::StageRunner;

// The tutorial yard with a bare hero on its start mark (no skills: the test
// gives it recording ones) and a camera that stays where it is put (its
// control callable keeps its states from running), south of the start,
// looking north: the up arrow pushes north.
const char* const kBareHeroYard =
    "import scenaric, actors_type\n"
    "scenaric.LoadLevel('TUTORIAL_W3DLEVEL')\n"
    "scenaric.LoadAStar('TUTORIAL_GRASTAR')\n"
    "scenaric.LoadScenaricData('TUTORIAL_SCDATABASE')\n"
    "class Actor: pass\n"
    "hero = None\n"
    "camera = None\n"
    "def Begin():\n"
    "    global hero, camera\n"
    "    hero = Actor()\n"
    "    scenaric.CreateActor(hero, actors_type.VarekSolvane, None)\n"
    "    scenaric.SetModel(hero, 'ID_VAREK_PRS')\n"
    "    scenaric.SetTransformationWithMark(hero, 'TUTORIAL_START')\n"
    "    camera = Actor()\n"
    "    scenaric.CreateActor(camera, actors_type.KeCamera, lambda: 1)\n"
    "    scenaric.SetPosition(camera, vertex(350.0, 170.0, -300.0))\n"
    "    scenaric.SetOrientation(camera, vertex(0.0, 0.0, 1.0))\n"
    "scenaric.SetBeginEnd(Begin, lambda: None)\n";

// The keys the hero's commands are bound to (data/kethpc.ini): arrows,
// run, lock, unlock, roll, look around, change weapon, contextual action,
// knife strike.
const char* const kHeroKeys[] = {"VK_LEFT", "VK_RIGHT", "VK_UP", "VK_DOWN", "VK_SHIFT", "VK_Q",
                                 "VK_E",    "VK_R",     "VK_L",  "VK_C",    "VK_SPACE", "VK_S"};

int VirtualKey(const std::string& name)
{
    const BkKeyboardDevice::KeyName* key = BkKeyboardDevice::FindKeyName(name.c_str());
    return key ? int(key->id) : -1;
}

class HeroStage : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runner.EnterScript("", kBareHeroYard)) << runner.Printed();
        hero = BkCast<VarekSolvane>(runner.Hero());
        ASSERT_NE(hero, nullptr) << runner.Printed();
        for (const char* name : herotest::HeroSkillNames())
            m_skills[name] = RecordingSkill::InsertInto(hero, name);
        ASSERT_TRUE(runner.Step(1));
        runner.TakePrinted();
    }
    void TearDown() override
    {
        for (const char* key : kHeroKeys)
            host::headless::SetKey(VirtualKey(key), false);
        runner.Leave();
    }

    // One frame with exactly these hero keys down; what it printed.
    std::string FrameWith(const std::vector<std::string>& held)
    {
        for (const char* key : kHeroKeys)
            host::headless::SetKey(VirtualKey(key),
                                   std::find(held.begin(), held.end(), key) != held.end());
        EXPECT_TRUE(runner.Step(1));
        return runner.TakePrinted();
    }
    BkUInt32 State() const
    {
        GrState* state = hero->GetStateMachine()->GetCurrentState();
        return state ? state->GetId() : 0;
    }
    void Force(BkUInt32 id) { ASSERT_EQ(hero->GetStateMachine()->SetState(id), 1) << id; }
    RecordingSkill* Skill(const std::string& name) { return m_skills.at(name); }
    void AllRunning()
    {
        for (auto& [name, skill] : m_skills) {
            skill->outcome = RecordingSkill::Outcome::Running;
            skill->endOnce = false;
        }
    }
    int Count(const std::string& name, const std::string& call)
    {
        const std::vector<std::string>& calls = Skill(name)->calls;
        return int(std::count(calls.begin(), calls.end(), call));
    }

    StageRunner runner;
    VarekSolvane* hero = nullptr;

private:
    std::map<std::string, RecordingSkill*> m_skills;
};

// A skill that ends in every update, the very one that starts it: its state
// runs again once in the frame (to start it anew, as a ladder step does), then
// the frame settles: the skill is updated at most twice, never in a burst of
// weapon changes or turns within one frame.
TEST_F(HeroStage, ASkillEndingInTheUpdateThatStartsItSettlesTheFrame)
{
    struct Case {
        const char* what;
        BkUInt32 start;
        const char* ending;  // ends in every update
        std::vector<std::string> keys;
        BkUInt32 expected;   // the state at the end
    };
    const Case cases[] = {
        {"a weapon change standing", HEROSTATE_NORMAL_WAIT_WEAPON, "MS_NORMAL_CHANGE_NEXT_WEAPON", {"VK_C"},
         HEROSTATE_NORMAL_CHANGE_WEAPON},
        {"a weapon change turning", HEROSTATE_NORMAL_ROTATE_WEAPON, "MS_NORMAL_CHANGE_NEXT_WEAPON",
         {"VK_DOWN", "VK_C"}, HEROSTATE_NORMAL_ROTATE_CHANGE_WEAPON},
        {"a turn whose rules do not read its end", HEROSTATE_NORMAL_ROTATE_WEAPON,
         "MS_COLLISION_NORMAL_ROTATE_WEAPON", {"VK_DOWN"}, HEROSTATE_NORMAL_ROTATE_WEAPON},
        {"a wall wait whose rules do not read its end", HEROSTATE_WALL_WAIT_WEAPON, "MS_WALL_WAIT_WEAPON", {},
         HEROSTATE_WALL_WAIT_WEAPON},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AllRunning();
        Force(c.start);
        FrameWith({});
        Force(c.start);
        Skill(c.ending)->outcome = RecordingSkill::Outcome::Succeeded;
        const int updates = Count(c.ending, "Update");
        const std::string printed = FrameWith(c.keys);
        EXPECT_EQ(printed.find("do not settle"), std::string::npos) << printed;
        EXPECT_EQ(State(), c.expected);
        EXPECT_LE(Count(c.ending, "Update") - updates, 2);
        FrameWith({});
    }
}

// 10,000 frames of seeded random keys and skill outcomes, a state forced now
// and then as scripts do: the machine settles every frame, and no state but
// death is kept 100 frames after the skill it waits for has ended. A skill
// ends now once (as a real one, started again, runs), now in every update.
TEST_F(HeroStage, ASoakOfRandomKeysAndOutcomesNeverStrandsTheHero)
{
    AllRunning();
    herotest::Soak soak(20261215, [this](const char* name) { return Skill(name); });
    for (int frame = 0; frame < 10000; ++frame) {
        if (const BkUInt32 forced = soak.Forced())
            Force(forced);
        soak.ChangeOutcomes();
        std::vector<std::string> keys;
        for (size_t k : soak.Keys(std::size(kHeroKeys)))
            keys.push_back(kHeroKeys[k]);
        const std::string printed = FrameWith(keys);
        ASSERT_EQ(printed.find("do not settle"), std::string::npos) << "frame " << frame << "\n" << printed;
        ASSERT_LT(soak.Kept(hero, State()), 100) << "state " << State() << " kept after its skill ended";
    }
}

// The yard's places, seen by the hero's front classifier as the transitions
// need them: the two ledges, the platform's three drops, nothing in the open.
TEST_F(HeroStage, TheYardsLedgesAndDropsAreWhereItsDescriptionPutsThem)
{
    struct Case {
        const char* what;
        kit::V3d position, facing;
        BkInt32 situation;
    };
    const Case cases[] = {
        {"before the 1 m ledge", {350, 0, 450}, {0, 0, 1}, KE_SITUATION_LEDGE_ONE},
        {"before the 2 m ledge", {950, 0, 450}, {0, 0, 1}, KE_SITUATION_LEDGE_TWO},
        {"over the 2 m block", {1525, 300, 705}, {0, 0, -1}, KE_SITUATION_DROP_ONE},
        {"over the 1 m block", {1775, 300, 705}, {0, 0, -1}, KE_SITUATION_DROP_TWO},
        {"over the yard's floor", {2050, 300, 705}, {0, 0, -1}, KE_SITUATION_DROP_THREE},
        {"at the start", {350, 0, 250}, {0, 0, 1}, KE_SITUATION_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceHero(hero, c.position, c.facing);
        Force(HEROSTATE_NORMAL_MOVE_WEAPON);
        EXPECT_EQ(KeHeroClassifyFront(hero), c.situation);
    }
    Force(HEROSTATE_NORMAL_WAIT_WEAPON);
}

// Walking toward the 1 m ledge climbs it once it has been seen for half a
// second; walking off each drop of the platform's edge jumps down with the
// jump of that height. Standing before the ledge without a key does nothing;
// turned away from it he sees no ledge, so that the walk back towards it
// climbs only once it has seen the ledge for half a second again.
TEST_F(HeroStage, TheYardsLedgeIsClimbedAndItsDropsJumpedWhenWalkedInto)
{
    AllRunning();
    PlaceHero(hero, {350, 0, 450}, {0, 0, 1});
    Force(HEROSTATE_NORMAL_WAIT_WEAPON);
    for (int frame = 0; frame < 30; ++frame)
        FrameWith({});
    EXPECT_EQ(State(), HEROSTATE_NORMAL_WAIT_WEAPON);
    PlaceHero(hero, {350, 0, 450}, {0, 0, -1});
    for (int frame = 0; frame < 5; ++frame)
        FrameWith({});
    std::vector<BkUInt32> states;
    for (int frame = 0; frame < 30 && State() != HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON; ++frame) {
        PlaceHero(hero, {350, 0, 450}, {0, 0, 1});
        FrameWith({"VK_UP"});
        states.push_back(State());
    }
    EXPECT_EQ(State(), HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON);
    // Not at once: the ledge must have been seen for half a second (counted by
    // every situation test of those frames).
    EXPECT_GT(states.size(), 1u);

    struct Drop {
        const char* what;
        kit::V3d position;
        const char* jump;
    };
    const Drop drops[] = {
        {"a drop of 100", {1525, 300, 705}, "MS_NORMAL_JUMP_DOWN_ONE_HEIGHT_WEAPON"},
        {"a drop of 200", {1775, 300, 705}, "MS_NORMAL_JUMP_DOWN_TWO_HEIGHT_WEAPON"},
        {"a drop of 300", {2050, 300, 705}, "MS_NORMAL_JUMP_DOWN_THREE_HEIGHT_WEAPON"},
    };
    for (const Drop& d : drops) {
        SCOPED_TRACE(d.what);
        Force(HEROSTATE_NORMAL_WAIT_WEAPON);
        FrameWith({});
        const int starts = Count(d.jump, "Enter");
        for (int frame = 0; frame < 30 && State() != HEROSTATE_NORMAL_JUMP_DOWN_WEAPON; ++frame) {
            PlaceHero(hero, d.position, {0, 0, -1});
            FrameWith({"VK_DOWN"});
        }
        EXPECT_EQ(State(), HEROSTATE_NORMAL_JUMP_DOWN_WEAPON);
        EXPECT_EQ(Count(d.jump, "Enter"), starts + 1);
        Skill(d.jump)->outcome = RecordingSkill::Outcome::Succeeded;
        FrameWith({});
        EXPECT_EQ(State(), HEROSTATE_NORMAL_WAIT_WEAPON);
        Skill(d.jump)->outcome = RecordingSkill::Outcome::Running;
    }
}

// Walking north at the yard's places: onto the patch of deep dust it passes
// to the deep-dust move, beside it the walk goes on; walked into (the move
// blocked) near its corner, the wall is hugged, past the corner there is
// nothing to hug and the walk goes on.
TEST_F(HeroStage, TheYardsDustSlowsTheWalkAndItsWallIsHuggedUpToItsCorner)
{
    AllRunning();
    struct Case {
        const char* what;
        kit::V3d position;
        bool blocked;  // the collision move stamps a block, as against anything in its way
        BkUInt32 expected;
    };
    const Case cases[] = {
        {"on the dust", {600, 1, 1250}, false, HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST},
        {"beside the dust", {600, 0, 950}, false, HEROSTATE_NORMAL_MOVE_WEAPON},
        {"before the wall, near its corner", {1200, 0, 1260}, true, HEROSTATE_WALL_START_WEAPON},
        {"past the wall's corner", {1450, 0, 1260}, true, HEROSTATE_NORMAL_MOVE_WEAPON},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Force(HEROSTATE_NORMAL_WAIT_WEAPON);
        FrameWith({});
        for (int frame = 0; frame < 3; ++frame) {
            PlaceHero(hero, c.position, {0, 0, 1});
            if (c.blocked)
                hero->PushTimeStamp();
            FrameWith({"VK_UP"});
        }
        EXPECT_EQ(State(), c.expected);
    }
    EXPECT_EQ(KeHeroDetectWall(hero), 0) << "nothing to hug past the corner";
    PlaceHero(hero, {1200, 0, 1260}, {0, 0, 1});
    ASSERT_EQ(KeHeroDetectWall(hero), 1);
    kit::V3d point, normal;
    KeHeroGetDetectedWall(&point, &normal);
    EXPECT_NEAR(normal.z, -1.0f, 0.01f) << "the wall's south side";
}

// The tutorial's own level code: the yard loads, the hero stands on its start
// mark with its skills, the crate and the ladder on theirs.
TEST(StageTutorial, TheTutorialsLevelCodePutsTheHeroInTheYard)
{
    stagetest::VerboseDiagnostics diagnostics;
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("TUTORIAL_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(3));
    auto* hero = BkCast<VarekSolvane>(runner.Hero());
    ASSERT_NE(hero, nullptr) << runner.Printed();
    kit::V3d start{};
    hero->GetPosition(&start);
    EXPECT_NEAR(start.x, 350.0f, 0.5f);
    EXPECT_NEAR(start.y, 0.0f, 0.5f);
    EXPECT_NEAR(start.z, 250.0f, 0.5f);
    // Given the first level hero's skills that the program has (beside the
    // set's idle skill).
    EXPECT_GT(hero->GetSkillSet()->Skills().size(), 1u);
    EXPECT_EQ(hero->GetStateMachine()->GetCurrentState()->GetId(), HEROSTATE_NORMAL_WAIT_WEAPON);
    std::map<std::string, kit::V3d> places;
    for (GrActor* actor : runner.Actors()) {
        kit::V3d at{};
        actor->GetPosition(&at);
        places[actor->GetClassRecord()->Name()] = at;
    }
    ASSERT_EQ(places.count("KeCrateActor"), 1u);
    EXPECT_NEAR(places["KeCrateActor"].x, 650.0f, 0.5f);
    EXPECT_NEAR(places["KeCrateActor"].z, 250.0f, 0.5f);
    ASSERT_EQ(places.count("KeLadderActor"), 1u);
    EXPECT_NEAR(places["KeLadderActor"].x, 742.0f, 0.5f);
    EXPECT_NEAR(places["KeLadderActor"].z, 650.0f, 0.5f);
    const std::string printed = runner.TakePrinted();
    EXPECT_NE(printed.find("level script tutorial"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Error"), std::string::npos) << printed;
    runner.Leave();
}

}  // namespace
