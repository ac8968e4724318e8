// The in-game HUD (board-control theme 1): the hero's life and water gauges
// with their draining back bars and "%d/100" figures, the weapon in hand with
// its ammunition, the contextual action's icon and label, the pulsing
// micro-manual icon, the message box with the last log lines, and the timer
// that scripts set. It reads the scheduler's hero every frame and changes
// nothing of the game.
#pragma once

#include "bkref.h"

#include "hud/boardcontroltheme.h"

class GrBoard;
class KeBoardEntry;
class W2dBlinker;
class W2dTextGraphicItem;
class W2dTimedList;

class BoardControlTheme_InGame : public BoardControlTheme {
    BK_DECLARE_CLASS(BoardControlTheme_InGame)
public:
    // Bits of the HUD's own flag word.
    static constexpr BkInt32 kActionIconUp = 2;
    static constexpr BkInt32 kNeutraliseIconUp = 4;
    static constexpr BkInt32 kMicroManualRequested = 8;
    static constexpr BkInt32 kMicroManualFadingIn = 16;
    static constexpr BkInt32 kTimerVisible = 32;

    // The contextual action kinds the HUD names (the scheduler's kind word).
    static constexpr BkInt32 kContextUse = 512;
    static constexpr BkInt32 kContextAction = 513;
    static constexpr BkInt32 kContextTalk = 514;
    static constexpr BkInt32 kContextNeutralise = 515;
    static constexpr BkInt32 kContextShoot = 516;

    // What SetContextState takes.
    static constexpr BkInt32 kStateAction = 1;
    static constexpr BkInt32 kStateNeutralise = 2;
    static constexpr BkInt32 kStateMicroManual = 3;

    static constexpr BkInt32 kAmmunitionCap = 99999;
    static constexpr float kBackStep = 0.02f;
    static constexpr double kBackStepSeconds = 0.02;
    static constexpr float kLogLifetime = 8.0f;
    static constexpr double kWipeSeconds = 0.4;
    static constexpr double kBlinkSeconds = 0.5;

    // The empty board and the timer's blinker (0.5 s in game-clock ticks).
    BoardControlTheme_InGame();
    // The blinker, the board (and with it the entries) and the widgets go.
    ~BoardControlTheme_InGame() override;

    // The entries in their order, each added to the board before it gets its
    // item, then the log list and the timer. 0 when built already or when
    // the board refuses an entry (nothing further is made).
    BkInt32 Build() override;
    // The timer as its flag says, the log list, then every entry: 1 when it
    // was built and hidden, else 0.
    BkInt32 Show() override;
    // The timer and the log list hidden, then every entry: 1 when it was
    // built and shown, else 0.
    BkInt32 Hide() override;
    // The frame's step: the timer and log list run, then (with a hero) the
    // weapon, life and water, micro-manual, message box and contextual
    // action. 0 without a hero, else 1.
    BkInt32 Update() override;
    // The timer and the log list closed and released, then the base Close.
    BkInt32 Close() override;
    // The timer hidden and the log emptied whenever the HUD is pushed.
    void OnPushed() override;

    // A gold line appended to the log (it lives 8 s; two fit).
    virtual BkInt32 Log(const BkString& message);
    // Shows "MM:SS" for a value of 0 or more (hides the timer for a negative
    // one); 0, the old text kept, from 60 minutes on; else 1.
    virtual BkInt32 SetTimerValue(float seconds);
    // The timer blinks (the blinker among its listeners) or not. 1.
    virtual BkInt32 SetTimerBlink(BkInt32 on);
    // 1 the action icon up, 2 the neutralise icon up, 3 the micro-manual
    // pulse (its sound once per request); other kinds do nothing.
    void SetContextState(BkInt32 kind);

    // The gauge position of a ratio: r x 1.0526316 up to 0.5, r x 0.95 above.
    static float GaugeValue(float ratio);
    // The program-wide back bars: their values and the game time of their
    // last step. Reset puts both at 0 with time 0 (as at start-up).
    struct BackBar {
        float value = 0.0f;
        BkInt64 lastStep = 0;
        // Up at once to the target; down by one step when more than one step
        // interval passed since the last one.
        void Follow(float target, BkInt64 now);
    };
    static BackBar& LifeBack();
    static BackBar& WaterBack();
    static void ResetBackBars();

    GrBoard* GetBoard() const { return m_board; }
    KeBoardEntry* Entry(const char* name) const;
    W2dTextGraphicItem* GetTimerText() const { return m_timerText; }
    W2dTimedList* GetLogLines() const { return m_logLines; }
    W2dBlinker* GetTimerBlinker() const { return m_timerBlinker; }
    BkInt32 GetHudFlags() const { return m_hudFlags; }
    const void* GetLastItemInHand() const { return m_lastItemInHand.Object(); }

private:
    // One entry named `name` on the board, then its item; null (the item
    // released) when the board refuses the name.
    KeBoardEntry* AddEntry(const char* name, class S2dItem* item);
    void UpdateWeapon(class VarekSolvane* hero);
    void UpdateGauges(class VarekSolvane* hero);
    void UpdateContext(BkInt32 kind);

    GrBoard* m_board = nullptr;  // one reference
    BkInt32 m_hudFlags = 0;
    KeBoardEntry* m_microManual = nullptr;
    W2dTextGraphicItem* m_timerText = nullptr;  // one reference
    W2dBlinker* m_timerBlinker = nullptr;       // one reference
    KeBoardEntry* m_lifeGauge = nullptr;
    KeBoardEntry* m_lifeBackGauge = nullptr;
    KeBoardEntry* m_lifeBorder = nullptr;
    KeBoardEntry* m_lifeValue = nullptr;
    KeBoardEntry* m_waterGauge = nullptr;
    KeBoardEntry* m_waterBackGauge = nullptr;
    KeBoardEntry* m_waterBorder = nullptr;
    KeBoardEntry* m_waterValue = nullptr;
    KeBoardEntry* m_actionPicture = nullptr;
    KeBoardEntry* m_actionLabel = nullptr;
    KeBoardEntry* m_neutralisePicture = nullptr;
    KeBoardEntry* m_weaponPicture = nullptr;
    KeBoardEntry* m_ammoNumber = nullptr;
    W2dTimedList* m_logLines = nullptr;  // one reference
    KeBoardEntry* m_messageBox = nullptr;
    // Held by handle: an item freed and another made at its address is
    // still a change. Compared only, never followed.
    BkRef m_lastItemInHand;
};
