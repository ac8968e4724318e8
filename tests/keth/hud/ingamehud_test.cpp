// The in-game HUD theme: its entries, the life and water figures and gauges
// with the draining back bars, the weapon and ammunition, the timer and its
// blinking, the log lines and the message box, the contextual action and the
// micro-manual pulse.
#include "hud/boardcontrolingame.h"
#include "hud/keboardentry.h"
#include "hero/keequipment.h"
#include "hero/vareksolvane.h"

#include "headlessrenderer.h"
#include "textresources.h"
#include "weaponstandin.h"

#include "bkgametimer.h"
#include "bkrealtimer.h"
#include "bkstopwatch.h"
#include "grboard.h"
#include "grobjective.h"
#include "grspy.h"
#include "s2dgauge.h"
#include "s2dtext.h"
#include "s2dwipe.h"
#include "w2dblinker.h"
#include "w2dtextgraphicitem.h"
#include "w2dtimedlist.h"

#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

namespace {

// The HUD with its sounds recorded instead of played.
class RecordingHud : public BoardControlTheme_InGame {
public:
    void PlaySound(const char* soundId) override { sounds.push_back(soundId); }
    std::vector<std::string> sounds;
};

class Gun : public weapontest::RecordingGun {
public:
    Gun()
    {
        auto* model = static_cast<weapontest::GunModel*>(weapontest::GunModel::Create());
        model->LoadResource(nullptr, "GUN_W3DMORPH");
        SetNode(model);
    }
};

// A built HUD, shown, over a hero of the scheduler, on a game clock counting
// milliseconds.
class InGameHud : public frontendtest::HeadlessRenderer {
protected:
    static constexpr BkInt64 kSecond = 1000;

    void SetUp() override
    {
        frontendtest::HeadlessRenderer::SetUp();
        m_savedFrequency = BkCounterFrequency;
        BkCounterFrequency = kSecond;
        m_clock = BkGameTimer::Instance();
        m_clock->m_total = 0;
        BoardControlTheme_InGame::ResetBackBars();
        hero = new VarekSolvane();
        BkRefCounted::AddRef(hero);
        GrSpy::GetInstance()->SetHero(hero);
        GrSpy::GetInstance()->SetContextAction(0);
        hud = new RecordingHud();
        BkRefCounted::AddRef(hud);
        ASSERT_EQ(hud->Build(), 1);
    }
    void TearDown() override
    {
        hud->Close();
        BkRefCounted::Release(hud);
        GrSpy::GetInstance()->SetHero(nullptr);
        GrSpy::GetInstance()->SetContextAction(0);
        BkRefCounted::Release(hero);
        BoardControlTheme_InGame::ResetBackBars();
        m_clock->Reset();
        BkCounterFrequency = m_savedFrequency;
        frontendtest::HeadlessRenderer::TearDown();
    }
    // The game clock (and the real clock the wipes read) on by `ms`, then
    // the HUD's frame.
    void Frame(BkInt64 ms = 0)
    {
        m_clock->m_total += ms;
        BkRealTimer::Instance()->m_lastReading += ms;
        hud->Update();
    }
    KeBoardEntry* Entry(const char* name) { return hud->Entry(name); }
    std::string Text(const char* name) { return static_cast<S2dText*>(Entry(name)->GetItem())->GetText(); }
    S2dWipe* Wipe(const char* name) { return static_cast<S2dWipe*>(Entry(name)->GetItem()); }
    float Gauge(const char* name) { return static_cast<S2dGauge*>(Entry(name)->GetItem())->GetValue(); }
    std::string TimerText() { return hud->GetTimerText()->GetTextItem()->GetText(); }

