// The hero actor: construction and registration, hits, the water gauge and
// drinking, the low-life call, the target grace time, God mode, the weapon
// choice and the life ratio.
#include "hero/keherostateids.h"
#include "hero/states/kewallstates.h"
#include "hero/vareksolvane.h"

#include "frontend/kefrontend.h"

#include "gamebindings.h"
#include "../script/scenarictest.h"
#include "recordingskill.h"
#include "scriptedstate.h"
#include "skillstandin.h"
#include "storagebytes.h"
#include "weaponstandin.h"

#include "bkcommand.h"
#include "bkcontrolermanager.h"
#include "bkgametimer.h"
#include "bkstopwatch.h"
#include "grscripttables.h"
#include "grskillset.h"
#include "grspy.h"
#include "grstatemachine.h"
#include "pusoundsource.h"
#include "w3dshadow.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using storagetest::Held;

// A firearm with its model, and a prop (a pass) with one.
class Gun : public weapontest::RecordingGun {
public:
    Gun()
    {
        auto* model = static_cast<weapontest::GunModel*>(weapontest::GunModel::Create());
        model->LoadResource(nullptr, "GUN_W3DMORPH");
        SetNode(model);
    }
};

class Prop : public skilltest::NodeActor {
public:
    Prop() : skilltest::NodeActor(skilltest::FrameNode::Create()) {}
};

std::string RunLine(const std::string& line)
{
    testing::internal::CaptureStdout();
    BkCommandRegistry::Instance()->ExecuteLine(line.c_str());
    return testing::internal::GetCapturedStdout();
}

BkUInt32 StateId(VarekSolvane& hero)
{
    GrState* state = hero.GetStateMachine()->GetCurrentState();
    return state ? state->GetId() : 0;
}

// A hero on a game clock at the game counter's real frequency, God mode off.
class Hero : public testing::Test {
protected:
    static constexpr BkInt64 kSecond = 1000000000;
    static constexpr BkInt64 kMs = kSecond / 1000;

    void SetUp() override
    {
        m_savedFrequency = BkCounterFrequency;
        BkCounterFrequency = kSecond;
        m_clock = BkGameTimer::Instance();
        m_clock->m_total = 0;
        m_clock->m_lastDelay = 0;
        VarekSolvane::ResetGodMode();
        hero = new VarekSolvane();
        BkRefCounted::AddRef(hero);
    }
    void TearDown() override
    {
        GrSpy::GetInstance()->SetHero(nullptr);
        BkRefCounted::Release(hero);
        VarekSolvane::ResetGodMode();
        m_clock->Reset();
        BkCounterFrequency = m_savedFrequency;
    }
    // The game clock moves on by one frame of `ticks`.
    void Frame(BkInt64 ticks)
    {
        m_clock->m_total += ticks;
        m_clock->m_lastDelay = ticks;
    }

    VarekSolvane* hero = nullptr;
    BkGameTimer* m_clock = nullptr;

private:
    BkInt64 m_savedFrequency = 0;
};

