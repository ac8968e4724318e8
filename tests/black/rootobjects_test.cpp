/*
 * Checks the base object machinery from the outside: run-time kind tests, the defaults of a bare
 * root object, handles and counted references, start-up callback lists and singletons. The small
 * class tree at the top gives the kind tests records to walk from child to parent. Tests that use
 * handles share one process-wide table, so they compare handles with each other and expect no
 * fixed number except the reserved 0. The callback tests share the counters in g_calls and clear
 * them before use.
 */
#include "bkcallbacks.h"
#include "bkhandletable.h"
#include "bkref.h"
#include "bkroot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

class TestNode : public BkRoot {
    BK_DECLARE_CLASS(TestNode)
};
class TestLeaf : public TestNode {
    BK_DECLARE_CLASS(TestLeaf)
};
class TestUnrecorded : public TestLeaf {};  // answers its parent's record
class TestOther : public BkRoot {
    BK_DECLARE_CLASS(TestOther)
};
BK_IMPLEMENT_CLASS(TestNode, BkRoot)
BK_IMPLEMENT_CLASS(TestLeaf, TestNode)
BK_IMPLEMENT_CLASS(TestOther, BkRoot)

TEST(ClassRecords, KindTestsWalkParents)
{
    TestLeaf leaf;
    TestUnrecorded unrecorded;
    EXPECT_STREQ(leaf.GetClassRecord()->Name(), "TestLeaf");
    EXPECT_STREQ(unrecorded.GetClassRecord()->Name(), "TestLeaf");
    EXPECT_TRUE(BkIsKindOf<TestNode>(&leaf));
    EXPECT_TRUE(BkIsKindOf<BkRoot>(&leaf));
    // The walk goes TestLeaf, TestNode, BkRoot and ends at BkRoot's null parent without meeting
    // TestOther, so a sibling branch does not match.
    EXPECT_FALSE(BkIsKindOf<TestOther>(&leaf));
    EXPECT_EQ(BkRoot::IsKindOf(nullptr, &BkRoot::s_classRecord), 0);
    EXPECT_EQ(BkCast<TestNode>(&unrecorded), &unrecorded);
    EXPECT_EQ(BkCast<TestOther>(&leaf), nullptr);
    EXPECT_STREQ(BkRoot::s_classRecord.Name(), "BkRoot");
    EXPECT_EQ(BkRoot::s_classRecord.Parent(), nullptr);
}

TEST(RootObjects, DefaultOperationsFailSoftly)
{
    BkRoot root;
    EXPECT_EQ(root.CloneInto(nullptr), 0);
    EXPECT_EQ(root.Load(nullptr), 0);
    EXPECT_EQ(root.Save(nullptr), 0);
    EXPECT_EQ(root.LoadResource(nullptr, "X"), 0);
    EXPECT_EQ(root.SaveResource(nullptr), 0);
    EXPECT_EQ(root.GetTypeTag(), "");
    EXPECT_EQ(root.m_refCount, 0);
    EXPECT_EQ(root.m_handle, 0);
    EXPECT_EQ(root.m_loadState, 0);
}

TEST(HandleTable, HandleZeroIsReservedAndInert)
{
    BkHandleTable* t = BkHandleTable::Instance();
    BkRoot obj;
    BkInt32 h = t->Register(&obj);
    EXPECT_NE(h, 0);
    EXPECT_EQ(obj.m_handle, h);
    EXPECT_EQ(t->Get(0), nullptr);
    t->AddRef(0);
    t->Release(0);
    EXPECT_EQ(t->EntryCount(0), 0);
}

TEST(References, DestroyedObjectInvalidatesEveryReferenceAndIndexIsReused)
{
    auto* obj = new TestNode();
    BkRef a(obj);
    BkRef b = a;
    BkInt32 handle = a.Handle();
    EXPECT_EQ(BkHandleTable::Instance()->EntryCount(handle), 2);
    delete obj;
    EXPECT_EQ(BkHandleIsValid(a), 0);
    EXPECT_EQ(a.IsValid(), 0);
    EXPECT_EQ(a.Object(), nullptr);
    EXPECT_EQ(b.IsValid(), 0);
    // Both references are still in scope here, so the index must come free without waiting for
    // their destructors.
    TestNode next;
    BkRef c(&next);
    EXPECT_EQ(c.Handle(), handle) << "the last release frees the index for the next registration";
}

