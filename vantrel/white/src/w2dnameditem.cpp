/*
 * Stacks a group's children in rows as tall as the first child, dropping children from the front
 * while the stack is taller than the group. Adding or removing a child by name ends in Layout;
 * RemoveFirst calls the group's removal directly, so Layout can use it without re-entering itself.
 */
#include "w2dnameditem.h"

#include "bklink.h"

BK_LINK_HOOK(w2dnameditem)

W2dNamedItem::W2dNamedItem(const BkString& name) : W2dGroupItem(name) {}

BkInt32 W2dNamedItem::AddChild(W2dGenericItem* child)
{
    const BkInt32 result = W2dGroupItem::AddChild(child);
    if (result) {
        // Opened before Layout, because a surface widget reports a zero size and refuses a
        // rectangle until it is open.
        child->Open();
        child->Show();
        Layout();
    }
    return result;
}

BkInt32 W2dNamedItem::RemoveChildByName(const BkString& name)
{
    const BkInt32 index = W2dGroupItem::RemoveChildByName(name);
    if (index >= 0)
        Layout();
    return index;
}

void W2dNamedItem::SetDirection(BkInt32 direction) { m_direction = direction; }

BkInt32 W2dNamedItem::RemoveFirst()
{
    if (m_children.empty())
        return -1;
    return W2dGroupItem::RemoveChildByName(m_children.front()->GetName());
}

void W2dNamedItem::Layout()
{
    if (m_children.empty())
        return;
    const float a = m_children.front()->GetSize().y;
    const float top = m_position.y;
    const float bottom = m_position.y + m_size.y;
    // Drop the oldest rows that do not fit.
    float d = bottom - float(m_children.size()) * a;
    // Example: top 0, bottom 1 and five rows of 0.25 give d = -0.25; one drop brings it to 0 and
    // the loop stops.
    while (d < top && !m_children.empty()) {
        if (RemoveFirst() < 0)
            break;
        d += a;
    }
    const size_t n = m_children.size();
    const float start = bottom - float(n) * a;
    const kit::V3d size{m_size.x, a, 0.0f};
    for (size_t k = 0; k < m_children.size(); ++k) {
        const float y = m_direction == 0 ? start + float(k + 1) * a : bottom - float(k + 1) * a;
        const kit::V3d position{m_position.x, y, 0.0f};
        m_children[k]->SetPosition(&position);
        m_children[k]->SetSize(&size);
    }
}
