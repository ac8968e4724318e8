/*
 * Starts a stage, runs buildPak against it and checks that the command prints its refusal, writes
 * no pak and leaves the stage and its script functions in place.
 */
#include "greentest.h"

#include "bkcommand.h"
#include "grpython.h"
#include "grspy.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// A level being played is never torn down to build a pak: the command
// refuses and the stage goes on as it was.
TEST(BuildPak, RefusedWhileALevelRuns)
{
    GrSpy* spy = GrSpy::GetInstance();
    spy->Init("");
    ASSERT_TRUE(GrPython::StageActive());
    ASSERT_EQ(spy->RunScriptString("calls = []\n"
                                   "def begin(): calls.append('begin')\n"
                                   "def end(): calls.append('end')\n"),
              1);
    PyObject* globals = PyModule_GetDict(PyImport_AddModule("__main__"));
    // Both functions append their name to calls, so a list that is still empty afterwards proves
    // that neither ran.
    spy->SetBeginEnd(PyDict_GetItemString(globals, "begin"), PyDict_GetItemString(globals, "end"));

    const std::string pak = (std::filesystem::temp_directory_path() / "vantrel_buildpak_live.kth").string();
    // A pak left by an earlier run would make the later check for its absence fail, so it is
    // removed first.
    std::filesystem::remove(pak);
    testing::internal::CaptureStdout();
    BkCommandRegistry::Instance()->ExecuteLine(("buildPak " + pak).c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "buildPak : a level is running; the pak is not built\n");
    EXPECT_FALSE(std::filesystem::exists(pak));
    EXPECT_TRUE(GrPython::StageActive());
    EXPECT_EQ(Repr("calls"), "[]") << "neither the end nor the begin function ran";
    EXPECT_NE(spy->GetEndFunction(), nullptr);
    spy->Shutdown();
}

}  // namespace
