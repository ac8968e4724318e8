#include "bkcommand.h"
#include "bkcontrolermanager.h"
#include "bkinputcommand.h"
#include "bkinputcontrol.h"
#include "bkinputdevice.h"
#include "bkkeyboarddevice.h"
#include "bkmousedevice.h"
#include "bkprofilernodes.h"
#include "bkrealtimer.h"
#include "manualcounter.h"

#include "host/counter.h"
#include "host/headless.h"
#include "host/host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int VK_A = 0x41, VK_B = 0x42, VK_S = 0x53, VK_SPACE = 0x20, VK_CONTROL = 0x11;
constexpr BkUInt32 KB = BkKeyboardDevice::kDeviceId, MOUSE = BkMouseDevice::kDeviceId;

// A manager over a headless 800x600 window at the screen's corner, the real
// clock on the manual counter in milliseconds, and the context "Game" pushed.
struct Input : ManualCounterTest {
    void SetUp() override
    {
        ManualCounterTest::SetUp();
        host::headless::Reset();
        clock = BkRealTimer::Instance();
        clock->m_stopwatch.Reset();
        clock->m_stopwatch.Start();
        clock->m_lastReading = 0;
        ASSERT_TRUE(host::Get().CreateMainWindow("Vantrel", 800, 600, true));
        manager = std::make_unique<BkControlerManager>();
        manager->PushContext("Game");
    }
    void TearDown() override
    {
        manager.reset();
        clock->m_stopwatch.Reset();
        host::Get().DestroyMainWindow();
        host::headless::Reset();
        ManualCounterTest::TearDown();
    }
    // One frame at time t (seconds) with the key states set before it: the
    // real clock steps, then the manager.
    void Frame(double t)
    {
        host::SetManualCounter(int64_t(std::llround(t * double(kFrequency))));
        clock->Update();
        manager->Update();
    }
    int Bind(const char* name, const char* keys, BkUInt32 kind, BkUInt32 device = KB)
    {
        return manager->BindCommand(device, name, keys, kind, nullptr);
    }
    std::unique_ptr<BkControlerManager> manager;
    BkRealTimer* clock = nullptr;
};

TEST_F(Input, SevenEventKindsOverOneKeySequenceStartingHeld)
{
    // The key is already held when the commands are bound; frames 0.1 s apart.
    const std::string keys = "DUDUDDUDUU";
    struct Row {
        const char* name;
        BkUInt32 kind;
        const char* expected;
    };
    const Row rows[] = {
        {"click", BkInputEvent::CLICK, "0010100100"},
        {"dbl", BkInputEvent::DBL_CLICK, "0000100000"},     // the held press is not a press
        {"trpl", BkInputEvent::TRPL_CLICK, "0000000100"},
        {"released", BkInputEvent::RELEASED, "0101001010"}, // it has seen the key down
        {"down", BkInputEvent::DOWN, "1010110100"},
        {"up", BkInputEvent::UP, "0101001011"},
        {"toggled", BkInputEvent::TOGGLED, "0110001100"},
        {"nokind", 0, "0000000000"},
        {"badkind", 8, "0000000000"},
    };
    host::headless::SetKey(VK_A, true);
    for (const Row& r : rows)
        ASSERT_EQ(Bind(r.name, "VK_A", r.kind), 1) << r.name;
    std::vector<std::string> got(std::size(rows));
    for (size_t f = 0; f < keys.size(); ++f) {
        host::headless::SetKey(VK_A, keys[f] == 'D');
        Frame(0.1 * double(f));
        for (size_t i = 0; i < std::size(rows); ++i)
            got[i] += char('0' + manager->GetCommand(rows[i].name));
    }
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(got[i], rows[i].expected) << rows[i].name;
}

