// Animation event hubs: the events that leave the animation system (a foot
// touching the ground, and three generic events) go out through four global
// hubs, one per kind. The channel manager posts them through the poster of
// the object's animation controller; observers anywhere register with a hub
// and receive every event of its kind from every animated object, each
// event naming the object it came from.
//
// Posting walks the hub's observers in registration order and calls each one
// synchronously. Observers should not add or remove observers of the hub
// they are being called from; when one does anyway, an observer removed
// during the walk is not called any more, and one added during the walk is
// called from the next event on.
#pragma once

#include "kit/types.h"

#include <cstddef>
#include <vector>

class W3dAnimObject;
class RdEventRecord;

// The listener interface of the skill layer: receives each event posted to
// the hubs it is registered with.
class EventListener {
public:
    virtual ~EventListener();
    virtual void OnEvent(const RdEventRecord* event) = 0;
};

// The subscription interface of the skill layer: one listener's membership
// of one hub.
class EventSubscription {
public:
    virtual ~EventSubscription();
    // Adds the listener to its hub, creating the hub when needed.
    virtual void Subscribe() = 0;
    // Takes the listener off its hub when the hub exists.
    virtual void Unsubscribe() = 0;
};

// The observer list of a hub.
class RdObserverList {
public:
    RdObserverList() = default;
    virtual ~RdObserverList();
    RdObserverList(const RdObserverList&) = delete;
    RdObserverList& operator=(const RdObserverList&) = delete;

    // Appends the listener unless it is already listed.
    virtual void Add(EventListener* listener);
    // Erases every entry equal to the listener.
    virtual void Remove(EventListener* listener);
    // Calls OnEvent of every listener, in list order, with the event.
    virtual void Post(const RdEventRecord* event);

    size_t Count() const;
    bool Contains(const EventListener* listener) const;

private:
    std::vector<EventListener*> m_listeners;  // null: removed during a walk
    int m_walks = 0;
};

// An event: it lives on the poster's stack for one post; observers read it
// while they are called and must not keep its address.
class RdEventRecord {
public:
    explicit RdEventRecord(W3dAnimObject* owner) : m_owner(owner) {}
    virtual ~RdEventRecord();
    // Posts the event to its own hub (creating the hub when needed).
    virtual void Post() const = 0;

    W3dAnimObject* GetOwner() const { return m_owner; }

private:
    W3dAnimObject* m_owner;
};

// A foot touched the ground at a world position.
class RdFootStepEvent : public RdEventRecord {
public:
    RdFootStepEvent(const kit::V3d& position, W3dAnimObject* owner) : RdEventRecord(owner), m_position(position) {}
    void Post() const override;
    const kit::V3d& GetPosition() const { return m_position; }

private:
    kit::V3d m_position;
};

class RdVantrelFirstEvent : public RdEventRecord {
public:
    using RdEventRecord::RdEventRecord;
    void Post() const override;
};

class RdVantrelSecondEvent : public RdEventRecord {
public:
    using RdEventRecord::RdEventRecord;
    void Post() const override;
};

class RdVantrelThirdEvent : public RdEventRecord {
public:
    using RdEventRecord::RdEventRecord;
    void Post() const override;
};

// One hub per event kind: a singleton holding an observer list, created on
// first use; deleting it deletes its list and clears the singleton, and a
// later Instance makes a fresh, empty hub.
template <class EventType>
class RdAnimEventHub {
public:
    using Event = EventType;

    static RdAnimEventHub* Instance()
    {
        if (!s_instance)
            s_instance = new RdAnimEventHub();
        return s_instance;
    }
    // The hub, or null when there is none (never creates).
    static RdAnimEventHub* Get() { return s_instance; }

    virtual ~RdAnimEventHub()
    {
        delete m_observers;
        if (s_instance == this)
            s_instance = nullptr;
    }
    RdAnimEventHub(const RdAnimEventHub&) = delete;
    RdAnimEventHub& operator=(const RdAnimEventHub&) = delete;

    RdObserverList* GetObservers() const { return m_observers; }

private:
    RdAnimEventHub() : m_observers(new RdObserverList()) {}

    RdObserverList* m_observers;
    static inline RdAnimEventHub* s_instance = nullptr;
};

using RdFootStepHub = RdAnimEventHub<RdFootStepEvent>;
using RdVantrelFirstEventHub = RdAnimEventHub<RdVantrelFirstEvent>;
using RdVantrelSecondEventHub = RdAnimEventHub<RdVantrelSecondEvent>;
using RdVantrelThirdEventHub = RdAnimEventHub<RdVantrelThirdEvent>;

// Deletes the four hubs (the front end's shutdown).
void RdDeleteEventHubs();

// What an animation controller hands its channel manager to post events: the
// animated object that owns the controller, copied into every event.
class RdEventPoster {
public:
    explicit RdEventPoster(W3dAnimObject* owner = nullptr) : m_owner(owner) {}

    W3dAnimObject* GetOwner() const { return m_owner; }
    void SetOwner(W3dAnimObject* owner) { m_owner = owner; }

    // Builds the event and posts it to its hub, creating the hub when needed.
    void PostFootStep(const kit::V3d& position) const;
    void PostVantrelFirst() const;
    void PostVantrelSecond() const;
    void PostVantrelThird() const;

private:
    W3dAnimObject* m_owner;
};

// The base of objects that watch hubs: it owns the subscriptions added to it
// and deletes them, in the order they were added, when it is destroyed, so
// that each leaves its hub (a subscription added twice is deleted once).
class RdEventObserver {
public:
    RdEventObserver() = default;
    virtual ~RdEventObserver();
    RdEventObserver(const RdEventObserver&) = delete;
    RdEventObserver& operator=(const RdEventObserver&) = delete;

    // Appends the subscription; the observer owns it from now on. No check
    // for one already in the list.
    void AddConnection(EventSubscription* subscription);
    const std::vector<EventSubscription*>& GetConnections() const { return m_connections; }

private:
    std::vector<EventSubscription*> m_connections;
};

// A subscription of an observer to one hub: its listener part forwards each
// event, as the hub's event type, to Observer::OnEvent. Its destruction takes
// it off its hub when the hub exists (and never creates one).
template <class Hub, class Observer>
class RdHubSubscription : public EventSubscription, public EventListener {
public:
    explicit RdHubSubscription(Observer* observer) : m_observer(observer) {}
    ~RdHubSubscription() override { Unsubscribe(); }

    void Subscribe() override { Hub::Instance()->GetObservers()->Add(this); }
    void Unsubscribe() override
    {
        if (Hub* hub = Hub::Get())
            hub->GetObservers()->Remove(this);
    }
    void OnEvent(const RdEventRecord* event) override
    {
        m_observer->OnEvent(*static_cast<const typename Hub::Event*>(event));
    }

    Observer* GetObserver() const { return m_observer; }

private:
    Observer* m_observer;
};
