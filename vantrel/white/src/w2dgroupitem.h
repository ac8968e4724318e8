// Group widgets: children held in insertion order (one reference each), to
// which opening, showing, activating, hiding, closing, moving and colouring
// pass on. With flag bit 1 (value 2) the group fits itself to its children
// and a size change rescales them with it.
#pragma once

#include "w2dgenericitem.h"

#include <vector>

class W2dGroupItem : public W2dGenericItem {
public:
    static constexpr BkInt32 kFitBit = 1;

    // Size (1, 1, 1), as every widget.
    W2dGroupItem();
    // Size (0, 0, 0).
    explicit W2dGroupItem(const BkString& name);
    // Every child loses the group's reference.
    ~W2dGroupItem() override;

    // The group's own operation, then the same on every child (results
    // ignored); 1.
    BkInt32 Open() override;
    BkInt32 Show() override;
    BkInt32 Activate() override;
    void Hide() override;
    BkInt32 Close() override;
    // Moves every child by the group's displacement.
    BkInt32 SetPosition(const kit::V3d* position) override;
    // With the fit bit set, the children scale with the group about its
    // corner. An axis whose old size is 0 leaves the children unchanged on
    // it; an axis whose new size is 0 collapses them onto the corner.
    BkInt32 SetSize(const kit::V3d* size) override;
    // Width w, height w x (height / width) x window aspect, depth 0; a zero
    // width keeps the height.
    BkInt32 SetWidth(float width) override;
    // Height h, width (width / height) x h / window aspect, depth 0; a zero
    // height keeps the width.
    BkInt32 SetHeight(float height) override;
    BkInt32 SetColours(BkUInt32 topLeft, BkUInt32 topRight, BkUInt32 bottomLeft, BkUInt32 bottomRight) override;

    // 0 for null, the group itself, a group that holds it (at any depth),
    // or when the child's non-empty name is taken in the group; else
    // appended with one reference held.
    virtual BkInt32 AddChild(W2dGenericItem* child);
    // Closes, unlists and releases the child; its former index, or -1.
    virtual BkInt32 RemoveChild(W2dGenericItem* child);
    // The same for the first child of that name (the empty name included).
    virtual BkInt32 RemoveChildByName(const BkString& name);
    virtual BkInt32 GetChildCount() const;
    // Sets bit n (0 to 31; 0 for any other); with the fit bit set the group
    // fits itself to its children at once.
    virtual BkInt32 SetFlag(BkInt32 bit);
    virtual BkInt32 ClearFlag(BkInt32 bit);
    // The group's size becomes the largest extent of its children from its
    // position on each axis; the children are not rescaled.
    virtual BkInt32 FitToChildren();

    // True when the item is a child of this group or of a group below it.
    bool Holds(const W2dGenericItem* item) const;
    BkUInt32 GetFlags() const { return m_flags; }
    const std::vector<W2dGenericItem*>& GetChildren() const { return m_children; }

protected:
    // Called after a child joined the vector at `index`, and after the child
    // at `index` left it, so that lists kept beside the children stay in step.
    virtual void ChildAdded(size_t index) { (void)index; }
    virtual void ChildErased(size_t index) { (void)index; }
    // Unlists the child at `index`, closes it and drops the group's reference.
    void EraseChild(size_t index);

    BkUInt32 m_flags = 0;
    std::vector<W2dGenericItem*> m_children;  // one reference each
    std::vector<W2dGenericItem*> m_walked;    // ForEachChild's buffer (no references)

private:
    // Runs `operation` on a held copy of the children: callbacks may remove
    // children from the group while it walks them.
    template <class Operation>
    void ForEachChild(Operation operation);
};
