// The blade trail: which samples a moving, still or slow blade keeps, the
// ribbon's vertices, u values and colour in the headless device's draw log,
// the render states put back, and the trail the weapons' effect table makes.
#include "effectdraw.h"
#include "skillstandin.h"

#include "sfx/kebladesfxnode.h"
#include "weapons/keeffecthooks.h"

#include "bkref.h"

#include "kit/frame.h"
#include "kit/matrix.h"
#include "kit/texture.h"

#include <string>
#include <vector>

namespace {

class BladeTrailTest : public effectdraw::EffectDrawTest {
protected:
    void SetUp() override
    {
        EffectDrawTest::SetUp();
        m_trail = KeBladeSfxNode::Create();
        ASSERT_NE(m_trail, nullptr);
        BkRefCounted::AddRef(m_trail);
        m_trail->SetParameters({0.0f, 0.0f, -20.0f}, 0.5f, nullptr, 200);
        m_trail->AddToWorld();
    }
    void TearDown() override
    {
        m_trail->RemoveFromWorld();
        BkRefCounted::Release(m_trail);
        EffectDrawTest::TearDown();
    }
    // The blade's base at `base` at that time, then one frame's sampling.
    void SampleAt(double seconds, const kit::V3d& base)
    {
        effectsworld::SetGameTime(seconds);
        m_trail->GetFrame()->Translate(base, kit::Combine::Replace);
        m_trail->PreRender();
    }