TEST_F(Input, MultiClicksWithinTheInterval)
{
    // Presses at the given times, each released 0.05 s later: the frames at
    // which the command fires.
    struct Case {
        BkUInt32 kind;
        std::vector<double> presses;
        std::vector<int> fires;  // indices of the presses that fire
    };
    const Case cases[] = {
        {BkInputEvent::DBL_CLICK, {0.0, 0.35}, {1}},
        {BkInputEvent::DBL_CLICK, {0.0, 0.45}, {}},
        {BkInputEvent::DBL_CLICK, {0.0, 0.35, 0.55}, {1}},        // a third press does not fire again
        {BkInputEvent::DBL_CLICK, {0.0, 0.35, 0.55, 0.75}, {1, 3}},
        {BkInputEvent::TRPL_CLICK, {0.0, 0.35, 0.70}, {2}},
        {BkInputEvent::TRPL_CLICK, {0.0, 0.45, 0.80}, {}},
        {BkInputEvent::TRPL_CLICK, {0.0, 0.35, 0.80, 1.15, 1.5}, {4}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "multi" + std::to_string(n++);
        host::headless::SetKey(VK_B, false);
        ASSERT_EQ(Bind(name.c_str(), "VK_B", c.kind), 1);
        const double base = 100.0 * n;
        Frame(base - 1.0);  // seen up once
        std::vector<int> fired;
        for (size_t i = 0; i < c.presses.size(); ++i) {
            host::headless::SetKey(VK_B, true);
            Frame(base + c.presses[i]);
            if (manager->GetCommand(name.c_str()))
                fired.push_back(int(i));
            host::headless::SetKey(VK_B, false);
            Frame(base + c.presses[i] + 0.05);
            EXPECT_EQ(manager->GetCommand(name.c_str()), 0);
        }
        EXPECT_EQ(fired, c.fires);
    }
}

TEST_F(Input, KeyCombinationIsDownWhileBothKeysAreHeld)
{
    ASSERT_EQ(Bind("save", "VK_CONTROL+VK_S", BkInputEvent::DOWN), 1);
    EXPECT_EQ(Bind("saved", "VK_CONTROL+VK_S", BkInputEvent::RELEASED), 0);
    const struct {
        bool ctrl, s;
        int expected;
    } frames[] = {{false, false, 0}, {true, false, 0}, {true, true, 1}, {false, true, 0}, {true, true, 1},
                  {false, false, 0}};
    double t = 0;
    for (const auto& f : frames) {
        host::headless::SetKey(VK_CONTROL, f.ctrl);
        host::headless::SetKey(VK_S, f.s);
        Frame(t += 1.0);
        EXPECT_EQ(manager->GetCommand("save"), f.expected) << t;
    }
    // The high nibble decides: 0x10 is down, 0x0F is not.
    BkInputDevice* keyboard = manager->GetControler(KB);
    EXPECT_NE(keyboard->IsKeyDown(0x10), 0);
    EXPECT_EQ(keyboard->IsKeyDown(0x0F), 0);
    EXPECT_NE(keyboard->IsKeyUp(0x01), 0);
}

TEST_F(Input, KeyDescriptionsThatNameNoKeyAreRefused)
{
    const struct {
        const char* keys;
        BkUInt32 kind;
        BkUInt32 device;
        int result;
    } cases[] = {
        {"VK_A+", BkInputEvent::DOWN, KB, 0},
        {"VK_A++VK_B", BkInputEvent::DOWN, KB, 0},
        {"+VK_A", BkInputEvent::DOWN, KB, 0},
        {"", BkInputEvent::DOWN, KB, 0},
        {"VK_NOTAKEY", BkInputEvent::DOWN, KB, 0},
        {"vk_a", BkInputEvent::DOWN, KB, 0},             // names are case-sensitive
        {"VK_LBUTTON", BkInputEvent::DOWN, KB, 0},       // a mouse name on the keyboard
        {"VK_A", BkInputEvent::DOWN, MOUSE, 0},          // a keyboard name on the mouse
        {"VK_HANJA+VK_KANJI", BkInputEvent::DOWN, KB, 0}, // two names, one key: duplicate key event
        {"VK_A+VK_B", BkInputEvent::RELEASED, KB, 0},
        {"VK_A+VK_A", BkInputEvent::RELEASED, KB, 1},    // one key
        {"VK_LBUTTON+VK_RBUTTON", BkInputEvent::DOWN, MOUSE, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "cmd" + std::to_string(n++);
        EXPECT_EQ(manager->BindCommand(c.device, name.c_str(), c.keys, c.kind, nullptr), c.result) << c.keys;
        BkInputCommand* cmd = manager->GetControler(c.device)->FindCommand(name.c_str());
        EXPECT_EQ(cmd != nullptr, c.result == 1) << c.keys;
    }
    EXPECT_EQ(manager->GetControler(KB)->FindCommand("cmd10")->m_keyEvents.size(), 1u);
    EXPECT_EQ(manager->BindCommand(7, "x", "VK_A", BkInputEvent::DOWN, nullptr), 0);  // no such device

    // The mouse buttons come from the same keyboard state.
    host::headless::SetKey(host::kVkLButton, true);
    host::headless::SetKey(host::kVkRButton, true);
    Frame(1.0);
    EXPECT_EQ(manager->GetCommand("cmd11"), 1);
}

TEST_F(Input, ContextsRebindingAndDrops)
{
    host::headless::SetKey(VK_SPACE, true);
    ASSERT_EQ(Bind("JUMP", "VK_SPACE", BkInputEvent::DOWN), 1);
    EXPECT_EQ(Bind("JUMP", "VK_A", BkInputEvent::DOWN), 0);  // twice in one context
    Frame(1.0);
    EXPECT_EQ(manager->GetCommand("JUMP"), 1);

    // Leaving a context drops its commands at once, before any update.
    manager->PushContext("Dialog");
    EXPECT_EQ(manager->GetCommand("JUMP"), 0);
    Frame(2.0);
    EXPECT_EQ(manager->GetCommand("JUMP"), 0);  // not evaluated in "Dialog"

    // Binding the name in "Dialog" replaces the "Game" binding.
    ASSERT_EQ(Bind("JUMP", "VK_A", BkInputEvent::DOWN), 1);
    EXPECT_EQ(manager->PopContext("Dialog"), 1);
    Frame(3.0);
    EXPECT_EQ(manager->GetCommand("JUMP"), 0);
    manager->PushContext("Dialog");
    host::headless::SetKey(VK_A, true);
    Frame(4.0);
    EXPECT_EQ(manager->GetCommand("JUMP"), 1);
}

TEST_F(Input, ContextStackPushPopAndMismatch)
{
    const BkUInt32 game = manager->CurrentContext();
    EXPECT_EQ(game, 1u);
    EXPECT_EQ(manager->PushContext("Dialog"), 1);
    const BkUInt32 dialog = manager->CurrentContext();
    EXPECT_EQ(dialog, 2u);
    EXPECT_EQ(manager->PushContext("Dialog"), 1);
    EXPECT_EQ(manager->PopContext("Dialog"), 1);
    EXPECT_EQ(manager->CurrentContext(), dialog);  // pushed twice, popped once
    EXPECT_EQ(manager->PopContext("Game"), 0);     // not on top
    EXPECT_EQ(manager->PopContext("Menu"), 0);     // unknown
    EXPECT_EQ(manager->m_contextStack.size(), 2u);
    EXPECT_EQ(manager->PopContext("Dialog"), 1);
    EXPECT_EQ(manager->PopContext("Game"), 1);
    EXPECT_EQ(manager->PopContext("Game"), 0);  // empty stack
    EXPECT_EQ(manager->CurrentContext(), 0u);
    EXPECT_EQ(manager->GetControler(KB)->m_currentContext, 0u);

    // Without a context nothing binds and nothing is active.
    EXPECT_EQ(Bind("FIRE", "VK_A", BkInputEvent::DOWN), 0);
    EXPECT_EQ(manager->PushContext("Game"), 1);
    EXPECT_EQ(manager->CurrentContext(), game);  // known names keep their ids
}

TEST_F(Input, DisabledInputReadsZero)
{
    host::headless::SetKey(VK_A, true);
    ASSERT_EQ(Bind("FIRE", "VK_A", BkInputEvent::DOWN), 1);
    host::headless::SetCursor(80, 0);
    Frame(1.0);
    EXPECT_EQ(manager->GetCommand("FIRE"), 1);
    BkReal axes[2] = {5.0f, 5.0f};
    EXPECT_EQ(manager->ReadControler(MOUSE, 0, axes), 1);
    EXPECT_FLOAT_EQ(axes[0], 0.1f);

    manager->m_inputDisabled = 1;
    const BkInt32 starts = CONTROLER_MANAGER_GET.m_startCount;
    EXPECT_EQ(manager->GetCommand("FIRE"), 0);
    EXPECT_EQ(CONTROLER_MANAGER_GET.m_startCount, starts + 1);  // every query is counted
    EXPECT_EQ(CONTROLER_MANAGER_GET.m_stopwatch.m_running, 0);  // and stopped on every path
    axes[0] = axes[1] = 5.0f;
    EXPECT_EQ(manager->ReadControler(MOUSE, 0, axes), 0);
    EXPECT_EQ(axes[0], 5.0f);  // untouched
    host::headless::SetKey(VK_A, false);
    Frame(2.0);                 // no update while disabled
    manager->m_inputDisabled = 0;
    EXPECT_EQ(manager->GetCommand("FIRE"), 1);  // the value of the last update
    Frame(3.0);
    EXPECT_EQ(manager->GetCommand("FIRE"), 0);  // evaluated from the keys as they are now

    // A keyboard state that cannot be read skips the frame: values stay.
    host::headless::SetKey(VK_A, true);
    Frame(4.0);
    host::headless::SetKey(VK_A, false);
    host::headless::FailNextKeyboardRead();
    Frame(5.0);
    EXPECT_EQ(manager->GetCommand("FIRE"), 1);
    Frame(6.0);
    EXPECT_EQ(manager->GetCommand("FIRE"), 0);

    EXPECT_EQ(manager->GetCommand("NOTBOUND"), 0);
    EXPECT_EQ(manager->ReadControler(9, 0, axes), 0);
    manager->ReleaseDevices();
    EXPECT_EQ(manager->GetCommand("FIRE"), 0);
    Frame(7.0);
}

// A key pressed and let go again between two frames (a tap shorter than a
// frame) reads down for one frame and up the next, as a press: a click, a
// frame held, then the release. A tap just after a frame that showed the
// key down reads up once first, then down: two taps are two presses. Taps
// made while input is disabled are dropped, not played back when it comes
// back.
TEST_F(Input, AKeyTappedBetweenTwoFramesIsAPress)
{
    struct Row {
        const char* name;
        BkUInt32 kind;
        const char* expected;  // over: tap, frame, tap, tap, frame, frame
    };
    const Row rows[] = {
        {"click", BkInputEvent::CLICK, "101010"},
        {"released", BkInputEvent::RELEASED, "010101"},
        {"down", BkInputEvent::DOWN, "101010"},
        {"toggled", BkInputEvent::TOGGLED, "011001"},
    };
    for (const Row& r : rows)
        ASSERT_EQ(Bind(r.name, "VK_S", r.kind), 1) << r.name;
    Frame(0.0);  // seen up once
    std::vector<std::string> got(std::size(rows));
    const std::string taps = "TFTTFF";
    for (size_t f = 0; f < taps.size(); ++f) {
        if (taps[f] == 'T') {
            host::headless::SetKey(VK_S, true);
            host::headless::SetKey(VK_S, false);
        }
        Frame(0.1 * double(f + 1));
        for (size_t i = 0; i < std::size(rows); ++i)
            got[i] += char('0' + manager->GetCommand(rows[i].name));
    }
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(got[i], rows[i].expected) << rows[i].name;

    manager->m_inputDisabled = 1;
    host::headless::SetKey(VK_S, true);
    host::headless::SetKey(VK_S, false);
    Frame(1.0);
    manager->m_inputDisabled = 0;
    Frame(1.1);
    EXPECT_EQ(manager->GetCommand("click"), 0);
    EXPECT_EQ(manager->GetCommand("down"), 0);
}

TEST_F(Input, MouseAxesWithRangesFromTheWindowAndADeadZone)
{
    BkReal v[2];
    // The first sample compares the cursor with (0, 0): clamped to [-1, 1].
    host::headless::SetCursor(1000, 300);
    Frame(0.0);
    ASSERT_EQ(manager->ReadControler(MOUSE, 0, v), 1);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1], -0.5f);

    auto* mouse = static_cast<BkMouseDevice*>(manager->GetControler(MOUSE));
    BkInputAxesControl* axes = mouse->m_axes;
    ASSERT_EQ(axes->SetDeadZone(0, 400, 10), 1);  // bounds in either order
    const struct {
        int dx, dy;
        float x, y;
    } moves[] = {
        {5, 0, 0.0f, 0.0f},         // inside the dead zone
        {-9, -60, 0.0f, 0.1f},      // y: range only, up is positive
        {100, 0, 0.125f, 0.0f},
        {-100, 30, -0.125f, -0.05f},
        {500, 0, 1.0f, 0.0f},       // beyond the dead zone
        {-401, 0, -1.0f, 0.0f},
        {400, 0, 0.5f, 0.0f},       // the dead zone's bounds are inside it
    };
    int x = 1000, y = 300;
    for (const auto& m : moves) {
        x += m.dx;
        y += m.dy;
        host::headless::SetCursor(x, y);
        Frame(1.0);
        ASSERT_EQ(manager->ReadControler(MOUSE, 0, v), 1);
        EXPECT_FLOAT_EQ(v[0], m.x) << m.dx;
        EXPECT_FLOAT_EQ(v[1], m.y) << m.dy;
    }
    EXPECT_EQ(manager->ReadControler(MOUSE, 1, v), 0);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    // Built for two axes, the control still answers for axis 2, whose raw
    // reading is always 0; axis 3 is refused.
    EXPECT_EQ(axes->SetRange(2, 0, 1), 1);
    EXPECT_EQ(axes->GetRawValue(2), 0.0f);
    EXPECT_EQ(axes->GetValue(2), 0.0f);
    EXPECT_EQ(axes->SetRange(3, 0, 1), 0);

    // A window away from the corner: movements below its left edge read 0.
    host::Get().DestroyMainWindow();
    host::headless::SetWindowOrigin(100, 50);
    ASSERT_TRUE(host::Get().CreateMainWindow("Vantrel", 800, 600, true));
    BkMouseDevice offset;
    EXPECT_EQ(offset.m_axes->m_axes[0].m_min, 100);
    EXPECT_EQ(offset.m_axes->m_axes[0].m_max, 900);
    EXPECT_EQ(offset.m_axes->m_axes[1].m_min, 50);
    EXPECT_EQ(offset.m_axes->m_axes[1].m_max, 650);
    offset.m_axes->m_currentX = 80;
    EXPECT_EQ(offset.m_axes->GetValue(0), 0.0f);
    offset.m_axes->m_currentX = 500;
    EXPECT_FLOAT_EQ(offset.m_axes->GetValue(0), 0.5f);

    // No window: empty ranges read 0, never an infinity or NaN.
    host::Get().DestroyMainWindow();
    BkMouseDevice windowless;
    windowless.m_axes->m_currentX = 50;
    windowless.m_axes->m_currentY = -50;
    EXPECT_EQ(windowless.m_axes->GetValue(0), 0.0f);
    EXPECT_EQ(windowless.m_axes->GetValue(1), 0.0f);
}

