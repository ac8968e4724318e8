// The base of the input devices: the commands bound to the device, its key
// names, and the per-frame evaluation of the commands of the current context
// from the frame's 256-byte keyboard state (one byte per virtual-key value).
#pragma once

#include "bkroot.h"

#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>

class BkCommand;
class BkInputCommand;
class BkInputKeyEvent;

class BkInputDevice : public BkRoot {
public:
    explicit BkInputDevice(BkUInt32 deviceId);
    ~BkInputDevice() override;

    virtual BkInt32 IsActive() = 0;
    // The frame's step; nothing happens when keyStates is null.
    virtual void Update(const BkUInt8* keyStates) = 0;
    // Binds a command name to the keys of a description ("VK_CONTROL+VK_S")
    // with an event kind, in a context. 1 when the binding was made; any
    // failure answers 0 and leaves the device as it was.
    virtual BkInt32 BindCommand(const char* name, const char* keys, BkUInt32 kind, BkUInt32 context,
                                BkCommand* action);
    // Reads of analogue controls; the base writes zeros and answers 1.
    virtual BkInt32 ReadControl3(BkInt32 index, BkReal values[3]);
    virtual BkInt32 ReadControl2(BkInt32 index, BkReal values[2]);
    virtual BkInt32 ReadNamedControl(const char* name, BkInt32* value);
    virtual BkInt32 ReadControl1(BkInt32 index, BkInt32* value);
    virtual BkInputCommand* FindCommand(const char* name);
    // The key id (virtual-key value) of a key name of this device; 0 when unknown.
    virtual BkUInt32 FindKeyId(const char* name);
    // Releases every command of every context.
    virtual void ClearCommands();
    // Evaluates every command of the current context, in name order, stores
    // its value and runs its action while the value is non-zero.
    virtual void UpdateCommands(const BkUInt8* keyStates);
    // 1 when every key event of the command fires; stops at the first that
    // does not (the later ones keep their states this frame).
    virtual BkInt32 EvaluateCommand(BkInputCommand* command, const BkUInt8* keyStates);
    // One key event's state machine for one frame.
    virtual BkInt32 EvaluateKeyEvent(BkInputKeyEvent* event, BkUInt8 keyState);
    virtual void RegisterKeyNames() = 0;
    virtual BkInt32 IsKeyDown(BkUInt8 keyState) = 0;
    virtual BkInt32 IsKeyUp(BkUInt8 keyState) = 0;

    // Commands of the context left drop to 0; then the new context is current.
    void SetContext(BkUInt32 context);

    std::map<BkString, BkInputCommand*, std::less<>> m_commands;
    std::unordered_map<std::string_view, BkUInt32> m_keyNames;  // names are static texts
    BkUInt32 m_deviceId;
    BkReal m_multiClickInterval = 0.4f;  // seconds
    BkUInt32 m_currentContext = 0;
};
