// The timed quad holder: the smoke particle. One camera-facing billboard quad
// with a birth and a lifetime on the game clock, which rises, sways, changes
// colour and grows as it ages, and leaves its world when its time is up. The
// smoke pool holds these; the smoke emitters fill them.
#pragma once

#include "w3dparticlepool.h"

#include "kit/types.h"

class WBillboardBase;

class W3dTimedQuadHolder : public W3dParticleElement {
public:
    // Creates the quad (one reference held); the holder starts finished.
    W3dTimedQuadHolder();
    // Drops the quad's reference.
    virtual ~W3dTimedQuadHolder();
    W3dTimedQuadHolder(const W3dTimedQuadHolder&) = delete;
    W3dTimedQuadHolder& operator=(const W3dTimedQuadHolder&) = delete;

    // Finished: age = lifetime + 1. Otherwise age = now - birth, and once the
    // age exceeds the lifetime the holder stops.
    void Update();
    // Places, colours, scales and orients the quad for its age: Reckon, then
    // Apply.
    void PreRender();
    // Works out the position, colour and size for the age (nothing once
    // finished or without a quad).
    void Reckon();
    // Writes what Reckon worked out to the quad and turns it to the camera
    // (nothing once finished or without a quad).
    void Apply();
    // Draws the quad (nothing once finished).
    void Render();
    // The quad leaves its world; owner null; finished.
    void Stop();

    kit::V3d m_startPosition;
    kit::V3d m_position;  // work area of the pre-render, with the two below
    kit::Rgba m_colour;
    float m_scaleNow = 0.0f;
    float m_swayPhaseX = 0.0f, m_swayPhaseZ = 0.0f;  // radians
    float m_rise = 0.0f;                              // units per second
    float m_size = 0.0f, m_growth = 0.0f;             // growth per second
    float m_swayAmplitude = 0.0f, m_swayFrequency = 0.0f;
    kit::Rgba m_colourStart, m_colourEnd;
    WBillboardBase* m_quad = nullptr;

protected:
    // The placement of every smoke-like quad at `t` seconds of age, once its
    // motion gave the offset from the start: the offset turned by the owner's
    // orientation (when it has one), the colour for the age, the size
    // start + t x growth, facing the camera. Needs the quad.
    void PlaceAt(kit::V3d offset, float t);

private:
    // PlaceAt's arithmetic, kept for Apply.
    void ReckonAt(kit::V3d offset, float t);
};

// The smoke pool runs its holders' pre-render as two passes.
template <>
inline constexpr bool kW3dReckonThenApply<W3dTimedQuadHolder> = true;

// A timed quad holder of its own class, the base of pooled elements of the
// game's effects.
class W3dTimedQuad : public W3dTimedQuadHolder {
public:
    W3dTimedQuad() = default;
    ~W3dTimedQuad() override;
};

// Seconds of game-clock ticks; the game clock's time now.
double W3dTicksToSeconds(BkInt64 ticks);
BkInt64 W3dGameNow();
// age / lifetime, 1 when the lifetime is not positive.
float W3dLifeFraction(BkInt64 age, BkInt64 lifetime);