TEST_F(Input, NamesOfDevicesEventKindsAndKeys)
{
    EXPECT_EQ(manager->FindControlerId("Keyboard"), 1u);
    EXPECT_EQ(manager->FindControlerId("Mouse"), 2u);
    EXPECT_EQ(manager->FindControlerId("keyboard"), 0u);
    const char* kinds[] = {"CLICK", "DBL_CLICK", "TRPL_CLICK", "RELEASED", "DOWN", "UP", "TOGGLED"};
    for (BkUInt32 i = 0; i < 7; ++i)
        EXPECT_EQ(manager->FindEventId(kinds[i]), i + 1);
    EXPECT_EQ(manager->FindEventId("click"), 0u);

    BkInputDevice* keyboard = manager->GetControler(KB);
    EXPECT_EQ(keyboard->m_keyNames.size(), 123u);
    EXPECT_EQ(keyboard->FindKeyId("VK_KANA"), keyboard->FindKeyId("VK_HANGUL"));
    EXPECT_EQ(keyboard->FindKeyId("VK_HANGEUL"), 0x15u);
    EXPECT_EQ(keyboard->FindKeyId("VK_KANJI"), keyboard->FindKeyId("VK_HANJA"));
    EXPECT_EQ(keyboard->FindKeyId("VK_OEM_1"), 0u);  // no punctuation names
    EXPECT_EQ(keyboard->FindKeyId("VK_F13"), 0u);
    EXPECT_EQ(manager->GetControler(MOUSE)->FindKeyId("VK_MBUTTON"), 4u);
    EXPECT_EQ(manager->GetControler(MOUSE)->m_keyNames.size(), 3u);
}

