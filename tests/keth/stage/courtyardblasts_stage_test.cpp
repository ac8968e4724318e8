// The first level's barrel, missile and sun flare with the sample game's
// data: the hero's pistol shot sets the barrel off once (the explosion at its
// mark, the wreck in its place, the blast's hit on a hero close by and in
// sight of it, none on one farther off), the platform's top launches one
// missile over the courtyard however often the hero comes up, and the sun
// carries the stage's seven-sprite flare, which shows when the camera looks
// at the sun and fades when it looks away.
#include "hero/vareksolvane.h"
#include "sfx/w3dexplosion.h"
#include "sfx/w3dlensflare.h"
#include "sfx/w3dsfxmissile.h"
#include "stage/kestage.h"
#include "weapons/ktfirearms.h"

#include "herotables.h"
#include "moduleattribute.h"
#include "stagenodes.h"
#include "stagerunner.h"

#include "bkcommand.h"
#include "w3dlight.h"
#include "w3dnode.h"
#include "wscene.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using stagetest::StageRunner;
using stagetest::StageRoot;
using stagetest::UnderRoot;
using stagetest::FindBelow;

// The barrel's mark, and the level's sun shining from the south-east, high.
const kit::V3d kBarrel{1650.0f, 0.0f, 850.0f};
constexpr const char* kModule = "mission01_blasts";

long First(const char* name)
{
    PyObject* list = stagetest::ModuleAttribute(kModule, name);
    PyObject* first = list ? PyList_GetItem(list, 0) : nullptr;
    return first ? PyLong_AsLong(first) : -1;
}

kit::V3d Where(GrActor* actor)
{
    kit::V3d p{};
    actor->GetNode()->GetWorldPosition(&p);
    return p;
}

class CourtyardBlasts : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
        hero = BkCast<VarekSolvane>(runner.Hero());
        ASSERT_NE(hero, nullptr) << runner.Printed();
        barrel = stagetest::ModuleActor(kModule, "barrel");
        ASSERT_NE(barrel, nullptr) << runner.Printed();
        // The walker leaves (it would walk into the hero) and the guard no
        // longer hears the hero's shots (it would answer with its own).
        GrSpy::GetInstance()->RemoveActor(stagetest::ModuleActor("mission01", "walker"));
        BkCommandRegistry::Instance()->ExecuteLine("spy import mission01_play; mission01_play.shot_listeners[:] = []");
        ASSERT_TRUE(runner.Step(2));
    }
    void TearDown() override { runner.Leave(); }

    bool Put(const kit::V3d& where, const kit::V3d& facing)
    {
        herotest::PlaceHero(hero, where, facing);
        return runner.Step(2) && runner.CameraBehindHero() && runner.Step(2);
    }
    // A hit on the barrel, as a shot of the hero's sends it.
    bool HitBarrel()
    {
        BkCommandRegistry::Instance()->ExecuteLine(
            "spy import mission01_blasts; scenaric.SendEvent(hero, mission01_blasts.barrel, event.hit, 25)");
        return runner.Step(3);
    }

    StageRunner runner;
    VarekSolvane* hero = nullptr;
    GrActor* barrel = nullptr;
};

TEST_F(CourtyardBlasts, TheHerosShotBlowsTheBarrelUpOnceAndLeavesItsWreck)
{
    EXPECT_EQ(barrel->m_lockable, 1) << "the pistol can be aimed at it";
    EXPECT_NEAR(Where(barrel).x, kBarrel.x, 0.01f);
    EXPECT_NEAR(Where(barrel).z, kBarrel.z, 0.01f);
    // The drum stands 90 high, its wreck 22.
    const float drum = barrel->GetNode()->GetBoundingSphere()->center.y;
    // Close by (250) and facing it: the pistol drawn, locked on the barrel, one shot.
    ASSERT_TRUE(Put(kBarrel - kit::V3d{250.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}));
    runner.Press("VK_C");
    ASSERT_TRUE(runner.Step(25));
    ASSERT_NE(BkCast<KtPerforatingGun>(hero->GetObjectInHand()), nullptr);
    runner.Press("VK_Q");
    ASSERT_TRUE(runner.Step(10));
    ASSERT_EQ(hero->GetLockedTarget().Get(), barrel) << runner.Printed();
    const BkInt32 life = hero->GetHitPoints();
    runner.Press("VK_CONTROL", 3);
    ASSERT_TRUE(runner.Step(10));

    EXPECT_EQ(First("barrel_blasts"), 1) << runner.Printed();
    const auto explosions = UnderRoot<W3dSfxExplosion>();
    ASSERT_EQ(explosions.size(), 1u);
    kit::V3d at{};
    explosions[0]->GetWorldPosition(&at);
    EXPECT_NEAR(at.x, kBarrel.x, 0.01f);
    EXPECT_NEAR(at.z, kBarrel.z, 0.01f);
    EXPECT_EQ(explosions[0]->GetFlameCount(), 6);  // energy 0.75
    // The wreck stands in the drum's place and can no longer be aimed at.
    ASSERT_NE(barrel->GetNode(), nullptr);
    EXPECT_LT(barrel->GetNode()->GetBoundingSphere()->center.y, drum - 20.0f);
    EXPECT_NEAR(Where(barrel).x, kBarrel.x, 0.01f);
    EXPECT_EQ(barrel->m_lockable, 0);
    EXPECT_EQ(hero->GetHitPoints(), life - 200) << "the blast's hit";

    // A second shot at the wreck does nothing.
    ASSERT_TRUE(HitBarrel());
    ASSERT_TRUE(runner.Step(10));
    EXPECT_EQ(First("barrel_blasts"), 1);
    EXPECT_EQ(UnderRoot<W3dSfxExplosion>().size(), 1u);
    EXPECT_EQ(hero->GetHitPoints(), life - 200);
    EXPECT_EQ(runner.Printed().find("Error"), std::string::npos) << runner.Printed();
}

