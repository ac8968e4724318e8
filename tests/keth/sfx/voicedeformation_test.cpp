// The voice's shock wave: the threshold kept below 101, the fade and the
// hiding after five growth updates (seventeen with the voice command's
// threshold), the keys stopping without looping while the growth goes on,
// the key prints behind their switch, the resource type, and the command
// without hero or resource.
#include "../../white/white_testutil.h"
#include "effectsworld.h"
#include "skillstandin.h"

#include "sfx/sfxvoicedeformation.h"

#include "bkcommand.h"
#include "bkstream.h"
#include "grspy.h"
#include "resourcemanager.h"
#include "w3dobject.h"
#include "w3dplugins.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/morph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// A clump of one triangle with `targets` morph targets (target t raised by
// t) and two materials.
kit::Clump* WaveClump(int targets)
{
    kit::Clump* clump = kit::Clump::Create();
    clump->SetFrame(kit::Frame::Create());
    kit::Geometry* g = kit::Geometry::Create(3, 2, kit::GeometryPositions);
    g->Lock(kit::LockAll);
    kit::V3d* p = g->GetMorphTarget(0)->positions;
    p[0] = {0, 0, 0};
    p[1] = {10, 0, 0};
    p[2] = {5, 8, 0};
    // Both triangles use the same three vertices, wound in opposite directions, so that each can
    // carry a material of its own; MaterialAlpha reads materials 0 and 1.
    g->SetTriangleVertexIndices(0, 0, 1, 2);
    g->SetTriangleVertexIndices(1, 0, 2, 1);
    for (int t = 0; t < 2; ++t) {
        kit::Material* m = kit::Material::Create();
        m->SetColor({BkUInt8(10 + t), 20, 30, 255});
        g->SetTriangleMaterial(t, m);
        m->Destroy();
    }
    // A new geometry already has target 0, filled above, so targets - 1 more are added:
    // WaveClump(5) adds four, and targets 1 to 4 are raised by 1 to 4 units.
    g->AddMorphTargets(targets - 1);
    for (int t = 1; t < targets; ++t)
        for (int v = 0; v < 3; ++v) {
            g->GetMorphTarget(t)->positions[v] = p[v];
            g->GetMorphTarget(t)->positions[v].y += float(t);
        }
    g->Unlock();
    kit::Atomic* atomic = kit::Atomic::Create();
    atomic->SetFrame(clump->GetFrame());
    atomic->SetGeometry(g);
    g->Destroy();
    clump->AddAtomic(atomic);
    return clump;
}

// The morph plug-in goes in before any geometry exists: the fixture starts
// the kit itself, with the manual game clock at 1,000,000 ticks a second.
class VoiceDeformationTest : public whitetest::WhiteTest {
protected:
    void SetUp() override
    {
        WhiteTest::SetUp();
        ASSERT_TRUE(kit::AttachPlugin(kit::PluginSet::Morph));
        ASSERT_EQ(W3dAtomicOwnerRegister(), 1);
        m_savedFrequency = BkCounterFrequency;
        BkCounterFrequency = effectsworld::kFrequency;
        Now(0.0);
        m_scene = new WScene();
        BkRefCounted::AddRef(m_scene);
        m_scene->GetRootNode()->SetScene(m_scene);
        kit::Clump* clump = WaveClump(5);  // four keys
        BkFileStream out;
        ASSERT_EQ(out.Open(File().c_str(), "wb"), 1);
        ASSERT_EQ(W3dWriteClump(&out, clump), 1);
        out.Close();
        clump->Destroy();
    }
    void TearDown() override
    {
        // The switch is static and would make waves in later tests print. The spy's hero and the
        // root's children go before the releases, so neither the spy nor the scene still points at
        // an actor or wave whose last reference is dropped here.
        W3dVoiceDeformation::SetVerbose(false);
        GrSpy::GetInstance()->SetHero(nullptr);
        Root()->RemoveAllChildren();
        if (m_hero)
            BkRefCounted::Release(m_hero);
        for (W3dVoiceDeformation* wave : m_waves)
            BkRefCounted::Release(wave);
        BkRefCounted::Release(m_scene);
        std::remove(File().c_str());
        BkCounterFrequency = m_savedFrequency;
        Now(0.0);
        WhiteTest::TearDown();
    }
    static void Now(double seconds) { effectsworld::SetGameTime(seconds); }
    W3dNode* Root() { return m_scene->GetRootNode(); }

