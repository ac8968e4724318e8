// The game's top-level object: brings up the engine services the game needs,
// runs one frame of the game and shuts the services down at exit.
#pragma once

#include "bktypes.h"

#include <vector>

class Pu2dListener;
class Pu2dSoundSource;

class KeFrontend {
public:
    static constexpr int kPooledSourceCount = 20;

    static KeFrontend* Instance();
    static KeFrontend* Get();

    KeFrontend();
    ~KeFrontend();
    KeFrontend(const KeFrontend&) = delete;
    KeFrontend& operator=(const KeFrontend&) = delete;

    void Init();
    // One frame: 1 to go on, 0 to end the application.
    BkInt32 Update();
    void Shutdown();

    void StartMainMusic();
    void StopMainMusic();

    Pu2dListener* GetGameSoundListener() const { return m_gameSoundListener; }
    Pu2dListener* GetInterfaceSoundListener() const { return m_interfaceSoundListener; }

    Pu2dSoundSource* m_mainMusic = nullptr;
    Pu2dListener* m_pooledSoundListener = nullptr;
    Pu2dListener* m_gameSoundListener = nullptr;
    Pu2dListener* m_interfaceSoundListener = nullptr;
    std::vector<Pu2dSoundSource*> m_pooledSources;
    size_t m_nextPooledSource = 0;
};
