// A valued menu that shows three rows: the selected entry on the second row,
// the entry before it above and the entry after it below. Its selection
// stops at the first and the last entry. Row styles: 1 the selected row, 2
// the row after it, 3 the row before it.
#pragma once

#include "w2dvaluedmenu.h"

class W2dListMenu : public W2dValuedMenu {
public:
    static constexpr BkInt32 kStyleAfter = 2;
    static constexpr BkInt32 kStyleBefore = 3;

    explicit W2dListMenu(W2dMenu* parent);

    // The selection moves on, staying on the last entry; laid out at once.
    void Next() override;
    // The selection moves back, staying on the first entry; laid out at once.
    void Previous() override;
    // Lays out only.
    void Show() override;
    // Entries away from the selection are hidden; the three others take the
    // rows from the menu position (the first row stays empty while the first
    // entry is selected).
    void Layout() override;
};