    WScene* m_scene = nullptr;
    BkInt64 m_savedFrequency = 0;
    static const std::string& File()
    {
        // The process id keeps test processes that run at the same time from overwriting each
        // other's file; inside one process the name stays the same and each SetUp writes it anew.
        static const std::string name = "voicewave." + std::to_string(getpid()) + ".clp";
        return name;
    }
    // A wave loaded from the file, held by the test.
    W3dVoiceDeformation* Wave()
    {
        W3dVoiceDeformation* wave = W3dVoiceDeformation::Create();
        EXPECT_NE(wave, nullptr);
        if (!wave)
            return nullptr;
        // Held and listed before the load, so that TearDown releases the wave even when an
        // expectation below fails. A failed load still returns the wave; null comes back just when
        // Create gives none.
        BkRefCounted::AddRef(wave);
        m_waves.push_back(wave);
        BkFileStream in;
        EXPECT_EQ(in.Open(File().c_str(), "rb"), 1);
        EXPECT_EQ(wave->LoadResource(&in, "VO_WAVE_W3DVOICEMORPH"), 1);
        in.Close();
        return wave;
    }
    static BkUInt8 MaterialAlpha(W3dVoiceDeformation* wave, int i)
    {
        // Read from the wave's geometry, not from GetAlpha, so that a test can tell whether the
        // fade reached the materials.
        return wave->m_morphAtomic->GetGeometry()->GetMaterial(i)->GetColor().a;
    }
    // One update at that time; what it printed.
    static std::string UpdateAt(W3dVoiceDeformation* wave, double seconds)
    {
        // Update takes no time argument, so the clock is set first. The capture surrounds just
        // Update, and the text returned is empty when the wave printed nothing.
        Now(seconds);
        testing::internal::CaptureStdout();
        wave->Update();
        return testing::internal::GetCapturedStdout();
    }

    GrActor* m_hero = nullptr;
    // One reference per entry, released by TearDown; a test that gives its reference away must
    // take the wave out of here.
    std::vector<W3dVoiceDeformation*> m_waves;
};

TEST_F(VoiceDeformationTest, OnlyAnAmplitudeAbove100BecomesTheThreshold)
{
    W3dVoiceDeformation* wave = Wave();
    ASSERT_NE(wave, nullptr);
    struct Case {
        float value, threshold;
    } cases[] = {{50.0f, 200.0f}, {100.0f, 200.0f}, {100.5f, 100.5f}, {1000.0f, 1000.0f}, {-3.0f, 1000.0f}};
    // The cases run in order on one wave, so a refused value shows the threshold left by the case
    // before: 50 and 100 leave the initial 200, 100.5 and 1000 are taken, and -3 leaves 1000. The
    // limit itself, 100, is refused.
    for (const Case& c : cases) {
        wave->SetAmplitude(c.value);
        EXPECT_EQ(wave->GetThreshold(), c.threshold) << c.value;
    }
}

TEST_F(VoiceDeformationTest, FiveUpdatesFadeAndGrowTheWaveAndTheSixthHidesIt)
{
    W3dVoiceDeformation* wave = Wave();
    ASSERT_NE(wave, nullptr);
    Root()->AddChild(wave, Root()->GetFrame());
    BkRefCounted::Release(wave);  // the root holds it now
    // The reference was just released, so TearDown must not release it again.
    m_waves.clear();
    wave->Start();
    // The qualified name runs the base class's Start with time 0, after the wave's own Start,
    // which is given no time.
    wave->W3dMorphObject::Start(0.0f);
    EXPECT_EQ(wave->GetAlpha(), 255);
    EXPECT_EQ(MaterialAlpha(wave, 0), 255);
    const kit::Matrix* m = wave->GetFrame()->GetMatrix();
    EXPECT_FLOAT_EQ(m->pos.y, 60.0f);
    // Each alpha is the one before divided by 1.1 with the fraction dropped: 255 / 1.1 = 231.8
    // gives 231, 231 / 1.1 gives 210, 210 / 1.1 = 190.9 gives 190.
    const BkUInt8 alphas[] = {231, 210, 190, 172, 156};
    for (int i = 0; i < 5; ++i) {
        UpdateAt(wave, 0.01 * (i + 1));
        EXPECT_EQ(wave->GetAlpha(), alphas[i]) << "update " << i + 1;
        EXPECT_EQ(MaterialAlpha(wave, 0), alphas[i]);
        EXPECT_EQ(MaterialAlpha(wave, 1), alphas[i]);
        EXPECT_NEAR(wave->GetFrame()->GetMatrix()->right.x, std::pow(1.15f, float(i + 1)), 1e-4f) << "x grows 1.15 a frame";
        EXPECT_EQ(wave->m_enabled, 1);
    }
    EXPECT_NEAR(wave->GetFrame()->GetMatrix()->up.y, std::pow(1.05f, 5.0f), 1e-4f);
    EXPECT_NEAR(wave->GetFrame()->GetMatrix()->pos.y, 60.0f, 1e-3f) << "grown in place";
    // The amplitude starts at 100 and grows by 1.15 an update, against a threshold of 200: four
    // updates give 174.9, the fifth 201.1. That update still grows the wave; the next one finds
    // the threshold passed and hides it.
    EXPECT_NEAR(wave->GetAmplitude(), 100.0f * std::pow(1.15f, 5.0f), 1e-2f);
    UpdateAt(wave, 0.06);
    EXPECT_EQ(wave->m_enabled, 0) << "hidden at the sixth update";
    EXPECT_EQ(wave->m_running, 0u);
    EXPECT_EQ(wave->GetAlpha(), 156) << "nothing more fades";
    // A new Start brings it back.
    wave->Start();
    wave->W3dMorphObject::Start(0.0f);
    UpdateAt(wave, 0.07);
    EXPECT_EQ(wave->m_enabled, 1);
    EXPECT_EQ(wave->GetAlpha(), 231);
}

