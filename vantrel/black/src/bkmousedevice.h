// The mouse (device id 2, "Mouse"): its buttons are read from the same
// keyboard state (VK_LBUTTON, VK_RBUTTON, VK_MBUTTON), and its axes control
// follows the cursor, with ranges taken from the application window.
#pragma once

#include "bkinputdevice.h"

class BkInputAxesControl;

class BkMouseDevice : public BkInputDevice {
public:
    static constexpr BkUInt32 kDeviceId = 2;

    BkMouseDevice();
    ~BkMouseDevice() override;

    BkInt32 IsActive() override { return 1; }
    // Samples the cursor, then evaluates the commands.
    void Update(const BkUInt8* keyStates) override;
    // Control 0 gives (axis 0, axis 1) and answers 1; any other index writes
    // zeros and answers 0.
    BkInt32 ReadControl2(BkInt32 index, BkReal values[2]) override;
    void RegisterKeyNames() override;
    BkInt32 IsKeyDown(BkUInt8 keyState) override { return keyState & 0xF0; }
    BkInt32 IsKeyUp(BkUInt8 keyState) override { return !IsKeyDown(keyState); }

    BkInputAxesControl* m_axes;
};
