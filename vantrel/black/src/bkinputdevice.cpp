/*
 * Binds named commands to key combinations and, given a keyboard state, runs the actions of those
 * that fire in the current context. BindCommand builds a command with one key event per key and
 * stores it in m_commands under a counted reference. UpdateCommands walks that map,
 * EvaluateCommand combines a command's key events, and EvaluateKeyEvent advances the state each
 * event carries from frame to frame. Subclasses supply the key names and the test for a pressed
 * key.
 */
#include "bkinputdevice.h"

#include "bkcommand.h"
#include "bkinputcommand.h"
#include "bklink.h"
#include "bkrealtimer.h"
#include "bkstopwatch.h"


BK_LINK_HOOK(bkinputdevice)

namespace {

// Presses are timed with the real clock's last reading, so every press
// recorded in one frame has the same time.
BkReal PressTime()
{
    const BkRealTimer* clock = BkRealTimer::Instance();
    if (!clock || BkCounterFrequency == 0)
        return 0.0f;
    return BkReal(double(clock->m_lastReading) / double(BkCounterFrequency));
}

}  // namespace

BkInputDevice::BkInputDevice(BkUInt32 deviceId) : m_deviceId(deviceId)
{
    m_keyNames.reserve(100);
}

// The call runs this class's ClearCommands even if a subclass overrides it, since the subclass
// part is already destroyed.
BkInputDevice::~BkInputDevice() { ClearCommands(); }

BkInt32 BkInputDevice::BindCommand(const char* name, const char* keys, BkUInt32 kind, BkUInt32 context,
                                   BkCommand* action)
{
    if (!name || !keys)
        return 0;
    BkInputCommand* existing = FindCommand(name);
    // The map holds one command per name across all contexts: the same context refuses a second
    // binding, while another context replaces the old command below.
    if (existing && existing->AppliesIn(context))
        return 0;

    // Key names between '+' signs; a name given twice counts once, an empty
    // one is unknown.
    std::map<std::string_view, BkUInt32> found;
    std::string_view rest(keys);
    for (;;) {
        size_t plus = rest.find('+');
        std::string_view part = rest.substr(0, plus);
        BkString partName(part);
        BkUInt32 id = FindKeyId(partName.c_str());
        if (id == 0)
            return 0;
        found.emplace(part, id);
        if (plus == std::string_view::npos)
            break;
        rest.remove_prefix(plus + 1);
    }
    // A release fires for one frame only, so several keys would all have to come up in the same
    // frame.
    if (found.empty() || (kind == BkInputEvent::RELEASED && found.size() > 1))
        return 0;

    BkInputCommand* command = new BkInputCommand(name, action, context);
    for (const auto& [keyName, id] : found) {
        BkInputKeyEvent* event = new BkInputKeyEvent(id, kind);
        // Two names can share an id, as VK_KANA and VK_HANGUL do (0x15), and then the second event
        // is refused. No reference was taken on it, so it is deleted here; the command's
        // destructor releases the events already added.
        if (!command->AddKeyEvent(event)) {
            delete event;
            delete command;
            return 0;
        }
    }
    BkRefCounted::AddRef(command);
    auto it = m_commands.find(name);
    if (it != m_commands.end()) {
        BkRefCounted::Release(it->second);
        it->second = command;
    } else {
        m_commands.emplace(name, command);
    }
    return 1;
}

BkInt32 BkInputDevice::ReadControl3(BkInt32, BkReal values[3])
{
    values[0] = values[1] = values[2] = 0.0f;
    return 1;
}

BkInt32 BkInputDevice::ReadControl2(BkInt32, BkReal values[2])
{
    values[0] = values[1] = 0.0f;
    return 1;
}

BkInt32 BkInputDevice::ReadNamedControl(const char*, BkInt32* value)
{
    *value = 0;
    return 1;
}

BkInt32 BkInputDevice::ReadControl1(BkInt32, BkInt32* value)
{
    *value = 0;
    return 1;
}

BkInputCommand* BkInputDevice::FindCommand(const char* name)
{
    if (!name)
        return nullptr;
    auto it = m_commands.find(std::string_view(name));
    return it == m_commands.end() ? nullptr : it->second;
}

BkUInt32 BkInputDevice::FindKeyId(const char* name)
{
    if (!name)
        return 0;
    auto it = m_keyNames.find(std::string_view(name));
    return it == m_keyNames.end() ? 0 : it->second;
}