TEST_F(Hero, ConstructionAndRegistration)
{
    EXPECT_STREQ(hero->GetClassRecord()->Name(), "VarekSolvane");
    EXPECT_EQ(hero->GetClassRecord()->Parent(), &GrHeroActor::s_classRecord);
    EXPECT_EQ(hero->GetHitPoints(), 1000);
    EXPECT_EQ(hero->GetMaxHitPoints(), 1000);
    EXPECT_EQ(hero->Effects().water.maximum, 100);
    EXPECT_EQ(hero->Effects().water.value, 100);
    EXPECT_EQ(hero->Effects().refillPeriod, 3.0f);
    EXPECT_EQ(hero->Effects().drinkSound, nullptr);
    EXPECT_EQ(hero->GetWeaponName(), "");
    EXPECT_EQ(hero->GetSituation(), 0);
    EXPECT_EQ(hero->IsLowLifeCallPending(), 0);
    EXPECT_EQ(hero->GetHeroConstant(), 5000.0f);
    EXPECT_EQ(hero->m_gameWord1, 0);
    EXPECT_EQ(hero->m_gameWord2, 0.0f);
    EXPECT_EQ(hero->m_inventoryScreenFlag, 1);
    EXPECT_EQ(hero->GetPreviousTimeStamp(), 0);
    EXPECT_EQ(hero->GetLastTimeStamp(), 0);
    EXPECT_NE(hero->GetLineQuery(), nullptr);
    EXPECT_EQ(hero->GetCurrentItem(), nullptr);
    EXPECT_EQ(hero->GetObjectInHand(), nullptr);
    // One object of each hero state class, and the wait state current.
    EXPECT_EQ(hero->GetStateMachine()->StateCount(), kKeHeroStateNames.size());
    for (const KeHeroStateName& entry : kKeHeroStateNames)
        EXPECT_NE(hero->GetStateMachine()->FindState(entry.id), nullptr) << entry.name;
    EXPECT_EQ(StateId(*hero), VarekSolvane::kStateNormalWaitWeapon);
    // An empty equipment, the shadow set up without a caster, the aim
    // target's bare frame.
    ASSERT_NE(hero->GetEquipment(), nullptr);
    EXPECT_TRUE(hero->GetEquipment()->Entries().empty());
    ASSERT_NE(hero->GetShadow(), nullptr);
    W3dShadow* shadow = hero->GetShadow();
    EXPECT_EQ(shadow->IsEnabled(), 1);
    EXPECT_EQ(shadow->GetCaster(), nullptr);
    EXPECT_EQ(shadow->m_intensity, 127);
    EXPECT_EQ(shadow->m_projectionDepth, 300.0f);
    EXPECT_EQ(shadow->m_maxTriangles, 150);
    EXPECT_EQ(shadow->m_rasterSize, 128);
    EXPECT_NEAR(shadow->GetLightDirection().y, -2.0f / std::sqrt(5.0f), 1e-6f);
    ASSERT_NE(hero->GetAimTarget(), nullptr);
    EXPECT_NE(hero->GetAimTarget()->GetNode(), nullptr);
    EXPECT_EQ(hero->GetAimTarget()->IsActive(), 0);
    // The class factory makes heroes under the class's kind.
    GrActorClassFactory* factory = GrActorClassFactory::Get();
    ASSERT_NE(factory, nullptr);
    GrActor* made = factory->Create(VarekSolvane::s_kind);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(BkCast<VarekSolvane>(made), nullptr);
    BkRefCounted::Release(made);
    // The shadow switches and the collision stamps.
    hero->EnableShadow(0);
    EXPECT_EQ(shadow->IsEnabled(), 0);
    hero->SetShadowDirection({0.0f, -3.0f, 0.0f});
    EXPECT_NEAR(shadow->GetLightDirection().y, -1.0f, 1e-6f);
    Frame(250 * kMs);
    hero->PushTimeStamp();
    Frame(40 * kMs);
    hero->PushTimeStamp();
    EXPECT_EQ(hero->GetPreviousTimeStamp(), 250 * kMs);
    EXPECT_EQ(hero->GetLastTimeStamp(), 290 * kMs);
}

TEST_F(Hero, HitsRemoveWholePointsKillAndReactOutsideTheStrike)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        BkInt32 life;
        BkUInt32 state;
        float damage;
        BkInt32 expectedLife;  // at most 0 means dead
        BkUInt32 expectedState;
        bool reaction;
    };
    const BkUInt32 wait = VarekSolvane::kStateNormalWaitWeapon;
    const BkUInt32 strike = VarekSolvane::kStateNormalSkarnStrike;
    const BkUInt32 die = VarekSolvane::kStateDie;
    const Case cases[] = {
        {"999 leaves 1 and reacts", 1000, wait, 999.0f, 1, wait, true},
        {"1000 kills", 1000, wait, 1000.0f, 0, die, false},
        {"0.9 removes nothing", 1000, wait, 0.9f, 1000, wait, true},
        {"not a number removes nothing", 1000, wait, kNaN, 1000, wait, true},
        {"a negative damage heals", 900, wait, -50.0f, 950, wait, true},
        {"healing stops at the maximum", 990, wait, -50.0f, 1000, wait, true},
        {"a hit while striking: no reaction", 1000, strike, 500.0f, 500, strike, false},
        {"a lethal hit while striking kills", 1000, strike, 2000.0f, 0, die, false},
        {"an endless damage kills", 1000, wait, kInf, -1, die, false},
        {"an endless healing gives the maximum", 10, wait, -kInf, 1000, wait, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Held<VarekSolvane> fresh(new VarekSolvane());
        herotest::RecordingSkill* reaction = herotest::RecordingSkill::InsertInto(fresh.get(), "MS_HIT");
        ASSERT_NE(reaction, nullptr);
        fresh->SetHitPoints(c.life);
        fresh->GetStateMachine()->SetState(c.state);
        fresh->OnHit(nullptr, c.damage, 0);
        if (c.expectedLife > 0)
            EXPECT_EQ(fresh->GetHitPoints(), c.expectedLife);
        else
            EXPECT_LE(fresh->GetHitPoints(), 0);
        EXPECT_EQ(StateId(*fresh.get()), c.expectedState);
        const std::vector<std::string> oneShot = {"Start", "Enter", "Update", "Leave"};
        EXPECT_EQ(reaction->calls, c.reaction ? oneShot : std::vector<std::string>());
        // The reaction runs beside the skill set's current skill.
        EXPECT_NE(fresh->GetSkillSet()->GetCurrent(), reaction);
    }
    // Without the reaction skill the life goes all the same.
    hero->OnHit(nullptr, 300.0f, 0);
    EXPECT_EQ(hero->GetHitPoints(), 700);
}

