// The game's weapons in the running game: made by their names from a level
// script with the sample models, and the pistol's click on the front end's
// pooled sources.
#include "weapons/ktfirearms.h"
#include "weapons/ktweaponskarn.h"

#include "frontend/kefrontend.h"

#include "stagerunner.h"

#include "grspy.h"
#include "pusoundbuffer.h"
#include "pusoundsource.h"
#include "w3dnode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using stagetest::StageRunner;

// Runs the game through a StageRunner in each test and checks how weapons behave inside it. The
// first test goes through the script layer: a level is entered, a script creates six actors, and
// those added to the end of the actor list are examined by class. The other two build a pistol
// directly and watch the front end's next-source index, which advances by one for a click and
// otherwise stays put.
TEST(WeaponsStage, ScriptsMakeEachWeaponByNameWithItsSampleModel)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    // The level already has actors, so the script's six are the ones from this index on.
    const size_t before = runner.Actors().size();
    ASSERT_EQ(runner.Spy()->RunScriptString(
                  "import scenaric, actors_type\n"
                  "class Weapon:\n"
                  "    pass\n"
                  "weapons = []\n"
                  "for kind, model in ((actors_type.KtWeaponSkarn, 'ID_SKARN_W3DMORPH'),\n"
                  "                    (actors_type.KtWeaponVexel, 'ID_VEXEL_W3DMORPH'),\n"
                  "                    (actors_type.KtWeaponLaser, 'ID_GUN_LASER_W3DMORPH'),\n"
                  "                    (actors_type.KtPerforatingGun, 'ID_FUSIL_PERFORANT_W3DMORPH'),\n"
                  "                    (actors_type.KtPerforatingRifle, 'ID_FUSIL_W3DMORPH'),\n"
                  "                    (actors_type.KtWeaponExplosion, 'ID_EXPLOSIVE_W3DMORPH')):\n"
                  "    w = Weapon()\n"
                  "    scenaric.CreateActor(w, kind, None)\n"
                  "    scenaric.SetModel(w, model)\n"
                  "    weapons.append(w)\n"),
              1)
        << runner.Printed();
    ASSERT_EQ(runner.Actors().size(), before + 6) << runner.Printed();
    // The weapons the script made: the level's own (the hero's) come before.
    int knives = 0, firearms = 0;
    const std::vector<GrActor*> actors = runner.Actors();
    for (size_t i = before; i < actors.size(); ++i) {
        GrActor* actor = actors[i];
        if (auto* knife = BkCast<KtWeaponSkarn>(actor)) {
            ++knives;
            ASSERT_NE(knife->GetNode(), nullptr);
            EXPECT_NE(knife->GetTipFrame(), knife->GetModelFrame()) << "the model has its blade tip";
            // The script sets no trail mode. A new knife starts at 0, and taking its model puts it
            // at 1.
            EXPECT_EQ(knife->GetTrailMode(), 1);
        } else if (auto* firearm = BkCast<GrWeaponShoot>(actor)) {
            ++firearms;
            ASSERT_NE(firearm->GetNode(), nullptr);
            EXPECT_NE(firearm->GetMuzzleFrame(), firearm->GetModelFrame()) << "the model has its muzzle";
        }
    }
    // The explosive matches neither cast, so one knife and four firearms account for five of the
    // six.
    EXPECT_EQ(knives, 1);
    EXPECT_EQ(firearms, 4);
    // Output is read only after stepping and leaving, so an error printed during either also fails
    // the test.
    ASSERT_TRUE(runner.Step(5));
    runner.Leave();
    const std::string printed = runner.TakePrinted();
    EXPECT_EQ(printed.find("Error"), std::string::npos) << printed;
}

// Calls OnShotDone directly with a count set by hand, so only the click decision is tested,
// without a shot.
TEST(WeaponsStage, ThePistolClicksOnThePooledSourcesOnlyWhenEmpty)
{
    StageRunner runner;
    KeFrontend* frontend = KeFrontend::Get();
    ASSERT_NE(frontend, nullptr);
    ASSERT_EQ(frontend->m_pooledSources.size(), size_t(KeFrontend::kPooledSourceCount));
    auto* pistol = new KtWeaponVexel();
    BkRefCounted::AddRef(pistol);
    const size_t start = frontend->m_nextPooledSource;
    // A count of -1 is not empty, and neither is 1 here. Through Shoot a count of 1 does click,
    // because it drops to 0 first.
    for (BkInt32 rounds : {5, -1, 1}) {
        pistol->SetAmmunition(rounds);
        pistol->OnShotDone(GrImpactNothing);
        EXPECT_EQ(frontend->m_nextPooledSource, start) << rounds;
    }
    pistol->SetAmmunition(0);
    pistol->OnShotDone(GrImpactNothing);
    // The index was saved before the click, so it still names the source that the click took.
    Pu2dSoundSource* played = frontend->m_pooledSources[start];
    ASSERT_NE(played->m_buffer, nullptr);
    EXPECT_EQ(played->m_buffer->m_name, "ID_WEAPON_CLICK_S2DSB");
    EXPECT_EQ(played->m_playRequest, 1);
    EXPECT_EQ(frontend->m_nextPooledSource, (start + 1) % frontend->m_pooledSources.size());
    BkRefCounted::Release(pistol);
    runner.Step(1);
}

// Fires through the base class pointer, so the count, the return value and the click are checked
// together.
TEST(WeaponsStage, ThePistolTriggeredThroughShootClicksOnceItsMagazineIsEmpty)
{
    StageRunner runner;
    KeFrontend* frontend = KeFrontend::Get();
    ASSERT_NE(frontend, nullptr);
    // The size is the divisor of the wrap below, so an empty pool must stop the test here.
    ASSERT_FALSE(frontend->m_pooledSources.empty());
    auto* pistol = new KtWeaponVexel();
    BkRefCounted::AddRef(pistol);
    GrWeapon* weapon = pistol;  // as the hero and the scripts fire it
    // Rounds before the trigger → the count after it, whether it fired, and
    // whether it clicked (a count of 1 fires nothing: the last round is the
    // shooting base's empty magazine).
    struct Case {
        BkInt32 rounds, after, fired;
        bool click;
    } cases[] = {{3, 2, 1, false}, {2, 1, 1, false}, {1, 0, 0, true}, {0, 0, 0, true}, {-1, -1, 1, false}};
    // One pistol serves all rows, so each sets its own count and rereads the index. Starting at 2
    // leaves 1 and fires; starting at 1 leaves 0, returns 0 and clicks.
    for (const Case& c : cases) {
        pistol->SetAmmunition(c.rounds);
        const size_t before = frontend->m_nextPooledSource;
        EXPECT_EQ(weapon->Shoot(10.0f, 0.0f), c.fired) << c.rounds;
        EXPECT_EQ(pistol->GetAmmunition(), c.after) << c.rounds;
        const size_t played = c.click ? 1 : 0;
        // From the last source a click wraps the index to 0; without a click it must be unchanged.
        EXPECT_EQ(frontend->m_nextPooledSource, (before + played) % frontend->m_pooledSources.size()) << c.rounds;
        if (c.click) {
            Pu2dSoundSource* source = frontend->m_pooledSources[before];
            ASSERT_NE(source->m_buffer, nullptr);
            EXPECT_EQ(source->m_buffer->m_name, "ID_WEAPON_CLICK_S2DSB");
        }
    }
    BkRefCounted::Release(pistol);
    runner.Step(1);
}

}  // namespace