TEST_F(VoiceDeformationTest, WithoutLoopingTheKeysStopPastTheRangeButTheGrowthGoesOn)
{
    W3dVoiceDeformation* wave = Wave();
    ASSERT_NE(wave, nullptr);
    // Despite its name the call sets the threshold, here so high that the wave is not hidden
    // during this test's few updates.
    wave->SetAmplitude(1e6f);
    wave->SetKeyDurations(0.3f);  // four keys: 1.2 s
    Now(0.0);
    wave->Start();
    wave->W3dMorphObject::Start(0.0f);
    wave->m_looping = 0;
    UpdateAt(wave, 0.45);  // key 1, half way to key 2
    EXPECT_EQ(wave->m_interpolator->startTarget, 1);
    EXPECT_EQ(wave->m_interpolator->endTarget, 2);
    // Key 1 runs from 0.3 to 0.6 s, so (0.45 - 0.3) / 0.3 = 0.5.
    EXPECT_NEAR(wave->m_interpolator->position, 0.5f, 1e-4f);
    UpdateAt(wave, 1.05);  // the last key blends back to the first
    // 1.05 s lies in key 3, which runs from 0.9 to 1.2 s. Its end target wraps to 0, so the morph
    // closes its circle and does not go on to target 4.
    EXPECT_EQ(wave->m_interpolator->startTarget, 3);
    EXPECT_EQ(wave->m_interpolator->endTarget, 0);
    const float grown = wave->GetFrame()->GetMatrix()->right.x;
    UpdateAt(wave, 5.0);
    EXPECT_EQ(wave->m_interpolator->startTarget, 3) << "no key update past the range";
    // Still the position of the update at 1.05 s, as the interpolator was left alone. Growth is
    // counted per update, so the long gap adds one step of 1.15, not more.
    EXPECT_NEAR(wave->m_interpolator->position, 0.5f, 1e-4f);
    EXPECT_NEAR(wave->GetFrame()->GetMatrix()->right.x, grown * 1.15f, 1e-4f) << "still growing";
    // Looping, the same time wraps into the range.
    wave->m_looping = 1;
    UpdateAt(wave, 5.0);  // 5.0 - 4 x 1.2 = 0.2: key 0
    EXPECT_EQ(wave->m_interpolator->startTarget, 0);
    EXPECT_EQ(wave->m_interpolator->endTarget, 1);
}

TEST_F(VoiceDeformationTest, TheKeyPrintsShowOnlyWithTheirSwitch)
{
    W3dVoiceDeformation* wave = Wave();
    ASSERT_NE(wave, nullptr);
    wave->SetKeyDurations(1.0f);
    Now(0.0);
    wave->Start();
    wave->W3dMorphObject::Start(0.0f);
    EXPECT_EQ(UpdateAt(wave, 0.5), "");
    W3dVoiceDeformation::SetVerbose(true);
    EXPECT_EQ(UpdateAt(wave, 1.25), "mstart 1 mend 2 mpos 0.250000 \n");
    // Zero durations: the range has no length, nothing is divided by it.
    wave->SetKeyDurations(0.0f);
    EXPECT_EQ(UpdateAt(wave, 1.5), "");
    // The print switch is still on, so the empty output above shows that the key update was
    // skipped, and the start target remains the 1 set at 1.25 s.
    EXPECT_EQ(wave->m_interpolator->startTarget, 1);
}

