/*
 * Turns the host's keyboard state into values of named commands. Once a frame Update snapshots the
 * keys and hands them to the active devices, which evaluate their commands; GetCommand then only
 * reads the results. A binding belongs to the context on top of the stack, so a context must be
 * pushed before BindCommand can succeed, and each change of the stack passes the new top id to the
 * devices. Instance has to run before Get returns anything but null.
 */
#include "bkcontrolermanager.h"

#include "bkcallbacks.h"
#include "bkcommand.h"
#include "bkinputcommand.h"
#include "bkkeyboarddevice.h"
#include "bklink.h"
#include "bkmousedevice.h"
#include "bkprofilernodes.h"

#include "host/host.h"

#include <cstdio>
#include <cstring>
#include <new>

BK_LINK_HOOK(bkcontrolermanager)

namespace {

BkControlerManager* g_manager = nullptr;
// Stays true after the manager is deleted, so a late Instance call during exit gets null instead
// of building a second manager.
bool g_managerCreated = false;

}  // namespace

void BkFreeControlerManager()
{
    delete g_manager;
    g_manager = nullptr;
}

BkControlerManager* BkControlerManager::Instance()
{
    if (!g_managerCreated) {
        // Set before the constructor runs: a nested Instance call made meanwhile returns null
        // rather than recursing.
        g_managerCreated = true;
        g_manager = new (std::nothrow) BkControlerManager();
        if (ExitCallbackList* exits = ExitCallbackList::Instance())
            exits->Add(&BkFreeControlerManager);
    }
    return g_manager;
}

BkControlerManager* BkControlerManager::Get() { return g_manager; }

BkControlerManager::BkControlerManager()
{
    m_deviceIds.reserve(100);
    m_eventKinds.reserve(100);
    m_contexts.reserve(100);
    // The keys are views of string literals, which live as long as the program; a view of a
    // temporary string would dangle here.
    m_eventKinds = {
        {"CLICK", BkInputEvent::CLICK},       {"DBL_CLICK", BkInputEvent::DBL_CLICK},
        {"TRPL_CLICK", BkInputEvent::TRPL_CLICK}, {"RELEASED", BkInputEvent::RELEASED},
        {"DOWN", BkInputEvent::DOWN},         {"UP", BkInputEvent::UP},
        {"TOGGLED", BkInputEvent::TOGGLED},
    };
    BkInputDevice* keyboard = new BkKeyboardDevice();
    BkInputDevice* mouse = new BkMouseDevice();
    // The table holds one reference on each device, given back by ReleaseDevices.
    BkRefCounted::AddRef(keyboard);
    BkRefCounted::AddRef(mouse);
    m_devices[BkKeyboardDevice::kDeviceId] = keyboard;
    m_devices[BkMouseDevice::kDeviceId] = mouse;
    m_deviceIds["Keyboard"] = BkKeyboardDevice::kDeviceId;
    m_deviceIds["Mouse"] = BkMouseDevice::kDeviceId;
}

BkControlerManager::~BkControlerManager() { ReleaseDevices(); }

void BkControlerManager::Update()
{
    host::Backend& h = host::Get();
    if (m_inputDisabled) {
        // Taps made meanwhile are not kept for when input comes back.
        h.DiscardPresses();
        return;
    }
    // Cleared before the read, so a failed read leaves zeros and not the keys of the last frame.
    std::memset(m_keyStates, 0, sizeof(m_keyStates));
    if (!h.UpdateKeyboardState())
        return;
    std::memcpy(m_keyStates, h.KeyboardState(), sizeof(m_keyStates));
    // A bound action may release the devices: hold each one while it runs
    // and carry on after its id in the table as it is then.
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        // The id is copied because the entry, and the iterator with it, may be gone once the
        // device has run.
        const BkUInt32 id = it->first;
        BkInputDevice* device = it->second;
        BkRefCounted::AddRef(device);
        if (device->IsActive())
            device->Update(m_keyStates);
        BkRefCounted::Release(device);
        // Finds the next higher id even if this entry was removed; with the table emptied it gives
        // end() and the loop stops.
        it = m_devices.upper_bound(id);
    }
}

BkInt32 BkControlerManager::GetCommand(const char* name)
{
    BkProfilerScope timing(CONTROLER_MANAGER_GET);
    if (m_inputDisabled)
        return 0;
    // A zero value does not end the search: a command bound on two devices counts as active when
    // either one reports it.
    for (auto& [id, device] : m_devices) {
        if (BkInputCommand* command = device->FindCommand(name)) {
            if (command->m_value)
                return command->m_value;
        }
    }
    return 0;
}

