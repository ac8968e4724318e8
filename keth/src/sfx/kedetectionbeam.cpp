/*
 * Casts a ray from a node each update, keeps the result as a start point and a vector, and draws
 * that as a textured beam. Update sets the start and direction and then calls Cast, which shortens
 * the beam, remembers the touched actor and sends the events; Render only draws what Cast left.
 * The two console commands at the end make beams that report to the hero, one under the scene root
 * and one under the hero's node.
 */
#include "sfx/kedetectionbeam.h"

#include "sfx/kefxresources.h"
#include "sfx/kesfxcreate.h"

#include "bkcommand.h"
#include "bklink.h"
#include "gractor.h"
#include "gractorevent.h"
#include "grspy.h"
#include "w3dobject.h"
#include "w3drenderutils.h"
#include "w3dvisibilityclump.h"
#include "wcollision.h"
#include "wscene.h"

#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/matrix.h"

#include <cstdio>
#include <new>

BK_LINK_HOOK(kedetectionbeam)

BK_IMPLEMENT_CLASS(SfxDetectionBeam, W3dNode)

namespace {

constexpr const char* kBeamTexture = "LA_DETECTION_BEAM_TEX";
// The cast: its first pass tests 20 units, then up to 14 doubling passes.
constexpr BkInt32 kCastPasses = 14;
// Both events carry this value.
constexpr float kEventValue = 10.0f;

// Every field is set from the arguments or a constant, so touching the same actor again builds an
// equal event, which the scheduler can recognise as a duplicate. Without a GrSpy the event is
// dropped.
void Send(BkInt32 type, GrActor* sender, GrActor* target)
{
    GrSpy* spy = GrSpy::GetInstance();
    if (!spy)
        return;
    GrActorEvent event;
    event.m_kind = type;
    event.m_sender = sender;
    event.m_target = target;
    event.m_value = kEventValue;
    event.m_extra = 0;
    spy->SendEvent(event);
}

}  // namespace

SfxDetectionBeam* SfxDetectionBeam::Create()
{
    auto* beam = new (std::nothrow) SfxDetectionBeam();
    if (!beam)
        return nullptr;
    // Nothing holds a reference to the beam yet, so a failed one is deleted directly.
    if (!beam->m_clump || !beam->Init()) {
        delete beam;
        return nullptr;
    }
    return beam;
}

SfxDetectionBeam::SfxDetectionBeam()
{
    // Made in the body because m_clump is declared before m_sphere: an initialiser list would pass
    // the sphere before it had its values.
    m_clump = W3dCreateVisibilityClump(this, m_sphere);
    m_texture = KeFxTexture(kBeamTexture);
}

SfxDetectionBeam::~SfxDetectionBeam()
{
    KeFxRelease(m_texture);
    RemoveAllChildren();
    W3dDestroyVisibilityClump(m_clump);
    m_clump = nullptr;
}

kit::Frame* SfxDetectionBeam::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

void SfxDetectionBeam::SetParameters(float length, float width, const kit::Rgba& colour, const char* texture)
{
    if (width > 0.0f)
        m_width = width;
    // A refused value keeps the earlier one, not the default: after a length of 500, asking for
    // 2500 leaves 500. Exactly 2000 is refused too.
    if (length > 0.0f && length < kLongest)
        m_maxLength = length;
    m_colour = colour;
    // Fetched before the old one is released, so that setting the same texture again does not give
    // up its last reference in between.
    kit::Texture* fetched = KeFxTexture(texture);
    KeFxRelease(m_texture);
    m_texture = fetched;
}

void SfxDetectionBeam::SetTarget(GrActor* target)
{
    if (target)
        m_target.Assign(target);
}

GrActor* SfxDetectionBeam::GetTarget() { return BkCast<GrActor>(m_target.Get()); }

GrActor* SfxDetectionBeam::GetTouched() { return BkCast<GrActor>(m_touched.Get()); }

void SfxDetectionBeam::AddToWorld()
{
    if (m_clump)
        W3dObjectAddToWorld(this, m_clump);
}

void SfxDetectionBeam::RemoveFromWorld()
{
    if (m_clump)
        W3dObjectRemoveFromWorld(this, m_clump);
}