    VarekSolvane* hero = nullptr;
    RecordingHud* hud = nullptr;
    BkGameTimer* m_clock = nullptr;

private:
    BkInt64 m_savedFrequency = 0;
};

TEST_F(InGameHud, BuildMakesTheEntriesInOrderOnTheScreen)
{
    const char* names[] = {"ID_LIFE_TEX",         "ID_LIFE_BACK_TEX",  "ID_LIFE_BORDER_TEX", "ID_LifeValue",
                           "ID_WATER_TEX",        "ID_WATER_BACK_TEX", "ID_WATER_BORDER_TEX", "ID_WaterValue",
                           "ID_WEAPON_VEXEL_TEX", "ID_AmmoNumber",     "ID_CTXT_ACTION_TEX",
                           "ID_CTXT_ACTION_NEUTRALISE_TEX", "ID_ContextualActionLabel", "ID_MICROMANUEL_TEX",
                           "ID_MESSAGE_BOX_TEX"};
    const std::vector<GrBoardItem*>& items = hud->GetBoard()->Items();
    ASSERT_EQ(items.size(), std::size(names));
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i]->GetText(), names[i]) << i;
    EXPECT_EQ(hud->Build(), 0);  // once only
    EXPECT_EQ(hud->GetBoard()->Items().size(), std::size(names));

    // Places, priorities and the gold texts.
    frontendtest::ExpectRect(Entry("ID_LIFE_TEX")->GetItem(), 0.051f, 0.8065f, 0.15f, 0.0525f);
    EXPECT_EQ(Entry("ID_LIFE_BACK_TEX")->GetItem()->GetPriority(), 99);
    frontendtest::ExpectRect(Entry("ID_MESSAGE_BOX_TEX")->GetItem(), 0.145f, 0.135f, 0.81f, 0.08125f);
    // The label's box runs off the bottom edge and is clipped there.
    frontendtest::ExpectRect(Entry("ID_ContextualActionLabel")->GetItem(), 0.63f, 0.855f, 0.2f, 0.145f);
    kit::Rgba corners[4];
    Entry("ID_AmmoNumber")->GetItem()->BrushColours(corners);
    EXPECT_EQ(corners[0].r, 218);
    EXPECT_EQ(corners[3].b, 71);
    EXPECT_TRUE(OnScreen(Entry("ID_LifeValue")->GetItem()));

    // The log list and the timer.
    EXPECT_EQ(hud->GetLogLines()->GetName(), "LOGS");
    EXPECT_FLOAT_EQ(hud->GetLogLines()->GetLifetime(), 8.0f);
    EXPECT_EQ(hud->GetTimerText()->IsHidden(), 1);
    EXPECT_EQ(hud->GetTimerBlinker()->GetPeriod(), 500);
}

TEST_F(InGameHud, AnEntryNameTakenStopsTheBuild)
{
    auto* other = new RecordingHud();
    BkRefCounted::AddRef(other);
    other->GetBoard()->Add(new KeBoardEntry("ID_WATER_TEX"));
    EXPECT_EQ(other->Build(), 0);
    // The four entries before it, the taken one, nothing after.
    EXPECT_EQ(other->GetBoard()->Items().size(), 5u);
    EXPECT_EQ(other->Entry("ID_WATER_BACK_TEX"), nullptr);
    EXPECT_EQ(other->GetLogLines(), nullptr);
    EXPECT_EQ(other->Log("x"), 0);
    EXPECT_EQ(other->SetTimerValue(1.0f), 0);
    BkRefCounted::Release(other);
}

TEST_F(InGameHud, LifeAndWaterFigures)
{
    struct Case {
        BkInt32 hitPoints, water, waterMaximum;
        const char* life;
        const char* waterText;
    } cases[] = {
        {1000, 100, 100, "100/100", "100/100"},
        {1, 50, 100, "1/100", "50/100"},   // a living hero never shows 0
        {0, 1, 100, "0/100", "1/100"},
        {505, 0, 100, "50/100", "0/100"},
        {1000, 30, 0, "100/100", "0/100"},  // no maximum: an empty gauge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.life);
        hero->SetHitPoints(c.hitPoints);
        hero->Effects().water.maximum = c.waterMaximum;
        hero->Effects().water.value = c.water;
        Frame();
        EXPECT_EQ(Text("ID_LifeValue"), c.life);
        EXPECT_EQ(Text("ID_WaterValue"), c.waterText);
    }
    EXPECT_EQ(Gauge("ID_WATER_TEX"), 0.0f);
}

TEST_F(InGameHud, GaugeMappingJumpsAtOneHalf)
{
    struct Case {
        float ratio, value;
    } cases[] = {{0.0f, 0.0f}, {0.25f, 0.2631579f}, {0.5f, 0.5263158f}, {0.51f, 0.4845f}, {1.0f, 0.95f}};
    for (const Case& c : cases)
        EXPECT_NEAR(BoardControlTheme_InGame::GaugeValue(c.ratio), c.value, 1e-5f) << c.ratio;
    hero->SetHitPoints(500);
    Frame();
    EXPECT_NEAR(Gauge("ID_LIFE_TEX"), 0.5263158f, 1e-5f);
}

