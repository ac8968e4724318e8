/*
 * Emits smoke and gravity particles into the shared pools. Update turns the time since
 * m_emissionStart into a number of particles due, and the pool's Take calls back EmitParticle to
 * set up the elements it hands out. From then on the pool ages and draws them, asking their owner,
 * the emitter, whether it is visible. Because of that link, leaving the world or being destroyed
 * must stop the emitter's particles. The auto-stop kinds emit for a set duration and then leave
 * their parent; the no-cull kind emits in bursts on request.
 */
#include "w3dparticlesemitter.h"

#include "bkcommand.h"
#include "bkconvert.h"
#include "bklink.h"
#include "bkrandom.h"
#include "bkstopwatch.h"
#include "grballisticsprite.h"
#include "w3dobject.h"
#include "w3dparticlepools.h"
#include "w3dplugins.h"
#include "w3drenderutils.h"
#include "w3dscenehooks.h"
#include "w3dtimedquad.h"
#include "w3dvisibilityclump.h"
#include "wbillboardbase.h"
#include "wtexturemanager.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/texture.h"
#include "kit/world.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

BK_LINK_HOOK(w3dparticlesemitter)

BK_IMPLEMENT_CLASS(W3dParticlesEmitter, W3dNode)
BK_IMPLEMENT_CLASS(W3dSmokeParticlesEmitter, W3dParticlesEmitter)
BK_IMPLEMENT_CLASS(W3dSmokeParticlesEmitterAutoStop, W3dSmokeParticlesEmitter)
BK_IMPLEMENT_CLASS(W3dSmokeParticlesEmitterNoCull, W3dSmokeParticlesEmitter)
BK_IMPLEMENT_CLASS(W3dGravityParticlesEmitter, W3dParticlesEmitter)
BK_IMPLEMENT_CLASS(W3dGravityParticlesEmitterAutoStop, W3dGravityParticlesEmitter)

namespace {

constexpr double kPi = 3.14159265358979323846;

// While this is null the gravity command behaves as if the stage had no hero.
W3dHeroNodeQuery g_heroNodeQuery = nullptr;

}  // namespace

// --- the pools' view of emitters ----------------------------------------------

BkInt32 W3dParticleOwnerVisible(const W3dParticlesEmitter* owner) { return owner ? owner->m_visible : 0; }

void W3dParticleFill(W3dParticlesEmitter* emitter, W3dParticleElement* element)
{
    emitter->EmitParticle(element);
}

// --- the abstract emitter -------------------------------------------------------

W3dParticlesEmitter::W3dParticlesEmitter() { m_clump = W3dCreateVisibilityClump(this, m_sphere); }

// Runs after the derived destructors, which have already stopped the particles: from here a
// virtual KillParticles would no longer reach the derived version.
W3dParticlesEmitter::~W3dParticlesEmitter()
{
    RemoveAllChildren();
    W3dDestroyVisibilityClump(m_clump);
    m_clump = nullptr;
}

kit::Frame* W3dParticlesEmitter::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

kit::World* W3dParticlesEmitter::GetWorld() const { return m_clump ? m_clump->GetWorld() : nullptr; }

void W3dParticlesEmitter::AddToWorld()
{
    W3dObjectAddToWorld(this, m_clump);
    // Time spent outside the world must not count, or the first update would ask for all of it at
    // once.
    m_emissionStart = W3dGameNow();
}

void W3dParticlesEmitter::AddToWorldAndStart()
{
    // The qualified call runs this class's step whatever a derived class overrides, so an override
    // of AddToWorld can call this function without recursing.
    W3dParticlesEmitter::AddToWorld();
    SetEmitting(1);
}

void W3dParticlesEmitter::RemoveFromWorld()
{
    // The particles' quads join the world on their own in EmitParticle, so taking out the clump
    // would not take them along.
    KillParticles();
    W3dObjectRemoveFromWorld(this, m_clump);
}

void W3dParticlesEmitter::SetEmitting(BkInt32 on)
{
    // Only the change from off to on restarts the clock, together with the count that CountDue
    // compares against it. Repeating SetEmitting(1) on a running emitter therefore changes
    // nothing.
    if (on && !m_emitting) {
        m_emissionStart = W3dGameNow();
        m_emitted = 0;
    }
    m_emitting = on;
}

