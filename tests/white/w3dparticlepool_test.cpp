// The shared particle ring: taking, recycling a full ring, freeing finished
// elements oldest first, and the gates on inactive pools and invisible owners.
#include "particles_testutil.h"

#include <deque>
#include <random>

using particletest::FillingEmitter;
using particletest::ParticleTest;
using particletest::TestElement;

namespace {

using TestPool = W3dParticlePool<TestElement>;

class PoolTest : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        m_emitter = FillingEmitter::Make();
    }
    // The pool is shut down first, because its live elements still name the emitter as their
    // owner.
    void TearDown() override
    {
        m_pool.Shutdown();
        BkRefCounted::Release(m_emitter);
        ParticleTest::TearDown();
    }
    // The live elements, oldest first.
    std::vector<TestElement*> Live()
    {
        std::vector<TestElement*> out;
        m_pool.ForEachLive([&](TestElement& e) { out.push_back(&e); });
        return out;
    }

    TestPool m_pool;
    FillingEmitter* m_emitter = nullptr;
};

// The ring keeps one position empty, so a capacity of 10 gives room for 9. The ninth element fits,
// and from there a request can only succeed through recycling.
TEST_F(PoolTest, ARingOfTenHoldsNineAndAFullRingBelowFractionOneTakesNothingForOne)
{
    ASSERT_EQ(m_pool.Init(10, 0.7f), 1);
    EXPECT_EQ(m_pool.Take(9, m_emitter), 9u);
    EXPECT_EQ(m_pool.GetLiveCount(), 9u);
    // trunc(1 x 0.7) = 0: nothing stopped, nothing taken.
    EXPECT_EQ(m_pool.Take(1, m_emitter), 0u);
    EXPECT_EQ(m_pool.GetLiveCount(), 9u);
    for (TestElement* e : Live())
        EXPECT_EQ(e->stops, 0);
}

TEST_F(PoolTest, ARequestThatDoesNotFitStopsTheOldestAndTakesTheRecycledShare)
{
    ASSERT_EQ(m_pool.Init(10, 0.7f), 1);
    ASSERT_EQ(m_pool.Take(8, m_emitter), 8u);
    // Elements are compared by address. Their order in this snapshot shows which ones were stopped
    // and which one became the oldest.
    const std::vector<TestElement*> before = Live();
    // 8 + 3 >= 10: trunc(2.1) = 2 oldest stopped, 2 emitted, 1 dropped.
    EXPECT_EQ(m_pool.Take(3, m_emitter), 2u);
    EXPECT_EQ(m_pool.GetLiveCount(), 8u);
    EXPECT_EQ(before[0]->stops, 1);
    EXPECT_EQ(before[1]->stops, 1);
    EXPECT_EQ(before[2]->stops, 0);
    const std::vector<TestElement*> after = Live();
    EXPECT_EQ(after.front(), before[2]);
    // The fill number runs on across elements: 8 from the first take and 2 from the second make
    // the newest one the tenth.
    EXPECT_EQ(after.back()->fills, 10);
}

// trunc(1 x 1.0) = 1, so a single request on a full ring stops exactly one element and the live
// count stays at 9.
TEST_F(PoolTest, FractionOneReplacesTheOldestByTheNewOne)
{
    ASSERT_EQ(m_pool.Init(10, 1.0f), 1);
    ASSERT_EQ(m_pool.Take(9, m_emitter), 9u);
    TestElement* oldest = Live().front();
    EXPECT_EQ(m_pool.Take(1, m_emitter), 1u);
    EXPECT_EQ(oldest->stops, 1);
    EXPECT_EQ(m_pool.GetLiveCount(), 9u);
    EXPECT_EQ(Live().back()->fills, 10);
}

