/*
 * Runs the application's entry, WinMain, on a headless host and checks which callbacks the
 * application object gets and in what order. The object records each callback in a log string; a
 * test injects events, calls WinMain and compares the log or the result. One global object serves
 * these tests, so the fixture resets it and the host before each. The video mode tests need
 * neither and check printing and matching on records of their own.
 */
#include "bkapplication.h"
#include "bkcallbacks.h"

#include "host/headless.h"
#include "host/host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The one application object of this test program.
class TestApp : public BkApplication {
public:
    void Init() override { log += "I"; }
    void Update() override
    {
        log += "U";
        // Tests for equality, so a value of -1 is never reached and leaves the loop to be ended by
        // something else.
        if (++updates == quitAfterUpdates)
            BkPostQuitMessage(quitCode);
        if (updates > 1000)
            BkPostQuitMessage(99);  // never spin forever in a failing test
    }
    // The window still exists while the application shuts down ("x" if not).
    void Exit() override { log += host::Get().HasWindow() ? "X" : "x"; }
    void OnLButtonDown(BkInt32 x, BkInt32 y, BkInt32 shift, BkInt32 control) override
    {
        // Shift and control are written as two digits with no separator, so a press at 5, 6 with
        // both held reads D(5,6,11).
        log += "D(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(shift) +
               std::to_string(control) + ")";
    }
    void OnMouseMove(BkInt32 x, BkInt32 y) override { log += "M"; }
    void OnLButtonUp(BkInt32, BkInt32, BkInt32, BkInt32) override { log += "L"; }
    void OnRButtonDown(BkInt32, BkInt32, BkInt32, BkInt32) override { log += "r"; }
    void OnRButtonUp(BkInt32, BkInt32, BkInt32, BkInt32) override { log += "R"; }

    std::string log;
    int updates = 0;
    int quitAfterUpdates = 1;
    int quitCode = 0;
};

// Global because constructing another one ends the process, as the last Application test shows.
TestApp g_app;

struct Application : testing::Test {
    void SetUp() override
    {
        host::headless::Reset();
        // A quit left over from an earlier test could end the next loop too soon.
        host::Get().ClearPostedQuit();
        g_app.m_running = 0;
        g_app.m_displaySettings = WVideoModeSettings();
        g_app.log.clear();
        g_app.updates = 0;
        g_app.quitAfterUpdates = 1;
        g_app.quitCode = 0;
    }
    // Events are injected before WinMain is called, so they are already waiting when its loop
    // starts.
    static void Inject(host::EventType type, int x = 0, int y = 0, uint32_t mods = 0)
    {
        host::Event ev;
        ev.type = type;
        ev.x = x;
        ev.y = y;
        ev.modifiers = mods;
        host::headless::InjectEvent(ev);
    }
};

TEST_F(Application, UpdateRunsOnlyWhenNoEventIsPending)
{
    Inject(host::EventType::LButtonDown, 1, 2);
    Inject(host::EventType::LButtonUp);
    g_app.quitAfterUpdates = 2;
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), 0);
    // Both button events come before the first update, though two updates are needed to quit: no
    // update runs between pending events.
    EXPECT_EQ(g_app.log, "ID(1,2,00)LUUX");
}

TEST_F(Application, QuitPostedFromUpdateEndsLoopAndExitRunsOnce)
{
    g_app.quitCode = 3;
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), 3) << "the quit's code is the entry's result";
    EXPECT_EQ(g_app.log, "IUX");
    EXPECT_FALSE(host::Get().HasWindow());
}

TEST_F(Application, ClosingThroughTheSystemRunsExitOnce)
{
    Inject(host::EventType::Close);
    // Turns off the usual quit after one update, so the close event has to end the loop. The log
    // without a U shows it did so before any update.
    g_app.quitAfterUpdates = -1;
    WinMain(nullptr, nullptr, "", 1);
    EXPECT_EQ(g_app.log, "IX");
    EXPECT_TRUE(g_app.m_displaySettings.m_flags & WVideoModeSettings::kQuitRequest);
}

TEST_F(Application, MovesReachTheApplicationOnlyWhileCaptured)
{
    // The first move comes before any button is down and is dropped, as is the one between the
    // left release and the right press. Only the two moves made while a button is held appear as
    // M.
    Inject(host::EventType::MouseMove);
    Inject(host::EventType::LButtonDown, 5, 6, host::kModShift | host::kModControl);
    Inject(host::EventType::MouseMove);
    Inject(host::EventType::LButtonUp);
    Inject(host::EventType::MouseMove);
    Inject(host::EventType::RButtonDown);
    Inject(host::EventType::MouseMove);
    Inject(host::EventType::RButtonUp);
    WinMain(nullptr, nullptr, "", 1);
    EXPECT_EQ(g_app.log, "ID(5,6,11)MLrMRUX");
}

