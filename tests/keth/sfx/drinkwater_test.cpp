// Drinking and eating: the ring of jets placed by Setup, the jump to
// i x 360 / n once running without spin, the climb and the bounce, the end
// of the duration (attached, not drawn, shown again by Start), the flicker
// of the widths and the fade, and the two console commands.
#include "effectdraw.h"
#include "effectsworld.h"
#include "skillstandin.h"
#include "textresources.h"

#include "sfx/kedrinkwater.h"

#include "bkcommand.h"
#include "bkrandom.h"
#include "grspy.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the drinking and eating jet rings, first by their numbers and then by the quads they
// draw. The tests follow one path: Setup places the jets, Start begins the run at the current game
// time, and Update works out the state for the time set since. Expected positions are built from
// the ring's own getters, because offsets and phases differ from jet to jet and can't be written
// down as constants. The first fixture works on rings in a scene, while the second renders
// unattached rings and reads the device's log.
constexpr kit::V3d kCentre{100.0f, 50.0f, -200.0f};

// The ring's point for jet i at `angle` radians and height y.
kit::V3d RingPoint(SfxJetRing* ring, size_t i, float angle, float y)
{
    // A jet's offset also shifts its distance from the centre: with radius 60 and an offset of 10
    // the jet stands at 63. The angle goes straight to std::cos and std::sin, which read it as
    // radians, so 90 here is 90 radians and not a quarter turn.
    const float rho = 0.3f * ring->GetJetOffset(i) + ring->GetRadius();
    return {kCentre.x + rho * std::cos(angle), y, kCentre.z + rho * std::sin(angle)};
}

void ExpectPoint(const kit::V3d& a, const kit::V3d& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-2f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-2f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-2f) << what;
}

class JetRingTest : public effectsworld::EffectsWorld {
protected:
    void TearDown() override
    {
        // The spy lets go of the hero before the fixture gives up its reference, so it is not left
        // pointing at a released actor. The base class tears down last because Root() is still
        // needed here.
        GrSpy::GetInstance()->SetHero(nullptr);
        Root()->RemoveAllChildren();
        if (m_hero)
            BkRefCounted::Release(m_hero);
        EffectsWorld::TearDown();
    }
    // Under the scene root (which holds it).
    template <class Ring>
    Ring* Attach(Ring* ring)
    {
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value. Callers therefore check the result for null themselves.
        EXPECT_NE(ring, nullptr);
        if (ring)
            Root()->AddChild(ring, Root()->GetFrame());
        return ring;
    }

    // Set only by the command test, which takes a reference that TearDown gives back; null in the
    // other tests.
    GrActor* m_hero = nullptr;
};

TEST_F(JetRingTest, SetupSpreadsTheJetsByRadiansAndTheRunningRingJumpsToIx360OverN)
{
    for (bool eat : {false, true}) {
        SCOPED_TRACE(eat ? "eat" : "drink");
        SfxJetRing* ring = eat ? static_cast<SfxJetRing*>(Attach(SfxEatDust::Make()))
                               : static_cast<SfxJetRing*>(Attach(SfxDrinkWater::Create()));
        ASSERT_NE(ring, nullptr);
        // How far the jets' base lies below the centre: with y = 50, eating starts at -30 and
        // drinking at -100.
        const float drop = eat ? 80.0f : 150.0f;
        ring->Setup(kCentre, 4, 60.0f, 2.0f, "NO_SUCH_TEX", 0, 20.0f);
        ASSERT_EQ(ring->GetJetCount(), 4);
        for (size_t i = 0; i < 4; ++i) {
            const float offset = ring->GetJetOffset(i);
            // Four jets stand 90 apart, so the bound is a quarter of the step and neighbours can't
            // swap places.
            EXPECT_LE(std::fabs(offset), 22.5f);
            ExpectPoint(ring->GetJetPoint(i), RingPoint(ring, i, float(i) * 90.0f + offset, kCentre.y - drop),
                        "set up with its offset");
        }
        Now(1.0);
        ring->Start();
        Now(1.1);
        ring->Update();
        for (size_t i = 0; i < 4; ++i) {
            // Eating keeps its base still, while drinking climbs with the phase: a phase of 0.5
            // gives 50 + 80 - 150 = -20.
            const float y = eat ? kCentre.y - 80.0f : kCentre.y + 160.0f * ring->GetJetPhase(i) - 150.0f;
            ExpectPoint(ring->GetJetPoint(i), RingPoint(ring, i, float(i) * 90.0f, y), "no spin: no offset");
        }
        // With spin the offsets and the turning come back in.
        ring->Setup(kCentre, 4, 60.0f, 2.0f, "NO_SUCH_TEX", 1, 20.0f);
        Now(2.0);
        ring->Start();
        Now(2.5);
        ring->Update();
        for (size_t i = 0; i < 4; ++i) {
            const float y = eat ? kCentre.y - 80.0f : kCentre.y + 160.0f * ring->GetJetPhase(i) - 150.0f;
            // Half a second after Start at speed 20 adds 10, so jet 1 with an offset of 5 stands
            // at 90 + 10 + 5 = 105.
            const float angle = float(i) * 90.0f + 0.5f * 20.0f + ring->GetJetOffset(i);
            ExpectPoint(ring->GetJetPoint(i), RingPoint(ring, i, angle, y), "spinning");
        }
    }
}

