// Save storage: values written in order, saved whole into the user's save
// folder and read back in the same order; modes; the storage manager and
// the listing of save files.
#include "bkfiletestutil.h"
#include "bkstorage.h"
#include "bkstoragemanager.h"
#include "standingfiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace bktest;

namespace {

// A scratch folder as the current directory and as XDG_DATA_HOME: the save
// folder is <scratch>/data/keth/.
struct Storage : testing::Test {
    ScratchDir dir;
    std::string savedXdg, savedHome;
    bool hadXdg = false, hadHome = false;

    void SetUp() override
    {
        if (const char* x = std::getenv("XDG_DATA_HOME")) {
            hadXdg = true;
            savedXdg = x;
        }
        if (const char* h = std::getenv("HOME")) {
            hadHome = true;
            savedHome = h;
        }
        setenv("XDG_DATA_HOME", (dir.Path() / "data").c_str(), 1);
    }
    void TearDown() override
    {
        hadXdg ? setenv("XDG_DATA_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
        hadHome ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
    }
    std::string SaveFolder() const { return (dir.Path() / "data" / "keth").string() + "/"; }
};

// Holds a new storage with one reference.
struct Held {
    explicit Held(size_t capacity = 0) : s(new BkStorage(capacity)) { BkRefCounted::AddRef(s); }
    ~Held() { BkRefCounted::Release(s); }
    BkStorage* operator->() const { return s; }
    BkStorage* s;
};

}  // namespace

TEST_F(Storage, ThreeIntegersSaveAFileOfTheWholeCapacity)
{
    EXPECT_EQ(BkSaveFolder(), SaveFolder());
    Held s;
    EXPECT_EQ(s->GetMode(), BkStorageBase::kWriting);
    for (BkInt32 v : {1, -2, 0x01020304})
        ASSERT_EQ(s->WriteInt32(&v), 1);
    ASSERT_EQ(s->Save("three.sav"), 1);
    const std::string file = ReadFile(SaveFolder() + "three.sav");
    ASSERT_EQ(file.size(), 64u);
    EXPECT_EQ(file.substr(0, 12), Le32(1) + Le32(0xFFFFFFFEu) + Le32(0x01020304));
    EXPECT_EQ(file.find_first_not_of('\0', 12), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(SaveFolder() + "three.sav.tmp"));
    EXPECT_EQ(s->GetMode(), BkStorageBase::kWriting);  // saving keeps the mode

    // A storage asked for 100 bytes grows by 64 once its values fill them.
    Held big(100);
    for (BkInt32 i = 0; i < 25; ++i)
        big->WriteInt32(&i);
    ASSERT_EQ(big->Save("big.sav"), 1);
    EXPECT_EQ(ReadFile(SaveFolder() + "big.sav").size(), 164u);
}

TEST_F(Storage, ValuesComeBackInTheOrderWritten)
{
    {
        Held s;
        BkInt32 a = 42, b = -7;
        s->WriteString("Player One");
        s->WriteInt32(&a);
        s->WriteString("");
        s->WriteString("LEVEL1_CODE");
        s->WriteInt32(&b);
        ASSERT_EQ(s->Save("order.sav"), 1);
    }
    Held s;
    ASSERT_EQ(s->Load("order.sav"), 1);
    EXPECT_EQ(s->GetMode(), BkStorageBase::kIdle);
    BkInt32 v = 0;
    EXPECT_EQ(s->ReadInt32(&v), 0);  // not reading yet
    EXPECT_EQ(s->BeginRead(), 1);
    EXPECT_EQ(s->GetMode(), BkStorageBase::kReading);
    EXPECT_EQ(s->BeginRead(), BkStorageBase::kReading);  // not idle: the mode, unchanged
    std::string text;
    EXPECT_EQ(s->ReadString(text), 1);
    EXPECT_EQ(text, "Player One");
    EXPECT_EQ(s->ReadInt32(&v), 1);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(s->ReadString(text), 1);
    EXPECT_EQ(text, "");
    EXPECT_EQ(s->ReadString(text), 1);
    EXPECT_EQ(text, "LEVEL1_CODE");
    EXPECT_EQ(s->ReadInt32(&v), 1);
    EXPECT_EQ(v, -7);
    // Past the last value the zeroed rest reads as zeros, up to the loaded data's end.
    size_t zeros = 0;
    while (s->ReadInt32(&v) == 1) {
        EXPECT_EQ(v, 0);
        ++zeros;
    }
    EXPECT_EQ(zeros, (64u - 32u) / 4u);  // 32 bytes of values
    EXPECT_EQ(s->ReadString(text), 0);
    EXPECT_EQ(s->WriteInt32(&v), 0);  // reading, not writing
    EXPECT_EQ(s->EndAccess(), BkStorageBase::kReading);
    EXPECT_EQ(s->EndAccess(), 0);
}

TEST_F(Storage, CallsInTheWrongModeChangeNothing)
{
    {
        Held s;
        BkInt32 v = 5;
        s->WriteInt32(&v);
        ASSERT_EQ(s->Save("mode.sav"), 1);
    }
    Held s;
    ASSERT_EQ(s->Load("mode.sav"), 1);
    BkInt32 v = 9;
    EXPECT_EQ(s->WriteInt32(&v), 0);  // idle after loading
    EXPECT_EQ(s->WriteString("x"), 0);
    EXPECT_EQ(s->BeginRead(), 1);
    EXPECT_EQ(s->ReadInt32(&v), 1);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(s->ReadInt32(nullptr), 0);
    EXPECT_EQ(s->WriteInt32(nullptr), 0);

    // Loading a missing file fails and leaves a new storage writing.
    Held fresh;
    EXPECT_EQ(fresh->Load("missing.sav"), 0);
    EXPECT_EQ(fresh->GetMode(), BkStorageBase::kWriting);
    EXPECT_EQ(fresh->WriteInt32(&v), 1);
}

TEST_F(Storage, SavesReplaceWholeFilesAndStayInTheSaveFolder)
{
    const std::string path = SaveFolder() + "game.sav";
    {
        Held s;
        BkInt32 v = 1;
        s->WriteInt32(&v);
        ASSERT_EQ(s->Save("game.sav"), 1);
    }
    const std::string first = ReadFile(path);

    // Nothing written: nothing to save, and the previous save stays.
    Held empty;
    EXPECT_EQ(empty->Save("game.sav"), 0);
    EXPECT_EQ(ReadFile(path), first);

    // A save that cannot be completed (a megabyte where no file may grow past
    // 64 KiB: the captured output fits) leaves the previous one whole, and
    // no file of its own behind.
    Held s(1 << 20);
    BkInt32 v = 2;
    s->WriteInt32(&v);
    testing::internal::CaptureStdout();
    {
        standing::FileSizeLimit limit(1 << 16);
        EXPECT_EQ(s->Save("game.sav"), 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              path + " not replaced: the new contents cannot be written whole; the old file is kept\n");
    EXPECT_EQ(ReadFile(path), first);
    EXPECT_EQ(standing::Names(SaveFolder()), std::vector<std::string>{"game.sav"});
    ASSERT_EQ(s->Save("game.sav"), 1);
    EXPECT_EQ(ReadFile(path).substr(0, 4), Le32(2));

    // Names that would lead out of the save folder are refused.
    for (const char* name : {"", ".", "..", "../escape.sav", "sub/escape.sav", "..\\escape.sav", "/tmp/escape.sav",
                             "bad\nname.sav"}) {
        EXPECT_EQ(s->Save(name), 0) << name;
        EXPECT_EQ(s->Load(name), 0) << name;
        EXPECT_EQ(BkSavePath(name), "") << name;
    }
    EXPECT_EQ(s->Save(nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "data" / "escape.sav"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/escape.sav.tmp"));
    EXPECT_EQ(BkSavePath("Keth_AB.sav"), SaveFolder() + "Keth_AB.sav");
}

// Whatever stands at the names beside a save before it is written (where the
// new save is made before it takes the old one's place) is never opened,
// followed or waited on: the save is written, the thing and what a link
// points to stay as they were, and nothing else is left in the folder.
TEST_F(Storage, WhatStandsBesideASaveIsNeverWrittenThroughOrWaitedOn)
{
    namespace fs = std::filesystem;
    const std::string path = SaveFolder() + "Keth_Player.sav";
    const fs::path elsewhere = dir.Path() / "elsewhere";
    for (const standing::Case& c : standing::Cases()) {
        SCOPED_TRACE(c.name);
        {
            Held old;
            BkInt32 v = 1;
            old->WriteInt32(&v);
            ASSERT_EQ(old->Save("Keth_Player.sav"), 1);
        }
        const std::vector<std::string> names = {"Keth_Player.sav", "Keth_Player.sav.tmp"};
        standing::Plant(c.kind, path + ".tmp", elsewhere);
        const std::string before = standing::Snapshot(path + ".tmp");
        const std::vector<std::string> outside = standing::Names(elsewhere);

        Held s;
        BkInt32 v = 2;
        s->WriteInt32(&v);
        ASSERT_EQ(s->Save("Keth_Player.sav"), 1);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(ReadFile(path).substr(0, 4), Le32(2));
        EXPECT_EQ(standing::Snapshot(path + ".tmp"), before);
        EXPECT_EQ(standing::Names(elsewhere), outside);
        EXPECT_EQ(standing::Names(SaveFolder()), names);

        // A save that fails on the way keeps the old one and the thing.
        {
            Held failing(1 << 20);
            BkInt32 w = 3;
            failing->WriteInt32(&w);
            testing::internal::CaptureStdout();
            {
                standing::FileSizeLimit limit(1 << 16);
                EXPECT_EQ(failing->Save("Keth_Player.sav"), 0);
            }
            testing::internal::GetCapturedStdout();
        }
        EXPECT_EQ(ReadFile(path).substr(0, 4), Le32(2));
        EXPECT_EQ(standing::Snapshot(path + ".tmp"), before);
        EXPECT_EQ(standing::Names(SaveFolder()), names);
        fs::remove_all(path + ".tmp");
        fs::remove_all(elsewhere);
    }

    // A folder where the save goes: the new save cannot take its place; the
    // folder stays, with its files, and no temporary file is left.
    fs::remove(path);
    fs::create_directory(path);
    std::ofstream(fs::path(path) / "inside.txt") << "kept";
    Held s;
    BkInt32 v = 4;
    s->WriteInt32(&v);
    testing::internal::CaptureStdout();
    EXPECT_EQ(s->Save("Keth_Player.sav"), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind(path + " not replaced: the new file cannot take its place (", 0), 0u) << printed;
    EXPECT_EQ(ReadFile(path + "/inside.txt"), "kept");
    EXPECT_EQ(standing::Names(SaveFolder()), std::vector<std::string>{"Keth_Player.sav"});
}

TEST_F(Storage, OnlyRegularFilesUpToTheLoadLimitAreLoadedAndAHeadReadsItsStartOnly)
{
    namespace fs = std::filesystem;
    {
        Held s;
        BkInt32 v = 7;
        s->WriteInt32(&v);
        ASSERT_EQ(s->Save("small.sav"), 1);  // 64 bytes: 7, then zeros
    }
    const fs::path folder = SaveFolder();
    ASSERT_EQ(::mkfifo((folder / "fifo.sav").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "zero.sav");
    fs::create_symlink(folder / "small.sav", folder / "link.sav");
    fs::create_directory(folder / "folder.sav");
    {
        std::ofstream(folder / "huge.sav").put('x');
    }
    fs::resize_file(folder / "huge.sav", 300u << 20);  // sparse

    struct Case {
        const char* name;
        size_t limit;
        BkInt32 loaded;
        const char* error;
    } cases[] = {
        {"fifo.sav", BkStorage::kDefaultLoadLimit, 0, "not a regular file"},
        {"zero.sav", BkStorage::kDefaultLoadLimit, 0, "not a regular file"},
        {"folder.sav", BkStorage::kDefaultLoadLimit, 0, "not a regular file"},
        {"huge.sav", BkStorage::kDefaultLoadLimit, 0, "larger than any save (1048576 bytes at most)"},
        {"small.sav", 63, 0, "larger than any save (63 bytes at most)"},
        {"small.sav", 64, 1, ""},
        {"link.sav", 64, 1, ""},  // a link to a regular file is that file
        {"missing.sav", 64, 0, "the file cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at most " + std::to_string(c.limit));
        Held s;
        s->SetLoadLimit(c.limit);
        EXPECT_EQ(s->Load(c.name), c.loaded);
        EXPECT_EQ(s->LoadError(), c.error);
        // A refused file leaves the storage as it was: new, writing, empty.
        EXPECT_EQ(s->GetMode(), c.loaded ? BkStorageBase::kIdle : BkStorageBase::kWriting);
        Held head;
        head->SetLoadLimit(c.limit);
        EXPECT_EQ(head->LoadHead(c.name, 8), c.loaded);
        EXPECT_EQ(head->LoadError(), c.error);
    }
    // The head holds the file's first bytes.
    Held head;
    ASSERT_EQ(head->LoadHead("small.sav", 4), 1);
    EXPECT_EQ(head->BeginRead(), 1);
    BkInt32 v = 0;
    EXPECT_EQ(head->ReadInt32(&v), 1);
    EXPECT_EQ(v, 7);
}

TEST_F(Storage, TheSaveFolderFollowsXdgDataHomeElseTheHomeFolder)
{
    setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
    setenv("HOME", dir.Path().c_str(), 1);
    EXPECT_EQ(BkSaveFolder(), dir.Path().string() + "/.local/share/keth/");
    unsetenv("XDG_DATA_HOME");
    Held s;
    BkInt32 v = 3;
    s->WriteInt32(&v);
    ASSERT_EQ(s->Save("home.sav"), 1);  // the folders are made as needed
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / ".local/share/keth/home.sav"));
}

TEST_F(Storage, ManagerKeepsOneReferencePerNamedStorage)
{
    bool deleted = false;
    struct Watched : BkStorage {
        explicit Watched(bool* flag) : flag(flag) {}
        ~Watched() override { *flag = true; }
        bool* flag;
    };
    {
        BkStorageManager m;
        auto* s = new Watched(&deleted);
        EXPECT_EQ(m.Create("KethSave", s), 1);
        EXPECT_EQ(m.Create("KethSave", s), 0);
        EXPECT_EQ(m.Create("Other", nullptr), 0);
        EXPECT_EQ(s->m_refCount, 1);
        EXPECT_EQ(m.Find("KethSave"), s);
        EXPECT_EQ(m.Find("Other"), nullptr);
        EXPECT_EQ(m.Remove("Unknown"), 0);
        EXPECT_EQ(m.Remove("KethSave"), 1);
        EXPECT_TRUE(deleted);
        EXPECT_EQ(m.Find("KethSave"), nullptr);

        deleted = false;
        BkStorage* kept = new Watched(&deleted);
        BkRefCounted::AddRef(kept);  // another holder
        m.Create("Kept", kept);
        m.Remove("Kept");
        EXPECT_FALSE(deleted);
        m.Create("Kept", kept);
        BkRefCounted::Release(kept);
    }
    EXPECT_TRUE(deleted);  // the manager's destructor released the last reference
}

TEST_F(Storage, ListMatchesTheSaveFolderOnly)
{
    BkStorageManager m;
    std::vector<BkString> names{"earlier"};
    EXPECT_EQ(m.List("Keth_*.sav", names), 1);  // no save folder yet
    EXPECT_EQ(names, std::vector<BkString>{"earlier"});

    for (const char* n : {"Keth_B.sav", "Keth_A.sav", "Keth_.sav", "other.sav", "Keth_A.sav.tmp"})
        WriteFile(SaveFolder() + n, "x");
    std::filesystem::create_directory(SaveFolder() + "Keth_dir.sav");
    WriteFile("Keth_cwd.sav", "x");  // the current folder is not searched
    EXPECT_EQ(m.List("Keth_*.sav", names), 1);
    EXPECT_EQ(names, (std::vector<BkString>{"earlier", "Keth_.sav", "Keth_A.sav", "Keth_B.sav", "Keth_dir.sav"}));
    names.clear();
    EXPECT_EQ(m.List("nothing*", names), 1);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(m.List("../*", names), 0);
    EXPECT_EQ(m.List("*/x", names), 0);
    EXPECT_EQ(m.List(nullptr, names), 0);
    EXPECT_TRUE(names.empty());

    // A data folder whose own name holds wildcard characters is taken literally.
    const std::filesystem::path odd = dir.Path() / "d[a]ta*";
    setenv("XDG_DATA_HOME", odd.c_str(), 1);
    WriteFile((odd / "keth" / "Keth_Z.sav").string(), "x");
    WriteFile((dir.Path() / "data" / "keth" / "Keth_W.sav").string(), "x");
    EXPECT_EQ(m.List("Keth_*.sav", names), 1);
    EXPECT_EQ(names, std::vector<BkString>{"Keth_Z.sav"});
}
