// The game's own particle pools, beside the renderer's: the fading-quad pool
// of the footprints (capacity 100, recycle fraction 1.0). The front end
// brings it up at start-up after the renderer's pools and shuts it down with
// them; the pool object is created once and deleted at process exit.
#pragma once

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

constexpr BkUInt32 kKeFootPrintPoolCapacity = 100;
constexpr float kKeFootPrintPoolFraction = 1.0f;

// The footprint pool, null until created (and after its deletion at exit).
FadingQuadPool* KeGetFootPrintPool();

// Creates the pools on first use and initialises them; 0 when one cannot be
// made. Shutting down stops their live elements.
BkInt32 KeInitEffectPools();
void KeShutdownEffectPools();
