// The script functions of the save: their errors, the hero record in both
// modes, and a whole save written by a script, stored, loaded back and read
// in the order written.
#include "scenarictest.h"

#include "hero/vareksolvane.h"
#include "saves/kesavemanager.h"

#include "bkstorage.h"
#include "savefolder.h"
#include "storagebytes.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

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
// clamped to the maximum the hero has, then the maximum becomes 150. A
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

}  // namespace
