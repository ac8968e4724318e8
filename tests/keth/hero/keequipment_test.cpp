// The hero's equipment: its items (class record, weapon flag, icon), the
// four cycling searches over a knife, a pass and a pistol, and the save
// record that Load reads back exactly, a crafted count included.
#include "hero/keequipment.h"

#include "inventorystandin.h"
#include "storagebytes.h"

#include "bkstorage.h"
#include "bkstream.h"
#include "grinventoryrecord.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using storagetest::Bytes;
using storagetest::Held;
using storagetest::Reading;
using storagetest::StorageBytes;

template <class F>
std::string CaptureOut(F body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

// The knife and the pistol are weapons, the pass is not.
class Equipment : public testing::Test {
protected:
    Equipment()
    {
        equipment->AddItem(knife.get(), "Knife", "ID_KNIFE_TEX");
        equipment->AddItem(pass.get(), "Pass", "ID_PASS_TEX");
        equipment->AddItem(pistol.get(), "Vexel", "ID_VEXEL_TEX");
    }

    Held<InventoryGun> knife{new InventoryGun()};
    Held<InventoryProp> pass{new InventoryProp()};
    Held<InventoryGun> pistol{new InventoryGun()};
    Held<KeEquipment> equipment{new KeEquipment()};
};

TEST_F(Equipment, ItemsKnowTheirClassTheirWeaponAndTheirIcon)
{
    ASSERT_EQ(equipment->Entries().size(), 3u);
    auto* knifeItem = static_cast<EquipmentItem*>(equipment->Find("Knife"));
    auto* passItem = static_cast<EquipmentItem*>(equipment->Find("Pass"));
    EXPECT_STREQ(knifeItem->GetClassRecord()->Name(), "EquipmentItem");
    EXPECT_STREQ(knifeItem->GetClassRecord()->Parent()->Name(), "GrInventoryItem");
    EXPECT_TRUE(BkIsKindOf<GrInventoryEntry>(knifeItem));
    EXPECT_EQ(knifeItem->IsWeapon(), 1);
    EXPECT_EQ(passItem->IsWeapon(), 0);
    EXPECT_EQ(knifeItem->GetIconName(), "ID_KNIFE_TEX");
    EXPECT_EQ(knifeItem->GetObject(), knife.get());
    EXPECT_EQ(knife->m_refCount, 2);  // the test's and the item's
    Held<EquipmentItem> bare(new EquipmentItem(nullptr, "Nothing", ""));
    EXPECT_EQ(bare->IsWeapon(), 0);
    EXPECT_EQ(bare->GetCount(), 0);
    // The equipment reports the root class record.
    EXPECT_STREQ(equipment->GetClassRecord()->Name(), BkRoot::s_classRecord.Name());
}

TEST_F(Equipment, TheCyclingSearches)
{
    Held<InventoryGun> stranger(new InventoryGun());
    struct Step {
        const char* what;
        std::function<EquipmentItem*(KeEquipment&)> search;
        const char* found;  // null: none
        BkInt32 index;      // the cycling index afterwards
    };
    auto named = [](auto member, const char* name) {
        return [=](KeEquipment& e) { return (e.*member)(name); };
    };
    const std::vector<Step> steps = {
        {"the next weapon after the knife skips the pass", [](KeEquipment& e) { return e.NextWeapon(); }, "Vexel", 2},
        {"and wraps to the knife", [](KeEquipment& e) { return e.NextWeapon(); }, "Knife", 0},
        {"then the pistol again", [](KeEquipment& e) { return e.NextWeapon(); }, "Vexel", 2},
        {"the pass is no weapon to select", named(&KeEquipment::SelectByName, "Pass"), nullptr, 2},
        {"but is found by name", named(&KeEquipment::FindByName, "Pass"), "Pass", 1},
        {"the pistol selected by name", named(&KeEquipment::SelectByName, "Vexel"), "Vexel", 2},
        {"the current item is tested last", named(&KeEquipment::SelectByName, "Vexel"), "Vexel", 2},
        {"a name is matched whole", named(&KeEquipment::SelectByName, "Vex"), nullptr, 2},
        {"no item of that name", named(&KeEquipment::FindByName, "Map"), nullptr, 2},
        {"the item holding the knife", [&](KeEquipment& e) { return e.NextOfKind(knife.get()); }, "Knife", 0},
        {"an actor no item holds", [&](KeEquipment& e) { return e.NextOfKind(stranger.get()); }, nullptr, 0},
        {"the item holding the pass", [&](KeEquipment& e) { return e.NextOfKind(pass.get()); }, "Pass", 1},
    };
    EXPECT_EQ(equipment->GetCycleIndex(), 0);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EquipmentItem* item = s.search(*equipment.p);
        if (s.found) {
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->GetName(), s.found);
        } else {
            EXPECT_EQ(item, nullptr);
        }
        EXPECT_EQ(equipment->GetCycleIndex(), s.index);
    }
    // The container keeps its own reference; the found item gets none.
    EXPECT_EQ(static_cast<EquipmentItem*>(equipment->Find("Pass"))->m_refCount, 1);

    // Adding an item sends the index back to 0, even at the end.
    equipment->NextWeapon();
    ASSERT_EQ(equipment->GetCycleIndex(), 2);
    Held<InventoryProp> map(new InventoryProp());
    EXPECT_EQ(equipment->AddItem(map.get(), "Map", "ID_MAP_TEX"), 1);
    EXPECT_EQ(equipment->Entries().size(), 4u);
    EXPECT_EQ(equipment->GetCycleIndex(), 0);

    // An item removed under the index: the walk still tests every item once.
    equipment->FindByName("Map");
    ASSERT_EQ(equipment->GetCycleIndex(), 3);
    equipment->Remove("Map");
    ASSERT_EQ(equipment->Entries().size(), 3u);
    EquipmentItem* first = equipment->NextWeapon();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), "Knife");
    EXPECT_EQ(equipment->FindByName("Nothing"), nullptr);

    // Nothing to find in an empty equipment.
    Held<KeEquipment> empty(new KeEquipment());
    EXPECT_EQ(empty->NextWeapon(), nullptr);
    EXPECT_EQ(empty->SelectByName("Vexel"), nullptr);
    EXPECT_EQ(empty->FindByName("Vexel"), nullptr);
    EXPECT_EQ(empty->NextOfKind(knife.get()), nullptr);
    EXPECT_EQ(empty->GetCycleIndex(), 0);
}

