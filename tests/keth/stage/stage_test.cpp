// The stage through the stage runner: entering and leaving levels, the
// fade-in, the end of a stage (game over, victory), the stage menu over a
// running stage, the stage object's HUD themes, dialogs, foot dust and
// camera hand-over.
#include "herostandin.h"
#include "stagerunner.h"
#include "verbosediagnostics.h"

#include "bkcontrolermanager.h"
#include "bkhandletable.h"
#include "bkroot.h"
#include "hud/boardcontroltheme.h"
#include "hud/kecinematicstrips.h"
#include "grcamera.h"
#include "w3dcamera.h"
#include "w3dparticlesemitter.h"
#include "w3dpicker.h"
#include "s2dwipe.h"
#include "wrenderer.h"
#include "wscene.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace {

using stagetest::StageRunner;
using stagetest::StandInHero;

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// Objects that hold a handle and still exist.
size_t LiveHandles()
{
    BkHandleTable* table = BkHandleTable::Instance();
    size_t live = 0;
    for (size_t handle = 1; handle < table->Size(); ++handle)
        if (table->Get(BkInt32(handle)))
            ++live;
    return live;
}

BoardControl& Boards() { return KeFrontend::Get()->m_boardControl; }

// The in-game HUD theme, a plain theme until the HUD's own exists, so that a
// stage has its HUD on top as in the game.
void EnsureHudTheme()
{
    if (!Boards().HasTheme(KeStage::kHudTheme)) {
        ASSERT_EQ(Boards().AddTheme(KeStage::kHudTheme, new BoardControlTheme()), 1);
    }
}

// A hero that counts the scheduler's visits.
class CountingHero : public StandInHero {
public:
    BkInt32 EvaluateState() override
    {
        ++evaluations;
        return StandInHero::EvaluateState();
    }
    int evaluations = 0;
};

// A camera actor of the scheduler with a camera node (returned, with one
// reference for the caller), as a level script would make it.
W3dCamera* JoinCamera(StageRunner& runner)
{
    auto* camera = new GrCamera();
    BkRefCounted::AddRef(camera);
    W3dCamera* node = W3dCamera::Create(WRenderer::Get()->GetViewport(), kit::Rgba{0, 0, 0, 255});
    BkRefCounted::AddRef(node);
    camera->SetNode(node);
    runner.Spy()->AddActor(camera);
    runner.Spy()->SetCamera(camera);
    BkRefCounted::Release(camera);
    return node;
}

// Counts the camera views drawn: the renderer asks its clients for their
// pre-render once per view.
struct ViewCounter : WRenderClient {
    int views = 0;
    BkInt32 Update() override { return 1; }
    BkInt32 PreRender() override
    {
        ++views;
        return 1;
    }
    BkInt32 RenderParticles() override { return 1; }
};

TEST(Stage, EachLevelCodeRunsItsScriptOnceAndEveryExitLeavesNothingBehind)
{
    stagetest::VerboseDiagnostics diagnostics;
    StageRunner runner;
    size_t liveAfterLeaving = 0;
    const char* codes[] = {"MISSION01_IN_LEVEL_CODE", "MISSION01_OUT_LEVEL_CODE", "TUTORIAL_LEVEL_CODE",
                           "MISSION01_IN_LEVEL_CODE"};
    const char* scripts[] = {"mission01_in", "mission01_out", "tutorial", "mission01_in"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(codes[i]);
        ASSERT_TRUE(runner.EnterLevel(codes[i])) << runner.Printed();
        EXPECT_NE(runner.Stage(), nullptr);
        ASSERT_TRUE(runner.Step(3));
        const std::string printed = runner.TakePrinted();
        EXPECT_EQ(CountOf(printed, "level script "), 1u) << printed;
        EXPECT_EQ(CountOf(printed, std::string("level script ") + scripts[i] + "\n"), 1u) << printed;
        runner.Leave();
        EXPECT_EQ(runner.StateName(), "GAMESTATE_MAINMENU");
        EXPECT_EQ(runner.Stage(), nullptr);
        EXPECT_EQ(runner.Spy()->GetScene(), nullptr);
        EXPECT_TRUE(runner.Actors().empty());
        // Whatever the first stage loaded for good, later ones leave
        // exactly what they found.
        if (i >= 2) {
            EXPECT_EQ(LiveHandles(), liveAfterLeaving);
        }
        liveAfterLeaving = LiveHandles();
    }
}

