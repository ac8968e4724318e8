// The effects that the weapons and the creature carry (blade trails, lens
// flares, shots, the creature's torus, lightning and sand) are the game's
// special-effect nodes (the charge's explosion comes through KeCreateSfx, as
// the scripts' explosions do). The weapons and the creature reach them only
// through this table, which the effects fill at start-up, so that the
// weapons and actors do not depend on the effects' code: an empty entry means
// the effect is skipped (no node is made, nothing is placed), while
// ammunition, hits, sounds and the actors' own nodes work as usual.
#pragma once

#include "bktypes.h"

#include "kit/types.h"

class BkRoot;
class W3dCamera;
class W3dNode;
class WScene;

// A flare sprite request: one texture of one size, the camera it faces (or
// none), the real that follows the camera and the two flags after it.
struct KeFlareRequest {
    kit::Rgba colour{255, 255, 255, 255};
    const char* texture = nullptr;
    float size = 0.0f;
    W3dCamera* camera = nullptr;
    float afterCamera = 0.0f;
    BkInt32 flags[2] = {0, 0};
};

struct KeEffectHooks {
    // Weapons. Every node answered carries one reference for the caller.
    // A blade trail: tip offset, duration in seconds, texture, intensity byte.
    W3dNode* (*createBladeTrail)(const kit::V3d& vector, float seconds, const char* texture,
                                 BkInt32 intensity) = nullptr;
    void (*setBladeTrailDuration)(W3dNode* trail, float seconds, BkInt32 intensity) = nullptr;
    // A lens flare set up with the request.
    W3dNode* (*createLensFlare)(const KeFlareRequest& request) = nullptr;
    // A lens flare that stops by itself after `seconds` of game time, started.
    W3dNode* (*startLensFlare)(const KeFlareRequest& request, float seconds) = nullptr;
    // A shot of `kind` in the scene from `start` to `end` (the hit mode and
    // the third vector as the firing gave them); 1 when made.
    BkInt32 (*createShot)(BkInt32 kind, WScene* scene, const kit::V3d& start, BkInt32 hitMode, const kit::V3d& end,
                          const kit::V3d& third) = nullptr;

    // The creature's effects.
    W3dNode* (*createBurrowerTorus)() = nullptr;
    W3dNode* (*createLightning)() = nullptr;
    W3dNode* (*createBurrowerParticles)() = nullptr;
    // The position setter of one of the three effects above (each applies its own offset).
    void (*placeCreatureEffect)(W3dNode* effect, const kit::V3d& point) = nullptr;
    // The position setter of a sand deformation resource.
    void (*placeDeformation)(BkRoot* deformation, const kit::V3d& point) = nullptr;
};

// The process's table, empty until the effects fill it.
KeEffectHooks& KeGetEffectHooks();
