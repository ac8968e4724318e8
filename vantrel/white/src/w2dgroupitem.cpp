/*
 * Makes several widgets behave as one by passing operations on to its children. Opening, moving,
 * colouring and the like go through ForEachChild, which holds the group and its children and skips
 * those removed meanwhile, so callbacks may alter the group. SetWidth and SetHeight work out the
 * other side and end in SetSize, which rescales the children just when the fit bit is set.
 * AddChild refuses cycles, on which Holds and the walks rely to end, and both removals finish in
 * EraseChild.
 */
#include "w2dgroupitem.h"

#include "bklink.h"
#include "w2dkeepalive.h"

#include <algorithm>

BK_LINK_HOOK(w2dgroupitem)

W2dGroupItem::W2dGroupItem() = default;

W2dGroupItem::W2dGroupItem(const BkString& name) : W2dGenericItem(name) { m_size = kit::V3d{0.0f, 0.0f, 0.0f}; }

W2dGroupItem::~W2dGroupItem()
{
    // The children leave the member list before the first is released, so code run by a child's
    // deletion sees an empty group.
    std::vector<W2dGenericItem*> children;
    children.swap(m_children);
    for (W2dGenericItem* child : children)
        BkRefCounted::Release(child);
}

template <class Operation>
void W2dGroupItem::ForEachChild(Operation operation)
{
    if (m_children.empty())
        return;
    W2dKeepAlive self(this);
    // The children as they stand now, in a buffer the group keeps from one
    // walk to the next (a walk within this one copies into a fresh one).
    std::vector<W2dGenericItem*> children;
    children.swap(m_walked);
    children.assign(m_children.begin(), m_children.end());
    for (W2dGenericItem* child : children)
        BkRefCounted::AddRef(child);
    // Checked just before the call, as an earlier child's operation may have removed this one. A
    // child added during the walk is not visited.
    for (W2dGenericItem* child : children)
        if (std::find(m_children.begin(), m_children.end(), child) != m_children.end())
            operation(child);
    for (W2dGenericItem* child : children)
        BkRefCounted::Release(child);
    // Clearing keeps the capacity for the next walk and leaves no stale pointers. The group is
    // still held here, so its member can be written.
    children.clear();
    m_walked.swap(children);
}

BkInt32 W2dGroupItem::Open()
{
    W2dGenericItem::Open();
    ForEachChild([](W2dGenericItem* child) { child->Open(); });
    return 1;
}

BkInt32 W2dGroupItem::Show()
{
    W2dGenericItem::Show();
    ForEachChild([](W2dGenericItem* child) { child->Show(); });
    return 1;
}

BkInt32 W2dGroupItem::Activate()
{
    // Held across both steps: the callback may drop the last outside reference, and the walk over
    // the children still needs the group.
    W2dKeepAlive self(this);
    W2dGenericItem::Activate();
    ForEachChild([](W2dGenericItem* child) { child->Activate(); });
    return 1;
}

void W2dGroupItem::Hide()
{
    W2dGenericItem::Hide();
    ForEachChild([](W2dGenericItem* child) { child->Hide(); });
}

BkInt32 W2dGroupItem::Close()
{
    W2dGenericItem::Close();
    ForEachChild([](W2dGenericItem* child) { child->Close(); });
    return 1;
}

BkInt32 W2dGroupItem::SetPosition(const kit::V3d* position)
{
    if (!position)
        return 0;
    // A group going from x 0.1 to 0.3 moves a child at 0.15 to 0.35, so its offset of 0.05 is
    // kept.
    const kit::V3d delta{position->x - m_position.x, position->y - m_position.y, position->z - m_position.z};
    const kit::V3d target = *position;  // the argument may be a child's own position
    ForEachChild([&](W2dGenericItem* child) {
        const kit::V3d p = child->GetPosition();
        const kit::V3d moved{p.x + delta.x, p.y + delta.y, p.z + delta.z};
        child->SetPosition(&moved);
    });
    m_position = target;
    return 1;
}

namespace {
// One axis of a rescale: the child's size and offset from the group's corner
// for the group's size going from `from` to `to`.
void ScaleAxis(float from, float to, float corner, float& size, float& position)
{
    if (from == 0.0f)
        return;  // nothing to scale from: unchanged
    if (to == 0.0f) {
        size = 0.0f;
        position = corner;
        return;
    }
    // Going from 2 to 4 gives r 0.5, so a child of size 1 at offset 0.5 ends with size 2 at offset
    // 1.
    const float r = from / to;
    size = size / r;
    position = corner + (position - corner) / r;
}
}  // namespace