TEST(Stage, ALeftLevelKeepsNoScriptStateAndItsBeginAndEndNeverRunAgain)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterScript("", "left_behind = 'first'\n"
                                       "def begin():\n    print('begin of the first')\n"
                                       "def end():\n    print('end of the first')\n"));
    GrSpy* spy = runner.Spy();
    // The first level's begin and end functions, as its script would hand
    // them over (the level's public names are in __main__).
    PyObject* main = PyImport_AddModule("__main__");
    ASSERT_NE(main, nullptr);
    PyObject* begin = PyObject_GetAttrString(main, "begin");
    PyObject* end = PyObject_GetAttrString(main, "end");
    ASSERT_TRUE(begin && end);
    spy->SetBeginEnd(begin, end);
    Py_DECREF(begin);
    Py_DECREF(end);
    runner.TakePrinted();

    runner.Leave();
    EXPECT_EQ(CountOf(runner.TakePrinted(), "end of the first"), 1u);

    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(runner.EnterScript("", "print('second level')\n"));
        testing::internal::CaptureStdout();
        EXPECT_FALSE(spy->RunScriptString("print(left_behind)\n"));
        EXPECT_EQ(CountOf(testing::internal::GetCapturedStdout(), "NameError"), 1u);
        runner.Step(2);
        runner.Leave();
        const std::string printed = runner.TakePrinted();
        EXPECT_EQ(CountOf(printed, "second level"), 1u) << printed;
        EXPECT_EQ(CountOf(printed, "of the first"), 0u) << printed;
    }
}

TEST(Stage, TheFadeInRestartsFromBlackInEachOfTheFirstThreeFrames)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("TUTORIAL_LEVEL_CODE"));
    S2dWipe* fader = runner.Frontend()->GetScreenFader();
    ASSERT_NE(fader, nullptr);
    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        runner.Step(1, 0.1);
        EXPECT_EQ(fader->IsAttached(), 1);
        EXPECT_EQ(fader->GetTarget(), 0);
        EXPECT_FLOAT_EQ(fader->GetCurrentValue(), 1.0f);
        EXPECT_EQ(fader->GetTexture(), nullptr);
    }
    // From the fourth frame on the fade runs its second.
    runner.Step(1, 0.1);
    EXPECT_NEAR(fader->GetCurrentValue(), 0.9f, 1e-3);
    runner.Step(9, 0.1);
    EXPECT_FLOAT_EQ(fader->GetCurrentValue(), 0.0f);
    // Done, the fade-in leaves the screen at the next frame.
    runner.Step(2, 0.1);
    EXPECT_EQ(fader->IsDone(), 1);
    EXPECT_EQ(fader->IsAttached(), 0);
}

// Frames of 0.1 s until the state changes or `limit` frames ran: how many
// ran.
int FramesUntilChange(StageRunner& runner, const std::string& from, int limit)
{
    int frames = 0;
    while (frames < limit && runner.StateName() == from) {
        runner.Step(1, 0.1);
        ++frames;
    }
    return frames;
}

