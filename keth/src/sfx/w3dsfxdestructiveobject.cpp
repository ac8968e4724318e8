/*
 * Plays a collapse as one node that builds its particle emitters once and then places them by a
 * clock. Setup turns size, energy and duration into emitter records and hangs the emitters under
 * the node's frame. AddToWorld starts the clock; Update works out from the elapsed time where the
 * drifting emitters stand, when the late smoke joins and when the node leaves its parent. Setup
 * has to come before the first Update, since m_duration is zero until then. Two console commands
 * run the effect at the hero's position.
 */
#include "sfx/w3dsfxdestructiveobject.h"

#include "sfx/kefxresources.h"
#include "sfx/kesfxcreate.h"
#include "sfx/kefxtime.h"
#include "sfx/w3dsmokegravityemitter.h"

#include "camera/kecamera.h"

#include "bkcommand.h"
#include "bklink.h"
#include "gractor.h"
#include "grspy.h"
#include "w3dobject.h"
#include "w3dtimedquad.h"
#include "w3dvisibilityclump.h"
#include "wscene.h"

#include "kit/clump.h"
#include "kit/frame.h"

#include <new>
#include <vector>

BK_LINK_HOOK(w3dsfxdestructiveobject)

BK_IMPLEMENT_CLASS(W3dSfxDestructiveObject, W3dNode)

namespace {

// The late smoke joins at this share of T.
constexpr double kLateSmokeShare = 0.2;
// The side clouds start this share of W out and drift apart by W per second.
constexpr float kSideOffset = 0.3f;
// The upper debris source starts at 0.9H and sinks by 0.1H per second.
constexpr float kDebrisHeight = 0.9f;
constexpr float kDebrisSink = 0.1f;

// n % of T, in whole ticks (0 <= n <= 100): the hundredths and the rest
// apart, so that a long (or saturated) T does not wrap round.
BkInt64 PercentOf(BkInt64 duration, BkInt64 n) { return duration / 100 * n + duration % 100 * n / 100; }

// A smoke record; the gravity emitters take the same fields and their fall.
W3dSmokeGravityEmitterParams Record(const std::vector<std::string>& textures, float rate, const kit::V3d& boxA,
                                    const kit::V3d& boxB, double lifetime, float rise, float sway, float size,
                                    float growth, BkUInt8 alphaStart, BkUInt8 alphaEnd, BkInt64 emission)
{
    W3dSmokeGravityEmitterParams p;
    // Only a pointer to the caller's vector is kept, so the vector must be a named one that
    // outlives the record, not a temporary.
    p.textures = &textures;
    p.rate = rate;
    p.boxA = boxA;
    p.boxB = boxB;
    p.lifetime = KeFxTicks(lifetime);
    p.rise = rise;
    p.swayAmplitude = sway;
    p.swayFrequency = 0.6f;
    p.size = size;
    p.growth = growth;
    p.colourStart = {255, 255, 255, alphaStart};
    p.colourEnd = {255, 255, 255, alphaEnd};
    p.duration = emission;
    p.gravity = -9.81f;
    p.fallScale = 20.0f;
    return p;
}

}  // namespace

void DestructiveObjectParams::Init()
{
    size[0] = 200.0f;
    size[1] = 500.0f;
    size[2] = 200.0f;
    duration = KeFxTicks(7.0);
    energy = 1.0f;
    smokeTexture = "DE_SMOKE_TEX";
    deepSandTexture = "DE_DEEPSAND_SMOKE_TEX";
    fragmentTexture = "DE_FRAG_TEX";
    withSmoke = 1;
    withDeepSand = 1;
    withFragments = 1;
    withLateSmoke = 1;
}

W3dSfxDestructiveObject* W3dSfxDestructiveObject::Create()
{
    auto* node = new (std::nothrow) W3dSfxDestructiveObject();
    if (!node)
        return nullptr;
    if (!node->m_clump || !node->Init()) {
        delete node;
        return nullptr;
    }
    return node;
}

