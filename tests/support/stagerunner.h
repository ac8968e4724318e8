// The headless stage runner: the whole game started over the generated game
// folder on the headless host and device with the manual counter, so that a
// test can enter a stage, hold keys, step frames of a fixed length and read
// what the game did, with nothing timed by the wall clock.
//
//   stagetest::StageRunner::Boot(gameFolder)   once per test program (main)
//   stagetest::StageRunner runner;              per test: the main menu
//   runner.EnterLevel("MISSION01_IN_LEVEL_CODE");
//   runner.EnterScript("MISSION01_IN_W3DLEVEL", "print('hello')\n");
//   runner.Hold("VK_ESCAPE", 3, 3);             key down in frame 3 only
//   runner.TapWithinFrame("VK_L");              down and up before the next frame
//   runner.Step(10);                            ten frames of kFrameSeconds
//   runner.Hero(); runner.StateName(); runner.Printed();
//   runner.Leave();                             back to the main menu
//
// Start-up is the program's own (KeApplication::Init: configpc.ini, the pak,
// resource.dat and locale.dat, the front end with its key bindings from
// kethpc.ini); a frame is the program's own (the front end's update and
// KeApplication::EndFrame, as KeApplication::Update runs them) after the
// counter moved on by the frame's length. Keys go through the headless
// keyboard state, the controller manager and the game's bindings. A stage is
// entered through the real stage state and stage object: the runner follows
// the save execution's link into the stage itself, so a stage starts in a
// known frame. Halt (at the end of main) shuts the game down as the program
// does at exit.
#pragma once

#include "camera/kecamera.h"
#include "camera/kecamerastateids.h"
#include "frontend/gamestate.h"
#include "frontend/keapplication.h"
#include "frontend/kefrontend.h"
#include "frontend/keplayerdata.h"
#include "stage/gamestate_stage.h"
#include "stage/kestage.h"

#include "bkgametimer.h"
#include "bkkeyboarddevice.h"
#include "bkrandom.h"
#include "bkstopwatch.h"
#include "gractor.h"
#include "grpython.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include "grscriptfinder.h"
#include "grcamera.h"
#include "grspy.h"
#include "grstatemachine.h"
#include "resourcemanager.h"

#include "gl/headless.h"
#include "host/counter.h"
#include "host/headless.h"
#include "host/host.h"
#include "kit/device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace stagetest {

class StageRunner {
public:
    // Ticks per second of the manual counter, unless Boot is given another:
    // the game counter's real frequency, a nanosecond a tick.
    static constexpr BkInt64 kFrequency = 1000000000;
    static constexpr BkInt64 kRealFrequency = kFrequency;
    // The default frame length.
    static constexpr double kFrameSeconds = 1.0 / 30.0;
    // The longest opening scene a level plays, in frames.
    static constexpr int kOpeningFrames = 300;
    // The level code under which EnterScript's script is described.
    static constexpr const char* kScriptLevelCode = "STAGERUNNER_LEVEL_CODE";
    static constexpr const char* kScriptFile = "stagerunner\\stagerunnerlevel.py";

    // Starts the game in the folder (the working folder from then on): the
    // headless host with its window, the manual counter, the program's
    // start-up. Standard input is closed to the developer shell. False with
    // the reason in `error` when the folder or the start-up fails. With
    // `headless` false the host is the one the environment chooses (a
    // display's, whose device draws with OpenGL); keys cannot be held then.
    // `frequency`: the manual counter's ticks per second.
    static bool Boot(const std::string& gameFolder, std::string* error, bool headless = true,
                     BkInt64 frequency = kFrequency)
    {
        if (chdir(gameFolder.c_str()) != 0) {
            *error = "cannot enter the game folder " + gameFolder;
            return false;
        }
        if (!std::freopen("/dev/null", "r", stdin)) {
            *error = "cannot close standard input";
            return false;
        }
        if (headless) {
            host::ForceHeadless();
            host::headless::Reset();
        }
        Frequency() = frequency > 0 ? frequency : kFrequency;
        host::UseManualCounter(Frequency(), 1);
        BkCounterFrequency = Frequency();
        if (!host::Get().HasWindow() && !host::Get().CreateMainWindow("Vantrel", 800, 600, true)) {
            *error = "no window";
            return false;
        }
        KeGetApplication().Init();
        KeFrontend* frontend = KeFrontend::Get();
        if (!frontend || !frontend->GetCurrentState() || !frontend->GetPlayerData()) {
            *error = "the front end did not start";
            return false;
        }
        // The stage's frames are checked by what the game did, not by their
        // pixels: the headless device keeps its draw log but fills no
        // pixels (a level seen through its camera costs tens of
        // milliseconds a frame to rasterise). Rasterise turns them back on.
        if (headless)
            Rasterise(false);
        // The program's first frame, on the intro: the input devices take
        // their first reading (a key down then is not a click).
        RunFrame(kFrameSeconds);
        return true;
    }
    // The program's shutdown.
    static void Halt() { KeGetApplication().Exit(); }
    // Software rasterisation of the headless device on or off (nothing on
    // another device).
    static void Rasterise(bool on)
    {
        if (auto* device = dynamic_cast<gl::HeadlessDevice*>(kit::Device()))
            device->SetRasterise(on);
    }