TEST_F(Hero, WaterComesBackOneUnitEveryThreeSeconds)
{
    hero->Effects().water.value = 50;
    // The refill times are float seconds: a millisecond short is the finest
    // step they tell apart at this size.
    Frame(3 * kSecond - kMs);
    hero->UpdateAfterStates();
    EXPECT_EQ(hero->Effects().water.value, 50);
    Frame(kMs);
    hero->UpdateAfterStates();
    EXPECT_EQ(hero->Effects().water.value, 51);
    Frame(kSecond);
    hero->UpdateAfterStates();
    EXPECT_EQ(hero->Effects().water.value, 51);
    Frame(2 * kSecond);
    hero->UpdateAfterStates();
    EXPECT_EQ(hero->Effects().water.value, 52);
    // A full gauge stays full.
    hero->Effects().water.value = 100;
    Frame(3 * kSecond);
    hero->UpdateAfterStates();
    EXPECT_EQ(hero->Effects().water.value, 100);
    // The gauge's setter (the save restore) clamps.
    for (auto [given, kept] : {std::pair{-5, 0}, std::pair{40, 40}, std::pair{101, 100}}) {
        hero->Effects().water.Set(given);
        EXPECT_EQ(hero->Effects().water.value, kept) << given;
    }
}

// The hero with the game's bindings; D drinks, Control is the action key.
class HeroInput : public Hero {
protected:
    void SetUp() override
    {
        Hero::SetUp();
        ASSERT_TRUE(frontendtest::GameBindings::Load());
    }
    void TearDown() override
    {
        frontendtest::GameBindings::Release("VK_D");
        ReleaseAction();
        Hero::TearDown();
    }
    // The key down in the next controller frame.
    static void Press(const char* key)
    {
        frontendtest::GameBindings::Press(key);
        BkControlerManager::Instance()->Update();
    }
    // The action key (Control); Return too, for a program in which an
    // earlier test bound the action to Control with Return and a second
    // binding of the command does not replace it.
    static void PressAction()
    {
        frontendtest::GameBindings::Press("VK_RETURN");
        Press("VK_CONTROL");
    }
    static void ReleaseAction()
    {
        frontendtest::GameBindings::Release("VK_RETURN");
        frontendtest::GameBindings::Release("VK_CONTROL");
    }
};

TEST_F(HeroInput, DrinkingCostsAFifthOfTheWaterForATenthOfTheLife)
{
    struct Case {
        BkInt32 water, life;
        BkInt32 expectedWater, expectedLife;
    };
    const Case cases[] = {
        {20, 500, 20, 500},     // 20 is not above a fifth of 100
        {21, 500, 1, 600},      // drinks once
        {100, 1000, 100, 1000}, // full life: no drink
        {100, 995, 80, 1000},   // the life stops at the maximum, the water is spent
        {100, 0, 100, 0},       // the dead do not drink
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "water " << c.water << ", life " << c.life);
        hero->Effects().water.value = c.water;
        hero->SetHitPoints(c.life);
        Press("VK_D");
        hero->UpdateAfterStates();
        hero->UpdateAfterStates();  // the same press does not drink twice
        frontendtest::GameBindings::Release("VK_D");
        hero->UpdateAfterStates();
        EXPECT_EQ(hero->Effects().water.value, c.expectedWater);
        EXPECT_EQ(hero->GetHitPoints(), c.expectedLife);
    }
    // The drink's sound is made and asked to play.
    hero->Effects().water.value = 100;
    hero->SetHitPoints(10);
    Press("VK_D");
    hero->UpdateAfterStates();
    ASSERT_NE(hero->Effects().drinkSound, nullptr);
    EXPECT_EQ(hero->Effects().drinkSound->m_playRequest, 1);
    // Without the key nothing is drunk.
    frontendtest::GameBindings::Release("VK_D");
    hero->UpdateAfterStates();
    EXPECT_EQ(hero->GetHitPoints(), 110);
}

