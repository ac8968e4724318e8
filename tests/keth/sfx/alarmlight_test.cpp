// The alarm light: the pulse's levels through rise, hold and fall, whole
// periods skipped after a pause, the steady light of a light without a
// period, and the light entering and leaving the scene's world.
#include "effectsworld.h"

#include "sfx/kealarmlight.h"

#include "kit/light.h"

#include <cmath>

namespace {

class AlarmLightTest : public effectsworld::EffectsWorld {
protected:
    void SetUp() override
    {
        EffectsWorld::SetUp();
        Fresh();
        ASSERT_NE(m_light, nullptr);
    }
    void TearDown() override
    {
        Drop();
        EffectsWorld::TearDown();
    }
    // A light not in the scene is deleted here; the scene deletes the others.
    void Drop()
    {
        if (m_light && !m_light->GetParent()) {
            BkRefCounted::AddRef(m_light);
            BkRefCounted::Release(m_light);
        }
        m_light = nullptr;
        Root()->RemoveAllChildren();
    }
    // A new light, the earlier one gone.
    void Fresh()
    {
        Drop();
        m_light = KeAlarmLight::Create();
    }
    // Under the scene root at that time (the root takes the reference).
    void AttachAt(double seconds)
    {
        Now(seconds);
        Root()->AddChild(m_light, Root()->GetFrame());
    }
    // One frame at that time; the light's colour after it.
    kit::RgbaReal FrameAt(double seconds)
    {
        Now(seconds);
        m_light->Update();
        return m_light->GetKitLight()->GetColor();
    }
    float LevelAt(double seconds) { return FrameAt(seconds).r; }