TEST_F(PoolTest, ARecycledShareLargerThanTheLiveCountNeverOverfillsTheRing)
{
    // 100 wanted with 40 live: 70 to recycle, but only 40 exist; the ring
    // takes 70 and keeps one position empty.
    ASSERT_EQ(m_pool.Init(100, 0.7f), 1);
    ASSERT_EQ(m_pool.Take(40, m_emitter), 40u);
    // The request does not fit, so trunc(100 x 0.7) = 70 is the share. Stopping 40 empties the
    // ring, leaving 99 free positions, and 70 of them are filled. Stopping is bounded by what is
    // live, emitting by what is free.
    EXPECT_EQ(m_pool.Take(100, m_emitter), 70u);
    EXPECT_EQ(m_pool.GetLiveCount(), 70u);
    // A request above the capacity is clamped to it first.
    EXPECT_EQ(m_pool.Take(1000, m_emitter), 70u);
    EXPECT_LT(m_pool.GetLiveCount(), 100u);
}

// The ring can shrink only at its oldest element. One that finishes in the middle keeps its
// position until those before it are done, and then both leave in a single update.
TEST_F(PoolTest, FinishedElementsAreFreedOnlyFromTheOldEnd)
{
    ASSERT_EQ(m_pool.Init(10, 0.7f), 1);
    ASSERT_EQ(m_pool.Take(3, m_emitter), 3u);
    std::vector<TestElement*> live = Live();
    live[1]->finishAtUpdate = true;
    m_pool.Update();
    EXPECT_EQ(m_pool.GetLiveCount(), 3u);  // the oldest is still running
    live[0]->finishAtUpdate = true;
    m_pool.Update();
    EXPECT_EQ(m_pool.GetLiveCount(), 1u);
    EXPECT_EQ(Live().front(), live[2]);
    // Every live element was stepped at every update, finished or not.
    EXPECT_EQ(live[2]->updates, 2);
}

TEST_F(PoolTest, OnlyElementsOfVisibleOwnersArePreRenderedAndDrawn)
{
    ASSERT_EQ(m_pool.Init(10, 0.7f), 1);
    ASSERT_EQ(m_pool.Take(2, m_emitter), 2u);
    std::vector<TestElement*> live = Live();
    m_emitter->m_visible = 0;
    m_pool.PreRender();
    m_pool.RenderParticles();
    EXPECT_EQ(live[0]->prerenders + live[0]->renders, 0);
    m_emitter->m_visible = 1;
    // The owner is made visible again just before the kill, so it is the cleared owner, not the
    // visibility gate, that keeps the elements from being drawn.
    m_pool.KillParticles(m_emitter);  // owners cleared: never drawn again
    m_pool.PreRender();
    m_pool.RenderParticles();
    EXPECT_EQ(live[0]->prerenders + live[1]->renders, 0);
    EXPECT_EQ(live[0]->stops, 1);
    // Killed elements keep their positions until an update frees them, which is why the count
    // drops only here.
    m_pool.Update();
    EXPECT_EQ(m_pool.GetLiveCount(), 0u);
}

TEST_F(PoolTest, AnInactivePoolChangesNothing)
{
    // Before Init, each call answers 0 instead of touching a ring that does not exist yet.
    EXPECT_EQ(m_pool.Take(3, m_emitter), 0u);
    EXPECT_EQ(m_pool.Update(), 0);
    EXPECT_EQ(m_pool.PreRender(), 0);
    EXPECT_EQ(m_pool.RenderParticles(), 0);
    ASSERT_EQ(m_pool.Init(10, 0.7f), 1);
    ASSERT_EQ(m_pool.Take(3, m_emitter), 3u);
    std::vector<TestElement*> live = Live();
    // Shutdown stops the live elements and drops the ring.
    m_pool.Shutdown();
    EXPECT_EQ(m_pool.IsActive(), 0);
    EXPECT_EQ(m_pool.Take(3, m_emitter), 0u);
    EXPECT_EQ(m_pool.GetLiveCount(), 0u);
    // Started again, it is a fresh ring.
    ASSERT_EQ(m_pool.Init(4, 1.0f), 1);
    EXPECT_EQ(m_pool.Take(5, m_emitter), 3u);  // clamped to 4, recycled into the 3 free positions
    EXPECT_EQ(m_pool.GetLiveCount(), 3u);
}

