/*
 * Keeps a vector of game-clock stamps parallel to the children and removes children from the front
 * once they are too old. The ChildAdded and ChildErased hooks maintain the vector, so Activate can
 * take the front stamp as the first child's.
 */
#include "w2dtimedlist.h"

#include "bkconvert.h"
#include "bklink.h"
#include "w2dkeepalive.h"

BK_LINK_HOOK(w2dtimedlist)

W2dTimedList::W2dTimedList(const BkString& name) : W2dNamedItem(name) {}

void W2dTimedList::ChildAdded(size_t index)
{
    m_stamps.insert(m_stamps.begin() + std::ptrdiff_t(index), W2dGameNow());
}

void W2dTimedList::ChildErased(size_t index)
{
    if (index < m_stamps.size())
        m_stamps.erase(m_stamps.begin() + std::ptrdiff_t(index));
}

BkInt32 W2dTimedList::AddChild(W2dGenericItem* child) { return W2dNamedItem::AddChild(child) ? 1 : 0; }

BkInt32 W2dTimedList::RemoveChildByName(const BkString& name)
{
    return W2dNamedItem::RemoveChildByName(name) >= 0 ? 1 : 0;
}

BkInt32 W2dTimedList::RemoveFirst() { return W2dNamedItem::RemoveFirst(); }

BkInt32 W2dTimedList::SetLifetime(float seconds)
{
    m_lifetime = seconds;
    return 1;
}

BkInt32 W2dTimedList::Activate()
{
    W2dKeepAlive self(this);
    W2dGroupItem::Activate();
    if (m_stamps.empty() || !(m_lifetime > 0.0f))
        return 1;
    const BkInt64 lifetime = BkSaturateToInt64(double(m_lifetime) * double(W2dGameFrequency()));
    const BkInt64 now = W2dGameNow();
    while (!m_children.empty() && !m_stamps.empty()) {
        // An age equal to the lifetime still stays: with 2000 ticks allowed, 2000 is kept and 2001
        // goes.
        if (now - m_stamps.front() <= lifetime)
            break;
        // A failed removal must end the loop, or the same front stamp would be tested again.
        if (RemoveFirst() < 0)
            break;
        Layout();
    }
    return 1;
}
