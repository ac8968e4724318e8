// The controller manager: the one place through which the game learns what
// the player presses. It owns the keyboard and mouse devices, the names of
// devices, event kinds and command contexts, the stack of contexts and the
// frame's keyboard snapshot. Game code asks for named commands (GetCommand);
// bindings made by the key-binding file tie the names to keys.
#pragma once

#include "bkroot.h"

#include <deque>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>

class BkCommand;
class BkInputDevice;

class BkControlerManager : public BkRoot {
public:
    // Creates the manager on first use (the window must exist: the mouse
    // takes its ranges from it) and registers its deletion at exit.
    static BkControlerManager* Instance();
    // The manager, or null before it was created.
    static BkControlerManager* Get();

    BkControlerManager();
    ~BkControlerManager() override;

    // The frame's step: reads the keyboard state and lets every active device
    // evaluate its commands. Does nothing while input is disabled.
    void Update();
    // The value of a named command as the last update computed it: 1 active,
    // 0 inactive, unknown, or while input is disabled.
    BkInt32 GetCommand(const char* name);
    // Binds in the current context; 0 without a context or device, or when
    // the device refuses the binding.
    BkInt32 BindCommand(BkUInt32 deviceId, const char* name, const char* keys, BkUInt32 eventKind,
                        BkCommand* action);
    // A two-value control of a device (the mouse axes); 0 while input is
    // disabled (values untouched) or for an unknown device.
    BkInt32 ReadControler(BkUInt32 deviceId, BkInt32 index, BkReal values[2]);
    BkInputDevice* GetControler(BkUInt32 deviceId);
    BkUInt32 FindEventId(const char* name) const;
    BkUInt32 FindControlerId(const char* name) const;
    // Clears every binding of every device, then runs the command file.
    // 1 when the file ran.
    BkInt32 LoadBindings(const char* fileName);
    BkInt32 PushContext(const char* name);
    // 0, changing nothing, when the name is unknown, the stack is empty or
    // the top is another context.
    BkInt32 PopContext(const char* name);
    BkInt32 ReleaseDevices();

    // The current context id, 0 when none.
    BkUInt32 CurrentContext() const { return m_contextStack.empty() ? 0 : m_contextStack.back(); }
    size_t ContextDepth() const { return m_contextStack.size(); }
    // Drops every context pushed above the first `depth` ones; the devices
    // take the context then on top.
    void TrimContexts(size_t depth);

    std::map<BkUInt32, BkInputDevice*> m_devices;  // by id: updated and queried in id order
    std::unordered_map<std::string_view, BkUInt32> m_deviceIds;  // static names
    std::unordered_map<std::string_view, BkUInt32> m_eventKinds; // static names
    // Set by game code around sequences in which the player must not steer.
    BkInt32 m_inputDisabled = 0;
    std::unordered_map<BkString, BkUInt32> m_contexts;
    std::deque<BkUInt32> m_contextStack;
    BkUInt8 m_keyStates[256] = {};

private:
    void SetDevicesContext(BkUInt32 context);
};

// The exit clean-up of the manager: deletes it and clears the pointer.
void BkFreeControlerManager();