    // The game at the main menu, no key held, the game clock at speed 1.
    StageRunner()
    {
        // Each run draws the random sequences a fresh process draws: what an
        // earlier run in the same process drew (a fight's shots) changes
        // nothing here.
        BkRandom::Seed();
        ReleaseKeys();
        if (BkGameTimer* clock = BkGameTimer::Get())
            clock->m_speed = 1.0f;
        ToMainMenu();
    }
    ~StageRunner()
    {
        Leave();
        ReleaseKeys();
        GrPython::SetScriptReader(nullptr);
    }
    StageRunner(const StageRunner&) = delete;
    StageRunner& operator=(const StageRunner&) = delete;

    // Enters the stage of the level code from the main menu: the stage name
    // set and the save execution entered, which changes to the stage (its
    // Init enters the stage object). True when the stage state is current.
    // A level that opens with a scene (the first level's greeting) is played
    // past it unless `waitForOpening` is false.
    bool EnterLevel(const std::string& levelCode, bool waitForOpening = true)
    {
        ToMainMenu();
        KeFrontend* frontend = Frontend();
        frontend->GetPlayerData()->m_stageName = levelCode;
        Capture([&] {
            Change(frontend->GetCurrentState(), "GAMESTATE_EXECUTESAVEGAME");
            Change(frontend->GetCurrentState(), "GAMESTATE_STAGE");
        });
        if (StateName() != "GAMESTATE_STAGE")
            return false;
        if (waitForOpening)
            WaitForOpening();
        return true;
    }
    // Steps the stage (at most kOpeningFrames frames) while the level's
    // opening scene holds the hero: the level script's `opening_over[0]` is
    // false until it has played. Nothing for a level without one (the
    // tutorial, which imports the first level's module, has none of its own).
    void WaitForOpening()
    {
        for (int i = 0; i < kOpeningFrames && OpeningPlays(); ++i)
            if (!Step(1))
                return;
    }
    static bool OpeningPlays()
    {
        // The level script's names in __main__ (its stage imported them
        // there); none is imported here.
        PyObject* module = PyDict_GetItemString(PyImport_GetModuleDict(), "__main__");
        PyObject* over = module ? PyObject_GetAttrString(module, "opening_over") : nullptr;
        PyObject* first = over && PyList_Check(over) && PyList_Size(over) > 0 ? PyList_GetItem(over, 0) : nullptr;
        const bool plays = first && !PyObject_IsTrue(first);
        Py_XDECREF(over);
        PyErr_Clear();
        return plays;
    }
    // Enters a stage whose level script is `script` (read from memory), with
    // the level resource `levelId` loaded into the scheduler's scene first
    // (none for an empty ID); `beforeEnter` then runs (it may make actors, as
    // a level script's import would). False when the level does not load or
    // the stage is not entered.
    bool EnterScript(const std::string& levelId, const std::string& script,
                     const std::function<void()>& beforeEnter = nullptr)
    {
        ToMainMenu();
        m_reader.script = script;
        GrPython::SetScriptReader(&m_reader);
        ResourceManager::Instance()->SetDescription(kScriptLevelCode, kScriptFile, 0);
        if (!levelId.empty()) {
            BkInt32 loaded = 0;
            Capture([&] { loaded = GrSpy::GetInstance()->LoadLevel(levelId.c_str()); });
            if (!loaded)
                return false;
        }
        if (beforeEnter)
            beforeEnter();
        return EnterLevel(kScriptLevelCode);
    }