TEST_F(InGameHud, TheBackBarDrainsInStepsAndRisesAtOnce)
{
    Frame(100);
    EXPECT_NEAR(Gauge("ID_LIFE_BACK_TEX"), 0.95f, 1e-6f);  // up at once
    hero->SetHitPoints(200);
    const float target = 0.2f * 1.0526316f;
    // Frames of 10 ms: a step needs more than 20 ms since the last one, so
    // one frame in three steps.
    std::vector<float> seen;
    for (int i = 0; i < 9; ++i) {
        Frame(10);
        seen.push_back(Gauge("ID_LIFE_BACK_TEX"));
    }
    EXPECT_NEAR(seen[0], 0.93f, 1e-5f);
    EXPECT_NEAR(seen[1], 0.93f, 1e-5f);
    EXPECT_NEAR(seen[2], 0.93f, 1e-5f);
    EXPECT_NEAR(seen[3], 0.91f, 1e-5f);
    EXPECT_NEAR(seen[8], 0.89f, 1e-5f);
    EXPECT_NEAR(Gauge("ID_LIFE_TEX"), target, 1e-6f);
    // Long frames: one step per frame at most.
    int frames = 0;
    while (Gauge("ID_LIFE_BACK_TEX") > target + 1e-6f && frames < 100) {
        const float before = Gauge("ID_LIFE_BACK_TEX");
        Frame(500);
        ++frames;
        EXPECT_NEAR(before - Gauge("ID_LIFE_BACK_TEX"), std::min(0.02f, before - target), 1e-5f);
    }
    EXPECT_EQ(frames, 34);  // 0.89 down to 0.2105 in 0.02 steps, the last one short
    EXPECT_NEAR(Gauge("ID_LIFE_BACK_TEX"), target, 1e-6f);
    hero->SetHitPoints(900);
    Frame(1);
    EXPECT_NEAR(Gauge("ID_LIFE_BACK_TEX"), 0.9f * 0.95f, 1e-6f);
    // The back bars belong to the program, not to one HUD.
    EXPECT_NEAR(BoardControlTheme_InGame::LifeBack().value, 0.855f, 1e-6f);
}

TEST_F(InGameHud, LowLifeColoursTheLifeBar)
{
    hero->SetHitPoints(100);
    hero->EvaluateState();  // the low-life call becomes pending
    ASSERT_EQ(hero->IsLowLifeCallPending(), 1);
    Frame();
    kit::Rgba corners[4];
    Entry("ID_LIFE_TEX")->GetItem()->BrushColours(corners);
    EXPECT_EQ(corners[0].r, 224);
    EXPECT_EQ(corners[0].g, 0);
    hero->SetHitPoints(1000);
    hero->EvaluateState();
    Frame();
    Entry("ID_LIFE_TEX")->GetItem()->BrushColours(corners);
    EXPECT_EQ(corners[2].g, 255);
}

TEST_F(InGameHud, WeaponIconAmmunitionAndTheChangeSound)
{
    auto* gun = new Gun();
    BkRefCounted::AddRef(gun);
    auto* pistol = new Gun();
    BkRefCounted::AddRef(pistol);
    KeEquipment* equipment = hero->GetEquipment();
    equipment->AddItem(gun, "GUN", "ID_GUN_ICON_TEX");
    equipment->AddItem(pistol, "PISTOL", "ID_PISTOL_ICON_TEX");
    EquipmentItem* gunItem = equipment->FindByName("GUN");
    EquipmentItem* pistolItem = equipment->FindByName("PISTOL");
    ASSERT_TRUE(gunItem && pistolItem);

    // Nothing in hand: the icon and the figure hidden.
    Frame();
    EXPECT_EQ(Entry("ID_WEAPON_VEXEL_TEX")->IsShown(), 0);
    EXPECT_EQ(Entry("ID_AmmoNumber")->IsShown(), 0);
    EXPECT_TRUE(hud->sounds.empty());

    struct Case {
        BkInt32 ammunition;
        const char* shown;
    } cases[] = {{-1, "Inf"}, {123456, "99999"}, {99999, "99999"}, {7, "7"}, {0, "0"}};
    hero->SelectItem(gunItem);
    for (const Case& c : cases) {
        gun->SetAmmunition(c.ammunition);
        Frame();
        EXPECT_EQ(Text("ID_AmmoNumber"), c.shown);
        EXPECT_EQ(Entry("ID_AmmoNumber")->IsShown(), 1);
    }
    // One sound for the new item, none while it stays in hand; the icon is
    // a sprite of the item's texture over the old one's place.
    EXPECT_EQ(hud->sounds, std::vector<std::string>{"ID_BC_CHANGE_WEAPON_S2DSB"});
    EXPECT_EQ(Entry("ID_WEAPON_VEXEL_TEX")->IsShown(), 1);
    frontendtest::ExpectRect(Entry("ID_WEAPON_VEXEL_TEX")->GetItem(), 0.055f, 0.865f, 0.045f, 0.05f);
    EXPECT_EQ(Entry("ID_WEAPON_VEXEL_TEX")->GetItem()->GetPriority(), 99);

    hero->SelectItem(pistolItem);
    Frame();
    hero->SelectItem(gunItem);
    Frame();
    Frame();
    EXPECT_EQ(hud->sounds.size(), 3u);

    hero->SelectItem(nullptr);
    Frame();
    EXPECT_EQ(Entry("ID_WEAPON_VEXEL_TEX")->IsShown(), 0);
    EXPECT_EQ(Entry("ID_AmmoNumber")->IsShown(), 0);
    BkRefCounted::Release(pistol);
    BkRefCounted::Release(gun);
}

