// The objectives board: the full-screen list of the level's objectives that
// the player holds up with "OBJECTIVES_SHOW". It is built from the hero's
// objectives list each time it opens (the title the script set, one line per
// objective with a text: new ones blinking, complete ones grey), keeps the
// hero still while shown, and marks every new objective seen when it closes,
// which stops the HUD's micro-manual pulse.
#pragma once

#include "grboard.h"

class KeObjectivesBoard : public GrBoard {
public:
    static constexpr const char* kBackground = "ID_OBJECTIVE_BACKGROUND_TEX";
    static constexpr const char* kFont = "ID_T16_FONT";
    static constexpr float kFirstLine = 0.3f;
    static constexpr float kLineStep = 0.05f;
    static constexpr float kBlinkSeconds = 0.5f;

    // No entries; the title "undefined".
    KeObjectivesBoard();
    // Closed first when shown.
    ~KeObjectivesBoard() override;

    // The frame's step. With a hero and the command held: opened when
    // closed, then the entries' blink step; 0. Otherwise closed; 1 (the
    // stage moves the strips only then).
    BkInt32 Update();
    // When shown: the hero's new objectives seen, the entries deactivated,
    // hidden and released, the list's view ended, the hero's input back; 1.
    // 0 when not shown. Without a hero only the board is emptied.
    BkInt32 CloseBoard();
    // The background, the title and the objectives' lines; 0 when the board
    // refuses an entry, else 1.
    BkInt32 BuildEntries();

    // The board's own blink step and deactivation are the open board's
    // frame and its closing.
    BkInt32 TickAll() override { return Update(); }
    BkInt32 DeactivateAll() override { return CloseBoard(); }

    const BkString& GetTitle() const { return m_title; }
    void SetTitle(const BkString& title) { m_title = title; }

private:
    BkString m_title = "undefined";
};
