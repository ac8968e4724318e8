// A character dies or is removed during one of the first level's scripted
// scenes: the scene ends cleanly, the game is given back (the keys, the
// strips, the camera), a death plays, and the level's scripts run on: the
// scheduler never stops on a failed behaviour step.
#include "firstlevel.h"
#include "herotables.h"
#include "moduleattribute.h"
#include "stagerunner.h"
#include "verbosediagnostics.h"

#include "camera/kecamera.h"
#include "camera/kecamerastateids.h"
#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"
#include "hud/kecinematicstrips.h"
#include "skills/keinputhold.h"
#include "weapons/ktweaponskarn.h"

#include "bkvector.h"
#include "grskillset.h"
#include "grstatemachine.h"
#include "w3dnode.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ios>
#include <ostream>
#include <string>

namespace {

using firstlevel::Console;
using firstlevel::PositionOf;
using firstlevel::StateOf;
using stagetest::StageRunner;

struct MidScene;

// A row: the scene, how the test brings it about (false when it did not
// start), what befalls a character in it, and what must hold afterwards.
struct SceneCase {
    const char* name;
    std::function<bool(MidScene&)> start;
    std::function<void(MidScene&)> befall;
    std::function<void(MidScene&)> expect;
};

// The row's name in the test's messages.
void PrintTo(const SceneCase& scene, std::ostream* out) { *out << scene.name; }

std::string SkillOf(GrActor* actor)
{
    GrMSState* current = actor && actor->GetSkillSet() ? actor->GetSkillSet()->GetCurrent() : nullptr;
    return current ? current->GetName() : "";
}

BkUInt32 CameraState(StageRunner& runner)
{
    auto* camera = BkCast<KeCamera>(runner.Camera());
    GrStateMachine* machine = camera ? camera->GetStateMachine() : nullptr;
    GrState* state = machine ? machine->GetCurrentState() : nullptr;
    return state ? state->GetId() : 0;
}

bool Truth(const char* module, const char* dict, const char* key)
{
    PyObject* d = stagetest::ModuleAttribute(module, dict);
    PyObject* value = d && PyDict_Check(d) ? PyDict_GetItemString(d, key) : nullptr;
    return value && PyObject_IsTrue(value);
}

struct MidScene {
    StageRunner runner;
    VarekSolvane* hero = nullptr;
    kit::V3d mark{};  // where the hero stood when the blow fell
    double frame = StageRunner::kFrameSeconds;  // the row's frame length

