/*
 * Draws the hero's state during play: life and water with trailing bars, the item in hand, the
 * context action, a log and a clock. Build puts the sprites, gauges and texts on a board as named
 * entries, while the clock and the log are separate widgets that Show, Hide and Close handle by
 * themselves. Update reads the hero afresh each frame and passes it to the routines for weapon,
 * gauges and context. Bits in m_hudFlags remember between frames which context icon is up and
 * whether the clock is visible.
 */
#include "hud/boardcontrolingame.h"
#include "hud/kehudlinks.h"

#include "frontend/kescreens.h"
#include "hero/keequipment.h"
#include "hero/vareksolvane.h"
#include "hud/keboardentry.h"

#include "bkcontrolermanager.h"
#include "bkgametimer.h"
#include "bklink.h"
#include "bkstopwatch.h"
#include "grboard.h"
#include "grheroactor.h"
#include "grobjective.h"
#include "grspy.h"
#include "grweapon.h"
#include "s2dgauge.h"
#include "s2dsprite.h"
#include "s2dtext.h"
#include "s2dwipe.h"
#include "w2dblinker.h"
#include "w2dtextgraphicitem.h"
#include "w2dtimedlist.h"

#include <cmath>
#include <cstdio>
#include <functional>

BK_LINK_HOOK(boardcontrolingame)

BK_IMPLEMENT_CLASS(BoardControlTheme_InGame, BoardControlTheme)

namespace {

constexpr const char* kSmallFont = "ID_T10_FONT";
constexpr const char* kLargeFont = "ID_T16_FONT";
constexpr BkInt32 kGauge = 12;  // the gauges' wipe mode
constexpr BkInt32 kFade = 0;    // the icons' wipe mode: the corner colours fade
constexpr BkInt32 kCentred = 0, kLeft = 1, kRight = 2;
// The figures' boxes are widened about their centres: in 0.07 of the screen
// "100/100" of the sample font breaks onto a second line.
constexpr float kFigureWiden = 0.03f;

const BkUInt32 kGold = S2dPackColour(kit::Rgba{218, 181, 71, 255});
const BkUInt32 kWhite = S2dPackColour(kit::Rgba{255, 255, 255, 255});
const BkUInt32 kLowLife = S2dPackColour(kit::Rgba{224, 0, 0, 255});

BkInt64 Ticks(double seconds) { return BkInt64(seconds * double(BkCounterFrequency)); }

// The casts here are unchecked and rest on what Build put into the entry. m_weaponPicture starts
// with an S2dWipe but gets an S2dSprite at the first change of weapon, so it must not be passed to
// this one.
S2dWipe* WipeOf(KeBoardEntry* entry) { return entry ? static_cast<S2dWipe*>(entry->GetItem()) : nullptr; }
S2dGauge* GaugeOf(KeBoardEntry* entry) { return entry ? static_cast<S2dGauge*>(entry->GetItem()) : nullptr; }
S2dText* TextOf(KeBoardEntry* entry) { return entry ? static_cast<S2dText*>(entry->GetItem()) : nullptr; }

void ShowEntry(KeBoardEntry* entry)
{
    if (entry)
        entry->Show();
}

void HideEntry(KeBoardEntry* entry)
{
    if (entry)
        entry->Hide();
}

// The entry shown and its wipe running towards full (1) or empty (0).
void ShowWipe(KeBoardEntry* entry, bool full)
{
    if (!entry)
        return;
    // Shown on the way to empty as well, since a hidden entry would cut the fade-out short.
    entry->Show();
    if (S2dWipe* wipe = WipeOf(entry))
        full ? wipe->StartToFull() : wipe->StartToEmpty();
}

void SetAllColours(S2dItem* item, BkUInt32 colour)
{
    if (item)
        item->SetColours(colour, colour, colour, colour);
}

}  // namespace

// One bar for the whole program, not one for each theme object: its value outlives Close and a new
// Build, until ResetBackBars puts it back.
BoardControlTheme_InGame::BackBar& BoardControlTheme_InGame::LifeBack()
{
    static BackBar bar;
    return bar;
}

BoardControlTheme_InGame::BackBar& BoardControlTheme_InGame::WaterBack()
{
    static BackBar bar;
    return bar;
}

void BoardControlTheme_InGame::ResetBackBars()
{
    LifeBack() = BackBar{};
    WaterBack() = BackBar{};
}