// Works from the total since the start, not from frame times, so fractions of a particle carry
// over. At 80 per second, 0.04 s make 3.2 due and the answer is 3; at 0.0625 s 5 are due and the
// answer is 2. m_emitted counts what was asked for, whether or not the pool had room.
BkUInt32 W3dParticlesEmitter::CountDue(float rate)
{
    // The negated test also answers 0 for a rate that is NaN.
    if (!(rate > 0.0f))
        return 0;
    const double seconds = W3dTicksToSeconds(W3dGameNow() - m_emissionStart);
    const double due = seconds * double(rate);
    // Catches a total that lies behind the count, as after a clock restart; the difference below
    // would be negative and must not be cast to unsigned.
    if (!(due >= double(m_emitted)))
        return 0;
    // However long the pause, the count stays a count: the pool bounds it.
    const double room = double(std::numeric_limits<BkUInt32>::max() - m_emitted);
    const double n = std::floor(due - double(m_emitted));
    // The clamp comes before the cast, since converting a double too large for the type is
    // undefined; it also keeps m_emitted from wrapping.
    const BkUInt32 count = n >= room ? BkUInt32(room) : BkUInt32(n);
    m_emitted += count;
    return count;
}

kit::Texture* W3dParticlesEmitter::PickTexture(const std::vector<kit::Texture*>& textures)
{
    // Drawn before the empty check, so the random sequence advances by one with or without
    // textures.
    const float u = BkRandom::DrawUniform();
    if (textures.empty())
        return nullptr;
    // With 4 textures a draw of 0.6 gives 2.4, so index 2. A draw of exactly 1 would give 4, which
    // the next line brings back to 3.
    size_t i = size_t(double(textures.size()) * double(u));
    return textures[i < textures.size() ? i : textures.size() - 1];
}

kit::V3d W3dParticlesEmitter::PointInBox(const kit::V3d& a, const kit::V3d& b, const kit::V3d& origin)
{
    // Separate statements fix the order of the draws as x, y, z. The corners may come in either
    // order: a.x = 2, b.x = 6 and a draw of 0.25 give 5 before the origin is added.
    const float x = BkRandom::DrawUniform();
    const float y = BkRandom::DrawUniform();
    const float z = BkRandom::DrawUniform();
    return {b.x + (a.x - b.x) * x + origin.x, b.y + (a.y - b.y) * y + origin.y, b.z + (a.z - b.z) * z + origin.z};
}

kit::V3d W3dParticlesEmitter::WorldPosition()
{
    kit::Frame* frame = GetFrame();
    return frame ? frame->GetLTM()->pos : kit::V3d{};
}

void W3dParticlesEmitter::StartElement(W3dParticleElement* element, BkInt64 lifetime)
{
    element->m_age = 0;
    // An element left marked finished could be freed by the pool's next Update. The owner set
    // below is what lets the pool draw the element and KillParticles find it.
    element->m_dead = 0;
    element->m_lifetime = lifetime;
    element->m_owner = this;
    element->m_birth = W3dGameNow();
}

void W3dParticlesEmitter::AddTextures(std::vector<kit::Texture*>& textures, const std::vector<std::string>& names)
{
    WTextureManager* manager = WTextureManager::Get();
    // Names that yield no texture are skipped, so the list may end up shorter than the names, or
    // empty. Each entry added here is matched by one Destroy in ReleaseTextures.
    for (const std::string& name : names)
        if (kit::Texture* texture = manager ? manager->GetTexture(name.c_str()) : nullptr)
            textures.push_back(texture);
}

void W3dParticlesEmitter::ReleaseTextures(std::vector<kit::Texture*>& textures)
{
    for (kit::Texture* texture : textures)
        texture->Destroy();
    textures.clear();
}

// Puts the quad in `world` unless it is there already.
static void JoinWorld(WBillboardBase* quad, kit::World* world)
{
    if (!quad || quad->GetWorld() == world)
        return;
    // A pooled quad may last have served an emitter in another world, so it leaves that one before
    // joining this one.
    quad->RemoveFromWorld(quad->GetWorld());
    quad->AddToWorld(world);
}

