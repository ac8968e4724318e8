// The script functions of the save: their errors, the hero record in both
// modes, and a whole save written by a script, stored, loaded back and read
// in the order written.
#include "scenarictest.h"

#include "hero/vareksolvane.h"
#include "saves/kesavemanager.h"

#include "bkstorage.h"
#include "grinventory.h"
#include "grinventoryitem.h"
#include "savefolder.h"
#include "storagebytes.h"
#include "weaponstandin.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ScriptSaves : ScenaricTest {
    SaveFolderAndPlayer* saves = nullptr;
    VarekSolvane* hero = nullptr;

    void SetUp() override
    {
        ScenaricTest::SetUp();
        saves = new SaveFolderAndPlayer();
        saves->data->m_playerName = "Ann";
        Script("import scenaric\nname = scenaric.GetSaveName()\n");
    }
    void TearDown() override
    {
        delete saves;
        ScenaricTest::TearDown();
    }
    void JoinHero(BkInt32 hitPoints, BkInt32 maxHitPoints, BkInt32 water, BkInt32 waterMax)
    {
        hero = Join(new VarekSolvane(), "hero");
        spy->SetHero(hero);
        hero->SetMaxHitPoints(maxHitPoints);
        hero->SetHitPoints(hitPoints);
        hero->Effects().water.maximum = waterMax;
        hero->Effects().water.value = water;
    }
    // The integers after the header of the current storage, then its string.
    std::vector<BkInt32> HeroRecord(BkString& item)
    {
        KeSaveManager* manager = saves->manager;
        manager->Close();
        EXPECT_EQ(manager->OpenForRead(), 1);
        std::vector<BkInt32> values(4, -1);
        for (BkInt32& v : values)
            EXPECT_EQ(manager->GetCurrent()->ReadInt32(&v), 1);
        EXPECT_EQ(manager->GetCurrent()->ReadString(item), 1);
        return values;
    }
};

TEST_F(ScriptSaves, EachFailureRaisesItsTypeError)
{
    EXPECT_EQ(Repr("name"), "'KethSave'");
    EXPECT_EQ(Repr("scenaric.SaveOpen()"), "0");
    struct Case {
        const char* call;
        const char* error;
    };
    const Case withoutStorage[] = {
        {"scenaric.SaveClose()", "TypeError: Save Close Failed"},
        {"scenaric.SaveStore()", "TypeError: Save storing Failed"},
        {"scenaric.SaveStoreInteger(name, 7)", "TypeError: Save not found !"},
        {"scenaric.SaveStoreString(name, 'x')", "TypeError: Save not found !"},
        {"scenaric.SaveRestoreInteger(name)", "TypeError: Save not found !"},
        {"scenaric.SaveRestoreString(name)", "TypeError: Save not found !"},
        {"scenaric.SaveHeroInventory()", "TypeError: Inventory Save Failed"},
        {"scenaric.SaveHeroEquipment()", "TypeError: Equipment Save Failed"},
    };
    for (const Case& c : withoutStorage)
        EXPECT_EQ(ErrorOf(c.call), c.error) << c.call;
    // No hero: nothing is written and nothing is raised.
    Script("scenaric.SaveCreate('LEVEL_ONE')\nscenaric.SaveHeroData(1)\nscenaric.LoadHeroData()\n");

    Script("scenaric.SaveStoreInteger(name, 7)\n");
    const Case afterCreate[] = {
        {"scenaric.SaveStoreInteger('OtherSave', 7)", "TypeError: Save not found !"},
        {"scenaric.SaveRestoreInteger(name)", "TypeError: Integer reading Failed !"},
        {"scenaric.SaveRestoreString(name)", "TypeError: String reading Failed !"},
        {"scenaric.SaveStoreInteger(name)", "TypeError: SaveStoreInteger() takes exactly 2 arguments (1 given)"},
    };
    for (const Case& c : afterCreate)
        EXPECT_EQ(ErrorOf(c.call), c.error) << c.call;
    Script("scenaric.SaveClose()\n");
    EXPECT_EQ(ErrorOf("scenaric.SaveStoreInteger(name, 8)"), "TypeError: Integer Storage Failed !");
    EXPECT_EQ(ErrorOf("scenaric.SaveStoreString(name, 'y')"), "TypeError: String Storage Failed !");
}

