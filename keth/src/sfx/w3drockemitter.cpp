/*
 * Throws rock fragments along paths worked out from their age and draws each with a short tail. An
 * emitter asks the shared pool for the fragments due in a frame, and EmitParticle gives each one a
 * start, velocity, size and fall from random draws. After that Update finds the age, PreRender
 * turns it into a position and tail points, and Render draws them, so the three need to run in
 * that order. Fragments reach their tail texture through the owner, so the owner kills them before
 * it goes. The steam command toggles one such emitter.
 */
#include "sfx/w3drockemitter.h"

#include "sfx/kefxpools.h"
#include "sfx/kefxresources.h"
#include "sfx/kefxtime.h"
#include "sfx/kelasteffect.h"

#include "bkcommand.h"
#include "bklink.h"
#include "bkrandom.h"
#include "w3dcamera.h"
#include "w3drenderutils.h"
#include "w3dtimedquad.h"
#include "wbillboardbase.h"
#include "wcollision.h"
#include "wrenderer.h"
#include "wscene.h"

#include <new>

BK_LINK_HOOK(w3drockemitter)

BK_IMPLEMENT_CLASS(W3dRockParticlesEmitter, W3dParticlesEmitter)

namespace {

constexpr float kEarthFall = 9.81f;

}  // namespace

void FragmentParams::Init()
{
    rate = 10.0f;
    boxA = {-4.0f, -4.0f, -4.0f};
    boxB = {4.0f, 4.0f, 4.0f};
    lifetime = KeFxTicks(2.0);
    speed = 1500.0f;
    size = 40.0f;
    spare = 0.6f;
    firstColour = {255, 255, 255, 255};
    secondColour = {255, 255, 255, 255};
    textures = {"EX_FRAG_TEX"};
}

// --- one fragment -------------------------------------------------------------------

FragmentEffect::FragmentEffect()
{
    m_quad = new (std::nothrow) WBillboardBase();
    if (m_quad) {
        BkRefCounted::AddRef(m_quad);
        m_quad->SetColor(255, 255, 255, 255);
    }
}

FragmentEffect::~FragmentEffect()
{
    if (m_quad) {
        m_quad->RemoveFromWorld(m_quad->GetWorld());
        BkRefCounted::Release(m_quad);
    }
    m_quad = nullptr;
}

// Computed afresh from the start point, so no error builds up between frames and the tail can ask
// for past moments. The fall has no factor of one half: with m_gravity 50 it is 490.5 t^2, so a
// fragment leaving upwards at 1500 peaks after about 1.53 s.
kit::V3d FragmentEffect::PositionAt(double t) const
{
    const float s = float(t);
    return {m_start.x + m_velocity.x * s, m_start.y + s * (m_velocity.y - s * m_gravity * kEarthFall),
            m_start.z + m_velocity.z * s};
}

void FragmentEffect::Update()
{
    if (m_dead) {
        m_age = m_lifetime + 1;
    } else {
        m_age = W3dGameNow() - m_birth;
        if (m_age > m_lifetime)
            Stop();
    }
    // Emptied for a flying fragment too, so that a frame without PreRender does not draw the tail
    // of an earlier one.
    m_tailCount = 0;
}

void FragmentEffect::PreRender()
{
    if (m_dead || !m_quad)
        return;
    const double t = W3dTicksToSeconds(m_age);
    const kit::V3d here = PositionAt(t);
    m_quad->SetPosition(here);
    // The tail: here, then where the fragment was 0.05 s apart back to 0.2 s,
    // never before its start.
    m_tailCount = 0;
    // At t = 0.12 the points lie at 0.12, 0.07, 0.02, 0 and 0 s: a young fragment's tail bunches
    // up at its start.
    for (int k = 0; k < kTailPoints; ++k) {
        const double back = t - double(k) * kTailStep;
        m_tail[m_tailCount++] = PositionAt(back > 0.0 ? back : 0.0);
    }
    m_quad->FaceCamera();
}

void FragmentEffect::Render()
{
    auto* owner = static_cast<W3dRockParticlesEmitter*>(m_owner);
    kit::Raster* raster = owner ? KeFxRaster(owner->GetTailTexture()) : nullptr;
    const kit::Rgba white{255, 255, 255, 255};
    // Five points give four segments, whose offsets 0, 0.25, 0.5 and 0.75 with a length of 0.25
    // each span one whole unit between them.
    for (int a = 0; a + 1 < m_tailCount; ++a)
        W3dDrawCrossQuadBeam(m_tail[a], m_tail[a + 1] - m_tail[a], 0.2f * m_size, raster, white, nullptr,
                             float(a) * 0.25f, 0.25f);
    if (!m_dead && m_quad)
        m_quad->Render();
}

void FragmentEffect::Stop()
{
    // The quad leaves its world but its reference stays, so the pooled fragment can fly again with
    // the same quad.
    if (m_quad)
        m_quad->RemoveFromWorld(m_quad->GetWorld());
    m_owner = nullptr;
    m_dead = 1;
}

// --- the emitter ---------------------------------------------------------------------

W3dRockParticlesEmitter::W3dRockParticlesEmitter()
{
    m_sphere.radius = 600.0f;
    m_tailTexture = KeFxTexture(kTailTexture);
    // The pool's fragments are made at start-up, before the game's textures
    // are described: they take their texture from the emitter that throws them.
    m_fragmentTexture = KeFxTexture(kFragmentTexture);
}

