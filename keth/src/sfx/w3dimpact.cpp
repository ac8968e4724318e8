/*
 * Runs a bullet impact from a table of emitter settings. Setup places the node and turns the row
 * of each wanted emitter into a parameter record scaled by the impact's size. Update counts game
 * time from AddToWorld, attaches the emitters once when the delay is over, and takes the impact
 * off its parent when its life has passed. SetupBase must run before SetupEmitters, because the
 * emission times are percentages of the life it stores. The wall variant hooks into the burst to
 * turn its mark and draws that mark itself.
 */
#include "sfx/w3dimpact.h"

#include "sfx/kefxresources.h"
#include "sfx/kefxtime.h"
#include "sfx/w3dsmokegravityemitter.h"

#include "bklink.h"
#include "bkrandom.h"
#include "w3dobject.h"
#include "w3drenderstate.h"
#include "w3dtimedquad.h"
#include "w3dvisibilityclump.h"
#include "wbillboardbase.h"

#include "kit/clump.h"
#include "kit/frame.h"

#include <new>
#include <vector>

BK_LINK_HOOK(w3dimpact)

BK_IMPLEMENT_CLASS(W3dImpact, W3dNode)
BK_IMPLEMENT_CLASS(W3dImpactOnActor, W3dImpact)
BK_IMPLEMENT_CLASS(W3dImpactOnWall, W3dImpact)

namespace {

// A value of the table: fixed + perS x S.
struct Scaled {
    float fixed, perS;
    float At(float s) const { return fixed + perS * s; }
};

// One emitter of an impact: its emission time (percent of the life), rate,
// half the start box, particle lifetime (seconds), rise, sway, size, the
// alpha it starts and ends with (white otherwise) and its fall scale.
struct EmitterRow {
    BkInt64 percent;
    Scaled rate, box, lifetime, rise, sway;
    float swayFrequency;
    Scaled size;
    float growth;
    BkUInt8 alphaStart, alphaEnd;
    float fallScale;
};

// These index the second dimension of kRows, so their order must match the order of the rows
// there.
enum Row { kSmoke, kFragments, kSparks };

// By impact kind (actor, wall), then smoke, fragments, sparks.
constexpr EmitterRow kRows[2][3] = {
    {
        {7, {0, 12}, {2, 0}, {0, 3}, {0, 10}, {0, 20}, 0.6f, {0, 80}, 70.0f, 150, 0, 0.0f},
        {5, {0, 15}, {0, 1.6f}, {1, 0}, {0, 60}, {0, 20}, 5.0f, {0, 3}, 0.6f, 255, 180, 30.0f},
        {7, {0, 15}, {0, 2.5f}, {0, 0.7f}, {0, 150}, {0, 150}, 0.6f, {15, 0}, 0.3f, 250, 0, 80.0f},
    },
    {
        {7, {0, 12}, {0, 0}, {0, 1.8f}, {0, 90}, {0, 20}, 0.6f, {0, 70}, 15.0f, 150, 0, 0.0f},
        {7, {0, 30}, {0, 1.6f}, {0.5f, 0}, {0, 0}, {0, 60}, 5.0f, {0, 10}, 1.0f, 255, 100, 50.0f},
        {7, {0, 20}, {0, 2.5f}, {0, 1}, {0, 200}, {0, 200}, 0.6f, {20, 0}, 0.3f, 125, 0, 80.0f},
    },
};

W3dSmokeGravityEmitterParams RecordOf(const EmitterRow& row, float s, BkInt64 life, const std::vector<std::string>& textures)
{
    W3dSmokeGravityEmitterParams p;
    // Multiplied before dividing because this is integer arithmetic: 7 percent of 1000 ticks gives
    // 70, while 7 / 100 on its own would give 0.
    p.duration = life * row.percent / 100;
    p.rate = row.rate.At(s);
    // Half the side of a cube about the origin. For an actor's sparks at S = 2 it is 0 + 2.5 x 2 =
    // 5, so the box runs from -5 to 5 on each axis.
    const float h = row.box.At(s);
    p.boxA = {-h, -h, -h};
    p.boxB = {h, h, h};
    p.lifetime = KeFxTicks(double(row.lifetime.At(s)));
    p.rise = row.rise.At(s);
    p.swayAmplitude = row.sway.At(s);
    p.swayFrequency = row.swayFrequency;
    p.size = row.size.At(s);
    p.growth = row.growth;
    p.colourStart = {255, 255, 255, row.alphaStart};
    p.colourEnd = {255, 255, 255, row.alphaEnd};
    // The record only points at the caller's vector, so it must not be read after that vector is
    // gone.
    p.textures = &textures;
    p.gravity = -9.81f;
    p.fallScale = row.fallScale;
    return p;
}

}  // namespace

