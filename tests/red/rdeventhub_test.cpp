// The animation event hubs: posting to observers in order, adding twice,
// observers leaving their hubs when destroyed, hubs deleted at shutdown and
// made again by a later post, and observers that add or destroy observers
// while a post is calling them.
#include "rdeventhub.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

W3dAnimObject* Object(uintptr_t n) { return reinterpret_cast<W3dAnimObject*>(n * 16); }

struct Step {
    W3dAnimObject* owner;
    kit::V3d position;
};

class StepWatcher : public RdEventObserver {
public:
    void OnEvent(const RdFootStepEvent& event)
    {
        steps.push_back({event.GetOwner(), event.GetPosition()});
        if (onStep)
            onStep();
    }
    void OnEvent(const RdVantrelSecondEvent& event) { seconds.push_back(event.GetOwner()); }
    // A foot-step subscription, registered and owned.
    EventSubscription* Watch()
    {
        auto* subscription = new RdHubSubscription<RdFootStepHub, StepWatcher>(this);
        subscription->Subscribe();
        AddConnection(subscription);
        return subscription;
    }

    std::vector<Step> steps;
    std::vector<W3dAnimObject*> seconds;
    std::function<void()> onStep;
};

class RdEventHubTest : public testing::Test {
protected:
    void SetUp() override { RdDeleteEventHubs(); }
    void TearDown() override { RdDeleteEventHubs(); }
};

TEST_F(RdEventHubTest, PostingWithoutObserversChangesNothing)
{
    RdEventPoster poster(Object(1));
    poster.PostFootStep({1, 2, 3});
    poster.PostVantrelFirst();
    ASSERT_NE(RdFootStepHub::Get(), nullptr);
    EXPECT_EQ(RdFootStepHub::Get()->GetObservers()->Count(), 0u);
    EXPECT_NE(RdVantrelFirstEventHub::Get(), nullptr);
    EXPECT_EQ(RdVantrelThirdEventHub::Get(), nullptr);
}

TEST_F(RdEventHubTest, EachStepReachesEveryObserverOnceWithItsOwnerAndPosition)
{
    StepWatcher first, second;
    EventSubscription* subscription = first.Watch();
    // Added a second time to the hub: still called once.
    RdFootStepHub::Instance()->GetObservers()->Add(dynamic_cast<EventListener*>(subscription));
    second.Watch();
    EXPECT_EQ(RdFootStepHub::Get()->GetObservers()->Count(), 2u);

    std::vector<int> order;
    first.onStep = [&] { order.push_back(1); };
    second.onStep = [&] { order.push_back(2); };
    RdEventPoster(Object(1)).PostFootStep({1, 0, 2});
    RdEventPoster(Object(2)).PostFootStep({5, 0, 6});
    ASSERT_EQ(first.steps.size(), 2u);
    EXPECT_EQ(first.steps[0].owner, Object(1));
    EXPECT_EQ(first.steps[0].position.z, 2.0f);
    EXPECT_EQ(first.steps[1].owner, Object(2));
    EXPECT_EQ(first.steps[1].position.x, 5.0f);
    EXPECT_EQ(second.steps.size(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2}));
}

TEST_F(RdEventHubTest, EachKindGoesToItsOwnHub)
{
    StepWatcher watcher;
    auto* subscription = new RdHubSubscription<RdVantrelSecondEventHub, StepWatcher>(&watcher);
    subscription->Subscribe();
    watcher.AddConnection(subscription);
    watcher.Watch();
    RdEventPoster poster(Object(3));
    poster.PostVantrelFirst();
    poster.PostVantrelThird();
    EXPECT_TRUE(watcher.seconds.empty());
    EXPECT_TRUE(watcher.steps.empty());
    poster.PostVantrelSecond();
    ASSERT_EQ(watcher.seconds.size(), 1u);
    EXPECT_EQ(watcher.seconds[0], Object(3));
    // The event's own post goes to the same hub.
    RdVantrelSecondEvent(Object(4)).Post();
    EXPECT_EQ(watcher.seconds.size(), 2u);
}

TEST_F(RdEventHubTest, ADestroyedObserverLeavesItsHub)
{
    auto watcher = std::make_unique<StepWatcher>();
    watcher->Watch();
    StepWatcher other;
    other.Watch();
    RdEventPoster(Object(1)).PostFootStep({});
    EXPECT_EQ(watcher->steps.size(), 1u);
    watcher.reset();
    EXPECT_EQ(RdFootStepHub::Get()->GetObservers()->Count(), 1u);
    RdEventPoster(Object(1)).PostFootStep({});
    EXPECT_EQ(other.steps.size(), 2u);
}

TEST_F(RdEventHubTest, ASubscriptionKeptTwiceIsDeletedOnce)
{
    auto watcher = std::make_unique<StepWatcher>();
    EventSubscription* subscription = watcher->Watch();
    watcher->AddConnection(subscription);
    watcher->AddConnection(nullptr);
    EXPECT_EQ(watcher->GetConnections().size(), 3u);
    watcher.reset();  // under AddressSanitizer a second delete would fail here
    EXPECT_EQ(RdFootStepHub::Get()->GetObservers()->Count(), 0u);
}

TEST_F(RdEventHubTest, AfterShutdownObserversFindNoHubAndPostsMakeAFreshOne)
{
    auto watcher = std::make_unique<StepWatcher>();
    watcher->Watch();
    RdDeleteEventHubs();
    EXPECT_EQ(RdFootStepHub::Get(), nullptr);
    // A post after shutdown makes an empty hub: the old observer is not in it.
    RdEventPoster(Object(1)).PostFootStep({});
    EXPECT_TRUE(watcher->steps.empty());
    RdDeleteEventHubs();
    watcher.reset();
    EXPECT_EQ(RdFootStepHub::Get(), nullptr);
    EXPECT_EQ(RdVantrelFirstEventHub::Get(), nullptr);
}

TEST_F(RdEventHubTest, ObserversMadeOrDestroyedDuringAPostAreHandledSafely)
{
    StepWatcher first;
    auto victim = std::make_unique<StepWatcher>();
    std::unique_ptr<StepWatcher> latecomer;
    first.Watch();
    victim->Watch();
    // The first observer destroys the second one and registers a new one.
    first.onStep = [&] {
        if (victim) {
            victim.reset();
            latecomer = std::make_unique<StepWatcher>();
            latecomer->Watch();
        }
    };
    RdEventPoster(Object(1)).PostFootStep({});
    EXPECT_EQ(first.steps.size(), 1u);
    ASSERT_NE(latecomer, nullptr);
    EXPECT_TRUE(latecomer->steps.empty());
    EXPECT_EQ(RdFootStepHub::Get()->GetObservers()->Count(), 2u);
    RdEventPoster(Object(1)).PostFootStep({});
    EXPECT_EQ(first.steps.size(), 2u);
    EXPECT_EQ(latecomer->steps.size(), 1u);

    // An observer that destroys itself while it is called.
    auto self = std::make_unique<StepWatcher>();
    self->Watch();
    self->onStep = [&] { self.reset(); };
    RdEventPoster(Object(1)).PostFootStep({});
    EXPECT_EQ(self, nullptr);
    EXPECT_EQ(RdFootStepHub::Get()->GetObservers()->Count(), 2u);
}

}  // namespace
