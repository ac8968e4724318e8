/*
 * Keeps a list of text items that are shown, hidden or blinked by game time. The board holds a
 * counted reference to each item and passes bulk calls on, while the shown flag, lock and blink
 * time live in the item. Blinking needs regular ticks.
 */
#include "grboard.h"

#include "bkgametimer.h"
#include "bklink.h"
#include "grheldsnapshot.h"
#include "grspyprivate.h"

BK_LINK_HOOK(grboard)

float GrGameSeconds()
{
    const BkGameTimer* clock = BkGameTimer::Get();
    if (!clock)
        return 0.0f;
    // Divided in double and narrowed last: 2500 counts at 1000 per second give 2.5.
    return float(double(clock->m_total) / double(BkCounterFrequencyValue()));
}

GrBoardItem::GrBoardItem(const BkString& text) : m_text(text) {}

GrBoardItem::~GrBoardItem() = default;

BkInt32 GrBoardItem::Show()
{
    m_shown = 1;
    return 1;
}

BkInt32 GrBoardItem::Hide()
{
    if (!m_locked)
        m_shown = 0;
    return 1;
}

void GrBoardItem::Activate()
{
    m_locked = 0;
    if (m_shown)
        Show();
    else
        Hide();
}

BkInt32 GrBoardItem::Deactivate()
{
    // Locked before hiding, so that Hide leaves m_shown at 1 and Activate can show the item again.
    m_locked = 1;
    return m_shown ? Hide() : 0;
}

void GrBoardItem::Tick()
{
    if (m_mode != kBlinking)
        return;
    const float now = GrGameSeconds();
    // With a period of 0.5 the item flips once more than 0.51 seconds have passed, and at most
    // once per tick however long the gap.
    if (now - m_lastToggle > m_period + 0.01f) {
        if (m_shown)
            Hide();
        else
            Show();
        m_lastToggle = now;
    }
}

void GrBoardItem::SetMode(BkInt32 mode)
{
    m_mode = mode;
    // Restarts the wait; an old toggle time could flip the item on the next tick.
    if (mode == kBlinking)
        m_lastToggle = GrGameSeconds();
}


GrBoard::~GrBoard() { Clear(); }

void GrBoard::ActivateAll()
{
    GrForEachListed(m_items, [](GrBoardItem* item) { item->Activate(); });
    m_active = 1;
}

BkInt32 GrBoard::DeactivateAll()
{
    GrForEachListed(m_items, [](GrBoardItem* item) { item->Deactivate(); });
    m_active = 0;
    return 1;
}

BkInt32 GrBoard::TickAll()
{
    GrForEachListed(m_items, [](GrBoardItem* item) { item->Tick(); });
    return 1;
}

void GrBoard::HideAll()
{
    GrForEachListed(m_items, [](GrBoardItem* item) { item->Hide(); });
}

void GrBoard::ShowAll()
{
    GrForEachListed(m_items, [](GrBoardItem* item) { item->Show(); });
}

BkInt32 GrBoard::Add(GrBoardItem* item)
{
    if (!item || Find(item->GetText()))
        return 0;
    BkRefCounted::AddRef(item);
    m_items.push_back(item);
    return 1;
}

BkInt32 GrBoard::SetModeByText(const BkString& text, BkInt32 mode)
{
    GrBoardItem* item = Find(text);
    if (!item)
        return 0;
    item->SetMode(mode);
    return 1;
}

GrBoardItem* GrBoard::Find(const BkString& text) const
{
    for (GrBoardItem* item : m_items)
        if (item->GetText() == text)
            return item;
    return nullptr;
}

void GrBoard::Clear()
{
    // The list is emptied before the releases, so code run by an item's destruction finds no
    // released entries in it.
    std::vector<GrBoardItem*> items;
    items.swap(m_items);
    for (GrBoardItem* item : items)
        BkRefCounted::Release(item);
}