// A falling target is followed by one kBackStep a call at most, and only when more than
// kBackStepSeconds have passed since the last step. A rising target is matched at once: with a
// value of 0.4 and a target of 0.7 the call ends at 0.7. The same test catches a step that went
// below the target.
void BoardControlTheme_InGame::BackBar::Follow(float target, BkInt64 now)
{
    if (value > target && now - lastStep > Ticks(kBackStepSeconds)) {
        value -= kBackStep;
        lastStep = now;
    }
    if (value < target)
        value = target;
}

float BoardControlTheme_InGame::GaugeValue(float ratio)
{
    return ratio <= 0.5f ? ratio * 1.0526316f : ratio * 0.95f;
}

// The board and the blinker are made here and last until the destructor, so they outlive a Close;
// the clock's text and the log are made in Build and dropped in Close.
BoardControlTheme_InGame::BoardControlTheme_InGame()
{
    m_board = new GrBoard();
    BkRefCounted::AddRef(m_board);
    m_timerBlinker = new W2dBlinker(Ticks(kBlinkSeconds));
    BkRefCounted::AddRef(m_timerBlinker);
}

BoardControlTheme_InGame::~BoardControlTheme_InGame()
{
    for (W2dGenericItem** widget : {reinterpret_cast<W2dGenericItem**>(&m_timerText),
                                    reinterpret_cast<W2dGenericItem**>(&m_logLines)}) {
        if (*widget) {
            BkRefCounted::Release(*widget);
            *widget = nullptr;
        }
    }
    BkRefCounted::Release(m_timerBlinker);
    BkRefCounted::Release(m_board);
}

KeBoardEntry* BoardControlTheme_InGame::Entry(const char* name) const
{
    return static_cast<KeBoardEntry*>(m_board->Find(name));
}

// The temporary references keep both objects alive through the calls and free them when the board
// refuses the entry. On success the board holds the entry and the entry its item, so the pointer
// returned is borrowed and the caller must not release it.
KeBoardEntry* BoardControlTheme_InGame::AddEntry(const char* name, S2dItem* item)
{
    auto* entry = new KeBoardEntry(name);
    BkRefCounted::AddRef(entry);
    BkRefCounted::AddRef(item);
    const bool added = m_board->Add(entry) != 0;
    if (added)
        entry->SetItem(item);
    BkRefCounted::Release(item);
    BkRefCounted::Release(entry);
    return added ? entry : nullptr;
}