TEST_F(Equipment, ItemsOfOneNameMergeAndTheEquipmentIsNeverLaidOut)
{
    Held<InventoryProp> second(new InventoryProp());
    equipment->AddItem(second.get(), "Pass", "ID_OTHER_TEX");
    EXPECT_EQ(equipment->Entries().size(), 3u);
    EXPECT_EQ(equipment->Find("Pass")->GetCount(), 2);
    // Shown and updated, nothing is placed and no label is made.
    equipment->Show();
    equipment->Update();
    for (GrInventoryEntry* entry : equipment->Entries())
        EXPECT_EQ(entry->IsPlaced(), 0);
    EXPECT_EQ(equipment->GetNameLabel(), nullptr);
    EXPECT_EQ(equipment->GetCountLabel(), nullptr);
    equipment->Hide();
}

TEST_F(Equipment, LoadReadsExactlyWhatSaveWrites)
{
    BkStorage storage(0);
    ASSERT_EQ(equipment->Save(&storage), 1);
    const std::string bytes = StorageBytes(storage);
    // The count, then per item its icon in front of the inventory record.
    const std::string knifeRecord =
        Bytes().I(3).S("ID_KNIFE_TEX").S("Knife").I(1).I(1).I(100).S("").S("InventoryGun").I(0).S("GUN_W3DMORPH").b;
    EXPECT_EQ(bytes.substr(0, knifeRecord.size()), knifeRecord);
    EXPECT_NE(bytes.find(Bytes().S("ID_PASS_TEX").S("Pass").I(1).I(0).b), std::string::npos);

    // What follows the equipment still reads; the equipment is not rebuilt.
    const std::string after = Bytes().S("after the equipment").I(4242).b;
    auto reread = Reading(bytes + after);
    Held<KeEquipment> loaded(new KeEquipment());
    EXPECT_EQ(loaded->Load(reread.get()), 1);
    EXPECT_TRUE(loaded->IsEmpty());
    BkString text;
    BkInt32 value = 0;
    ASSERT_EQ(reread->ReadString(text), 1);
    ASSERT_EQ(reread->ReadInt32(&value), 1);
    EXPECT_EQ(text, "after the equipment");
    EXPECT_EQ(value, 4242);

    // An icon name with a NUL inside would be saved split: it is refused
    // when added, and the equipment still saves what Load reads back.
    EXPECT_EQ(equipment->AddItem(nullptr, "Odd", BkString("ID_\0TEX", 7)), 0);
    BkStorage again(0);
    ASSERT_EQ(equipment->Save(&again), 1);
    EXPECT_EQ(StorageBytes(again), bytes);

    // An empty equipment saves a count of 0 and loads back.
    Held<KeEquipment> empty(new KeEquipment());
    BkStorage none(0);
    ASSERT_EQ(empty->Save(&none), 1);
    EXPECT_EQ(StorageBytes(none), Bytes().I(0).b);
    EXPECT_EQ(empty->Load(Reading(StorageBytes(none)).get()), 1);
}

TEST_F(Equipment, ACraftedRecordStopsAtTheDataAndLosesNothing)
{
    BkStorage storage(0);
    ASSERT_EQ(equipment->Save(&storage), 1);
    const std::string good = StorageBytes(storage);
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"nothing", "", "ends before its entry count"},
        {"a count of a million over a few bytes", Bytes().I(1000000).S("ID_KNIFE_TEX").S("Knife").b,
         "entry count 1000000"},
        {"the largest count", Bytes().I(0x7FFFFFFF).b, "entry count 2147483647"},
        {"a negative count", Bytes().I(-3).b, "entry count -3"},
        {"cut in the icon of the first item", Bytes().I(1).b + std::string(20, 'x'), "record 0 ends early"},
        {"cut in the last record", good.substr(0, good.size() - 1), "record 2 ends early"},
        {"the icon missing", good.substr(0, 4) + good.substr(4 + sizeof "ID_KNIFE_TEX"), "record"},
        {"an unknown kind", Bytes().I(1).S("ID").S("Key").I(1).I(5).S("").S("InventoryProp").I(0).S("").b,
         "unknown object kind 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto reread = Reading(c.bytes);
        Held<KeEquipment> loaded(new KeEquipment());
        BkInt32 result = 1;
        const std::string printed = CaptureOut([&] { result = loaded->Load(reread.get()); });
        EXPECT_EQ(result, 0);
        EXPECT_NE(printed.find("KeEquipment : equipment not read: "), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        EXPECT_TRUE(loaded->IsEmpty());
        // The storage is left where it was: the record reads again.
        EXPECT_EQ(reread->GetStream()->GetDevice()->Tell(), 0);
    }
    // A storage not being read.
    BkStorage writing(0);
    const std::string printed = CaptureOut([&] { EXPECT_EQ(equipment->Load(&writing), 0); });
    EXPECT_NE(printed.find("not being read"), std::string::npos);
    EXPECT_EQ(equipment->Entries().size(), 3u);
}

}  // namespace
