/*
 * Keeps a tree of menus and turns one controller command a frame into a selection move or a change
 * of active menu. Update holds the menu and runs UpdateSteps, which lays out dirty rows, tests the
 * commands and goes through SwitchTo and HoldAcross when a chosen entry or the parent takes over.
 * A menu's rows are the labels of its entries, so it lays out and shows their labels, not its own.
 * Callbacks may clear or release menus in mid-step, hence the keep-alive holds and the comparisons
 * of m_clearCount around them.
 */
#include "w2dmenu.h"

#include "bkcontrolermanager.h"
#include "bklink.h"
#include "w2dkeepalive.h"

#include <algorithm>

BK_LINK_HOOK(w2dmenu)

W2dMenu::W2dMenu(W2dMenu* parent) : m_styles(193), m_parent(parent)
{
    // The parent's entry list is not touched: a menu built with a parent becomes one of its rows
    // only through AddEntry.
    if (m_parent)
        BkRefCounted::AddRef(m_parent);
}

W2dMenu::~W2dMenu()
{
    // The list is emptied before the first release, so code run by a release finds no entries here
    // rather than half-released ones.
    std::vector<W2dMenu*> entries;
    entries.swap(m_entries);
    for (W2dMenu* entry : entries) {
        // An entry still pointing here holds no counted reference any more
        // (this menu is going): it only forgets it.
        if (entry->m_parent == this)
            entry->m_parent = nullptr;
        BkRefCounted::Release(entry);
    }
    if (W2dGenericItem* label = m_label) {
        m_label = nullptr;
        label->Close();
        BkRefCounted::Release(label);
    }
    if (W2dMenu* parent = m_parent) {
        m_parent = nullptr;
        BkRefCounted::Release(parent);
    }
}

void W2dMenu::Clear()
{
    // Each entry's Clear gives back its reference on this menu, and one of those may be the last.
    W2dKeepAlive self(this);
    // Raised before anything is torn down, so that an update waiting on a callback sees the change
    // when the callback returns.
    ++m_clearCount;
    std::vector<W2dMenu*> entries;
    entries.swap(m_entries);
    m_selected = -1;
    for (W2dMenu* entry : entries) {
        // Releasing alone would not free an entry that has entries of its own, since those hold
        // references on it; its Clear breaks them first.
        entry->Clear();
        BkRefCounted::Release(entry);
    }
    if (W2dGenericItem* label = m_label) {
        m_label = nullptr;
        label->Close();
        BkRefCounted::Release(label);
    }
    // The choose callback itself stays, so a later CanChoose calls it with null.
    m_chooseData = nullptr;
    if (W2dMenu* parent = m_parent) {
        m_parent = nullptr;
        BkRefCounted::Release(parent);
    }
}

BkInt32 W2dMenu::AddEntry(W2dMenu* entry)
{
    if (!entry)
        return 0;
    // A menu under itself would make the tree's walks endless. An entry
    // adopted by another menu stays in its first menu's rows, so the rows
    // are searched as well as the parents.
    for (W2dMenu* menu = this; menu; menu = menu->m_parent)
        if (menu == entry)
            return 0;
    // Example: A lists B, then C adopts B. Walking up from B now reaches C and not A, yet adding A
    // to B would close a loop; A's rows still lead to B, so it is refused here.
    if (entry->Lists(this))
        return 0;
    entry->SetParent(this);
    BkRefCounted::AddRef(entry);
    m_entries.push_back(entry);
    m_selected = 0;
    m_dirty = 1;
    // Comes after the push so that the new entry and its label are hidden too; the menu stays
    // hidden until the next Show.
    Hide();
    return 1;
}

// Walks down depth first, and ends because AddEntry refuses any entry that would close a loop.
bool W2dMenu::Lists(const W2dMenu* menu) const
{
    for (const W2dMenu* entry : m_entries)
        if (entry == menu || entry->Lists(menu))
            return true;
    return false;
}

BkInt32 W2dMenu::RemoveEntry(W2dMenu* entry)
{
    auto it = std::find(m_entries.begin(), m_entries.end(), entry);
    if (it == m_entries.end())
        return 0;
    // Unparenting the entry releases its reference on this menu, possibly the last one, while
    // members are still to be written.
    W2dKeepAlive self(this);
    m_entries.erase(it);
    entry->SetParent(nullptr);
    BkRefCounted::Release(entry);
    m_selected = m_entries.empty() ? -1 : 0;
    m_dirty = 1;
    return 1;
}