TEST_F(HeroInput, TheLowLifeCallComesOncePerEpisode)
{
    GrSpy::GetInstance()->SetHero(hero);
    hero->SetHitPoints(126);
    hero->UpdateAfterStates();
    EXPECT_EQ(hero->IsLowLifeCallPending(), 0);
    // Exactly an eighth counts as low: the call is on offer each frame
    // until the action key gives it.
    hero->SetHitPoints(125);
    hero->UpdateAfterStates();
    EXPECT_EQ(hero->IsLowLifeCallPending(), 1);
    hero->UpdateAfterStates();
    EXPECT_EQ(hero->IsLowLifeCallPending(), 1);
    // Aiming at a locked target, the key gives no call.
    hero->m_gameWord1 = 2;
    PressAction();
    hero->UpdateAfterStates();
    EXPECT_EQ(hero->IsLowLifeCallPending(), 1);
    hero->m_gameWord1 = 0;
    hero->UpdateAfterStates();  // the call is made in this frame
    EXPECT_EQ(hero->IsLowLifeCallPending(), 1);
    hero->UpdateAfterStates();
    EXPECT_EQ(hero->IsLowLifeCallPending(), 0);
    hero->SetHitPoints(20);
    hero->UpdateAfterStates();
    EXPECT_EQ(hero->IsLowLifeCallPending(), 0);
    // Above an eighth again, the call is armed for the next episode.
    hero->SetHitPoints(126);
    hero->UpdateAfterStates();
    hero->SetHitPoints(125);
    ReleaseAction();
    hero->UpdateAfterStates();
    EXPECT_EQ(hero->IsLowLifeCallPending(), 1);
}

TEST_F(HeroInput, TheLowLifeCallReachesTheEnemiesWithin1000)
{
    Held<WScene> scene(new WScene());
    scene->GetRootNode()->SetScene(scene.get());
    GrSpy* spy = GrSpy::GetInstance();
    hero->SetNode(skilltest::FrameNode::Create());
    scene->GetRootNode()->AddChild(hero->GetNode());
    hero->SetFamily(HeroFamily);
    std::vector<std::unique_ptr<Held<skilltest::NodeActor>>> others;
    struct Placed {
        float z;
        BkInt32 family;
    };
    for (const Placed& p : {Placed{900, HeroEnemyFamily}, Placed{1100, HeroEnemyFamily}, Placed{500, HeroFriendFamily}}) {
        skilltest::FrameNode* node = skilltest::FrameNode::Create();
        node->GetFrame()->Translate({0.0f, 0.0f, p.z}, kit::Combine::Replace);
        others.push_back(std::make_unique<Held<skilltest::NodeActor>>(new skilltest::NodeActor(node, scene.get())));
        (*others.back())->SetFamily(p.family);
        spy->AddActor(others.back()->get());
    }
    spy->SetHero(hero);
    const size_t queued = spy->QueuedEventCount();
    hero->SetHitPoints(100);
    PressAction();
    hero->UpdateAfterStates();
    EXPECT_EQ(spy->QueuedEventCount(), queued + 1);  // the enemy at 900 only
    hero->UpdateAfterStates();
    EXPECT_EQ(spy->QueuedEventCount(), queued + 1);
    for (auto& other : others)
        spy->RemoveActor(other->get());
    hero->SetNode(nullptr);
}

