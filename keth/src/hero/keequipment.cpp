#include "hero/keequipment.h"

#include "bklink.h"
#include "bkstorage.h"
#include "gractor.h"
#include "grinventoryrecord.h"
#include "grweapon.h"

#include <cstdio>
#include <vector>

BK_LINK_HOOK(keequipment)

BK_IMPLEMENT_CLASS(EquipmentItem, GrInventoryEntry)

// ---- Item -------------------------------------------------------------------

EquipmentItem::EquipmentItem(GrActor* weaponActor, const BkString& name, const BkString& iconName)
    : GrInventoryItem(weaponActor, name), m_isWeapon(BkIsKindOf<GrWeapon>(weaponActor) ? 1 : 0), m_iconName(iconName)
{
}

BkInt32 EquipmentItem::Save(BkStorageBase* storage)
{
    if (!storage || !storage->WriteString(m_iconName))
        return 0;
    return GrInventoryItem::Save(storage) ? 1 : 0;
}

// ---- Equipment --------------------------------------------------------------

BkInt32 KeEquipment::AddItem(GrActor* weaponActor, const BkString& name, const BkString& iconName)
{
    // The icon is saved as a text up to its NUL: one inside would be read back
    // split and put every later field out of line.
    if (iconName.find('\0') != BkString::npos) {
        std::printf("KeEquipment : %s not added: its icon name has a NUL byte inside\n", name.c_str());
        return 0;
    }
    auto* item = new EquipmentItem(weaponActor, name, iconName);
    BkRefCounted::AddRef(item);
    Add(item);
    BkRefCounted::Release(item);
    m_cycle = 0;
    return 1;
}

EquipmentItem* KeEquipment::Cycle(const std::function<bool(EquipmentItem&)>& matches)
{
    const BkInt32 n = BkInt32(m_entries.size());
    if (n == 0)
        return nullptr;
    // An index left past the end by a removal starts the walk from the end.
    const BkInt32 start = m_cycle >= 0 && m_cycle < n ? m_cycle : n - 1;
    BkInt32 at = start;
    do {
        at = at + 1 >= n ? 0 : at + 1;
        // Only equipment items are looked at (AddItem is the way in).
        auto* item = BkIsKindOf<EquipmentItem>(m_entries[size_t(at)]) ? static_cast<EquipmentItem*>(m_entries[size_t(at)])
                                                                       : nullptr;
        if (item && matches(*item)) {
            m_cycle = at;
            return item;
        }
    } while (at != start);
    return nullptr;
}

EquipmentItem* KeEquipment::SelectByName(const BkString& name)
{
    return Cycle([&](EquipmentItem& item) { return item.IsWeapon() == 1 && item.GetName() == name; });
}

EquipmentItem* KeEquipment::FindByName(const BkString& name)
{
    return Cycle([&](EquipmentItem& item) { return item.GetName() == name; });
}

EquipmentItem* KeEquipment::NextWeapon()
{
    return Cycle([](EquipmentItem& item) { return item.IsWeapon() == 1; });
}

EquipmentItem* KeEquipment::NextOfKind(GrActor* weaponActor)
{
    return Cycle([&](EquipmentItem& item) { return item.GetObject() == weaponActor; });
}

BkInt32 KeEquipment::Load(BkStorageBase* storage)
{
    // Read whole, checked as the inventory's records are, and let go.
    std::vector<GrInventoryRecord> records;
    std::vector<BkString> icons;
    BkString error;
    if (!GrReadInventoryRecords(storage, records, error, &icons)) {
        std::printf("KeEquipment : equipment not read: %s\n", error.c_str());
        return 0;
    }
    return 1;
}