void ImpactOnActorParams::Init()
{
    // Assigning through the base resets the shared fields alone, so a reused record loses its old
    // position, times and switches before the textures are set.
    static_cast<ImpactParams&>(*this) = ImpactParams();
    smokeTexture = "IM_ACTOR_SMOKE_TEX";
    sparksTexture = "IM_ACTOR_SPARKS_TEX";
    fragmentTexture = "IM_ACTOR_FRAG_TEX";
}

void ImpactOnWallParams::Init()
{
    // The reset turns smoke off, so it has to come before the line that turns it on for walls.
    static_cast<ImpactParams&>(*this) = ImpactParams();
    withSmoke = 1;
    withMark = 1;
    markScaled = 1;
    smokeTexture = "IM_WALL_SMOKE_TEX";
    sparksTexture = "IM_WALL_SPARKS_TEX";
    fragmentTexture = "IM_WALL_FRAG_TEX";
    markTexture = "IM_WALL_MARK_TEX";
}

// --- the base --------------------------------------------------------------------

W3dImpact::W3dImpact()
{
    m_smoke = KeFxHeld(W3dSmokeParticlesEmitterAutoStop::Create());
    m_fragments = KeFxHeld(W3dSmokeGravityParticlesEmitterAutoStop::Create());
    m_sparks = KeFxHeld(W3dSmokeGravityParticlesEmitterAutoStop::Create());
}

W3dImpact::~W3dImpact()
{
    // After the burst the emitters hang under the clump's frame, so they are detached before the
    // clump is destroyed.
    RemoveAllChildren();
    KeFxDrop(m_smoke);
    KeFxDrop(m_fragments);
    KeFxDrop(m_sparks);
    W3dDestroyVisibilityClump(m_clump);
    m_clump = nullptr;
}

void W3dImpact::SetupBase(const kit::V3d& position, const kit::V3d& direction, float delay, float life)
{
    // A repeated setup keeps the first clump and only moves it.
    if (!m_clump)
        m_clump = W3dCreateVisibilityClump(this, m_sphere);
    m_position = position;
    m_direction = direction;
    m_delay = KeFxTicks(double(delay));
    m_life = KeFxTicks(double(life));
    if (m_clump)
        SetWorldPosition(position);
}

void W3dImpact::SetupEmitters(const ImpactParams& params, BkInt32 onWall)
{
    m_scale = params.scale;
    const float s = params.scale;
    m_withSmoke = params.withSmoke;
    // Small hits show fewer parts. With every switch on, S = 1 gives an actor fragments and sparks
    // but a wall fragments only, since its sparks need S above 1; at S = 0.5 neither kind gets
    // either.
    m_withFragments = params.withFragments && s > 0.5f ? 1 : 0;
    m_withSparks = params.withSparks && (onWall ? s > 1.0f : s >= 1.0f) ? 1 : 0;
    const EmitterRow* rows = kRows[onWall ? 1 : 0];
    if (m_withSmoke && m_smoke) {
        const std::vector<std::string> textures{params.smokeTexture};
        m_smoke->SetParameters(RecordOf(rows[kSmoke], s, m_life, textures));
    }
    if (m_withFragments && m_fragments) {
        const std::vector<std::string> textures{params.fragmentTexture};
        m_fragments->SetParameters(RecordOf(rows[kFragments], s, m_life, textures));
    }
    if (m_withSparks && m_sparks) {
        const std::vector<std::string> textures{params.sparksTexture};
        m_sparks->SetParameters(RecordOf(rows[kSparks], s, m_life, textures));
    }
}

kit::Frame* W3dImpact::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

void W3dImpact::AddToWorld()
{
    if (!m_clump)
        return;
    W3dObjectAddToWorld(this, m_clump);
    // The delay counts from here, not from Setup.
    m_start = W3dGameNow();
}

void W3dImpact::RemoveFromWorld()
{
    if (m_clump)
        W3dObjectRemoveFromWorld(this, m_clump);
}

void W3dImpact::Update()
{
    if (!m_clump)
        return;
    m_visible = 1;
    // With a delay of 300 ticks this is -200 at 100 ticks after the start, and it reaches 0 when
    // the burst is due.
    m_sinceDelay = W3dGameNow() - m_start - m_delay;
    if (m_sinceDelay < 0)
        return;
    // Tested before the burst, so an impact whose first update comes after its whole life leaves
    // without bursting.
    if (m_sinceDelay > m_life) {
        if (W3dNode* parent = GetParent())
            parent->RemoveChild(this);  // may delete the impact: nothing after this
        return;
    }
    if (!m_burst)
        Burst();
}

