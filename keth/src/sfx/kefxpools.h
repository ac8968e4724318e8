// The game's own particle pools, beside the renderer's: the fragment pool of
// the rock emitters (capacity 10, recycle fraction 0.7), the fading-quad pool
// of the footprints (capacity 100, recycle fraction 1.0) and the gravity-smoke
// pool (capacity 40, recycle fraction 0.3). The front end brings them up at
// start-up between the renderer's smoke and ballistic pools and shuts them
// down with them; each pool object is created once and deleted at process
// exit.
#pragma once

#include "sfx/w3drockemitter.h"

#include "w3dparticlepool.h"
#include "w3dtimedquad.h"

// A footprint: a quad laid on the ground that fades from its start colour to
// its end colour over its lifetime. Ageing, drawing and stopping are those of
// every timed quad; only the placement of each frame is its own.
class FadingQuadEffect : public W3dTimedQuad {
public:
    // Colour for the age (start to end by age / lifetime); the quad stays
    // where its emitter laid it.
    void PreRender();
};

using FadingQuadPool = W3dParticlePool<FadingQuadEffect>;

// A puff of gravity smoke: it sways by sin(s x frequency + phase) (unlike the
// engine's smoke, whose phase is added to the age before the frequency
// applies), rises and falls: y = gravity x fall x s^2 + rise x s.
class GravitySmokeEffect : public W3dTimedQuad {
public:
    void PreRender();

    float m_fall = 0.0f;     // the puff's share of the emitter's fall scale
    float m_gravity = 0.0f;  // the emitter's gravity (negative: down)
};

using GravitySmokePool = W3dParticlePool<GravitySmokeEffect>;

constexpr BkUInt32 kKeFragmentPoolCapacity = 10;
constexpr float kKeFragmentPoolFraction = 0.7f;
constexpr BkUInt32 kKeFootPrintPoolCapacity = 100;
constexpr float kKeFootPrintPoolFraction = 1.0f;
constexpr BkUInt32 kKeGravitySmokePoolCapacity = 40;
constexpr float kKeGravitySmokePoolFraction = 0.3f;

// The pools, null until created (and after their deletion at exit).
FragmentPool* KeGetFragmentPool();
FadingQuadPool* KeGetFootPrintPool();
GravitySmokePool* KeGetGravitySmokePool();

// Creates the pools on first use and initialises them; 0 when one cannot be
// made. Shutting down stops their live elements.
BkInt32 KeInitEffectPools();
void KeShutdownEffectPools();