TEST_F(JetRingTest, DrinkingJetsClimb160UnitsASecondFromTheirOwnHeights)
{
    SfxDrinkWater* drink = Attach(SfxDrinkWater::Create());
    ASSERT_NE(drink, nullptr);
    drink->Setup(kCentre, 3, 60.0f, 2.0f, "NO_SUCH_TEX", 0, 20.0f);
    Now(0.0);
    drink->Start();
    float phases[3];
    for (size_t i = 0; i < 3; ++i) {
        // Read after Start and before any Update, so these are the starting phases that the later
        // checks add the elapsed time to.
        phases[i] = drink->GetJetPhase(i);
        EXPECT_GE(phases[i], 0.0f);
        EXPECT_LT(phases[i], 1.2f);
    }
    for (double t : {0.25, 0.5, 1.5}) {
        Now(t);
        drink->Update();
        for (size_t i = 0; i < 3; ++i) {
            // Elapsed time counts from Start at 0, not from the previous Update. A jet starting at
            // 0.4 has phase 0.9 at 0.5 s and so stands at 50 + 144 - 150 = 44.
            EXPECT_NEAR(drink->GetJetPhase(i), phases[i] + float(t), 1e-5f);
            EXPECT_NEAR(drink->GetJetPoint(i).y, kCentre.y + 160.0f * (phases[i] + float(t)) - 150.0f, 1e-2f);
            EXPECT_FLOAT_EQ(drink->GetJetHeight(i), 170.0f);
        }
    }
}

TEST_F(JetRingTest, EatingJetsBounceLowerAndLowerOnTheirBase)
{
    // The expected height is |sin(6t)| x 900 / e^t, so 0.25 s gives the sine of 1.5.
    struct Case {
        float seconds, height;
    } cases[] = {
        {0.0f, 0.0f},
        {0.25f, std::fabs(std::sin(1.5f)) * 900.0f / std::exp(0.25f)},  // about the tallest: ~699
        {2.0f, std::fabs(std::sin(12.0f)) * 900.0f / std::exp(2.0f)},   // ~65
        {6.0f, std::fabs(std::sin(36.0f)) * 900.0f / std::exp(6.0f)},   // under 2.3
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(SfxEatDust::BounceHeight(c.seconds), c.height, 1e-2f) << c.seconds;
        // The decaying envelope bounds every bounce; the small slack absorbs float rounding.
        EXPECT_LE(SfxEatDust::BounceHeight(c.seconds), 900.0f * std::exp(-c.seconds) + 1e-3f);
    }
    EXPECT_GT(SfxEatDust::BounceHeight(0.25f), 690.0f);
    EXPECT_LT(SfxEatDust::BounceHeight(6.0f), 2.3f);

    SfxEatDust* eat = Attach(SfxEatDust::Make());
    ASSERT_NE(eat, nullptr);
    eat->Setup(kCentre, 5, 60.0f, 3.5f, "NO_SUCH_TEX", 0, 20.0f);
    Now(0.0);
    eat->Start();
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(eat->GetJetHeight(i), 0.0f) << "no height before the first update";
        EXPECT_LT(eat->GetJetPhase(i), 3.0f);
    }
    Now(0.5);
    eat->Update();
    for (size_t i = 0; i < 5; ++i) {
        // Height follows each jet's own phase rather than the time since Start, so jets with
        // different phases bounce out of step.
        EXPECT_NEAR(eat->GetJetHeight(i), SfxEatDust::BounceHeight(eat->GetJetPhase(i)), 1e-3f);
        EXPECT_FLOAT_EQ(eat->GetJetPoint(i).y, kCentre.y - 80.0f) << "the base stays";
    }
}