BkInt32 BoardControlTheme_InGame::Build()
{
    if (!BoardControlTheme::Build())
        return 0;
    const BkInt64 fade = Ticks(kWipeSeconds);
    // Priorities order the layers: the gauge at 100 covers its trailing bar at 99, which covers
    // the border at 98, and the figures lie on top at 101.
    auto gauge = [](const char* texture, float x, float y, BkInt32 priority) {
        return new S2dGauge(texture, kGauge, x, y, 0.15f, 0.0525f, priority);
    };
    auto wipe = [fade](const char* texture, float x, float y, float w, float h, BkInt32 priority) {
        return new S2dWipe(texture, fade, kFade, x, y, w, h, priority);
    };
    auto text = [](float height, BkInt32 justification, const char* font, float x, float y, float w, float h) {
        return new S2dText("", height, justification, font, x, y, w, h, 101, 0);
    };
    // Each entry is added before it gets its item; a refused name stops the
    // build there, the later items unmade.
    struct Step {
        KeBoardEntry** field;
        const char* name;
        std::function<S2dItem*()> make;
        bool gold;
    };
    // The widening keeps the centre: the life figure's box goes from x 0.067 with width 0.07 to x
    // 0.052 with width 0.10, both centred on 0.102. The action and neutralise pictures share one
    // rectangle, so that one fades in where the other fades out.
    const Step steps[] = {
        {&m_lifeGauge, "ID_LIFE_TEX", [&] { return gauge("ID_LIFE_TEX", 0.051f, 0.8065f, 100); }, false},
        {&m_lifeBackGauge, "ID_LIFE_BACK_TEX", [&] { return gauge("ID_LIFE_BACK_TEX", 0.051f, 0.8065f, 99); }, false},
        {&m_lifeBorder, "ID_LIFE_BORDER_TEX",
         [] { return new S2dSprite("ID_LIFE_BORDER_TEX", 0.05f, 0.8055f, 0.15f, 0.0525f, 98); }, false},
        {&m_lifeValue, "ID_LifeValue", [&] { return text(0.02f, kCentred, kSmallFont, 0.067f - kFigureWiden / 2.0f, 0.826f, 0.07f + kFigureWiden, 0.0525f); },
         true},
        {&m_waterGauge, "ID_WATER_TEX", [&] { return gauge("ID_WATER_TEX", 0.112f, 0.853f, 100); }, false},
        {&m_waterBackGauge, "ID_WATER_BACK_TEX", [&] { return gauge("ID_WATER_BACK_TEX", 0.112f, 0.853f, 99); }, false},
        {&m_waterBorder, "ID_WATER_BORDER_TEX",
         [] { return new S2dSprite("ID_WATER_BORDER_TEX", 0.111f, 0.852f, 0.15f, 0.0525f, 98); }, false},
        {&m_waterValue, "ID_WaterValue", [&] { return text(0.02f, kCentred, kSmallFont, 0.128f - kFigureWiden / 2.0f, 0.872f, 0.07f + kFigureWiden, 0.0525f); },
         true},
        {&m_weaponPicture, "ID_WEAPON_VEXEL_TEX",
         [&] { return wipe("ID_WEAPON_VEXEL_TEX", 0.055f, 0.865f, 0.045f, 0.05f, 99); }, false},
        {&m_ammoNumber, "ID_AmmoNumber", [&] { return text(0.02f, kLeft, kSmallFont, 0.045f, 0.9f, 0.045f, 0.05f); },
         true},
        {&m_actionPicture, "ID_CTXT_ACTION_TEX",
         [&] { return wipe("ID_CTXT_ACTION_TEX", 0.84f, 0.85f, 0.07f, 0.08f, 100); }, false},
        {&m_neutralisePicture, "ID_CTXT_ACTION_NEUTRALISE_TEX",
         [&] { return wipe("ID_CTXT_ACTION_NEUTRALISE_TEX", 0.84f, 0.85f, 0.07f, 0.08f, 100); }, false},
        {&m_actionLabel, "ID_ContextualActionLabel",
         [] { return new S2dText("", 0.03f, kRight, kLargeFont, 0.63f, 0.855f, 0.2f, 0.5f, 100, 0); }, true},
        {&m_microManual, "ID_MICROMANUEL_TEX",
         [&] { return wipe("ID_MICROMANUEL_TEX", 0.05f, 0.145f, 0.15f, 0.075f, 100); }, false},
        {&m_messageBox, "ID_MESSAGE_BOX_TEX",
         [&] { return wipe("ID_MESSAGE_BOX_TEX", 0.145f, 0.135f, 0.81f, 0.08125f, 99); }, false},
    };
    for (const Step& step : steps) {
        KeBoardEntry* entry = AddEntry(step.name, step.make());
        if (!entry)
            return 0;
        *step.field = entry;
        if (step.gold)
            SetAllColours(entry->GetItem(), kGold);
    }

    m_logLines = new W2dTimedList("LOGS");
    BkRefCounted::AddRef(m_logLines);
    m_logLines->SetLifetime(kLogLifetime);
    m_logLines->Open();
    const kit::V3d logPosition{0.17f, 0.135f, 0.0f}, logSize{0.85f, 0.06f, 0.0f};
    m_logLines->SetPosition(&logPosition);
    m_logLines->SetSize(&logSize);

    m_timerText = new W2dTextGraphicItem(0, kLargeFont);
    BkRefCounted::AddRef(m_timerText);
    m_timerText->SetPriority(100);
    m_timerText->Open();
    const kit::V3d timerSize{0.15f, 0.06f, 0.0f}, timerPosition{0.8f, 0.26625f, 0.0f};
    m_timerText->SetSize(&timerSize);
    m_timerText->SetPosition(&timerPosition);
    m_timerText->SetColour(kGold);
    m_timerText->SetText("");  // until the first value a clock shows
    m_timerText->Hide();

    m_hudFlags &= ~kTimerVisible;
    // Forgetting the last item makes the next weapon count as a change; otherwise the new picture
    // entry would keep its start texture after a rebuild.
    m_lastItemInHand.Release();
    return 1;
}