    KeAlarmLight* m_light = nullptr;
};

constexpr kit::RgbaReal kRed{1.0f, 0.0f, 0.0f, 1.0f};

TEST_F(AlarmLightTest, ThePulseRisesHoldsAndFallsThenStartsAgainFromZero)
{
    struct Case {
        const char* what;
        float rise, hold, fall;
        double at;     // seconds after entering the world at 10 s
        float level;
    } cases[] = {
        {"start", 1.0f, 0.5f, 2.0f, 0.0, 0.0f},
        {"half way up", 1.0f, 0.5f, 2.0f, 0.5, 0.5f},
        {"top of the rise", 1.0f, 0.5f, 2.0f, 1.0, 1.0f},
        {"holding", 1.0f, 0.5f, 2.0f, 1.4, 1.0f},
        {"half way down", 1.0f, 0.5f, 2.0f, 2.5, 0.5f},
        {"d at the period", 1.0f, 0.5f, 2.0f, 3.5, 0.0f},
        {"next pulse", 1.0f, 0.5f, 2.0f, 3.75, 0.25f},
        {"hold 0: top", 1.0f, 0.0f, 1.0f, 1.0, 1.0f},
        {"hold 0: straight down", 1.0f, 0.0f, 1.0f, 1.25, 0.75f},
        {"fall 0: top", 1.0f, 1.0f, 0.0f, 1.5, 1.0f},
        {"fall 0: at the period", 1.0f, 1.0f, 0.0f, 2.0, 0.0f},
        {"rise 0: straight to full", 0.0f, 1.0f, 1.0f, 0.0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        ASSERT_NE(m_light, nullptr);
        m_light->SetParameters(c.rise, c.hold, c.fall, {0.5f, 0.25f, 1.0f, 1.0f});
        AttachAt(10.0);
        // Every frame on the way, as a running stage would.
        for (double t = 10.0; t < 10.0 + c.at; t += 0.125)
            FrameAt(t);
        const kit::RgbaReal colour = FrameAt(10.0 + c.at);
        EXPECT_NEAR(colour.r, 0.5f * c.level, 1e-5f);
        EXPECT_NEAR(colour.g, 0.25f * c.level, 1e-5f);
        EXPECT_NEAR(colour.b, 1.0f * c.level, 1e-5f);
        EXPECT_NEAR(colour.a, 1.0f * c.level, 1e-5f);
    }
}

TEST_F(AlarmLightTest, AfterAPauseOfSeveralPeriodsThePulseFollowsTheClock)
{
    m_light->SetParameters(1.0f, 1.0f, 2.0f, kRed);  // a period of 4 s
    AttachAt(0.0);
    EXPECT_NEAR(LevelAt(0.5), 0.5f, 1e-5f);
    // Paused from 0.5 s to 17.5 s: four whole periods and 1.5 s more, on the
    // hold, not back at 0.5 s into the rise where the light stopped.
    EXPECT_NEAR(LevelAt(17.5), 1.0f, 1e-5f);
    EXPECT_EQ(m_light->GetPhaseStart(), Ticks(16.0));
    EXPECT_NEAR(LevelAt(19.0), 0.5f, 1e-5f);
    EXPECT_EQ(m_light->GetPhaseStart(), Ticks(16.0));
    EXPECT_NEAR(LevelAt(20.0), 0.0f, 1e-5f) << "d equal to the period";
    EXPECT_EQ(m_light->GetPhaseStart(), Ticks(16.0));
    EXPECT_NEAR(LevelAt(20.5), 0.5f, 1e-5f);
    EXPECT_EQ(m_light->GetPhaseStart(), Ticks(20.0));
}

TEST_F(AlarmLightTest, AVeryLongPauseOverATinyPeriodIsCaughtUpAtOnce)
{
    // One tick of rise and one of fall: a billion periods behind after the
    // pause, skipped in one step rather than one by one.
    m_light->SetTicks(1, 0, 1, kRed);
    AttachAt(0.0);
    Now(2000.0);
    m_light->Update();
    EXPECT_EQ(m_light->GetPhaseStart(), Ticks(2000.0) - 2);
    EXPECT_NEAR(m_light->GetKitLight()->GetColor().r, 0.0f, 1e-6f);
}

TEST_F(AlarmLightTest, WithoutAPeriodTheLightShinesSteadilyInTheFullColour)
{
    struct Case {
        const char* what;
        bool setParameters;
        float rise, hold, fall;
    } cases[] = {
        {"three zero times", true, 0.0f, 0.0f, 0.0f},
        {"never given its times", false, 0.0f, 0.0f, 0.0f},
        {"negative times count as 0", true, -1.0f, -2.0f, -0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        ASSERT_NE(m_light, nullptr);
        if (c.setParameters)
            m_light->SetParameters(c.rise, c.hold, c.fall, {0.3f, 0.2f, 0.5f, 1.0f});
        AttachAt(5.0);
        EXPECT_EQ(m_light->GetPeriod(), 0);
        for (double t : {5.0, 5.5, 1000.0}) {
            const kit::RgbaReal colour = FrameAt(t);
            const kit::RgbaReal full = c.setParameters ? kit::RgbaReal{0.3f, 0.2f, 0.5f, 1.0f}
                                                       : kit::RgbaReal{1.0f, 1.0f, 1.0f, 1.0f};
            EXPECT_FLOAT_EQ(colour.r, full.r);
            EXPECT_FLOAT_EQ(colour.g, full.g);
            EXPECT_FLOAT_EQ(colour.b, full.b);
            EXPECT_TRUE(std::isfinite(colour.a));
        }
        EXPECT_EQ(m_light->GetPhaseStart(), Ticks(5.0));
    }
}

TEST_F(AlarmLightTest, AClockThatWentBackStartsANewPulse)
{
    m_light->SetParameters(1.0f, 0.0f, 1.0f, kRed);
    AttachAt(50.0);
    FrameAt(50.5);
    EXPECT_NEAR(LevelAt(0.25), 0.0f, 1e-6f);  // a restarted clock: a pulse from now
    EXPECT_EQ(m_light->GetPhaseStart(), Ticks(0.25));
    EXPECT_NEAR(LevelAt(0.75), 0.5f, 1e-5f);
}

TEST_F(AlarmLightTest, ItLightsAtomicsAndTheWorldWhileInTheSceneAndLeavesWithIt)
{
    m_light->SetParameters(0.5f, 0.5f, 0.5f, kRed);
    kit::Light* kitLight = m_light->GetKitLight();
    EXPECT_EQ(kitLight->GetWorld(), nullptr);
    AttachAt(3.0);
    EXPECT_EQ(kitLight->GetFlags(), BkUInt32(kit::LightLightsAtomics | kit::LightLightsWorld));
    EXPECT_NE(kitLight->GetWorld(), nullptr);
    EXPECT_EQ(m_light->GetPhaseStart(), Ticks(3.0));
    EXPECT_EQ(kitLight->GetType(), kit::LightAmbient);
    // Taken out of the scene, its light leaves the world: the scene's own
    // ambient light is all there is again.
    BkRefCounted::AddRef(m_light);
    Root()->RemoveChild(m_light);
    EXPECT_EQ(kitLight->GetWorld(), nullptr);
    BkRefCounted::Release(m_light);
    m_light = nullptr;
}

}  // namespace
