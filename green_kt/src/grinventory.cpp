#include "grinventory.h"

#include "bklink.h"
#include "bkstorage.h"
#include "gractor.h"
#include "grinventoryitem.h"
#include "grheldsnapshot.h"
#include "grinventoryrecord.h"
#include "grscripttables.h"
#include "grweapon.h"
#include "resourcemanager.h"
#include "s2ditemlist.h"
#include "s2dtext.h"
#include "w3dcamera.h"
#include "w3dlight.h"
#include "wrenderer.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

BK_LINK_HOOK(grinventory)

namespace {

S2dItemList* ScreenItems()
{
    WRenderer* renderer = WRenderer::Get();
    return renderer ? renderer->GetScreenItems() : nullptr;
}

}  // namespace

// ---- List -------------------------------------------------------------------

GrInventoryList::~GrInventoryList()
{
    std::vector<GrInventoryEntry*> entries;
    entries.swap(m_entries);
    for (GrInventoryEntry* entry : entries)
        BkRefCounted::Release(entry);
}

GrInventoryEntry* GrInventoryList::EntryAt(BkInt32 index) const
{
    return index >= 0 && size_t(index) < m_entries.size() ? m_entries[size_t(index)] : nullptr;
}

void GrInventoryList::EraseAt(size_t index)
{
    GrInventoryEntry* entry = m_entries[index];
    m_entries.erase(m_entries.begin() + std::ptrdiff_t(index));
    m_current = 0;
    BkRefCounted::Release(entry);
}

void GrInventoryList::Previous()
{
    const BkInt32 n = BkInt32(m_entries.size());
    m_current = m_current - 1 < 0 ? (n > 0 ? n - 1 : 0) : m_current - 1;
    m_layoutDirty = 1;
}

void GrInventoryList::Next()
{
    const BkInt32 n = BkInt32(m_entries.size());
    m_current = m_current + 1 >= n ? 0 : m_current + 1;
    m_layoutDirty = 1;
}

BkInt32 GrInventoryList::AddEntry(GrInventoryEntry* entry)
{
    if (!entry || Find(entry->GetName()))
        return 0;
    BkRefCounted::AddRef(entry);
    m_entries.push_back(entry);
    m_current = 0;
    m_layoutDirty = 1;
    return 1;
}

BkInt32 GrInventoryList::Remove(const BkString& name)
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i]->GetName() == name) {
            EraseAt(i);
            m_layoutDirty = 1;
            return 1;
        }
    return 0;
}

BkInt32 GrInventoryList::RemoveEntry(GrInventoryEntry* entry) { return entry ? Remove(entry->GetName()) : 0; }

void GrInventoryList::Update()
{
    if (!m_shown)
        return;
    if (m_layoutDirty) {
        UpdateLayout();
        UpdateLabels();
        m_layoutDirty = 0;
    }
    GrHeldSnapshot<GrInventoryEntry> snapshot(m_entries);
    for (GrInventoryEntry* entry : snapshot.Objects())
        entry->Update();
}

void GrInventoryList::Show()
{
    m_shown = 1;
    GrHeldSnapshot<GrInventoryEntry> snapshot(m_entries);
    for (GrInventoryEntry* entry : snapshot.Objects())
        entry->Open();
    m_layoutDirty = 1;
}

void GrInventoryList::Hide()
{
    m_shown = 0;
    GrHeldSnapshot<GrInventoryEntry> snapshot(m_entries);
    for (GrInventoryEntry* entry : snapshot.Objects())
        entry->Close();
}

GrInventoryEntry* GrInventoryList::Find(const BkString& name)
{
    for (GrInventoryEntry* entry : m_entries)
        if (entry->GetName() == name)
            return entry;
    return nullptr;
}

// ---- Inventory --------------------------------------------------------------

GrInventory::~GrInventory()
{
    for (S2dText** label : {&m_nameLabel, &m_countLabel}) {
        if (!*label)
            continue;
        if ((*label)->IsAttached())
            if (S2dItemList* screen = ScreenItems())
                screen->Remove(*label);
        BkRefCounted::Release(*label);
        *label = nullptr;
    }
    DropLight();
}