// --- smoke -----------------------------------------------------------------------

W3dSmokeParticlesEmitter* W3dSmokeParticlesEmitter::Create()
{
    return W3dFinishEmitter(new (std::nothrow) W3dSmokeParticlesEmitter());
}

W3dSmokeParticlesEmitter::~W3dSmokeParticlesEmitter()
{
    // No particle may outlive its owner in the pool.
    W3dSmokeParticlesEmitter::KillParticles();
    ReleaseTextures(m_textures);
}

void W3dSmokeParticlesEmitter::SetParameters(const W3dSmokeEmitterParams& params)
{
    m_params = params;
    // The list belongs to the caller, so the stored copy must not keep pointing at it.
    m_params.textures = nullptr;
    // The record's list takes the place of the previous one: an emitter set
    // up again for every burst keeps one entry per name.
    ReleaseTextures(m_textures);
    if (params.textures)
        AddTextures(m_textures, *params.textures);
    // The orientation counts only when both node and matrix are given. The matrix is copied, so
    // the caller's need not outlive the call.
    m_hasOrientation = params.orientationNode && params.orientationMatrix ? 1 : 0;
    if (m_hasOrientation)
        m_orientation = *params.orientationMatrix;
    m_params.orientationNode = nullptr;  // only its presence counts
    m_params.orientationMatrix = nullptr;
}

void W3dSmokeParticlesEmitter::EmitDue()
{
    // Counted even when there is no pool, so particles due meanwhile are dropped instead of
    // arriving later in one burst.
    const BkUInt32 n = CountDue(m_params.rate);
    if (W3dSmokeParticlePool* pool = W3dGetSmokeParticlePool())
        pool->Take(n, this);
}

void W3dSmokeParticlesEmitter::Update()
{
    if (m_emitting)
        EmitDue();
}

void W3dSmokeParticlesEmitter::EmitAt(W3dParticleElement* element, const kit::V3d& origin)
{
    // The cast holds because this emitter takes its elements from the smoke pool alone.
    auto* holder = static_cast<W3dTimedQuadHolder*>(element);
    JoinWorld(holder->m_quad, GetWorld());
    StartElement(holder, m_params.lifetime);
    kit::Texture* texture = PickTexture(m_textures);
    if (holder->m_quad)
        holder->m_quad->SetTexture(texture);
    holder->m_startPosition = PointInBox(m_params.boxA, m_params.boxB, origin);
    // Two independent phases over a full turn keep particles born together from swaying in step; a
    // draw of 0.25 gives about 1.57.
    holder->m_swayPhaseX = float(double(BkRandom::DrawUniform()) * 2.0 * kPi);
    holder->m_swayPhaseZ = float(double(BkRandom::DrawUniform()) * 2.0 * kPi);
    holder->m_rise = m_params.rise;
    holder->m_size = m_params.size;
    holder->m_growth = m_params.growth;
    holder->m_swayFrequency = m_params.swayFrequency;
    holder->m_swayAmplitude = m_params.swayAmplitude;
    holder->m_colourStart = m_params.colourStart;
    holder->m_colourEnd = m_params.colourEnd;
}

void W3dSmokeParticlesEmitter::EmitParticle(W3dParticleElement* element) { EmitAt(element, WorldPosition()); }

void W3dSmokeParticlesEmitter::KillParticles()
{
    if (W3dSmokeParticlePool* pool = W3dGetSmokeParticlePool())
        pool->KillParticles(this);
}

// --- smoke, auto-stop ------------------------------------------------------------

W3dSmokeParticlesEmitterAutoStop* W3dSmokeParticlesEmitterAutoStop::Create()
{
    return W3dFinishEmitter(new (std::nothrow) W3dSmokeParticlesEmitterAutoStop());
}

void W3dSmokeParticlesEmitterAutoStop::SetParameters(const W3dSmokeEmitterAutoStopParams& params)
{
    m_duration = params.duration;
    W3dSmokeParticlesEmitter::SetParameters(params);
}

