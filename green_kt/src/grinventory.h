// The hero's inventory: an ordered list of inventory items with a current
// index, shown as a carousel of up to nine slowly turning models in front of
// the current camera, lit by a spot light, with the current item's name and
// count written on the screen. Items of one name merge; one object at a
// time is split off for the hero's hand. The whole inventory saves into a
// storage and loads back from it.
#pragma once

#include "bkroot.h"

#include "kit/types.h"

#include <vector>

class BkStorageBase;
class GrActor;
class GrInventoryEntry;
class GrInventoryItem;
class S2dText;
class W3dSpotLight;
struct GrInventoryRecord;

class GrInventoryList : public BkRoot {
public:
    GrInventoryList() = default;
    // Releases every entry.
    ~GrInventoryList() override;

    // Move the current index, wrapping at both ends; the layout is rebuilt.
    virtual void Previous();
    virtual void Next();
    // 0 when an entry of that name is listed; else appended (one reference),
    // current = 0, 1.
    virtual BkInt32 AddEntry(GrInventoryEntry* entry);
    // The first entry of that name released and erased, current = 0: 1; 0
    // when there is none.
    virtual BkInt32 Remove(const BkString& name);
    virtual BkInt32 RemoveEntry(GrInventoryEntry* entry);
    // While shown: the layout and labels rebuilt when asked for, then every
    // entry's Update.
    virtual void Update();
    // Shown; every entry opened; the layout rebuilt at the next Update.
    virtual void Show();
    // Hidden; every entry closed.
    virtual void Hide();
    virtual BkInt32 IsEmpty() { return m_entries.empty() ? 1 : 0; }
    virtual BkInt32 IsShown() { return m_shown; }
    virtual BkInt32 Contains(const BkString& name) { return Find(name) ? 1 : 0; }
    // The first entry of that name, or null.
    virtual GrInventoryEntry* Find(const BkString& name);
    virtual void UpdateLabels() {}
    virtual void UpdateLayout() {}

    BkInt32 GetCurrentIndex() const { return m_current; }
    BkInt32 IsLayoutDirty() const { return m_layoutDirty; }
    const std::vector<GrInventoryEntry*>& Entries() const { return m_entries; }

protected:
    // The entry at an index, or null outside the list.
    GrInventoryEntry* EntryAt(BkInt32 index) const;
    // Releases and erases the entry at a valid index; current = 0.
    void EraseAt(size_t index);

    std::vector<GrInventoryEntry*> m_entries;  // counted
    BkInt32 m_current = 0;
    BkInt32 m_shown = 0;
    BkInt32 m_layoutDirty = 0;
};

class GrInventory : public GrInventoryList {
public:
    using BkRoot::Load;
    using BkRoot::Save;

    GrInventory() = default;
    // Takes both labels off the screen and the light out of the scene.
    ~GrInventory() override;

    // Takes one object out of the named item; an item left empty is erased
    // (current = 0); the layout is rebuilt. 0 when no entry has the name.
    BkInt32 Remove(const BkString& name) override;
    // Spins the current item, then the list's Update.
    void Update() override;
    // The list's Show, the spot light under the camera, the labels visible.
    void Show() override;
    // The list's Hide, the labels invisible, the light gone.
    void Hide() override;
    // The current item's name and count on the screen; without a current
    // item the labels are hidden.
    void UpdateLabels() override;
    // The carousel: the current item in the middle, up to four on each side.
    void UpdateLayout() override;

    // Appends the item; when its name is taken, moves one object from it
    // into the listed item instead. 1.
    virtual BkInt32 Add(GrInventoryItem* item);
    // The current entry as an item; null when the list is empty.
    virtual GrInventoryItem* GetCurrent();
    // A new item (one reference for the caller) holding the current item's
    // first object, which leaves the current item; null when there is none.
    virtual GrInventoryItem* SplitCurrent();
    // The next item from the current one holding the actor becomes current
    // and is split (SplitCurrent); null, the index unchanged, when none does.
    virtual GrInventoryItem* TakeItemContaining(GrActor* actor);
    virtual void SetScreenFlag(BkInt32 flag) { m_screenFlag = flag; }
    virtual BkInt32 GetScreenFlag() { return m_screenFlag; }
    // The number of entries, then every entry's Save (its record, MakeRecord,
    // and what a derived item writes around it); 1 when everything was written. An item whose objects Load could not make again
    // (a class the actor class factory does not know or that no inventory
    // holds, a node that is not a model or does not load, a family not
    // registered, objects it cannot describe) is left out
    // with a printed line, so the rest loads back. A list that Load would
    // refuse (too many objects) is refused with a printed line before
    // anything is written: 0.
    virtual BkInt32 Save(BkStorageBase* storage);
    // Reads what Save wrote and adds the rebuilt items (merging by name).
    // A record that ends early or does not hold together is refused with a
    // printed line, the storage left where it was; items that cannot be
    // rebuilt (an unknown class or one no inventory holds, a node that is
    // not a model or does not load) are refused after their records were
    // read; a class or node it does not hold is refused before anything of
    // it is made or loaded. Either way the inventory is unchanged.
    virtual BkInt32 Load(BkStorageBase* storage);
    virtual BkInt32 HasItem(const BkString& name) { return Find(name) ? 1 : 0; }

    S2dText* GetNameLabel() const { return m_nameLabel; }
    S2dText* GetCountLabel() const { return m_countLabel; }
    W3dSpotLight* GetLight() const { return m_light; }

private:
    void SetLabelsVisible(BkInt32 visible);
    void DropLight();
    // The item a record describes, or null (with the reason printed).
    static GrInventoryItem* Rebuild(const GrInventoryRecord& record);
    // One object a record describes, made as Load makes it (a reference for
    // the caller), or null with the reason in `problem`.
    static GrActor* MakeObject(const GrInventoryRecord& record, const char*& problem);
    // Why Load could not make the objects of a record again, or null: the
    // one check of both Save and Load.
    static const char* RebuildProblem(const GrInventoryRecord& record);

    S2dText* m_nameLabel = nullptr;   // counted
    S2dText* m_countLabel = nullptr;  // counted
    W3dSpotLight* m_light = nullptr;  // counted
    BkInt32 m_screenFlag = 1;
};