void W2dMenu::Next()
{
    if (m_entries.empty())
        return;
    // With three entries the index goes 0, 1, 2, 0; from -1 it goes to 0. Previous mirrors this,
    // and goes to 2 from both 0 and -1.
    m_selected = m_selected < 0 || m_selected + 1 >= BkInt32(m_entries.size()) ? 0 : m_selected + 1;
    m_dirty = 1;
}

void W2dMenu::Previous()
{
    if (m_entries.empty())
        return;
    m_selected = m_selected <= 0 ? BkInt32(m_entries.size()) - 1 : m_selected - 1;
    m_dirty = 1;
}

void W2dMenu::Show()
{
    W2dKeepAlive self(this);
    // The selection goes back to the first entry before the rows are laid
    // out, so that the highlighted row is the one a choose acts on.
    const BkInt32 first = m_entries.empty() ? -1 : 0;
    if (m_selected != first) {
        m_selected = first;
        m_dirty = 1;
    }
    if (m_dirty) {
        Layout();
        m_dirty = 0;
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
        W2dMenu* entry = m_entries[i];
        // Hiding an entry also hides its label, so the label has to be shown after this call, not
        // before.
        entry->Hide();
        if (entry->m_label)
            entry->m_label->Show();
    }
    m_shown = 1;
}

void W2dMenu::Hide()
{
    for (W2dMenu* entry : m_entries)
        entry->Hide();
    if (m_label)
        m_label->Hide();
    m_shown = 0;
}

void W2dMenu::SetParent(W2dMenu* parent)
{
    // The new parent is referenced before the old one is released, so setting the same parent
    // again cannot free it in between. SetLabel keeps the same order.
    if (parent)
        BkRefCounted::AddRef(parent);
    W2dMenu* old = m_parent;
    m_parent = parent;
    if (old)
        BkRefCounted::Release(old);
}

W2dMenu* W2dMenu::GetParent() const { return m_parent; }

BkInt32 W2dMenu::SetLabel(W2dGenericItem* label)
{
    if (label)
        BkRefCounted::AddRef(label);
    W2dGenericItem* old = m_label;
    m_label = label;
    if (old)
        BkRefCounted::Release(old);
    return label ? label->Open() : 0;
}

W2dGenericItem* W2dMenu::GetLabel() const { return m_label; }

BkInt32 W2dMenu::SetPosition(const kit::V3d* position)
{
    if (!position)
        return 0;
    m_position = *position;
    // Only the entries present now receive the value; AddEntry does not copy position, spacing,
    // styles or the action callback to a later one.
    for (W2dMenu* entry : m_entries)
        entry->SetPosition(position);
    return 1;
}

BkInt32 W2dMenu::SetSpacing(const kit::V3d* spacing)
{
    if (!spacing)
        return 0;
    m_spacing = *spacing;
    for (W2dMenu* entry : m_entries)
        entry->SetSpacing(spacing);
    return 1;
}

void W2dMenu::SetChooseCallback(ChooseCallback callback, void* data)
{
    m_chooseCallback = callback;
    m_chooseData = data;
}

BkInt32 W2dMenu::SetStyle(BkInt32 key, W2dActivationCallback style)
{
    m_styles[key] = style;
    // On a refusal this menu and the entries already visited keep the new style, while the later
    // ones keep theirs.
    for (W2dMenu* entry : m_entries)
        if (!entry->SetStyle(key, style))
            return 0;
    return 1;
}

W2dActivationCallback W2dMenu::GetStyle(BkInt32 key) const
{
    auto it = m_styles.find(key);
    return it == m_styles.end() ? nullptr : it->second;
}

BkInt32 W2dMenu::SetActionCallback(ActionCallback callback, void* data)
{
    m_actionCallback = callback;
    m_actionData = data;
    for (W2dMenu* entry : m_entries)
        if (!entry->SetActionCallback(callback, data))
            return 0;
    return 1;
}

BkInt32 W2dMenu::CanChoose() { return m_chooseCallback ? m_chooseCallback(m_chooseData) : 1; }

BkInt32 W2dMenu::HasEntries() const { return m_entries.empty() ? 0 : 1; }

void W2dMenu::SetDirty(BkInt32 dirty) { m_dirty = dirty; }

void W2dMenu::SetNextCommand(const BkString& name) { m_nextCommand = name; }
void W2dMenu::SetPreviousCommand(const BkString& name) { m_previousCommand = name; }
void W2dMenu::SetChooseCommand(const BkString& name) { m_chooseCommand = name; }
void W2dMenu::SetUpCommand(const BkString& name) { m_upCommand = name; }

W2dMenu* W2dMenu::GetRoot()
{
    W2dMenu* menu = this;
    while (menu->m_parent)
        menu = menu->m_parent;
    return menu;
}