// The auto-stop step of both kinds: emit while within the duration, stop
// emitting after it, and leave the parent once the last particle has died.
template <class Emitter>
static void AutoStopUpdate(Emitter* emitter, BkInt64 duration, BkInt64 lifetime)
{
    // Switching emission off leaves m_emissionStart alone, so this time runs on while the last
    // particles live.
    const BkInt64 elapsed = W3dGameNow() - emitter->m_emissionStart;
    // Added in double and saturated, so large values cannot overflow. With a duration of 0.25 s
    // and a lifetime of 1.2 s, emission ends after 0.25 s and the emitter leaves after 1.45 s,
    // when a particle born at the last moment has had its full time.
    const BkInt64 end = BkSaturateToInt64(double(duration) + double(lifetime));
    if (elapsed <= end) {
        if (elapsed > duration)
            emitter->SetEmitting(0);
        else
            emitter->EmitDue();
        return;
    }
    if (W3dNode* parent = emitter->GetParent())
        parent->RemoveChild(emitter);  // may delete the emitter: nothing after this
}

void W3dSmokeParticlesEmitterAutoStop::Update() { AutoStopUpdate(this, m_duration, m_params.lifetime); }

// --- smoke, no culling -----------------------------------------------------------

W3dSmokeParticlesEmitterNoCull* W3dSmokeParticlesEmitterNoCull::Create()
{
    return W3dFinishEmitter(new (std::nothrow) W3dSmokeParticlesEmitterNoCull());
}

// The pool draws by m_visible, so setting it here shows bursts placed away from the emitter's own
// clump. The inherited Update is not called, so nothing is emitted by rate.
void W3dSmokeParticlesEmitterNoCull::Update() { m_visible = 1; }

void W3dSmokeParticlesEmitterNoCull::EmitParticle(W3dParticleElement* element) { EmitAt(element, m_burstPosition); }

void W3dSmokeParticlesEmitterNoCull::EmitBurst(BkUInt32 count, const kit::V3d& position)
{
    // Must be set before Take, which runs EmitParticle for each element before it returns.
    m_burstPosition = position;
    // A crowded pool fills fewer than asked: with 95 live, a request for 10 stops the 7 oldest and
    // fills 7.
    if (W3dSmokeParticlePool* pool = W3dGetSmokeParticlePool())
        pool->Take(count, this);
}

// --- gravity ---------------------------------------------------------------------

W3dGravityParticlesEmitter* W3dGravityParticlesEmitter::Create()
{
    return W3dFinishEmitter(new (std::nothrow) W3dGravityParticlesEmitter());
}

W3dGravityParticlesEmitter::~W3dGravityParticlesEmitter()
{
    W3dGravityParticlesEmitter::KillParticles();
    ReleaseTextures(m_textures);
}

void W3dGravityParticlesEmitter::SetParameters(const W3dGravityEmitterParams& params)
{
    m_params = params;
    AddTextures(m_textures, params.textures);
}

void W3dGravityParticlesEmitter::EmitDue()
{
    const BkUInt32 n = CountDue(m_params.rate);
    if (GrBallisticSpritePool* pool = GrGetBallisticSpritePool())
        pool->Take(n, this);
}

void W3dGravityParticlesEmitter::Update()
{
    if (m_emitting)
        EmitDue();
}