TEST(Stage, ADeadHeroEndsTheStageSixSecondsOfGameTimeLaterWhateverTheGameSpeed)
{
    struct Case {
        float speed;
        int frames;  // of 0.1 s real time from the frame of death to game over
    } cases[] = {{1.0f, 60}, {0.5f, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        StageRunner runner;
        ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE"));
        StandInHero* hero = StandInHero::Join();
        ASSERT_NE(hero, nullptr);
        BkGameTimer::Instance()->m_speed = c.speed;
        runner.Step(2, 0.1);
        hero->SetHitPoints(0);
        runner.Step(1, 0.1);  // the end is seen
        const BkInt64 seen = BkGameTimer::Instance()->m_total;
        EXPECT_EQ(runner.StageState()->m_endTime, seen);
        EXPECT_EQ(FramesUntilChange(runner, "GAMESTATE_STAGE", 200), c.frames);
        EXPECT_EQ(runner.StateName(), "GAMESTATE_GAMEOVER");
        EXPECT_EQ(BkGameTimer::Instance()->m_total - seen, 6 * StageRunner::kFrequency);
        EXPECT_EQ(runner.Stage(), nullptr);
    }
}

TEST(Stage, TheStageResultDecidesBetweenGameOverAndVictory)
{
    struct Case {
        const char* what;
        BkInt32 first;     // the stage result set at the start
        double after;      // seconds later (0: none)
        BkInt32 second;    // the result then
        const char* state;
        int frames;        // of 0.1 s from the first result to the change
    } cases[] = {
        // The frame that sees the failure starts the countdown.
        {"failed", 1, 0.0, 0, "GAMESTATE_GAMEOVER", 61},
        {"failed and complete in one frame", 2, 0.0, 0, "GAMESTATE_VICTORY", 1},
        {"complete within the countdown", 1, 3.0, 2, "GAMESTATE_VICTORY", 31},
        {"complete", 2, 0.0, 0, "GAMESTATE_VICTORY", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StageRunner runner;
        ASSERT_TRUE(runner.EnterLevel("MISSION01_OUT_LEVEL_CODE"));
        StandInHero* hero = StandInHero::Join();
        runner.Step(1, 0.1);
        // LevelFailed then LevelComplete in one frame leave the result 2.
        hero->m_gameStateWord = c.first;
        int frames = 0;
        if (c.after > 0.0) {
            frames = FramesUntilChange(runner, "GAMESTATE_STAGE", int(c.after * 10 + 0.5));
            ASSERT_EQ(runner.StateName(), "GAMESTATE_STAGE");
            hero->m_gameStateWord = c.second;
        }
        frames += FramesUntilChange(runner, "GAMESTATE_STAGE", 100);
        EXPECT_EQ(runner.StateName(), c.state);
        EXPECT_EQ(frames, c.frames);
    }
}

TEST(Stage, ALevelWithoutAHeroNeverEnds)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE"));
    runner.Step(100, 0.1);
    EXPECT_EQ(runner.StateName(), "GAMESTATE_STAGE");
    EXPECT_EQ(runner.StageState()->m_endTime, 0);
}

TEST(Stage, EscapeCoversTheStageWithItsMenuAndResumesItWithoutANewEntry)
{
    EnsureHudTheme();
    StageRunner runner;
    W3dCamera* camera = nullptr;
    ASSERT_TRUE(runner.EnterScript("MISSION01_IN_W3DLEVEL", "pass\n", [&] { camera = JoinCamera(runner); }));
    ViewCounter drawn;
    WRenderer::Get()->AddRenderClient(&drawn);
    auto* hero = new CountingHero();
    BkRefCounted::AddRef(hero);
    runner.Spy()->AddActor(hero);
    runner.Spy()->SetHero(hero);
    runner.Step(2);
    EXPECT_EQ(drawn.views, 2);
    KeStage* stage = runner.Stage();
    const size_t themes = Boards().Stack().size();
    runner.TakePrinted();

    runner.Press("VK_ESCAPE");
    runner.Step(1);
    EXPECT_EQ(runner.StateName(), "GAMESTATE_STAGE");
    EXPECT_EQ(runner.TopStateName(), "GAMESTATE_STAGEMENU");
    EXPECT_EQ(runner.StageState()->m_suspended, 1);
    // The HUD is covered by the empty theme.
    ASSERT_EQ(Boards().Stack().size(), themes + 1);
    EXPECT_EQ(Boards().Stack().back(), nullptr);

    // Covered, the stage is neither updated nor drawn: no game time, no
    // visit of the hero, no camera view.
    const BkInt64 gameTime = BkGameTimer::Instance()->m_total;
    const int visits = hero->evaluations;
    const int views = drawn.views;
    runner.Step(5);
    EXPECT_EQ(BkGameTimer::Instance()->m_total, gameTime);
    EXPECT_EQ(hero->evaluations, visits);
    EXPECT_EQ(drawn.views, views);

    runner.Press("VK_ESCAPE");
    runner.Step(1);
    EXPECT_EQ(runner.TopStateName(), "GAMESTATE_STAGE");
    EXPECT_EQ(runner.StageState()->m_suspended, 0);
    EXPECT_EQ(Boards().Stack().size(), themes);
    EXPECT_EQ(runner.Stage(), stage);
    EXPECT_EQ(CountOf(runner.Printed(), "level script"), 0u) << runner.Printed();
    runner.Step(1);
    EXPECT_GT(hero->evaluations, visits);
    EXPECT_GT(BkGameTimer::Instance()->m_total, gameTime);
    EXPECT_GT(drawn.views, views);
    WRenderer::Get()->RemoveRenderClient(&drawn);
    BkRefCounted::Release(hero);
    BkRefCounted::Release(camera);
}

TEST(Stage, TheStageHandsItsCameraOverAndTakesItBackWhenLeft)
{
    StageRunner runner;
    // The node is held beyond the stage, as a script object may hold it.
    W3dCamera* node = nullptr;
    ASSERT_TRUE(runner.EnterScript("MISSION01_IN_W3DLEVEL", "print('with a camera')\n",
                                   [&] { node = JoinCamera(runner); }))
        << runner.Printed();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(WRenderer::Get()->CurrentCamera(), node);
    EXPECT_EQ(W3dPicker::Get()->GetCamera().Get(), node);
    KeStage* stage = runner.Stage();
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->IsEntered(), 1);
    W3dSmokeParticlesEmitterNoCull* smoke = stage->GetSmokeEmitter();
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(smoke->GetParent(), runner.Spy()->GetScene()->GetRootNode());
    runner.Step(3);

    // Left, the level's camera is nobody's view any more, even while it
    // lives on.
    runner.Leave();
    EXPECT_EQ(WRenderer::Get()->CurrentCamera(), nullptr);
    EXPECT_FALSE(W3dPicker::Get()->GetCamera().IsValid());
    runner.Step(1);
    BkRefCounted::Release(node);
}

