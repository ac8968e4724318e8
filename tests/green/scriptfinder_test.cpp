/*
 * Checks how script imports and level loads become file reads, from memory, from disk and from pak
 * files. The in-memory tests hand GrPython a reader before the bare stage starts and take it away
 * after the spy has shut down. The scratch-folder tests work with real files under a temporary
 * current directory, and turn level ids into paths through a static function installed in GrSpy.
 * Results are read back as Python reprs, as error text, or by opening the written pak again.
 */
#include "greentest.h"

#include "bkpak.h"
#include "bkpakmanager.h"
#include "grpython.h"
#include "grscriptfinder.h"
#include "grspy.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

TEST(ScriptFinderPaths, FolderAndNameAsTheDataNamesThem)
{
    // The file name is joined with the kind of slash the folder already uses. An empty folder or
    // "." adds no prefix, and a trailing backslash is not doubled.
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
}

struct ScriptFinder : testing::Test {
    // GrPython is given this member's address, so TearDown has to clear the reader before the
    // fixture is destroyed.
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
    // The standard library has a colorsys too. The `mine` attribute and the bare file name in
    // __file__ show that the script in `paks` was the one imported.
    paks.files["colorsys.py"] = "mine = True\n";
    Script("import colorsys\n");
    EXPECT_EQ(Repr("colorsys.mine, colorsys.__file__"), "(True, 'colorsys.py')");
    EXPECT_EQ(ErrorOf("import os.path as p\nimport email.mime as m"), "") << "packages come from the standard library";
    paks.files["email.mime.py"] = "mine = True\n";
    // __import__ with a dotted name returns the top package, hence the extra `.mime` before
    // __name__.
    EXPECT_EQ(Repr("__import__('email.mime').mime.__name__"), "'email.mime'") << "a dotted name is not a game script";
}

TEST_F(ScriptFinder, BadScriptsFailTheirImportCleanly)
{
    // The explicit length keeps the embedded null: 5 characters, the null, then 6 more make 12.
    // Built from the literal alone, the string would end after "x = 1".
    paks.files["nulls.py"] = std::string("x = 1\0y = 2\n", 12);
    paks.files["broken.py"] = "def f(:\n";
    paks.files["latin.py"] = "# -*- coding: latin-1 -*-\ntext = '\xe9t\xe9'\n";
    EXPECT_EQ(ErrorOf("import nulls"), "ValueError: source code string cannot contain null bytes");
    // rfind with position 0 is a starts-with test; the rest of the message is Python's own wording
    // and is left unchecked.
    EXPECT_EQ(ErrorOf("import broken").rfind("SyntaxError: ", 0), 0u);
    // A failed import must leave no module behind, or a second import would find the half-made one
    // and succeed.
    EXPECT_EQ(Repr("'broken' in sys.modules, 'nulls' in sys.modules"), "(False, False)");
    Script("import latin\n");
    // The coding line makes the single byte E9 decode to one character, which comes back from Repr
    // as the UTF-8 pair C3 A9.
    EXPECT_EQ(Repr("latin.text"), "'\xc3\xa9t\xc3\xa9'");
    // Without a coding line a script is UTF-8.
    paks.files["accents.py"] = "text = '\xc3\xa9t\xc3\xa9'\n";
    // In UTF-8 the byte E9 opens a three-byte sequence, and the `t` after it cannot continue one,
    // so decoding fails.
    paks.files["notutf8.py"] = "text = '\xe9t\xe9'\n";
    Script("import accents\n");
    EXPECT_EQ(Repr("accents.text"), "'\xc3\xa9t\xc3\xa9'");
    EXPECT_EQ(ErrorOf("import notutf8").rfind("SyntaxError: ", 0), 0u);
}

