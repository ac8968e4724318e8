/*
 * Ties a widget to one 2D screen item, whose existence marks the widget as open. AttachItem takes
 * a reference and lists the item with the renderer; DropItem undoes both, from Close or the
 * destructor. In between, the setters store a value in the base and PlaceItem puts the whole
 * rectangle on the item.
 */
#include "w2dsurfacegraphicitem.h"

#include "bklink.h"
#include "s2ditem.h"
#include "s2ditemlist.h"
#include "wrenderer.h"

BK_LINK_HOOK(w2dsurfacegraphicitem)

BK_IMPLEMENT_CLASS(W2dSurfaceGraphicItem, W2dGenericItem)

namespace {
S2dItemList* MainList()
{
    // Without a renderer the list steps are skipped, but the reference is still taken and
    // released.
    WRenderer* renderer = WRenderer::Get();
    return renderer ? renderer->GetScreenItems() : nullptr;
}
}  // namespace

W2dSurfaceGraphicItem::W2dSurfaceGraphicItem() = default;

W2dSurfaceGraphicItem::~W2dSurfaceGraphicItem() { DropItem(); }

void W2dSurfaceGraphicItem::AttachItem(S2dItem* item)
{
    // Overwrites the pointer without releasing an earlier item, so Open must have checked that
    // there is none.
    m_item = item;
    BkRefCounted::AddRef(item);
    if (S2dItemList* list = MainList())
        list->Insert(item);
    W2dGenericItem::Open();
}

void W2dSurfaceGraphicItem::DropItem()
{
    if (!m_item)
        return;
    S2dItem* item = m_item;
    // Cleared first, so the widget already counts as closed while the item is removed and
    // released.
    m_item = nullptr;
    if (S2dItemList* list = MainList())
        list->Remove(item);
    BkRefCounted::Release(item);
}

void W2dSurfaceGraphicItem::PlaceItem()
{
    // Has no null test of its own; callers check m_item first.
    m_item->SetRect(m_position.x, m_position.y, m_size.x, m_size.y);
}

BkInt32 W2dSurfaceGraphicItem::Show()
{
    if (!m_item)
        return 0;
    W2dGenericItem::Show();
    m_item->m_visible = 1;
    return 1;
}

void W2dSurfaceGraphicItem::Hide()
{
    if (!m_item)
        return;
    W2dGenericItem::Hide();
    m_item->m_visible = 0;
}

BkInt32 W2dSurfaceGraphicItem::Close()
{
    if (!m_item)
        return 0;
    W2dGenericItem::Close();
    DropItem();
    return 1;
}

BkInt32 W2dSurfaceGraphicItem::SetPosition(const kit::V3d* position)
{
    // The item is tested first, so a closed widget does not even store the position.
    if (!m_item || !W2dGenericItem::SetPosition(position))
        return 0;
    PlaceItem();
    return 1;
}

BkInt32 W2dSurfaceGraphicItem::SetSize(const kit::V3d* size)
{
    if (!m_item || !W2dGenericItem::SetSize(size))
        return 0;
    PlaceItem();
    return 1;
}

BkInt32 W2dSurfaceGraphicItem::SetColours(BkUInt32 topLeft, BkUInt32 topRight, BkUInt32 bottomLeft,
                                          BkUInt32 bottomRight)
{
    if (!m_item)
        return 0;
    m_item->SetColours(topLeft, topRight, bottomLeft, bottomRight);
    return 1;
}

kit::V3d W2dSurfaceGraphicItem::GetSize() const
{
    if (!m_item)
        return kit::V3d{0.0f, 0.0f, 0.0f};
    return kit::V3d{m_item->m_width, m_item->m_height, 0.0f};
}

BkInt32 W2dSurfaceGraphicItem::SetPriority(BkInt32 priority)
{
    // The item takes its priority when it is created, so a later change would not reach it.
    if (m_item)
        return 0;
    m_priority = priority;
    return 1;
}

BkInt32 W2dSurfaceGraphicItem::GetPriority() const { return m_priority; }
