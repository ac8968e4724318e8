/*
 * Keeps the table of sources that can be heard and drives their playback once per frame. A source
 * is in the table while its listener is in the listener list; adding or removing a listener
 * refiles its sources through UpdateSource. Init must reach the ready state before the loaders
 * accept a sound.
 */
#include "pusoundmanager.h"

#include "bkapplication.h"
#include "bkcallbacks.h"
#include "bklink.h"
#include "bkprofilernodes.h"
#include "pulistener.h"
#include "punotify.h"
#include "pusoundsource.h"
#include "resourcefailure.h"

#include "audio/audio.h"

#include <algorithm>
#include <cstdio>

BK_LINK_HOOK(pusoundmanager)

PuSoundManager::PuSoundManager() { m_listeners.reserve(100); }

PuSoundManager::~PuSoundManager()
{
    // Listeners released here detach their sources, which leave the table
    // while it still exists.
    std::vector<PuListener*> listeners;
    // With the member list empty, HasListener answers 0 during the releases, so a source refiled
    // then only leaves the table.
    listeners.swap(m_listeners);
    for (PuListener* l : listeners)
        BkRefCounted::Release(l);
    // The thread is joined before the device goes, so no notification callback runs during the
    // teardown.
    if (m_startedThread)
        PuStopNotifyThread();
    m_device.reset();
    // Sources that outlive the manager must not use their stored iterator once the table is
    // cleared.
    for (auto& [key, source] : m_table)
        source->m_filed = false;
    m_table.clear();
}

PuSoundManager* PuSoundManager::Instance() { return BkSingleton<PuSoundManager>::Instance(); }
PuSoundManager* PuSoundManager::Get() { return BkSingleton<PuSoundManager>::Get(); }

void PuSoundManager::Init()
{
    // Set first, so that each early return below leaves the manager in the failed state.
    m_state = kPuStateFailed;
    m_device = audio::CreateDevice();
    if (!m_device)
        return;
    BkApplication* app = BkGetApplication();
    if (!m_device->SetCooperativeLevel(app ? app->m_window : nullptr, kPuCooperativeLevelPriority)) {
        m_device.reset();
        return;
    }
    if (!PuStartNotifyThread()) {
        m_device.reset();
        return;
    }
    m_startedThread = true;
    m_state = kPuStateReady;
}

BkInt32 PuReadyToLoad()
{
    PuSoundManager* mgr = PuSoundManager::Instance();
    if (mgr && mgr->GetState() == kPuStateReady)
        return 1;
    // Holds the flag when there is no manager object to keep it in.
    static bool toldWithoutManager = false;
    bool& told = mgr ? mgr->m_toldNotReady : toldWithoutManager;
    if (!told)
        std::printf("Sound manager not initialized\n");
    told = true;
    ResourceFailureTold();
    return 0;
}

void PuSoundManager::Update()
{
    PURPLE_UPDATE.Start();
    // A device without a clock of its own (headless) catches up first.
    if (m_device)
        m_device->Service();
    // The calls in both loops must not take the current source out of the table, because that
    // would invalidate the loop's iterator.
    for (auto& [key, source] : m_table) {
        source->Update();
        // Reached by a source that is still marked as playing after its own Update although its
        // request is gone.
        if (source->m_playing && !source->m_playRequest) {
            source->StopBuffer();
            source->m_playing = 0;
        }
    }
    for (auto& [key, source] : m_table) {
        if (source->m_playRequest && !source->m_playing) {
            source->PlayBuffer();
            source->m_playing = 1;
        }
    }
    PURPLE_UPDATE.Stop();
}

BkInt32 PuSoundManager::HasListener(const PuListener* listener) const
{
    return std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end() ? 1 : 0;
}

BkInt32 PuSoundManager::AddListener(PuListener* listener)
{
    if (!listener)
        return 0;
    if (HasListener(listener))
        return 1;
    // Listed before the sources are refiled, because UpdateSource files only sources whose
    // listener is found in the list.
    m_listeners.push_back(listener);
    for (PuSoundSource* s : listener->Sources())
        UpdateSource(s);
    BkRefCounted::AddRef(listener);
    return 1;
}

BkInt32 PuSoundManager::RemoveListener(PuListener* listener)
{
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        return 0;
    m_listeners.erase(it);
    for (PuSoundSource* s : listener->Sources())
        UpdateSource(s);
    // Released last: this may be the final reference, and the loop above still reads the
    // listener's sources.
    BkRefCounted::Release(listener);
    return 1;
}

BkInt32 PuSoundManager::UpdateSource(PuSoundSource* source)
{
    if (!source)
        return 0;
    if (source->m_filed) {
        m_table.erase(source->m_position);
        source->m_filed = false;
    }
    if (!source->m_listener || !HasListener(source->m_listener))
        return 1;
    BkUInt32 key = 0;
    // A source without a buffer files under 0. The key is signed, so 0xFFFFFFFF becomes -1 and
    // comes before 0. It is a snapshot: changing the parameter moves the source only at the next
    // UpdateSource.
    if (!source->GetParam1(&key))
        key = 0;
    // upper_bound: after the entries of equal key, so they keep their filing order.
    source->m_position = m_table.insert(m_table.upper_bound(BkInt32(key)), {BkInt32(key), source});
    source->m_filed = true;
    return 1;
}
