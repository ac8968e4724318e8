// The level scripts' `diagnostics` module against what a script's standard
// output may do while it is written to.
#include "script/kediagnostics.h"

#include "greentest.h"
#include "verbosediagnostics.h"

#include "kit/engine.h"

#include <gtest/gtest.h>

namespace {

struct KeDiagnostics : testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(kit::Init(nullptr, 0));
        StartBareStage();
    }
    void TearDown() override
    {
        Script("import sys\nsys.stdout = sys.__stdout__\n");
        kit::Terminate();
    }
};

// A standard output whose write puts another in its place (as a redirection
// ending does) and is then held by nothing else: the line's end still goes to
// it, after the text. Before, the line's end was written to the object the
// write had let go of (freed), and the test crashed.
TEST_F(KeDiagnostics, TheLineEndGoesWhereTheTextWentWhenTheWriteReplacesTheOutput)
{
    stagetest::VerboseDiagnostics on;
    Script("import sys, diagnostics\n"
           "written = []\n"
           "class Passing:\n"
           "    def __init__(self, name):\n"
           "        self.name = name\n"
           "    def write(self, text):\n"
           "        written.append((self.name, text))\n"
           "        sys.stdout = Passing(self.name + 1)\n"
           "    def flush(self):\n"
           "        pass\n"
           "sys.stdout = Passing(0)\n"
           "for i in range(50):\n"
           "    diagnostics.Print('x' * 1000)\n"
           "sys.stdout = sys.__stdout__\n");
    std::string expected = "[";
    for (int i = 0; i < 50; ++i)
        expected += std::string(i ? ", " : "") + "(" + std::to_string(i) + ", 'x'), (" + std::to_string(i) +
                    ", '\\n')";
    expected += "]";
    EXPECT_EQ(Repr("[(n, t[:1]) for n, t in written]"), expected);
}

}  // namespace