W3dRockParticlesEmitter* W3dRockParticlesEmitter::Create()
{
    return W3dFinishEmitter(new (std::nothrow) W3dRockParticlesEmitter());
}

W3dRockParticlesEmitter::~W3dRockParticlesEmitter()
{
    // No fragment may outlive its owner in the pool.
    W3dRockParticlesEmitter::KillParticles();
    // Released after the fragments are killed, since Render fetches the tail texture through the
    // owner.
    KeFxRelease(m_tailTexture);
    KeFxRelease(m_fragmentTexture);
}

void W3dRockParticlesEmitter::SetParameters(const FragmentParams* params)
{
    if (m_params || !params)
        return;
    // The record is read again at each emission, so a later change to its rate, speed or box takes
    // effect, while the two colours stay as copied here.
    m_params = params;
    m_firstColour = params->firstColour;
    m_secondColour = params->secondColour;
}

void W3dRockParticlesEmitter::Update()
{
    if (!m_emitting || !m_params)
        return;
    const BkUInt32 due = CountDue(m_params->rate);
    if (FragmentPool* pool = KeGetFragmentPool())
        pool->Take(due, this);
}

void W3dRockParticlesEmitter::EmitParticle(W3dParticleElement* element)
{
    auto* fragment = static_cast<FragmentEffect*>(element);
    WBillboardBase* quad = fragment->m_quad;
    // A pooled fragment may last have flown in another world, or in none, so its quad is first
    // moved to this emitter's world.
    if (quad && quad->GetWorld() != GetWorld()) {
        quad->RemoveFromWorld(quad->GetWorld());
        quad->AddToWorld(GetWorld());
    }
    StartElement(fragment, m_params ? m_params->lifetime : 0);
    fragment->m_tailCount = 0;
    if (!m_params)
        return;
    // One draw sizes the fragment and weighs its fall: larger ones fall harder.
    const float d = BkRandom::DrawUniform();
    // A draw of 0.5 with size 40 and gravity scale 100 gives a scale of 20 and m_gravity 75. A
    // draw of 0 still gives 50, half the pull that a draw of 1 gets.
    fragment->m_size = d * m_params->size;
    fragment->m_gravity = (d + 1.0f) * 0.5f * m_params->gravityScale;
    fragment->m_start = PointInBox(m_params->boxA, m_params->boxB, WorldPosition());
    const float vx = BkRandom::DrawUniform();
    const float vy = BkRandom::DrawUniform();
    const float vz = BkRandom::DrawUniform();
    // With speed 1500 and draws from 0 to 1, the sideways parts stay within 750 either way and the
    // upward part between 0 and 1500, so no fragment starts downwards.
    fragment->m_velocity = {(vx - 0.5f) * m_params->speed, vy * m_params->speed, (vz - 0.5f) * m_params->speed};
    if (quad) {
        quad->SetTexture(m_fragmentTexture);
        quad->SetColor(255, 255, 255, 255);
        quad->m_scale = {fragment->m_size, fragment->m_size, fragment->m_size};
        quad->SetPosition(fragment->m_start);
    }
}

void W3dRockParticlesEmitter::KillParticles()
{
    if (FragmentPool* pool = KeGetFragmentPool())
        pool->KillParticles(this);
}

// --- the steam command -------------------------------------------------------------

namespace {

// The command's emitter, while it lives in the running stage.
KeLastEffect g_steam;

// Its record, which must outlive it: the defaults, at 20 fragments a second,
// falling as the explosions' fragments do.
const FragmentParams* SteamParams()
{
    // One static record, refilled at each call, so the pointer the emitter keeps stays valid. Init
    // leaves the gravity scale alone, hence its own line below.
    static FragmentParams params;
    params.Init();
    params.rate = 20.0f;
    params.gravityScale = 100.0f;
    return &params;
}

const kit::V3d kSteamPlace{-200.0f, 1300.0f, 10.0f};

}  // namespace

BK_COMMAND(CmdSteam, "steam", "18 !")
{
    WRenderer* renderer = WRenderer::Get();
    W3dCamera* camera = renderer ? renderer->CurrentCamera() : nullptr;
    WScene* scene = camera ? camera->GetScene() : nullptr;
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    // A second call takes the emitter away instead of adding another. This comes before the test
    // of the root, so it works without a camera or scene.
    if (W3dNode* steam = g_steam.Get()) {
        g_steam.Clear();
        if (W3dNode* parent = steam->GetParent())
            parent->RemoveChild(steam);  // may delete it
        return 1;
    }
    if (!root)
        return 0;
    W3dRockParticlesEmitter* emitter = W3dRockParticlesEmitter::Create();
    if (!emitter)
        return 0;
    emitter->SetParameters(SteamParams());
    root->AddChild(emitter, root->GetFrame());
    const float h = W3dGetGroundHeightAt(scene, kSteamPlace, 0.0f, emitter);
    // The place's own height of 1300 serves the ground query and is then replaced by its result.
    emitter->SetWorldPosition({kSteamPlace.x, h, kSteamPlace.z});
    // Switched on last, because EmitParticle places fragments about the emitter's world position.
    emitter->SetEmitting(1);
    g_steam.Set(emitter);
    return 1;
}
