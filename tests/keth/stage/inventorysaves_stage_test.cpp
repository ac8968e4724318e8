// The hero's inventory saved and loaded in the running game: what the game
// carries (its weapons with their sample models, items without objects)
// loads back; a save naming anything else (a creature, a door, a crate, a
// weapon with a level for a model) is refused with its reason and makes
// nothing of it.
#include "weapons/ktfirearms.h"
#include "weapons/ktweaponskarn.h"

#include "stagerunner.h"
#include "storagebytes.h"

#include "bkstorage.h"
#include "grinventory.h"
#include "grinventoryitem.h"
#include "grspy.h"
#include "w3dnode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using stagetest::StageRunner;
using storagetest::Bytes;
using storagetest::Reading;
using storagetest::StorageBytes;

std::vector<std::string> Names(GrInventory& inventory)
{
    std::vector<std::string> names;
    for (GrInventoryEntry* e : inventory.Entries())
        names.push_back(e->GetName() + ":" + std::to_string(e->GetCount()));
    return names;
}

// Adds an item of that name holding the weapon (null: an item without objects).
void Carry(GrInventory& inventory, const char* name, GrActor* weapon)
{
    auto* item = new GrInventoryItem(weapon, name);
    BkRefCounted::AddRef(item);
    inventory.Add(item);
    BkRefCounted::Release(item);
    if (weapon)
        BkRefCounted::Release(weapon);
}

template <class Weapon>
Weapon* Armed(const char* model)
{
    auto* weapon = new Weapon();
    BkRefCounted::AddRef(weapon);
    weapon->SetNodeByName(model);
    return weapon;
}

TEST(InventorySavesStage, TheGamesInventoryLoadsBackAndNothingElseIsMade)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    auto* inventory = new GrInventory();
    BkRefCounted::AddRef(inventory);
    auto* pistol = Armed<KtPerforatingGun>("ID_FUSIL_PERFORANT_W3DMORPH");
    ASSERT_NE(pistol->GetNode(), nullptr);
    pistol->SetAmmunition(12);
    Carry(*inventory, "PERFORATING_GUN", pistol);
    Carry(*inventory, "SKARN", Armed<KtWeaponSkarn>("ID_SKARN_W3DMORPH"));
    Carry(*inventory, "Pass", nullptr);
    Carry(*inventory, "Key", nullptr);

    BkStorage storage(0);
    ASSERT_EQ(inventory->Save(&storage), 1);
    const std::string saved = StorageBytes(storage);
    auto* loaded = new GrInventory();
    BkRefCounted::AddRef(loaded);
    auto reread = Reading(saved);
    ASSERT_EQ(loaded->Load(reread.get()), 1);
    EXPECT_EQ(Names(*loaded), Names(*inventory));
    auto* gun = BkCast<KtPerforatingGun>(static_cast<GrInventoryItem*>(loaded->Find("PERFORATING_GUN"))->GetObject());
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->GetAmmunition(), 12);
    EXPECT_EQ(gun->GetNode()->m_name, "ID_FUSIL_PERFORANT_W3DMORPH");

    // The level's creature, door and crate classes, and a weapon whose model
    // is the level's world: refused by name before anything is made.
    struct Case {
        const char* className;
        const char* node;
        const char* message;
    } cases[] = {
        {"KeBurrower", "ID_BURROWER_W3DBURROWERMORPH", "no inventory holds its class"},
        {"GrDof", "ID_DOOR_W3DOBJECT", "no inventory holds its class"},
        {"KeCrateActor", "ID_CRATE_W3DOBJECT", "no inventory holds its class"},
        {"VarekSolvane", "", "no inventory holds its class"},
        {"KtPerforatingGun", "MISSION01_IN_W3DWORLD", "its node is not a model"},
    };
    const size_t actors = runner.Actors().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        auto bytes = Reading(Bytes().I(1).S("Odd").I(1).I(0).S("").S(c.className).I(0).S(c.node).b);
        testing::internal::CaptureStdout();
        EXPECT_EQ(loaded->Load(bytes.get()), 0);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(std::string("GrInventory : unable to rebuild Odd (") + c.className + " " + c.node +
                               "): " + c.message),
                  std::string::npos)
            << printed;
        EXPECT_EQ(Names(*loaded), Names(*inventory));
        EXPECT_EQ(runner.Actors().size(), actors);
    }
    BkRefCounted::Release(loaded);
    BkRefCounted::Release(inventory);
    runner.Leave();
}

}  // namespace
