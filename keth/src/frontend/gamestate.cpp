/*
 * Runs the front end's states as a graph of links, each of which either replaces the current state
 * or pushes another over it. UpdateCurrent is the driver: it follows a link whose command is
 * active, or else runs Update, and while suspended it hands the whole pass to the pushed state. A
 * replacement is only announced in m_pendingState, which the next UpdateCurrent clears, so it has
 * to be picked up between the two calls.
 */
#include "frontend/gamestate.h"

#include "frontend/kefrontend.h"
#include "frontend/keplayerdata.h"

#include "bkcontrolermanager.h"
#include "bklink.h"
#include "bkref.h"
#include "wrenderer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

BK_LINK_HOOK(gamestate)

GameState::GameState(const BkString& name) : m_name(name) {}

GameState::~GameState()
{
    m_beingDestroyed = 1;
    m_links.clear();
    // This points at an element of m_links, so it must not outlive the clear.
    m_pushedLink = nullptr;
    SetPlayerData(nullptr);
    // Sounds the state still owns would otherwise stay attached and alive.
    for (Pu2dSoundSource* source : m_sounds)
        KeStopInterfaceSound(source);
    m_sounds.clear();
}

// Leaves m_previousState and the player data alone, because ChangeState sets both before calling
// this.
BkInt32 GameState::Init()
{
    m_active = 1;
    m_pendingState = nullptr;
    m_pushedLink = nullptr;
    m_exitRequest = 0;
    m_suspended = 0;
    return 1;
}

BkInt32 GameState::Resume()
{
    m_pendingState = nullptr;
    m_suspended = 0;
    return 1;
}

BkInt32 GameState::Suspend()
{
    m_pendingState = nullptr;
    m_suspended = 1;
    return 1;
}

BkInt32 GameState::Quit() { return 1; }

// Without player data the reference is emptied, so a stage the caller held before does not linger
// in it.
void GameState::GetStageRef(BkRef& out)
{
    if (m_playerData)
        out = m_playerData->m_stage;
    else
        out.Release();
}

void GameState::OnMenuSelect() {}

BkInt32 GameState::Update()
{
    if (WRenderer* renderer = WRenderer::Get()) {
        renderer->ClearScreen();
        renderer->ShowScreen();
    }
    return 1;
}

BkInt32 GameState::UpdatePushedState()
{
    if (!m_pushedLink || !m_pushedLink->target)
        return 1;
    // The pushed state's own rules; its pending state is never adopted.
    return m_pushedLink->target->UpdateCurrent();
}

BkInt32 GameState::BuildMenu() { return 1; }

// A link with an empty command is never taken by CheckCommandLinks, only by a ChangeState that
// names its target.
BkInt32 GameState::AddLink(GameState* target, const BkString& command, BkInt32 push)
{
    m_links.push_back(KeGameStateLink{target, push, command});
    return 1;
}

KeGameStateLink* GameState::FindLink(const BkString& name)
{
    for (KeGameStateLink& link : m_links)
        if (link.target && link.target->m_name == name)
            return &link;
    return nullptr;
}

BkInt32 GameState::ChangeState(const BkString& name)
{
    KeGameStateLink* link = FindLink(name);
    if (!link) {
        std::printf("%s : no link to %s, state unchanged\n", m_name.c_str(), name.c_str());
        return 0;
    }
    GameState* target = link->target;
    target->m_previousState = this;
    target->SetPlayerData(m_playerData);
    if (link->push) {
        Suspend();
        m_pushedLink = link;
    } else {
        Quit();
        m_active = 0;
        m_pendingState = target;
    }
    // The target is being entered: a replacement it asked for on an earlier
    // visit is spent (not every state's Init clears it).
    target->m_pendingState = nullptr;
    // If A pushed B and B links back to A, A is still suspended: it resumes with its progress
    // kept, and its next UpdateCurrent runs A itself again.
    if (target->m_suspended == 1)
        target->Resume();
    else
        target->Init();
    return 1;
}

// Returns 0 on an exit request or a failed Update; a 0 from a pushed state passes up through every
// state below it.
BkInt32 GameState::UpdateCurrent()
{
    m_pendingState = nullptr;
    if (m_suspended == 1) {
        if (m_exitRequest)
            return 0;
        return UpdatePushedState() ? 1 : 0;
    }
    if (!CheckCommandLinks())
        return 1;
    if (m_exitRequest)
        return 0;
    return Update() ? 1 : 0;
}

// Quits from the top down: with B over A and C over B, calling this on A quits C, then B, but not
// A.
void GameState::QuitPushedStates()
{
    if (m_suspended != 1)
        return;
    if (m_pushedLink && m_pushedLink->target) {
        GameState* pushed = m_pushedLink->target;
        pushed->QuitPushedStates();
        pushed->Quit();
        pushed->m_active = 0;
    }
    m_pushedLink = nullptr;
    m_suspended = 0;
}

BkInt32 GameState::CheckCommandLinks()
{
    BkControlerManager* controls = BkControlerManager::Get();
    if (!controls)
        return 1;
    for (const KeGameStateLink& link : m_links) {
        if (link.command.empty() || !controls->GetCommand(link.command.c_str()))
            continue;
        // By name: the first link to a state of that name is the one taken.
        ChangeState(link.target->m_name);
        return 0;
    }
    return 1;
}

BkInt32 GameState::SetPlayerData(KePlayerData* data)
{
    // The new reference is taken first: setting the same object again at count 1 goes 1, 2, 1,
    // where the reverse order would reach 0.
    if (data)
        BkRefCounted::AddRef(data);
    if (m_playerData)
        BkRefCounted::Release(m_playerData);
    m_playerData = data;
    return 1;
}

Pu2dSoundSource* GameState::CreateSound(const char* soundId)
{
    Pu2dSoundSource* source = KePlayInterfaceSound(soundId);
    if (source)
        m_sounds.push_back(source);
    return source;
}

void GameState::DestroySound(Pu2dSoundSource* source)
{
    // A source not in the list, such as one already destroyed, is ignored, so none is stopped
    // twice through here.
    const auto found = std::find(m_sounds.begin(), m_sounds.end(), source);
    if (found == m_sounds.end())
        return;
    m_sounds.erase(found);
    KeStopInterfaceSound(source);
}

BkInt32 GameState::LoadResourceList(const BkString& listId) { return KeLoadResourceList(listId, 1); }

void GameState::PrintLifeCycle(const BkString& text) const
{
    std::printf("%" PRIXPTR " %s\n", reinterpret_cast<uintptr_t>(this), text.c_str());
}
