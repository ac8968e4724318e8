// The cinematic letterbox strips: two black bars, each a body and a soft
// edge, that slide in from the sides (the top one from the left, the bottom
// one from the right) in 0.26 s and out again. While they are in, the HUD is
// blanked by the board control's null theme. A slide asked for against the
// current one turns it round where it is.
#pragma once

#include "bkroot.h"

class S2dSprite;

class KeCinematicStrips : public BkRoot {
public:
    enum Motion : BkInt32 { kSlidingIn = 0, kSlidingOut = 1, kAtRest = 2 };

    static constexpr float kHeight = 0.15f;
    static constexpr float kEdgeWidth = 0.3f;
    static constexpr float kBodyWidth = 1.0f;
    static constexpr float kTravel = kEdgeWidth + kBodyWidth;  // 1.3 screen widths
    static constexpr double kSecondsPerWidth = 0.2;

    // The four sprites outside the screen, in no screen list; at rest.
    KeCinematicStrips();
    // The sprites off the screen and released.
    ~KeCinematicStrips() override;
    KeCinematicStrips(const KeCinematicStrips&) = delete;
    KeCinematicStrips& operator=(const KeCinematicStrips&) = delete;

    // Slide in (theme 0 pushed), from where a slide-out has got to; they
    // belong to no one. 1.
    BkInt32 Appear() { return AppearFor(nullptr); }
    // Appear, tagged with `owner`, so that a caller can take down only the
    // strips it put up. 1.
    BkInt32 AppearFor(const void* owner);
    // Slide out (theme 0 popped), from where a slide-in has got to; they
    // belong to no one. 1.
    BkInt32 Disappear();
    // The stage goes with the strips in: the theme that Appear pushed over
    // the HUD is popped, with no slide. Nothing when they are out.
    void DropTheme();
    // The slide's step: the sprites placed; at the slide's end at rest, and
    // off the screen after a slide-out. 1.
    BkInt32 Update();
    // The sprites off the screen: 1; 0 when they were not on it.
    BkInt32 Detach();
    BkInt32 IsMoving() const { return m_motion != kAtRest ? 1 : 0; }

    BkInt32 GetMotion() const { return m_motion; }
    BkInt32 IsAttached() const { return m_attached; }
    BkInt32 IsIn() const { return m_stripsIn; }
    // Who put up the strips last (Appear's tag); null once they go.
    const void* GetOwner() const { return m_owner; }
    BkInt64 GetStart() const { return m_start; }
    BkInt64 GetEnd() const { return m_end; }
    S2dSprite* GetTopEdge() const { return m_topEdge; }
    S2dSprite* GetTopBody() const { return m_topBody; }
    S2dSprite* GetBottomEdge() const { return m_bottomEdge; }
    S2dSprite* GetBottomBody() const { return m_bottomBody; }

private:
    // The sprites into the main screen list when they are not there.
    void Attach();
    // A slide towards `motion` from now: a turn of the opposite slide in
    // place, or a full slide from rest.
    void StartSlide(Motion motion);

    BkInt32 m_motion = kAtRest;
    S2dSprite* m_topEdge = nullptr;  // one reference each
    S2dSprite* m_topBody = nullptr;
    S2dSprite* m_bottomEdge = nullptr;
    S2dSprite* m_bottomBody = nullptr;
    BkInt64 m_start = 0;  // game-clock ticks
    BkInt64 m_end = 0;
    BkInt64 m_lastUpdate = 0;
    float m_speed = 0.0f;  // screen widths per tick
    BkInt32 m_attached = 0;
    BkInt32 m_stripsIn = 0;
    const void* m_owner = nullptr;
};
