#include "hud/keboardentry.h"

#include "s2dsprite.h"

#include "headlessrenderer.h"

#include <gtest/gtest.h>

namespace {

class BoardEntry : public frontendtest::HeadlessRenderer {
protected:
    // A screen item that attaches without a texture.
    static S2dItem* NewItem(BkInt32 priority)
    {
        auto* item = new Box(priority);
        BkRefCounted::AddRef(item);
        return item;
    }

    class Box : public S2dItem {
    public:
        explicit Box(BkInt32 priority) : S2dItem(0.1f, 0.1f, 0.2f, 0.2f, priority) {}
        void Draw() override {}
    };
};

TEST_F(BoardEntry, HoldsOneItemInTheMainScreenList)
{
    auto* entry = new KeBoardEntry("ID_LIFE_TEX");
    BkRefCounted::AddRef(entry);
    EXPECT_EQ(entry->GetText(), "ID_LIFE_TEX");
    EXPECT_EQ(entry->SetItem(nullptr), 0);

    S2dItem* first = NewItem(100);
    ASSERT_EQ(entry->SetItem(first), 1);
    EXPECT_TRUE(OnScreen(first));
    EXPECT_EQ(first->m_refCount, 3);  // the test, the entry, the list

    // A new item takes the old one's place.
    S2dItem* second = NewItem(99);
    ASSERT_EQ(entry->SetItem(second), 1);
    EXPECT_FALSE(OnScreen(first));
    EXPECT_EQ(first->m_refCount, 1);
    EXPECT_TRUE(OnScreen(second));

    // Hidden while suspended, the shown state kept; shown again on resume.
    entry->Deactivate();
    EXPECT_EQ(second->m_visible, 0);
    EXPECT_EQ(entry->IsShown(), 1);
    entry->Activate();
    EXPECT_EQ(second->m_visible, 1);
    entry->Hide();
    EXPECT_EQ(second->m_visible, 0);
    EXPECT_EQ(entry->IsShown(), 0);
    entry->Show();
    EXPECT_EQ(second->m_visible, 1);

    // Gone with the entry.
    BkRefCounted::Release(entry);
    EXPECT_FALSE(OnScreen(second));
    EXPECT_EQ(second->m_refCount, 1);
    BkRefCounted::Release(first);
    BkRefCounted::Release(second);
}

}  // namespace