// With capacity 0 the request is clamped to nothing. With capacity 1 it is clamped to one, but the
// position that must stay empty is the only one there is.
TEST_F(PoolTest, ACapacityOfZeroOrOneHoldsNothing)
{
    ASSERT_EQ(m_pool.Init(0, 1.0f), 1);
    EXPECT_EQ(m_pool.Take(5, m_emitter), 0u);
    ASSERT_EQ(m_pool.Init(1, 1.0f), 1);
    EXPECT_EQ(m_pool.Take(5, m_emitter), 0u);
    EXPECT_EQ(m_pool.GetLiveCount(), 0u);
}

TEST_F(PoolTest, ALongSeededRunMatchesAQueueModel)
{
    // The model: a queue of element identities, oldest first; takes, kills
    // by a second owner, finishing elements at random and updates.
    for (float fraction : {0.0f, 0.3f, 0.7f, 1.0f}) {
        m_pool.Init(17, fraction);
        FillingEmitter* other = FillingEmitter::Make();
        std::deque<TestElement*> model;
        // The fixed seed repeats the same steps on each run, so the step number in a failure
        // message is enough to find it again.
        std::mt19937 random(1234);
        for (int step = 0; step < 20000; ++step) {
            // Two of six actions take, one kills, one finishes an element and two update.
            // Finishing falls through to an update when the model is empty.
            const int action = int(random() % 6);
            if (action <= 1) {
                const BkUInt32 n = random() % 25;
                FillingEmitter* who = action == 0 ? m_emitter : other;
                BkUInt32 want = n > 17 ? 17 : n;
                BkUInt32 expected = 0;
                if (want > 0) {
                    // Strictly less than the capacity of 17, since at most 16 elements can be
                    // live.
                    if (model.size() + want < 17) {
                        expected = want;
                    } else {
                        // With 12 live, 10 wanted and a fraction of 0.7, 22 does not fit: 7 are
                        // stopped, 5 stay, 11 positions are free and 7 are emitted. A fraction of
                        // 0 takes nothing once a request does not fit.
                        const BkUInt32 m = BkUInt32(float(want) * fraction);
                        const BkUInt32 stopped = m < model.size() ? m : BkUInt32(model.size());
                        for (BkUInt32 k = 0; k < stopped; ++k)
                            model.pop_front();
                        const BkUInt32 room = 16 - BkUInt32(model.size());
                        expected = m < room ? m : room;
                    }
                }
                ASSERT_EQ(m_pool.Take(n, who), expected) << "step " << step;
                std::vector<TestElement*> live = Live();
                // The new elements are the last ones of the live list. The model learns their
                // addresses from there, while the survivors before them are checked against its
                // own queue.
                for (size_t k = live.size() - expected; k < live.size(); ++k)
                    model.push_back(live[k]);
            } else if (action == 2) {
                // The model needs no change: killed elements stay in the ring as dead ones until
                // an update reaches them from the old end.
                m_pool.KillParticles(other);
            } else if (action == 3 && !model.empty()) {
                model[random() % model.size()]->finishAtUpdate = true;
            } else {
                m_pool.Update();
                // Only the front is popped, as in the ring, so a dead element behind a running one
                // stays in the queue.
                while (!model.empty() && model.front()->m_dead)
                    model.pop_front();
            }
            ASSERT_LT(m_pool.GetLiveCount(), 17u);
            ASSERT_EQ(Live(), std::vector<TestElement*>(model.begin(), model.end())) << "step " << step;
        }
        // Shut down before the second emitter is released, since elements may still name it as
        // owner, and before the next fraction starts a new ring.
        m_pool.Shutdown();
        BkRefCounted::Release(other);
    }
}

}  // namespace
