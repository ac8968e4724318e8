#include "w2dvaluedmenu.h"

#include "bklink.h"
#include "w2dkeepalive.h"
#include "w2dvaluedmenulabel.h"

BK_LINK_HOOK(w2dvaluedmenu)

W2dValuedMenu::W2dValuedMenu(W2dMenu* parent) : W2dMenu(parent) {}

W2dMenu* W2dValuedMenu::Update()
{
    W2dKeepAlive self(this);
    W2dMenu* active = W2dMenu::Update();
    if (!active)
        return nullptr;
    const bool next = IsCommandActive(m_nextValueCommand) != 0;
    if (!next && !IsCommandActive(m_previousValueCommand))
        return active;
    // The value commands act on this menu's row even when the update
    // switched menus; the value's callback may tear down the menu entered.
    W2dMenu* after = HoldAcross(active, [&] {
        if (!RunAction())
            return false;
        next ? NextValue() : PreviousValue();
        return true;
    });
    return self.IsLastHolder() ? nullptr : after;
}

void W2dValuedMenu::SetNextValueCommand(const BkString& name) { m_nextValueCommand = name; }

void W2dValuedMenu::SetPreviousValueCommand(const BkString& name) { m_previousValueCommand = name; }

BkInt32 W2dValuedMenu::StepValue(bool forward)
{
    W2dMenu* entry = GetSelected();
    W2dValuedMenuLabel* label = entry ? BkCast<W2dValuedMenuLabel>(entry->GetLabel()) : nullptr;
    if (!label)
        return 0;
    // The value's callback is the screens' code and may tear the menu down.
    W2dKeepAlive held(label);
    if (!(forward ? label->NextValue() : label->PreviousValue()))
        return 0;
    return label->ApplyValue();
}

BkInt32 W2dValuedMenu::NextValue() { return StepValue(true); }

BkInt32 W2dValuedMenu::PreviousValue() { return StepValue(false); }
