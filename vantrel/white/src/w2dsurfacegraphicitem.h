// Surface widgets: a widget shown through one 2D screen item, which the
// widget creates when it opens, puts into the renderer's main screen item
// list and removes and releases when it closes. Every operation acts only
// while the widget is open (its item exists): otherwise it answers 0 and
// changes nothing.
#pragma once

#include "w2dgenericitem.h"

class S2dItem;

class W2dSurfaceGraphicItem : public W2dGenericItem {
    BK_DECLARE_CLASS(W2dSurfaceGraphicItem)
public:
    W2dSurfaceGraphicItem();
    // An open widget's item leaves the screen list with it.
    ~W2dSurfaceGraphicItem() override;

    // Creates the screen item and inserts it into the main list; 0 when open.
    BkInt32 Open() override = 0;
    // The base state and the item's visible flag.
    BkInt32 Show() override;
    void Hide() override;
    // The base Close; the item leaves the main list and is released.
    BkInt32 Close() override;
    // The stored value, then the item's rectangle from the stored position
    // and size.
    BkInt32 SetPosition(const kit::V3d* position) override;
    BkInt32 SetSize(const kit::V3d* size) override;
    BkInt32 SetColours(BkUInt32 topLeft, BkUInt32 topRight, BkUInt32 bottomLeft, BkUInt32 bottomRight) override;
    // (width, height, 0) of the item's rectangle, clipped to the screen.
    kit::V3d GetSize() const override;

    // The priority the item gets at opening: 0 once open, else stored and 1.
    virtual BkInt32 SetPriority(BkInt32 priority);
    virtual BkInt32 GetPriority() const;

    S2dItem* GetScreenItem() const { return m_item; }
    BkInt32 IsOpen() const { return m_item ? 1 : 0; }

protected:
    // Takes the new item (one reference), inserts it into the renderer's
    // main list and clears closed; the open operations end with it.
    void AttachItem(S2dItem* item);
    // Puts the stored rectangle on the item.
    void PlaceItem();

    S2dItem* m_item = nullptr;  // one reference; null while not open
    BkInt32 m_priority = 0;

private:
    // Out of the main list and released.
    void DropItem();
};
