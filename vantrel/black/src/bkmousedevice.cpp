/*
 * Presents the cursor and three mouse buttons as an input device: the constructor gives the axes
 * control its ranges from the window, Update samples it before evaluating the commands, and
 * ReadControl2 reads its two axes.
 */
#include "bkmousedevice.h"

#include "bkinputcontrol.h"
#include "bklink.h"

#include "host/host.h"

BK_LINK_HOOK(bkmousedevice)

BkMouseDevice::BkMouseDevice() : BkInputDevice(kDeviceId), m_axes(new BkInputAxesControl())
{
    // Without a window the ranges stay empty and the axes read 0.
    host::Rect r;
    if (host::Get().GetWindowRect(r)) {
        m_axes->SetRange(0, r.left, r.right);
        // Bottom comes before top, the reverse of axis 0's order from the low edge to the high
        // one.
        m_axes->SetRange(1, r.bottom, r.top);
    }
    RegisterKeyNames();
}

BkMouseDevice::~BkMouseDevice() { delete m_axes; }

void BkMouseDevice::Update(const BkUInt8* keyStates)
{
    if (!keyStates)
        return;
    m_axes->Sample();
    UpdateCommands(keyStates);
}

BkInt32 BkMouseDevice::ReadControl2(BkInt32 index, BkReal values[2])
{
    values[0] = values[1] = 0.0f;
    if (index != 0)
        return 0;
    values[0] = m_axes->GetValue(0);
    values[1] = m_axes->GetValue(1);
    return 1;
}

void BkMouseDevice::RegisterKeyNames()
{
    m_keyNames.emplace("VK_LBUTTON", 0x01);
    m_keyNames.emplace("VK_RBUTTON", 0x02);
    m_keyNames.emplace("VK_MBUTTON", 0x04);
}