BkInt32 BoardControlTheme_InGame::Show()
{
    // The clock and the log are not on the board, so they are set before the shown test, even in a
    // call that then returns 0. The clock comes back only if its flag says it was up.
    if (m_timerText) {
        if (m_hudFlags & kTimerVisible)
            m_timerText->Show();
        else
            m_timerText->Hide();
    }
    if (m_logLines)
        m_logLines->Show();
    // A second Show stops here, so entries that Update has hidden, such as the ammunition count,
    // are not brought back by ShowAll.
    if (!(m_flags & kBuilt) || (m_flags & kShown))
        return 0;
    m_flags |= kShown;
    m_board->ShowAll();
    return 1;
}

BkInt32 BoardControlTheme_InGame::Hide()
{
    // kTimerVisible is left as it is, which is how the next Show knows whether to bring the clock
    // back.
    if (m_timerText)
        m_timerText->Hide();
    if (m_logLines)
        m_logLines->Hide();
    if (!(m_flags & kBuilt) || !(m_flags & kShown))
        return 0;
    m_flags &= ~kShown;
    m_board->HideAll();
    return 1;
}

BkInt32 BoardControlTheme_InGame::Close()
{
    // Null pointers afterwards make Log, SetTimerValue and SetTimerBlink return 0 until the next
    // Build.
    for (W2dGenericItem** widget : {reinterpret_cast<W2dGenericItem**>(&m_timerText),
                                    reinterpret_cast<W2dGenericItem**>(&m_logLines)}) {
        if (*widget) {
            (*widget)->Close();
            BkRefCounted::Release(*widget);
            *widget = nullptr;
        }
    }
    return BoardControlTheme::Close();
}

// Runs for a real push and not when a pop uncovers the HUD, so a menu laid over it does not reset
// the clock and the log, while a new push starts without either.
void BoardControlTheme_InGame::OnPushed()
{
    m_hudFlags &= ~kTimerVisible;
    if (m_logLines)
        while (m_logLines->RemoveChildByName(""))
            ;
}

BkInt32 BoardControlTheme_InGame::Log(const BkString& message)
{
    if (!m_logLines)
        return 0;
    auto* line = new W2dTextGraphicItem(0, kLargeFont);
    BkRefCounted::AddRef(line);
    // Over the message box (priority 99), as the timer is: under it the
    // box's dark panel dims the gold text to a dull olive.
    line->SetPriority(100);
    line->Open();
    line->SetText(message);
    const kit::V3d size{0.8f, 0.025f, 0.0f};
    line->SetSize(&size);
    line->SetColour(kGold);
    m_logLines->AddChild(line);
    BkRefCounted::Release(line);
    return 1;
}

BkInt32 BoardControlTheme_InGame::SetTimerValue(float seconds)
{
    if (!m_timerText)
        return 0;
    // Below zero, or not a number: hidden, the text kept (no clock shows it).
    if (!(seconds >= 0.0f)) {
        m_timerText->Hide();
        m_hudFlags &= ~kTimerVisible;
        return 1;
    }
    m_timerText->Show();
    m_hudFlags |= kTimerVisible;
    // In double, so that no value overflows the integer conversions below.
    const double whole = std::trunc(double(seconds));
    const double minutes = std::trunc(whole / 60.0);
    // From an hour on (infinity too) the text stays.
    if (!std::isfinite(seconds) || minutes >= 60.0)
        return 0;
    // For 125.7 seconds the minutes are 2 and the remaining 5.7 is cut to 5, giving 02:05. At
    // 3599.9 it gives 59:59, the highest text there is.
    const int secs = int(std::trunc(double(seconds) - 60.0 * minutes));
    char text[32];
    std::snprintf(text, sizeof text, "%.2d:%.2d", int(minutes), secs);
    m_timerText->SetText(text);
    return 1;
}

BkInt32 BoardControlTheme_InGame::SetTimerBlink(BkInt32 on)
{
    if (!m_timerText)
        return 0;
    // The one blinker is attached to or detached from the current text. A text made by a later
    // Build starts without it, so blinking has to be asked for again.
    if (on)
        m_timerText->AddListener(m_timerBlinker);
    else
        m_timerText->RemoveListener(m_timerBlinker);
    return 1;
}

