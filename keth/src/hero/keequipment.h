// The hero's equipment: the weapons and tools the hero takes in hand
// directly. An inventory container that is never laid out or shown in 3D and
// that cycles through its items by name, by weapon actor or to the next
// weapon. Its items carry the texture id of their icon on the HUD and
// whether they hold a weapon.
#pragma once

#include "grinventory.h"
#include "grinventoryitem.h"

#include <functional>

class GrActor;

class EquipmentItem : public GrInventoryItem {
    BK_DECLARE_CLASS(EquipmentItem)
public:
    using GrInventoryItem::Save;

    // Holds the weapon actor (when it has a node) under the name; isWeapon
    // is 1 when the actor is a weapon.
    EquipmentItem(GrActor* weaponActor, const BkString& name, const BkString& iconName);

    // The icon's texture id, then the inventory item's record; 0, and the
    // icon written alone, when the item's record is not written.
    BkInt32 Save(BkStorageBase* storage) override;

    BkString GetIconName() const { return m_iconName; }
    BkInt32 IsWeapon() const { return m_isWeapon; }

private:
    BkInt32 m_isWeapon = 0;
    BkString m_iconName;
};

class KeEquipment : public GrInventory {
public:
    using GrInventory::Load;

    KeEquipment() = default;

    // The equipment is never laid out or labelled on the screen.
    void UpdateLayout() override {}
    void UpdateLabels() override {}

    // A new item of the weapon actor, name and icon appended (merged into an
    // item of the same name); the cycling index goes back to 0. 1.
    BkInt32 AddItem(GrActor* weaponActor, const BkString& name, const BkString& iconName);

    // The cycling searches: every item is tested once, starting after the
    // current one and ending with it; the first that matches becomes current
    // and is returned (the container keeps its reference). Null, the index
    // unchanged, when none matches.
    // A weapon of that name.
    EquipmentItem* SelectByName(const BkString& name);
    // An item of that name, weapon or not.
    EquipmentItem* FindByName(const BkString& name);
    // The next weapon.
    EquipmentItem* NextWeapon();
    // The next item holding that weapon actor.
    EquipmentItem* NextOfKind(GrActor* weaponActor);

    // Reads the equipment's save record (what Save writes: the count, then
    // per item the icon and the inventory item's record) and keeps nothing:
    // the equipment is not rebuilt from a save. 0, with a printed line and
    // the storage left where it was, when the record ends early or does not
    // hold together; the count never reads past the data.
    BkInt32 Load(BkStorageBase* storage) override;

    BkInt32 GetCycleIndex() const { return m_cycle; }

private:
    EquipmentItem* Cycle(const std::function<bool(EquipmentItem&)>& matches);

    BkInt32 m_cycle = 0;
};