    // The key (a virtual-key name, "VK_ESCAPE") is down in the frames from
    // `first` to `last` (runner frame numbers, see Frame) and up otherwise.
    void Hold(const std::string& keyName, BkInt64 first, BkInt64 last)
    {
        const BkKeyboardDevice::KeyName* key = BkKeyboardDevice::FindKeyName(keyName.c_str());
        ASSERT_NE(key, nullptr) << "unknown key name " << keyName;
        m_holds.push_back({int(key->id), first, last});
    }
    // The same from the next frame on, for `frames` frames.
    void Press(const std::string& keyName, BkInt64 frames = 1) { Hold(keyName, m_frame, m_frame + frames - 1); }
    // Every key held let go from the next frame on (the holds forgotten).
    void ReleaseAll() { ReleaseKeys(); }
    // The key let go from the next frame on (its holds forgotten); the
    // others stay as they are held.
    void Release(const std::string& keyName)
    {
        const BkKeyboardDevice::KeyName* key = BkKeyboardDevice::FindKeyName(keyName.c_str());
        ASSERT_NE(key, nullptr) << "unknown key name " << keyName;
        const int vk = int(key->id);
        m_holds.erase(std::remove_if(m_holds.begin(), m_holds.end(), [&](const KeyHold& h) { return h.vk == vk; }),
                      m_holds.end());
        host::headless::SetKey(vk, false);
    }
    // The key pressed and let go again before the next frame: a tap shorter
    // than a frame.
    void TapWithinFrame(const std::string& keyName)
    {
        const BkKeyboardDevice::KeyName* key = BkKeyboardDevice::FindKeyName(keyName.c_str());
        ASSERT_NE(key, nullptr) << "unknown key name " << keyName;
        host::headless::SetKey(int(key->id), true);
        host::headless::SetKey(int(key->id), false);
    }

    // `frames` frames of `seconds` each: the counter moves on, the keys take
    // their state for the frame, the program's frame runs. False when the
    // game asked to end (the front end's update answered 0).
    bool Step(int frames, double seconds = kFrameSeconds)
    {
        bool running = true;
        Capture([&] {
            for (int i = 0; i < frames && running; ++i) {
                // One state per key: down when any of its holds covers the
                // frame (a key set down twice would read as a second press).
                std::map<int, bool> keys;
                for (const KeyHold& hold : m_holds)
                    keys[hold.vk] = keys[hold.vk] || (hold.first <= m_frame && m_frame <= hold.last);
                for (const auto& [vk, down] : keys)
                    host::headless::SetKey(vk, down);
                ++m_frame;
                running = RunFrame(seconds);
            }
        });
        return running;
    }
    // The manual counter's ticks per second.
    static BkInt64& Frequency()
    {
        static BkInt64 frequency = kFrequency;
        return frequency;
    }
    // The number of the next frame Step runs (0 for the runner's first).
    BkInt64 Frame() const { return m_frame; }

    // The stage's camera put back behind the hero from the next frame (after
    // a test has moved the hero): its state starts over from the initial
    // follow placement. False without a camera.
    bool CameraBehindHero()
    {
        auto* camera = BkCast<KeCamera>(Camera());
        GrStateMachine* machine = camera ? camera->GetStateMachine() : nullptr;
        if (!machine)
            return false;
        machine->SetState(CAMERASTATE_INIT_FOLLOW);
        return true;
    }
    // The stage's camera held still at the position looking along the
    // direction: the free camera with no input, so that the arrow keys walk
    // the hero along fixed directions. False without a camera.
    bool HoldCamera(const kit::V3d& position, const kit::V3d& direction)
    {
        auto* camera = BkCast<KeCamera>(Camera());
        GrStateMachine* machine = camera ? camera->GetStateMachine() : nullptr;
        if (!machine)
            return false;
        machine->SetState(CAMERASTATE_FLY);
        kit::V3d at = position, look = direction;
        camera->MoveTo(&at);
        camera->SetDirection(&look);
        camera->PublishFrame();
        return true;
    }

    // Back to the main menu from wherever the game is: a stage menu (and
    // what it pushed) goes back to the stage, the stage quits.
    void Leave() { ToMainMenu(); }