void BoardControlTheme_InGame::SetContextState(BkInt32 kind)
{
    switch (kind) {
    case kStateAction:
        // Update leads here each frame, so the flag lets the two wipes start once, on the change,
        // instead of being started anew every time. Raising one icon's flag clears the other's.
        if (m_hudFlags & kActionIconUp)
            return;
        ShowWipe(m_actionPicture, true);
        m_hudFlags &= ~kNeutraliseIconUp;
        ShowWipe(m_neutralisePicture, false);
        m_hudFlags |= kActionIconUp;
        return;
    case kStateNeutralise:
        if (m_hudFlags & kNeutraliseIconUp)
            return;
        ShowWipe(m_neutralisePicture, true);
        m_hudFlags &= ~kActionIconUp;
        ShowWipe(m_actionPicture, false);
        m_hudFlags |= kNeutraliseIconUp;
        return;
    case kStateMicroManual: {
        // One sound for a request: the flag stays set until Update finds neither a new objective
        // nor the key held.
        if (!(m_hudFlags & kMicroManualRequested))
            PlaySound("ID_BC_MICRO_MANUAL_S2DSB");
        ShowEntry(m_microManual);
        S2dWipe* wipe = WipeOf(m_microManual);
        // A running wipe is left to finish; then the direction flips, from full to empty and back,
        // which makes the picture pulse while the request lasts.
        if (wipe && wipe->IsDone()) {
            if (m_hudFlags & kMicroManualFadingIn) {
                wipe->StartToEmpty();
                m_hudFlags &= ~kMicroManualFadingIn;
            } else {
                wipe->StartToFull();
                m_hudFlags |= kMicroManualFadingIn;
            }
        }
        m_hudFlags |= kMicroManualRequested;
        return;
    }
    default:
        return;
    }
}

BkInt32 BoardControlTheme_InGame::Update()
{
    if (m_timerText)
        m_timerText->Activate();
    if (m_logLines)
        m_logLines->Activate();
    GrHeroActor* hero = KeHudHero();
    if (!hero || !m_lifeGauge)
        return 0;
    // Null for a hero of another class; the weapon display is then hidden and the water reads 0,
    // while life still works.
    auto* varek = BkCast<VarekSolvane>(hero);
    UpdateWeapon(varek);
    UpdateGauges(varek);

    // The micro-manual pulses while an objective is new or its key is held.
    GrObjectiveList* objectives = hero->GetObjectives();
    BkControlerManager* controls = BkControlerManager::Get();
    if ((objectives && objectives->HasNew()) || (controls && controls->GetCommand("BOARDCONTROL_MICRO_MANUAL"))) {
        SetContextState(kStateMicroManual);
    } else {
        m_hudFlags &= ~kMicroManualRequested;
        ShowWipe(m_microManual, false);
    }

    // The box fades in as long as the log has a line and out once the last is gone.
    ShowWipe(m_messageBox, m_logLines && m_logLines->GetChildCount() > 0);

    GrSpy* spy = GrSpy::GetInstance();
    UpdateContext(spy ? spy->GetContextAction() : 0);
    return 1;
}

void BoardControlTheme_InGame::UpdateWeapon(VarekSolvane* hero)
{
    GrInventoryItem* item = hero ? hero->GetCurrentItem() : nullptr;
    if (!item) {
        // With empty hands m_lastItemInHand is kept, so taking up the same weapon again brings
        // back its picture without the sound.
        HideEntry(m_weaponPicture);
        HideEntry(m_ammoNumber);
        return;
    }
    auto* equipment = BkCast<EquipmentItem>(item);
    if (!equipment) {
        HideEntry(m_weaponPicture);
        HideEntry(m_ammoNumber);
        // Remembered although nothing is shown, so that going back to a weapon counts as a change
        // and sounds.
        m_lastItemInHand.Assign(item);
        return;
    }
    GrActor* object = equipment->GetObject();
    GrWeapon* weapon = object ? BkCast<GrWeapon>(object) : nullptr;
    if (!weapon) {
        HideEntry(m_weaponPicture);
        return;
    }
    if (auto* shooter = BkCast<GrWeaponShoot>(weapon)) {
        const BkInt32 count = shooter->GetAmmunition();
        char text[16];
        // A count of -1 shows as Inf, one above kAmmunitionCap as the cap itself.
        if (count == -1)
            std::snprintf(text, sizeof text, "Inf");
        else
            std::snprintf(text, sizeof text, "%d", count > kAmmunitionCap ? kAmmunitionCap : count);
        if (S2dText* ammo = TextOf(m_ammoNumber))
            ammo->SetText(text);
        ShowEntry(m_ammoNumber);
    } else {
        HideEntry(m_ammoNumber);
    }
    if (m_lastItemInHand.Get() != item) {
        PlaySound("ID_BC_CHANGE_WEAPON_S2DSB");
        // The new icon takes over the old one's rectangle, so the place set in Build passes from
        // item to item.
        float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
        if (S2dItem* current = m_weaponPicture->GetItem())
            current->GetRect(x, y, w, h);
        auto* icon = new S2dSprite(equipment->GetIconName(), x, y, w, h, 99);
        BkRefCounted::AddRef(icon);
        m_weaponPicture->Show();
        m_weaponPicture->SetItem(icon);
        BkRefCounted::Release(icon);
        m_lastItemInHand.Assign(item);
    }
    m_weaponPicture->Show();
}