void SfxDetectionBeam::Update()
{
    m_alwaysVisible = 1;
    kit::V3d position{};
    GetWorldPosition(&position);
    // The offset is added along the world's axes and does not turn with the node.
    m_start = position + m_offset;
    if (kit::Frame* frame = GetFrame()) {
        kit::V3d forward;
        // An axis without length keeps the last good direction.
        if (kit::V3dNormalize(&forward, frame->GetLTM()->at) > 0.0f)
            m_forward = forward;
    }
    Cast();
}

void SfxDetectionBeam::Cast()
{
    WScene* scene = GetScene();
    if (!scene)
        return;
    kit::V3d hit{};
    WRayHitInfo info;
    if (!W3dRayCast(scene, m_start, m_forward, 0.0f, &hit, this, nullptr, &info, 0, kCastPasses))
        return;  // nothing met: the beam keeps its last end
    m_beam = hit - m_start;
    m_hasBeam = true;
    const float length = kit::V3dLength(m_beam);
    // A hit beyond the longest length only shortens the beam: with a maximum of 500 and a hit at
    // 800 the vector is scaled by 0.625. Returning here means that no touch is recorded and no
    // event sent, and m_touched keeps its earlier actor.
    if (length > m_maxLength) {
        m_beam = m_beam * (m_maxLength / length);
        return;
    }
    switch (info.m_kind) {
    case WRayHitInfo::kNodeHit: {
        std::printf("Laser: actor ! \n");
        // A node that belongs to no actor clears the last touch, whereas a hit on the world leaves
        // it.
        GrActor* touched = GrActorOfNode(info.GetNode());
        if (touched)
            m_touched.Assign(touched);
        else
            m_touched.Release();
        GrActor* target = GetTarget();
        if (m_sendEvents && touched && target) {
            // The pair runs in both directions: the chosen type from the target to the touched
            // actor, then always a collision back. With the default type both are collisions.
            Send(m_eventType, target, touched);
            Send(kEventCollision, touched, target);
        }
        break;
    }
    case WRayHitInfo::kNothing: std::printf("Laser: nothing ! \n"); break;
    default: break;  // the world: nothing to say
    }
}

void SfxDetectionBeam::Render()
{
    if (!m_texture || !m_hasBeam)
        return;
    W3dDrawCrossQuadBeam(m_start, m_beam, m_width, KeFxRaster(m_texture), m_colour, nullptr, 0.0f, 1.0f);
}

// --- the console's beams ----------------------------------------------------------

namespace {

// The hero's node, or null.
W3dNode* HeroNode(GrActor*& hero)
{
    GrSpy* spy = GrSpy::GetInstance();
    // Always assigned, but a hero may have no node, so callers test the returned node.
    hero = spy ? spy->GetHero() : nullptr;
    return hero ? hero->GetNode() : nullptr;
}

// A beam reporting hits on the hero; null when it cannot be made.
SfxDetectionBeam* HeroBeam(GrActor* hero)
{
    SfxDetectionBeam* beam = SfxDetectionBeam::Create();
    if (!beam)
        return nullptr;
    beam->SetTarget(hero);
    beam->SetEventHit();
    return beam;
}

}  // namespace

BK_COMMAND(CmdSfxBeamScene, "sfxbeamscene", "detection beam")
{
    WScene* scene = KeCurrentCameraScene();
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    GrActor* hero = nullptr;
    W3dNode* heroNode = HeroNode(hero);
    // Checked before the beam is made, so that giving up leaves nothing to free.
    if (!root || !heroNode)
        return 0;
    SfxDetectionBeam* beam = HeroBeam(hero);
    if (!beam)
        return 0;
    kit::V3d place{};
    heroNode->GetWorldPosition(&place);
    root->AddChild(beam, root->GetFrame());
    // A hero at (1000, 0, 1000) puts the beam at (500, 50, 500). Hanging under the root, it does
    // not follow the hero afterwards.
    beam->SetWorldPosition(place + kit::V3d{-500.0f, 50.0f, -500.0f});
    return 1;
}

BK_COMMAND(CmdSfxBeamHero, "sfxbeamhero", "detection beam")
{
    GrActor* hero = nullptr;
    W3dNode* heroNode = HeroNode(hero);
    if (!heroNode)
        return 0;
    SfxDetectionBeam* beam = HeroBeam(hero);
    if (!beam)
        return 0;
    beam->SetOffset({0.0f, 80.0f, 0.0f});
    heroNode->AddChild(beam, heroNode->GetFrame());
    return 1;
}
