// Particles: an atomic that carries particle data (the particle plug-in,
// attached with AttachPlugin(PluginSet::Particles)) is an emitter. Advancing
// it by seconds emits particles from its frame (at a rate, inside a box
// around the frame's origin, with a velocity in the frame's axes), moves them
// with a constant acceleration in world axes and drops those whose life is
// over. Its pipeline is the kit's particle pipeline, whose node
// "ParticleRender.csl" draws every particle as a quad facing the camera being
// updated, textured with the texture of the geometry's first material, its
// size and colour going from the start to the end values over its life.
//
// Advancing is exact for any split of the time into steps (positions follow
// p + v t + a t^2 / 2 from each particle's birth, births happen at rate-spaced
// times inside the steps) as long as the emitter does not move or run full;
// each emitter has its own random numbers, so equal emitters with equal
// seeds advanced alike are equal. At capacity, particles due are not made.
//
// The settings are streamed in the atomic's extension chunk; the particles
// are not.
#pragma once

#include "kit/types.h"

#include <cstdint>

namespace kit {

class Atomic;
class Pipeline;
class PipelineNode;
struct NodeParam;

constexpr uint32_t kPluginIdParticles = 0x118;
constexpr uint32_t kMaxParticles = 65535;
// Particles born in one longest life (rate x (life + lifeVariation)) at most:
// more could never be alive together, and advancing costs up to that many
// births a step.
constexpr uint32_t kMaxBirthsPerLife = 1u << 20;

struct ParticleSettings {
    uint32_t maxParticles = 100;  // 1..65535 alive at once
    float rate = 10.0f;           // particles a second (0: none)
    float life = 1.0f;            // seconds, above 0
    float lifeVariation = 0.0f;   // each particle lives life +- up to this
    V3d emitterSize;              // half extents of the box particles start in (emitter axes)
    V3d velocity{0.0f, 1.0f, 0.0f};  // units a second, emitter axes
    V3d velocityVariation;        // +- up to this on each axis
    V3d acceleration;             // units a second squared, world axes
    float startSize = 1.0f, endSize = 1.0f;  // quad side, world units
    Rgba startColour{255, 255, 255, 255};
    Rgba endColour{255, 255, 255, 0};
    uint32_t seed = 0;  // 0: each emitter made (read, created or cloned) draws one from the kit's random numbers
};

struct Particle {
    V3d position;  // world space
    V3d velocity;
    float age = 0.0f;
    float life = 0.0f;
};

// Gives the atomic particle data (replacing any) and the particle pipeline.
// Refused (one line) for settings out of range (values not finite, negative
// sizes, rates or variations, a life not above 0, a capacity outside
// 1..65535, more than kMaxBirthsPerLife births in a life) or when the plug-in
// is not attached.
bool ParticlesCreate(Atomic* atomic, const ParticleSettings& settings);
// "The atomic has particle data".
bool AtomicHasParticles(const Atomic* atomic);
const ParticleSettings* ParticlesGetSettings(const Atomic* atomic);
// Emits, moves and ages by `seconds` (at least 0 and finite; else refused).
bool ParticlesAdvance(Atomic* atomic, float seconds);
int ParticlesCount(const Atomic* atomic);
const Particle* ParticlesGet(const Atomic* atomic);
// The seed the emitter's random numbers started from.
uint32_t ParticlesSeed(const Atomic* atomic);

// The kit's particle pipeline ("ParticleRender.csl"), made on first use.
Pipeline* ParticlePipeline();
// The body of "ParticleRender.csl": draws the atomic's particles in the
// current camera update.
bool ParticleRenderBody(PipelineNode* self, const NodeParam* params);

bool ParticlesPluginAttach();

}  // namespace kit
