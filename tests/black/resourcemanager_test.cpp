// The resource manager: description files, factories by type tag, load once
// and share by copying, saving through a temporary file, lock files and the
// string helpers.
#include "bkcommand.h"
#include "bkfile.h"
#include "bkfiletestutil.h"
#include "bkref.h"
#include "bktokenizer.h"
#include "kit/kitio.h"
#include "resourcemanager.h"
#include "resourcetestdouble.h"
#include "standingfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bktest;

namespace {

ResourceManager* Rm() { return ResourceManager::Instance(); }

std::string Captured(const std::function<void()>& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// A scratch folder as the current directory, with the fake type under "FAKE".
struct Resources : testing::Test {
    ScratchDir dir;
    ScopedResourceType fake{"FAKE", &FakeResource::Create};
    void SetUp() override { FakeResource::Reset(); }
};

// Holds one reference on a resource for the test's duration.
struct Held {
    explicit Held(BkRoot* o) : object(o)
    {
        if (object)
            BkRefCounted::AddRef(object);
    }
    ~Held() { Drop(); }
    void Drop()
    {
        if (object)
            BkRefCounted::Release(object);
        object = nullptr;
    }
    FakeResource* Fake() const { return static_cast<FakeResource*>(object); }
    BkRoot* object;
};

}  // namespace

TEST(ResourceIds, TypeTagAndBaseName)
{
    struct Case {
        const char* id;
        const char* tag;
        const char* base;
    } cases[] = {
        {"LEVEL04_TEST_GRASTAR", "GRASTAR", "LEVEL04_TEST"},
        {"ID_LIFE_TEX", "TEX", "ID_LIFE"},
        {"NOUNDERSCORE", "NOUNDERSCORE", "NOUNDERSCORE"},
        {"_TXT", "TXT", ""},
        {"TRAILING_", "", "TRAILING"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResourceManager::GetTypeTag(c.id), c.tag) << c.id;
        EXPECT_EQ(ResourceManager::GetBaseName(c.id), c.base) << c.id;
    }
    EXPECT_EQ(ResourceManager::GetTypeTag(nullptr), "");
}

TEST_F(Resources, DescriptionLinesAndLocaleOverrides)
{
    WriteFile("resource.dat",
              "# descriptions\n"
              "KEEP_FAKE data\\keep.bin 0\n"
              "LOCAL_FAKE data\\english.bin 0\n"
              "TWO_FAKE data\\two.bin\n"
              "FOUR_FAKE data\\four.bin 0 extra\n"
              "\"#QUOTED_FAKE\" data\\quoted.bin 0\n"
              "SPACED_FAKE, \"data\\with blank.bin\", 12abc\n"
              "REPLACED_FAKE first.bin 0\n"
              "REPLACED_FAKE second.bin 5\n"
              "LAST_FAKE last.bin 7");  // no final line feed
    WriteFile("locale.dat", "LOCAL_FAKE data\\french.bin 0\nNEW_FAKE data\\new.bin 3\n");
    ResourceManager* rm = Rm();
    std::string out = Captured([&] {
        EXPECT_EQ(rm->LoadDescriptions("resource.dat"), 1);
        EXPECT_EQ(rm->LoadDescriptions("locale.dat"), 1);
        EXPECT_EQ(rm->LoadDescriptions("missing.dat"), 0);
    });
    EXPECT_EQ(out, "");  // a missing file is skipped silently

    EXPECT_EQ(rm->GetFilePath("KEEP_FAKE"), "data\\keep.bin");
    EXPECT_EQ(rm->GetFilePath("LOCAL_FAKE"), "data\\french.bin");
    EXPECT_EQ(rm->GetFilePath("NEW_FAKE"), "data\\new.bin");
    EXPECT_EQ(rm->GetFilePath("SPACED_FAKE"), "data\\with blank.bin");
    EXPECT_EQ(rm->FindDescription("SPACED_FAKE")->startOffset, 12);  // read as atol would
    EXPECT_EQ(rm->GetFilePath("REPLACED_FAKE"), "second.bin");
    EXPECT_EQ(rm->FindDescription("REPLACED_FAKE")->startOffset, 5);
    EXPECT_EQ(rm->GetFilePath("LAST_FAKE"), "last.bin");
    for (const char* ignored : {"TWO_FAKE", "FOUR_FAKE", "#QUOTED_FAKE"}) {
        EXPECT_EQ(rm->HasResource(ignored), 0) << ignored;
        EXPECT_EQ(rm->GetFilePath(ignored), "") << ignored;
    }
    EXPECT_EQ(rm->HasResource("KEEP_FAKE"), 1);

    // parseresources reads one more file; any other argument count is refused.
    WriteFile("extra.dat", "EXTRA_FAKE extra.bin 0\n");
    BkCommandRegistry* commands = BkCommandRegistry::Instance();
    EXPECT_EQ(commands->ExecuteLine("parseresources extra.dat"), 0);
    EXPECT_EQ(rm->GetFilePath("EXTRA_FAKE"), "extra.bin");
    out = Captured([&] { EXPECT_EQ(commands->ExecuteLine("parseresources"), 1); });
    EXPECT_EQ(out, "parseresources  parse a resource file - arg is filename\n\n");
    out = Captured([&] { EXPECT_EQ(commands->ExecuteLine("parseresources a b"), 1); });
    EXPECT_EQ(out, "parseresources  parse a resource file - arg is filename\n\n");
}

TEST_F(Resources, FileNameDirectoryAndOpeningAtTheOffset)
{
    WriteFile("data/blob.bin", "0123456789");
    ResourceManager* rm = Rm();
    rm->SetDescription("PATH_FAKE", "levels\\level1\\c.bsp", 0);
    rm->SetDescription("FLAT_FAKE", "c.bsp", 0);
    rm->SetDescription("BLOB_FAKE", "data\\blob.bin", 4);
    rm->SetDescription("BAD_FAKE", "data\\blob.bin", -3);
    EXPECT_EQ(rm->GetFileName("PATH_FAKE"), "c.bsp");
    EXPECT_EQ(rm->GetDirectory("PATH_FAKE"), "levels\\level1\\");
    EXPECT_EQ(rm->GetFileName("FLAT_FAKE"), "c.bsp");
    EXPECT_EQ(rm->GetDirectory("FLAT_FAKE"), ".\\");
    EXPECT_EQ(rm->GetFileName("UNKNOWN_FAKE"), "");

    BkFileRecord* f = rm->OpenResourceFile("BLOB_FAKE");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(BkFGetc(f), '4');
    BkFClose(f);
    EXPECT_EQ(rm->OpenResourceFile("UNKNOWN_FAKE"), nullptr);
    EXPECT_EQ(rm->OpenResourceFile("BAD_FAKE"), nullptr);  // the file refuses the offset
}

TEST_F(Resources, FactoriesByTagAndRequestsThatFail)
{
    ResourceManager* rm = Rm();
    // A tag registered again keeps its first factory.
    rm->RegisterType("FAKE", [] () -> BkRoot* { return nullptr; });
    EXPECT_EQ(rm->FindType("FAKE"), &FakeResource::Create);

    std::string out = Captured([&] { EXPECT_EQ(rm->GetResource("X_NOSUCHTAG"), nullptr); });
    EXPECT_EQ(out, "ResourceManager : no resource type NOSUCHTAG for X_NOSUCHTAG\n");
    {
        ScopedResourceType failing("NULLFAKE", [] () -> BkRoot* { return nullptr; });
        out = Captured([&] { EXPECT_EQ(rm->GetResource("X_NULLFAKE"), nullptr); });
        EXPECT_EQ(out, "ResourceManager : unable to create X_NULLFAKE\n");
    }
    EXPECT_EQ(rm->FindType("NULLFAKE"), nullptr);  // the scoped type is gone again

    // "_TAG": a fresh object of the tag's class, loaded without any file.
    Held bare(rm->GetResource("_FAKE"));
    ASSERT_NE(bare.object, nullptr);
    EXPECT_EQ(bare.object->GetTypeTag(), "FAKE");
    EXPECT_EQ(bare.object->m_loadState, 2);
    EXPECT_EQ(bare.object->m_name, "_FAKE");
    EXPECT_EQ(FakeResource::loads, 0);
    Held second(rm->GetLoadedResource("_FAKE"));
    EXPECT_NE(second.object, bare.object);
    EXPECT_EQ(FakeResource::clones, 0);

    // Failures give load state 1, a line, and null from GetLoadedResource.
    WriteFile("broken.bin", "half");
    rm->SetDescription("BROKEN_FAKE", "broken.bin", 0);
    rm->SetDescription("MISSING_FAKE", "missing.bin", 0);
    struct Case {
        const char* id;
        bool failLoad;
        const char* line;
    } cases[] = {
        {"UNDESCRIBED_FAKE", false, "ResourceManager : no description for UNDESCRIBED_FAKE\n"},
        {"MISSING_FAKE", false, "ResourceManager : unable to open missing.bin for MISSING_FAKE\n"},
        {"BROKEN_FAKE", true, "ResourceManager : unable to load BROKEN_FAKE from broken.bin\n"},
    };
    for (const Case& c : cases) {
        FakeResource::failLoad = c.failLoad;
        BkRoot* object = nullptr;
        out = Captured([&] { object = rm->GetResource(c.id); });
        ASSERT_NE(object, nullptr) << c.id;
        EXPECT_EQ(object->m_loadState, 1) << c.id;
        EXPECT_EQ(out, c.line);
        delete object;
        out = Captured([&] { EXPECT_EQ(rm->GetLoadedResource(c.id), nullptr) << c.id; });
        EXPECT_EQ(out, c.line);
    }
}

TEST_F(Resources, ASecondRequestCopiesTheLoadedObjectAndReadsTheFileOnce)
{
    WriteFile("shared.bin", "shared bytes");
    ResourceManager* rm = Rm();
    rm->SetDescription("SHARED_FAKE", "shared.bin", 0);

    Held first(rm->GetLoadedResource("SHARED_FAKE"));
    ASSERT_NE(first.object, nullptr);
    EXPECT_EQ(first.Fake()->bytes, "shared bytes");
    EXPECT_EQ(FakeResource::loads, 1);
    std::filesystem::remove("shared.bin");  // later requests do not need it
    {
        Held second(rm->GetLoadedResource("SHARED_FAKE"));
        ASSERT_NE(second.object, nullptr);
        EXPECT_NE(second.object, first.object);
        EXPECT_EQ(second.Fake()->bytes, "shared bytes");
        EXPECT_EQ(second.object->m_name, "SHARED_FAKE");
        EXPECT_EQ(FakeResource::loads, 1);
        EXPECT_EQ(FakeResource::clones, 1);
    }
    // A copy that fails comes back with load state 1.
    FakeResource::failClone = true;
    std::string out = Captured([&] {
        BkRoot* failed = rm->GetResource("SHARED_FAKE");
        EXPECT_EQ(failed->m_loadState, 1);
        delete failed;
    });
    EXPECT_EQ(out, "ResourceManager : unable to copy SHARED_FAKE\n");
    FakeResource::failClone = false;

    // Once the loaded object is gone, the next request reads the file again.
    first.Drop();
    WriteFile("shared.bin", "new bytes");
    Held again(rm->GetLoadedResource("SHARED_FAKE"));
    ASSERT_NE(again.object, nullptr);
    EXPECT_EQ(again.Fake()->bytes, "new bytes");
    EXPECT_EQ(FakeResource::loads, 2);
    EXPECT_EQ(FakeResource::clones, 2);  // the failed copy counted, nothing more
}

TEST_F(Resources, SaveRefusals)
{
    WriteFile("keep.bin", "original");
    ResourceManager* rm = Rm();
    rm->SetDescription("SAVED_FAKE", "keep.bin", 0);
    rm->SetDescription("SHARED_FAKE", "keep.bin", 16);
    rm->SetDescription("SAVED_A", "keep.bin", 0);
    FakeResource object;
    object.bytes = "replacement";
    struct Case {
        const char* name;
        const char* id;
        const char* line;
    } cases[] = {
        {"", "", ""},                     // no ID, and no name either
        {"", "_FAKE", ""},                // no base name
        {"", "SAVED_NOSUCHTAG", ""},      // no factory for the tag
        {"", "SAVED_A", ""},              // the tag's class is another one
        {"", "UNDESCRIBED_FAKE", ""},     // no description
        {"", "SHARED_FAKE",
         "ResourceManager : SHARED_FAKE starts at offset 16 of keep.bin, which it shares: not saved\n"},
        {"SHARED_FAKE", "", "ResourceManager : SHARED_FAKE starts at offset 16 of keep.bin, which it shares: "
                            "not saved\n"},  // the name stands for an empty ID
    };
    for (const Case& c : cases) {
        object.m_name = c.name;
        std::string out = Captured([&] { EXPECT_EQ(rm->SaveResource(&object, c.id), 0) << c.id; });
        EXPECT_EQ(out, c.line) << c.id;
    }
    EXPECT_EQ(ReadFile("keep.bin"), "original");
    EXPECT_FALSE(std::filesystem::exists("keep.bin.tmp"));

    // savetest: three refused saves of the test class "A".
    std::string out = Captured([&] { EXPECT_EQ(BkCommandRegistry::Instance()->ExecuteLine("savetest"), 0); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(BkCommandRegistry::Instance()->Find("savetest")->Help(),
              "source {string}: execute {string} commands file");
}

TEST_F(Resources, SaveReplacesTheFileOnlyWhenEverythingWasWritten)
{
    WriteFile("levels/saved.bin", "original contents");
    ResourceManager* rm = Rm();
    rm->SetDescription("SAVED_FAKE", "levels\\saved.bin", 0);
    FakeResource object;
    object.bytes = "new contents, longer than the old ones";

    // A write that fails half-way leaves the old file as it was.
    FakeResource::failSaveAfter = 5;
    std::string out = Captured([&] { EXPECT_EQ(rm->SaveResource(&object, "SAVED_FAKE"), 0); });
    EXPECT_EQ(out, "ResourceManager : SAVED_FAKE not saved, levels\\saved.bin left as it was\n");
    EXPECT_EQ(ReadFile("levels/saved.bin"), "original contents");
    EXPECT_FALSE(std::filesystem::exists("levels/saved.bin.tmp"));

    // A temporary file that cannot be made: nothing changes either.
    FakeResource::failSaveAfter = -1;
    out = Captured([&] {  // the capture's own file is open before the limit
        standing::NoMoreFiles full;
        EXPECT_EQ(rm->SaveResource(&object, "SAVED_FAKE"), 0);
    });
    EXPECT_EQ(out, "levels\\saved.bin not replaced: the temporary file cannot be made (Too many open files); the old "
                   "file is kept\nResourceManager : unable to write beside levels\\saved.bin: SAVED_FAKE not saved\n");
    EXPECT_EQ(ReadFile("levels/saved.bin"), "original contents");
    EXPECT_EQ(standing::Names("levels"), std::vector<std::string>{"saved.bin"});

    // Success replaces it whole; the object's name stands for an empty ID.
    object.m_name = "SAVED_FAKE";
    EXPECT_EQ(rm->SaveResource(&object, ""), 1);
    EXPECT_EQ(ReadFile("levels/saved.bin"), "new contents, longer than the old ones");
    EXPECT_FALSE(std::filesystem::exists("levels/saved.bin.tmp"));
}

TEST_F(Resources, LockFiles)
{
    ResourceManager* rm = Rm();
    rm->SetDescription("WORLD_FAKE", "levels\\level1\\c.bsp", 0);
    rm->SetDescription("OTHER_FAKE", "levels\\level2\\c.pvs", 0);
    rm->SetDescription("DOTLESS_FAKE", "levels\\plain", 0);

    // An invalid folder: the message, and no lock is ever taken.
    std::string out = Captured([&] { EXPECT_EQ(rm->SetLockingFlagsPath("nosuchfolder/"), 0); });
    EXPECT_EQ(out, "Invalid Resource Manager Locking Flags Path \n Change it in your ini file\n");
    EXPECT_EQ(rm->LockResource("WORLD_FAKE"), 0);
    EXPECT_EQ(rm->UnlockResource("WORLD_FAKE"), 0);
    EXPECT_EQ(rm->IsResourceLocked("WORLD_FAKE"), 0);
    EXPECT_EQ(rm->LockFileName("WORLD_FAKE"), "");

    // The folder is proved writable by a file of the probe's own, removed at
    // once: nothing already there (a file named "test" included) changes.
    std::filesystem::create_directory("locks");
    WriteFile("locks/test", "someone's own file");
    EXPECT_EQ(rm->SetLockingFlagsPath("locks/"), 1);
    EXPECT_EQ(ReadFile("locks/test"), "someone's own file");
    EXPECT_EQ(standing::Names("locks"), std::vector<std::string>{"test"});
    std::filesystem::remove("locks/test");
    EXPECT_EQ(rm->SetLockingFlagsPath("locks/"), 1);
    EXPECT_EQ(standing::Names("locks"), std::vector<std::string>{});
    EXPECT_EQ(rm->LockFileName("WORLD_FAKE"), "locks/c.lck");
    EXPECT_EQ(rm->LockFileName("DOTLESS_FAKE"), "locks/plain.lck");
    EXPECT_EQ(rm->LockFileName("UNDESCRIBED_FAKE"), "");

    EXPECT_EQ(rm->IsResourceLocked("WORLD_FAKE"), 0);  // no lock file yet
    EXPECT_EQ(rm->LockResource("WORLD_FAKE"), 1);
    EXPECT_EQ(ReadFile("locks/c.lck"), Le32(1));
    EXPECT_EQ(rm->IsResourceLocked("WORLD_FAKE"), 1);
    EXPECT_EQ(rm->IsResourceLocked("OTHER_FAKE"), 1);  // same base name, same lock
    EXPECT_EQ(rm->UnlockResource("OTHER_FAKE"), 1);
    EXPECT_EQ(rm->IsResourceLocked("WORLD_FAKE"), 0);
    EXPECT_EQ(rm->LockResource("UNDESCRIBED_FAKE"), 0);

    // A lock file that cannot be created is reported, not taken for a lock.
    std::filesystem::create_directory("locks/plain.lck");
    out = Captured([&] { EXPECT_EQ(rm->LockResource("DOTLESS_FAKE"), 0); });
    EXPECT_EQ(out.rfind("locks/plain.lck not replaced: the new file cannot take its place (", 0), 0u) << out;
    EXPECT_EQ(rm->IsResourceLocked("DOTLESS_FAKE"), 0);
    WriteFile("locks/c.lck", "\1");  // too short to hold a flag
    EXPECT_EQ(rm->IsResourceLocked("WORLD_FAKE"), 0);
    // A FIFO at a lock file's name is no lock file: it is neither waited on
    // nor read (the bytes in it stay for whoever reads it).
    std::filesystem::remove("locks/c.lck");
    ASSERT_EQ(mkfifo("locks/c.lck", 0644), 0);
    const int fifo = open("locks/c.lck", O_RDWR | O_NONBLOCK | O_CLOEXEC);  // a writer, so an open never waits
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(write(fifo, Le32(1).data(), 4), 4);
    EXPECT_EQ(rm->IsResourceLocked("WORLD_FAKE"), 0);
    char left[8];
    EXPECT_EQ(read(fifo, left, sizeof left), 4) << "the lock reader took the bytes of a FIFO";
    close(fifo);
    std::filesystem::remove("locks/c.lck");

    // Lock files are on the disk even when the paks hide the disk.
    BkPakManager* paks = FreshPaks();
    BkPakVerbose = 0;
    BkPak pak;
    ASSERT_NE(pak.Open("empty.kth", "wb"), nullptr);
    pak.Close();
    paks->SetEnabled(1);
    ASSERT_EQ(paks->OpenPak("empty.kth"), 1);
    EXPECT_EQ(rm->LockResource("WORLD_FAKE"), 1);
    EXPECT_EQ(rm->IsResourceLocked("WORLD_FAKE"), 1);
    FreshPaks();
    // Back to no locks: the scratch folder is about to go.
    Captured([&] { EXPECT_EQ(rm->SetLockingFlagsPath("/nonexistent-vantrel-locks/"), 0); });
    EXPECT_EQ(rm->LockingPathValid(), 0);
}

TEST_F(Resources, StringsOfKitStreamsAndFiles)
{
    ResourceManager* rm = Rm();
    EXPECT_EQ(rm->StringStoredSize("abc"), 4);
    EXPECT_EQ(rm->StringStoredSize(""), 1);
    std::vector<char> buffer = BkMakeCharBuffer("name");
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string("name\0", 5));

    BkFileRecord* f = BkFOpen("strings.bin", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(rm->WriteStringToFile(f, "first"), 1);
    std::unique_ptr<kit::StreamIO> kit(BkNewRecordStreamIO(f));
    EXPECT_EQ(rm->WriteStringToKitStream(kit.get(), "second"), 1);
    EXPECT_EQ(rm->WriteStringToFile(f, ""), 1);
    kit.reset();
    BkFClose(f);
    EXPECT_EQ(ReadFile("strings.bin"), std::string("first\0second\0\0", 14));
    WriteFile("strings.bin", std::string("first\0second\0\0unended", 21));

    f = BkFOpen("strings.bin", "rb");
    ASSERT_NE(f, nullptr);
    kit.reset(BkNewRecordStreamIO(f));
    EXPECT_EQ(rm->ReadStringFromFile(f), "first");
    EXPECT_EQ(rm->ReadStringFromKitStream(kit.get()), "second");
    EXPECT_EQ(rm->ReadStringFromFile(f), "");
    EXPECT_EQ(rm->ReadStringFromKitStream(kit.get()), "");  // the stream ends before a NUL
    kit.reset();
    BkFClose(f);
    EXPECT_EQ(rm->ReadStringFromFile(nullptr), "");
    EXPECT_EQ(rm->WriteStringToKitStream(nullptr, "x"), 0);
}
