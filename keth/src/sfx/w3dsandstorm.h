// The sand storm: hung under the camera actor's node, it wraps the view in a
// sand-coloured linear fog with a short far clip plane, hides the level's
// sky, plays an animated sand overlay over the whole screen and swings three
// sand particle systems around the camera.
//
// Whatever Start changes on the camera and the sky (far clip plane, fog
// switch, type, colour and distance, clear colour, the sky's visible flag)
// is saved first and given back by Stop, on the very camera and sky it took
// them from, as long as those still exist. A storm that goes while running
// (its parent deleted, the stage left) stops first, so nothing of it stays
// on the camera.
//
// The overlay sits in the renderer's main screen list from construction to
// destruction; it only shows while it plays, between Start and Stop.
#pragma once

#include "bkref.h"
#include "w3dnode.h"

#include "kit/types.h"

namespace kit {
class Clump;
}

class S2dAnimatedSprite;
class S2dItemList;

class W3dSandStorm : public W3dNode {
    BK_DECLARE_CLASS(W3dSandStorm)
public:
    static constexpr const char* kSandParticles = "ST_SAND_W3DPARTICLES";
    static constexpr const char* kOverlay = "ST_FRONT_WAT";
    static constexpr BkInt32 kOverlayPriority = 98;
    static constexpr float kStormFarClip = 5000.0f;
    static constexpr kit::Rgba kSandColour{200, 180, 115, 255};

    // Constructed and initialised; null when that fails.
    static W3dSandStorm* Create();
    // Stopped when running; children removed, clump destroyed, the sand
    // systems released, the overlay out of the screen list and released.
    ~W3dSandStorm() override;

    // Fog, far clip, sky and sand on. A storm already running starts again
    // from now, keeping what it saved of the camera before it.
    void Start();
    // Everything Start changed given back; nothing when not running.
    void Stop();
    // The current camera's fog distance; a negative distance is ignored.
    void SetFogDistance(float distance);
    // The storm's far clip plane and the current camera's.
    void SetFarClip(float distance);
    // The overlay off (kept where its animation is) while the stage rests
    // under a menu, and on again when it resumes; nothing for a storm that
    // is not running.
    void RestOverlay(bool resting);

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override;
    // Swings the sand around while running.
    void Update() override;
    void AddToWorld() override;
    void RemoveFromWorld() override;

    bool IsRunning() const { return m_running; }
    float GetFarClip() const { return m_farClip; }
    float GetSavedFarClip() const { return m_savedFarClip; }
    // Sand system 0, 1 or 2 (null when its resource is missing).
    W3dNode* GetSand(int i) const { return i >= 0 && i < 3 ? m_sand[i] : nullptr; }
    S2dAnimatedSprite* GetOverlay() const { return m_overlay; }

protected:
    W3dSandStorm();

private:
    // Places the sand systems `seconds` into the storm.
    void Swing(double seconds);

    kit::Clump* m_clump = nullptr;
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, 1200.0f};
    float m_farClip = 0.0f;
    float m_savedFarClip = 0.0f;
    W3dNode* m_sand[3] = {nullptr, nullptr, nullptr};  // one reference each
    float m_radius[3] = {900.0f, 900.0f, 2000.0f};
    float m_speed[3] = {4.0f, -5.0f, 4.0f};
    S2dAnimatedSprite* m_overlay = nullptr;  // one reference
    S2dItemList* m_overlayList = nullptr;    // the list the overlay went into
    BkInt64 m_startTime = 0;
    BkInt64 m_elapsed = 0;
    bool m_running = false;

    // What Start took over, to give back.
    BkRef m_camera;
    BkRef m_sky;
    BkInt32 m_savedSkyVisible = 1;
    BkInt32 m_savedFogEnabled = 0;
    BkInt32 m_savedFogType = 1;
    BkUInt32 m_savedFogColour = 0;
    float m_savedFogDistance = 0.0f;
    kit::Rgba m_savedClearColour{0, 0, 0, 255};
};

// The storm of the console commands and of the scripts' Sfx "StartStorm" /
// "StopStorm": one at a time, under the camera actor's node, remembered by
// checked reference and taken down at the stage's end. Starting stops and
// releases the storm running first; 0 (nothing made) without a camera actor.
BkInt32 KeStartSandStorm();
// Stops the storm, takes it off its parent and forgets it; 0 without one.
BkInt32 KeStopSandStorm();
// The storm running, or null.
W3dSandStorm* KeCurrentSandStorm();
// The stage rests under a menu (true) or runs again (false): the storm's
// overlay, drawn over the whole screen, is off meanwhile, also for a storm
// started while the stage rests.
void KeRestSandStorm(bool resting);