void GrInventory::DropLight()
{
    if (!m_light)
        return;
    if (W3dNode* parent = m_light->GetParent())
        parent->RemoveChild(m_light);
    BkRefCounted::Release(m_light);
    m_light = nullptr;
}

void GrInventory::SetLabelsVisible(BkInt32 visible)
{
    for (S2dText* label : {m_nameLabel, m_countLabel})
        if (label)
            label->m_visible = visible;
}

BkInt32 GrInventory::Remove(const BkString& name)
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        GrInventoryEntry* entry = m_entries[i];
        if (entry->GetName() != name)
            continue;
        if (GrInventoryItem* item = entry->AsItem())
            item->RemoveObjects(1);
        if (entry->GetCount() == 0)
            EraseAt(i);
        // The next object takes the model's place, or another item the slot.
        m_layoutDirty = 1;
        return 1;
    }
    return 0;
}

void GrInventory::Update()
{
    if (!IsEmpty())
        if (GrInventoryItem* current = GetCurrent())
            current->Spin();
    GrInventoryList::Update();
}

void GrInventory::Show()
{
    GrInventoryList::Show();
    // A second Show (callers test IsShown first) does not leave a light behind.
    DropLight();
    m_light = W3dSpotLight::Create();
    if (m_light) {
        BkRefCounted::AddRef(m_light);
        if (W3dCamera* camera = GrInventoryCamera())
            camera->AddChild(m_light);
        if (kit::Frame* frame = m_light->GetFrame())
            frame->Translate({1.0f, GrInventoryLayout::Get().rowOffset, 0.0f}, kit::Combine::Precombine);
        m_light->SetConeAngle(0.5f);
        m_light->SetRadius(400.0f);
    }
    if (!IsEmpty())
        SetLabelsVisible(1);
}

void GrInventory::Hide()
{
    GrInventoryList::Hide();
    SetLabelsVisible(0);
    DropLight();
}

namespace {

// Sets the label's text, making it the first time (centred "ID_T16_FONT"
// text 0.03 high, priority 100, visible); a label off the screen (a new
// renderer) goes onto the renderer's main list again.
void PutLabel(S2dText*& label, const BkString& text, float x, float y, float width, float height)
{
    if (label) {
        label->SetText(text);
    } else {
        label = new S2dText(text, 0.03f, 0, "ID_T16_FONT", x, y, width, height, 100, 0);
        BkRefCounted::AddRef(label);
    }
    if (!label->IsAttached())
        if (S2dItemList* screen = ScreenItems())
            screen->Insert(label);
}

}  // namespace

void GrInventory::UpdateLabels()
{
    GrInventoryItem* item = GetCurrent();
    // Without a current item the labels would name one that is gone.
    if (!item) {
        SetLabelsVisible(0);
        return;
    }
    PutLabel(m_nameLabel, item->GetName(), 0.0f, 1.0f - 0.1f, 1.0f, 0.1f);
    char count[16];
    std::snprintf(count, sizeof count, "%d", item->GetCount());
    PutLabel(m_countLabel, count, 0.5f + 0.12f / 12.0f, 0.1f - 0.03f - 0.008f, 0.12f / 2.0f, 0.03f);
    SetLabelsVisible(1);
}