TEST_F(Hero, ATargetOutOfRangeStaysLockedForOneSecond)
{
    // No target, or one that has died.
    EXPECT_EQ(hero->HasTarget(), 0);
    auto* gone = new skilltest::NodeActor();
    BkRefCounted::AddRef(gone);
    hero->SetLockedTarget(BkRef(gone));
    BkRefCounted::Release(gone);
    EXPECT_EQ(hero->HasTarget(), 0);
    EXPECT_EQ(hero->GetLockedTarget().Object(), nullptr);
    // The aim target is always in range.
    EXPECT_EQ(hero->LockAimTarget(), 1);
    EXPECT_EQ(hero->GetLockedTarget().Object(), hero->GetAimTarget());
    EXPECT_EQ(hero->GetAimTarget()->IsActive(), 1);
    EXPECT_EQ(hero->HasTarget(), 1);
    // A target out of range (a node-less actor is never lockable).
    Held<skilltest::NodeActor> far(new skilltest::NodeActor());
    hero->SetLockedTarget(BkRef(far.get()));
    m_clock->m_total += 10 * kSecond;
    Frame(33 * kMs);
    EXPECT_EQ(hero->HasTarget(), 1);  // has just left: the grace second starts
    BkInt64 elapsed = 0;
    while (elapsed + 33 * kMs <= kSecond) {
        Frame(33 * kMs);
        elapsed += 33 * kMs;
        ASSERT_EQ(hero->HasTarget(), 1) << elapsed;
    }
    Frame(33 * kMs);
    EXPECT_EQ(hero->HasTarget(), 0);
    // A call after a gap of frames starts a new grace second.
    m_clock->m_total += 5 * kSecond;
    Frame(33 * kMs);
    EXPECT_EQ(hero->HasTarget(), 1);
    Frame(33 * kMs);
    EXPECT_EQ(hero->HasTarget(), 1);
}

TEST_F(Hero, GodPinsTheLife)
{
    EXPECT_EQ(VarekSolvane::IsGodMode(), 0);
    EXPECT_EQ(VarekSolvane::GetGodLevel(), -1);
    // A level below 1 keeps the hero at full life.
    EXPECT_EQ(RunLine("God 0"), "God mode ON\n");
    hero->SetHitPoints(10);
    hero->UpdateAfterStates();
    EXPECT_EQ(hero->GetHitPoints(), 1000);
    // 300 pins the life at 300 every frame, whatever the damage.
    EXPECT_EQ(RunLine("God 300"), "God mode ON\n");
    EXPECT_EQ(VarekSolvane::GetGodLevel(), 300);
    hero->UpdateAfterStates();
    EXPECT_EQ(hero->GetHitPoints(), 300);
    hero->OnHit(nullptr, 250.0f, 0);
    hero->UpdateAfterStates();
    EXPECT_EQ(hero->GetHitPoints(), 300);
    // Without an argument it toggles, the level back to -1.
    EXPECT_EQ(RunLine("God"), "God mode OFF\n");
    EXPECT_EQ(VarekSolvane::GetGodLevel(), -1);
    hero->OnHit(nullptr, 250.0f, 0);
    hero->UpdateAfterStates();
    EXPECT_EQ(hero->GetHitPoints(), 50);
    EXPECT_EQ(RunLine("God"), "God mode ON\n");
    hero->UpdateAfterStates();
    EXPECT_EQ(hero->GetHitPoints(), 1000);
}

// The equipment of a knife, a pass and a pistol, and the HUD's log recorded.
class HeroWeapons : public Hero {
protected:
    void SetUp() override
    {
        Hero::SetUp();
        hero->GetEquipment()->AddItem(knife.get(), "Knife", "ID_KNIFE_TEX");
        hero->GetEquipment()->AddItem(pass.get(), "Pass", "ID_PASS_TEX");
        hero->GetEquipment()->AddItem(pistol.get(), "Vexel", "ID_VEXEL_TEX");
        m_hud = new frontendtest::RecordingInGameTheme();
        BkRefCounted::AddRef(m_hud);
        BoardControl& board = KeFrontend::Instance()->m_boardControl;
        ASSERT_EQ(board.AddTheme(43, m_hud), 1);
        board.PushTheme(43);
    }
    void TearDown() override
    {
        KeFrontend::Instance()->m_boardControl.ClearThemes();
        BkRefCounted::Release(m_hud);
        Hero::TearDown();
    }

    Held<Gun> knife{new Gun()};
    Held<Prop> pass{new Prop()};
    Held<Gun> pistol{new Gun()};
    frontendtest::RecordingInGameTheme* m_hud = nullptr;
};