TEST_F(ScriptSaves, OnlyModeOneWritesTheFullHeroRecord)
{
    JoinHero(400, 1000, 30, 100);
    struct Case {
        int mode;
        std::vector<BkInt32> record;
    };
    const Case cases[] = {{1, {1000, 1000, 100, 100}}, {0, {400, 1000, 30, 100}}, {2, {400, 1000, 30, 100}}};
    for (const Case& c : cases) {
        Script(("scenaric.SaveCreate('LEVEL_ONE')\nscenaric.SaveHeroData(" + std::to_string(c.mode) + ")\n").c_str());
        BkString item = "?";
        EXPECT_EQ(HeroRecord(item), c.record) << c.mode;
        EXPECT_EQ(item, "");
    }
}

TEST_F(ScriptSaves, AScriptSaveComesBackInItsOrder)
{
    JoinHero(400, 1000, 30, 100);
    Script("scenaric.SaveCreate('LEVEL_TWO')\n"
           "scenaric.SaveStoreString(name, 'door open')\n"
           "scenaric.SaveStoreInteger(name, -12)\n"
           "scenaric.SaveHeroData(0)\n"
           "scenaric.SaveStoreInteger(name, 3)\n"
           "scenaric.SaveClose()\n"
           "scenaric.SaveStore()\n");
    ASSERT_TRUE(std::filesystem::exists(saves->Folder() / "Keth_Ann.sav"));

    // The game goes on: the hero is hurt, then the save is continued.
    hero->SetHitPoints(10);
    hero->Effects().water.value = 0;
    saves->manager->Reset();
    ASSERT_EQ(saves->manager->Load("Keth_Ann.sav"), 1);
    Script("opened = scenaric.SaveOpen()\n"
           "text = scenaric.SaveRestoreString(name)\n"
           "number = scenaric.SaveRestoreInteger(name)\n"
           "scenaric.LoadHeroData()\n"
           "last = scenaric.SaveRestoreInteger(name)\n"
           "scenaric.SaveClose()\n");
    EXPECT_EQ(Repr("(opened, text, number, last)"), "(1, 'door open', -12, 3)");
    EXPECT_EQ(saves->manager->GetHeader().stageName, "LEVEL_TWO");
    EXPECT_EQ(hero->GetHitPoints(), 400);
    EXPECT_EQ(hero->GetMaxHitPoints(), 1000);
    EXPECT_EQ(hero->Effects().water.value, 30);
}

// A saved water of 150 of 150 on a hero whose maximum is 100: the value is
// clamped to the maximum the hero has, then the maximum becomes 150; a saved
// maximum below the water brings the water down to it. A
// record whose values are negative, or a file cut before its end, applies
// nothing; an item name found nowhere leaves the hand alone.
TEST_F(ScriptSaves, TheHeroRecordAppliesWholeOrNotAtAll)
{
    JoinHero(50, 100, 20, 100);
    struct Case {
        const char* name;
        std::vector<BkInt32> ints;
        bool withName;
        BkInt32 hitPoints, maxHitPoints, water, waterMax;
    };
    const Case cases[] = {
        {"water above the maximum", {80, 200, 150, 150}, true, 80, 200, 100, 150},
        {"a water maximum below the water", {80, 200, 90, 50}, true, 80, 200, 50, 50},
        {"a negative maximum", {80, -5, 10, 100}, true, 50, 100, 20, 100},
        {"cut before the name", {80, 200, 10, 100}, false, 50, 100, 20, 100},
        {"cut in the integers", {80, 200}, false, 50, 100, 20, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hero->SetMaxHitPoints(100);
        hero->SetHitPoints(50);
        hero->Effects().water = KeGauge{100, 20};
        // The save file holds exactly the values written, no padding.
        ASSERT_EQ(saves->manager->Create("LEVEL_ONE"), 1);
        BkStorage* storage = saves->manager->GetCurrent();
        for (BkInt32 v : c.ints)
            storage->WriteInt32(&v);
        if (c.withName)
            storage->WriteString("NoSuchItem");
        const std::string bytes = storagetest::StorageBytes(*storage);
        {
            std::ofstream out(saves->Folder() / "Keth_Ann.sav", std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), std::streamsize(bytes.size()));
        }
        ASSERT_EQ(saves->manager->Load("Keth_Ann.sav"), 1);
        ASSERT_EQ(saves->manager->OpenForRead(), 1);
        EXPECT_EQ(saves->manager->LoadHeroData(), c.withName && c.ints[1] >= 0 ? 1 : 0);
        EXPECT_EQ(hero->GetHitPoints(), c.hitPoints);
        EXPECT_EQ(hero->GetMaxHitPoints(), c.maxHitPoints);
        EXPECT_EQ(hero->Effects().water.value, c.water);
        EXPECT_EQ(hero->Effects().water.maximum, c.waterMax);
        EXPECT_EQ(hero->GetCurrentItem(), nullptr);
    }
}

