/*
 * Keeps the base state of a widget and runs its activation. Activate calls the callback first and
 * then updates the active listeners, holding the widget and the listeners so that either may be
 * removed on the way; the closed and hidden flags do not stop it. A new widget starts closed and
 * hidden. A listed listener carries one reference, taken in AddListener and dropped by
 * RemoveListener, Close or destruction, so a widget opened again after Close has no listeners
 * until some are added.
 */
#include "w2dgenericitem.h"

#include "bkapplication.h"
#include "bkgametimer.h"
#include "bklink.h"
#include "s2ditem.h"
#include "w2dkeepalive.h"

#include <algorithm>

BK_LINK_HOOK(w2dgenericitem)

BK_IMPLEMENT_CLASS(W2dGenericItem, BkRoot)

BkInt64 W2dGameNow()
{
    BkGameTimer* clock = BkGameTimer::Instance();
    // Without a clock, time stands at 0.
    return clock ? clock->m_total : 0;
}

BkInt64 W2dGameFrequency() { return S2dFrequency(); }

float W2dWindowAspect()
{
    BkInt32 width = kBkAppClientWidth;
    BkInt32 height = kBkAppClientHeight;
    if (BkApplication* app = BkGetApplication()) {
        // Both sides must be positive, so a zero height never reaches the division below and a
        // half-filled pair is not mixed with the defaults.
        if (app->m_displaySettings.m_windowWidth > 0 && app->m_displaySettings.m_windowHeight > 0) {
            width = app->m_displaySettings.m_windowWidth;
            height = app->m_displaySettings.m_windowHeight;
        }
    }
    return float(width) / float(height);
}

W2dGenericItem::W2dGenericItem() = default;

W2dGenericItem::W2dGenericItem(const BkString& name) { m_name = name; }

W2dGenericItem::~W2dGenericItem()
{
    // Derived parts are gone here: only the base state is closed.
    if (!m_closed) {
        m_hidden = 1;
        m_closed = 1;
    }
    ReleaseListeners();
}

BkInt32 W2dGenericItem::Open()
{
    m_closed = 0;
    return 1;
}

BkInt32 W2dGenericItem::Show()
{
    m_hidden = 0;
    return 1;
}

void W2dGenericItem::Hide() { m_hidden = 1; }

BkInt32 W2dGenericItem::Activate()
{
    // The callback and the listeners may remove listeners, close the widget
    // or drop its last reference: walk a held copy and update only those
    // still listed.
    W2dKeepAlive self(this);
    // The callback runs before the list is looked at, so listeners it adds are updated in this
    // same activation.
    if (m_callback)
        m_callback(this);
    if (m_listeners.empty())
        return 1;
    std::vector<W2dListener*> listeners = m_listeners;
    for (W2dListener* listener : listeners)
        BkRefCounted::AddRef(listener);
    for (W2dListener* listener : listeners) {
        // A listener removed by an earlier one is skipped, and one added during the walk waits for
        // the next activation.
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
            continue;
        if (listener->IsActive())
            listener->Update(this);
    }
    for (W2dListener* listener : listeners)
        BkRefCounted::Release(listener);
    return 1;
}

BkInt32 W2dGenericItem::Close()
{
    // Hide is virtual, so a derived widget's own hiding runs here; the destructor cannot reach it
    // and sets the flag itself.
    if (!m_hidden)
        Hide();
    m_closed = 1;
    ReleaseListeners();
    return 1;
}

void W2dGenericItem::ReleaseListeners()
{
    // The member list is empty before the first release, so code run by a listener's deletion
    // finds nothing left to release twice.
    std::vector<W2dListener*> listeners;
    listeners.swap(m_listeners);
    for (W2dListener* listener : listeners)
        BkRefCounted::Release(listener);
}

BkInt32 W2dGenericItem::SetPosition(const kit::V3d* position)
{
    if (!position)
        return 0;
    m_position = *position;
    return 1;
}

BkInt32 W2dGenericItem::SetSize(const kit::V3d* size)
{
    if (!size)
        return 0;
    m_size = *size;
    return 1;
}

BkInt32 W2dGenericItem::SetWidth(float width)
{
    m_size.x = width;
    return 1;
}

BkInt32 W2dGenericItem::SetHeight(float height)
{
    m_size.y = height;
    return 1;
}

BkInt32 W2dGenericItem::SetColours(BkUInt32, BkUInt32, BkUInt32, BkUInt32) { return 0; }

BkInt32 W2dGenericItem::SetColour(BkUInt32 colour) { return SetColours(colour, colour, colour, colour); }

BkString W2dGenericItem::GetName() const { return m_name; }

kit::V3d W2dGenericItem::GetPosition() const { return m_position; }

kit::V3d W2dGenericItem::GetSize() const { return m_size; }

void W2dGenericItem::SetCallback(W2dActivationCallback callback) { m_callback = callback; }

W2dActivationCallback W2dGenericItem::GetCallback() const { return m_callback; }

BkInt32 W2dGenericItem::AddListener(W2dListener* listener)
{
    if (!listener || std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
        return 0;
    BkRefCounted::AddRef(listener);
    m_listeners.push_back(listener);
    return 1;
}

BkInt32 W2dGenericItem::RemoveListener(W2dListener* listener)
{
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        return 0;
    m_listeners.erase(it);
    BkRefCounted::Release(listener);
    return 1;
}