W2dMenu* W2dMenu::GetSelected() const
{
    return m_selected >= 0 && m_selected < BkInt32(m_entries.size()) ? m_entries[size_t(m_selected)] : nullptr;
}

void W2dMenu::Layout()
{
    const W2dActivationCallback normal = GetStyle(kStyleNormal);
    const W2dActivationCallback selected = GetStyle(kStyleSelected);
    kit::V3d row = m_position;
    // Style callbacks are the screens' code: the loop re-reads the entries
    // after each one.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (W2dGenericItem* label = m_entries[i]->m_label) {
            // The style callback may drop the entry that owns this label, so the label is held
            // until Activate returns.
            W2dKeepAlive held(label);
            label->SetPosition(&row);
            label->SetCallback(BkInt32(i) == m_selected ? selected : normal);
            label->Activate();
        }
        // Advances for an entry without a label too, which leaves an empty row. From y 0.25 with a
        // spacing of 0.5 the rows lie at 0.25, 0.75 and 1.25.
        row.x += m_spacing.x;
        row.y += m_spacing.y;
        row.z += m_spacing.z;
    }
}

BkInt32 W2dMenu::IsCommandActive(const BkString& name)
{
    BkControlerManager* manager = BkControlerManager::Get();
    return manager && manager->GetCommand(name.c_str()) ? 1 : 0;
}

bool W2dMenu::RunAction()
{
    if (!m_actionCallback)
        return true;
    // Reading the count after the callback is valid even if the callback released the menu,
    // because Update holds it.
    const BkUInt32 clears = m_clearCount;
    m_actionCallback(m_actionData);
    return m_clearCount == clears;
}

W2dMenu* W2dMenu::Update()
{
    W2dKeepAlive self(this);
    W2dMenu* active = UpdateSteps();
    // A callback let go of every reference to this menu: it goes with the
    // scope, and nothing it led to is safe to hand back.
    return self.IsLastHolder() ? nullptr : active;
}

W2dMenu* W2dMenu::UpdateSteps()
{
    // An empty menu ignores every command, up included.
    if (m_entries.empty())
        return this;
    // Next and Previous here only mark the layout dirty, so the rows show a move at the following
    // update.
    if (m_dirty) {
        Layout();
        m_dirty = 0;
    }
    if (IsCommandActive(m_previousCommand)) {
        if (!RunAction())
            return nullptr;
        Previous();
        return this;
    }
    if (IsCommandActive(m_nextCommand)) {
        if (!RunAction())
            return nullptr;
        Next();
        return this;
    }
    if (IsCommandActive(m_chooseCommand) && GetSelected()) {
        if (!RunAction())
            return nullptr;
        // Fetched again because the action callback may have moved the selection or removed
        // entries.
        W2dMenu* entry = GetSelected();
        if (!entry)
            return this;
        W2dKeepAlive held(entry);
        const BkUInt32 clears = m_clearCount;
        // A refusal and a tear-down give the same null, so the caller cannot tell them apart.
        if (!entry->CanChoose() || m_clearCount != clears)
            return nullptr;
        // The callback may have taken the entry out of this menu.
        if (std::find(m_entries.begin(), m_entries.end(), entry) == m_entries.end())
            return this;
        // For an entry without sub-menus the choose callback was the whole effect, and this menu
        // stays active.
        if (!entry->HasEntries())
            return this;
        return SwitchTo(entry);
    }
    if (IsCommandActive(m_upCommand) && m_parent) {
        if (!RunAction())
            return nullptr;
        // Read after the action callback, which may have changed or removed the parent.
        W2dMenu* parent = m_parent;
        if (!parent)
            return this;
        return SwitchTo(parent);
    }
    return this;
}

W2dMenu* W2dMenu::SwitchTo(W2dMenu* menu)
{
    return HoldAcross(menu, [&] {
        Hide();
        // Show skips the layout when the first entry is already selected and the flag is clear;
        // setting it forces the rows to be placed and styled again.
        menu->SetDirty(1);
        menu->Show();
        return true;
    });
}

W2dMenu* W2dMenu::HoldAcross(W2dMenu* menu, const std::function<bool()>& step)
{
    // The caller holds this menu (a second hold would hide its release).
    W2dKeepAlive held(menu == this ? nullptr : menu);
    const BkUInt32 clears = m_clearCount;
    const BkUInt32 menuClears = menu->m_clearCount;
    // If the hold is the last reference, the menu goes when this function returns, so its pointer
    // must not reach the caller.
    if (!step() || held.IsLastHolder())
        return nullptr;
    return m_clearCount != clears || menu->m_clearCount != menuClears ? nullptr : menu;
}