BkInt32 W2dGroupItem::SetSize(const kit::V3d* size)
{
    if (!size)
        return 0;
    const kit::V3d target = *size;
    if ((m_flags & (1u << kFitBit)) && !m_children.empty()) {
        // Old size and corner are copied before the walk, so the children all scale by the same
        // values.
        const kit::V3d old = m_size;
        const kit::V3d corner = m_position;
        ForEachChild([&](W2dGenericItem* child) {
            kit::V3d s = child->GetSize();
            kit::V3d p = child->GetPosition();
            ScaleAxis(old.x, target.x, corner.x, s.x, p.x);
            ScaleAxis(old.y, target.y, corner.y, s.y, p.y);
            ScaleAxis(old.z, target.z, corner.z, s.z, p.z);
            child->SetSize(&s);
            child->SetPosition(&p);
        });
    }
    m_size = target;
    return 1;
}

BkInt32 W2dGroupItem::SetWidth(float width)
{
    kit::V3d size{width, m_size.y, 0.0f};
    // A group of 0.2 by 0.1 in an 800 by 600 window, set to width 0.4, gets height 0.4 x 0.5 x
    // 4/3, about 0.267.
    if (m_size.x != 0.0f)
        size.y = width * (m_size.y / m_size.x) * W2dWindowAspect();
    return SetSize(&size);
}

BkInt32 W2dGroupItem::SetHeight(float height)
{
    kit::V3d size{m_size.x, height, 0.0f};
    if (m_size.y != 0.0f)
        size.x = (m_size.x / m_size.y) * height / W2dWindowAspect();
    return SetSize(&size);
}

BkInt32 W2dGroupItem::SetColours(BkUInt32 topLeft, BkUInt32 topRight, BkUInt32 bottomLeft, BkUInt32 bottomRight)
{
    ForEachChild([&](W2dGenericItem* child) { child->SetColours(topLeft, topRight, bottomLeft, bottomRight); });
    return 1;
}

bool W2dGroupItem::Holds(const W2dGenericItem* item) const
{
    for (const W2dGenericItem* child : m_children) {
        if (child == item)
            return true;
        const auto* group = dynamic_cast<const W2dGroupItem*>(child);
        if (group && group->Holds(item))
            return true;
    }
    return false;
}

BkInt32 W2dGroupItem::AddChild(W2dGenericItem* child)
{
    if (!child)
        return 0;
    // A group under itself would make every walk endless.
    const auto* group = dynamic_cast<const W2dGroupItem*>(child);
    if (child == this || (group && group->Holds(this)))
        return 0;
    const BkString name = child->GetName();
    if (!name.empty())
        for (W2dGenericItem* other : m_children)
            if (other->GetName() == name)
                return 0;
    BkRefCounted::AddRef(child);
    m_children.push_back(child);
    ChildAdded(m_children.size() - 1);
    return 1;
}

void W2dGroupItem::EraseChild(size_t index)
{
    // Unlisted before Close, so a walk in progress skips the child and code run by Close cannot
    // remove it again. The group's reference keeps it alive until the release.
    W2dGenericItem* child = m_children[index];
    m_children.erase(m_children.begin() + std::ptrdiff_t(index));
    ChildErased(index);
    child->Close();
    BkRefCounted::Release(child);
}

BkInt32 W2dGroupItem::RemoveChild(W2dGenericItem* child)
{
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return -1;
    const size_t index = size_t(it - m_children.begin());
    EraseChild(index);
    return BkInt32(index);
}

BkInt32 W2dGroupItem::RemoveChildByName(const BkString& name)
{
    for (size_t i = 0; i < m_children.size(); ++i) {
        if (m_children[i]->GetName() == name) {
            EraseChild(i);
            return BkInt32(i);
        }
    }
    return -1;
}

BkInt32 W2dGroupItem::GetChildCount() const { return BkInt32(m_children.size()); }

BkInt32 W2dGroupItem::SetFlag(BkInt32 bit)
{
    if (bit < 0 || bit > 31)
        return 0;
    m_flags |= 1u << bit;
    // Tests the fit bit, not the bit just set, so setting any valid bit refits a group that
    // already has it.
    if (m_flags & (1u << kFitBit))
        FitToChildren();
    return 1;
}

BkInt32 W2dGroupItem::ClearFlag(BkInt32 bit)
{
    if (bit < 0 || bit > 31)
        return 0;
    m_flags &= ~(1u << bit);
    return 1;
}

BkInt32 W2dGroupItem::FitToChildren()
{
    kit::V3d extent{0.0f, 0.0f, 0.0f};
    for (W2dGenericItem* child : m_children) {
        const kit::V3d p = child->GetPosition();
        const kit::V3d s = child->GetSize();
        // With the group at x 0.1, a child at 0.2 of width 0.3 reaches 0.4. A child lying wholly
        // before the corner gives a negative reach and does not count.
        extent.x = std::max(extent.x, p.x - m_position.x + s.x);
        extent.y = std::max(extent.y, p.y - m_position.y + s.y);
        extent.z = std::max(extent.z, p.z - m_position.z + s.z);
    }
    // The base version is named because this class's SetSize would rescale the children while the
    // fit bit is set.
    return W2dGenericItem::SetSize(&extent);
}