TEST_F(VoiceDeformationTest, TheResourceTypeMakesAVoiceWave)
{
    BkResourceCreate create = ResourceManager::Instance()->FindType("W3DVOICEMORPH");
    ASSERT_NE(create, nullptr);
    BkRoot* made = create();
    auto* wave = BkCast<W3dVoiceDeformation>(made);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(std::string(wave->GetTypeTag().c_str()), "W3DVOICEMORPH");
    EXPECT_NE(BkCast<W3dMorphObject>(made), nullptr);
    EXPECT_EQ(wave->GetThreshold(), 200.0f);
    delete made;
}

// Two waves of the one resource (the loaded one and a copy, as the hero's
// and the console's): each fades by its own alpha, on materials of its own.
TEST_F(VoiceDeformationTest, TwoCopiesOfTheWaveFadeEachByItsOwnAlpha)
{
    ResourceManager::Instance()->SetDescription("VO_WAVE_W3DVOICEMORPH", File().c_str(), 0);
    W3dVoiceDeformation* waves[2] = {};
    for (W3dVoiceDeformation*& wave : waves) {
        wave = BkCast<W3dVoiceDeformation>(ResourceManager::Instance()->GetLoadedResource("VO_WAVE_W3DVOICEMORPH"));
        ASSERT_NE(wave, nullptr);
        BkRefCounted::AddRef(wave);
        m_waves.push_back(wave);
        wave->Start();
        wave->W3dMorphObject::Start(0.0f);
    }
    ASSERT_NE(waves[0]->m_morphAtomic, nullptr);
    ASSERT_NE(waves[1]->m_morphAtomic, nullptr);
    // Just the second copy is updated, three times, which takes it through 231 and 210 to 190.
    // With shared materials the first wave's materials would show 190 too, though its own alpha is
    // still 255.
    for (int i = 0; i < 3; ++i)
        UpdateAt(waves[1], 0.01 * (i + 1));
    EXPECT_EQ(waves[1]->GetAlpha(), 190);
    EXPECT_EQ(MaterialAlpha(waves[1], 0), 190);
    EXPECT_EQ(waves[0]->GetAlpha(), 255);
    EXPECT_EQ(MaterialAlpha(waves[0], 0), 255) << "the first wave shows its own alpha";
    EXPECT_EQ(MaterialAlpha(waves[0], 1), 255);
    // Morphing still plays on the copy's own geometry.
    EXPECT_EQ(waves[1]->m_morphAtomic->GetGeometry()->MorphTargetCount(),
              waves[0]->m_morphAtomic->GetGeometry()->MorphTargetCount());
}

TEST_F(VoiceDeformationTest, TheVoiceCommandGrowsSeventeenTimesAndHidesAtTheEighteenth)
{
    BkCommand* voice = BkCommandRegistry::Instance()->Find("voice");
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(std::string(voice->Help().c_str()), "start the voice effect");
    BkCommandArgs args("voice");
    // No hero: nothing.
    EXPECT_EQ(voice->Execute(args), 0);

    W3dNode* heroNode = skilltest::FrameNode::Create();
    m_hero = new skilltest::NodeActor(heroNode, m_scene);
    BkRefCounted::AddRef(m_hero);
    GrSpy::GetInstance()->SetHero(m_hero);
    // No resource: nothing, and nothing hung on the hero.
    ResourceManager::Instance()->SetDescription("VO_WAVE_W3DVOICEMORPH", "no_such_voice_wave.clp", 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(voice->Execute(args), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(heroNode->GetChildren().empty());

    ResourceManager::Instance()->SetDescription("VO_WAVE_W3DVOICEMORPH", File().c_str(), 0);
    Now(1.0);
    ASSERT_EQ(voice->Execute(args), 1);
    ASSERT_EQ(heroNode->GetChildren().size(), 1u);
    auto* wave = BkCast<W3dVoiceDeformation>(heroNode->GetChildren().back());
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->GetThreshold(), 1000.0f);
    EXPECT_EQ(wave->m_looping, 1u);
    ASSERT_EQ(wave->m_durations.size(), 4u);
    for (float d : wave->m_durations)
        EXPECT_FLOAT_EQ(d, 0.3f);
    int grown = 0;
    // Twenty frames leave room past the expected 18, and the loop ends once the wave is hidden.
    // With the threshold at 1000, 100 x 1.15^16 = 935.8 and 100 x 1.15^17 = 1076.1, so the
    // seventeenth growth passes it and the eighteenth update hides the wave.
    for (int frame = 1; frame <= 20 && wave->m_enabled; ++frame) {
        UpdateAt(wave, 1.0 + 0.05 * frame);
        if (wave->m_enabled)
            ++grown;
        else
            EXPECT_EQ(frame, 18);
    }
    EXPECT_EQ(grown, 17);
    EXPECT_EQ(wave->GetParent(), heroNode) << "stays until its owner removes it";
}

}  // namespace
