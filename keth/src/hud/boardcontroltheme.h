// A board-control theme: one 2D overlay (the in-game HUD or a bar of button
// hints) as a group of widgets that the board control builds once, shows
// while the theme is on top of its stack and closes at shutdown.
#pragma once

#include "bkroot.h"

class Pu2dSoundSource;
class W2dGroupItem;

class BoardControlTheme : public BkRoot {
    BK_DECLARE_CLASS(BoardControlTheme)
public:
    static constexpr BkInt32 kBuilt = 1;
    static constexpr BkInt32 kShown = 2;

    BoardControlTheme() = default;
    // Releases the widgets and the sound.
    ~BoardControlTheme() override;

    // Creates the content: 0 when already built; else built and shown with an
    // empty widget group, 1.
    virtual BkInt32 Build();
    // 0 unless built and hidden; else shown, 1.
    virtual BkInt32 Show();
    // Once per frame while on top: 1 when built and shown (the widgets'
    // listeners run), else 0.
    virtual BkInt32 Update();
    // 0 unless built and shown; else hidden, 1.
    virtual BkInt32 Hide();
    // 0 unless built; else the widgets closed and released, the sound
    // stopped, not built, 1.
    virtual BkInt32 Close();
    // Plays an interface sound, stopping the theme's previous one.
    virtual void PlaySound(const char* soundId);
    virtual void StopSound();
    // The theme became the top of the stack by a push.
    virtual void OnPushed();

    BkInt32 m_flags = 0;
    Pu2dSoundSource* m_sound = nullptr;  // one reference
    W2dGroupItem* m_root = nullptr;      // one reference
};
