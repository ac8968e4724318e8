// Game states: every screen the player meets is one named state. A state
// changes to another only along a link declared at start-up; a link either
// replaces the state or pushes its target over it, and may carry an input
// command that fires the change by itself. A pushed state runs on top of its
// suspended parent until it changes back.
#pragma once

#include "bkroot.h"

#include <list>

class BkRef;
class GameState;
class KePlayerData;
class Pu2dSoundSource;

struct KeGameStateLink {
    GameState* target = nullptr;
    BkInt32 push = 0;     // 1: the target is pushed over the source; 0: it replaces it
    BkString command;     // input command that fires the change; empty for none
};

class GameState : public BkRoot {
public:
    explicit GameState(const BkString& name);
    // Frees the links (their targets are the front end's to delete), drops
    // the player data and releases the state's remaining sounds.
    ~GameState() override;

    // Entering the state: active, nothing pending, pushed, requested or
    // suspended. The states call it from their own Init.
    virtual BkInt32 Init();
    // A state pushed over this one changed back to it.
    virtual BkInt32 Resume();
    // A state is being pushed over this one.
    virtual BkInt32 Suspend();
    // Leaving the state by a replacing change.
    virtual BkInt32 Quit();
    // The player data's stage reference (a handle reference taken), or an
    // empty one without player data.
    virtual void GetStageRef(BkRef& out);
    virtual void OnMenuSelect();
    // The state's frame: 0 ends the application. Here the screen is cleared
    // and shown.
    virtual BkInt32 Update();
    // The update rules of UpdateCurrent applied to the state pushed over this
    // one (nested pushes run through its own UpdatePushedState).
    virtual BkInt32 UpdatePushedState();
    // Menu states build their list menu here.
    virtual BkInt32 BuildMenu();

    // Appends a link; 1.
    BkInt32 AddLink(GameState* target, const BkString& command, BkInt32 push);
    // The first link whose target has the name, or null.
    KeGameStateLink* FindLink(const BkString& name);
    BkString GetName() const { return m_name; }
    // Changes along the link to the named state: 1. Without such a link one
    // line is printed, nothing changes and the answer is 0.
    BkInt32 ChangeState(const BkString& name);
    // The front end's per-frame entry of its current state: 0 ends the
    // application.
    BkInt32 UpdateCurrent();
    // Leaves the states pushed over this one, topmost first (each quit and
    // inactive); this state is then no longer suspended.
    void QuitPushedStates();
    // 0 when a link's command fired and the state changed, else 1.
    BkInt32 CheckCommandLinks();
    // Takes a reference on the record, dropping the old one; 1.
    BkInt32 SetPlayerData(KePlayerData* data);
    // A playing interface sound owned by the state, or null.
    Pu2dSoundSource* CreateSound(const char* soundId);
    // Stops and releases one of the state's sounds; others are left alone.
    void DestroySound(Pu2dSoundSource* source);
    // Preloads the resources a list resource names (see KeLoadResourceList).
    BkInt32 LoadResourceList(const BkString& listId);

    KeGameStateLink* m_pushedLink = nullptr;  // meaningful while suspended
    BkInt32 m_active = 0;
    GameState* m_previousState = nullptr;
    KePlayerData* m_playerData = nullptr;  // one reference
    BkInt32 m_beingDestroyed = 0;
    GameState* m_pendingState = nullptr;
    BkString m_name;
    std::list<KeGameStateLink> m_links;
    BkInt32 m_suspended = 0;
    BkInt32 m_exitRequest = 0;
    std::list<Pu2dSoundSource*> m_sounds;  // one reference each

protected:
    // Prints "<address> <text>\n", the address in hexadecimal.
    void PrintLifeCycle(const BkString& text) const;
};