TEST_F(JetRingTest, TheCommandsHangARingOnTheHeroOrDoNothingWithoutOne)
{
    struct Case {
        const char* command;
        const char* help;
        float seconds;
        bool eat;
    } cases[] = {
        {"drink", "drink water SFX", 2.0f, false},
        {"eat", "eat dust SFX", 3.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        BkCommand* command = BkCommandRegistry::Instance()->Find(c.command);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(std::string(command->Help().c_str()), c.help);
        BkCommandArgs args(c.command);
        // Counted before the command runs, to show that a refusal returns 0 and also leaves
        // nothing under the root.
        const size_t before = RootChildren();
        EXPECT_EQ(command->Execute(args), 0) << "no hero";
        EXPECT_EQ(RootChildren(), before);
    }
    W3dNode* heroNode = skilltest::FrameNode::Create();
    m_hero = new skilltest::NodeActor(heroNode, m_scene);
    // This reference belongs to the fixture and is paired with the Release in TearDown.
    BkRefCounted::AddRef(m_hero);
    heroNode->SetWorldPosition({300.0f, 0.0f, 150.0f});
    GrSpy::GetInstance()->SetHero(m_hero);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        BkCommandArgs args(c.command);
        ASSERT_EQ(BkCommandRegistry::Instance()->Find(c.command)->Execute(args), 1);
        // Both commands hang their ring on the same node, so the newest child is the one just
        // made.
        auto* ring = BkCast<SfxJetRing>(heroNode->GetChildren().back());
        ASSERT_NE(ring, nullptr);
        // The cast gives null for a ring of another type, so this one line checks both that eating
        // makes dust and that drinking does not.
        EXPECT_EQ(BkCast<SfxEatDust>(ring) != nullptr, c.eat);
        EXPECT_TRUE(ring->IsRunning());
        EXPECT_EQ(ring->GetJetCount(), 25);
        EXPECT_EQ(ring->GetRadius(), 60.0f);
        EXPECT_EQ(ring->GetDuration(), Ticks(c.seconds));
        EXPECT_EQ(ring->GetSpin(), 0);
        EXPECT_EQ(ring->GetSpinSpeed(), 20.0f);
        EXPECT_EQ(ring->GetCentre().x, 300.0f);
        EXPECT_EQ(ring->GetCentre().z, 150.0f);
    }
}

// Drawn on the headless device.
class JetRingDrawTest : public effectdraw::EffectDrawTest {
protected:
    void SetUp() override
    {
        EffectDrawTest::SetUp();
        ASSERT_TRUE(m_textures.SetTexture(SfxDrinkWater::kTexture, 8, 8, {255, 255, 255, 255}));
        ASSERT_TRUE(m_textures.SetTexture(SfxEatDust::kTexture, 8, 8, {255, 255, 255, 255}));
        // Starts the random sequence from the same state for each test, so the checks on how
        // widely the widths vary give the same result on every run.
        BkRandom::s_uniformState = 777;
    }
    // The draws of one frame at that time.
    std::vector<const gl::LogEntry*> FrameAt(SfxJetRing* ring, double seconds)
    {
        effectsworld::SetGameTime(seconds);
        ring->Update();
        // Clearing between Update and Render leaves only this frame's draws in the log. Use the
        // returned entries before the next call, which clears it again.
        m_device->ClearLog();
        ring->Render();
        return Draws();
    }
    frontendtest::TextResources m_textures{std::initializer_list<std::pair<const char*, const char*>>()};
};