BkInt32 BkControlerManager::BindCommand(BkUInt32 deviceId, const char* name, const char* keys,
                                        BkUInt32 eventKind, BkCommand* action)
{
    if (m_contextStack.empty())
        return 0;
    BkInputDevice* device = GetControler(deviceId);
    if (!device)
        return 0;
    return device->BindCommand(name, keys, eventKind, m_contextStack.back(), action);
}

BkInt32 BkControlerManager::ReadControler(BkUInt32 deviceId, BkInt32 index, BkReal values[2])
{
    if (m_inputDisabled)
        return 0;
    BkInputDevice* device = GetControler(deviceId);
    if (!device)
        return 0;
    return device->ReadControl2(index, values);
}

BkInputDevice* BkControlerManager::GetControler(BkUInt32 deviceId)
{
    // The pointer is lent without a new reference; a caller that keeps it across ReleaseDevices
    // must add its own.
    auto it = m_devices.find(deviceId);
    return it == m_devices.end() ? nullptr : it->second;
}

BkUInt32 BkControlerManager::FindEventId(const char* name) const
{
    if (!name)
        return 0;
    auto it = m_eventKinds.find(std::string_view(name));
    return it == m_eventKinds.end() ? 0 : it->second;
}

BkUInt32 BkControlerManager::FindControlerId(const char* name) const
{
    if (!name)
        return 0;
    auto it = m_deviceIds.find(std::string_view(name));
    return it == m_deviceIds.end() ? 0 : it->second;
}

BkInt32 BkControlerManager::LoadBindings(const char* fileName)
{
    // The old bindings go first, so they are lost even when the file then fails to run.
    for (auto& [id, device] : m_devices)
        device->ClearCommands();
    const BkString line = BkString("source ") + (fileName ? fileName : "");
    return BkCommandRegistry::Instance()->ExecuteLine(line.c_str()) == 0 ? 1 : 0;
}

BkInt32 BkControlerManager::PushContext(const char* name)
{
    const BkString key = name ? name : "";
    auto it = m_contexts.find(key);
    // Ids count from 1 in order of first use: the first name gets 1, the second 2. That keeps 0
    // free to mean no context.
    if (it == m_contexts.end())
        it = m_contexts.emplace(key, BkUInt32(m_contexts.size() + 1)).first;
    m_contextStack.push_back(it->second);
    SetDevicesContext(it->second);
    return 1;
}

BkInt32 BkControlerManager::PopContext(const char* name)
{
    auto it = m_contexts.find(name ? name : "");
    // The empty test must come before back(), which is undefined on an empty stack.
    if (it == m_contexts.end() || m_contextStack.empty() || m_contextStack.back() != it->second)
        return 0;
    m_contextStack.pop_back();
    // With the last context gone the devices have none: nothing is active.
    SetDevicesContext(CurrentContext());
    return 1;
}

void BkControlerManager::TrimContexts(size_t depth)
{
    if (m_contextStack.size() <= depth)
        return;
    // Keeps the oldest entries: a stack of 1, 2, 3 trimmed to depth 1 leaves 1, and depth 0 gives
    // the devices context 0.
    m_contextStack.resize(depth);
    SetDevicesContext(CurrentContext());
}

BkInt32 BkControlerManager::ReleaseDevices()
{
    std::map<BkUInt32, BkInputDevice*> old;
    // The table is emptied before any release, so code run by a device's destruction finds no
    // half-released entries, and a second call has nothing to do.
    old.swap(m_devices);
    for (auto& [id, device] : old)
        BkRefCounted::Release(device);
    return 1;
}

void BkControlerManager::SetDevicesContext(BkUInt32 context)
{
    for (auto& [id, device] : m_devices)
        device->SetContext(context);
}

BK_COMMAND(CmdSetCommandContext, "SetCommandContext",
           "Set the current controler manager context : SetCommandContext <ContextName>")
{
    // The count includes the command word itself, so 2 means exactly one argument.
    if (args.Count() != 2) {
        std::printf("Nb arguments incorrects :-(");
        return 0;
    }
    BkControlerManager* manager = BkControlerManager::Instance();
    return manager ? manager->PushContext(args[1].c_str()) : 0;
}