void GrInventory::UpdateLayout()
{
    const BkInt32 n = BkInt32(m_entries.size());
    const BkInt32 slots = GrInventoryLayout::kVisibleSlots;
    const BkInt32 half = slots < n ? slots / 2 : n / 2;
    GrHeldSnapshot<GrInventoryEntry> snapshot(m_entries);
    for (GrInventoryEntry* entry : snapshot.Objects())
        entry->Hide();
    if (n == 0)
        return;
    GrInventoryLayout::Compute();
    const GrInventoryLayout& layout = GrInventoryLayout::Get();
    kit::V3d position{float(half) * layout.itemSpacing, layout.rowOffset, GrInventoryLayout::kDistance};
    // The current index is read as an unsigned 16-bit value.
    const BkInt32 current = BkInt32(BkUInt16(m_current));
    for (BkInt32 i = current - half; i <= current + half; ++i) {
        const BkInt32 index = ((i % n) + n) % n;
        GrInventoryEntry* entry = snapshot.Objects()[size_t(index)];
        // An empty entry takes no slot.
        if (entry->GetCount() > 0) {
            entry->ShowAt(position);
            position.x -= layout.itemSpacing;
        }
    }
}

BkInt32 GrInventory::Add(GrInventoryItem* item)
{
    if (!item)
        return 0;
    if (!AddEntry(item)) {
        GrInventoryEntry* listed = Find(item->GetName());
        GrActor* object = nullptr;
        item->TakeObject(object);
        if (object) {
            if (GrInventoryItem* target = listed ? listed->AsItem() : nullptr)
                target->AddObject(object);
            BkRefCounted::Release(object);
        }
    }
    m_layoutDirty = 1;
    return 1;
}

GrInventoryItem* GrInventory::GetCurrent()
{
    GrInventoryEntry* entry = EntryAt(m_current);
    return entry ? entry->AsItem() : nullptr;
}

GrInventoryItem* GrInventory::SplitCurrent()
{
    GrInventoryItem* current = GetCurrent();
    if (!current || current->GetCount() == 0)
        return nullptr;
    // Taking the object moves its node off the current item's display frame.
    auto* split = new GrInventoryItem(current->GetObject(), current->GetName());
    BkRefCounted::AddRef(split);
    current->RemoveObjects(1);
    if (current->GetCount() == 0)
        Remove(current->GetName());
    m_layoutDirty = 1;
    return split;
}

GrInventoryItem* GrInventory::TakeItemContaining(GrActor* actor)
{
    if (IsEmpty())
        return nullptr;
    const BkInt32 remembered = m_current;
    for (;;) {
        Next();
        GrInventoryItem* item = GetCurrent();
        if (item && item->ContainsObject(actor))
            return SplitCurrent();
        if (m_current == remembered)
            return nullptr;
    }
}

BkInt32 GrInventory::Save(BkStorageBase* storage)
{
    if (!storage)
        return 0;
    // Every record is checked before anything is written: a storage holds
    // only what Load takes back. An item Load could not make again is left
    // out, so that it does not cost the rest of the inventory at the next
    // load; a list over the reader's limits is refused whole.
    std::vector<GrInventoryEntry*> saved;
    saved.reserve(m_entries.size());
    BkInt32 objects = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        GrInventoryRecord record;
        m_entries[i]->MakeRecord(record);
        if (const char* problem = RebuildProblem(record)) {
            std::printf("GrInventory : %s left out of the save (%s %s): %s\n", record.name.c_str(),
                        record.className.c_str(), record.nodeName.c_str(), problem);
            continue;
        }
        const BkString wrong = GrCheckInventoryRecord(record, BkInt32(i), objects);
        if (!wrong.empty()) {
            std::printf("GrInventory : inventory not saved: %s\n", wrong.c_str());
            return 0;
        }
        saved.push_back(m_entries[i]);
    }
    BkInt32 count = BkInt32(saved.size());
    BkInt32 ok = storage->WriteInt32(&count);
    // Each entry writes itself: a derived item writes more around its record.
    for (GrInventoryEntry* entry : saved)
        ok = ok && entry->Save(storage);
    return ok;
}

namespace {

// The kinds of model an inventory shows an object with (the type tags of
// their resource IDs): a weapon's morph object, a plain object.
const char* const kModelTags[] = {"W3DMORPH", "W3DOBJECT"};

// The kind of the class a record names, 0 when the factory has none.
BkInt32 KindOfClass(const BkString& name)
{
    if (GrActorClassFactory* factory = GrActorClassFactory::Get())
        for (const auto& entry : factory->Entries())
            if (entry.name == name)
                return entry.value;
    return 0;
}

}  // namespace