W3dSfxDestructiveObject::W3dSfxDestructiveObject() { m_clump = W3dCreateVisibilityClump(this, m_sphere); }

W3dSfxDestructiveObject::~W3dSfxDestructiveObject()
{
    // The children hang under the clump's frame, so they are taken off while that frame still
    // exists. The node's own references go last and keep the emitters alive until then.
    RemoveAllChildren();
    W3dDestroyVisibilityClump(m_clump);
    m_clump = nullptr;
    for (auto*& smoke : m_smoke)
        KeFxDrop(smoke);
    KeFxDrop(m_lateSmoke);
    for (auto*& sand : m_sand)
        KeFxDrop(sand);
    for (auto*& debris : m_debris)
        KeFxDrop(debris);
}

kit::Frame* W3dSfxDestructiveObject::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

void W3dSfxDestructiveObject::Attach(W3dNode* emitter, const kit::V3d& offset)
{
    if (!emitter)
        return;
    AddChild(emitter, GetFrame());
    if (kit::Frame* frame = emitter->GetFrame())
        frame->Translate(offset, kit::Combine::Postcombine);
}

void W3dSfxDestructiveObject::PlaceAt(W3dNode* emitter, const kit::V3d& point)
{
    kit::Frame* frame = emitter ? emitter->GetFrame() : nullptr;
    if (!frame)
        return;
    // The point is absolute in the node's space: without the reset each Update would add its
    // translation to the one before. The reset also wipes rotation, so the upside-down m_smoke[2]
    // must not be placed this way.
    frame->SetIdentity();
    frame->Translate(point, kit::Combine::Postcombine);
}

