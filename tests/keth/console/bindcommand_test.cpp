/*
 * Runs bind lines through the console command registry and checks, through the controler manager,
 * which bindings exist and what their keys then do. One headless window, created for the whole
 * suite, serves both tests. The first feeds single lines and compares the printed text; the second
 * loads a file of bindings, then alternates simulated key states with Update calls, because a key
 * change shows in the manager's commands after an update.
 */
#include "bkcommand.h"
#include "bkcontrolermanager.h"
#include "bkinputdevice.h"

#include "host/counter.h"
#include "host/headless.h"
#include "host/host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

int g_jumps = 0;
BK_COMMAND(CmdTestJump, "test_jump", "prints a line when the jump key is pressed\n")
{
    std::printf("test_jump: the jump key was pressed\n");
    ++g_jumps;
    return 1;
}

std::string RunLine(const char* line)
{
    testing::internal::CaptureStdout();
    BkCommandRegistry::Instance()->ExecuteLine(line);
    return testing::internal::GetCapturedStdout();
}

struct Bind : testing::Test {
    static void SetUpTestSuite()
    {
        host::headless::Reset();
        host::UseManualCounter(1000, 0);
        ASSERT_TRUE(host::Get().CreateMainWindow("Vantrel", 800, 600, true));
        manager = BkControlerManager::Instance();
        // The process id in the folder name keeps test processes running at the same time from
        // deleting each other's files.
        dir = std::filesystem::temp_directory_path() / ("vantrel_bind_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(dir);
        host::Get().DestroyMainWindow();
        host::UseRealCounter();
    }
    static inline BkControlerManager* manager = nullptr;
    static inline std::filesystem::path dir;
};

TEST_F(Bind, BadLinesPrintTheirMessageAndBindNothing)
{
    // The bindings go into a context of the test's own, popped at the end.
    manager->PushContext("BindTest");
    struct Case {
        const char* line;
        const char* message;  // printed before the help line, or "" for the help alone
    };
    const Case cases[] = {
        {"bind Keyboard JUMP VK_SPACE", ""},
        {"bind Keyboard JUMP VK_SPACE CLICK extra", ""},
        {"bind keyboard JUMP VK_SPACE CLICK", "Controler <keyboard> undefined !\n"},
        {"bind Joystick JUMP NOWHERE NOSTATE", "Controler <Joystick> undefined !\n"},
        {"bind Keyboard JUMP VK_SPACE PRESSED", "Virtual key State <PRESSED> undefined !\n"},
        {"bind Keyboard JUMP VK_SPACEBAR CLICK", "Command / Action registration Failed for <JUMP>!\n"},
        {"bind Keyboard JUMP VK_A+ DOWN", "Command / Action registration Failed for <JUMP>!\n"},
        {"bind Mouse JUMP VK_SPACE DOWN", "Command / Action registration Failed for <JUMP>!\n"},
    };
    for (const Case& c : cases) {
        const std::string out = RunLine(c.line);
        // rfind from position 0 matches at the very start or not at all, so this is a prefix test:
        // the message must come first, directly followed by the help line.
        EXPECT_EQ(out.rfind(std::string(c.message) + "bind  bindCommand", 0), 0u) << c.line << "\n" << out;
        EXPECT_EQ(manager->GetControler(1)->FindCommand("JUMP"), nullptr) << c.line;
    }
    EXPECT_EQ(RunLine("bind Keyboard JUMP VK_SPACE CLICK"), "");
    EXPECT_NE(manager->GetControler(1)->FindCommand("JUMP"), nullptr);
    // JUMP is already bound to VK_SPACE by the line above, so a second key under the same name is
    // refused even though the line itself is well formed.
    EXPECT_EQ(RunLine("bind Keyboard JUMP VK_RETURN CLICK"), "Command / Action registration Failed for <JUMP>!\n"
                                                          "bind  bindCommand {controler}{key}{command}  bind a key "
                                                          "or a paddle button with a command\n \n\n");
    EXPECT_EQ(manager->PopContext("BindTest"), 1);
}

TEST_F(Bind, KeyPressedReachesTheBoundConsoleCommand)
{
    // The way the game binds: a key-binding file of bind lines, run by the
    // manager; a binding named after a console command runs it.
    const std::string file = (dir / "kethpc.ini").string();
    {
        // The inner scope closes the stream, so the lines are on disk before LoadBindings reads
        // them.
        std::ofstream out(file);
        out << "SetCommandContext Game\n"
               "bind Keyboard test_jump VK_SPACE CLICK\n"
               "bind Keyboard CMD_ACTION VK_CONTROL+VK_RETURN DOWN\n";
    }
    testing::internal::CaptureStdout();
    ASSERT_EQ(manager->LoadBindings(file.c_str()), 1);
    const std::string loaded = testing::internal::GetCapturedStdout();
    EXPECT_EQ(loaded.find("Syntax error"), std::string::npos) << loaded;

    g_jumps = 0;
    // Without this update the press would have no earlier "up" state to be compared with.
    manager->Update();  // the key seen up
    host::headless::SetKey(0x20, true);
    testing::internal::CaptureStdout();
    manager->Update();
    manager->Update();  // still held: a click runs its command once
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "test_jump: the jump key was pressed\n");
    EXPECT_EQ(g_jumps, 1);
    // The second update saw the key still held, so the click is already over and reads 0.
    EXPECT_EQ(manager->GetCommand("test_jump"), 0);

    host::headless::SetKey(0x20, false);
    // CMD_ACTION needs both keys of its VK_CONTROL+VK_RETURN chord: 0x11 is control and 0x0D is
    // return. Being bound as DOWN, it reads 1 after a single update.
    host::headless::SetKey(0x11, true);
    host::headless::SetKey(0x0D, true);
    manager->Update();
    EXPECT_EQ(manager->GetCommand("CMD_ACTION"), 1);
    host::headless::Reset();
}

}  // namespace
