// Explosions, rock and lens flares in the running first level, with the
// sample game's generated textures, shock sphere and white flash: every part
// of a console explosion built from the game folder, its marks on the
// courtyard's ground and its sphere fading, the atomic explosion's flash over
// the screen until its end, the steam rock emitter set down and taken away,
// and the stage's lens flare made, shown and replaced by script (the
// level's own on the sun first).
#include "sfx/kefxpools.h"
#include "sfx/w3dexplosion.h"
#include "sfx/w3dlensflare.h"
#include "sfx/w3drockemitter.h"
#include "stage/kestage.h"

#include "stagenodes.h"
#include "stagerunner.h"

#include "bkcommand.h"
#include "s2danimatedsprite.h"
#include "s2ditemlist.h"
#include "w3dcamera.h"
#include "wrenderer.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/geometry.h"
#include "kit/material.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using stagetest::StageRunner;
using stagetest::StageRoot;
using stagetest::UnderRoot;
using stagetest::Console;

bool InList(const S2dItemList* list, const S2dItem* item)
{
    return list && std::find(list->Items().begin(), list->Items().end(), item) != list->Items().end();
}

TEST(ExplosionsStage, AConsoleExplosionBuildsEveryPartFromTheGameFolder)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_NE(runner.Hero(), nullptr);
    const std::string out = Console("sfxexplosion");
    EXPECT_EQ(out.find("sfxexplosion  "), std::string::npos) << out;
    const auto explosions = UnderRoot<W3dSfxExplosion>();
    ASSERT_EQ(explosions.size(), 1u);
    W3dSfxExplosion* explosion = explosions[0];
    EXPECT_EQ(explosion->GetFlameCount(), 8);
    EXPECT_NE(explosion->GetPlate(), nullptr);
    ASSERT_NE(explosion->GetSmoke(), nullptr);
    EXPECT_FALSE(explosion->GetSmoke()->GetTextures().empty()) << "EX_SMOKE_TEX";
    ASSERT_NE(explosion->GetFragments(), nullptr);
    EXPECT_NE(explosion->GetFragments()->GetTailTexture(), nullptr) << "EX_QUEUE_TEX";
    EXPECT_NE(explosion->GetFragments()->GetFragmentTexture(), nullptr) << "EX_FRAG_TEX";
    W3dNode* sphere = explosion->GetShockSphere();
    ASSERT_NE(sphere, nullptr) << "EX_SHOCK_SPHERE_W3DOBJECT";
    EXPECT_EQ(sphere->m_renderPass, 1);
    EXPECT_EQ(explosion->GetShockSphereAlpha(), 200);
    ASSERT_NE(explosion->GetFlare(), nullptr);
    EXPECT_EQ(explosion->GetFlare()->GetSprites().size(), 7u);
    EXPECT_EQ(explosion->GetFlare()->GetCamera(), WRenderer::Get()->CurrentCamera());
    // Beside the hero, on the courtyard's ground.
    kit::V3d hero{}, at{};
    runner.Hero()->GetNode()->GetWorldPosition(&hero);
    explosion->GetWorldPosition(&at);
    EXPECT_NEAR(at.x, hero.x + 500.0f, 1e-2f);
    EXPECT_NEAR(at.z, hero.z + 500.0f, 1e-2f);
    runner.Step(9);
    EXPECT_EQ(explosion->MarksPlaced(), 1);
    EXPECT_FALSE(explosion->GetMarks().empty());
    EXPECT_LT(explosion->GetShockSphereAlpha(), 200);
    runner.Leave();
}

// The alphas on a shock sphere's materials (one per material of its atomics).
std::vector<int> SphereAlphas(W3dNode* sphere)
{
    std::vector<int> alphas;
    sphere->ForAllAtomics(
        [](W3dNode*, kit::Atomic* atomic, void* data) -> BkInt32 {
            auto& out = *static_cast<std::vector<int>*>(data);
            kit::Geometry* geometry = atomic ? atomic->GetGeometry() : nullptr;
            for (int i = 0; geometry && i < geometry->MaterialCount(); ++i)
                out.push_back(geometry->GetMaterial(i)->GetColor().a);
            return 1;
        },
        &alphas);
    return alphas;
}

