/*
 * Ties a screen item's place in the main screen list to this entry's ownership of it, and mirrors
 * the entry's shown state into the item's visible flag.
 */
#include "hud/keboardentry.h"
#include "hud/kehudlinks.h"

#include "bklink.h"
#include "s2ditem.h"
#include "s2ditemlist.h"
#include "wrenderer.h"

BK_LINK_HOOK(keboardentry)

KeBoardEntry::~KeBoardEntry() { DropItem(); }

void KeBoardEntry::DropItem()
{
    if (!m_item)
        return;
    // The item leaves the list while this entry's reference still keeps it alive.
    if (S2dItemList* list = KeMainScreenList())
        list->Remove(m_item);
    BkRefCounted::Release(m_item);
    m_item = nullptr;
}

BkInt32 KeBoardEntry::SetItem(S2dItem* item)
{
    if (!item)
        return 0;
    DropItem();
    BkRefCounted::AddRef(item);
    m_item = item;
    if (S2dItemList* list = KeMainScreenList())
        list->Insert(item);
    return 1;
}

BkInt32 KeBoardEntry::Show()
{
    GrBoardItem::Show();
    if (m_item)
        m_item->m_visible = 1;
    return 1;
}

BkInt32 KeBoardEntry::Hide()
{
    GrBoardItem::Hide();
    if (m_item)
        m_item->m_visible = 0;
    return 1;
}