TEST_F(HeroWeapons, TheWeaponChoiceCyclesAndNamesWhatItLacks)
{
    // The empty name cycles through the weapons, without a message.
    std::vector<GrActor*> held;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hero->SelectWeapon(""), 1);
        held.push_back(hero->GetObjectInHand());
    }
    EXPECT_EQ(held, (std::vector<GrActor*>{pistol.get(), knife.get(), pistol.get()}));
    EXPECT_TRUE(m_hud->lines.empty());
    EXPECT_EQ(hero->GetWeaponName(), "");
    // A name the equipment lacks (the pass is no weapon): the HUD's line,
    // 0, the hand unchanged.
    for (const char* missing : {"Pass", "Laser"}) {
        EXPECT_EQ(hero->SelectWeapon(missing), 0);
        EXPECT_EQ(hero->GetObjectInHand(), pistol.get());
    }
    EXPECT_EQ(m_hud->lines, (std::vector<std::string>{"Weapon Pass isn't in your equipment.",
                                                      "Weapon Laser isn't in your equipment."}));
    // By name: stored.
    EXPECT_EQ(hero->SelectWeapon("Knife"), 1);
    EXPECT_EQ(hero->GetObjectInHand(), knife.get());
    EXPECT_EQ(hero->GetWeaponName(), "Knife");
    // Put away, the name is kept so that the weapon can be taken back.
    EXPECT_EQ(hero->HoldWeaponKind(0), 1);
    EXPECT_EQ(hero->GetObjectInHand(), nullptr);
    EXPECT_EQ(hero->GetCurrentItem(), nullptr);
    EXPECT_EQ(hero->GetWeaponName(), "Knife");
    EXPECT_EQ(hero->SelectWeapon(hero->GetWeaponName().c_str()), 1);
    EXPECT_EQ(hero->GetObjectInHand(), knife.get());
    testing::internal::CaptureStdout();
    EXPECT_EQ(hero->HoldWeaponKind(2), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(hero->GetObjectInHand(), knife.get());
    // Taking a weapon actor in hand finds the equipment's item holding it.
    EXPECT_EQ(hero->SetObjectInHand(pistol.get()), 1);
    EXPECT_EQ(hero->GetObjectInHand(), pistol.get());
    EXPECT_EQ(hero->GetWeaponName(), "Vexel");
}

TEST_F(Hero, TheLifeRatioOfTheSchedulersHero)
{
    GrSpy* spy = GrSpy::GetInstance();
    spy->SetHero(nullptr);
    EXPECT_EQ(KeGetHeroLifeRatio(), 0.0f);
    spy->SetHero(hero);
    struct Case {
        BkInt32 maximum, life;
        float ratio;
    };
    for (const Case& c : {Case{1000, 250, 0.25f}, Case{0, 0, 0.0f}, Case{1000, -5, 0.0f}, Case{-10, -20, 0.0f}}) {
        hero->SetMaxHitPoints(c.maximum);
        hero->SetHitPoints(c.life);
        EXPECT_EQ(KeGetHeroLifeRatio(), c.ratio) << c.maximum << " " << c.life;
    }
}

// A level script creates the hero: the scheduler's hero, evaluated first in
// each frame unless a script steers it.
struct HeroInStage : ScenaricTest {
    void SetUp() override
    {
        ScenaricTest::SetUp();
        VarekSolvane::ResetGodMode();
    }
};

TEST_F(HeroInStage, CreateActorMakesTheSchedulersHeroAndAControlCallableStopsIt)
{
    Script("varek = Actor()\n"
           "scenaric.CreateActor(varek, actors_type.VarekSolvane, None)\n");
    auto* hero = BkCast<VarekSolvane>(ActorOf("varek"));
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(spy->GetHero(), hero);
    EXPECT_EQ(std::count(spy->GetActiveActors().begin(), spy->GetActiveActors().end(), hero), 1);
    // The scheduler evaluates it: the water comes back over the frames.
    hero->Effects().water.value = 50;
    Frames(31);
    EXPECT_EQ(hero->Effects().water.value, 51);
    EXPECT_EQ(spy->GetContextAction(), 0);
    // A control callable other than None: nothing of the hero's frame runs.
    Script("scenaric.SetControl(varek, lambda *a: None)\n");
    EXPECT_EQ(hero->EvaluateState(), 0);
    Frames(35);
    EXPECT_EQ(hero->Effects().water.value, 51);
    Script("scenaric.SetControl(varek, None)\n");
    EXPECT_EQ(hero->EvaluateState(), 1);
    EXPECT_EQ(hero->Effects().water.value, 52);
}

