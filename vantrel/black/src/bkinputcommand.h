// A bound input command and its key events. A command is made of one key
// event per key; it is active in a frame when all its key events fire.
#pragma once

#include "bkroot.h"

#include <map>
#include <vector>

class BkCommand;

// The event kinds a key event watches for.
namespace BkInputEvent {
enum : BkUInt32 {
    CLICK = 1,       // the frame the key goes down
    DBL_CLICK = 2,   // the press that completes two presses within the multi-click interval
    TRPL_CLICK = 3,  // the press that completes three presses within that interval
    RELEASED = 4,    // the frame the key comes up after being down
    DOWN = 5,        // every frame the key is down
    UP = 6,          // every frame the key is up
    TOGGLED = 7,     // a value flipped on each release of the key
};
}

class BkInputKeyEvent : public BkRoot {
public:
    // Key-event states.
    enum : BkInt32 {
        kFresh = 0,          // no state yet
        kReported = 1,       // down and already reported
        kDoubleReported = 2, // down after a reported double click
        kTripleReported = 3, // down after a reported triple click
        kArmed = 4,          // up and ready to report the next press
        kDown = 5,
        kUp = 6,
    };
    static constexpr BkInt32 kMaxPresses = 3;

    BkInputKeyEvent(BkUInt32 keyId, BkUInt32 kind) : m_keyId(keyId), m_kind(kind) {}

    // Puts a press time (seconds) at the front of the press list, keeping the
    // 3 newest.
    void RecordPress(BkReal time);
    // 1 when the newest presses hold at least n presses, each within
    // `interval` seconds of the next; a yes empties the press list.
    BkInt32 IsMultiClick(BkInt32 n, BkReal interval);

    BkUInt32 m_keyId;
    BkInt32 m_state = kFresh;
    BkReal m_pressTimes[kMaxPresses] = {};  // newest first
    BkInt32 m_pressCount = 0;
    BkUInt32 m_kind;
    BkInt32 m_toggle = 0;
};

class BkInputCommand : public BkRoot {
public:
    BkInputCommand(const BkString& name, BkCommand* action, BkUInt32 context);
    ~BkInputCommand() override;

    // Adds a key event and takes a reference on it; 0 when the command
    // already has one for that key id.
    BkInt32 AddKeyEvent(BkInputKeyEvent* event);
    BkInt32 AppliesIn(BkUInt32 context) const;

    BkString m_commandName;
    // By key id: the evaluation walks them in increasing key id.
    std::map<BkUInt32, BkInputKeyEvent*> m_keyEvents;
    BkCommand* m_action;  // run while the command is active; not owned
    BkInt32 m_value = 0;
    std::vector<BkUInt32> m_contexts;
};
