// Menus: a tree of menus driven by the controller manager's commands. Each
// menu is a node with a label widget (its row in the parent's list), entries
// (its sub-menus, one reference each), a selected entry and a parent (one
// reference). Front-end screens build the tree, show the root and call the
// active menu's Update once a frame; Update answers the menu active
// afterwards, or null.
//
// Parents and entries hold each other: Clear tears a tree down and breaks
// those references, so a screen that clears its root on leaving frees every
// menu and label. Callbacks may clear or release the menu whose update runs
// them: that update then answers null.
#pragma once

#include "bkroot.h"
#include "w2dgenericitem.h"

#include <functional>
#include <unordered_map>
#include <vector>

class W2dMenu : public BkRoot {
public:
    // Decides whether choosing the entry goes ahead (0: the update answers null).
    using ChooseCallback = BkInt32 (*)(void* data);
    // Run before every command the menu accepts.
    using ActionCallback = void (*)(void* data);

    // Style keys of the rows.
    static constexpr BkInt32 kStyleNormal = 0;
    static constexpr BkInt32 kStyleSelected = 1;

    // Takes a reference on the parent (may be null).
    explicit W2dMenu(W2dMenu* parent);
    // Lets go of whatever the menu still holds (a cleared menu holds nothing).
    ~W2dMenu() override;

    // Clears every entry and releases it, closes and releases the label,
    // sets the choose data to null and releases the parent.
    virtual void Clear();
    // Adopts the entry (its parent becomes this menu, one reference held),
    // appends it, selects the first entry, marks the layout dirty and hides
    // this menu. 0 for null, this menu, one of its ancestors or a menu
    // whose rows lead to this one at any depth.
    virtual BkInt32 AddEntry(W2dMenu* entry);
    // True when the menu is an entry of this one or of an entry below it.
    bool Lists(const W2dMenu* menu) const;
    // 0 when it is not an entry; else unparented, unlisted and released,
    // the first entry selected, the layout dirty; 1.
    virtual BkInt32 RemoveEntry(W2dMenu* entry);
    // The selection moves on, from the last entry to the first; dirty.
    virtual void Next();
    // The selection moves back, from the first entry to the last; dirty.
    virtual void Previous();
    // Selects the first entry, lays out when dirty or when the selection
    // moved, hides the entries' own rows and shows their labels.
    virtual void Show();
    // One command a frame, in the order previous, next, choose, up.
    virtual W2dMenu* Update();
    // Hides every entry's rows and this menu's label.
    virtual void Hide();
    virtual void SetParent(W2dMenu* parent);
    virtual W2dMenu* GetParent() const;
    // Releases the old label, holds the new one and opens it (its answer).
    virtual BkInt32 SetLabel(W2dGenericItem* label);
    virtual W2dGenericItem* GetLabel() const;
    // Stored and passed to every entry (a tree shares them); 0 for null.
    virtual BkInt32 SetPosition(const kit::V3d* position);
    virtual BkInt32 SetSpacing(const kit::V3d* spacing);
    virtual void SetChooseCallback(ChooseCallback callback, void* data);
    // Stored under the key (replacing an earlier one) and passed to every
    // entry; 0 as soon as an entry refuses.
    virtual BkInt32 SetStyle(BkInt32 key, W2dActivationCallback style);
    // Stored and passed to every entry; 0 as soon as an entry refuses.
    virtual BkInt32 SetActionCallback(ActionCallback callback, void* data);
    // The choose callback's answer for its data; 1 without one.
    virtual BkInt32 CanChoose();
    virtual BkInt32 HasEntries() const;
    virtual void SetDirty(BkInt32 dirty);
    virtual void SetNextCommand(const BkString& name);
    virtual void SetPreviousCommand(const BkString& name);
    virtual void SetChooseCommand(const BkString& name);
    virtual void SetUpCommand(const BkString& name);
    // Rows from the menu position down by the spacing, each label given the
    // style of its role and activated.
    virtual void Layout();
    // The style stored under the key, or null.
    virtual W2dActivationCallback GetStyle(BkInt32 key) const;

    // The top of the tree this menu belongs to.
    W2dMenu* GetRoot();
    // The selected entry, or null.
    W2dMenu* GetSelected() const;
    BkInt32 GetSelectedIndex() const { return m_selected; }
    const std::vector<W2dMenu*>& GetEntries() const { return m_entries; }
    BkInt32 IsShown() const { return m_shown; }
    BkInt32 IsDirty() const { return m_dirty; }
    const kit::V3d& GetPosition() const { return m_position; }
    const kit::V3d& GetSpacing() const { return m_spacing; }

protected:
    // 1 when the controller manager reports the named command active.
    static BkInt32 IsCommandActive(const BkString& name);
    // Runs the action callback; false when it tore this menu down.
    bool RunAction();
    // The steps of Update, without holding the menu.
    W2dMenu* UpdateSteps();
    // Runs `step` with `menu` held (the caller holds this menu and checks
    // its release): `menu`, or null when the step answers false, let go of
    // `menu` or cleared either menu meanwhile.
    W2dMenu* HoldAcross(W2dMenu* menu, const std::function<bool()>& step);

    ChooseCallback m_chooseCallback = nullptr;
    void* m_chooseData = nullptr;
    std::unordered_map<BkInt32, W2dActivationCallback> m_styles;
    ActionCallback m_actionCallback = nullptr;
    void* m_actionData = nullptr;
    W2dGenericItem* m_label = nullptr;  // one reference
    W2dMenu* m_parent = nullptr;        // one reference
    std::vector<W2dMenu*> m_entries;    // one reference each
    BkInt32 m_selected = -1;            // index into m_entries, -1 none
    BkInt32 m_shown = 0;
    BkInt32 m_dirty = 0;
    kit::V3d m_position{0.0f, 0.0f, 0.0f};
    kit::V3d m_spacing{0.0f, 0.1f, 0.0f};
    BkString m_nextCommand = "MENU_NEXT";
    BkString m_previousCommand = "MENU_PREVIOUS";
    BkString m_chooseCommand = "MENU_CHOOSE";
    BkString m_upCommand = "MENU_UP";

private:
    // Hides this menu and shows `menu` (marked dirty), through HoldAcross.
    W2dMenu* SwitchTo(W2dMenu* menu);

    BkUInt32 m_clearCount = 0;  // tear-downs, noticed by updates running callbacks
};
