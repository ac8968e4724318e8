// The firearms' shots in the running first level, with the sample game's
// generated particle objects and muzzle spark: what each shot carries, a
// perforating shot followed update by update through its first 0.2 s in
// front of the game camera, and the sentry of the level firing at its wall
// and at its target dummy.
#include "sfx/w3dimpact.h"
#include "sfx/w3dshoot.h"
#include "sfx/w3dshootparticles.h"

#include "stagenodes.h"
#include "stagerunner.h"

#include "bkcommand.h"
#include "bkref.h"
#include "grprojectedsprite.h"
#include "s2dwipe.h"
#include "w3dobject.h"
#include "w3drwparticlesnode.h"
#include "wcollision.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/particles.h"
#include "kit/texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using stagetest::Match;
using stagetest::StageRoot;
using stagetest::StageRunner;
using stagetest::UnderRoot;

// The picture the first material of the atomic's geometry draws, or null.
kit::Raster* MaterialRaster(kit::Atomic* atomic)
{
    kit::Geometry* geometry = atomic ? atomic->GetGeometry() : nullptr;
    kit::Material* material = geometry && geometry->MaterialCount() > 0 ? geometry->GetMaterial(0) : nullptr;
    kit::Texture* texture = material ? material->GetTexture() : nullptr;
    return texture ? texture->GetRaster() : nullptr;
}