// Bound actions run while the command is active, and may change bindings.
int g_printed = 0;
BK_COMMAND(CmdInputTestPrint, "inputtest_print", "prints a line (input tests)\n")
{
    std::printf("inputtest_print ran with %d word(s)\n", int(args.Count()));
    ++g_printed;
    return 1;
}
BK_COMMAND(CmdInputTestClear, "inputtest_clear", "clears every binding (input tests)\n")
{
    for (auto& [id, device] : BkControlerManager::Get()->m_devices)
        device->ClearCommands();
    return 1;
}

TEST_F(Input, ActionsRunWhileTheirCommandIsActive)
{
    BkCommand* print = BkCommandRegistry::Instance()->Find("inputtest_print");
    ASSERT_NE(print, nullptr);
    ASSERT_EQ(manager->BindCommand(KB, "inputtest_print", "VK_SPACE", BkInputEvent::CLICK, print), 1);
    ASSERT_EQ(manager->BindCommand(KB, "held", "VK_A", BkInputEvent::DOWN, print), 1);
    g_printed = 0;
    Frame(0.0);
    host::headless::SetKey(VK_SPACE, true);
    testing::internal::CaptureStdout();
    Frame(1.0);
    Frame(2.0);  // held: a click runs once
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "inputtest_print ran with 1 word(s)\n");
    EXPECT_EQ(g_printed, 1);
    host::headless::SetKey(VK_A, true);
    testing::internal::CaptureStdout();
    Frame(3.0);
    Frame(4.0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_printed, 3);  // a DOWN binding runs every frame
}