// The item in hand is told apart by identity, not by address: an item
// freed and another made in its memory is still a change of weapon.
TEST_F(InGameHud, AWeaponMadeWhereTheLastOneWasIsStillAChange)
{
    auto* gun = new Gun();
    BkRefCounted::AddRef(gun);
    KeEquipment* equipment = hero->GetEquipment();
    equipment->AddItem(gun, "GUN", "ID_GUN_ICON_TEX");
    hero->SelectItem(equipment->FindByName("GUN"));
    Frame();
    ASSERT_EQ(hud->sounds.size(), 1u);
    const void* oldAddress = equipment->FindByName("GUN");

    // Unselected, removed and replaced within one frame: the HUD never saw
    // the hand empty. The allocator usually hands the same memory back.
    hero->SelectItem(nullptr);
    equipment->Remove("GUN");
    equipment->AddItem(gun, "PISTOL", "ID_PISTOL_ICON_TEX");
    EquipmentItem* pistolItem = equipment->FindByName("PISTOL");
    ASSERT_TRUE(pistolItem);
    hero->SelectItem(pistolItem);
    Frame();
    EXPECT_EQ(hud->sounds.size(), 2u) << (pistolItem == oldAddress ? "same address" : "new address");
    BkRefCounted::Release(gun);
}

TEST_F(InGameHud, TimerValues)
{
    struct Case {
        float seconds;
        BkInt32 result;
        const char* text;
        BkInt32 hidden;
    } cases[] = {
        // No value yet: an hour or more shows the empty text.
        {3600.0f, 0, "", 0},
        {75.9f, 1, "01:15", 0},
        {3599.5f, 1, "59:59", 0},
        {3600.0f, 0, "59:59", 0},  // shown, the old text kept
        {1e30f, 0, "59:59", 0},
        {std::numeric_limits<float>::infinity(), 0, "59:59", 0},
        {0.0f, 1, "00:00", 0},
        {-1.0f, 1, "00:00", 1},  // hidden, the text kept
        {75.9f, 1, "01:15", 0},
        {-30.5f, 1, "01:15", 1},
        {std::numeric_limits<float>::quiet_NaN(), 1, "01:15", 1},  // as a negative value
        {-std::numeric_limits<float>::infinity(), 1, "01:15", 1},
        {-1e30f, 1, "01:15", 1},
    };
    EXPECT_EQ(TimerText(), "");  // never "undefined"
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(hud->SetTimerValue(c.seconds), c.result);
        EXPECT_EQ(TimerText(), c.text);
        EXPECT_EQ(hud->GetTimerText()->IsHidden(), c.hidden);
        EXPECT_EQ((hud->GetHudFlags() & BoardControlTheme_InGame::kTimerVisible) != 0, c.hidden == 0);
    }
}

TEST_F(InGameHud, TheTimerBlinksEveryHalfSecond)
{
    hud->SetTimerValue(10.0f);
    EXPECT_EQ(hud->SetTimerBlink(1), 1);
    EXPECT_EQ(hud->GetTimerText()->GetListeners().size(), 1u);
    hud->SetTimerBlink(1);  // listed once only
    EXPECT_EQ(hud->GetTimerText()->GetListeners().size(), 1u);
    std::vector<BkInt32> hidden;
    for (BkInt64 ms : {500, 1, 500, 1, 300}) {
        Frame(ms);
        hidden.push_back(hud->GetTimerText()->IsHidden());
    }
    EXPECT_EQ(hidden, (std::vector<BkInt32>{0, 1, 1, 0, 0}));
    // Off: the visibility stays as the last toggle left it.
    Frame(300);
    ASSERT_EQ(hud->GetTimerText()->IsHidden(), 1);
    hud->SetTimerBlink(0);
    Frame(2000);
    EXPECT_EQ(hud->GetTimerText()->IsHidden(), 1);
    hud->SetTimerValue(5.0f);
    EXPECT_EQ(hud->GetTimerText()->IsHidden(), 0);
}

