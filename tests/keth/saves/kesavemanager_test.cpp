// The save manager over a scratch save folder: file names from the player's
// name, headers written and read back, the list of saves, refused files, the
// save execution's stage name and the test command.
#include "frontend/gamestate.h"
#include "frontend/kefrontend.h"
#include "frontend/keplayerdata.h"
#include "saves/kesavemanager.h"
#include "stage/kesaveexecution.h"

#include "bkcommand.h"
#include "bkstorage.h"
#include "bkstream.h"
#include "resourcemanager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The header's bytes as the storage writes them.
std::string HeaderBytes(const std::string& stage, const std::string& player, BkInt32 time, BkInt32 complete)
{
    std::string b = stage + '\0' + player + '\0';
    for (BkInt32 v : {time, complete})
        for (int i = 0; i < 4; ++i)
            b.push_back(char((BkUInt32(v) >> (8 * i)) & 0xFF));
    return b;
}

// A scratch save folder (XDG_DATA_HOME) and a current game state whose
// player data the manager reads.
struct Saves : testing::Test {
    fs::path root;
    std::string savedXdg;
    bool hadXdg = false;
    GameState* state = nullptr;
    KePlayerData* data = nullptr;
    GameState* savedCurrent = nullptr;
    KeSaveManager* manager = nullptr;
    std::string all;  // everything printed