void W3dSfxDestructiveObject::Setup(const DestructiveObjectParams& params)
{
    // A second pass would overwrite the held emitter pointers and lose their references. The flag
    // is set before anything is made, so an emitter that fails to be created is not tried again.
    if (m_setUp)
        return;
    m_setUp = 1;
    m_duration = params.duration;
    m_lateSmokeTime = BkInt64(double(params.duration) * kLateSmokeShare);
    m_energy = params.energy;
    for (int i = 0; i < 3; ++i) {
        m_size[i] = params.size[i];
        m_half[i] = params.size[i] * 0.5f;
    }
    m_withSmoke = params.withSmoke;
    m_withDeepSand = params.withDeepSand;
    m_withFragments = params.withFragments;
    m_withLateSmoke = params.withLateSmoke;

    const float e = params.energy;
    const float w = m_size[0], h = m_size[1], d = m_size[2];
    const BkInt64 t = params.duration;
    // The start box all the steps share: small, then wide once the smoke
    // has been made.
    kit::V3d boxA{-0.05f * e * w, -0.05f * e * h, -0.05f * e * d};
    // For the default size and E of 1 the corners are (-10, -25, -10) and (10, 25, 10).
    kit::V3d boxB{0.05f * e * w, 0.05f * e * h, 0.05f * e * d};
    // The wide box spans the full W and D whatever E is; only its height follows E. A is the upper
    // corner here but the lower one in the small box.
    const kit::V3d wideA{m_half[0], 0.05f * e * h, m_half[2]};
    const kit::V3d wideB{-m_half[0], -0.05f * e * h, -m_half[2]};

    const std::vector<std::string> smokeTextures{params.smokeTexture};
    if (m_withSmoke) {
        // E scales rate and lifetime as well as speed and size: E of 2 gives a rate of 24 and 4 s
        // of life.
        W3dSmokeGravityEmitterParams p = Record(smokeTextures, 12.0f * e, boxA, boxB, 2.0 * e, 100.0f * e, 80.0f * e,
                                                200.0f * e, 400.0f * e, 150, 0, PercentOf(t, 25));
        for (int i = 0; i < 2; ++i) {
            m_smoke[i] = KeFxHeld(W3dSmokeParticlesEmitterAutoStop::Create());
            if (m_smoke[i])
                m_smoke[i]->SetParameters(p);
        }
        // 0.3W is 60 for the default width. Update computes the same places for zero seconds, so
        // the clouds do not jump when it takes over.
        Attach(m_smoke[0], {-kSideOffset * w, 0.0f, 0.0f});
        Attach(m_smoke[1], {kSideOffset * w, 0.0f, 0.0f});
        // The shared box is widened only on this path. With smoke switched off the late smoke and
        // the deep sand start from the small box, so the order of these blocks matters.
        boxA = wideA;
        boxB = wideB;
        p.boxA = boxA;
        p.boxB = boxB;
        p.rise = 30.0f * e;
        p.swayAmplitude = 120.0f * e;
        p.size = 300.0f * e;
        p.growth = 200.0f * e;
        m_smoke[2] = KeFxHeld(W3dSmokeParticlesEmitterAutoStop::Create());
        if (m_smoke[2]) {
            m_smoke[2]->SetParameters(p);
            AddChild(m_smoke[2], GetFrame());
            // Upside down, then H along its own (now downward) y: H above
            // the object's origin.
            if (kit::Frame* frame = m_smoke[2]->GetFrame()) {
                frame->Rotate({1.0f, 0.0f, 0.0f}, 180.0f, kit::Combine::Postcombine);
                frame->Translate({0.0f, -h, 0.0f}, kit::Combine::Precombine);
            }
        }
    }
    if (m_withLateSmoke) {
        const W3dSmokeGravityEmitterParams p = Record(smokeTextures, 12.0f * e, boxA, boxB, 1.5 * e, 100.0f * e,
                                                      70.0f * e, 400.0f * e, 600.0f * e, 120, 0, PercentOf(t, 30));
        // Held back until 0.2T.
        m_lateSmoke = KeFxHeld(W3dSmokeParticlesEmitterAutoStop::Create());
        if (m_lateSmoke)
            m_lateSmoke->SetParameters(p);
    }
    if (m_withDeepSand) {
        const std::vector<std::string> textures{params.deepSandTexture};
        // Emission of 40 % of the default T is 2.8 s; with 4 s of life that makes 6.8 s, just
        // inside the 7 s after which the node leaves.
        const W3dSmokeGravityEmitterParams p = Record(textures, 12.0f * e, boxA, boxB, 4.0 * e, 400.0f * e, 70.0f * e,
                                                      200.0f * e, 100.0f * e, 120, 0, PercentOf(t, 40));
        for (int i = 0; i < 2; ++i) {
            m_sand[i] = KeFxHeld(W3dSmokeGravityParticlesEmitterAutoStop::Create());
            if (m_sand[i])
                m_sand[i]->SetParameters(p);
        }
        Attach(m_sand[0], {-kSideOffset * w, 0.0f, 0.0f});
        Attach(m_sand[1], {kSideOffset * w, 0.0f, 0.0f});
    }
    if (m_withFragments) {
        const std::vector<std::string> textures{params.fragmentTexture};
        W3dSmokeGravityEmitterParams p = Record(textures, 30.0f * e, wideA, wideB, 2.0 * e, 200.0f * e, 250.0f * e,
                                                35.0f * e, e, 255, 150, PercentOf(t, 60));
        m_debris[0] = KeFxHeld(W3dSmokeGravityParticlesEmitterAutoStop::Create());
        if (m_debris[0])
            m_debris[0]->SetParameters(p);
        Attach(m_debris[0], {0.0f, kDebrisHeight * h, 0.0f});
        // The second source keeps the texture, box, lifetime and emission of the first and is
        // slower, larger and sparser. It stays at H, as Update moves only the first one.
        p.rate = 12.0f * e;
        p.rise = 10.0f * e;
        p.swayAmplitude = 10.0f * e;
        p.size = 45.0f * e;
        m_debris[1] = KeFxHeld(W3dSmokeGravityParticlesEmitterAutoStop::Create());
        if (m_debris[1])
            m_debris[1]->SetParameters(p);
        Attach(m_debris[1], {0.0f, h, 0.0f});
    }
}