TEST(References, IndexOfObjectWithNoCountAtDeathIsNeverReused)
{
    auto* obj = new TestNode();
    BkInt32 handle;
    {
        BkRef r(obj);
        handle = r.Handle();
    }  // released while the object lives: the entry keeps it
    // The count already fell to 0 when r went out of scope, so no release is left after the death
    // that could free the index.
    delete obj;
    TestNode next;
    BkRef c(&next);
    EXPECT_NE(c.Handle(), handle);
    EXPECT_EQ(BkHandleTable::Instance()->Get(handle), nullptr);
}

TEST(References, EmptyCopiesCountNothingAndAssignIsSafe)
{
    BkRef empty;
    BkRef copy(empty);
    EXPECT_EQ(copy.Handle(), 0);
    EXPECT_EQ(copy.IsValid(), 0);

    TestNode obj;
    BkRef r(&obj);
    // Assigning the object already held must leave the count at 1, not add a second one.
    r.Assign(&obj);
    EXPECT_EQ(BkHandleTable::Instance()->EntryCount(r.Handle()), 1);
    EXPECT_EQ(r.Get(), &obj);
    r.Assign(nullptr);
    EXPECT_EQ(r.Handle(), 0);
}

TEST(References, ReleaseCountsDeleteAtZero)
{
    // Static because a member function of a local struct cannot use the enclosing function's
    // automatic variables.
    static int destroyed = 0;
    struct Counted : BkRoot {
        ~Counted() override { ++destroyed; }
    };
    auto* obj = new Counted();
    BkRefCounted::AddRef(obj);
    BkRefCounted::AddRef(obj);
    BkRefCounted::Release(obj);
    EXPECT_EQ(destroyed, 0);
    BkRefCounted::Release(obj);
    EXPECT_EQ(destroyed, 1);
}

TEST(References, KeepIfLoaded)
{
    EXPECT_EQ(BkKeepIfLoaded(nullptr), nullptr);
    auto* loading = new TestNode();
    loading->m_loadState = 1;
    EXPECT_EQ(BkKeepIfLoaded(loading), nullptr);
    auto* loaded = new TestNode();
    loaded->m_loadState = 2;
    EXPECT_EQ(BkKeepIfLoaded(loaded), loaded);
    delete loaded;
}

// Start-up callback lists.
int g_calls[4];
BkInt32 First() { ++g_calls[0]; return 1; }
BkInt32 Fails() { ++g_calls[1]; return 0; }
BkInt32 ReturnsTwo() { ++g_calls[2]; return 2; }
BkInt32 Last() { ++g_calls[3]; return 1; }

TEST(InitCallbacks, WalkStopsAtFirstZeroResult)
{
    // Results are combined with a bitwise AND, and an empty list answers 1. With First,
    // ReturnsTwo, Last the value is 1, then 1 AND 2 = 0, so Last is not reached.
    struct Case {
        std::vector<InitCallbackList::Callback> callbacks;
        BkInt32 result;
        std::array<int, 4> calls;
    } cases[] = {
        {{}, 1, {0, 0, 0, 0}},
        {{First, Last}, 1, {1, 0, 0, 1}},
        {{First, Fails, Last}, 0, {1, 1, 0, 0}},
        {{First, ReturnsTwo, Last}, 0, {1, 0, 1, 0}},  // 1 AND 2 is 0
    };
    for (const Case& c : cases) {
        std::fill(std::begin(g_calls), std::end(g_calls), 0);
        InitCallbackList list;
        for (auto cb : c.callbacks)
            list.Add(cb);
        EXPECT_EQ(list.CallAll(0), c.result);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(g_calls[i], c.calls[size_t(i)]) << "callback " << i;
    }
}

TEST(InitCallbacks, BackwardsRunsLastFirstAndListIsKept)
{
    std::fill(std::begin(g_calls), std::end(g_calls), 0);
    InitCallbackList list;
    list.Add(Fails);
    list.Add(First);
    // From the back, First runs before Fails ends the walk with 0. In forward order Fails would
    // stop it at once and g_calls[0] would stay 0.
    EXPECT_EQ(list.CallAll(1), 0);
    EXPECT_EQ(g_calls[0], 1);
    EXPECT_EQ(list.CallAll(1), 0);
    EXPECT_EQ(g_calls[0], 2) << "running again runs every callback again";
}

TEST(Singletons, CreatedOnceAndRegisteredForCleanUp)
{
    // Local to this test, so no other test can have created its singleton and the first Get must
    // find nothing.
    struct Service {
        int value = 7;
    };
    EXPECT_EQ(BkSingleton<Service>::Get(), nullptr);
    Service* s = BkSingleton<Service>::Instance();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(BkSingleton<Service>::Instance(), s);
    EXPECT_EQ(BkSingleton<Service>::Get(), s);
}

}  // namespace