GrActor* GrInventory::MakeObject(const GrInventoryRecord& record, const char*& problem)
{
    problem = nullptr;
    // A save is outside data: only the classes and models an inventory holds
    // are made, checked before anything is created or loaded.
    const BkInt32 kind = KindOfClass(record.className);
    const BkString tag = ResourceManager::GetTypeTag(record.nodeName.c_str());
    if (!kind) {
        problem = "no actor class of that name";
        return nullptr;
    }
    if (!GrActorClassFactory::Get()->IsInventoryClass(kind)) {
        problem = "no inventory holds its class";
        return nullptr;
    }
    if (!record.nodeName.empty() &&
        std::find(std::begin(kModelTags), std::end(kModelTags), tag) == std::end(kModelTags)) {
        problem = "its node is not a model";
        return nullptr;
    }
    GrActor* actor = GrActorClassFactory::Get()->Create(kind);
    if (!actor)
        problem = "no actor class of that name";
    else if (!record.nodeName.empty() && !actor->SetNodeByName(record.nodeName.c_str()))
        problem = "its node does not load";
    else if (!actor->GetNode())
        problem = "it has no node";
    else if (!actor->SetFamily(record.family))
        problem = "its family is not known";
    else if (record.kind == GrInventoryShootingWeapon) {
        if (GrWeaponShoot* weapon = BkCast<GrWeaponShoot>(actor))
            weapon->SetAmmunition(record.ammunition);
        else
            problem = "it is not a shooting weapon";
    }
    if (problem && actor) {
        BkRefCounted::Release(actor);
        actor = nullptr;
    }
    return actor;
}

const char* GrInventory::RebuildProblem(const GrInventoryRecord& record)
{
    if (record.count <= 0)
        return nullptr;
    // Objects whose class has no name, or an entry of another class that
    // counts objects, leave a record with nothing to make them from.
    if (record.kind == GrInventoryNoObject)
        return "its objects cannot be described";
    // All objects of a record are made alike: one made and dropped tells.
    const char* problem = nullptr;
    if (GrActor* actor = MakeObject(record, problem))
        BkRefCounted::Release(actor);
    return problem;
}

GrInventoryItem* GrInventory::Rebuild(const GrInventoryRecord& record)
{
    auto* item = new GrInventoryItem(nullptr, record.name);
    BkRefCounted::AddRef(item);
    if (record.kind == GrInventoryNoObject)
        return item;
    for (BkInt32 k = 0; k < record.count; ++k) {
        const char* problem = nullptr;
        GrActor* actor = MakeObject(record, problem);
        if (!actor) {
            std::printf("GrInventory : unable to rebuild %s (%s %s): %s\n", record.name.c_str(),
                        record.className.c_str(), record.nodeName.c_str(), problem);
            BkRefCounted::Release(item);
            return nullptr;
        }
        item->AddObject(actor);
        BkRefCounted::Release(actor);
    }
    return item;
}

BkInt32 GrInventory::Load(BkStorageBase* storage)
{
    std::vector<GrInventoryRecord> records;
    BkString error;
    if (!GrReadInventoryRecords(storage, records, error)) {
        std::printf("GrInventory : inventory not loaded: %s\n", error.c_str());
        return 0;
    }
    std::vector<GrInventoryItem*> items;
    for (const GrInventoryRecord& record : records) {
        GrInventoryItem* item = Rebuild(record);
        if (!item) {
            for (GrInventoryItem* built : items)
                BkRefCounted::Release(built);
            std::printf("GrInventory : inventory not loaded\n");
            return 0;
        }
        items.push_back(item);
    }
    for (GrInventoryItem* item : items) {
        // A name already listed takes the rebuilt objects one by one.
        if (!AddEntry(item))
            while (item->GetCount() > 0)
                Add(item);
        BkRefCounted::Release(item);
    }
    m_layoutDirty = 1;
    return 1;
}