TEST(InputSingleton, ActionThatClearsBindingsMidUpdate)
{
    host::headless::Reset();
    BkControlerManager* manager = BkControlerManager::Instance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(BkControlerManager::Instance(), manager);
    manager->PushContext("ClearTest");
    BkCommand* clear = BkCommandRegistry::Instance()->Find("inputtest_clear");
    ASSERT_EQ(manager->BindCommand(KB, "a_clear", "VK_A", BkInputEvent::DOWN, clear), 1);
    ASSERT_EQ(manager->BindCommand(KB, "b_after", "VK_A", BkInputEvent::DOWN, nullptr), 1);
    host::headless::SetKey(VK_A, true);
    manager->Update();  // must not touch the released commands
    EXPECT_EQ(manager->GetControler(KB)->m_commands.size(), 0u);
    EXPECT_EQ(manager->GetCommand("b_after"), 0);
    EXPECT_EQ(manager->PopContext("ClearTest"), 1);
    host::headless::Reset();
}

// A bindings file binds through a console command; the manager clears every
// earlier binding, in all contexts, before it runs.
BK_COMMAND(CmdInputTestBind, "inputtest_bind", "inputtest_bind {name} {keys}: binds with DOWN (input tests)\n")
{
    if (args.Count() != 3)
        return 0;
    return BkControlerManager::Instance()->BindCommand(KB, args[1].c_str(), args[2].c_str(), BkInputEvent::DOWN,
                                                       nullptr);
}