    void SetUp() override
    {
        root = fs::temp_directory_path() / ("kesaves_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "data" / "keth");
        if (const char* x = std::getenv("XDG_DATA_HOME")) {
            hadXdg = true;
            savedXdg = x;
        }
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        state = new GameState("GAMESTATE_TEST");
        BkRefCounted::AddRef(state);
        data = new KePlayerData();
        state->SetPlayerData(data);
        KeFrontend* frontend = KeFrontend::Instance();
        savedCurrent = frontend->m_currentState;
        frontend->m_currentState = state;
        manager = KeSaveManager::Instance();
        manager->Reset();
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        all += testing::internal::GetCapturedStdout();
        // The captured output holds the failures' messages too.
        if (HasFailure())
            std::fputs(all.c_str(), stderr);
        manager->Reset();
        KeFrontend::Instance()->m_currentState = savedCurrent;
        BkRefCounted::Release(state);
        hadXdg ? setenv("XDG_DATA_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
        fs::remove_all(root);
    }
    fs::path Folder() const { return root / "data" / "keth"; }
    // What was printed since the last call.
    std::string Printed()
    {
        const std::string printed = testing::internal::GetCapturedStdout();
        all += printed;
        testing::internal::CaptureStdout();
        return printed;
    }
    void NewSave(const std::string& player, const std::string& stage, BkInt32 time = 0)
    {
        data->m_playerName = player;
        data->m_stageName = stage;
        data->m_timeFromBeginning = time;
        ASSERT_EQ(manager->CreateAndStoreNew(), 1);
    }
};

TEST_F(Saves, EachPlayerHasOneFileAndASecondSaveReplacesTheFirst)
{
    NewSave("Ann", "LEVEL_ONE", 5);
    NewSave("Bob", "LEVEL_TWO", 7);
    NewSave("Ann", "LEVEL_THREE", 9);
    EXPECT_TRUE(fs::exists(Folder() / "Keth_Ann.sav"));
    EXPECT_TRUE(fs::exists(Folder() / "Keth_Bob.sav"));
    EXPECT_FALSE(fs::exists(Folder() / "Keth_Ann.sav.tmp"));

    data->m_playerName = "Ann";
    ASSERT_EQ(manager->Load("Keth_Ann.sav"), 1);
    ASSERT_EQ(manager->OpenForRead(), 1);
    const KeSaveHeader& header = manager->GetHeader();
    EXPECT_EQ(header.stageName, "LEVEL_THREE");
    EXPECT_EQ(header.playerName, "Ann");
    EXPECT_EQ(header.timeFromBeginning, 9);
    EXPECT_EQ(header.fullGameComplete, 0);
}

TEST_F(Saves, ScriptValuesFollowTheHeaderInWritingOrder)
{
    data->m_playerName = "Ann";
    ASSERT_EQ(manager->Create("LEVEL_ONE"), 1);
    BkStorage* storage = manager->Find(KeSaveManager::GetStorageName());
    ASSERT_EQ(storage, manager->GetCurrent());
    const BkInt32 seven = 7, minus = -3;
    ASSERT_TRUE(storage->WriteInt32(&seven) && storage->WriteString("door open") && storage->WriteInt32(&minus));
    manager->Close();
    ASSERT_EQ(manager->Store(), 1);
    manager->Reset();
    EXPECT_EQ(manager->Find(KeSaveManager::GetStorageName()), nullptr);

    ASSERT_EQ(manager->Load("x"), 1);
    ASSERT_EQ(manager->OpenForRead(), 1);
    BkInt32 a = 0, b = 0;
    BkString text;
    storage = manager->GetCurrent();
    ASSERT_TRUE(storage->ReadInt32(&a) && storage->ReadString(text) && storage->ReadInt32(&b));
    EXPECT_EQ(a, 7);
    EXPECT_EQ(text, "door open");
    EXPECT_EQ(b, -3);
    // Opening again rewinds only a closed storage.
    manager->Close();
    EXPECT_EQ(manager->OpenForRead(), 1);
}

// Level scripts may store more than any save can be read back with: such a
// save is not written, says why, and the player's last save stays.
TEST_F(Saves, ASaveLargerThanASaveIsReadWithIsNotStoredAndKeepsTheLastOne)
{
    NewSave("Ann", "LEVEL_ONE", 5);
    const auto before = fs::file_size(Folder() / "Keth_Ann.sav");
    auto length = [&] { return size_t(manager->GetCurrent()->MemoryStream()->MemoryDevice().Length()); };
    // A save whose data end `bytes` from its start: the file holds the
    // storage's buffer, which always reaches past the data.
    auto store = [&](size_t bytes) {
        EXPECT_EQ(manager->Create("LEVEL_TWO"), 1);
        const size_t header = length();
        EXPECT_TRUE(manager->GetCurrent()->WriteString("x"));
        const size_t overhead = length() - header - 1;
        EXPECT_EQ(manager->Create("LEVEL_TWO"), 1);
        EXPECT_TRUE(manager->GetCurrent()->WriteString(BkString(bytes - header - overhead, 'x')));
        EXPECT_EQ(length(), bytes);
        manager->Close();
        return manager->Store();
    };
    for (const size_t bytes : {KeSaveManager::kMaxSaveFileBytes, size_t(100000)}) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(store(bytes), 0);
        EXPECT_NE(Printed().find("more than a save may hold (81920 bytes at most)"), std::string::npos);
        EXPECT_EQ(fs::file_size(Folder() / "Keth_Ann.sav"), before);
    }
    // One byte less fills the largest save: it is stored, and loads back.
    EXPECT_EQ(store(KeSaveManager::kMaxSaveFileBytes - 1), 1);
    EXPECT_EQ(fs::file_size(Folder() / "Keth_Ann.sav"), KeSaveManager::kMaxSaveFileBytes);
    manager->Reset();
    EXPECT_EQ(manager->Load("x"), 1);
}

TEST_F(Saves, LoadWithoutAFileLeavesAnEmptyClosedStorage)
{
    data->m_playerName = "Nobody";
    EXPECT_EQ(manager->Load("Keth_Nobody.sav"), 0);
    const std::string printed = Printed();
    EXPECT_NE(printed.find("Storage Error : Unknown\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Keth_Nobody.sav"), std::string::npos) << printed;
    BkStorage* storage = manager->Find(KeSaveManager::GetStorageName());
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->GetMode(), BkStorageBase::kIdle);
    EXPECT_EQ(manager->OpenForRead(), 0);
}

TEST_F(Saves, ListingWithoutSavesIsEmpty)
{
    std::vector<KeSaveHeader> saves;
    EXPECT_EQ(manager->ListSaves(saves, 0), 1);
    EXPECT_TRUE(saves.empty());
}

TEST_F(Saves, ListingGivesEachHeaderWithItsFileAndSkipsATruncatedFile)
{
    NewSave("Ann", "LEVEL_ONE", 3);
    NewSave("Bob", "LEVEL_TWO", 4);
    const std::string whole = HeaderBytes("LEVEL_X", "x", 1, 0);
    WriteFile(Folder() / "Keth_x.sav", whole.substr(0, whole.size() - 2));
    Printed();

    std::vector<KeSaveHeader> saves;
    ASSERT_EQ(manager->ListSaves(saves, 0), 1);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].fileName, "Keth_Ann.sav");
    EXPECT_EQ(saves[0].stageName, "LEVEL_ONE");
    EXPECT_EQ(saves[1].fileName, "Keth_Bob.sav");
    EXPECT_EQ(saves[1].timeFromBeginning, 4);
    const std::string printed = Printed();
    EXPECT_NE(printed.find("Entry Found : Keth_Ann.sav\nHeader Found : \n\t_StageName : LEVEL_ONE\n"
                           "\t_PlayerName : Ann\n\t_TimeFromBeginning : 3\n\t_FullGameComplete : 0\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Entry Found : Keth_x.sav\nSave Keth_x.sav refused: the header ends before its values"),
              std::string::npos)
        << printed;
}