void W3dImpact::Burst()
{
    BeginBurst();
    kit::V3d along;
    // Normalizing first makes the offset 5 units whatever the length of the given direction: (0,
    // 0, 2) becomes (0, 0, 5).
    kit::V3dNormalize(&along, m_direction);
    along = along * 5.0f;
    // Each emitter joins under the impact's frame; smoke and fragments are
    // then moved along the direction.
    auto attach = [this](W3dNode* emitter, const kit::V3d* offset) {
        AddChild(emitter, GetFrame());
        if (kit::Frame* frame = offset ? emitter->GetFrame() : nullptr)
            frame->Translate(*offset, kit::Combine::Postcombine);
    };
    if (m_withFragments && m_fragments)
        attach(m_fragments, &along);
    if (m_withSparks && m_sparks)
        attach(m_sparks, nullptr);
    if (m_withSmoke && m_smoke)
        attach(m_smoke, &along);
    // Set even if no emitter was attached, so the burst happens once; the wall variant also waits
    // for it before drawing its mark.
    m_burst = 1;
}

// --- on an actor -----------------------------------------------------------------

void W3dImpactOnActor::Setup(const ImpactOnActorParams* params)
{
    // The negated comparison also refuses a scale that is not a number, which a plain test for <=
    // 0 would let through.
    if (!params || !(params->scale > 0.0f))
        return;
    SetupBase(params->position, params->direction, params->delay, params->life);
    SetupEmitters(*params, 0);
}

// --- on a wall -------------------------------------------------------------------

W3dImpactOnWall::~W3dImpactOnWall()
{
    if (m_mark) {
        // The base destructor, which destroys the clump, runs after this body, so the mark can
        // still leave the clump here.
        m_mark->RemoveFromClump(m_clump);
        KeFxDrop(m_mark);
    }
    KeFxRelease(m_markTexture);
}

void W3dImpactOnWall::Setup(const ImpactOnWallParams* params)
{
    if (!params || !(params->scale > 0.0f))
        return;
    SetupBase(params->position, params->direction, params->delay, params->life);
    SetupEmitters(*params, 1);
    // An impact has one mark: a second Setup keeps the first with its size and texture.
    if (!params->withMark || m_mark)
        return;
    m_markTexture = KeFxTexture(params->markTexture.c_str());
    m_mark = KeFxHeld(new (std::nothrow) WBillboardBase());
    if (!m_mark)
        return;
    // With a draw of 0.5 and S = 2 the size is 1.5 x 10 x 2 = 30, or 15 when the mark is not
    // scaled.
    const float size = (1.0f + BkRandom::DrawUniform()) * 10.0f * (params->markScaled ? params->scale : 1.0f);
    m_mark->m_scale = {size, size, size};
    m_mark->SetTexture(m_markTexture);
}

void W3dImpactOnWall::BeginBurst()
{
    if (!m_mark)
        return;
    m_mark->AddToClump(m_clump);
    kit::V3d d;
    kit::V3dNormalize(&d, m_direction);
    d = -d;
    const float r1 = BkRandom::DrawUniform();
    const float r2 = BkRandom::DrawUniform();
    const float r3 = BkRandom::DrawUniform();
    // The cross product is perpendicular to d, so the random vector changes only the roll of the
    // mark. With d = (0, 0, 1) and draws of 1, 0.5 and 0.5 the vector is (5, 0, 0) and the up
    // direction (0, 5, 0).
    m_mark->OrientAlongWithUp(d, kit::V3dCross(d, {10.0f * r1 - 5.0f, 10.0f * r2 - 5.0f, 10.0f * r3 - 5.0f}));
}

void W3dImpactOnWall::PreRender()
{
    // Past this test the elapsed time is at least 0 and below the life, so the division never has
    // a zero divisor and the fraction stays below 1.
    if (!m_mark || !HasBurst() || m_sinceDelay < 0 || m_sinceDelay >= m_life)
        return;
    const double fraction = double(m_sinceDelay) / double(m_life);
    // Half way through the life the alpha is 255 - 127 = 128.
    m_mark->SetColor(255, 255, 255, BkUInt8(255.0 - fraction * 254.0));
}

void W3dImpactOnWall::Render()
{
    // Laid at the burst: before it the quad has no place on the wall.
    if (!m_mark || !HasBurst() || m_sinceDelay >= m_life)
        return;
    // With depth writes on, the faded quad could hide things drawn after it that lie just behind.
    W3dSetRenderState(kit::rsZWriteEnable, 0);
    m_mark->Render();
    W3dSetRenderState(kit::rsZWriteEnable, 1);
}
