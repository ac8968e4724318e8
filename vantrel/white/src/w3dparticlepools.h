// The renderer's shared particle pools: the smoke pool (timed quad holders,
// capacity 100, recycle fraction 0.7) and the gravity pool (ballistic
// sprites, capacity 50, fraction 0.5). The front end brings them up at
// start-up and shuts them down with itself; each pool object is created once
// and deleted at process exit, its pointer cleared.
#pragma once

#include "grballisticsprite.h"
#include "w3dparticlepool.h"
#include "w3dtimedquad.h"

using W3dSmokeParticlePool = W3dParticlePool<W3dTimedQuadHolder>;
using GrBallisticSpritePool = W3dParticlePool<GrBallisticSprite>;

constexpr BkUInt32 kW3dSmokePoolCapacity = 100;
constexpr float kW3dSmokePoolFraction = 0.7f;
constexpr BkUInt32 kGrBallisticPoolCapacity = 50;
constexpr float kGrBallisticPoolFraction = 0.5f;

// The pools, null until created (and after their deletion at exit).
W3dSmokeParticlePool* W3dGetSmokeParticlePool();
GrBallisticSpritePool* GrGetBallisticSpritePool();

// Creates each pool on first use (registering its deletion at exit) and
// initialises it with its capacity and fraction; 0 when one cannot be made.
BkInt32 W3dInitParticlePools();
// Shuts both pools down (stopping their live particles), in creation order.
void W3dShutdownParticlePools();
// The same for one pool, for a start-up that brings other pools up between
// the two (pools are render clients: their order is the drawing order).
BkInt32 W3dInitSmokeParticlePool();
BkInt32 GrInitBallisticSpritePool();
void W3dShutdownSmokeParticlePool();
void GrShutdownBallisticSpritePool();