    KeFrontend* Frontend() const { return KeFrontend::Get(); }
    GrSpy* Spy() const { return GrSpy::GetInstance(); }
    GrActor* Hero() const { return Spy() ? Spy()->GetHero() : nullptr; }
    GrActor* Camera() const { return Spy() ? Spy()->GetCamera() : nullptr; }
    std::vector<GrActor*> Actors() const { return Spy() ? Spy()->GetActiveActors() : std::vector<GrActor*>(); }
    // The running stage object, or null.
    KeStage* Stage() const
    {
        BkRef ref;
        if (Frontend())
            Frontend()->GetStage(ref);
        return static_cast<KeStage*>(ref.Get());
    }
    GameState* State(const std::string& name) const
    {
        for (GameState* state : Frontend()->GetGameStates())
            if (state->GetName() == name)
                return state;
        return nullptr;
    }
    GameState_Stage* StageState() const { return static_cast<GameState_Stage*>(State("GAMESTATE_STAGE")); }
    // The front end's current state.
    std::string StateName() const
    {
        GameState* current = Frontend()->GetCurrentState();
        return current ? current->GetName() : std::string();
    }
    // The state that runs this frame: the current one, or the last of the
    // states pushed over it.
    std::string TopStateName() const
    {
        GameState* state = Frontend()->GetCurrentState();
        while (state && state->m_suspended && state->m_pushedLink && state->m_pushedLink->target)
            state = state->m_pushedLink->target;
        return state ? state->GetName() : std::string();
    }
    // Everything printed in the runner's calls so far; TakePrinted empties it.
    const std::string& Printed() const { return m_printed; }
    std::string TakePrinted()
    {
        std::string out;
        out.swap(m_printed);
        return out;
    }

    // The body run with what it prints added to Printed.
    template <class Body>
    void Captured(const Body& body)
    {
        Capture(body);
    }

private:
    struct KeyHold {
        int vk;
        BkInt64 first;
        BkInt64 last;
    };
    // The runner's script at its file, every other file from the game's file
    // layer (the paks first).
    struct Reader : GrScriptReader {
        std::string script;
        GrFileScriptReader files;
        static bool IsRunnerScript(const BkString& path) { return path == kScriptFile; }
        BkInt32 Exists(const BkString& path) override { return IsRunnerScript(path) ? 1 : files.Exists(path); }
        BkInt32 ReadAll(const BkString& path, BkString& text) override
        {
            if (!IsRunnerScript(path))
                return files.ReadAll(path, text);
            text = script;
            return 1;
        }
    };

    // The counter moves on by `seconds`, then the program's frame: the front
    // end's update and the end of the application's frame (the console line
    // aside: standard input is closed). False when the front end asked to
    // end.
    static bool RunFrame(double seconds)
    {
        host::AdvanceManualCounter(BkInt64(seconds * double(Frequency()) + 0.5));
        KeFrontend* frontend = KeFrontend::Get();
        if (frontend && !frontend->Update())
            return false;
        KeApplication::EndFrame();
        return true;
    }

    template <class Body>
    void Capture(const Body& body)
    {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        body();
        std::fflush(stdout);
        m_printed += testing::internal::GetCapturedStdout();
    }

    void ReleaseKeys()
    {
        for (const KeyHold& hold : m_holds)
            host::headless::SetKey(hold.vk, false);
        m_holds.clear();
    }

    // A change along a link of `from`, the front end adopting the state
    // entered, as its frame does.
    void Change(GameState* from, const char* name)
    {
        if (!from)
            return;
        from->ChangeState(name);
        KeFrontend* frontend = Frontend();
        while (frontend->m_currentState && frontend->m_currentState->m_pendingState)
            frontend->m_currentState = frontend->m_currentState->m_pendingState;
    }

    void ToMainMenu()
    {
        KeFrontend* frontend = Frontend();
        if (!frontend)
            return;
        Capture([&] {
            GameState* current = frontend->GetCurrentState();
            if (!current || current->GetName() == "GAMESTATE_MAINMENU")
                return;
            // States pushed over the stage go back to their parents, the
            // last first; the stage resumes.
            while (current->m_suspended && current->m_pushedLink && current->m_pushedLink->target) {
                GameState* parent = current;
                GameState* pushed = parent->m_pushedLink->target;
                while (pushed->m_suspended && pushed->m_pushedLink && pushed->m_pushedLink->target) {
                    parent = pushed;
                    pushed = pushed->m_pushedLink->target;
                }
                pushed->ChangeState(parent->GetName());
            }
            Change(current, "GAMESTATE_MAINMENU");
        });
        frontend->GetPlayerData()->m_saveRequested = 0;
    }

    Reader m_reader;
    std::vector<KeyHold> m_holds;
    BkInt64 m_frame = 0;
    std::string m_printed;
};

}  // namespace stagetest