// A whole stage's state in one save: the header, a string, the hero record
// full and current, an inventory of three items, the equipment with a knife
// and a pistol (in hand), an integer and a string.
struct WholeStateSaves : ScriptSaves {
    const std::vector<std::string> items = {"Pass", "Key", "Flask"};

    // The save's bytes.
    std::string SaveWholeState()
    {
        JoinHero(400, 1000, 30, 100);
        const char* names[2] = {"Knife", "Pistol"};
        weapontest::RecordingGun* pistol = nullptr;
        for (const char* weaponName : names) {
            auto* weapon = Join(new weapontest::RecordingGun(), weaponName);
            auto* model = static_cast<weapontest::GunModel*>(weapontest::GunModel::Create());
            model->LoadResource(nullptr, "GUN_W3DMORPH");
            weapon->SetNode(model);
            EXPECT_EQ(hero->GetEquipment()->AddItem(weapon, weaponName, std::string("ID_") + weaponName + "_TEX"), 1);
            pistol = weapon;
        }
        for (const std::string& item : items) {
            auto* entry = new GrInventoryItem(nullptr, item);
            BkRefCounted::AddRef(entry);
            hero->GetInventory()->Add(entry);
            BkRefCounted::Release(entry);
        }
        hero->SetObjectInHand(pistol);
        EXPECT_EQ(HeldName(), "Pistol");
        Script("scenaric.SaveCreate('LEVEL_TWO')\n"
               "scenaric.SaveStoreString(name, 'door open')\n"
               "scenaric.SaveHeroData(1)\n"
               "scenaric.SaveHeroData(0)\n"
               "scenaric.SaveHeroInventory()\n"
               "scenaric.SaveHeroEquipment()\n"
               "scenaric.SaveStoreInteger(name, -7)\n"
               "scenaric.SaveStoreString(name, 'last')\n"
               "scenaric.SaveClose()\n"
               "scenaric.SaveStore()\n");
        return ReadFile(saves->Folder() / "Keth_Ann.sav");
    }
    std::string HeldName() const { return hero->GetCurrentItem() ? hero->GetCurrentItem()->GetName() : ""; }
    // The game goes on: hurt, thirsty, the inventory emptied, nothing in
    // hand, the save storage dropped.
    void ResetGame()
    {
        hero->SetObjectInHand(nullptr);
        for (const std::string& item : items)
            hero->GetInventory()->Remove(item);
        hero->SetHitPoints(1);
        hero->Effects().water.value = 0;
        saves->manager->Reset();
    }
    std::vector<std::string> InventoryNames() const
    {
        std::vector<std::string> names;
        for (GrInventoryEntry* entry : hero->GetInventory()->Entries())
            names.push_back(entry->GetName());
        return names;
    }
};

