#include "greentest.h"

#include "grpython.h"
#include "grscriptfinder.h"
#include "grspy.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(ScriptFinderPaths, FolderAndNameAsTheDataNamesThem)
{
    const struct {
        const char* folder;
        const char* expected;
    } cases[] = {
        {".", "ai.py"},
        {"", "ai.py"},
        {"levels\\l1", "levels\\l1\\ai.py"},
        {"levels\\l1\\", "levels\\l1\\ai.py"},
        {"levels/l1", "levels/l1/ai.py"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GrScriptFinder::ScriptPath(c.folder, "ai"), c.expected) << c.folder;
    EXPECT_EQ(GrDiskScriptReader::DiskName("levels\\l1\\ai.py"), "levels/l1/ai.py");
}

struct ScriptFinder : testing::Test {
    MemoryScriptReader paks;
    void SetUp() override
    {
        GrPython::SetScriptReader(&paks);
        StartBareStage();
        Script("import sys\n");
    }
    void TearDown() override
    {
        GrSpy::GetInstance()->Shutdown();
        GrPython::SetScriptReader(nullptr);
    }
};

TEST_F(ScriptFinder, GameScriptsShadowTheStandardLibraryButNotPackages)
{
    paks.files["colorsys.py"] = "mine = True\n";
    Script("import colorsys\n");
    EXPECT_EQ(Repr("colorsys.mine, colorsys.__file__"), "(True, 'colorsys.py')");
    EXPECT_EQ(ErrorOf("import os.path as p\nimport email.mime as m"), "") << "packages come from the standard library";
    paks.files["email.mime.py"] = "mine = True\n";
    EXPECT_EQ(Repr("__import__('email.mime').mime.__name__"), "'email.mime'") << "a dotted name is not a game script";
}

TEST_F(ScriptFinder, BadScriptsFailTheirImportCleanly)
{
    paks.files["nulls.py"] = std::string("x = 1\0y = 2\n", 12);
    paks.files["broken.py"] = "def f(:\n";
    paks.files["latin.py"] = "# -*- coding: latin-1 -*-\ntext = '\xe9t\xe9'\n";
    EXPECT_EQ(ErrorOf("import nulls"), "ValueError: source code string cannot contain null bytes");
    EXPECT_EQ(ErrorOf("import broken").rfind("SyntaxError: ", 0), 0u);
    EXPECT_EQ(Repr("'broken' in sys.modules, 'nulls' in sys.modules"), "(False, False)");
    Script("import latin\n");
    EXPECT_EQ(Repr("latin.text"), "'\xc3\xa9t\xc3\xa9'");
}

TEST(ScriptFinderDisk, BackslashPathsReadFromDisk)
{
    char tmpl[] = "/tmp/vantrel_scripts_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    ASSERT_EQ(mkdir((root + "/levels").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/levels/l1").c_str(), 0755), 0);
    std::string file = root + "/levels/l1/diskmod.py";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("value = 42\r\nother = 'crlf'\r\n", f);
    std::fclose(f);

    StartBareStage();
    GrPython::AddScriptFolder(root + "\\levels\\l1");
    Script("import diskmod\n");
    EXPECT_EQ(Repr("diskmod.value, diskmod.other"), "(42, 'crlf')");
    EXPECT_EQ(Repr("diskmod.__file__.endswith('\\\\levels\\\\l1\\\\diskmod.py')"), "True");
    GrSpy::GetInstance()->Shutdown();
    std::remove(file.c_str());
    rmdir((root + "/levels/l1").c_str());
    rmdir((root + "/levels").c_str());
    rmdir(root.c_str());
}

}  // namespace