    KeBladeSfxNode* m_trail = nullptr;
};

TEST_F(BladeTrailTest, TheTrailKeepsTheSamplesOfItsDurationAndASlowBladeLosesItAll)
{
    // Bases along x, one frame every 0.1 s, a trail of 0.5 s: 10 squared
    // units a second is the least that keeps a trail.
    const struct {
        const char* blade;
        float step;                 // x moved per frame
        std::vector<size_t> kept;   // samples after each frame
        double total;               // summed measures after the last
    } cases[] = {
        {"still", 0.0f, {1, 2, 3, 4, 5, 5, 5}, 0.0},
        {"fast", 10.0f, {1, 2, 3, 4, 5, 5, 5}, 400.0},  // the sample of 0.5 s ago goes
        {"slow", 1.0f, {1, 0, 1, 0, 1}, 0.0},           // 1 a frame: 2 a second
        {"just too slow", 2.2f, {1, 0}, 0.0},              // 4.84 in 0.5 s
        {"just fast enough", 2.25f, {1, 2, 3}, 10.125},    // 5.0625 in 0.5 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blade);
        m_trail->RemoveFromWorld();
        m_trail->AddToWorld();
        std::vector<size_t> kept;
        for (size_t k = 0; k < c.kept.size(); ++k) {
            SampleAt(10.0 * double(&c - cases) + 0.1 * double(k), {c.step * float(k), 0.0f, 0.0f});
            kept.push_back(m_trail->GetSampleCount());
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_NEAR(m_trail->GetTotalMeasure(), c.total, 1e-6);
        if (m_trail->GetSampleCount() > 0) {
            EXPECT_EQ(m_trail->GetSample(0).measure, 0.0f) << "the newest measures nothing yet";
        }
    }
}

TEST_F(BladeTrailTest, TheRibbonRunsFromTheBladeToTheTailAlongTheSweptMeasure)
{
    // Bases at x = 0, 30 and 40: measures 900 and 100 of 1000.
    SampleAt(0.0, {0, 0, 0});
    SampleAt(0.1, {30, 0, 0});
    SampleAt(0.2, {40, 0, 0});
    m_trail->Render();
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u) << m_device->Log().Describe();
    const gl::LogEntry& strip = *draws[0];
    EXPECT_EQ(strip.prim, kit::PrimType::TriStrip);
    const struct {
        float x, z, u, v;
    } expected[] = {
        {40, 0, 0.0f, 0}, {40, -20, 0.0f, 1},  // the blade now
        {30, 0, 0.1f, 0}, {30, -20, 0.1f, 1},
        {0, 0, 1.0f, 0},  {0, -20, 1.0f, 1},   // the tail
    };
    ASSERT_EQ(strip.vertices.size(), std::size(expected));
    for (size_t k = 0; k < std::size(expected); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(strip.vertices[k].x, expected[k].x, 1e-4);
        EXPECT_NEAR(strip.vertices[k].z, expected[k].z, 1e-4);
        EXPECT_NEAR(strip.vertices[k].u, expected[k].u, 1e-6);
        EXPECT_EQ(strip.vertices[k].v, expected[k].v);
        EXPECT_EQ(strip.vertices[k].argb, 200u * 0x01010101u);
    }
    EXPECT_EQ(strip.states.srcBlend, kit::BlendOne);
    EXPECT_EQ(strip.states.destBlend, kit::BlendOne);
    EXPECT_EQ(strip.states.cull, kit::CullNone);
    ExpectStatesBack();
}

TEST_F(BladeTrailTest, NothingIsDrawnWithoutAMeasureOrVerticesAndIntensityZeroIsBlack)
{
    // One sample: no measure, no ribbon.
    SampleAt(0.0, {0, 0, 0});
    m_trail->Render();
    EXPECT_TRUE(Draws().empty());
    // A still blade: samples without measure, no ribbon.
    SampleAt(0.1, {0, 0, 0});
    m_trail->Render();
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(m_trail->GetSampleCount(), 2u);

    // A short vertex pool: nothing drawn, the states as they were.
    SampleAt(0.2, {50, 0, 0});
    EmptyFramePool();
    m_trail->Render();
    EXPECT_TRUE(Draws().empty());
    ExpectStatesBack();

    // Intensity 0 draws a black, fully transparent ribbon.
    m_trail->SetDuration(0.5f, 0);
    kit::CameraEndUpdate(WRenderer::Get()->GetMainCamera());
    WRenderer::Get()->ShowScreen();
    ASSERT_TRUE(kit::CameraBeginUpdate(WRenderer::Get()->GetMainCamera()));
    m_device->ClearLog();
    m_trail->Render();
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    for (const gl::LoggedVertex& v : draws[0]->vertices)
        EXPECT_EQ(v.argb, 0u);
    ExpectStatesBack();
}

TEST_F(BladeTrailTest, LeavingTheWorldDropsTheTrailAndANewDurationAgesItSooner)
{
    SampleAt(0.0, {0, 0, 0});
    SampleAt(0.1, {20, 0, 0});
    SampleAt(0.2, {40, 0, 0});
    ASSERT_EQ(m_trail->GetSampleCount(), 3u);
    m_trail->SetDuration(0.15f, 50);
    EXPECT_EQ(m_trail->GetIntensity(), 50);
    SampleAt(0.25, {60, 0, 0});
    EXPECT_EQ(m_trail->GetSampleCount(), 2u) << "the samples of 0.15 s ago and older went";
    EXPECT_NEAR(m_trail->GetTotalMeasure(), 400.0, 1e-6);
    m_trail->RemoveFromWorld();
    EXPECT_EQ(m_trail->GetSampleCount(), 0u);
    EXPECT_EQ(m_trail->GetTotalMeasure(), 0.0);
    m_trail->AddToWorld();
}

TEST_F(BladeTrailTest, TheTipFollowsTheNodesTurn)
{
    // Turned a quarter about y, the tip offset (0, 0, -20) points along -x.
    effectsworld::SetGameTime(0.0);
    kit::Frame* frame = m_trail->GetFrame();
    frame->Rotate({0, 1, 0}, 90.0f, kit::Combine::Replace);
    frame->Translate({5, 7, 9}, kit::Combine::Postcombine);
    m_trail->PreRender();
    const KeBladeSfxNode::Sample& s = m_trail->GetSample(0);
    EXPECT_NEAR(s.base.x, 5, 1e-4);
    EXPECT_NEAR(s.base.y, 7, 1e-4);
    EXPECT_NEAR(s.tip.x, 5 - 20, 1e-4);
    EXPECT_NEAR(s.tip.y, 7, 1e-4);
    EXPECT_NEAR(s.tip.z, 9, 1e-4);
}

TEST_F(BladeTrailTest, TheWeaponsTableMakesTrailsDrawnInTheSecondPass)
{
    const KeEffectHooks saved = KeGetEffectHooks();
    KeInstallBladeTrailHooks();
    const KeEffectHooks& hooks = KeGetEffectHooks();
    W3dNode* made = hooks.createBladeTrail({0, 0, 4}, 0.2f, "NO_SUCH_TEX", 300);
    auto* trail = BkCast<KeBladeSfxNode>(made);
    ASSERT_NE(trail, nullptr);
    EXPECT_EQ(trail->m_refCount, 1) << "the caller's reference";
    EXPECT_EQ(trail->m_renderPass, 1);
    EXPECT_EQ(trail->GetTrailDuration(), effectsworld::kFrequency / 5);
    EXPECT_EQ(trail->GetIntensity(), 300 & 0xFF) << "a byte";
    EXPECT_EQ(trail->GetTexture(), nullptr) << "a missing texture draws untextured";
    EXPECT_NEAR(trail->GetTipOffset().z, 4.0f, 1e-6);
    hooks.setBladeTrailDuration(made, 0.4f, 200);
    EXPECT_EQ(trail->GetTrailDuration(), effectsworld::kFrequency * 2 / 5);
    EXPECT_EQ(trail->GetIntensity(), 200);
    // A node of another kind is left alone.
    W3dNode* other = skilltest::FrameNode::Create();
    BkRefCounted::AddRef(other);
    hooks.setBladeTrailDuration(other, 3.0f, 1);
    BkRefCounted::Release(other);
    BkRefCounted::Release(made);
    KeGetEffectHooks() = saved;
}

}  // namespace