// A second explosion 40 frames after the first: each shock sphere shows its
// own alpha, and the first, faded out by then, has left the scene (it would
// otherwise show again, huge, in the second's colours: an orange sky).
TEST(ExplosionsStage, TwoExplosionsFortyFramesApartKeepTheirOwnShockSpheres)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    Console("sfxexplosion");
    ASSERT_EQ(UnderRoot<W3dSfxExplosion>().size(), 1u);
    W3dSfxExplosion* first = UnderRoot<W3dSfxExplosion>()[0];
    W3dNode* firstSphere = first->GetShockSphere();
    ASSERT_NE(firstSphere, nullptr);
    runner.Step(40);
    EXPECT_EQ(first->GetShockSphereAlpha(), 0);
    EXPECT_EQ(firstSphere->GetParent(), nullptr) << "a faded sphere leaves the scene";
    Console("sfxexplosion");
    const auto explosions = UnderRoot<W3dSfxExplosion>();
    ASSERT_EQ(explosions.size(), 2u);
    W3dSfxExplosion* second = explosions[0] == first ? explosions[1] : explosions[0];
    W3dNode* secondSphere = second->GetShockSphere();
    ASSERT_NE(secondSphere, nullptr);
    runner.Step(2);
    ASSERT_GT(second->GetShockSphereAlpha(), 0);
    const std::vector<int> firstAlphas = SphereAlphas(firstSphere);
    const std::vector<int> secondAlphas = SphereAlphas(secondSphere);
    ASSERT_FALSE(firstAlphas.empty());
    ASSERT_FALSE(secondAlphas.empty());
    for (int a : firstAlphas)
        EXPECT_EQ(a, first->GetShockSphereAlpha()) << "the first sphere shows its own alpha";
    for (int a : secondAlphas)
        EXPECT_EQ(a, second->GetShockSphereAlpha());
    EXPECT_EQ(secondSphere->GetParent(), second);
    EXPECT_EQ(firstSphere->GetParent(), nullptr);
    runner.Leave();
}

TEST(ExplosionsStage, TheAtomicExplosionWhitensTheScreenUntilItsEnd)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    Console("sfxatomicexplosion");
    const auto atomics = UnderRoot<W3dSfxAtomicExplosion>();
    ASSERT_EQ(atomics.size(), 1u);
    S2dAnimatedSprite* flash = atomics[0]->GetFlash();
    ASSERT_NE(flash, nullptr);
    EXPECT_NE(flash->GetResource(), nullptr) << "NU_RADIAL_FADE_WHITE_WAT";
    EXPECT_EQ(flash->GetPriority(), 98);
    EXPECT_TRUE(InList(WRenderer::Get()->GetScreenItems(), flash));
    EXPECT_EQ(flash->IsPlaying(), 1);
    runner.Step(95);  // past 3 s
    EXPECT_TRUE(UnderRoot<W3dSfxAtomicExplosion>().empty());
    runner.Leave();
}

TEST(ExplosionsStage, SteamSetsARockEmitterDownAndTakesItAway)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    Console("steam");
    const auto rocks = UnderRoot<W3dRockParticlesEmitter>();
    ASSERT_EQ(rocks.size(), 1u);
    EXPECT_EQ(rocks[0]->m_emitting, 1);
    ASSERT_NE(rocks[0]->GetParameters(), nullptr);
    EXPECT_EQ(rocks[0]->GetParameters()->rate, 20.0f);
    kit::V3d at{};
    rocks[0]->GetWorldPosition(&at);
    EXPECT_EQ(at.x, -200.0f);
    EXPECT_EQ(at.z, 10.0f);
    runner.Step(30);
    EXPECT_GT(KeGetFragmentPool()->GetLiveCount(), 0u);
    Console("steam");
    EXPECT_TRUE(UnderRoot<W3dRockParticlesEmitter>().empty());
    runner.Step(2);
    EXPECT_EQ(KeGetFragmentPool()->GetLiveCount(), 0u);
    runner.Leave();
}

TEST(ExplosionsStage, TheStagesLensFlareIsMadeShownAndReplacedByScript)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    KeStage* stage = runner.Stage();
    ASSERT_NE(stage, nullptr);
    // The level's own flare is on the sun; a new one replaces it.
    EXPECT_NE(stage->GetLensFlare(), nullptr);
    Console("spy scenaric.Sfx('LensFlareCreate', (5000.0, 4000.0, 9000.0))");
    FlareSprite* first = stage->GetLensFlare();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetSprites().size(), 7u);
    EXPECT_EQ(first->IsFlashShown(), 1);  // 0.2
    EXPECT_EQ(first->IsEnabled(), 0);
    Console("spy scenaric.Sfx('LensFlareEnable', (1,))");
    EXPECT_EQ(first->IsEnabled(), 1);
    runner.Step(5);
    S2dItemList* list = first->GetCamera()->GetScreenItems();
    const size_t listed = list->Items().size();
    Console("spy scenaric.Sfx('LensFlareCreate', (-5000.0, 4000.0, 9000.0))");
    ASSERT_NE(stage->GetLensFlare(), nullptr);
    EXPECT_EQ(stage->GetLensFlare()->GetPosition().x, -5000.0f);
    EXPECT_EQ(list->Items().size(), listed) << "the first flare's quads left with it";
    runner.Step(2);
    runner.Leave();
}

}  // namespace