TEST(Stage, FootDustNeedsTheLevelsSceneAndClearsTheRecordsRate)
{
    struct Case {
        const char* level;
        bool emitter;
    } cases[] = {{"", false}, {"MISSION01_IN_W3DLEVEL", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        StageRunner runner;
        ASSERT_TRUE(runner.EnterScript(c.level, "pass\n"));
        KeStage* stage = runner.Stage();
        ASSERT_NE(stage, nullptr);
        EXPECT_EQ(stage->IsEntered(), c.emitter ? 1 : 0);
        EXPECT_EQ(stage->GetSmokeEmitter() != nullptr, c.emitter);
        W3dSmokeEmitterParams dust;
        dust.rate = 12.0f;
        dust.lifetime = StageRunner::kFrequency;
        stage->EmitFootDust(5, kit::V3d{100.0f, 0.0f, 100.0f}, &dust);
        EXPECT_EQ(dust.rate, c.emitter ? 0.0f : 12.0f);
        stage->AddFootPrint(kit::V3d{}, kit::V3d{0.0f, 1.0f, 0.0f}, kit::V3d{0.0f, 0.0f, 1.0f},
                            StageRunner::kFrequency);
        EXPECT_TRUE(runner.Step(2));
    }
}

TEST(Stage, DialogsShowTheButtonBarOrNoHudAndEndByPoppingWhatTheyPushed)
{
    EnsureHudTheme();
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE"));
    KeStage* stage = runner.Stage();
    ASSERT_NE(stage, nullptr);
    BoardControl& boards = Boards();
    if (!boards.HasTheme(KeStage::kDialogTheme)) {
        ASSERT_EQ(boards.AddTheme(KeStage::kDialogTheme, new BoardControlTheme()), 1);
    }
    BkControlerManager* controls = BkControlerManager::Get();
    const BkUInt32 context = controls->CurrentContext();
    const size_t depth = boards.Stack().size();

    // The strips come in first, covering the HUD with the null theme; the
    // dialog's own theme goes over that (the null theme on top already is
    // not pushed again).
    struct Case {
        BkInt32 keepHud;
        BoardControlTheme* shown;
        size_t pushed;
    } cases[] = {{1, boards.FindTheme(KeStage::kDialogTheme), 2}, {0, nullptr, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keepHud);
        EXPECT_EQ(stage->BeginDialog(c.keepHud), 1);
        EXPECT_NE(controls->CurrentContext(), context);
        EXPECT_EQ(stage->GetStrips()->IsIn(), 1);
        ASSERT_EQ(boards.Stack().size(), depth + c.pushed);
        EXPECT_EQ(boards.Stack().back(), c.shown);
        EXPECT_EQ(stage->EndDialog(), 1);
        EXPECT_EQ(controls->CurrentContext(), context);
        EXPECT_EQ(boards.Stack().size(), depth);
        EXPECT_EQ(stage->GetStrips()->IsIn(), 0);
    }
    // An end without a beginning changes nothing.
    EXPECT_EQ(stage->EndDialog(), 1);
    EXPECT_EQ(boards.Stack().size(), depth);
    EXPECT_EQ(controls->CurrentContext(), context);
}

TEST(Stage, AStageEndedInADialogOrAFadeOutLeavesNoThemeAndNoBlackOverTheNextScreens)
{
    EnsureHudTheme();
    BoardControl& boards = Boards();
    if (!boards.HasTheme(KeStage::kDialogTheme)) {
        ASSERT_EQ(boards.AddTheme(KeStage::kDialogTheme, new BoardControlTheme()), 1);
    }
    BoardControlTheme* bar = boards.FindTheme(KeStage::kDialogTheme);
    // Each round ends the level inside a dialog that keeps the HUD (a bar
    // over the strips' null theme over the HUD) and under a script's
    // fade-out: by completion, by failure; the last covers it with the stage
    // menu (after the dialog) and leaves it from there.
    struct Case {
        const char* what;
        BkInt32 result;      // the stage result set (0: none)
        bool menu;           // the stage menu pushed
        const char* state;   // where the stage went
    } cases[] = {
        {"complete", 2, false, "GAMESTATE_VICTORY"},
        {"failed", 1, false, "GAMESTATE_GAMEOVER"},
        {"complete again", 2, false, "GAMESTATE_VICTORY"},
        {"stage menu", 0, true, "GAMESTATE_STAGE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StageRunner runner;
        const std::deque<BoardControlTheme*> before = boards.Stack();
        ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE"));
        StandInHero* hero = StandInHero::Join();
        ASSERT_NE(hero, nullptr);
        runner.Step(4, 0.1);  // past the stage's own fade-in frames
        KeFrontend* frontend = runner.Frontend();
        S2dWipe* fader = frontend->GetScreenFader();
        ASSERT_NE(fader, nullptr);
        ASSERT_EQ(runner.Stage()->BeginDialog(1), 1);
        EXPECT_EQ(boards.Stack().back(), bar);
        frontend->FadeOut(S2dFrequency() / 2, 1);  // as the script's ScreenFade("Fade", (1, 0.5, 1))
        runner.Step(1, 0.1);
        ASSERT_EQ(fader->IsAttached(), 1);
        ASSERT_EQ(frontend->m_faderCovering, 1);
        if (c.menu) {
            // The dialog's controls take no Escape: the dialog ends first.
            ASSERT_EQ(runner.Stage()->EndDialog(), 1);
            runner.Press("VK_ESCAPE");
            runner.Step(1, 0.1);
            EXPECT_EQ(runner.TopStateName(), "GAMESTATE_STAGEMENU");
        } else {
            hero->m_gameStateWord = c.result;
            FramesUntilChange(runner, "GAMESTATE_STAGE", 100);
        }
        EXPECT_EQ(runner.StateName(), c.state);
        // The screen after the stage (or the menu over it) is not under black.
        EXPECT_EQ(frontend->m_faderCovering, 0);
        EXPECT_EQ(fader->IsAttached(), 0);
        if (!c.menu) {
            // The bar went with the stage, with the HUD and the null themes
            // (the end screens push none).
            EXPECT_EQ(boards.Stack(), before);
        }
        runner.Leave();
        EXPECT_EQ(runner.StateName(), "GAMESTATE_MAINMENU");
        EXPECT_EQ(boards.Stack(), before);
    }
}

TEST(Stage, ALevelScriptThatFailsToImportPrintsItsErrorAndTheStageStillQuits)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterScript("", "import no_such_level_module\n"));
    EXPECT_NE(runner.Printed().find("Error : "), std::string::npos) << runner.Printed();
    EXPECT_NE(runner.Printed().find("no_such_level_module"), std::string::npos) << runner.Printed();
    EXPECT_TRUE(runner.Step(3));
    runner.Press("VK_ESCAPE");
    runner.Step(1);
    EXPECT_EQ(runner.TopStateName(), "GAMESTATE_STAGEMENU");
    runner.Leave();
    EXPECT_EQ(runner.StateName(), "GAMESTATE_MAINMENU");
    EXPECT_EQ(runner.Stage(), nullptr);
}

}  // namespace
