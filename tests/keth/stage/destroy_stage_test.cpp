// The first level's pillar brought down in the running game at 30 frames a
// second: the action key before it puts the hero in its destroy state, the
// destroy animation's second marker swaps the pillar for its broken model,
// the collapse's smoke and debris rise at the pillar's mark and go at their
// duration, and the hero is back on its feet. The console's wall collapse
// is flat, shakes the game camera and goes after 5 s.
#include "actors/kedestructivedecoration.h"
#include "camera/kecamera.h"
#include "hero/keherostateids.h"
#include "hero/keequipment.h"
#include "hero/vareksolvane.h"
#include "hud/boardcontrolingame.h"
#include "hud/keboardentry.h"
#include "frontend/kefrontend.h"
#include "sfx/w3dsfxdestructiveobject.h"

#include "firstlevel.h"
#include "herotables.h"
#include "stagerunner.h"

#include "bkcommand.h"
#include "grweapon.h"
#include "s2dtext.h"
#include "grstatemachine.h"
#include "wscene.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using firstlevel::EnterFirstLevel;
using firstlevel::StateOf;
using herotest::PlaceHero;
using stagetest::StageRunner;

// The collapse under the scene's root, or null.
W3dSfxDestructiveObject* Collapse(StageRunner& runner)
{
    WScene* scene = runner.Spy()->GetScene();
    if (!scene)
        return nullptr;
    for (W3dNode* child : scene->GetRootNode()->GetChildren())
        if (auto* collapse = BkCast<W3dSfxDestructiveObject>(child))
            return collapse;
    return nullptr;
}

KeDestructivePillar* Pillar(StageRunner& runner)
{
    for (GrActor* actor : runner.Actors())
        if (auto* pillar = BkCast<KeDestructivePillar>(actor))
            return pillar;
    return nullptr;
}

}  // namespace