TEST_F(JetRingDrawTest, NoJetsDrawNothingAndTheEndOfTheDurationHidesTheRingUntilANewStart)
{
    SfxDrinkWater* drink = SfxDrinkWater::Create();
    ASSERT_NE(drink, nullptr);
    // The ring is not attached to a scene here, so the test holds its own reference until the
    // Release at the end.
    BkRefCounted::AddRef(drink);
    drink->Setup(kCentre, 0, 60.0f, 2.0f, SfxDrinkWater::kTexture, 0, 20.0f);
    drink->Start();
    EXPECT_TRUE(FrameAt(drink, 0.5).empty()) << "no jets";

    drink->Setup(kCentre, 3, 60.0f, 2.0f, SfxDrinkWater::kTexture, 0, 20.0f);
    effectsworld::SetGameTime(0.0);
    drink->Start();
    EXPECT_EQ(FrameAt(drink, 0.5).size(), 6u) << "two quads a jet";
    EXPECT_TRUE(FrameAt(drink, 2.5).empty()) << "past the duration";
    EXPECT_FALSE(drink->IsRunning());
    EXPECT_TRUE(FrameAt(drink, 3.0).empty());
    // The clock still stands at 3.0 from the last frame, so the frame at 3.5 is half a second into
    // the new run.
    drink->Start();
    EXPECT_EQ(FrameAt(drink, 3.5).size(), 6u) << "shown again";
    ExpectStatesBack();
    BkRefCounted::Release(drink);
}

TEST_F(JetRingDrawTest, WidthsFlickerBetweenHalfAndElevenAndAHalfAndDrinkingFadesToGrey)
{
    SfxDrinkWater* drink = SfxDrinkWater::Create();
    SfxEatDust* eat = SfxEatDust::Make();
    ASSERT_TRUE(drink && eat);
    BkRefCounted::AddRef(drink);
    BkRefCounted::AddRef(eat);
    drink->Setup(kCentre, 10, 60.0f, 2.0f, SfxDrinkWater::kTexture, 0, 20.0f);
    eat->Setup(kCentre, 10, 60.0f, 3.5f, SfxEatDust::kTexture, 0, 20.0f);
    effectsworld::SetGameTime(0.0);
    drink->Start();
    eat->Start();
    // Starting values outside the expected range, so the first quad measured replaces both.
    float narrowest = 100.0f, widest = 0.0f;
    struct Fade {
        double seconds;
        // Grey is 250 x (1 - t / 2) with the fraction dropped, 2 s being the drinking ring's
        // duration: 0.5 s gives 187.5, hence 187.
        BkUInt32 grey;
    } fades[] = {{0.0, 250}, {0.5, 187}, {1.0, 125}, {1.9, 12}};
    for (const Fade& f : fades) {
        for (SfxJetRing* ring : {static_cast<SfxJetRing*>(drink), static_cast<SfxJetRing*>(eat)}) {
            const auto draws = FrameAt(ring, f.seconds);
            EXPECT_EQ(draws.size(), 20u);  // the frame pool holds all of them
            for (const gl::LogEntry* draw : draws) {
                // Corner 2 is read below, so a short quad is reported and skipped instead of being
                // read past its end.
                if (draw->vertices.size() < 4) {
                    ADD_FAILURE() << "a quad of " << draw->vertices.size() << " vertices";
                    continue;
                }
                // Across the quad: its two corners at the start.
                const float dx = draw->vertices[0].x - draw->vertices[2].x;
                const float dz = draw->vertices[0].z - draw->vertices[2].z;
                // Half the horizontal distance between the two corners; height plays no part.
                const float half = std::sqrt(dx * dx + dz * dz) / 2.0f;
                narrowest = std::min(narrowest, half);
                widest = std::max(widest, half);
                // The multiplication copies the grey byte into red, green and blue under full
                // alpha: 187 is 0xBB and gives 0xFFBBBBBB. The eating colour stays the same at
                // each of the four times.
                const BkUInt32 expected =
                    ring == drink ? 0xFF000000u | f.grey * 0x010101u : 0xC8C8C8FFu;  // (200, 200, 255, 200)
                EXPECT_EQ(draw->vertices[0].argb, expected) << f.seconds;
            }
        }
    }
    EXPECT_GE(narrowest, 0.5f);
    EXPECT_LE(widest, 11.5f);
    // The outer bounds alone would also pass for a constant width, so these two checks demand a
    // real spread over the 160 quads.
    EXPECT_LT(narrowest, 3.0f) << "the widths vary";
    EXPECT_GT(widest, 9.0f);
    ExpectStatesBack();
    BkRefCounted::Release(drink);
    BkRefCounted::Release(eat);
}

}  // namespace
