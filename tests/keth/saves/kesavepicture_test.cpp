// A save's card: its parts and layout, its three texts, the highlight, and
// closing and opening again.
#include "saves/kesavepicture.h"

#include "headlessrenderer.h"
#include "textresources.h"

#include "bkstopwatch.h"
#include "s2dtext.h"
#include "w2dpictureitem.h"
#include "w2dtextgraphicitem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fixture holding one card that is created but not yet opened, so each test decides when the parts
// come into being. It runs on the headless renderer, and the card is released before that renderer
// is torn down.
class SavePicture : public frontendtest::HeadlessRenderer {
protected:
    void SetUp() override
    {
        frontendtest::HeadlessRenderer::SetUp();
        ASSERT_TRUE(m_resources.SetTexture("ID_INVENTORY_UP_SELECTED_TEX", 16, 8, kit::Rgba{90, 90, 90, 255}));
        // The counter frequency is a global, so the value found here is kept and put back in
        // TearDown for the tests that follow.
        m_savedFrequency = BkCounterFrequency;
        // At 1000 counts a second, a test turns seconds into the card's time unit by multiplying
        // by 1000.
        BkCounterFrequency = 1000;
        card = new KeSavePicture("TOTO");
        // The fixture holds its own reference, which keeps the card alive until the matching
        // Release in TearDown.
        BkRefCounted::AddRef(card);
    }
    void TearDown() override
    {
        BkRefCounted::Release(card);
        BkCounterFrequency = m_savedFrequency;
        frontendtest::HeadlessRenderer::TearDown();
    }
    static std::string Text(W2dTextGraphicItem* line) { return line->GetTextItem()->GetText(); }

    frontendtest::TextResources m_resources{};
    BkInt64 m_savedFrequency = 0;
    KeSavePicture* card = nullptr;
};

TEST_F(SavePicture, AFreshCardShowsThePlayerNoTimeAndNothingCompleted)
{
    // Before Open there is no highlight to show, and the call reports that with 0.
    EXPECT_EQ(card->ShowHighlight(1), 0);
    ASSERT_EQ(card->Open(), 1);
    EXPECT_EQ(Text(card->GetNameLine()), "Player");
    EXPECT_EQ(Text(card->GetTimeLine()), "Elapsed Time : 00:00:00");
    EXPECT_EQ(Text(card->GetCompleteLine()), "Full Game Completed : 00%");
    // The five children are the background, the highlight and the three text lines.
    EXPECT_EQ(card->GetChildCount(), 5);
    EXPECT_EQ(card->GetBackground()->GetPriority(), 10);
    EXPECT_EQ(card->GetHighlight()->GetPriority(), 11);
    EXPECT_EQ(card->GetNameLine()->GetPriority(), 20);

    // One unit wide; the two lower lines sit above the bottom margin.
    const float h = card->GetBackground()->GetSize().y;
    EXPECT_FLOAT_EQ(card->GetBackground()->GetSize().x, 1.0f);
    EXPECT_FLOAT_EQ(card->GetNameLine()->GetPosition().x, 0.07f);
    EXPECT_FLOAT_EQ(card->GetNameLine()->GetPosition().y, 0.07f);
    EXPECT_FLOAT_EQ(card->GetCompleteLine()->GetPosition().y, h - 0.065f - 0.07f);
    // Counted up from the bottom: a margin of 0.07 and a line height of 0.065 put the completion
    // line at h - 0.135, and the time line one more line height up at h - 0.2.
    EXPECT_FLOAT_EQ(card->GetTimeLine()->GetPosition().y, h - 0.065f - 0.07f - 0.065f);

    // Open again changes nothing.
    W2dPictureItem* background = card->GetBackground();
    EXPECT_EQ(card->Open(), 1);
    // The same pointer shows that the second Open kept the parts instead of building them again.
    EXPECT_EQ(card->GetBackground(), background);
    EXPECT_EQ(card->ShowHighlight(1), 1);
    EXPECT_EQ(card->ShowHighlight(0), 1);
}

TEST_F(SavePicture, TimesAndSharesAreFormattedAndClamped)
{
    ASSERT_EQ(card->Open(), 1);
    const struct {
        BkInt64 seconds;
        const char* text;
    } times[] = {
        {3725, "Elapsed Time : 01:02:05"},
        {59, "Elapsed Time : 00:00:59"},
        {9998LL * 3600 + 59 * 60 + 59, "Elapsed Time : 9998:59:59"},
        {9999LL * 3600, "Elapsed Time : 9999:59:59"},
        {-5, "Elapsed Time : 00:00:00"},
        {BkInt64(1) << 40, "Elapsed Time : 9999:59:59"},
    };
    for (const auto& t : times) {
        EXPECT_EQ(card->SetElapsedTime(t.seconds * 1000), 1);
        EXPECT_EQ(Text(card->GetTimeLine()), t.text) << t.seconds;
    }
    const struct {
        BkInt32 percent;
        // The share is held between 0 and 100 and padded to at least two digits, so 7 reads 07%
        // and 150 reads 100%.
        const char* text;
    } shares[] = {{150, "Full Game Completed : 100%"}, {-5, "Full Game Completed : 00%"}, {7, "Full Game Completed : 07%"}};
    for (const auto& s : shares) {
        EXPECT_EQ(card->SetFullGameComplete(s.percent), 1);
        EXPECT_EQ(Text(card->GetCompleteLine()), s.text) << s.percent;
    }
    EXPECT_EQ(card->SetName("Ann"), 1);
    EXPECT_EQ(Text(card->GetNameLine()), "Ann");
}

TEST_F(SavePicture, ClosingDropsThePartsAndOpeningBuildsNewOnes)
{
    ASSERT_EQ(card->Open(), 1);
    W2dPictureItem* old = card->GetBackground();
    // The extra reference keeps the old background alive past Close. Without it the new one could
    // be allocated at the same address, and the comparison after reopening would prove nothing.
    BkRefCounted::AddRef(old);
    ASSERT_EQ(card->Close(), 1);
    EXPECT_EQ(card->GetBackground(), nullptr);
    EXPECT_EQ(card->GetHighlight(), nullptr);
    EXPECT_EQ(card->GetNameLine(), nullptr);
    EXPECT_EQ(card->GetTimeLine(), nullptr);
    EXPECT_EQ(card->GetCompleteLine(), nullptr);
    // With the parts gone, the calls that would change them return 0.
    EXPECT_EQ(card->SetName("x"), 0);
    EXPECT_EQ(card->ShowHighlight(1), 0);
    ASSERT_EQ(card->Open(), 1);
    EXPECT_NE(card->GetBackground(), old);
    EXPECT_EQ(card->GetChildCount(), 5);
    BkRefCounted::Release(old);
}

}  // namespace
