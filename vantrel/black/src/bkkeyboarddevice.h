// The keyboard (device id 1, "Keyboard"): its key names are the Windows
// virtual-key names, mapped to their virtual-key values.
#pragma once

#include "bkinputdevice.h"

class BkKeyboardDevice : public BkInputDevice {
public:
    static constexpr BkUInt32 kDeviceId = 1;
    static constexpr BkInt32 kKeyNameCount = 123;

    struct KeyName {
        const char* name;
        BkUInt32 id;
    };
    // The key names in registration order.
    static const KeyName s_keyNames[kKeyNameCount];
    // The entry of a virtual-key name ("VK_UP"), or null for an unknown one.
    static const KeyName* FindKeyName(const char* name);

    BkKeyboardDevice();

    BkInt32 IsActive() override { return 1; }
    void Update(const BkUInt8* keyStates) override;
    void RegisterKeyNames() override;
    BkInt32 IsKeyDown(BkUInt8 keyState) override { return keyState & 0xF0; }
    BkInt32 IsKeyUp(BkUInt8 keyState) override { return !IsKeyDown(keyState); }
};
