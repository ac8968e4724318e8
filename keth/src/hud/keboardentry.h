// A board item that owns one 2D screen item in the renderer's main screen
// list: the HUD's gauges, texts and icons and the objectives' lines.
#pragma once

#include "grboard.h"

class S2dItem;

class KeBoardEntry : public GrBoardItem {
public:
    explicit KeBoardEntry(const BkString& name) : GrBoardItem(name) {}
    // The item leaves the main screen list and is released.
    ~KeBoardEntry() override;

    // 0 for a null item. Else the held item leaves the main list and is
    // released, the new one is held (one reference) and inserted; 1.
    BkInt32 SetItem(S2dItem* item);
    // Shown, and the item visible.
    BkInt32 Show() override;
    // Not shown unless locked; the item invisible in every case.
    BkInt32 Hide() override;

    S2dItem* GetItem() const { return m_item; }

private:
    void DropItem();

    S2dItem* m_item = nullptr;  // one reference
};