// Saved, reset and continued: every value comes back in the order written,
// the inventory holds its three items again and the pistol is back in hand.
TEST_F(WholeStateSaves, EveryValueComesBackAfterAReset)
{
    const std::string saved = SaveWholeState();
    ASSERT_FALSE(saved.empty());
    ResetGame();
    ASSERT_TRUE(InventoryNames().empty());
    ASSERT_EQ(HeldName(), "");

    ASSERT_EQ(saves->manager->Load("Keth_Ann.sav"), 1);
    Script("opened = scenaric.SaveOpen()\n"
           "text = scenaric.SaveRestoreString(name)\n"
           "scenaric.LoadHeroData()\n");
    EXPECT_EQ(Repr("(opened, text)"), "(1, 'door open')");
    // The full record holds the maxima as the current values.
    EXPECT_EQ(hero->GetHitPoints(), 1000);
    EXPECT_EQ(hero->Effects().water.value, 100);
    Script("scenaric.LoadHeroData()\n");
    EXPECT_EQ(hero->GetHitPoints(), 400);
    EXPECT_EQ(hero->GetMaxHitPoints(), 1000);
    EXPECT_EQ(hero->Effects().water.value, 30);
    EXPECT_EQ(hero->Effects().water.maximum, 100);
    EXPECT_EQ(HeldName(), "Pistol");

    BkStorage* storage = saves->manager->GetCurrent();
    ASSERT_EQ(hero->GetInventory()->Load(storage), 1);
    EXPECT_EQ(InventoryNames(), items);
    ASSERT_EQ(hero->GetEquipment()->Load(storage), 1);
    EXPECT_EQ(hero->GetEquipment()->Entries().size(), 2u);
    Script("number = scenaric.SaveRestoreInteger(name)\n"
           "last = scenaric.SaveRestoreString(name)\n"
           "scenaric.SaveClose()\n");
    EXPECT_EQ(Repr("(number, last)"), "(-7, 'last')");
    // Reading changed nothing on disk.
    EXPECT_EQ(ReadFile(saves->Folder() / "Keth_Ann.sav"), saved);
}

// Every truncation of the save: a cut header is refused with its lines; a
// cut further on stops the reading at the record it falls in. Each record is
// taken whole or not at all, and the file stays as it was.
TEST_F(WholeStateSaves, EveryTruncationIsRefusedOrReadWholeRecordsOnly)
{
    const std::string saved = SaveWholeState();
    ASSERT_FALSE(saved.empty());
    const fs::path file = saves->Folder() / "Keth_Ann.sav";
    // The file may end in padding after its last value.
    const size_t end = saved.rfind("last") + sizeof "last";
    for (size_t cut = 0; cut < saved.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::string bytes = saved.substr(0, cut);
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), std::streamsize(bytes.size()));
        }
        ResetGame();
        testing::internal::CaptureStdout();
        const BkInt32 loaded = saves->manager->Load("Keth_Ann.sav");
        BkInt32 reads = 0;  // the parts read whole
        if (loaded && saves->manager->OpenForRead()) {
            BkStorage* storage = saves->manager->GetCurrent();
            BkString text;
            const BkInt32 hitPoints[2] = {1000, 400};
            if (storage->ReadString(text) && ++reads)
                for (BkInt32 expected : hitPoints) {
                    if (!saves->manager->LoadHeroData()) {
                        EXPECT_EQ(hero->GetHitPoints(), reads == 1 ? 1 : 1000);
                        break;
                    }
                    ++reads;
                    EXPECT_EQ(hero->GetHitPoints(), expected);
                }
            if (reads == 3 && hero->GetInventory()->Load(storage) && ++reads)
                EXPECT_EQ(InventoryNames(), items);
            else
                EXPECT_TRUE(InventoryNames().empty());
            if (reads == 4 && hero->GetEquipment()->Load(storage))
                ++reads;
            BkInt32 number = 0;
            if (reads == 5 && storage->ReadInt32(&number) && ++reads) {
                EXPECT_EQ(number, -7);
            }
            if (reads == 6 && storage->ReadString(text))
                ++reads;
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        if (!loaded) {
            EXPECT_NE(printed.find("Storage Error : Unknown\nSave Keth_Ann.sav refused: "), std::string::npos)
                << printed;
        }
        // Something is missing from every cut before the last value's end.
        EXPECT_EQ(reads == 7, cut >= end);
        if (reads < 2) {
            EXPECT_EQ(hero->GetHitPoints(), 1);
        }
        EXPECT_EQ(ReadFile(file), bytes);
    }
}

}  // namespace