TEST_F(CourtyardBlasts, AHeroFartherOffThanTheBlastsReachIsUnhurt)
{
    ASSERT_TRUE(Put(kBarrel - kit::V3d{600.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}));
    const BkInt32 life = hero->GetHitPoints();
    ASSERT_TRUE(HitBarrel());
    EXPECT_EQ(First("barrel_blasts"), 1) << runner.Printed();
    EXPECT_EQ(UnderRoot<W3dSfxExplosion>().size(), 1u);
    EXPECT_EQ(hero->GetHitPoints(), life);
}

TEST_F(CourtyardBlasts, ClimbingThePlatformLaunchesOneMissileOverTheCourtyard)
{
    EXPECT_EQ(First("missiles"), 0);
    // Up the ladder, as the player does: at its foot, facing it, the action key.
    ASSERT_TRUE(Put({132.0f, 0.0f, 1225.0f}, {1.0f, 0.0f, 0.0f}));
    runner.Press("VK_SPACE");
    size_t flying = 0;
    W3dSfxMissile* missile = nullptr;
    for (int i = 0; i < 300 && !missile; ++i) {
        ASSERT_TRUE(runner.Step(1));
        const auto missiles = UnderRoot<W3dSfxMissile>();
        flying = std::max(flying, missiles.size());
        if (!missiles.empty())
            missile = missiles[0];
    }
    ASSERT_NE(missile, nullptr) << runner.Printed();
    EXPECT_EQ(flying, 1u);
    EXPECT_GT(Where(hero).y, 150.0f) << "launched once he is up";
    EXPECT_EQ(First("missiles"), 1);
    // Over the courtyard's walls (400) from the north-east to the south-west.
    EXPECT_GT(missile->GetStart().y, 500.0f);
    EXPECT_GT(missile->GetEnd().y, 500.0f);
    EXPECT_LT(missile->GetStart().x, 0.0f);
    EXPECT_GT(missile->GetEnd().x, 2000.0f);
    // Down and up again: no second missile.
    ASSERT_TRUE(Put({300.0f, 0.0f, 800.0f}, {0.0f, 0.0f, 1.0f}));
    ASSERT_TRUE(runner.Step(5));
    ASSERT_TRUE(Put({350.0f, 200.0f, 1225.0f}, {1.0f, 0.0f, 0.0f}));
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(runner.Step(1));
        flying = std::max(flying, UnderRoot<W3dSfxMissile>().size());
    }
    EXPECT_EQ(First("missiles"), 1);
    EXPECT_EQ(flying, 1u);
    EXPECT_TRUE(UnderRoot<W3dSfxMissile>().empty()) << "the missile arrived and went";
}

TEST_F(CourtyardBlasts, TheSunCarriesTheStagesFlare)
{
    KeStage* stage = runner.Stage();
    ASSERT_NE(stage, nullptr);
    FlareSprite* flare = stage->GetLensFlare();
    ASSERT_NE(flare, nullptr) << runner.Printed();
    EXPECT_EQ(flare->GetSprites().size(), 7u);
    EXPECT_EQ(flare->IsEnabled(), 1);
    // The flare stands back along the level's sunlight.
    auto* sun = FindBelow<W3dDirectionalLight>(StageRoot());
    ASSERT_NE(sun, nullptr);
    const kit::V3d shine = sun->GetFrame()->GetLTM()->at;
    const kit::V3d towards = flare->GetPosition() - kit::V3d{1000.0f, 0.0f, 800.0f};
    const float cosine = -(shine.x * towards.x + shine.y * towards.y + shine.z * towards.z) /
                         (kit::V3dLength(shine) * kit::V3dLength(towards));
    EXPECT_GT(cosine, 0.9999f);
    // Seen from the courtyard looking at the sun, it shows; looking away, it fades.
    const kit::V3d eye{1000.0f, 300.0f, 800.0f};
    ASSERT_TRUE(runner.HoldCamera(eye, flare->GetPosition() - eye));
    ASSERT_TRUE(runner.Step(5));
    EXPECT_EQ(flare->IsHidden(), 0) << "looking at the sun";
    EXPECT_GT(flare->GetCentrality(), 0.9f);
    ASSERT_TRUE(runner.HoldCamera(eye, eye - flare->GetPosition()));
    ASSERT_TRUE(runner.Step(5));
    EXPECT_EQ(flare->IsHidden(), 1) << "looking away";
}

}  // namespace