// Every cut of a header, and headers whose values are out of range: the load
// is refused with its lines, the file stays byte for byte, and the game's
// current save is not touched.
TEST_F(Saves, BrokenSaveFilesAreRefusedAndLeftAlone)
{
    struct Case {
        std::string name;
        std::string bytes;
        std::string reason;
    };
    std::vector<Case> cases;
    const std::string whole = HeaderBytes("LEVEL_ONE", "Eve", 12, 0);
    for (size_t cut = 0; cut < whole.size(); ++cut)
        cases.push_back({"cut at " + std::to_string(cut), whole.substr(0, cut), "ends before its values"});
    cases.push_back({"a name leading out", HeaderBytes("LEVEL_ONE", "../x", 1, 0), "not fit for a file name"});
    cases.push_back({"a name too long", HeaderBytes("LEVEL_ONE", std::string(33, 'a'), 1, 0), "not fit"});
    cases.push_back({"a negative time", HeaderBytes("LEVEL_ONE", "Eve", -1, 0), "a negative time"});
    cases.push_back({"no stage", HeaderBytes("", "Eve", 1, 0), "no stage name"});
    cases.push_back({"a completion of 101", HeaderBytes("LEVEL_ONE", "Eve", 1, 101), "outside 0..100"});

    data->m_playerName = "Eve";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Folder() / "Keth_Eve.sav", c.bytes);
        // The game being played holds a save of its own.
        data->m_stageName = "CURRENT";
        ASSERT_EQ(manager->Create("CURRENT"), 1);
        BkStorage* before = manager->GetCurrent();
        manager->Close();
        Printed();

        EXPECT_EQ(manager->Load(""), 0);
        const std::string printed = Printed();
        EXPECT_NE(printed.find("Storage Error : Unknown\nSave Keth_Eve.sav refused: "), std::string::npos)
            << printed;
        EXPECT_NE(printed.find(c.reason), std::string::npos) << printed;
        EXPECT_EQ(ReadFile(Folder() / "Keth_Eve.sav"), c.bytes);
        EXPECT_EQ(manager->GetCurrent(), before);
        ASSERT_EQ(manager->OpenForRead(), 1);
        EXPECT_EQ(manager->GetHeader().stageName, "CURRENT");

        std::vector<KeSaveHeader> saves;
        EXPECT_EQ(manager->ListSaves(saves, 0), 1);
        EXPECT_TRUE(saves.empty());
        EXPECT_EQ(ReadFile(Folder() / "Keth_Eve.sav"), c.bytes);
    }
}

