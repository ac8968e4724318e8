// Stack widgets: a group that lays its children out in rows of the first
// child's height, across the group's width. Children that do not fit in the
// group's height are dropped, oldest (first) first.
#pragma once

#include "w2dgroupitem.h"

class W2dNamedItem : public W2dGroupItem {
public:
    explicit W2dNamedItem(const BkString& name);

    // The group's AddChild; an added child is opened and shown and the stack
    // laid out again.
    BkInt32 AddChild(W2dGenericItem* child) override;
    // The group's RemoveChildByName, then the layout when a child went.
    BkInt32 RemoveChildByName(const BkString& name) override;

    // 1: the first child sits on the bottom row and each later one a row
    // above; 0: the rows run downwards and the last child's top lies on the
    // group's bottom edge.
    virtual void SetDirection(BkInt32 direction);
    virtual void Layout();
    // Removes the first child (by its name, through the group); its former
    // index, or -1.
    virtual BkInt32 RemoveFirst();

    BkInt32 GetDirection() const { return m_direction; }

protected:
    BkInt32 m_direction = 1;
};
