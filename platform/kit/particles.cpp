/*
 * Keeps a particle emitter behind a pointer in each atomic's plug-in data and steps, streams,
 * clones and draws it. ParticlesCreate and StreamRead both pass settings through Check and
 * NewEmitter, then swap the new emitter into the slot and give the atomic the shared particle
 * pipeline. ParticlesAdvance moves the living particles, then makes the births that are due,
 * growing the store through Reserve. When the atomic is rendered, ParticleRenderBody turns that
 * store into quads in a scratch buffer common to all emitters. The plug-in must be attached first,
 * since without its offset EmitterOf finds nothing and ParticlesCreate refuses.
 */
#include "kit/particles.h"

#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/immediate.h"
#include "kit/material.h"
#include "kit/memory.h"
#include "kit/pipeline.h"
#include "kit/plugin.h"
#include "kit/random.h"
#include "kit/renderstate.h"
#include "kit/stream.h"
#include "kit/texture.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace kit {

namespace {

// The exact sum of what StreamWrite puts out: 4 for maxParticles, 17 reals of 4, 8 colour bytes
// and 4 for the seed, 84 in all. StreamRead refuses any other length, so a new setting must change
// this number, the writer and the reader together.
constexpr int32_t kSettingsBytes = 84;

// Owned by the plug-in slot of one atomic; made by NewEmitter and released by DeleteEmitter, since
// its memory comes from Malloc.
struct Emitter {
    ParticleSettings settings;
    // The seed really used: settings.seed, or a drawn one where that is 0.
    uint32_t seed = 0;
    // Running state of the generator; starts at seed and moves on by kDrawsPerBirth for each
    // birth, made or skipped.
    uint32_t random = 0;
    double due = 0.0;  // particles owed: the fraction carried to the next step
    int count = 0;
    int capacity = 0;               // grows with the particles alive, up to settings.maxParticles
    Particle* particles = nullptr;  // capacity entries
};

// Room for one more particle: the store grows by doubling, bounded by the
// emitter's maximum, so settings read or made reserve nothing up front.
bool Reserve(Emitter* e)
{
    // The caller must have checked that count is below maxParticles. With the store already at the
    // maximum, the code below would only make another of the same size.
    if (e->count < e->capacity)
        return true;
    const int most = int(e->settings.maxParticles);
    // With a maximum of 100 the capacity goes 16, 32, 64, 100: at 64, more than half of 100,
    // doubling would overshoot. A maximum of 10 gives 10 at once.
    const int grown = e->capacity ? (e->capacity > most / 2 ? most : e->capacity * 2) : (most < 16 ? most : 16);
    Particle* p = static_cast<Particle*>(Malloc(size_t(grown) * sizeof(Particle)));
    // On failure the old store and its particles are left as they were.
    if (!p) {
        ReportError("particles: out of memory for %d particles", grown);
        return false;
    }
    if (e->count)
        std::memcpy(p, e->particles, size_t(e->count) * sizeof(Particle));
    Free(e->particles);
    e->particles = p;
    e->capacity = grown;
    return true;
}

// A reference to the pointer inside the plug-in data, so callers can replace the emitter as well
// as read it. The offset must be a valid one, not negative.
Emitter*& Slot(PluginHost* atomic, int32_t offset) { return *static_cast<Emitter**>(atomic->PluginData(offset)); }

// The common way in for the public functions: null for a null atomic, for a plug-in not attached
// and for an atomic without particle data.
Emitter* EmitterOf(const Atomic* atomic)
{
    const int32_t off = GetPluginOffset(ObjectKind::Atomic, kPluginIdParticles);
    if (!atomic || off < 0)
        return nullptr;
    return *static_cast<Emitter* const*>(atomic->PluginData(off));
}

bool Finite(const V3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Run on settings from callers and from streams alike, so the code after it may divide by life and
// trust the sizes. lifeVariation may exceed life; the births that then draw a life of 0 or less
// are dropped in ParticlesAdvance.
bool Check(const ParticleSettings& s)
{
    // The births in a longest life are multiplied as doubles, so large floats can't overflow to
    // infinity. A rate of 1000000 with a life of 2 gives 2000000, above 1048576, and is refused.
    const bool ok = s.maxParticles >= 1 && s.maxParticles <= kMaxParticles && std::isfinite(s.rate) && s.rate >= 0.0f &&
                    std::isfinite(s.life) && s.life > 0.0f && std::isfinite(s.lifeVariation) &&
                    s.lifeVariation >= 0.0f && Finite(s.emitterSize) && Finite(s.velocity) &&
                    Finite(s.velocityVariation) && Finite(s.acceleration) && std::isfinite(s.startSize) &&
                    std::isfinite(s.endSize) && s.startSize >= 0.0f && s.endSize >= 0.0f &&
                    double(s.rate) * (double(s.life) + double(s.lifeVariation)) <= double(kMaxBirthsPerLife);
    if (!ok)
        ReportError("particles: settings out of range (%u particles at most, %g a second, life %g +- %g s; "
                    "1 to 65535 particles, at most 1048576 born in a life)",
                    s.maxParticles, double(s.rate), double(s.life), double(s.lifeVariation));
    return ok;
}

Emitter* NewEmitter(const ParticleSettings& s)
{
    Emitter* e = static_cast<Emitter*>(Malloc(sizeof(Emitter)));
    if (!e)
        return nullptr;
    // Malloc gives raw memory, so the constructor is run in place; DeleteEmitter calls the
    // destructor by hand to match.
    new (e) Emitter();
    e->settings = s;
    // settings.seed stays 0 when a seed is drawn, so a clone or a streamed copy draws its own
    // instead of repeating this one.
    e->seed = s.seed ? s.seed : RandomNext();
    e->random = e->seed;
    return e;
}

void DeleteEmitter(Emitter* e)
{
    // Null is accepted, so callers can replace an empty slot without a test.
    if (!e)
        return;
    Free(e->particles);
    e->~Emitter();
    Free(e);
}

// Moves a particle by t seconds of constant acceleration.
void Move(Particle& p, const V3d& a, float t)
{
    // The position must be moved before the velocity, as the formula needs the velocity at the
    // start of the step. With velocity 10, acceleration -10 and t 1 the particle moves 10 - 5 = 5;
    // with the velocity updated first it would move -5.
    p.position = p.position + p.velocity * t + a * (0.5f * t * t);
    p.velocity = p.velocity + a * t;
    p.age += t;
}

// Maps a draw u to 2u - 1, so 0.5 gives 0 and 0.75 gives 0.5. It takes one draw a call, which
// kDrawsPerBirth counts on.
float Spread(uint32_t* random) { return RandomUnit(random) * 2.0f - 1.0f; }

// Random numbers each birth draws: offset (3), velocity (3), life.
constexpr uint64_t kDrawsPerBirth = 7;

// Drops whole births from what is owed while moving the generator as if they had been made, so
// later particles get the same numbers either way.
void SkipBirths(Emitter* e, double births)
{
    // Written as a negation so that NaN returns here too.
    if (!(births > 0.0))
        return;
    // Converting a double beyond the range of uint64_t is undefined, hence the limit just under
    // 2^64.
    const uint64_t n = births < 1.8e19 ? uint64_t(births) : ~uint64_t(0);
    RandomSkip(&e->random, n * kDrawsPerBirth);
    e->due -= births;
    if (!(e->due >= 0.0) || !std::isfinite(e->due))
        e->due = 0.0;  // what a step of no end leaves
}

// --- plug-in callbacks ---------------------------------------------------------

bool Construct(PluginHost* o, int32_t offset, int32_t size)
{
    // Zeroed data is a null emitter pointer, which means "no particle data" everywhere here.
    std::memset(o->PluginData(offset), 0, size_t(size));
    return true;
}

void Destruct(PluginHost* o, int32_t offset, int32_t)
{
    DeleteEmitter(Slot(o, offset));
    Slot(o, offset) = nullptr;
}

// A clone gets the settings but no particles, and starts its random numbers from the beginning. A
// source without an emitter leaves the destination without one.
bool Copy(PluginHost* dst, const PluginHost* src, int32_t offset, int32_t)
{
    const Emitter* s = *static_cast<Emitter* const*>(src->PluginData(offset));
    Emitter* e = nullptr;
    if (s && !(e = NewEmitter(s->settings)))
        return false;
    // The old emitter goes only once the new one exists, so a failed copy leaves the destination
    // untouched.
    DeleteEmitter(Slot(dst, offset));
    Slot(dst, offset) = e;
    return true;
}

// Has to agree with StreamWrite, which writes nothing for an atomic without an emitter.
int32_t StreamSize(const PluginHost* o, int32_t offset, int32_t)
{
    return *static_cast<Emitter* const*>(o->PluginData(offset)) ? kSettingsBytes : 0;
}

bool StreamWrite(Stream* s, int32_t, const PluginHost* o, int32_t offset, int32_t)
{
    const Emitter* e = *static_cast<Emitter* const*>(o->PluginData(offset));
    if (!e)
        return true;
    const ParticleSettings& p = e->settings;
    // The order here is the stream format: StreamRead takes the values back by index, r[0] for
    // rate up to r[16] for endSize.
    const float reals[] = {p.rate, p.life, p.lifeVariation, p.emitterSize.x, p.emitterSize.y, p.emitterSize.z,
                           p.velocity.x, p.velocity.y, p.velocity.z, p.velocityVariation.x, p.velocityVariation.y,
                           p.velocityVariation.z, p.acceleration.x, p.acceleration.y, p.acceleration.z,
                           p.startSize, p.endSize};
    const uint8_t colours[8] = {p.startColour.r, p.startColour.g, p.startColour.b, p.startColour.a,
                                p.endColour.r,   p.endColour.g,   p.endColour.b,   p.endColour.a};
    // Writes the seed from the settings, not the one in use, so a 0 is read back as 0 and draws
    // afresh.
    return s->WriteUInt32(p.maxParticles) && s->WriteReals(reals, 17) && s->Write(colours, 8) == 8 &&
           s->WriteUInt32(p.seed);
}

bool StreamRead(Stream* s, int32_t length, PluginHost* o, int32_t offset, int32_t)
{
    // Tested before anything is read, as the fields have no tags and could not be told apart in a
    // chunk of another size.
    if (length != kSettingsBytes) {
        ReportError("kit stream: particle settings of %d bytes (%d expected)", length, kSettingsBytes);
        return false;
    }
    ParticleSettings p;
    float r[17];
    uint8_t c[8];
    if (!s->ReadUInt32(&p.maxParticles) || !s->ReadReals(r, 17) || s->Read(c, 8) != 8 || !s->ReadUInt32(&p.seed)) {
        ReportError("kit stream: damaged particle settings");
        return false;
    }
    p.rate = r[0], p.life = r[1], p.lifeVariation = r[2];
    p.emitterSize = {r[3], r[4], r[5]};
    p.velocity = {r[6], r[7], r[8]};
    p.velocityVariation = {r[9], r[10], r[11]};
    p.acceleration = {r[12], r[13], r[14]};
    p.startSize = r[15], p.endSize = r[16];
    p.startColour = {c[0], c[1], c[2], c[3]};
    p.endColour = {c[4], c[5], c[6], c[7]};
    if (!Check(p))
        return false;
    Emitter* e = NewEmitter(p);
    if (!e)
        return false;
    // Reached only with valid settings and a new emitter in hand; every failure above keeps the
    // atomic's present one.
    DeleteEmitter(Slot(o, offset));
    Slot(o, offset) = e;
    // The cast holds because these callbacks are registered for ObjectKind::Atomic alone.
    static_cast<Atomic*>(o)->SetPipeline(ParticlePipeline());
    return true;
}

// Scratch of the particle node, kept from frame to frame.
struct DrawScratch {
    std::vector<Im3DVertex, Allocator<Im3DVertex>> vertices;
    std::vector<uint32_t, Allocator<uint32_t>> indices;
};

DrawScratch& Scratch()
{
    static DrawScratch s;
    return s;
}

// Blends each channel and packs them with alpha in the top byte, then red, green and blue. Adding
// 0.5 rounds to nearest: 255 to 0 at t 0.5 is 127.5, packed as 128. t must lie in 0 to 1.
uint32_t Pack(const Rgba& a, const Rgba& b, float t)
{
    auto mix = [t](uint8_t x, uint8_t y) { return uint32_t(float(x) + (float(y) - float(x)) * t + 0.5f) & 255u; };
    return mix(a.a, b.a) << 24 | mix(a.r, b.r) << 16 | mix(a.g, b.g) << 8 | mix(a.b, b.b);
}

// Made by ParticlePipeline and shared by all particle atomics; it may be destroyed elsewhere, so
// it is tested for life before use.
Pipeline* g_pipeline = nullptr;

}  // namespace

bool ParticlesCreate(Atomic* atomic, const ParticleSettings& settings)
{
    const int32_t off = GetPluginOffset(ObjectKind::Atomic, kPluginIdParticles);
    if (!atomic || off < 0) {
        ReportError("particles: the particle plug-in is not attached");
        return false;
    }
    if (!Check(settings))
        return false;
    Emitter* e = NewEmitter(settings);
    if (!e)
        return false;
    // Any particles of the earlier emitter end here with it.
    DeleteEmitter(Slot(atomic, off));
    Slot(atomic, off) = e;
    atomic->SetPipeline(ParticlePipeline());
    return true;
}

bool AtomicHasParticles(const Atomic* atomic) { return EmitterOf(atomic) != nullptr; }

// Points into the emitter, so it holds only until the particle data is replaced or the atomic
// destroyed.
const ParticleSettings* ParticlesGetSettings(const Atomic* atomic)
{
    const Emitter* e = EmitterOf(atomic);
    return e ? &e->settings : nullptr;
}

int ParticlesCount(const Atomic* atomic)
{
    const Emitter* e = EmitterOf(atomic);
    return e ? e->count : 0;
}

// Null until the first birth reserves a store, even with an emitter present. ParticlesAdvance may
// move the store when it grows, so fetch the pointer again after each step.
const Particle* ParticlesGet(const Atomic* atomic)
{
    const Emitter* e = EmitterOf(atomic);
    return e ? e->particles : nullptr;
}

// Shows a drawn seed, which the settings report as 0; putting it in the settings of another
// emitter repeats this one's random numbers.
uint32_t ParticlesSeed(const Atomic* atomic)
{
    const Emitter* e = EmitterOf(atomic);
    return e ? e->seed : 0;
}

// False means refused input or no memory for a birth; in the second case the living have already
// moved.
bool ParticlesAdvance(Atomic* atomic, float seconds)
{
    Emitter* e = EmitterOf(atomic);
    if (!e || !std::isfinite(seconds) || seconds < 0.0f)
        return false;
    const ParticleSettings& s = e->settings;
    // The living move and age; the dead go, the others keep their order.
    int kept = 0;
    for (int i = 0; i < e->count; ++i) {
        Particle p = e->particles[i];
        Move(p, s.acceleration, seconds);
        // Compacts in place: kept never passes i, so no particle is overwritten before it is read.
        if (p.age < p.life)
            e->particles[kept++] = p;
    }
    e->count = kept;
    // Also keeps the division by rate below from meeting 0.
    if (s.rate <= 0.0f)
        return true;
    // Births at times spaced 1 / rate apart; each is moved from its birth to
    // the end of the step.
    Matrix placement = MatrixIdentityValue();
    if (Frame* f = atomic->GetFrame())
        placement = *f->GetLTM();
    // At rate 10 a step of 0.25 s owes 2.5 births. The first leaves 1.5 owed, so it was born 0.15
    // s before the end of the step; the second leaves 0.5, so 0.05 s before. The 0.5 is carried
    // over.
    e->due += double(seconds) * double(s.rate);
    // Births so long ago that even the longest life is over are dead on
    // arrival: they are skipped with their random numbers (kDrawsPerBirth
    // each), so huge steps or rates cost no more than a full emitter.
    const double reach = double(s.rate) * (double(s.life) + double(s.lifeVariation));
    // With rate 10 and life 1 reach is 10. A step of 5 s owes 50, so floor(39) + 1 = 40 are
    // skipped and 10 stay; the oldest of those was born 0.9 s ago and still lives.
    if (e->due - 1.0 >= reach)
        SkipBirths(e, std::floor(e->due - 1.0 - reach) + 1.0);
    while (e->due >= 1.0) {
        // Tested for each birth, as one that is dead on arrival takes no place.
        if (e->count >= int(s.maxParticles)) {
            SkipBirths(e, std::floor(e->due));  // at capacity: none of them is made
            break;
        }
        if (!Reserve(e)) {
            // The births owed are given up, so they don't pile up for the next step; the fraction
            // stays.
            SkipBirths(e, std::floor(e->due));
            return false;
        }
        e->due -= 1.0;
        const float ago = float(e->due / double(s.rate));
        // Braces evaluate from left to right, so x, y and z draw in a fixed order; arguments of a
        // function call would not promise that, and equal seeds could then differ.
        const V3d offset{Spread(&e->random) * s.emitterSize.x, Spread(&e->random) * s.emitterSize.y,
                         Spread(&e->random) * s.emitterSize.z};
        const V3d velocity{s.velocity.x + Spread(&e->random) * s.velocityVariation.x,
                           s.velocity.y + Spread(&e->random) * s.velocityVariation.y,
                           s.velocity.z + Spread(&e->random) * s.velocityVariation.z};
        const float life = s.life + Spread(&e->random) * s.lifeVariation;
        Particle p;
        // The offset takes the frame's translation too, the velocity only its axes. The matrix is
        // the one found at this step, for all births in it.
        p.position = V3dTransformPoint(offset, placement);
        p.velocity = V3dTransformVector(velocity, placement);
        p.life = life;
        // The age starts at 0, so this also sets it to the time since birth.
        Move(p, s.acceleration, ago);
        if (p.age < p.life)
            e->particles[e->count++] = p;
    }
    return true;
}

// Returns the shared pipeline while it lives and builds it again if it was destroyed. After a
// failure it returns null and the next call tries anew.
Pipeline* ParticlePipeline()
{
    if (PipelineIsLive(g_pipeline))
        return g_pipeline;
    g_pipeline = PipelineCreate();
    NodeDefinition* node = FindNodeDefinition("ParticleRender.csl");
    // The order matters: fragments can be added only between lock and unlock, and only an unlocked
    // pipeline runs.
    if (!g_pipeline || !node || !PipelineLock(g_pipeline) || !PipelineAddFragment(g_pipeline, {node}) ||
        !PipelineUnlock(g_pipeline)) {
        PipelineDestroy(g_pipeline);
        g_pipeline = nullptr;
    }
    return g_pipeline;
}

bool ParticleRenderBody(PipelineNode*, const NodeParam* params)
{
    Atomic* atomic = static_cast<Atomic*>(params->data);
    const Emitter* e = EmitterOf(atomic);
    Camera* camera = CameraCurrent();
    Frame* eye = camera ? camera->GetFrame() : nullptr;
    if (!e || !eye || !InRenderUpdate())
        return false;
    // An empty emitter is a success with nothing to draw, and no render state is touched.
    if (e->count == 0)
        return true;
    const Matrix* view = eye->GetLTM();
    V3d right, up;
    // Normalised so that a scaled camera frame doesn't change the size of the quads.
    V3dNormalize(&right, view->right);
    V3dNormalize(&up, view->up);
    const ParticleSettings& s = e->settings;
    DrawScratch& d = Scratch();
    d.vertices.resize(size_t(e->count) * 4);
    d.indices.resize(size_t(e->count) * 6);
    for (int i = 0; i < e->count; ++i) {
        const Particle& p = e->particles[i];
        const float t = p.life > 0.0f ? std::fmin(p.age / p.life, 1.0f) : 1.0f;
        // The sizes are full sides while the corners lie half a side from the centre: from 1 to 3
        // at t 0.5 the side is 2 and half is 1.
        const float half = 0.5f * (s.startSize + (s.endSize - s.startSize) * t);
        const uint32_t argb = Pack(s.startColour, s.endColour, t);
        const V3d r = right * half, u = up * half;
        // Wound to face the camera: (b - a) x (c - a) = up x right points at it.
        const V3d corners[4] = {p.position - r - u, p.position - r + u, p.position + r - u, p.position + r + u};
        const float uv[4][2] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};  // the right vector points to the screen's left
        for (int k = 0; k < 4; ++k) {
            Im3DVertex& v = d.vertices[size_t(i) * 4 + size_t(k)];
            v = Im3DVertex{};
            v.x = corners[k].x, v.y = corners[k].y, v.z = corners[k].z;
            v.argb = argb;
            v.u = uv[k][0], v.v = uv[k][1];
        }
        const uint32_t b = uint32_t(i) * 4;
        // The two triangles share the edge b + 1 to b + 2 and are wound alike. Particle 2 has b =
        // 8 and gives 8, 9, 10 and 10, 9, 11.
        const uint32_t tri[6] = {b, b + 1, b + 2, b + 2, b + 1, b + 3};
        std::memcpy(&d.indices[size_t(i) * 6], tri, sizeof tri);
    }
    // The texture of the geometry's first material, as the material says.
    Raster* raster = nullptr;
    Texture* texture = nullptr;
    if (Geometry* g = atomic->GetGeometry())
        if (Material* m = g->GetMaterial(0))
            texture = m->GetTexture();
    if (texture)
        raster = texture->GetRaster();
    // Set even when null, or the quads would take the texture of an earlier draw.
    RenderStateSet(rsTextureRaster, reinterpret_cast<intptr_t>(raster));
    if (raster) {
        RenderStateSet(rsTextureFilter, int32_t(texture->FilterMode()));
        RenderStateSet(rsTextureAddressU, int32_t(texture->AddressingU()));
        RenderStateSet(rsTextureAddressV, int32_t(texture->AddressingV()));
    }
    // Saved here and put back after the draw, whether or not that succeeds. The texture states are
    // left as set.
    intptr_t alpha = 0;
    RenderStateGet(rsVertexAlphaEnable, alpha);
    RenderStateSet(rsVertexAlphaEnable, 1);
    // Points into the scratch vectors, which must not be resized before the submit.
    DrawCall call;
    call.prim = PrimType::TriList;
    call.vertices = d.vertices.data();
    call.numVertices = int32_t(d.vertices.size());
    call.indices = d.indices.data();
    call.numIndices = int32_t(d.indices.size());
    // 65535 particles make 262140 vertices, too many for 16-bit indices.
    call.indexSize = 4;
    call.textured = raster != nullptr;
    const bool ok = SubmitDraw3D(call);
    RenderStateSet(rsVertexAlphaEnable, alpha);
    return ok;
}

bool ParticlesPluginAttach()
{
    // Reserves room for just a pointer, so atomics without particles pay little. The stream
    // callbacks are registered only if the data was.
    return RegisterPlugin(ObjectKind::Atomic, int32_t(sizeof(Emitter*)), kPluginIdParticles, Construct, Destruct,
                          Copy) >= 0 &&
           RegisterPluginStream(ObjectKind::Atomic, kPluginIdParticles, StreamRead, StreamWrite, StreamSize) >= 0;
}

}  // namespace kit
