// The animation resource libraries: the type check, loading once and again
// after a clear, failed loads not remembered, removal, the library set's
// routing by type tag, and the references held.
#include "red_testutil.h"
#include "resourcetestdouble.h"

#include "rdresourcedictionary.h"

#include <gtest/gtest.h>

namespace {

using bktest::FakeResource;
using bktest::ScopedResourceType;

// Fixture for the library tests. It describes five ids with dummy bytes and resets the fake
// resource's static counters around each test, so a load count starts from zero. A test registers
// the type tags it needs itself, and the registration ends with its scope.
class RdLibraryTest : public redtest::RedFixture {
protected:
    void SetUp() override
    {
        RedFixture::SetUp();
        FakeResource::Reset();
        for (const char* id : {"CO_HEAD_DEFAULT_ANM", "ID_VAREK_USTR_STAND_ANM", "ID_MESSAGE_BOX_TEX", "BODY_SKL",
                               "BODY_MDL"})
            Describe(id, "bytes");
    }
    void TearDown() override
    {
        RedFixture::TearDown();
        FakeResource::Reset();
    }
};

TEST_F(RdLibraryTest, AnIdOfAnotherTypeIsRefusedWithoutLoading)
{
    ScopedResourceType skl("SKL", FakeResource::Create);
    ScopedResourceType anm("ANM", FakeResource::Create);
    RdAnimLibrary* animations = RdAnimLibrary::Instance();
    // BODY_SKL is described and its type registered, so the null comes from the library's own type
    // check. The load count of 0 shows that the check runs before any loading.
    EXPECT_EQ(animations->Acquire("BODY_SKL"), nullptr);
    EXPECT_EQ(FakeResource::loads, 0);
    EXPECT_EQ(animations->GetHeldTypeTag(), "ANM");
    EXPECT_EQ(RdSkeletonLibrary::Instance()->GetHeldTypeTag(), "SKL");
    EXPECT_EQ(RdModelLibrary::Instance()->GetHeldTypeTag(), "MDL");
    EXPECT_EQ(RdResourceLibrarySet::Instance()->GetHeldTypeTag(), "");
}

TEST_F(RdLibraryTest, AResourceLoadsOnceUntilTheLibraryIsCleared)
{
    ScopedResourceType anm("ANM", FakeResource::Create);
    RdAnimLibrary* animations = RdAnimLibrary::Instance();
    BkRoot* first = animations->Acquire("CO_HEAD_DEFAULT_ANM");
    ASSERT_NE(first, nullptr);
    // The single reference is the library's own. Acquire adds none for the caller, who must take
    // one to keep the resource beyond the library's hold.
    EXPECT_EQ(first->m_refCount, 1);
    EXPECT_EQ(animations->Acquire("CO_HEAD_DEFAULT_ANM"), first);
    EXPECT_EQ(FakeResource::loads, 1);
    // Find gives a pointer to the stored entry, hence the dereference below. It does not load: an
    // id that is described but was not acquired gives null.
    ASSERT_NE(animations->Find("CO_HEAD_DEFAULT_ANM"), nullptr);
    EXPECT_EQ(*animations->Find("CO_HEAD_DEFAULT_ANM"), first);
    EXPECT_EQ(animations->Find("ID_VAREK_USTR_STAND_ANM"), nullptr);

    // A holder of its own keeps the resource alive past the clear.
    BkRefCounted::AddRef(first);
    // The count goes from 2 to 1 here, as clearing gives up the library's reference. The release
    // below then ends the resource, so the pointer must not be used after it.
    animations->Clear();
    EXPECT_EQ(animations->Count(), 0u);
    EXPECT_EQ(first->m_refCount, 1);
    BkRefCounted::Release(first);
    ASSERT_NE(animations->Acquire("CO_HEAD_DEFAULT_ANM"), nullptr);
    EXPECT_EQ(FakeResource::loads, 2);
}

TEST_F(RdLibraryTest, AFailedLoadIsTriedAgain)
{
    ScopedResourceType anm("ANM", FakeResource::Create);
    RdAnimLibrary* animations = RdAnimLibrary::Instance();
    FakeResource::failLoad = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(animations->Acquire("CO_HEAD_DEFAULT_ANM"), nullptr);
    EXPECT_EQ(animations->Acquire("NO_SUCH_ANM"), nullptr);
    testing::internal::GetCapturedStdout();
    // A failure leaves no entry behind. A stored null would answer the next request and block the
    // retry.
    EXPECT_EQ(animations->Count(), 0u);
    FakeResource::failLoad = false;
    EXPECT_NE(animations->Acquire("CO_HEAD_DEFAULT_ANM"), nullptr);
    // The two loads are the successful one and one failed attempt; NO_SUCH_ANM was not described
    // in the set-up.
    EXPECT_EQ(FakeResource::loads, 2);
}

TEST_F(RdLibraryTest, RemoveAndInsert)
{
    ScopedResourceType anm("ANM", FakeResource::Create);
    RdAnimLibrary* animations = RdAnimLibrary::Instance();
    EXPECT_EQ(animations->Remove("CO_HEAD_DEFAULT_ANM"), 0);
    BkRoot* loaded = animations->Add("CO_HEAD_DEFAULT_ANM");
    ASSERT_NE(loaded, nullptr);
    auto* other = new FakeResource();
    // A new object starts with no references, so this one, held by the test, makes the count 1.
    BkRefCounted::AddRef(other);
    // Insert keeps what the ID holds.
    EXPECT_EQ(*animations->Insert("CO_HEAD_DEFAULT_ANM", other), loaded);
    // The refused insert took no reference, so the test still holds the only one.
    EXPECT_EQ(other->m_refCount, 1);
    BkRefCounted::AddRef(loaded);
    // With the test's extra reference the count falls from 2 to 1, which leaves the object alive
    // to be inspected.
    EXPECT_EQ(animations->Remove("CO_HEAD_DEFAULT_ANM"), 1);
    EXPECT_EQ(loaded->m_refCount, 1);
    EXPECT_EQ(animations->Remove("CO_HEAD_DEFAULT_ANM"), 0);
    BkRefCounted::Release(loaded);
    // The id is free again, so this time the object is stored and the library adds its reference,
    // from 1 to 2.
    EXPECT_EQ(*animations->Insert("CO_HEAD_DEFAULT_ANM", other), other);
    EXPECT_EQ(other->m_refCount, 2);
    // Deleting the library releases what it holds.
    RdAnimLibrary::DestroyInstance();
    // Get reports a missing library as null, while Instance makes one; Get is therefore the call
    // that can show the deletion.
    EXPECT_EQ(RdAnimLibrary::Get(), nullptr);
    EXPECT_EQ(other->m_refCount, 1);
    BkRefCounted::Release(other);
}

TEST_F(RdLibraryTest, TheSetRoutesByTypeTag)
{
    ScopedResourceType anm("ANM", FakeResource::Create);
    ScopedResourceType tex("TEX", FakeResource::Create);
    ScopedResourceType skl("SKL", FakeResource::Create);
    ScopedResourceType mdl("MDL", FakeResource::Create);
    // With the three libraries gone, the non-null checks below show that asking for the set brings
    // them back.
    RdAnimLibrary::DestroyInstance();
    RdModelLibrary::DestroyInstance();
    RdSkeletonLibrary::DestroyInstance();
    // The set makes the libraries it routes to.
    RdResourceLibrarySet* set = RdResourceLibrarySet::Instance();
    ASSERT_NE(RdAnimLibrary::Get(), nullptr);
    ASSERT_NE(RdModelLibrary::Get(), nullptr);
    ASSERT_NE(RdSkeletonLibrary::Get(), nullptr);

    EXPECT_NE(set->Add("CO_HEAD_DEFAULT_ANM"), nullptr);
    EXPECT_NE(RdAnimLibrary::Get()->Find("CO_HEAD_DEFAULT_ANM"), nullptr);
    // The set's Find looks at its own entries and does not search the libraries it routes to.
    EXPECT_EQ(set->Find("CO_HEAD_DEFAULT_ANM"), nullptr);
    // None of the three libraries holds TEX, so the set keeps the texture itself.
    EXPECT_NE(set->Add("ID_MESSAGE_BOX_TEX"), nullptr);
    EXPECT_NE(set->Find("ID_MESSAGE_BOX_TEX"), nullptr);
    EXPECT_NE(set->Add("BODY_SKL"), nullptr);
    EXPECT_NE(RdSkeletonLibrary::Get()->Find("BODY_SKL"), nullptr);
    EXPECT_NE(set->Add("BODY_MDL"), nullptr);
    EXPECT_NE(RdModelLibrary::Get()->Find("BODY_MDL"), nullptr);
    // Four ids were added, but three went to their libraries, which leaves the texture.
    EXPECT_EQ(set->Count(), 1u);
    set->Clear();
    EXPECT_EQ(set->Count(), 0u);
    // Clearing the set does not reach into the typed libraries: the animation is still held.
    EXPECT_EQ(RdAnimLibrary::Get()->Count(), 1u);
}

}  // namespace
