/*
 * Carries each animation event from its poster to the listeners of the hub for its kind.
 * RdEventPoster builds a temporary event naming its owner, the event's Post fetches its hub's
 * list, and the list calls OnEvent before the temporary dies, so the whole trip runs inside the
 * poster's call. The lists cope with changes made by listeners by counting the walks in progress.
 */
#include "rdeventhub.h"

#include "bklink.h"

#include <algorithm>

BK_LINK_HOOK(rdeventhub)

EventListener::~EventListener() = default;
EventSubscription::~EventSubscription() = default;
RdEventRecord::~RdEventRecord() = default;

RdObserverList::~RdObserverList() = default;

void RdObserverList::Add(EventListener* listener)
{
    if (Contains(listener))
        return;
    m_listeners.push_back(listener);
}

void RdObserverList::Remove(EventListener* listener)
{
    if (m_walks > 0) {
        // The walk goes by index: the entry is blanked and dropped once the
        // walk is over.
        std::replace(m_listeners.begin(), m_listeners.end(), listener, static_cast<EventListener*>(nullptr));
        return;
    }
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void RdObserverList::Post(const RdEventRecord* event)
{
    ++m_walks;
    // Listeners added by a listener wait for the next event.
    const size_t count = m_listeners.size();
    for (size_t i = 0; i < count; ++i)
        if (EventListener* listener = m_listeners[i])
            listener->OnEvent(event);
    // Only the outermost walk drops the blanks, because a listener may post again and an erase in
    // the inner walk would shift the entries under the outer index. With A, B, C listed and B
    // removed while A is called, the list is A, null, C until the end, so C is still found at
    // index 2.
    if (--m_walks == 0)
        m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), nullptr), m_listeners.end());
}

size_t RdObserverList::Count() const
{
    return size_t(std::count_if(m_listeners.begin(), m_listeners.end(), [](EventListener* l) { return l != nullptr; }));
}

bool RdObserverList::Contains(const EventListener* listener) const
{
    return listener && std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

void RdFootStepEvent::Post() const { RdFootStepHub::Instance()->GetObservers()->Post(this); }
void RdVantrelFirstEvent::Post() const { RdVantrelFirstEventHub::Instance()->GetObservers()->Post(this); }
void RdVantrelSecondEvent::Post() const { RdVantrelSecondEventHub::Instance()->GetObservers()->Post(this); }
void RdVantrelThirdEvent::Post() const { RdVantrelThirdEventHub::Instance()->GetObservers()->Post(this); }

void RdDeleteEventHubs()
{
    // Get is used here because Instance would create a missing hub just to delete it.
    delete RdFootStepHub::Get();
    delete RdVantrelFirstEventHub::Get();
    delete RdVantrelSecondEventHub::Get();
    delete RdVantrelThirdEventHub::Get();
}

void RdEventPoster::PostFootStep(const kit::V3d& position) const { RdFootStepEvent(position, m_owner).Post(); }
void RdEventPoster::PostVantrelFirst() const { RdVantrelFirstEvent(m_owner).Post(); }
void RdEventPoster::PostVantrelSecond() const { RdVantrelSecondEvent(m_owner).Post(); }
void RdEventPoster::PostVantrelThird() const { RdVantrelThirdEvent(m_owner).Post(); }

RdEventObserver::~RdEventObserver()
{
    // The member is emptied first, so the list is already clear while the subscriptions'
    // destructors run.
    std::vector<EventSubscription*> connections;
    connections.swap(m_connections);
    // A subscription added twice is still deleted once.
    for (size_t i = 0; i < connections.size(); ++i)
        if (std::find(connections.begin(), connections.begin() + std::ptrdiff_t(i), connections[i]) ==
            connections.begin() + std::ptrdiff_t(i))
            delete connections[i];
}

void RdEventObserver::AddConnection(EventSubscription* subscription) { m_connections.push_back(subscription); }