TEST(InputSingleton, LoadBindingsClearsEveryBindingFirst)
{
    host::headless::Reset();
    BkControlerManager* manager = BkControlerManager::Instance();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vantrel_input_test";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "bindings.ini").string();
    {
        std::ofstream out(file);
        out << "# key bindings\nSetCommandContext Menus\ninputtest_bind MENU_NEXT VK_DOWN\n";
    }
    manager->PushContext("Other");
    ASSERT_EQ(manager->BindCommand(KB, "OLD_OTHER", "VK_A", BkInputEvent::DOWN, nullptr), 1);
    manager->PushContext("Menus");
    ASSERT_EQ(manager->BindCommand(KB, "OLD_MENUS", "VK_A", BkInputEvent::DOWN, nullptr), 1);

    testing::internal::CaptureStdout();
    EXPECT_EQ(manager->LoadBindings(file.c_str()), 1);
    testing::internal::GetCapturedStdout();
    BkInputDevice* keyboard = manager->GetControler(KB);
    EXPECT_EQ(keyboard->FindCommand("OLD_OTHER"), nullptr);
    EXPECT_EQ(keyboard->FindCommand("OLD_MENUS"), nullptr);
    ASSERT_NE(keyboard->FindCommand("MENU_NEXT"), nullptr);

    // Run again: the earlier bindings go, the file binds anew in "Menus".
    testing::internal::CaptureStdout();
    EXPECT_EQ(manager->LoadBindings(file.c_str()), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(keyboard->m_commands.size(), 1u);

    testing::internal::CaptureStdout();
    EXPECT_EQ(manager->LoadBindings((dir / "missing.ini").string().c_str()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("not found"), std::string::npos) << out;
    EXPECT_EQ(keyboard->m_commands.size(), 0u);

    // SetCommandContext takes exactly one name, and pushes it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(BkCommandRegistry::Instance()->ExecuteLine("SetCommandContext"), 1);
    const std::string usage = testing::internal::GetCapturedStdout();
    EXPECT_EQ(usage.rfind("Nb arguments incorrects :-(", 0), 0u) << usage;
    const size_t depth = manager->m_contextStack.size();
    EXPECT_EQ(BkCommandRegistry::Instance()->ExecuteLine("SetCommandContext Menus"), 0);
    EXPECT_EQ(manager->m_contextStack.size(), depth + 1);
    while (!manager->m_contextStack.empty())
        manager->m_contextStack.pop_back();
    std::filesystem::remove_all(dir);
}

}  // namespace