// Life taken to 0 or below without a hit (a script's SetHitPoints) kills the
// hero at his next step as a lethal hit does, also while a script steers him;
// a God's life comes back instead.
TEST_F(HeroInStage, LifeGoneWithoutAHitKillsAtTheNextStep)
{
    const struct {
        const char* what;
        int life;
        const char* control;
        bool god;
        BkUInt32 state;
    } cases[] = {
        {"life 0", 0, "None", false, 1638},
        {"life below 0", -4000, "None", false, 1638},
        {"life 0, a script steering", 0, "lambda *a: None", false, 1638},
        {"life 1", 1, "None", false, 1},
        {"life 0, God mode", 0, "None", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VarekSolvane::SetGodMode(c.god ? 1 : 0, -1);
        Script("varek = Actor()\n"
               "scenaric.CreateActor(varek, actors_type.VarekSolvane, None)\n");
        auto* hero = BkCast<VarekSolvane>(ActorOf("varek"));
        ASSERT_NE(hero, nullptr);
        Script((std::string("scenaric.SetControl(varek, ") + c.control + ")\n" +
                "scenaric.SetHitPoints(varek, " + std::to_string(c.life) + ")\n")
                   .c_str());
        EXPECT_EQ(StateId(*hero), 1u) << "not before the step";
        hero->EvaluateState();
        EXPECT_EQ(StateId(*hero), c.state);
        hero->EvaluateState();
        EXPECT_EQ(StateId(*hero), c.state);
        if (c.god) {
            EXPECT_EQ(hero->GetHitPoints(), 1000);
        }
        Script("scenaric.DeleteActor(varek)\n");
        Frames(1);
    }
    VarekSolvane::ResetGodMode();
}

// The scripts see every hero state id under its name in the module `states`,
// and no other HEROSTATE_ name.
TEST_F(HeroInStage, EveryHeroStateIdIsAConstantOfTheStatesModuleAndNoOtherIs)
{
    Script("import states\n");
    std::vector<std::pair<std::string, BkUInt32>> table;
    for (const KeHeroStateName& entry : kKeHeroStateNames)
        table.emplace_back(entry.name, entry.id);
    ASSERT_EQ(table.size(), 69u);
    std::sort(table.begin(), table.end());
    std::string expected = "[";
    for (const auto& [name, id] : table)
        expected += (expected.size() > 1 ? ", ('" : "('") + name + "', " + std::to_string(id) + ")";
    expected += "]";
    EXPECT_EQ(Repr("sorted((n, getattr(states, n)) for n in dir(states) if n.startswith('HEROSTATE_'))"), expected);
}

// A script forcing a state re-arms the state the hero leaves; an id no state
// has leaves the current one.
TEST_F(HeroInStage, AScriptForcedStateReArmsTheStateLeft)
{
    Script("import states\n"
           "varek = Actor()\n"
           "scenaric.CreateActor(varek, actors_type.VarekSolvane, None)\n");
    auto* hero = BkCast<VarekSolvane>(ActorOf("varek"));
    ASSERT_NE(hero, nullptr);
    ASSERT_EQ(hero->ForceState(HEROSTATE_WALL_ROLL_LEFT_WEAPON), 1);
    auto* roll = static_cast<KeHeroWallRollState*>(hero->GetStateMachine()->FindState(HEROSTATE_WALL_ROLL_LEFT_WEAPON));
    roll->started = 1;  // mid-roll
    roll->running = 0;
    Script("scenaric.SetCPlusPlusHeroState(varek, states.HEROSTATE_NORMAL_WAIT_WEAPON)\n");
    EXPECT_EQ(hero->GetStateMachine()->GetCurrentState()->GetId(), HEROSTATE_NORMAL_WAIT_WEAPON);
    EXPECT_EQ(roll->started, 0);
    EXPECT_EQ(roll->running, 1);
    Script("scenaric.SetCPlusPlusHeroState(varek, 12345)\n");
    EXPECT_EQ(hero->GetStateMachine()->GetCurrentState()->GetId(), HEROSTATE_NORMAL_WAIT_WEAPON);
}

}  // namespace
