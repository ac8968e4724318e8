// The running level. The stage state creates one when a stage is entered and
// deletes it when the stage quits; the player data holds a reference to it,
// through which scripts, skills and effects reach it. Entering starts the AI
// scheduler and script host with the level's name (which loads the level and
// its scripts), adds the stage's particle emitters to the scheduler's scene,
// hands the scheduler's camera to the picker and the renderer and shows the
// in-game HUD; each frame runs the scheduler, then the stage's boards: the
// inventory board, the objectives board and the cinematic strips.
//
// The stage's footprint emitter and its smoke emitter (foot dust) live under
// the scene root while the level runs. The lens-flare sprite is not here yet
// (the effects add it); until then the calls that reach it do nothing.
#pragma once

#include "bkroot.h"

#include "kit/types.h"

class FlareSprite;
class KeCinematicStrips;
class KeInventoryBoard;
class KeObjectivesBoard;
class W3dNode;
class W3dFootPrintParticlesEmitter;
class W3dSmokeParticlesEmitterNoCull;
struct W3dSmokeEmitterParams;

class KeStage : public BkRoot {
public:
    // The HUD themes the stage pushes: the in-game HUD, the empty theme (no
    // HUD) and the button bar with a back button shown during dialogs.
    static constexpr BkInt32 kHudTheme = 1;
    static constexpr BkInt32 kNoHudTheme = 0;
    static constexpr BkInt32 kDialogTheme = 2;
    // The controller context pushed while a dialog runs.
    static constexpr const char* kDialogContext = "Dialog";

    // The inventory board, the objectives board and the strips.
    KeStage();
    // Leaves the level: the HUD goes, the emitters go, the scheduler shuts
    // the level and its scripts down, the animation libraries are emptied and
    // unused texture dictionaries collected. The renderer and the picker let
    // go of the level's camera.
    ~KeStage() override;
    KeStage(const KeStage&) = delete;
    KeStage& operator=(const KeStage&) = delete;

    // Starts the level (a resource ID): the scheduler's Init, the emitters,
    // the in-game HUD. A second entry first releases what the first made. 1.
    BkInt32 Enter(const BkString& levelName);
    // The emitters into the scheduler's scene and its camera to the picker
    // and the renderer; nothing without a scene (m_entered stays 0).
    void CreateEmitters();

    // The scheduler's frame, then the stage's own per-frame parts.
    void Update();
    // The renderer's camera view.
    void Render();
    // The stage menu covers the stage: boards closed, theme 0 pushed.
    void OnSuspend();
    // The stage menu went: theme 0 popped.
    void OnResume();
    // 1 when the scheduler has a hero with 0 hit points or less.
    static BkInt32 IsHeroDead();

    // A burst of `count` dust puffs at the point with the record's settings
    // (its rate cleared first). Nothing without the smoke emitter.
    void EmitFootDust(BkUInt32 count, const kit::V3d& point, W3dSmokeEmitterParams* params);
    // One footprint (position, ground normal, forward direction, lifetime in
    // counter ticks). Nothing without the footprint emitter.
    void AddFootPrint(const kit::V3d& position, const kit::V3d& normal, const kit::V3d& forward, BkInt64 lifetime);
    // The stage's lens flare at the point, seen from the camera node; the
    // previous one replaced. Shows or hides it; nothing without one.
    void CreateLensFlare(const kit::V3d& point, W3dNode* camera);
    void EnableLensFlare(BkInt32 on);
    // The cinematic strips' appearing and disappearing animations. 1.
    BkInt32 StripsAppear();
    BkInt32 StripsDisappear();
    // Dialog mode: the "Dialog" controller context, the strips, and the
    // dialog theme when the HUD is kept (else the empty theme). 1.
    BkInt32 BeginDialog(BkInt32 keepHud);
    // Out of dialog mode: the context popped, the dialog theme popped (the
    // empty theme when the dialog theme was not on top), the strips go. 1.
    BkInt32 EndDialog();

    W3dSmokeParticlesEmitterNoCull* GetSmokeEmitter() const { return m_smokeEmitter; }
    W3dFootPrintParticlesEmitter* GetFootPrintEmitter() const { return m_footPrintEmitter; }
    KeInventoryBoard* GetInventoryBoard() const { return m_inventoryBoard; }
    KeObjectivesBoard* GetObjectivesBoard() const { return m_objectivesBoard; }
    KeCinematicStrips* GetStrips() const { return m_strips; }
    FlareSprite* GetLensFlare() const { return m_flare; }
    BkInt32 IsEntered() const { return m_entered; }

private:
    // The stage parts of an entered level: the boards closed, the themes
    // trimmed, the flare and both emitters released.
    void ReleaseStageParts();
    // The theme stack back to its depth at the first Enter.
    void TrimThemes();
    // The renderer and the picker let go of the level's camera.
    static void DropCamera();

    KeInventoryBoard* m_inventoryBoard = nullptr;              // one reference
    KeObjectivesBoard* m_objectivesBoard = nullptr;            // one reference
    KeCinematicStrips* m_strips = nullptr;                     // one reference
    W3dSmokeParticlesEmitterNoCull* m_smokeEmitter = nullptr;  // one reference
    W3dFootPrintParticlesEmitter* m_footPrintEmitter = nullptr;  // one reference
    FlareSprite* m_flare = nullptr;                              // owned
    BkInt32 m_entered = 0;
    // The command contexts when the level was entered: what the play pushed
    // and did not pop (its scripts end refused) goes with the stage.
    size_t m_contextDepth = 0;
    bool m_contextDepthKept = false;
    // The board control's theme stack as the first Enter found it: what the
    // stage pushed (HUD, dialogs, strips, the menu's cover) is trimmed back
    // to it when the stage's parts go, whatever lies on top then.
    size_t m_themeDepth = 0;
    bool m_themeDepthKept = false;
};