void W3dSfxDestructiveObject::AddToWorld()
{
    if (!m_clump)
        return;
    W3dObjectAddToWorld(this, m_clump);
    // The clock starts on entering the world, so time spent between Setup and that moment does not
    // shorten the effect.
    m_start = W3dGameNow();
    m_elapsed = 0;
    // Only the game's own camera can shake; another camera stays still.
    GrSpy* spy = GrSpy::GetInstance();
    if (auto* camera = BkCast<KeCamera>(spy ? spy->GetCamera() : nullptr))
        camera->StartRollShake(kShakeAmplitude * m_energy, kShakeFrequency, kShakeDamping, kShakeDelay);
}

void W3dSfxDestructiveObject::RemoveFromWorld()
{
    if (m_clump)
        W3dObjectRemoveFromWorld(this, m_clump);
}

void W3dSfxDestructiveObject::Update()
{
    if (!m_clump)
        return;
    m_visible = 1;
    m_elapsed = W3dGameNow() - m_start;
    if (m_elapsed > m_duration) {
        if (W3dNode* parent = GetParent())
            parent->RemoveChild(this);  // may delete the node: nothing after this
        return;
    }
    // The flag keeps the late smoke from being added again on later Updates. The test is against
    // elapsed time, so a long frame that skips 0.2T still attaches it, unless it passes T too.
    if (m_elapsed > m_lateSmokeTime && m_withLateSmoke && m_lateSmoke && !m_lateSmokeAttached) {
        AddChild(m_lateSmoke, GetFrame());
        m_lateSmokeAttached = 1;
    }
    // A zero counter frequency would divide by zero; the parts then stay at their start places.
    const float s = BkCounterFrequency ? float(double(m_elapsed) / double(BkCounterFrequency)) : 0.0f;
    const float w = m_size[0], h = m_size[1];
    if (m_withSmoke) {
        // Worked out afresh from s instead of step by step, so the frame rate does not change the
        // path. At 2 s and W of 200 the clouds are 2.3 * 200 = 460 to either side.
        PlaceAt(m_smoke[0], {-(s + kSideOffset) * w, 0.0f, 0.0f});
        PlaceAt(m_smoke[1], {(s + kSideOffset) * w, 0.0f, 0.0f});
    }
    if (m_withFragments)
        PlaceAt(m_debris[0], {0.0f, (kDebrisHeight - kDebrisSink * s) * h, 0.0f});
}

// --- the console's collapses ------------------------------------------------------

namespace {

// A collapse of the record at the hero's feet, under the root of the scene
// the current camera shows. 0 (nothing made) without a camera, a scene, a
// hero with a node, or when the node cannot be made.
BkInt32 CollapseAtHero(const DestructiveObjectParams& params)
{
    WScene* scene = KeCurrentCameraScene();
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* hero = spy ? spy->GetHero() : nullptr;
    W3dNode* heroNode = hero ? hero->GetNode() : nullptr;
    if (!root || !heroNode)
        return 0;
    W3dSfxDestructiveObject* node = W3dSfxDestructiveObject::Create();
    if (!node)
        return 0;
    node->Setup(params);
    kit::V3d place{};
    heroNode->GetWorldPosition(&place);
    root->AddChild(node, root->GetFrame());
    node->SetWorldPosition(place);
    return 1;
}

}  // namespace

BK_COMMAND(CmdSfxDestructPillar, "sfxdestructpillar", "destructive pillar sfx")
{
    return CollapseAtHero(DestructiveObjectParams());
}

BK_COMMAND(CmdSfxDestructWall, "sfxdestructwall", "destructive wall sfx")
{
    DestructiveObjectParams params;
    // H of 10 puts the high smoke 10 and the sinking debris source 9 above the origin at the
    // start, and T of 5 s brings the late smoke in at 1 s.
    params.size[0] = 300.0f;
    params.size[1] = 10.0f;
    params.size[2] = 300.0f;
    params.duration = KeFxTicks(5.0);
    return CollapseAtHero(params);
}
