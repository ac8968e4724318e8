// The cinematic strips: their slides, turned round in place, the HUD's null
// theme pushed and popped, and the sprites' places along a slide.
#include "hud/kecinematicstrips.h"
#include "hud/boardcontrol.h"
#include "frontend/kefrontend.h"

#include "headlessrenderer.h"
#include "scriptedstate.h"

#include "bkgametimer.h"
#include "bkstopwatch.h"
#include "s2dsprite.h"

#include <gtest/gtest.h>

namespace {

// Strips over an empty board control with the HUD (theme 1) on top, on a
// game clock counting milliseconds.
class Strips : public frontendtest::HeadlessRenderer {
protected:
    void SetUp() override
    {
        frontendtest::HeadlessRenderer::SetUp();
        m_savedFrequency = BkCounterFrequency;
        BkCounterFrequency = 1000;
        m_clock = BkGameTimer::Instance();
        m_clock->m_total = 1000;
        Boards().ClearThemes();
        Boards().AddTheme(0, nullptr);
        m_hud = new frontendtest::RecordingInGameTheme();
        BkRefCounted::AddRef(m_hud);
        Boards().AddTheme(1, m_hud);
        Boards().PushTheme(1);
        strips = new KeCinematicStrips();
        BkRefCounted::AddRef(strips);
    }
    void TearDown() override
    {
        BkRefCounted::Release(strips);
        Boards().ClearThemes();
        BkRefCounted::Release(m_hud);
        m_clock->Reset();
        BkCounterFrequency = m_savedFrequency;
        frontendtest::HeadlessRenderer::TearDown();
    }
    static BoardControl& Boards() { return KeFrontend::Instance()->m_boardControl; }
    // The clock on by `ms`, then the strips' step while they move.
    void Frame(BkInt64 ms)
    {
        m_clock->m_total += ms;
        if (strips->IsMoving())
            strips->Update();
    }
    bool HudOnTop() { return !Boards().Stack().empty() && Boards().Stack().back() == m_hud; }

    KeCinematicStrips* strips = nullptr;
    frontendtest::RecordingInGameTheme* m_hud = nullptr;
    BkGameTimer* m_clock = nullptr;

private:
    BkInt64 m_savedFrequency = 0;
};

TEST_F(Strips, AtConstructionTheyRestOutsideTheScreen)
{
    EXPECT_EQ(strips->GetMotion(), KeCinematicStrips::kAtRest);
    EXPECT_EQ(strips->IsAttached(), 0);
    EXPECT_EQ(strips->IsIn(), 0);
    kit::Rgba corners[4];
    strips->GetTopEdge()->BrushColours(corners);
    EXPECT_EQ(corners[0].a, 255);  // black on the left, clear on the right
    EXPECT_EQ(corners[1].a, 0);
    strips->GetBottomEdge()->BrushColours(corners);
    EXPECT_EQ(corners[0].a, 0);
    EXPECT_EQ(corners[1].a, 255);
    EXPECT_EQ(strips->Detach(), 0);
}

TEST_F(Strips, ASlideInCoversTheTopAndBottomIn260Milliseconds)
{
    EXPECT_EQ(strips->Appear(), 1);
    EXPECT_EQ(strips->IsAttached(), 1);
    EXPECT_EQ(strips->IsIn(), 1);
    EXPECT_FALSE(HudOnTop());  // the null theme covers the HUD
    EXPECT_EQ(strips->GetEnd() - strips->GetStart(), 260);
    Frame(130);  // half way: 0.65 screen widths
    frontendtest::ExpectRect(strips->GetTopEdge(), 0.35f, 0.0f, 0.3f, 0.15f);
    frontendtest::ExpectRect(strips->GetTopBody(), 0.0f, 0.0f, 0.35f, 0.15f);
    frontendtest::ExpectRect(strips->GetBottomEdge(), 0.35f, 0.85f, 0.3f, 0.15f);
    frontendtest::ExpectRect(strips->GetBottomBody(), 0.65f, 0.85f, 0.35f, 0.15f);
    EXPECT_EQ(strips->IsMoving(), 1);
    Frame(200);
    frontendtest::ExpectRect(strips->GetTopBody(), 0.0f, 0.0f, 1.0f, 0.15f);
    frontendtest::ExpectRect(strips->GetBottomBody(), 0.0f, 0.85f, 1.0f, 0.15f);
    EXPECT_EQ(strips->IsMoving(), 0);
    EXPECT_EQ(strips->IsAttached(), 1);
}

TEST_F(Strips, AppearTwiceIsOneSlide)
{
    strips->Appear();
    const size_t depth = Boards().Stack().size();
    const BkInt64 start = strips->GetStart();
    Frame(50);
    strips->Appear();
    EXPECT_EQ(strips->GetStart(), start);
    EXPECT_EQ(Boards().Stack().size(), depth);
}

// Who put the strips up: the tag of the last AppearFor, none after a plain
// Appear (a later caller takes them over, still sliding or not), a
// Disappear or the theme dropped with the stage.
TEST_F(Strips, TheStripsKnowWhoPutThemUpLast)
{
    const char mine = 0, theirs = 0;
    EXPECT_EQ(strips->GetOwner(), nullptr);
    strips->AppearFor(&mine);
    EXPECT_EQ(strips->GetOwner(), &mine);
    Frame(100);
    strips->AppearFor(&theirs);
    EXPECT_EQ(strips->GetOwner(), &theirs);
    strips->Appear();
    EXPECT_EQ(strips->GetOwner(), nullptr);
    strips->AppearFor(&mine);
    strips->Disappear();
    EXPECT_EQ(strips->GetOwner(), nullptr);
    strips->AppearFor(&mine);
    strips->DropTheme();
    EXPECT_EQ(strips->GetOwner(), nullptr);
}

TEST_F(Strips, ADisappearHalfWayInComesBackFromWhereTheStripsAre)
{
    strips->Appear();
    Frame(100);
    float x, y, w, h;
    strips->GetTopEdge()->GetRect(x, y, w, h);
    EXPECT_NEAR(x, 0.2f, 1e-5f);
    strips->Disappear();
    EXPECT_TRUE(HudOnTop());
    EXPECT_EQ(strips->IsIn(), 0);
    Frame(0);
    frontendtest::ExpectRect(strips->GetTopEdge(), 0.2f, 0.0f, 0.3f, 0.15f);  // no jump
    Frame(99);
    EXPECT_EQ(strips->IsMoving(), 1);
    Frame(1);  // out again 100 ms later
    EXPECT_EQ(strips->IsMoving(), 0);
    EXPECT_EQ(strips->IsAttached(), 0);
}

TEST_F(Strips, ADisappearAtRestStillSlidesAndPopsTheNullTheme)
{
    // The null theme is not on top: the pop is refused, the HUD stays.
    EXPECT_EQ(strips->Disappear(), 1);
    EXPECT_TRUE(HudOnTop());
    EXPECT_EQ(strips->GetMotion(), KeCinematicStrips::kSlidingOut);
    EXPECT_EQ(strips->GetEnd() - strips->GetStart(), 260);
    Frame(259);
    EXPECT_EQ(strips->IsMoving(), 1);
    frontendtest::ExpectRect(strips->GetTopBody(), 0.0f, 0.0f, 0.0f, 0.15f);  // out of sight
    Frame(1);
    EXPECT_EQ(strips->IsMoving(), 0);
    EXPECT_EQ(strips->IsAttached(), 0);
    // A null theme on top is popped by a Disappear.
    Boards().PushTheme(0);
    strips->Disappear();
    EXPECT_TRUE(HudOnTop());
}

}  // namespace
