// The sound manager: owns the sound device, knows which listeners are
// audible, and keeps every source of an audible listener in one table ordered
// by the source's first parameter word, which it walks once per frame to start
// and stop the sources' buffers. Its initialisation starts the notification
// thread (punotify.h).
#pragma once

#include "bktypes.h"

#include <map>
#include <memory>
#include <vector>

namespace audio {
class Device;
}
class PuListener;
class PuSoundSource;

// States of the manager.
constexpr BkUInt32 kPuStateReady = 1;
constexpr BkUInt32 kPuStateCreated = 2;
constexpr BkUInt32 kPuStateFailed = 4;

// Value limits of the sound module.
constexpr BkInt32 kPuVolumeMin = -10000;
constexpr BkInt32 kPuVolumeMax = 0;
constexpr BkUInt32 kPuFrequencyMin = 100;
constexpr BkUInt32 kPuFrequencyMax = 100000;
constexpr BkInt32 kPuPanLeft = -10000;
constexpr BkInt32 kPuPanRight = 10000;

// The level asked of the device for the application window.
constexpr int kPuCooperativeLevelPriority = 2;

// Whether the manager exists and is ready to load sounds. The loaders ask it
// first: the first refusal prints "Sound manager not initialized", later ones
// print nothing (without a sound device every sound is refused), and each
// tells the resource manager that its reason is told.
BkInt32 PuReadyToLoad();

class PuSoundManager {
public:
    using Table = std::multimap<BkInt32, PuSoundSource*>;

    PuSoundManager();
    ~PuSoundManager();
    PuSoundManager(const PuSoundManager&) = delete;
    PuSoundManager& operator=(const PuSoundManager&) = delete;

    // The manager, created on first use; null once it was deleted at exit.
    static PuSoundManager* Instance();
    // The manager if it exists, without creating it.
    static PuSoundManager* Get();

    void Init();
    BkUInt32 GetState() const { return m_state; }
    void Update();

    BkInt32 AddListener(PuListener* listener);
    BkInt32 RemoveListener(PuListener* listener);
    BkInt32 UpdateSource(PuSoundSource* source);

    audio::Device* GetDevice() const { return m_device.get(); }
    const Table& GetTable() const { return m_table; }
    Table& MutableTable() { return m_table; }
    BkInt32 HasListener(const PuListener* listener) const;

    std::vector<PuListener*> m_listeners;  // audible, one reference each, in insertion order
    BkUInt32 m_state = kPuStateCreated;
    Table m_table;
    std::unique_ptr<audio::Device> m_device;
    bool m_startedThread = false;
    bool m_toldNotReady = false;  // "Sound manager not initialized" was printed
};