// A scratch folder that is the current directory while a test runs, with a
// pak manager back in its start-up state (no pak open, paks disabled).
struct ScratchFolder : testing::Test {
    // Read when the fixture is constructed, before SetUp changes the directory, so TearDown can go
    // back to it.
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::path root;
    std::map<BkString, BkString> levels;

    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-scripts-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so it needs the writable buffer of
        // `pattern`.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        std::filesystem::current_path(root);
        BkPakManager* paks = BkPakManager::Instance();
        paks->CloseAllPaks();
        paks->SetEnabled(0);
        paks->SetDiskFallback(0);
        g_levels = &levels;
        GrSpy::SetResourceFileFunction(LevelFile);
    }
    void TearDown() override
    {
        GrSpy::GetInstance()->Shutdown();
        GrSpy::SetResourceFileFunction(nullptr);
        BkPakManager::Instance()->CloseAllPaks();
        // Step out of the scratch folder before deleting it. The error_code overload keeps a
        // failed delete from throwing.
        std::filesystem::current_path(previous);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    static void Write(const std::string& path, const std::string& bytes)
    {
        std::filesystem::path p(path);
        if (p.has_parent_path())
            std::filesystem::create_directories(p.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // LevelFile is a plain static function with no fixture pointer, so it finds the running test's
    // map here. The pointer is good only until TearDown, which uninstalls LevelFile first.
    static std::map<BkString, BkString>* g_levels;
    static BkString LevelFile(const char* id)
    {
        auto it = g_levels->find(id);
        return it == g_levels->end() ? BkString() : it->second;
    }
};
std::map<BkString, BkString>* ScratchFolder::g_levels = nullptr;

TEST_F(ScratchFolder, BackslashPathsReadFromDisk)
{
    Write("levels/l1/diskmod.py", "value = 42\r\nother = 'crlf'\r\n");
    StartBareStage();
    GrPython::AddScriptFolder("levels\\l1");
    Script("import diskmod\n");
    // The disk file was found through a backslash path, and __file__ keeps those backslashes. Repr
    // doubles each one and the C++ literal doubles it again, so four stand for one.
    EXPECT_EQ(Repr("diskmod.value, diskmod.other, diskmod.__file__"), "(42, 'crlf', 'levels\\\\l1\\\\diskmod.py')");
}

TEST_F(ScratchFolder, LevelScriptInsideAPak)
{
    Write("levels/pk/pk.py", "import helper\nfrom_pak = helper.where\n");
    Write("levels/pk/helper.py", "where = 'pak'\n");
    BkPak writer("globals.kth");
    ASSERT_NE(writer.Open("globals.kth", "wb"), nullptr);
    ASSERT_EQ(writer.AddFile("levels\\pk\\pk.py", "rb"), 1);
    ASSERT_EQ(writer.AddFile("levels\\pk\\helper.py", "rb"), 1);
    writer.Close();
    std::filesystem::remove_all("levels");  // only the pak holds the scripts now

    BkPakManager* paks = BkPakManager::Instance();
    ASSERT_EQ(paks->OpenPak("globals.kth"), 1);
    paks->SetEnabled(1);
    levels["LEVEL_PK_PY"] = "levels\\pk\\pk.py";
    BeginCapture();
    GrSpy::GetInstance()->Init("LEVEL_PK_PY");
    EXPECT_EQ(EndCapture(), "compiling level : levels\\pk\\pk.py ... \n");
    // The value passes through helper.py, so both the level script and the import it makes were
    // read from the pak.
    EXPECT_EQ(Repr("from_pak"), "'pak'");
    EXPECT_EQ(Repr("__import__('sys').modules['pk'].__file__"), "'levels\\\\pk\\\\pk.py'");
}

TEST_F(ScratchFolder, APakOpenForWritingCapturesEveryScriptRead)
{
    Write("levels/cap/cap.py", "import near, far\n");
    Write("levels/cap/near.py", "x = 1\n");
    Write("far.py", "y = 2\n");
    BkPakManager* paks = BkPakManager::Instance();
    // The fresh folder holds no captured.kth, so this open creates it for writing, unlike the test
    // above, which opens a finished pak.
    ASSERT_EQ(paks->OpenPak("captured.kth"), 1);
    paks->SetEnabled(1);
    levels["LEVEL_CAP_PY"] = "levels\\cap\\cap.py";
    BeginCapture();
    GrSpy::GetInstance()->Init("LEVEL_CAP_PY");
    EndCapture();
    EXPECT_EQ(Repr("near.x, far.y"), "(1, 2)");
    GrSpy::GetInstance()->Shutdown();
    BeginCapture();
    // The pak has to be closed before it can be opened again for reading below.
    paks->CloseAllPaks();
    EndCapture();

    BkPak reader("captured.kth");
    ASSERT_NE(reader.Open("captured.kth", "rb"), nullptr);
    EXPECT_EQ(reader.Contains("levels\\cap\\cap.py"), 1);
    EXPECT_EQ(reader.Contains("levels\\cap\\near.py"), 1);
    // far.py was found in the current directory, so its entry has no folder, while near.py is
    // filed under the level's folder.
    EXPECT_EQ(reader.Contains("far.py"), 1);
    reader.Close();
}

}  // namespace