void BkInputDevice::ClearCommands()
{
    // Taken out of the map first: a command's release must not see a
    // half-emptied map.
    std::map<BkString, BkInputCommand*, std::less<>> old;
    old.swap(m_commands);
    for (auto& [name, command] : old)
        BkRefCounted::Release(command);
}

void BkInputDevice::UpdateCommands(const BkUInt8* keyStates)
{
    for (auto it = m_commands.begin(); it != m_commands.end();) {
        BkInputCommand* command = it->second;
        // Commands of other contexts are not evaluated at all, so their key events keep the state
        // they last had.
        if (!command->AppliesIn(m_currentContext)) {
            ++it;
            continue;
        }
        command->m_value = EvaluateCommand(command, keyStates);
        if (!command->m_value || !command->m_action) {
            ++it;
            continue;
        }
        // The action may bind, clear or switch contexts: hold the command
        // while it runs and carry on after its name in the map as it is then.
        const BkString name = it->first;
        BkRefCounted::AddRef(command);
        BkCommandArgs args;
        args.Add(command->m_action->Name());
        command->m_action->Execute(args);
        BkRefCounted::Release(command);
        // The search by name works even if the action erased this entry or emptied the map, where
        // the old iterator would be invalid. A command the action binds under a later name is
        // still reached in this pass.
        it = m_commands.upper_bound(name);
    }
}

BkInt32 BkInputDevice::EvaluateCommand(BkInputCommand* command, const BkUInt8* keyStates)
{
    for (auto& [id, event] : command->m_keyEvents) {
        // Ids from 256 up have no byte in the array and read as 0 instead of running past its end.
        const BkUInt8 state = id < 256 ? keyStates[id] : 0;
        if (!EvaluateKeyEvent(event, state))
            return 0;
    }
    return 1;
}

BkInt32 BkInputDevice::EvaluateKeyEvent(BkInputKeyEvent* e, BkUInt8 keyState)
{
    using K = BkInputKeyEvent;
    const bool down = IsKeyDown(keyState) != 0;
    switch (e->m_kind) {
    case BkInputEvent::CLICK:
        if (!down) {
            e->m_state = K::kArmed;
            return 0;
        }
        // The key must have been seen up first: one already held at the first evaluation stays
        // kFresh and reports nothing until it is released and pressed again.
        if (e->m_state != K::kArmed)
            return 0;
        e->m_state = K::kReported;
        return 1;
    case BkInputEvent::DBL_CLICK:
    case BkInputEvent::TRPL_CLICK: {
        if (!down) {
            e->m_state = K::kUp;
            return 0;
        }
        // Only the step from up to down records a press, so holding the key adds none. With an
        // interval of 0.4, presses at 1.0 and 1.3 make a double click on the second.
        if (e->m_state == K::kArmed || e->m_state == K::kUp) {
            const bool dbl = e->m_kind == BkInputEvent::DBL_CLICK;
            e->RecordPress(PressTime());
            if (e->IsMultiClick(dbl ? 2 : 3, m_multiClickInterval)) {
                e->m_state = dbl ? K::kDoubleReported : K::kTripleReported;
                return 1;
            }
        }
        e->m_state = K::kDown;
        return 0;
    }
    case BkInputEvent::RELEASED:
        if (down) {
            e->m_state = K::kReported;
            return 0;
        }
        if (e->m_state != K::kReported)
            return 0;
        e->m_state = K::kArmed;
        return 1;
    case BkInputEvent::DOWN:
        e->m_state = down ? K::kDown : K::kUp;
        return down ? 1 : 0;
    case BkInputEvent::UP:
        e->m_state = down ? K::kDown : K::kUp;
        return down ? 0 : 1;
    case BkInputEvent::TOGGLED:
        // The flip waits for the release, so a first press still answers 0 while held; its release
        // turns the answer to 1, which lasts through the next hold until that release.
        if (down) {
            e->m_state = K::kReported;
            return e->m_toggle;
        }
        if (e->m_state == K::kReported) {
            e->m_toggle = !e->m_toggle;
            e->m_state = K::kArmed;
        }
        return e->m_toggle;
    default:
        return 0;
    }
}

void BkInputDevice::SetContext(BkUInt32 context)
{
    // Must come before the switch: UpdateCommands skips these commands afterwards, so a non-zero
    // value would otherwise linger.
    for (auto& [name, command] : m_commands)
        if (command->AppliesIn(m_currentContext))
            command->m_value = 0;
    m_currentContext = context;
}
