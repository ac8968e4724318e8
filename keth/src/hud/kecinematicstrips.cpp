/*
 * Moves four black sprites across the screen as a function of game time. AppearFor and Disappear
 * put them in the screen list, push or pop the null theme and set the slide's start and end ticks;
 * Update then works out every position from those two times, so no position is accumulated from
 * frame to frame. The motion state decides whether a request is a repeat, a reversal or a full
 * slide.
 */
#include "hud/kecinematicstrips.h"
#include "hud/kehudlinks.h"

#include "frontend/kefrontend.h"
#include "hud/boardcontrol.h"

#include "bkgametimer.h"
#include "bklink.h"
#include "bkstopwatch.h"
#include "s2ditemlist.h"
#include "s2dsprite.h"
#include "wrenderer.h"

#include <algorithm>

BK_LINK_HOOK(kecinematicstrips)

namespace {

constexpr const char* kStripTexture = "ID_CINEMATIQUE_STRIP_TEX";
constexpr BkInt32 kPriority = 99;

const BkUInt32 kBlack = S2dPackColour(kit::Rgba{0, 0, 0, 255});
const BkUInt32 kClear = S2dPackColour(kit::Rgba{0, 0, 0, 0});

S2dSprite* NewStrip(float x, float y, float width, BkUInt32 topLeft, BkUInt32 topRight, BkUInt32 bottomLeft,
                    BkUInt32 bottomRight)
{
    auto* sprite = new S2dSprite(kStripTexture, x, y, width, KeCinematicStrips::kHeight, kPriority);
    BkRefCounted::AddRef(sprite);
    sprite->SetColours(topLeft, topRight, bottomLeft, bottomRight);
    return sprite;
}

}  // namespace

KeCinematicStrips::KeCinematicStrips()
{
    const float bottom = 1.0f - kHeight;
    // Each edge fades from black, on the side where it touches its body, to clear on the side that
    // leads the slide in.
    m_topEdge = NewStrip(-kEdgeWidth, 0.0f, kEdgeWidth, kBlack, kClear, kBlack, kClear);
    m_topBody = NewStrip(-kEdgeWidth - kBodyWidth, 0.0f, kBodyWidth, kBlack, kBlack, kBlack, kBlack);
    m_bottomEdge = NewStrip(1.0f, bottom, kEdgeWidth, kClear, kBlack, kClear, kBlack);
    m_bottomBody = NewStrip(kEdgeWidth + kBodyWidth, bottom, kBodyWidth, kBlack, kBlack, kBlack, kBlack);
    // One screen width per 0.2 s: the reciprocal of a whole number of ticks.
    const BkInt64 ticks = std::max<BkInt64>(1, BkInt64(kSecondsPerWidth * double(BkCounterFrequency)));
    // The minimum of one tick keeps this division away from zero.
    m_speed = 1.0f / float(ticks);
}

KeCinematicStrips::~KeCinematicStrips()
{
    Detach();
    for (S2dSprite* sprite : {m_topEdge, m_topBody, m_bottomEdge, m_bottomBody})
        BkRefCounted::Release(sprite);
}

void KeCinematicStrips::Attach()
{
    if (m_attached)
        return;
    if (S2dItemList* list = KeMainScreenList())
        for (S2dSprite* sprite : {m_topBody, m_topEdge, m_bottomBody, m_bottomEdge})
            list->Insert(sprite);
    m_attached = 1;
}

BkInt32 KeCinematicStrips::Detach()
{
    if (!m_attached)
        return 0;
    if (S2dItemList* list = KeMainScreenList()) {
        for (S2dSprite* sprite : {m_topBody, m_topEdge, m_bottomBody, m_bottomEdge}) {
            const auto& items = list->Items();
            // Attach sets m_attached even when there was no screen list, so each sprite is looked
            // up before it is removed.
            if (std::find(items.begin(), items.end(), sprite) != items.end())
                list->Remove(sprite);
        }
    }
    m_attached = 0;
    return 1;
}

void KeCinematicStrips::StartSlide(Motion motion)
{
    const BkInt64 now = KeGameNow();
    const Motion opposite = motion == kSlidingIn ? kSlidingOut : kSlidingIn;
    if (m_motion == opposite) {
        // Turned round where the strips are: the time already travelled is
        // what is left to travel back.
        const BkInt64 start = m_start;
        // Both times are mirrored around now. With start 100, end 126 and now 110, the new slide
        // runs from 94 to 120: 10 ticks are left, as many as had been travelled, and Update finds
        // the strips at the same place.
        m_start = 2 * now - m_end;
        m_end = 2 * now - start;
    } else {
        m_start = now;
        m_end = now + BkInt64(kTravel / m_speed);
    }
    m_motion = motion;
    m_lastUpdate = now;
}

BkInt32 KeCinematicStrips::AppearFor(const void* owner)
{
    Attach();
    m_owner = owner;
    // A repeated call during the slide in changes only the owner; a second push would need a
    // second pop.
    if (m_motion == kSlidingIn)
        return 1;
    if (BoardControl* boards = KeBoards())
        boards->PushTheme(BoardControl::kNoTheme);
    StartSlide(kSlidingIn);
    m_stripsIn = 1;
    return 1;
}

BkInt32 KeCinematicStrips::Disappear()
{
    Attach();
    m_owner = nullptr;
    if (m_motion == kSlidingOut)
        return 1;
    if (BoardControl* boards = KeBoards())
        boards->PopTheme(BoardControl::kNoTheme);
    StartSlide(kSlidingOut);
    m_stripsIn = 0;
    return 1;
}

void KeCinematicStrips::DropTheme()
{
    if (!m_stripsIn)
        return;
    if (BoardControl* boards = KeBoards())
        boards->PopTheme(BoardControl::kNoTheme);
    m_stripsIn = 0;
    m_owner = nullptr;
}

BkInt32 KeCinematicStrips::Update()
{
    const BkInt64 now = KeGameNow();
    // Time is clamped to m_end, so a late frame cannot carry the strips past their final place. p
    // runs from 0 to 1.3 on the way in and back to 0 on the way out.
    float p = float(std::min(now, m_end) - m_start) * m_speed;
    if (m_motion == kSlidingOut)
        p = kTravel - p;
    struct Place {
        S2dSprite* sprite;
        float x, width;
    } places[] = {
        {m_topEdge, p - kEdgeWidth, kEdgeWidth},
        {m_topBody, p - kTravel, kBodyWidth},
        {m_bottomEdge, 1.0f - p, kEdgeWidth},
        {m_bottomBody, kTravel - p, kBodyWidth},
    };
    for (const Place& place : places) {
        float x, y, width, height;
        place.sprite->GetRect(x, y, width, height);
        place.sprite->SetRect(place.x, y, place.width, kHeight);
    }
    m_lastUpdate = now;
    if (now >= m_end) {
        if (m_motion == kSlidingOut)
            Detach();
        m_motion = kAtRest;
    }
    return 1;
}