TEST_F(Application, WindowHasTheClientSizeAndTitle)
{
    WinMain(nullptr, nullptr, "cmd", 1);
    EXPECT_EQ(g_app.m_displaySettings.m_windowWidth, 800);
    EXPECT_EQ(g_app.m_displaySettings.m_windowHeight, 600);
    EXPECT_STREQ(g_app.m_commandLine, "cmd");
    // The running mark is still set after WinMain returns, which is why SetUp clears it.
    EXPECT_EQ(g_app.m_running, 1);
}

TEST_F(Application, FailedWindowCreationReturnsZeroWithoutInit)
{
    host::headless::FailNextWindowCreation();
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), 0);
    // An empty log means that Exit was not called either.
    EXPECT_EQ(g_app.log, "");
}

// A result of zero is what makes the startup list fail.
BkInt32 FailingStartup() { return 0; }

TEST_F(Application, FailingStartupListReturnsZeroWithoutWindow)
{
    // Runs in a child process, so the failing callback does not stay registered for the other
    // tests. The child exits with 3 if all three conditions hold and with 4 otherwise.
    EXPECT_EXIT(
        {
            BkStartupCallbacks()->Add(FailingStartup);
            int r = WinMain(nullptr, nullptr, "", 1);
            std::exit(r == 0 && g_app.log.empty() && !host::Get().HasWindow() ? 3 : 4);
        },
        testing::ExitedWithCode(3), "");
}

TEST_F(Application, SecondApplicationObjectEndsProcess)
{
    // The global object already exists, so this one is the second. The child process takes the
    // exit, and the test program goes on.
    EXPECT_EXIT({ TestApp second; }, testing::ExitedWithCode(255), "");
}

TEST(VideoModeSettings, FreshRecordPrintsDefaults)
{
    WVideoModeSettings s;
    // Only the mode's size is set here. The window size, depth and other printed values are the
    // record's defaults.
    s.m_modeWidth = 800;
    s.m_modeHeight = 600;
    testing::internal::CaptureStdout();
    s.Print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Window Size 640 x 480 \nVideo Mode \n800 x 600 x 32  Windowed\nNot Interlaced\n"
              "Not FF Interlaced\nNot FSAA0\nNot FSAA1\n");
    EXPECT_EQ(s.m_zDepth, 16);
}

TEST(VideoModeSettings, MatchesModeFlagsBitByBit)
{
    WVideoModeSettings s;
    s.m_modeWidth = 1024;
    s.m_modeHeight = 768;
    // The quit request is set to show that it does not disturb the match.
    s.m_flags = WVideoModeSettings::kFullScreen | WVideoModeSettings::kFSAA1 | WVideoModeSettings::kQuitRequest;
    WKitVideoMode mode{1024, 768, 32, 0x01 | 0x10};
    EXPECT_EQ(s.MatchesModeFlags(mode), 1) << "bit 0 of the settings is not part of the mode";
    EXPECT_EQ(s.MatchesMode(mode), 1);
    mode.depth = 16;
    EXPECT_EQ(s.MatchesMode(mode), 0);
    mode.depth = 32;
    mode.flags = 0x01;
    // The settings still ask for kFSAA1, and the mode no longer has the bit for it.
    EXPECT_EQ(s.MatchesModeFlags(mode), 0);
}

// A full-screen mode matches only its own size; a windowed mode stands for
// the desktop and holds any window up to its size.
TEST(VideoModeSettings, AWindowedModeHoldsAnySizeUpToItsOwn)
{
    struct Case {
        BkInt32 width, height;
        BkUInt32 settingsFlags, modeFlags;
        BkInt32 matches;
    };
    // Each row is matched against a 1024 x 768 mode. The size 800 x 600 appears twice: it fits as
    // a window but fails in full screen, where the sizes must be equal.
    const Case cases[] = {
        {800, 600, 0, 0, 1},      // smaller than the desktop
        {1024, 768, 0, 0, 1},     // the desktop's own size
        {1280, 600, 0, 0, 0},     // wider than the desktop
        {800, 1024, 0, 0, 0},     // taller
        {0, 600, 0, 0, 0},        // no width asked
        {800, 600, WVideoModeSettings::kFullScreen, 0x01, 0},
        {1024, 768, WVideoModeSettings::kFullScreen, 0x01, 1},
    };
    for (const Case& c : cases) {
        WVideoModeSettings s;
        s.m_modeWidth = c.width;
        s.m_modeHeight = c.height;
        s.m_flags = c.settingsFlags;
        const WKitVideoMode mode{1024, 768, 32, c.modeFlags};
        EXPECT_EQ(s.MatchesMode(mode), c.matches) << c.width << " x " << c.height << " flags " << c.settingsFlags;
    }
}

}  // namespace