void BoardControlTheme_InGame::UpdateGauges(VarekSolvane* hero)
{
    GrHeroActor* actor = KeHudHero();
    const float lifeRatio = KeGetHeroLifeRatio();
    float waterRatio = 0.0f;
    if (hero) {
        // A water maximum of 0 (or less) reads as an empty gauge.
        const KeGauge& water = hero->Effects().water;
        waterRatio = water.maximum > 0 ? float(water.value) / float(water.maximum) : 0.0f;
    }
    // Cut, not rounded: a ratio of 0.456 shows 45, and 0.004 would show 0, which is why a
    // correction follows.
    BkInt32 lifeFigure = BkInt32(lifeRatio * 100.0f);
    const BkInt32 waterFigure = BkInt32(waterRatio * 100.0f);
    // A living hero never shows 0.
    if (actor && actor->GetHitPoints() > 0 && lifeFigure == 0)
        lifeFigure = 1;
    char text[32];
    std::snprintf(text, sizeof text, "%d/100", lifeFigure);
    if (S2dText* value = TextOf(m_lifeValue))
        value->SetText(text);
    std::snprintf(text, sizeof text, "%d/100", waterFigure);
    if (S2dText* value = TextOf(m_waterValue))
        value->SetText(text);

    const BkInt64 now = KeGameNow();
    const float life = GaugeValue(lifeRatio), water = GaugeValue(waterRatio);
    LifeBack().Follow(life, now);
    WaterBack().Follow(water, now);
    GaugeOf(m_lifeGauge)->SetValue(life);
    // The trailing bar lies behind, so what shows past the front gauge is the life lost a moment
    // ago.
    GaugeOf(m_lifeBackGauge)->SetValue(LifeBack().value);
    GaugeOf(m_waterGauge)->SetValue(water);
    GaugeOf(m_waterBackGauge)->SetValue(WaterBack().value);

    const bool low = actor && actor->IsLowLifeCallPending();
    SetAllColours(m_lifeGauge->GetItem(), low ? kLowLife : kWhite);
}

void BoardControlTheme_InGame::UpdateContext(BkInt32 kind)
{
    const char* textId = nullptr;
    switch (kind) {
    case kContextUse: textId = "FRONTEND_BOARDCONTROL_USE_TXT"; break;
    case kContextAction: textId = "FRONTEND_BOARDCONTROL_ACTION_TXT"; break;
    case kContextTalk: textId = "FRONTEND_BOARDCONTROL_TALK_TXT"; break;
    case kContextNeutralise: textId = "FRONTEND_BOARDCONTROL_NEUTRALISE_TXT"; break;
    case kContextShoot: textId = "FRONTEND_BOARDCONTROL_SHOOT_TXT"; break;
    default: break;
    }
    // Set every frame, so the label goes blank at once when the action ends, while the icon still
    // fades.
    if (S2dText* label = TextOf(m_actionLabel))
        label->SetText(textId ? KeGetText(textId) : BkString());
    switch (kind) {
    // These four differ only in the label; passing from talk to shoot changes the word and leaves
    // the icon up.
    case kContextUse:
    case kContextAction:
    case kContextTalk:
    case kContextShoot:
        SetContextState(kStateAction);
        break;
    case kContextNeutralise:
        SetContextState(kStateNeutralise);
        break;
    default:
        // Clearing both flags lets the next action start its wipe again; with its flag left set,
        // SetContextState would return early.
        m_hudFlags &= ~(kNeutraliseIconUp | kActionIconUp);
        ShowWipe(m_neutralisePicture, false);
        ShowWipe(m_actionPicture, false);
        break;
    }
}
