/*
 * Builds a save card as a group of five children: two pictures with one texture, the background
 * and the highlight, and three lines of text. Open creates, fills and places them, and the card
 * keeps a reference of its own to each. The part pointers double as the open state: they are null
 * before Open and after a successful Close, and the setters return 0 on a null part.
 */
#include "saves/kesavepicture.h"

#include "bklink.h"
#include "bkstopwatch.h"
#include "w2dpictureitem.h"
#include "w2dtextgraphicitem.h"

#include <cstdint>
#include <cstdio>
#include <iterator>

BK_LINK_HOOK(kesavepicture)

BK_IMPLEMENT_CLASS(KeSavePicture, W2dGenericItem)

namespace {

constexpr const char* kCardTexture = "ID_INVENTORY_UP_SELECTED_TEX";
constexpr const char* kFont = "ID_T16_FONT";
constexpr float kMargin = 0.07f;
constexpr float kLineHeight = 0.065f;

// Takes the pointer by reference so that the member itself becomes null, which makes a second call
// harmless.
template <class T>
void Drop(T*& part)
{
    if (part)
        BkRefCounted::Release(part);
    part = nullptr;
}

}  // namespace

KeSavePicture::KeSavePicture(const BkString& name) : W2dGroupItem(name) {}

KeSavePicture::~KeSavePicture() { DropParts(); }

void KeSavePicture::DropParts()
{
    Drop(m_background);
    Drop(m_highlight);
    Drop(m_nameLine);
    Drop(m_timeLine);
    Drop(m_completeLine);
}

BkInt32 KeSavePicture::Open()
{
    // One part left is enough to count as open, so the parts are never created over existing ones.
    if (m_background || m_highlight || m_nameLine || m_timeLine || m_completeLine)
        return 1;
    m_background = new W2dPictureItem(kCardTexture);
    m_highlight = new W2dPictureItem(kCardTexture);
    m_nameLine = new W2dTextGraphicItem(0, kFont);
    m_timeLine = new W2dTextGraphicItem(0, kFont);
    m_completeLine = new W2dTextGraphicItem(0, kFont);
    W2dSurfaceGraphicItem* parts[] = {m_background, m_highlight, m_nameLine, m_timeLine, m_completeLine};
    // In step with `parts`: the highlight comes just above the background, and the three lines
    // share one priority above both.
    const BkInt32 priorities[] = {10, 11, 20, 20, 20};
    for (size_t i = 0; i < std::size(parts); ++i) {
        // The card's own reference keeps the part valid for the setters and for Close, whatever
        // the group does with its child.
        BkRefCounted::AddRef(parts[i]);
        parts[i]->SetPriority(priorities[i]);
        AddChild(parts[i]);
    }
    if (!W2dGroupItem::Open())
        return 0;
    SetFlag(kFitBit);
    if (!SetName("Player") || !SetElapsedTime(0) || !SetFullGameComplete(0))
        return 0;

    const kit::V3d origin{0.0f, 0.0f, 0.0f};
    for (W2dPictureItem* picture : {m_background, m_highlight}) {
        picture->SetWidth(1.0f);
        picture->SetPosition(&origin);
    }
    const kit::V3d nameSize{1.0f, 0.1f, 0.0f};
    const kit::V3d namePlace{kMargin, kMargin, 0.0f};
    m_nameLine->SetSize(&nameSize);
    m_nameLine->SetPosition(&namePlace);
    const kit::V3d lineSize{1.0f, kLineHeight, 0.0f};
    m_timeLine->SetSize(&lineSize);
    m_completeLine->SetSize(&lineSize);
    // Read only now that the background has its width. The two lower lines are placed up from this
    // edge: a height of 0.6 puts the completion at 0.6 - 0.065 - 0.07 = 0.465 and the time one
    // line higher, at 0.4.
    const float height = m_background->GetSize().y;
    const kit::V3d completePlace{kMargin, height - kLineHeight - kMargin, 0.0f};
    const kit::V3d timePlace{kMargin, height - kLineHeight - kMargin - kLineHeight, 0.0f};
    m_completeLine->SetPosition(&completePlace);
    m_timeLine->SetPosition(&timePlace);
    FitToChildren();
    return 1;
}

BkInt32 KeSavePicture::Close()
{
    // The group closes first; when it refuses, the parts stay and the card remains usable.
    const BkInt32 closed = W2dGroupItem::Close();
    if (closed) {
        // The group keeps its children: the parts leave it with their
        // references, so that a later Open builds the card anew.
        for (W2dGenericItem* part : {static_cast<W2dGenericItem*>(m_background), static_cast<W2dGenericItem*>(m_highlight),
                                     static_cast<W2dGenericItem*>(m_nameLine), static_cast<W2dGenericItem*>(m_timeLine),
                                     static_cast<W2dGenericItem*>(m_completeLine)})
            if (part)
                RemoveChild(part);
        // Comes after the loop, which still needs the pointers to take the children out.
        DropParts();
    }
    return closed;
}

BkInt32 KeSavePicture::SetName(const BkString& name) { return m_nameLine ? m_nameLine->SetText(name) : 0; }

// 3725 seconds give 1 hour, a rest of 125, 2 minutes and 5 seconds: "01:02:05". Hours are padded
// to two digits but may take up to four.
BkString KeSavePicture::FormatTime(BkInt64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    if (seconds > INT32_MAX)
        seconds = INT32_MAX;
    const BkInt64 hours = seconds / 3600;
    // From here on the text stands still, so 9999 hours exactly already reads "9999:59:59".
    if (hours >= 9999)
        return "9999:59:59";
    const BkInt64 rest = seconds - 3600 * hours;
    const BkInt64 minutes = rest / 60;
    char text[32];
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", int(hours), int(minutes), int(rest - 60 * minutes));
    return text;
}

BkInt32 KeSavePicture::SetElapsedTime(BkInt64 ticks)
{
    if (!m_timeLine)
        return 0;
    // Without a known frequency ticks count as seconds, which also avoids dividing by zero. At
    // 1000 ticks a second, 7200000 ticks are 7200 seconds, or "02:00:00".
    const double frequency = BkCounterFrequency > 0 ? double(BkCounterFrequency) : 1.0;
    // Clamped before the conversion: a time from a save is outside input.
    double seconds = double(ticks) / frequency;
    seconds = seconds < 0.0 ? 0.0 : seconds > double(INT32_MAX) ? double(INT32_MAX) : seconds;
    return m_timeLine->SetText("Elapsed Time : " + FormatTime(BkInt64(seconds)));
}

BkInt32 KeSavePicture::SetFullGameComplete(BkInt32 percent)
{
    if (!m_completeLine)
        return 0;
    const BkInt32 value = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    char text[64];
    // At least two digits are printed, so 5 reads "05%"; the doubled sign prints a single one.
    std::snprintf(text, sizeof text, "Full Game Completed : %.2d%%", int(value));
    return m_completeLine->SetText(text);
}

BkInt32 KeSavePicture::ShowHighlight(BkInt32 on)
{
    if (!m_highlight)
        return 0;
    // Showing passes on the picture's own result, while hiding reports 1 whenever the card has a
    // highlight.
    if (on)
        return m_highlight->Show();
    m_highlight->Hide();
    return 1;
}
