// The game's top-level object: brings up the engine services the game needs,
// owns the graph of game states, the shared player record, the board control,
// the game's sound listeners and the screen fader, runs one frame of the game
// and shuts it all down at exit.
#pragma once

#include "hud/boardcontrol.h"

#include "bktypes.h"

#include <vector>

class BkRef;
class GameState;
class KePlayerData;
class Pu2dListener;
class Pu2dSoundSource;
class PuSoundSource;
class S2dItem;
class S2dWipe;
class WVideoModeSettings;

class KeFrontend {
public:
    static constexpr int kPooledSourceCount = 20;
    static constexpr int kGameStateCount = 15;
    static constexpr int kLinkCount = 35;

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

    // The fifteen states, their links and the player data; the intro is
    // entered and becomes current.
    void CreateGameStates();
    // Deletes every state once, whichever is current; no state is current
    // afterwards.
    void DestroyGameStates();
    // A reference to the running stage through the current state; empty
    // when none runs.
    void GetStage(BkRef& out);
    // The level becomes the player data's stage name and a save request is
    // raised, so the next frame goes through the save execution. 1.
    BkInt32 StartStage(const BkString& levelName);
    // Draws one loading frame: the black background, the picture (when
    // given), the loading sprite and the text (when given).
    void DisplayLoadingScreen(const BkString& pictureId, const BkString& textId);
    // The loading frame's items in drawing order, one reference each.
    static std::vector<S2dItem*> BuildLoadingItems(const BkString& pictureId, const BkString& textId);
    // Loads the resources a list resource names into the animation
    // libraries: 0 for an empty ID or an ID without a file, else 1.
    BkInt32 PreloadStageData(const BkString& listId);
    // Starts the screen fader towards clear (FadeIn) or covering (FadeOut)
    // over a duration in counter ticks, from fully covering / clear when
    // restart is set.
    void FadeIn(BkInt64 duration, BkInt32 restart);
    void FadeOut(BkInt64 duration, BkInt32 restart);
    S2dWipe* GetScreenFader() const { return m_screenFader; }
    // The fader: opaque black over the whole screen, clear, not on screen.
    void CreateScreenFader();
    void ReleaseScreenFader();

    void StartMainMusic();
    void StopMainMusic();

    // Plays a short sound on the pool's next source (given the sound by name
    // and its play request raised), then moves on to the next source, back
    // to the first after the last. 0 when the pool is empty.
    BkInt32 KePlayNextPooledSound(const char* soundId);

    GameState* GetCurrentState() const { return m_currentState; }
    // The main menu state object once the states exist.
    GameState* GetMainMenuState() const { return m_mainMenuState; }
    const std::vector<GameState*>& GetGameStates() const { return m_gameStates; }
    KePlayerData* GetPlayerData() const { return m_playerData; }
    Pu2dListener* GetGameSoundListener() const { return m_gameSoundListener; }
    Pu2dListener* GetInterfaceSoundListener() const { return m_interfaceSoundListener; }

    GameState* m_currentState = nullptr;
    KePlayerData* m_playerData = nullptr;  // one reference
    Pu2dSoundSource* m_mainMusic = nullptr;
    Pu2dListener* m_pooledSoundListener = nullptr;
    Pu2dListener* m_gameSoundListener = nullptr;
    Pu2dListener* m_interfaceSoundListener = nullptr;
    std::vector<Pu2dSoundSource*> m_pooledSources;
    size_t m_nextPooledSource = 0;
    S2dWipe* m_screenFader = nullptr;  // one reference
    BkInt32 m_faderCovering = 0;
    BoardControl m_boardControl;

private:
    void StartFader(BkInt64 duration, BkInt32 restart, BkInt32 covering);

    // Every state once, in creation order; the graph's owner.
    std::vector<GameState*> m_gameStates;
    GameState* m_mainMenuState = nullptr;
};

// A playing interface sound (one reference, attached to the front end's
// interface listener when there is one), or null.
Pu2dSoundSource* KePlayInterfaceSound(const char* soundId);
// Stops, detaches from the interface listener and releases it.
void KeStopInterfaceSound(Pu2dSoundSource* source);

// In-game sounds: the source attached to the front end's game listener (when
// there is one) and started; a sound that played to its end starts again
// from its beginning. Nothing for null.
void KePlayGameSound(PuSoundSource* source);
// Stopped and detached from the game listener. Nothing for null.
void KeStopGameSound(PuSoundSource* source);

// Preloads the resources that a list resource names (one resource ID per
// line, the first token; a line without tokens ends the list) into the
// animation library set, emptying the set before the checks
// (emptyBeforeChecks) or once the list's file is known. 0 for an empty ID or
// an ID without a file, else 1.
BkInt32 KeLoadResourceList(const BkString& listId, BkInt32 emptyBeforeChecks);

// The profiler registry's line source: the renderer's next screen print line.
char* KeGetNextTextBuffer();
