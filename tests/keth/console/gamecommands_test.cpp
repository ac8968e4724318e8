// The game's small developer commands: the strips without a stage and the
// numbered script command files.
#include "bkcommand.h"
#include "grspy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string RunLine(const std::string& line)
{
    testing::internal::CaptureStdout();
    BkCommandRegistry::Instance()->ExecuteLine(line.c_str());
    return testing::internal::GetCapturedStdout();
}

// A working folder of the test's own, left when it goes.
class InFolder : public testing::Test {
protected:
    void SetUp() override
    {
        m_started = std::filesystem::current_path();
        m_folder = std::filesystem::temp_directory_path() / ("keth_scripts_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        std::filesystem::current_path(m_folder);
        GrSpy::GetInstance()->SetHero(nullptr);
    }
    void TearDown() override
    {
        std::filesystem::current_path(m_started);
        std::filesystem::remove_all(m_folder);
    }
    std::filesystem::path m_started, m_folder;
};

TEST_F(InFolder, EachScriptCommandRunsItsFileWhateverItsArguments)
{
    // Each file runs a command that prints: set_life without a hero.
    for (const char* file : {"script.ini", "script3.ini", "script8.ini"})
        std::ofstream(file) << "set_life\n";
    struct Case {
        const char* line;
        bool runs;
    } cases[] = {
        {"sourcescript", true},   {"sourcescript3 x y", true}, {"sourcescript8", true},
        {"sourcescript1", false},  // no such file: the source command says so
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string printed = RunLine(c.line);
        EXPECT_EQ(printed.find("no hero\n") != std::string::npos, c.runs) << printed;
        EXPECT_EQ(printed.find("not found") != std::string::npos, !c.runs) << printed;
    }
}

TEST(StripCommands, WithoutAStageOneLineAndNoFailure)
{
    EXPECT_EQ(RunLine("strips_appear"), "strips_appear: no stage is running\n");
    EXPECT_EQ(RunLine("strips_disappear now"), "strips_disappear: no stage is running\n");
}

}  // namespace