TEST(ShotsStage, FirearmShotsCarryTheGeneratedParticlesSparkAndFlame)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_NE(runner.Hero(), nullptr);
    const struct {
        const char* command;
        const char* shot;
    } cases[] = {{"tirperfactor", "W3dShootPerforatingGun"}, {"tirprojactor", "W3dShootProjectileGun"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        for (W3dShoot* old : UnderRoot<W3dShoot>(Match::kWithSubclasses))
            StageRoot()->RemoveChild(old);
        ASSERT_EQ(BkCommandRegistry::Instance()->ExecuteLine(c.command), 0);
        const auto shots = UnderRoot<W3dShootFirearm>(Match::kWithSubclasses);
        ASSERT_EQ(shots.size(), 1u);
        W3dShootFirearm* shot = shots[0];
        EXPECT_EQ(std::string(shot->GetClassRecord()->Name()), c.shot);
        // The particle object: an emitter atomic drawn with the glow picture.
        auto* particles = BkCast<W3dRwParticlesNode>(shot->GetParticles());
        ASSERT_NE(particles, nullptr);
        EXPECT_EQ(particles->GetParent(), shot);
        ASSERT_EQ(particles->m_particles.size(), 1u);
        EXPECT_NE(particles->m_pipeline, nullptr);
        EXPECT_NE(MaterialRaster(particles->m_particles[0]), nullptr);
        // The spark: a drawn clump with the same picture, hidden until the
        // first update, at the muzzle with its y axis along the shot.
        auto* spark = BkCast<W3dObject>(shot->GetSpark());
        ASSERT_NE(spark, nullptr);
        EXPECT_EQ(spark->GetParent(), shot);
        EXPECT_EQ(spark->m_enabled, 0);
        ASSERT_GT(spark->m_clump->AtomicCount(), 0);
        EXPECT_NE(MaterialRaster(spark->m_clump->GetAtomic(0)), nullptr);
        kit::V3d muzzle{}, hero{};
        spark->GetWorldPosition(&muzzle);
        runner.Hero()->GetNode()->GetWorldPosition(&hero);
        EXPECT_NEAR(muzzle.x, hero.x, 0.5);
        EXPECT_NEAR(muzzle.y, hero.y + 250.0f, 0.5);
        EXPECT_NEAR(muzzle.z, hero.z, 0.5);
        // The game's camera gives the flame.
        EXPECT_NE(shot->GetFlame(), nullptr);
        // The spark stands across the line of fire at the muzzle: a ray
        // along it (the next shot's) goes through.
        kit::V3d direction{500.0f, 0.0f, -500.0f};
        kit::V3dNormalize(&direction, direction);
        kit::V3d hit{};
        WRayHitInfo info;
        W3dRayCastSegment(GrSpy::GetInstance()->GetScene(), muzzle - direction * 5.0f, muzzle + direction * 60.0f, &hit,
                          nullptr, &info, 0);
        EXPECT_EQ(info.m_kind, WRayHitInfo::kNothing) << (info.GetNode() ? info.GetNode()->GetClassRecord()->Name() : "");

        // A few frames on, the trail has particles and the spark shows.
        BkRef alive(shot);
        ASSERT_TRUE(runner.Step(3));
        ASSERT_NE(alive.Get(), nullptr);
        EXPECT_GT(kit::ParticlesCount(particles->m_particles[0]), 0);
        EXPECT_EQ(spark->m_enabled, 1);
    }
    ASSERT_TRUE(runner.Step(30));
    const std::string printed = runner.TakePrinted();
    EXPECT_EQ(printed.find("rror"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("unable to"), std::string::npos) << printed;
}

TEST(ShotsStage, APerforatingShotSpiralsFlashesAndShowsItsFlameOneUpdateLate)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    GrActor* cameraActor = runner.Camera();
    ASSERT_NE(cameraActor, nullptr);
    // From 300 in front of the game camera straight away from it, into
    // nothing: lifetime 0.3 s.
    kit::V3d eye{}, at{};
    cameraActor->GetNode()->GetWorldPosition(&eye);
    cameraActor->GetNode()->GetWorldAt(&at);
    const kit::V3d start = eye + at * 300.0f, end = start + at * 1000.0f;
    BkGameTimer* clock = BkGameTimer::Instance();
    const BkInt64 saved = clock->m_total;
    ASSERT_EQ(CreateShot(0, GrSpy::GetInstance()->GetScene(), start, kShotHitNothing, end, -at), 1);
    auto shots = UnderRoot<W3dShootPerforatingGun>();
    ASSERT_EQ(shots.size(), 1u);
    W3dShootPerforatingGun* shot = shots[0];
    ASSERT_NE(shot->GetParticles(), nullptr);
    ASSERT_NE(shot->GetSpark(), nullptr);
    ASSERT_NE(shot->GetFlame(), nullptr);
    GrProjectedSpriteItem* flame = shot->GetFlame()->GetItem();
    const double frequency = double(BkCounterFrequency);
    // Each update at `seconds` after the shot joined the world.
    const struct {
        double seconds;
        BkInt32 spark;
        float flameSize;  // applied by this update: the size stored by the one before
        BkUInt32 flameAlpha;
        BkInt32 flameShown;
    } updates[] = {
        {0.1, 1, 0.0f, 255, 1},  // the first update shows the constructor's size and colour
        {0.15, 0, 0.025f, 127, 1},
        {0.19, 0, 0.0375f, 191, 1},
        {0.2, 0, 0.0375f, 191, 0},
    };
    for (const auto& u : updates) {
        SCOPED_TRACE(u.seconds);
        clock->m_total = saved + BkInt64(u.seconds * frequency);
        shot->Update();
        EXPECT_EQ(shot->GetSpark()->m_enabled, u.spark);
        // Its flash over, the spark is out of the world.
        EXPECT_EQ(BkCast<W3dObject>(shot->GetSpark())->m_clump->GetWorld() != nullptr, u.spark != 0);
        EXPECT_EQ(flame->m_visible, u.flameShown);
        if (u.flameShown) {
            EXPECT_NEAR(flame->m_width, u.flameSize, 1e-6);
            EXPECT_EQ(flame->m_colours[0], (u.flameAlpha << 24) | 0x00FFFFFFu);
        }
        if (u.seconds == 0.15) {
            // r = 0.5, w = 0.15 s: (10 cos 4.5, 10 sin 4.5, -0.15 L) turned
            // half about y.
            const kit::Matrix* m = shot->GetParticles()->GetFrame()->GetMatrix();
            EXPECT_NEAR(m->pos.x, -10.0 * std::cos(4.5), 1e-3);
            EXPECT_NEAR(m->pos.y, 10.0 * std::sin(4.5), 1e-3);
            EXPECT_NEAR(m->pos.z, 0.15 * 1000.0, 1e-2);
        }
    }
    clock->m_total = saved;
    StageRoot()->RemoveChild(shot);
    ASSERT_TRUE(runner.Step(2));
}

TEST(ShotsStage, TheSentryFiresAtItsWallAndAtItsTargetDummy)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    std::set<std::string> shots, impacts;
    for (int frame = 0; frame < 12 * 30 && (shots.size() < 1 || impacts.size() < 2); ++frame) {
        ASSERT_TRUE(runner.Step(1));
        for (W3dShoot* shot : UnderRoot<W3dShoot>(Match::kWithSubclasses))
            shots.insert(shot->GetClassRecord()->Name());
        for (W3dImpact* impact : UnderRoot<W3dImpact>(Match::kWithSubclasses))
            impacts.insert(impact->GetClassRecord()->Name());
    }
    EXPECT_EQ(shots, std::set<std::string>{"W3dShootPerforatingGun"});
    EXPECT_EQ(impacts, (std::set<std::string>{"W3dImpactOnActor", "W3dImpactOnWall"}));
    const std::string printed = runner.TakePrinted();
    EXPECT_EQ(printed.find("rror"), std::string::npos) << printed;
}

}  // namespace