    bool Enter(bool waitForOpening = true)
    {
        if (!runner.EnterLevel("MISSION01_IN_LEVEL_CODE", waitForOpening))
            return false;
        hero = BkCast<VarekSolvane>(runner.Hero());
        if (!hero || !waitForOpening)
            return hero != nullptr;
        runner.Step(2);
        Console("spy scenaric.SetPosition(walker, vertex(1800.0, 4.0, 1300.0))");
        return runner.Step(1);
    }
    // Steps until `done` holds (at most `frames` frames); true then.
    // `frames` counts frames of a thirtieth of a second: at another frame
    // rate it stands for as much game time.
    bool StepUntil(const std::function<bool()>& done, int frames)
    {
        for (int i = 0; i < Frames(frames) && !done(); ++i)
            if (!runner.Step(1, frame))
                return false;
        return done();
    }
    bool Step(int frames) { return runner.Step(Frames(frames), frame); }
    int Frames(int thirtieths) const { return int(thirtieths * StageRunner::kFrameSeconds / frame + 0.5); }
    // A lethal hit between two frames, as a shot's.
    void KillHero()
    {
        mark = PositionOf(hero);
        hero->OnHit(nullptr, 5000.0f, 0);
    }
    // The hero's life taken to 0 without a hit, by the console.
    void LifeToZero()
    {
        mark = PositionOf(hero);
        EXPECT_EQ(Console("set_life 0"), "Life is 0\n");
    }
    bool StripsIn()
    {
        KeStage* stage = runner.Stage();
        return stage && stage->GetStrips() && stage->GetStrips()->IsIn();
    }
    // The hero dead: his death plays (at the latest when a group scene that
    // holds him has played out) and the game ends in game over.
    void ExpectDeathAndGameOver()
    {
        EXPECT_TRUE(StepUntil([&] { return StateOf(hero) == HEROSTATE_DIE; }, 30)) << StateOf(hero);
        EXPECT_TRUE(StepUntil([&] { return SkillOf(hero) == "MS_DIE"; }, 120)) << SkillOf(hero);
        EXPECT_TRUE(StepUntil([&] { return runner.StateName() == "GAMESTATE_GAMEOVER"; }, 30 * 8))
            << runner.StateName();
    }
    // The scene plays out (at most five seconds) and the hero's keys work
    // again: the hero in his normal wait, none held, no strips.
    void ExpectHeroGivenBack()
    {
        EXPECT_TRUE(StepUntil(
            [&] {
                return StateOf(hero) == HEROSTATE_NORMAL_WAIT_WEAPON && KeInputHold::Count() == 0 && !StripsIn() &&
                       !StageRunner::OpeningPlays();
            },
            150))
            << StateOf(hero) << " " << KeInputHold::Count() << "\n"
            << runner.Printed();
    }
    // The takedown's guard behind which the hero stands with the knife.
    void TakeKnife()
    {
        for (int i = 0; i < 3 && !BkCast<KtWeaponSkarn>(hero->GetObjectInHand()); ++i) {
            runner.Press("VK_C");
            runner.Step(25);
        }
    }
};

// --- the scenes ---------------------------------------------------------------

bool StartOpening(MidScene& s)
{
    if (!s.Enter(false))
        return false;
    return s.StepUntil([&] { return SkillOf(stagetest::ModuleActor("mission01", "guard")) == "MS_TRANSPORTANDPLAYANIM"; },
                       60) &&
           s.runner.Step(10) && StageRunner::OpeningPlays();
}

bool StartDialog(MidScene& s)
{
    if (!s.Enter())
        return false;
    Console("spy import mission01_play; mission01_play.talk['wanted'] = True");
    return s.StepUntil([&] { return Truth("mission01_play", "talk", "running"); }, 30) && s.runner.Step(20) &&
           Truth("mission01_play", "talk", "running");
}

bool StartTakedown(MidScene& s)
{
    if (!s.Enter() || !s.runner.Step(30))
        return false;
    s.TakeKnife();
    GrActor* lookout = stagetest::ModuleActor("mission01", "lookout");
    if (!lookout || !BkCast<KtWeaponSkarn>(s.hero->GetObjectInHand()))
        return false;
    kit::V3d at{};
    lookout->GetNode()->GetWorldAt(&at);
    const kit::V3d g = PositionOf(lookout);
    herotest::PlaceHero(s.hero, {g.x - 110.0f * at.x, g.y, g.z - 110.0f * at.z}, {at.x, 0.0f, at.z});
    s.hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    s.runner.Step(2);
    s.runner.Press("VK_CONTROL", 2);
    return s.StepUntil([&] { return SkillOf(s.runner.Camera()) == "MS_CAMERA_NEUTRALIZE"; }, 30) && s.runner.Step(10);
}

GrActor* Ladder(MidScene& s)
{
    for (GrActor* actor : s.runner.Actors())
        if (actor->GetClassRecord() && std::string(actor->GetClassRecord()->Name()) == "KeLadderActor")
            return actor;
    return nullptr;
}

// Onto the ladder from its foot or, for the way down (`until` one of its
// states), up it first, turned round on the platform's edge and onto it again
// from the top; then `frames` frames into `until`. The climb up to the way
// down runs at thirty frames a second, the rest at the row's frame length.
bool OnLadder(MidScene& s, BkUInt32 until, int frames)
{
    if (!s.Enter())
        return false;
    GrActor* ladder = Ladder(s);
    if (!ladder)
        return false;
    const double rowFrame = s.frame;
    const kit::V3d foot = PositionOf(ladder);
    herotest::PlaceHero(s.hero, {foot.x - 60.0f, 0.0f, foot.z}, {1.0f, 0.0f, 0.0f});
    s.hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    if (until == HEROSTATE_START_GO_DOWN_LADDER || until == HEROSTATE_LADDER_BOTTOM_QUIT) {
        s.frame = StageRunner::kFrameSeconds;
        s.Step(30);
        s.runner.Press("VK_SPACE", 2);
        if (!s.StepUntil([&] { return StateOf(s.hero) == HEROSTATE_LADDER_TOP_QUIT; }, 30 * 5) ||
            !s.StepUntil([&] { return StateOf(s.hero) == HEROSTATE_NORMAL_WAIT_WEAPON; }, 30 * 6))
            return false;
        herotest::PlaceHero(s.hero, PositionOf(s.hero), {-1.0f, 0.0f, 0.0f});
        s.frame = rowFrame;
    }
    s.Step(30);
    s.runner.Press("VK_SPACE", 2);
    return s.StepUntil([&] { return StateOf(s.hero) == until; }, 30 * 5) && s.Step(frames) &&
           StateOf(s.hero) == until;
}

// The camera's ladder placements, getting on and off and along the ladder.
bool LadderCamera(BkUInt32 state)
{
    switch (state) {
    case CAMERASTATE_START_CLIMB_LADDER:
    case CAMERASTATE_START_GO_DOWN_LADDER:
    case CAMERASTATE_END_CLIMB_LADDER:
    case CAMERASTATE_END_GO_DOWN_LADDER:
    case CAMERASTATE_START_LADDER:
    case CAMERASTATE_INTERPOLATE_LADDER:
    case CAMERASTATE_LADDER:
        return true;
    default:
        return false;
    }
}

// A stay on the ladder cut short by the hero's death: at once his death
// state, the strips down and the camera off the ladder, following him (the
// ladder states hand over to the follow states once the hero is in none of
// theirs); he falls where he was, not set down off the ladder; the camera
// stays with him until game over.
void ExpectStayCutShort(MidScene& s)
{
    ASSERT_TRUE(s.runner.Step(2, s.frame));
    EXPECT_EQ(StateOf(s.hero), HEROSTATE_DIE);
    EXPECT_FALSE(s.StripsIn()) << "the stay on the ladder is over";
    EXPECT_EQ(CameraState(s.runner), CAMERASTATE_FOLLOW) << "camera state " << std::hex << CameraState(s.runner);
    EXPECT_LT(BkDistance(PositionOf(s.hero), s.mark), 30.0f) << "not set down off the ladder";
    BkUInt32 ladderCamera = 0;
    bool dies = false;
    EXPECT_TRUE(s.StepUntil(
        [&] {
            if (s.runner.StateName() == "GAMESTATE_GAMEOVER")
                return true;
            if (LadderCamera(CameraState(s.runner)))
                ladderCamera = CameraState(s.runner);
            dies = dies || SkillOf(s.hero) == "MS_DIE";
            return false;
        },
        30 * 8))
        << s.runner.StateName();
    EXPECT_TRUE(dies) << "the death plays";
    EXPECT_EQ(ladderCamera, 0u) << "the camera went back to the ladder";
}

bool StartPillar(MidScene& s)
{
    if (!s.Enter())
        return false;
    // Before the pillar, the action key.
    GrActor* pillar = stagetest::ModuleActor("mission01", "pillar");
    if (!pillar)
        return false;
    const kit::V3d p = PositionOf(pillar);
    herotest::PlaceHero(s.hero, {p.x, 0.0f, p.z - 150.0f}, {0.0f, 0.0f, 1.0f});
    s.hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    s.runner.Step(2);
    s.runner.Press("VK_SPACE", 2);
    return s.StepUntil([&] { return SkillOf(s.hero) == "MS_DESTROY_WALL"; }, 30) && s.runner.Step(10);
}

bool StartCreatureAttack(MidScene& s)
{
    if (!s.Enter() || !s.runner.Step(45))
        return false;
    Console("spy scenaric.SetPosition(hero, vertex(600.0, 0.0, -600.0))");
    Console("spy scenaric.SetOrientation(hero, vertex(0.0, 0.0, -1.0))");
    // Over the sand: the creature out in front of the hero.
    return s.StepUntil([&] { return CameraState(s.runner) == CAMERASTATE_BURROWER_CHASE; }, 30 * 30) &&
           s.StepUntil([&] {
               PyObject* attack = stagetest::ModuleAttribute("mission01_burrower", "attack");
               PyObject* phase = attack ? PyDict_GetItemString(attack, "phase") : nullptr;
               return phase && PyUnicode_Check(phase) &&
                      std::string(PyUnicode_AsUTF8(phase)) == "MS_BURROWER_MOVEOVERSAND";
           }, 30 * 30);
}

void Remove(const char* name) { Console(std::string("spy import mission01; scenaric.DeleteActor(mission01.") + name + ")"); }

const SceneCase kScenes[] = {
    {"the opening, the guard removed", StartOpening, [](MidScene&) { Remove("guard"); },
     [](MidScene& s) {
         s.ExpectHeroGivenBack();
     }},
    {"the opening, the hero killed", StartOpening, [](MidScene& s) { s.KillHero(); },
     [](MidScene& s) { s.ExpectDeathAndGameOver(); }},
    {"the dialog, the hero killed", StartDialog, [](MidScene& s) { s.KillHero(); },
     [](MidScene& s) {
         EXPECT_TRUE(s.StepUntil([] { return !Truth("mission01_play", "talk", "running"); }, 5))
             << "the dialog fails at once";
         EXPECT_FALSE(s.StripsIn());
         const std::string printed = s.runner.Printed();
         s.ExpectDeathAndGameOver();
         EXPECT_NE(printed.find("dialog over"), std::string::npos);
     }},
    {"the takedown, the guard removed", StartTakedown, [](MidScene&) { Remove("lookout"); },
     [](MidScene& s) {
         s.ExpectHeroGivenBack();
         ASSERT_TRUE(s.runner.Step(5));
         EXPECT_NE(SkillOf(s.runner.Camera()), "MS_CAMERA_NEUTRALIZE") << "the camera follows the hero again";
         EXPECT_EQ(s.runner.Camera()->m_inActiveList, 1);
     }},
    // The stay on the ladder cut short in each of its stages, by a hit or by
    // the hero's life taken to 0 without one, at several frame rates.
    {"the ladder climb, the hero killed",
     [](MidScene& s) { return OnLadder(s, HEROSTATE_START_CLIMB_LADDER, 25); }, [](MidScene& s) { s.KillHero(); },
     ExpectStayCutShort},
    {"the ladder climb, the hero's life taken to 0, 144 frames a second",
     [](MidScene& s) {
         s.frame = 1.0 / 144.0;
         return OnLadder(s, HEROSTATE_START_CLIMB_LADDER, 25);
     },
     [](MidScene& s) { s.LifeToZero(); }, ExpectStayCutShort},
    {"the ladder's top quit, the hero killed",
     [](MidScene& s) { return OnLadder(s, HEROSTATE_LADDER_TOP_QUIT, 10); }, [](MidScene& s) { s.KillHero(); },
     ExpectStayCutShort},
    {"the ladder's top quit, the hero's life taken to 0, 60 frames a second",
     [](MidScene& s) {
         s.frame = 1.0 / 60.0;
         return OnLadder(s, HEROSTATE_LADDER_TOP_QUIT, 120);
     },
     [](MidScene& s) { s.LifeToZero(); }, ExpectStayCutShort},
    {"the way down the ladder, the hero killed, 60 frames a second",
     [](MidScene& s) {
         s.frame = 1.0 / 60.0;
         return OnLadder(s, HEROSTATE_START_GO_DOWN_LADDER, 25);
     },
     [](MidScene& s) { s.KillHero(); }, ExpectStayCutShort},
    {"the way down the ladder, the hero's life taken to 0",
     [](MidScene& s) { return OnLadder(s, HEROSTATE_START_GO_DOWN_LADDER, 25); }, [](MidScene& s) { s.LifeToZero(); },
     ExpectStayCutShort},
    {"the ladder's bottom quit, the hero killed, 144 frames a second",
     [](MidScene& s) {
         s.frame = 1.0 / 144.0;
         return OnLadder(s, HEROSTATE_LADDER_BOTTOM_QUIT, 10);
     },
     [](MidScene& s) { s.KillHero(); }, ExpectStayCutShort},
    {"the ladder's bottom quit, the hero's life taken to 0",
     [](MidScene& s) { return OnLadder(s, HEROSTATE_LADDER_BOTTOM_QUIT, 100); }, [](MidScene& s) { s.LifeToZero(); },
     ExpectStayCutShort},
    {"the pillar's demolition, the hero killed", StartPillar, [](MidScene& s) { s.KillHero(); },
     [](MidScene& s) { s.ExpectDeathAndGameOver(); }},
    {"the creature's attack, the creature removed", StartCreatureAttack, [](MidScene&) { Remove("burrower"); },
     [](MidScene& s) {
         EXPECT_TRUE(s.StepUntil([&] { return CameraState(s.runner) != CAMERASTATE_BURROWER_CHASE; }, 3))
             << "the camera goes back behind the hero";
         ASSERT_TRUE(s.runner.Step(60));
         // Following the hero as he walks away.
         const kit::V3d before = PositionOf(s.runner.Camera());
         s.runner.Hold("VK_UP", s.runner.Frame(), s.runner.Frame() + 59);
         ASSERT_TRUE(s.runner.Step(90));
         EXPECT_GT(BkDistance(PositionOf(s.runner.Camera()), before), 50.0f);
         EXPECT_LT(BkDistance(PositionOf(s.runner.Camera()), PositionOf(s.hero)), 1000.0f);
     }},
};

class CharacterGoneMidScene : public testing::TestWithParam<SceneCase> {};

TEST_P(CharacterGoneMidScene, TheSceneEndsAndTheLevelPlaysOn)
{
    stagetest::VerboseDiagnostics diagnostics;
    const SceneCase& scene = GetParam();
    MidScene s;
    ASSERT_TRUE(scene.start(s)) << "the scene did not start\n" << s.runner.Printed();
    scene.befall(s);
    scene.expect(s);
    EXPECT_EQ(s.runner.Spy()->IsStopped(), 0);
    const std::string printed = s.runner.Printed();
    EXPECT_EQ(printed.find("STOP RUNNING"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Traceback"), std::string::npos) << printed;
}

std::string RowName(const testing::TestParamInfo<SceneCase>& info)
{
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(FirstLevel, CharacterGoneMidScene, testing::ValuesIn(kScenes), RowName);

}  // namespace
