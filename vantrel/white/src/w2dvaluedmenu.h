// A menu whose selected row can change a value (on and off of a preference,
// for example) with two more commands, "MENU_NEXT_VALUE" and
// "MENU_PREVIOUS_VALUE". Its rows are valued menu labels.
#pragma once

#include "w2dmenu.h"

class W2dValuedMenu : public W2dMenu {
public:
    explicit W2dValuedMenu(W2dMenu* parent);

    // The menu's update; unless it answered null, then a value command on
    // this menu's selected row. Answers the menu's update.
    W2dMenu* Update() override;

    virtual void SetNextValueCommand(const BkString& name);
    virtual void SetPreviousValueCommand(const BkString& name);
    // The selected row's label, when it is a valued menu label, moves to its
    // next (previous) value; when it moved, the answer of applying the value.
    // 0 in every other case.
    virtual BkInt32 NextValue();
    virtual BkInt32 PreviousValue();

protected:
    BkString m_nextValueCommand = "MENU_NEXT_VALUE";
    BkString m_previousValueCommand = "MENU_PREVIOUS_VALUE";

private:
    // Moves the selected label's value one way and applies it.
    BkInt32 StepValue(bool forward);
};