void W3dGravityParticlesEmitter::EmitParticle(W3dParticleElement* element)
{
    auto* sprite = static_cast<GrBallisticSprite*>(element);
    JoinWorld(sprite->m_billboard, GetWorld());
    StartElement(sprite, m_params.lifetime);
    kit::Texture* texture = PickTexture(m_textures);
    if (sprite->m_billboard)
        sprite->m_billboard->SetTexture(texture);
    kit::Frame* frame = GetFrame();
    // Without a frame the particle starts from the unrotated axes chosen below.
    const kit::Matrix* world = frame ? frame->GetLTM() : nullptr;
    sprite->m_startPosition = PointInBox(m_params.boxA, m_params.boxB, world ? world->pos : kit::V3d{});
    // One draw serves all three axes, so the sprite keeps its proportions; between 1 and 10, a
    // draw of 0.5 gives 5.5.
    const float s = m_params.sizeMin + (m_params.sizeMax - m_params.sizeMin) * BkRandom::DrawUniform();
    if (sprite->m_billboard)
        sprite->m_billboard->m_scale = {s, s, s};
    // A direction in a square cone about the at axis.
    const float u = 2.0f * BkRandom::DrawUniform() - 1.0f;
    const float v = 2.0f * BkRandom::DrawUniform() - 1.0f;
    const float angle = m_params.coneMin + (m_params.coneMax - m_params.coneMin) * BkRandom::DrawUniform();
    // The angle is measured along one side of the square, not to its corner: 45 degrees give a
    // spread of 1, and u = v = 1 then points about 54.7 degrees off the axis. Towards 90 degrees
    // the tangent grows without bound.
    const float spread = float(std::tan(double(angle) * kPi / 180.0));
    const kit::V3d right = world ? world->right : kit::V3d{1.0f, 0.0f, 0.0f};
    const kit::V3d up = world ? world->up : kit::V3d{0.0f, 1.0f, 0.0f};
    const kit::V3d at = world ? world->at : kit::V3d{0.0f, 0.0f, 1.0f};
    kit::V3d d = at + spread * (u * right + v * up);
    // Makes the speed independent of the spread; otherwise that corner direction would fly about
    // 1.73 times as fast as one along the axis.
    kit::V3dNormalize(&d, d);
    sprite->m_velocity = d * m_params.speed;
    sprite->m_colourStart = m_params.colourStart;
    sprite->m_colourEnd = m_params.colourEnd;
}

void W3dGravityParticlesEmitter::KillParticles()
{
    if (GrBallisticSpritePool* pool = GrGetBallisticSpritePool())
        pool->KillParticles(this);
}

// --- gravity, auto-stop ----------------------------------------------------------

W3dGravityParticlesEmitterAutoStop* W3dGravityParticlesEmitterAutoStop::Create()
{
    return W3dFinishEmitter(new (std::nothrow) W3dGravityParticlesEmitterAutoStop());
}

// The gravity parameters carry no duration, so m_duration is set on the emitter itself, as the
// command below does.
void W3dGravityParticlesEmitterAutoStop::Update() { AutoStopUpdate(this, m_duration, m_params.lifetime); }

// --- the test command ------------------------------------------------------------

void W3dSetHeroNodeQuery(W3dHeroNodeQuery query) { g_heroNodeQuery = query; }
W3dHeroNodeQuery W3dGetHeroNodeQuery() { return g_heroNodeQuery; }

// Throws a quarter second of gravity particles from the hero: about 20 at 80 per second, each
// living 1.2 s. The emitter then removes itself through its auto-stop update.
BK_COMMAND(CmdGravity, "gravity", "51 !")
{
    (void)args;
    W3dNode* hero = g_heroNodeQuery ? g_heroNodeQuery() : nullptr;
    if (!hero) {
        std::printf("gravity: no hero in the current stage\n");
        return 0;
    }
    W3dGravityParticlesEmitterAutoStop* emitter = W3dGravityParticlesEmitterAutoStop::Create();
    if (!emitter)
        return 0;
    const double frequency = double(BkCounterFrequency);
    W3dGravityEmitterParams params;
    params.rate = 80.0f;
    // Seconds times the counter frequency give ticks, the unit in which elements are aged.
    params.lifetime = BkSaturateToInt64(1.2 * frequency);
    params.speed = 300.0f;
    params.gravity = 100.0f;
    params.coneMin = 45.0f;
    params.coneMax = 70.0f;
    params.sizeMin = 1.0f;
    params.sizeMax = 10.0f;
    params.colourStart = {255, 60, 60, 255};
    params.colourEnd = {200, 100, 200, 0};
    params.textures = {"LENS1_TEX"};
    emitter->SetParameters(params);
    emitter->m_duration = BkSaturateToInt64(0.25 * frequency);
    // Until the hero accepts it the emitter belongs to this function, hence the delete on refusal.
    if (!hero->AddChild(emitter, hero->GetFrame())) {
        delete emitter;
        return 0;
    }
    // Started last, so the clock begins once the emitter is attached.
    emitter->SetEmitting(1);
    return 1;
}
