// Ballistic sprites: small camera-facing quads that fly on a parabola under
// their emitter's gravity for a fixed lifetime while their colour fades from
// a start colour to an end colour, drawn additively (sparks, debris, drops).
// The gravity pool holds these; the gravity emitters start them.
//
// The sprite lives with the renderer's code (not with the AI module its name
// comes from) because the gravity emitters, which fill it, are renderer code.
#pragma once

#include "w3dparticlepool.h"

#include "kit/types.h"

class WBillboardBase;

class GrBallisticSprite : public W3dParticleElement {
public:
    // Creates the billboard (one reference held); the sprite starts dead.
    GrBallisticSprite();
    // The billboard leaves its world and is released.
    virtual ~GrBallisticSprite();
    GrBallisticSprite(const GrBallisticSprite&) = delete;
    GrBallisticSprite& operator=(const GrBallisticSprite&) = delete;

    // Dead: age = lifetime + 1. Alive: age = now - start; past the lifetime
    // the sprite dies (billboard out of its world, owner null).
    void UpdateLifetime();
    // position = start + velocity t, minus gravity t^2 / 2 on y; the billboard
    // moves there, takes the faded colour and faces the camera.
    void UpdatePosition();
    // The billboard drawn additively (source and destination blend one), both
    // blends restored.
    void Draw();
    void Kill();

    // The pool's element operations.
    void Update() { UpdateLifetime(); }
    void PreRender() { UpdatePosition(); }
    void Render() { Draw(); }
    void Stop() { Kill(); }

    kit::V3d m_startPosition;
    kit::V3d m_position;
    kit::V3d m_velocity;  // units per second
    kit::Rgba m_colourStart, m_colourEnd;
    WBillboardBase* m_billboard = nullptr;
};

// The gravity particles of the renderer's emitters are ballistic sprites.
using W3dGravityParticle = GrBallisticSprite;
