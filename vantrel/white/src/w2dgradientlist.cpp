/*
 * Paints the rows of a stack after the base layout, one row's top colour becoming the bottom
 * colour of the next.
 */
#include "w2dgradientlist.h"

#include "bklink.h"
#include "s2ditem.h"

BK_LINK_HOOK(w2dgradientlist)

W2dGradientList::W2dGradientList(const BkString& name) : W2dNamedItem(name) {}

void W2dGradientList::Layout()
{
    W2dNamedItem::Layout();
    if (m_children.empty())
        return;
    const int n = int(m_children.size());
    const kit::Rgba a = S2dUnpackColour(m_colourA);
    const kit::Rgba b = S2dUnpackColour(m_colourB);
    // An empty list has returned above, so n is not 0. White to 0 over 4 rows steps by 63:
    // direction 1 runs 255, 192, 129, 66, 3 and direction 0 runs 0, 63, 126, 189, 252.
    const int step[4] = {(int(a.r) - int(b.r)) / n, (int(a.g) - int(b.g)) / n, (int(a.b) - int(b.b)) / n,
                         (int(a.a) - int(b.a)) / n};
    const int sign = m_direction == 0 ? 1 : -1;
    kit::Rgba running = m_direction == 0 ? b : a;
    for (W2dGenericItem* child : m_children) {
        const BkUInt32 previous = S2dPackColour(running);
        running.r = uint8_t(int(running.r) + sign * step[0]);
        running.g = uint8_t(int(running.g) + sign * step[1]);
        running.b = uint8_t(int(running.b) + sign * step[2]);
        running.a = uint8_t(int(running.a) + sign * step[3]);
        const BkUInt32 next = S2dPackColour(running);
        child->SetColours(next, next, previous, previous);
    }
}