TEST(StageDestroy, TheActionKeyBeforeThePillarBringsItDownInSmoke)
{
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    KeDestructivePillar* pillar = Pillar(runner);
    ASSERT_NE(pillar, nullptr);
    // 150 south of the pillar, facing it: where the destroy animation is placed.
    PlaceHero(hero, {600.0f, 0.0f, 550.0f}, {0.0f, 0.0f, 1.0f});
    hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    ASSERT_TRUE(runner.Step(10));
    W3dNode* intact = pillar->GetNode();
    ASSERT_NE(intact, nullptr);
    EXPECT_EQ(Collapse(runner), nullptr);

    runner.Press("VK_SPACE", 2);
    int frames = 0;
    bool destroying = false;
    while (frames < 300 && pillar->GetNode() == intact) {
        destroying = destroying || StateOf(hero) == HEROSTATE_DESTROY_WALL;
        ASSERT_TRUE(runner.Step(1));
        ++frames;
    }
    EXPECT_TRUE(destroying);
    ASSERT_NE(pillar->GetNode(), intact) << "the pillar was not swapped in " << frames << " frames\n"
                                         << runner.Printed();
    ASSERT_NE(pillar->GetNode(), nullptr) << "the broken model loaded";
    // The script sees the shaft gone within a frame or two and raises the collapse.
    for (int i = 0; i < 3 && !Collapse(runner); ++i)
        ASSERT_TRUE(runner.Step(1));
    W3dSfxDestructiveObject* collapse = Collapse(runner);
    ASSERT_NE(collapse, nullptr) << runner.Printed();
    EXPECT_FLOAT_EQ(collapse->GetSize()[1], 260.0f);
    kit::V3d at{};
    collapse->GetWorldPosition(&at);
    EXPECT_NEAR(at.x, 600.0f, 0.5f);
    EXPECT_NEAR(at.z, 700.0f, 0.5f);
    auto* camera = BkCast<KeCamera>(runner.Camera());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetRollShake().active, 1);

    // The hero ends the destroy animation and waits again; the collapse is
    // gone after its 7 seconds.
    int alive = 0;
    for (; alive < 150 && StateOf(hero) != HEROSTATE_NORMAL_WAIT_WEAPON; ++alive)
        ASSERT_TRUE(runner.Step(1));
    EXPECT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON);
    for (; Collapse(runner) && alive < 400; ++alive)
        ASSERT_TRUE(runner.Step(1));
    EXPECT_EQ(Collapse(runner), nullptr);
    // 7 s at 30 frames a second.
    EXPECT_NEAR(alive, 210, 3) << "frames the collapse stayed";
    const std::string printed = runner.Printed();
    EXPECT_NE(printed.find("1st\n"), std::string::npos);
    EXPECT_NE(printed.find("3rd\n"), std::string::npos);
    EXPECT_EQ(printed.find("Invalid state name"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("no description"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Traceback"), std::string::npos) << printed;
    // Pressed again, nothing more comes down.
    runner.Press("VK_SPACE", 2);
    ASSERT_TRUE(runner.Step(20));
    EXPECT_EQ(Collapse(runner), nullptr);
}

// The shot that brings the pillar down is the Vexel's: drawn for it, the
// Vexel's HUD counter reads its full count while it has not fired, and
// one round less once the shaft is broken (it read its full count after the
// shot as before it).
TEST(StageDestroy, TheShotAtTheShaftSpendsOneOfTheVexelsRounds)
{
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    KeDestructivePillar* pillar = Pillar(runner);
    ASSERT_NE(pillar, nullptr);
    auto* hud = dynamic_cast<BoardControlTheme_InGame*>(KeFrontend::Get()->m_boardControl.FindTheme(1));
    ASSERT_NE(hud, nullptr);
    auto figure = [&] {
        KeBoardEntry* entry = hud->Entry("ID_AmmoNumber");
        return entry && entry->IsShown() ? static_cast<S2dText*>(entry->GetItem())->GetText() : std::string();
    };
    PlaceHero(hero, {600.0f, 0.0f, 550.0f}, {0.0f, 0.0f, 1.0f});
    hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    ASSERT_TRUE(runner.Step(10));
    W3dNode* intact = pillar->GetNode();
    runner.Press("VK_SPACE", 2);
    GrWeaponShoot* vexel = nullptr;
    std::string drawn;  // the counter while the Vexel is in hand, unfired
    for (int frames = 0; frames < 300 && pillar->GetNode() == intact; ++frames) {
        ASSERT_TRUE(runner.Step(1));
        EquipmentItem* item = hero->GetEquipment()->FindByName("Vexel");
        vexel = item ? BkCast<GrWeaponShoot>(item->GetObject()) : nullptr;
        if (vexel && hero->GetCurrentItem() == item && pillar->GetNode() == intact)
            drawn = figure();
    }
    ASSERT_NE(pillar->GetNode(), intact) << runner.Printed();
    ASSERT_NE(vexel, nullptr) << "the Vexel drawn";
    EXPECT_EQ(drawn, "100") << "before it fired";
    for (int i = 0; i < 3 && vexel->GetAmmunition() == 100; ++i)
        ASSERT_TRUE(runner.Step(1));
    EXPECT_EQ(vexel->GetAmmunition(), 99) << "one round spent on the shaft";
    ASSERT_TRUE(runner.Step(1));  // the HUD reads it in its next frame
    ASSERT_EQ(hero->GetCurrentItem(), hero->GetEquipment()->FindByName("Vexel")) << "still in hand";
    EXPECT_EQ(figure(), "99") << "the counter after the shot";
    runner.Leave();
}

// Asked from elsewhere within reach, the hero first walks to where the
// destroy animation is placed against the pillar, 150 south of it facing
// it, and brings it down from there, at 30 and at 60 frames a second.
// Before, the first level's hero had no transport compared to the object and
// the animation: the destroy skill printed "MS_DESTROY_WALL: no
// MS_TRANSPORT_COMPARED_TO_OBJECT_AND_ANIM, phase 1 skipped" and he fired
// from where he stood.
TEST(StageDestroy, AskedFromTheSideTheHeroWalksBeforeThePillarThenBringsItDown)
{
    const struct {
        const char* what;
        kit::V3d start;
        double seconds;
    } cases[] = {
        {"south-east of it, 30 frames a second", {520.0f, 0.0f, 500.0f}, 1.0 / 30.0},
        {"west of it, 60 frames a second", {780.0f, 0.0f, 620.0f}, 1.0 / 60.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StageRunner runner;
        VarekSolvane* hero = EnterFirstLevel(runner);
        ASSERT_NE(hero, nullptr) << runner.Printed();
        KeDestructivePillar* pillar = Pillar(runner);
        ASSERT_NE(pillar, nullptr);
        PlaceHero(hero, c.start, {600.0f - c.start.x, 0.0f, 700.0f - c.start.z});
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.Step(10, c.seconds));
        W3dNode* intact = pillar->GetNode();
        runner.TakePrinted();
        runner.Press("VK_SPACE", 2);
        const int most = int(10.0 / c.seconds);
        int frames = 0;
        while (frames < most && pillar->GetNode() == intact) {
            ASSERT_TRUE(runner.Step(1, c.seconds));
            ++frames;
        }
        ASSERT_NE(pillar->GetNode(), intact) << runner.Printed();
        // Where the pillar broke, the hero stands before it, facing it.
        const kit::V3d at = firstlevel::PositionOf(hero);
        EXPECT_NEAR(at.x, 600.0f, 10.0f);
        EXPECT_NEAR(at.z, 550.0f, 10.0f);
        const kit::Matrix* m = hero->GetNode()->GetFrame()->GetLTM();
        EXPECT_GT(m->at.z, 0.95f) << m->at.x << ", " << m->at.z;
        const std::string printed = runner.TakePrinted();
        EXPECT_EQ(printed.find("phase 1 skipped"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("skipped"), std::string::npos) << printed;
        for (int i = 0; i < int(5.0 / c.seconds) && StateOf(hero) != HEROSTATE_NORMAL_WAIT_WEAPON; ++i)
            ASSERT_TRUE(runner.Step(1, c.seconds));
        EXPECT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON);
        runner.Leave();
    }
}

TEST(StageDestroy, TheConsolesWallCollapseIsFlatShakesTheCameraAndGoesAfterFiveSeconds)
{
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    PlaceHero(hero, {300.0f, 0.0f, 300.0f}, {0.0f, 0.0f, 1.0f});
    ASSERT_TRUE(runner.Step(2));
    ASSERT_EQ(BkCommandRegistry::Instance()->ExecuteLine("sfxdestructwall"), 0);
    W3dSfxDestructiveObject* collapse = Collapse(runner);
    ASSERT_NE(collapse, nullptr);
    EXPECT_FLOAT_EQ(collapse->GetSize()[0], 300.0f);
    EXPECT_FLOAT_EQ(collapse->GetSize()[1], 10.0f);
    kit::V3d at{};
    collapse->GetWorldPosition(&at);
    EXPECT_NEAR(at.x, 300.0f, 1.0f);
    EXPECT_NEAR(at.z, 300.0f, 1.0f);
    auto* camera = BkCast<KeCamera>(runner.Camera());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetRollShake().active, 1);
    // 4.9 s on it is still there; by 5.2 s it has gone.
    ASSERT_TRUE(runner.Step(147));
    EXPECT_NE(Collapse(runner), nullptr);
    ASSERT_TRUE(runner.Step(9));
    EXPECT_EQ(Collapse(runner), nullptr);
}
