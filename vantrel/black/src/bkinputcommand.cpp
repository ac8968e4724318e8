/*
 * Holds the press history behind multi-click detection, and the counted references a command keeps
 * on its key events until it is destroyed.
 */
#include "bkinputcommand.h"

#include "bklink.h"

#include <algorithm>

BK_LINK_HOOK(bkinputcommand)

void BkInputKeyEvent::RecordPress(BkReal time)
{
    // Shifts from the back so that no time is overwritten before it is copied; a full list loses
    // its oldest.
    for (BkInt32 i = std::min(m_pressCount, kMaxPresses - 1); i > 0; --i)
        m_pressTimes[i] = m_pressTimes[i - 1];
    m_pressTimes[0] = time;
    m_pressCount = std::min(m_pressCount + 1, kMaxPresses);
}

BkInt32 BkInputKeyEvent::IsMultiClick(BkInt32 n, BkReal interval)
{
    if (m_pressCount < 2)
        return 0;
    // Times 1.0, 0.8 and 0.1 with interval 0.4 give 2, as the gap of 0.7 ends the run.
    BkInt32 count = 1;
    for (BkInt32 i = 0; i + 1 < m_pressCount; ++i) {
        if (m_pressTimes[i] - m_pressTimes[i + 1] > interval)
            break;
        ++count;
    }
    if (count < n)
        return 0;
    // Without this, a third quick press would pair with the second as another double click.
    m_pressCount = 0;
    return 1;
}

BkInputCommand::BkInputCommand(const BkString& name, BkCommand* action, BkUInt32 context)
    : m_commandName(name), m_action(action), m_contexts{context}
{
    m_name = name;
}

BkInputCommand::~BkInputCommand()
{
    for (auto& [id, event] : m_keyEvents)
        BkRefCounted::Release(event);
    m_keyEvents.clear();
}

BkInt32 BkInputCommand::AddKeyEvent(BkInputKeyEvent* event)
{
    if (!event || m_keyEvents.count(event->m_keyId))
        return 0;
    BkRefCounted::AddRef(event);
    m_keyEvents.emplace(event->m_keyId, event);
    return 1;
}

BkInt32 BkInputCommand::AppliesIn(BkUInt32 context) const
{
    return std::find(m_contexts.begin(), m_contexts.end(), context) != m_contexts.end() ? 1 : 0;
}