TEST_F(InGameHud, LogLinesLiveEightSecondsAndTheMessageBoxFollows)
{
    Frame(1);
    EXPECT_EQ(Wipe("ID_MESSAGE_BOX_TEX")->GetTarget(), 0);
    hud->Log("one");
    Frame(1000);
    hud->Log("two");
    hud->Log("three");  // a third line within 8 s pushes the oldest out
    W2dTimedList* lines = hud->GetLogLines();
    ASSERT_EQ(lines->GetChildCount(), 2);
    Frame(1);
    EXPECT_EQ(Wipe("ID_MESSAGE_BOX_TEX")->GetTarget(), 1);
    Frame(7998);
    EXPECT_EQ(lines->GetChildCount(), 2);
    Frame(2);
    EXPECT_EQ(lines->GetChildCount(), 0);
    EXPECT_EQ(Wipe("ID_MESSAGE_BOX_TEX")->GetTarget(), 0);
    EXPECT_EQ(Wipe("ID_MESSAGE_BOX_TEX")->GetDuration(), 400);

    // A push empties the log and hides the timer.
    hud->Log("four");
    hud->SetTimerValue(3.0f);
    hud->OnPushed();
    EXPECT_EQ(lines->GetChildCount(), 0);
    EXPECT_EQ(hud->GetHudFlags() & BoardControlTheme_InGame::kTimerVisible, 0);
}

TEST_F(InGameHud, ContextualActionIconsAndLabel)
{
    frontendtest::TextResources texts{{"FRONTEND_BOARDCONTROL_USE_TXT", "Use"},
                                      {"FRONTEND_BOARDCONTROL_NEUTRALISE_TXT", "Neutralise"},
                                      {"FRONTEND_BOARDCONTROL_SHOOT_TXT", "Shoot"}};
    struct Case {
        BkInt32 kind;
        const char* label;
        BkInt32 action, neutralise;  // the wipes' targets
    } cases[] = {
        {512, "Use", 1, 0}, {515, "Neutralise", 0, 1}, {516, "Shoot", 1, 0},
        {514, " ", 1, 0},  // no text resource: a blank
        {0, "", 0, 0},     {517, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        GrSpy::GetInstance()->SetContextAction(c.kind);
        Frame(1);
        EXPECT_EQ(Text("ID_ContextualActionLabel"), c.label);
        EXPECT_EQ(Wipe("ID_CTXT_ACTION_TEX")->GetTarget(), c.action);
        EXPECT_EQ(Wipe("ID_CTXT_ACTION_NEUTRALISE_TEX")->GetTarget(), c.neutralise);
    }
}

TEST_F(InGameHud, ANewObjectivePulsesTheMicroManualUntilSeen)
{
    auto* objective = new GrObjective();
    ASSERT_EQ(hero->GetObjectives()->Add(objective), 1);
    S2dWipe* wipe = Wipe("ID_MICROMANUEL_TEX");
    std::vector<BkInt32> targets;
    for (int i = 0; i < 7; ++i) {
        Frame(250);
        wipe->Draw();  // the wipe runs as the screen draws it
        targets.push_back(wipe->GetTarget());
    }
    // In over 0.4 s, out over 0.4 s, in again (a new run starts at the first
    // frame after the last one ended); the sound once.
    EXPECT_EQ(targets, (std::vector<BkInt32>{1, 1, 1, 0, 0, 0, 1}));
    EXPECT_EQ(hud->sounds, std::vector<std::string>{"ID_BC_MICRO_MANUAL_S2DSB"});
    EXPECT_NE(hud->GetHudFlags() & BoardControlTheme_InGame::kMicroManualRequested, 0);

    // Seen on the objectives board: the icon fades out.
    hero->GetObjectives()->MarkAllSeen();
    Frame(250);
    EXPECT_EQ(wipe->GetTarget(), 0);
    EXPECT_EQ(hud->GetHudFlags() & BoardControlTheme_InGame::kMicroManualRequested, 0);
    EXPECT_EQ(hud->sounds.size(), 1u);
}

TEST_F(InGameHud, WithoutAHeroOnlyTheTimerAndTheLogRun)
{
    GrSpy::GetInstance()->SetHero(nullptr);
    hud->Log("line");
    EXPECT_EQ(hud->Update(), 0);
    EXPECT_EQ(Text("ID_LifeValue"), "");
    m_clock->m_total += 8001;
    hud->Update();
    EXPECT_EQ(hud->GetLogLines()->GetChildCount(), 0);
}

}  // namespace
