// The board control: the game's 2D overlays (themes) by id and the stack of
// active ones, of which only the top one is shown and updated. Id 0 maps to
// no theme: pushing it blanks the overlay. Ids 1 to 5 are the in-game HUD and
// the button bars Back; Select, Back; Select, Back, Delete; Plus, Minus, Back.
#pragma once

#include "bktypes.h"

#include <deque>
#include <unordered_map>

class BoardControlTheme;

class BoardControl {
public:
    static constexpr BkInt32 kNoTheme = 0;
    static constexpr BkInt32 kInGameTheme = 1;

    BoardControl() = default;
    // Frees the map and the stack; ClearThemes drops the references first.
    ~BoardControl() = default;
    BoardControl(const BoardControl&) = delete;
    BoardControl& operator=(const BoardControl&) = delete;

    // Id 0 as the null entry, then the themes of ids 1 to 5, built and
    // hidden. 1.
    BkInt32 CreateThemes();
    // 0 when the id or the theme is already registered; else the theme
    // (when not null) takes a reference, is built and hidden; 1.
    BkInt32 AddTheme(BkInt32 id, BoardControlTheme* theme);
    // 0 for an unknown id. The theme on top again: shown, not pushed, 1.
    // Else the top is hidden, the new theme pushed, told and shown; 1.
    BkInt32 PushTheme(BkInt32 id);
    // 0 unless the top is the theme of that id; else it is hidden and popped
    // and the uncovered theme shown; 1.
    BkInt32 PopTheme(BkInt32 id);
    // Pops every theme above the first `depth` ones (each hidden), then shows
    // the one uncovered. 0 when the stack was no deeper, else 1.
    BkInt32 TrimTo(size_t depth);
    // The top theme's frame: 0 with an empty stack, else 1.
    BkInt32 Update();
    // The line to the in-game HUD when it is on top: 1; else dropped, 0.
    BkInt32 Log(const BkString& message);
    // The in-game HUD's timer, whether or not it is on top; 0 without it.
    BkInt32 SetTimerValue(float seconds);
    BkInt32 SetTimerBlink(BkInt32 on);
    // Empties the stack (no Hide), then closes and drops every theme. 1.
    BkInt32 ClearThemes();

    // The theme of an id (null for 0 or an unknown id).
    BoardControlTheme* FindTheme(BkInt32 id) const;
    bool HasTheme(BkInt32 id) const { return m_themes.count(id) != 0; }
    const std::deque<BoardControlTheme*>& Stack() const { return m_stack; }

private:
    std::unordered_map<BkInt32, BoardControlTheme*> m_themes;
    std::deque<BoardControlTheme*> m_stack;  // top at the back
};
