// Board items and boards: the base of the display items of the in-game board
// control (HUD gauges, texts, icons) and the list that reaches all of them at
// once. An item has a text key, a shown state that its subclass turns into
// visible or hidden 2D items, a lock that freezes that state, and an optional
// blinking mode driven by the game clock.
#pragma once

#include "bkroot.h"

#include <vector>

class GrBoardItem : public BkRoot {
public:
    enum Mode : BkInt32 { kSteady = 0, kBlinking = 1 };

    explicit GrBoardItem(const BkString& text);
    ~GrBoardItem() override;

    // Subclasses show and hide their 2D items, calling these versions.
    // shown = 1; answers 1.
    virtual BkInt32 Show();
    // shown = 0 unless locked; answers 1.
    virtual BkInt32 Hide();
    // Unlocks, then applies the shown state again through Show or Hide.
    virtual void Activate();
    // Locks; when shown, hides the display (shown stays 1) and answers Hide's
    // result; else 0.
    virtual BkInt32 Deactivate();
    // Blinking mode: toggles between Show and Hide once more than the period
    // (plus 0.01 s) of game time passed since the last toggle.
    virtual void Tick();
    virtual BkString GetText() const { return m_text; }
    // Mode 1 starts blinking from now.
    virtual void SetMode(BkInt32 mode);
    virtual void SetPeriod(float seconds) { m_period = seconds; }
    virtual BkInt64 SetUserValue(BkInt64 value) { return m_userValue = value; }

    BkInt32 GetMode() const { return m_mode; }
    float GetPeriod() const { return m_period; }
    BkInt64 GetUserValue() const { return m_userValue; }
    float GetLastToggleTime() const { return m_lastToggle; }
    BkInt32 IsShown() const { return m_shown; }
    BkInt32 IsLocked() const { return m_locked; }

protected:
    BkInt32 m_mode = kSteady;
    float m_period = 0.5f;
    BkString m_text;
    BkInt64 m_userValue = 0;
    float m_lastToggle = 0.0f;  // game seconds
    BkInt32 m_shown = 1;
    BkInt32 m_locked = 0;
};

// Game seconds: the game clock's ticks over the counter's ticks per second
// (0 before the clock exists).
float GrGameSeconds();

class GrBoard : public BkRoot {
public:
    GrBoard() = default;
    // Releases every item.
    ~GrBoard() override;

    // The walks reach the items listed when they start, skipping those that
    // an earlier item's hook took off the board meanwhile.
    // Every item's Activate; the board becomes active.
    virtual void ActivateAll();
    // Every item's Deactivate; the board becomes inactive; 1.
    virtual BkInt32 DeactivateAll();
    // Every item's Tick; 1.
    virtual BkInt32 TickAll();
    virtual void HideAll();
    virtual void ShowAll();
    // 0 (no reference taken) when an item of an equal text is present; else
    // one reference, appended, 1.
    virtual BkInt32 Add(GrBoardItem* item);
    // 0 when no item has the text; else that item's SetMode and 1.
    virtual BkInt32 SetModeByText(const BkString& text, BkInt32 mode);

    // The first item whose text equals `text`, or null.
    GrBoardItem* Find(const BkString& text) const;
    // Releases every item and empties the list.
    void Clear();

    BkInt32 IsActive() const { return m_active; }
    const std::vector<GrBoardItem*>& Items() const { return m_items; }

private:
    std::vector<GrBoardItem*> m_items;
    BkInt32 m_active = 0;
};
