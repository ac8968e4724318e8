/*
 * Shows at most three entries of a menu: the selected one and its direct neighbours. Next and
 * Previous move the selection without wrapping and then call Layout, which hides the other entries
 * and places, styles and activates the labels of the visible ones. With no selection, every entry
 * is hidden.
 */
#include "w2dlistmenu.h"

#include "bklink.h"
#include "w2dkeepalive.h"

BK_LINK_HOOK(w2dlistmenu)

W2dListMenu::W2dListMenu(W2dMenu* parent) : W2dValuedMenu(parent) {}

void W2dListMenu::Next()
{
    if (m_entries.empty())
        return;
    // A negative selection means none, so the first step picks entry 0 instead of moving on.
    if (m_selected < 0)
        m_selected = 0;
    else if (m_selected + 1 < BkInt32(m_entries.size()))
        ++m_selected;
    Layout();
}

void W2dListMenu::Previous()
{
    if (m_entries.empty())
        return;
    if (m_selected > 0)
        --m_selected;
    else
        m_selected = 0;
    Layout();
}

void W2dListMenu::Show() { Layout(); }

void W2dListMenu::Layout()
{
    const W2dActivationCallback styles[4] = {nullptr, GetStyle(kStyleSelected), GetStyle(kStyleAfter),
                                             GetStyle(kStyleBefore)};
    kit::V3d row = m_position;
    auto advance = [&] {
        row.x += m_spacing.x;
        row.y += m_spacing.y;
        row.z += m_spacing.z;
    };
    W2dKeepAlive self(this);
    // Style callbacks are the screens' code: the loop re-reads the entries
    // after each one.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const BkInt32 e = BkInt32(i);
        const bool any = m_selected >= 0;
        const bool isSelected = any && e == m_selected;
        const bool afterSelected = any && e - 1 == m_selected;  // the entry before this one is selected
        const bool beforeSelected = any && e + 1 == m_selected;
        W2dMenu* entry = m_entries[i];
        if (!isSelected && !afterSelected && !beforeSelected) {
            entry->Hide();
            continue;
        }
        // With no entry before it, the first slot stays empty, so the selected row keeps its
        // place. Selected 0 uses slots 1 and 2; selected 3 puts entries 2, 3 and 4 in slots 0, 1
        // and 2.
        if (isSelected && i == 0)
            advance();
        if (W2dGenericItem* label = entry->GetLabel()) {
            W2dKeepAlive held(label);
            label->Show();
            label->SetPosition(&row);
            label->SetCallback(styles[isSelected ? kStyleSelected : afterSelected ? kStyleAfter : kStyleBefore]);
            label->Activate();
        }
        advance();
    }
}