TEST_F(Saves, NamesThatCannotBeFileNamesWriteNothing)
{
    for (const char* name : {"../x", "a/b", "a b", "\x01", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) {
        SCOPED_TRACE(name);
        data->m_playerName = name;
        data->m_stageName = "LEVEL_ONE";
        EXPECT_EQ(manager->CreateAndStoreNew(), 0);
    }
    EXPECT_TRUE(fs::is_empty(Folder()));
    for (const char* name : {"", "Player", "a.b_c9", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})
        EXPECT_EQ(KeSaveManager::IsValidPlayerName(name), 1) << name;
}

TEST_F(Saves, TheSaveExecutionEntersTheStageOfTheLoadedSave)
{
    ResourceManager* resources = ResourceManager::Instance();
    resources->SetDescription("LEVEL_TWO_CODE", "levels\\two.py", 0);
    resources->SetDescription("ID_TWO_S2DSB", "sounds\\two.wav", 0);
    NewSave("Ann", "LEVEL_TWO_CODE", 0);
    ASSERT_EQ(manager->Load("Keth_Ann.sav"), 1);
    data->m_stageName.clear();
    GameState_ExecuteSaveGame execution;
    execution.SetPlayerData(data);
    execution.Update();
    EXPECT_EQ(data->m_stageName, "LEVEL_TWO_CODE");

    // Without a save the name stays empty: the main menu follows.
    manager->Reset();
    data->m_stageName.clear();
    execution.Update();
    EXPECT_EQ(data->m_stageName, "");

    // A stage that is no level's code (a sound, an undescribed code, any
    // other name) is refused with its line: the main menu follows.
    for (const char* stage : {"ID_TWO_S2DSB", "LEVEL_NINE_CODE", "aBidonLevelName"}) {
        SCOPED_TRACE(stage);
        NewSave("Ann", stage, 0);
        ASSERT_EQ(manager->Load("Keth_Ann.sav"), 1);
        data->m_stageName.clear();
        Printed();
        execution.Update();
        EXPECT_EQ(data->m_stageName, "");
        EXPECT_NE(Printed().find(std::string("Save refused: its stage ") + stage + " is not a level\n"),
                  std::string::npos);
    }
    resources->RemoveDescription("LEVEL_TWO_CODE");
    resources->RemoveDescription("ID_TWO_S2DSB");
}

// Files named like saves that are not saves: a FIFO (no writer ever comes),
// a link to an endless device, a file far larger than any save (sparse: its
// bytes are never written, and it begins with a good header). Listing and
// loading refuse each at once, unread, and still take the good save.
TEST_F(Saves, FifosDevicesAndHugeFilesNamedLikeSavesAreRefusedUnread)
{
    NewSave("Ann", "LEVEL_ONE", 3);
    ASSERT_EQ(::mkfifo((Folder() / "Keth_Fifo.sav").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", Folder() / "Keth_Zero.sav");
    const fs::path huge = Folder() / "Keth_Huge.sav";
    WriteFile(huge, HeaderBytes("LEVEL_ONE", "Huge", 1, 0));
    fs::resize_file(huge, 300u << 20);
    // Just over the largest save is refused too; at it, a file is read.
    const fs::path over = Folder() / "Keth_Over.sav";
    WriteFile(over, HeaderBytes("LEVEL_ONE", "Over", 1, 0));
    fs::resize_file(over, KeSaveManager::kMaxSaveFileBytes + 1);
    const fs::path most = Folder() / "Keth_Most.sav";
    WriteFile(most, HeaderBytes("LEVEL_ONE", "Most", 1, 0));
    fs::resize_file(most, KeSaveManager::kMaxSaveFileBytes);
    Printed();

    std::vector<KeSaveHeader> saves;
    ASSERT_EQ(manager->ListSaves(saves, 0), 1);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].fileName, "Keth_Ann.sav");
    EXPECT_EQ(saves[1].fileName, "Keth_Most.sav");
    const std::string printed = Printed();
    for (const char* line : {"Save Keth_Fifo.sav refused: the file cannot be read (not a regular file)",
                             "Save Keth_Zero.sav refused: the file cannot be read (not a regular file)",
                             "Save Keth_Huge.sav refused: the file cannot be read (larger than any save",
                             "Save Keth_Over.sav refused: the file cannot be read (larger than any save"})
        EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;

    struct Case {
        const char* player;
        BkInt32 loaded;
    } cases[] = {{"Fifo", 0}, {"Zero", 0}, {"Huge", 0}, {"Over", 0}, {"Most", 1}, {"Ann", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.player);
        data->m_playerName = c.player;
        EXPECT_EQ(manager->Load("Keth_" + std::string(c.player) + ".sav"), c.loaded);
        if (c.loaded) {
            ASSERT_EQ(manager->OpenForRead(), 1);
            EXPECT_EQ(manager->GetHeader().playerName, c.player);
            manager->Close();
        }
    }
    // Nothing was written to them.
    EXPECT_TRUE(fs::is_fifo(Folder() / "Keth_Fifo.sav"));
    EXPECT_TRUE(fs::is_symlink(Folder() / "Keth_Zero.sav"));
    EXPECT_EQ(fs::file_size(huge), 300u << 20);
}

TEST_F(Saves, TheTestCommandPrintsItsFiveIntegersAndTheList)
{
    data->m_playerName = "Player";
    BkCommand* command = BkCommandRegistry::Instance()->Find("kesave_test");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->Help(), "Test le systeme de sauvegarde de keth");
    BkCommandArgs args("kesave_test");
    Printed();
    EXPECT_EQ(command->Execute(args), 1);
    EXPECT_EQ(Printed(), "Data Read : (42)(123)(176)(-32)\n(9999)\n"
                         "Entry Found : Keth_Player.sav\nHeader Found : \n\t_StageName : aBidonLevelName\n"
                         "\t_PlayerName : Player\n\t_TimeFromBeginning : 0\n\t_FullGameComplete : 0\n");
}

}  // namespace
