// The game's top-level object: brings up the engine services the game needs,
// runs one frame of the game and shuts the services down at exit.
#pragma once

#include "bktypes.h"

#include <vector>

class Pu2dListener;
class WVideoModeSettings;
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

    // Opens the renderer in the wanted mode, else in the first pair of
    // colour and depth-buffer depths (32, 24, 16 each) that works: 1 when open.
    static BkInt32 OpenRenderer(WVideoModeSettings& mode);
    // The same; when nothing opens, the fatal box and exit code 1.
    static void OpenRendererOrExit(WVideoModeSettings& mode);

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
