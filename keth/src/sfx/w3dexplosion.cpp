/*
 * Plays an explosion made of flame quads, a ground plate, ground marks, a lens flare, smoke,
 * fragments and a swelling sphere, with sizes and times scaled by the energy. Setup builds the
 * parts once, AddToWorld starts the clock, and Update takes the elapsed time through Tick, retires
 * parts that are over and finally removes the node from its parent. PreRender and Render read that
 * stored time, so they rely on Update having run. The atomic variant reuses the parts, adds a
 * screen flash and ends without the tail. The functions at the end make explosions for the game
 * and the console.
 */
#include "sfx/w3dexplosion.h"

#include "sfx/kefxclump.h"
#include "sfx/kefxresources.h"
#include "sfx/kefxtime.h"
#include "sfx/kesfxcreate.h"

#include "bkcommand.h"
#include "bklink.h"
#include "bkrandom.h"
#include "gractor.h"
#include "grspy.h"
#include "resourcemanager.h"
#include "s2danimatedsprite.h"
#include "s2ditemlist.h"
#include "w3dcamera.h"
#include "w3dobject.h"
#include "w3drenderstate.h"
#include "w3drenderutils.h"
#include "w3dtimedquad.h"
#include "w3dvisibilityclump.h"
#include "wbillboardbase.h"
#include "wcollision.h"
#include "wrenderer.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"

#include <cmath>
#include <cstdio>
#include <new>

BK_LINK_HOOK(w3dexplosion)

BK_IMPLEMENT_CLASS(W3dSfxExplosion, W3dNode)
BK_IMPLEMENT_CLASS(W3dSfxAtomicExplosion, W3dSfxExplosion)

namespace {

constexpr const char* kShockSphere = "EX_SHOCK_SPHERE_W3DOBJECT";
constexpr const char* kSmokeTexture = "EX_SMOKE_TEX";
constexpr const char* kFragmentTexture = "EX_FRAG_TEX";
constexpr BkInt32 kSphereStartAlpha = 200;
// Marks: the ray starts this high above the blast and the mark lies this
// far above the ground.
constexpr float kMarkRayHeight = 500.0f;
constexpr float kMarkLift = 3.0f;
constexpr BkInt32 kMarkRayPasses = 14;

// The energy as the explosion takes it: refused when no finite number, then
// within 0..100.
bool TakeEnergy(float in, float& out)
{
    // Only infinities and NaN are refused; an energy of -2 becomes 0 and one of 150 becomes 100.
    // The cap also bounds the flame count that Setup derives, at 8 x 100 = 800 quads.
    if (!std::isfinite(in))
        return false;
    out = in < 0.0f ? 0.0f : in > W3dSfxExplosion::kMaxEnergy ? W3dSfxExplosion::kMaxEnergy : in;
    return true;
}

BkUInt8 Byte(double value)
{
    // Written as a negated test so that NaN gives 0 too; converting NaN or a number out of range
    // to a byte would be undefined. Fractions are cut off: 59.9 gives 59.
    if (!(value > 0.0))
        return 0;
    return value >= 255.0 ? 255 : BkUInt8(value);
}

WBillboardBase* NewQuad(kit::Clump* clump, kit::Texture* texture)
{
    WBillboardBase* quad = KeFxHeld(new (std::nothrow) WBillboardBase());
    if (!quad)
        return nullptr;
    quad->AddToClump(clump);
    quad->SetColor(255, 255, 255, 255);
    quad->SetTexture(texture);
    return quad;
}

void DropQuad(WBillboardBase*& quad, kit::Clump* clump)
{
    if (!quad)
        return;
    // The quad leaves the world and the clump while our reference still keeps it alive; dropping
    // the reference first could leave these calls working on a freed quad.
    if (quad->GetWorld())
        quad->RemoveFromWorld(quad->GetWorld());
    quad->RemoveFromClump(clump);
    KeFxDrop(quad);
}

// A loaded object of the resources with one reference; null when the game
// describes none.
W3dNode* LoadNode(const char* id)
{
    ResourceManager* resources = ResourceManager::Instance();
    if (!resources || !resources->HasResource(id))
        return nullptr;
    return KeFxHeld(BkCast<W3dNode>(resources->GetLoadedResource(id)));
}

}  // namespace

// --- the record --------------------------------------------------------------------

void ExplosionParams::Init(BkInt32 k)
{
    kind = k;
    duration = KeFxTicks(7.0);
    energy = 1.0f;
    flameTexture = "EX_FLAME_TEX";
    plateTexture = "EX_PLATE_TEX";
    markTexture = "EX_MARK_TEX";
    wideFlames = withSmoke = withFragments = withShockSphere = 1;
    // Kind 1 gets no plate and no marks. Setup tests the kind again for the plate and Update for
    // the marks, so a request that switches them on for kind 1 still shows neither.
    withPlate = withMarks = k == 1 ? 0 : 1;
}

ExplosionParams ExplosionParams::From(const KeExplosionParams& request)
{
    ExplosionParams p;
    p.kind = request.kind;
    p.duration = request.duration;
    p.energy = request.energy;
    p.flameTexture = request.flameTexture;
    p.plateTexture = request.plateTexture;
    p.markTexture = request.markTexture;
    // The switches are told apart by position alone, in the order wide flames, smoke, fragments,
    // plate, sphere, marks; code that fills the array must keep to it.
    p.wideFlames = request.switches[0];
    p.withSmoke = request.switches[1];
    p.withFragments = request.switches[2];
    p.withPlate = request.switches[3];
    p.withShockSphere = request.switches[4];
    p.withMarks = request.switches[5];
    return p;
}

// --- the explosion ------------------------------------------------------------------

W3dSfxExplosion::W3dSfxExplosion() { m_clump = W3dCreateVisibilityClump(this, m_sphere); }

W3dSfxExplosion* W3dSfxExplosion::Create()
{
    auto* explosion = new (std::nothrow) W3dSfxExplosion();
    if (explosion && (!explosion->m_clump || !explosion->Init())) {
        delete explosion;
        return nullptr;
    }
    return explosion;
}

W3dSfxExplosion::~W3dSfxExplosion()
{
    // Children go first, while our references still hold the emitters and the sphere. The quads
    // then leave the clump before it is destroyed and before the textures they show are released,
    // and the flare goes before the camera its description holds.
    RemoveAllChildren();
    for (WBillboardBase*& flame : m_flames)
        DropQuad(flame, m_clump);
    m_flames.clear();
    DropQuad(m_plate, m_clump);
    for (WBillboardBase*& mark : m_marks)
        DropQuad(mark, m_clump);
    m_marks.clear();
    KeFxDrop(m_smoke);
    KeFxDrop(m_fragments);
    KeFxDrop(m_shockSphere);
    delete m_flare;
    m_flare = nullptr;
    if (m_flareDesc.camera)
        BkRefCounted::Release(m_flareDesc.camera);
    m_flareDesc.camera = nullptr;
    KeFxRelease(m_flameTexture);
    KeFxRelease(m_plateTexture);
    KeFxRelease(m_markTexture);
    W3dDestroyVisibilityClump(m_clump);
    m_clump = nullptr;
}

kit::Frame* W3dSfxExplosion::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

BkInt32 W3dSfxExplosion::Setup(const ExplosionParams& params)
{
    float e = 0.0f;
    // One successful Setup per explosion: a second call returns 0 and changes nothing. A refused
    // energy returns before m_setUp is set, so the first Update takes the node out of the scene
    // again.
    if (m_setUp || !m_clump || !TakeEnergy(params.energy, e))
        return 0;
    m_setUp = 1;
    m_kind = params.kind;
    m_duration = params.duration;
    m_energy = e;
    m_wideFlames = params.wideFlames;
    m_withSmoke = params.withSmoke;
    m_withFragments = params.withFragments;
    m_withPlate = params.withPlate;
    m_withShockSphere = params.withShockSphere;
    m_withMarks = params.withMarks;

    // At energy 1 there are 8 flames of size 400 starting 0.1 s apart, each growing for 0.2 s and
    // shrinking for 0.3 s, so the last is over at 0.7 + 0.5 = 1.2 s. Energy 0.1 gives floor(0.8) =
    // 0 flames, while the other parts are still built.
    m_flameCount = BkInt32(std::floor(8.0f * e));
    m_flameSize = 400.0f * e;
    m_flameInterval = KeFxTicks(0.1 * e);
    m_spread = (m_wideFlames ? 70.0f : 15.0f) * e;
    m_flameGrowth = KeFxTicks(0.2 * e);
    m_flameShrink = KeFxTicks(0.3 * e);
    m_flareVisible = KeFxTicks(0.2 * e);
    m_flareFadeIn = KeFxTicks(0.1 * e);
    m_flareFadeOut = KeFxTicks(0.3 * e);
    m_plateLife = KeFxTicks(0.5 * e);
    m_plateSize = 2000.0f * e;
    m_fragmentTime = KeFxTicks(1.5 * e);
    m_tailTime = KeFxTicks(4.0 * e);
    m_smokeTime = KeFxTicks(1.0 * e);

    // The flare shows the seven lens sprites, flashing at 0.5E.
    m_flareDesc.Init();
    m_flareDesc.SetSevenLensSprites();
    m_flareDesc.flashIntensity = 0.5f * e;
    m_flareDesc.colour = {255, 255, 255, 255};

    if (m_withSmoke) {
        const float l = m_spread * e;
        m_smokeTextures = {kSmokeTexture};
        m_smokeParams = W3dSmokeEmitterParams();
        m_smokeParams.rate = 12.0f * e;
        m_smokeParams.boxA = {0.5f * l, l, 0.5f * l};
        m_smokeParams.boxB = {-0.5f * l, 0.2f * l, -0.5f * l};
        m_smokeParams.lifetime = KeFxTicks(2.0 * e);
        m_smokeParams.rise = 100.0f * e;
        m_smokeParams.swayAmplitude = 70.0f * e;
        m_smokeParams.swayFrequency = 0.6f;
        m_smokeParams.size = 100.0f * e;
        m_smokeParams.growth = 150.0f * e;
        m_smokeParams.colourStart = {150, 100, 100, 120};
        m_smokeParams.colourEnd = {50, 50, 50, 0};
        // The parameters keep a pointer to the list, not a copy, so the list has to be a member
        // and stay in place while they are in use.
        m_smokeParams.textures = &m_smokeTextures;
    }
    if (m_withFragments) {
        m_fragmentParams.Init();
        m_fragmentParams.rate = 15.0f * e;
        m_fragmentParams.lifetime = KeFxTicks((m_kind == 1 ? 6.5 : 3.5) * e);
        m_fragmentParams.speed = 1000.0f * e;
        m_fragmentParams.size = (m_kind == 1 ? 40.0f : 20.0f) * e;
        m_fragmentParams.spare = 0.5f * e;
        m_fragmentParams.firstColour = {220, 220, 255, 255};
        m_fragmentParams.secondColour = {250, 250, 50, 100};
        m_fragmentParams.textures = {kFragmentTexture};
        m_fragmentParams.gravityScale = 100.0f;
    }

    m_flameTexture = KeFxTexture(params.flameTexture.c_str());
    m_flames.reserve(size_t(m_flameCount));
    for (BkInt32 i = 0; i < m_flameCount; ++i) {
        WBillboardBase* flame = NewQuad(m_clump, m_flameTexture);
        // When memory runs short the list just ends early. Loops over the flames therefore go by
        // m_flames.size(), while the timing of smoke and marks still goes by m_flameCount.
        if (!flame)
            break;
        const float x = (BkRandom::DrawUniform() - 0.5f) * m_spread;
        const float z = (BkRandom::DrawUniform() - 0.5f) * m_spread;
        const float y = BkRandom::DrawUniform() * m_spread * 0.3f + 0.1f * m_flameSize;
        flame->SetPosition({x, y, z});
        flame->m_scale = {0.0f, 0.0f, 0.0f};
        m_flames.push_back(flame);
    }
    if (m_withPlate && m_kind == 0) {
        m_plateTexture = KeFxTexture(params.plateTexture.c_str());
        m_plate = NewQuad(m_clump, m_plateTexture);
    }
    if (m_withSmoke) {
        m_smoke = KeFxHeld(W3dSmokeParticlesEmitter::Create());
        if (m_smoke) {
            m_smoke->SetParameters(m_smokeParams);
            AddChild(m_smoke, GetFrame());
            if (m_kind == 0)
                if (kit::Frame* frame = m_smoke->GetFrame())
                    frame->Translate({0.0f, -50.0f, 0.0f}, kit::Combine::Postcombine);
        }
    }
    if (m_withFragments) {
        m_fragments = KeFxHeld(W3dRockParticlesEmitter::Create());
        if (m_fragments) {
            m_fragments->SetParameters(&m_fragmentParams);
            AddChild(m_fragments, GetFrame());
            if (kit::Frame* frame = m_fragments->GetFrame())
                frame->Rotate({1.0f, 0.0f, 0.0f}, -90.0f, kit::Combine::Precombine);
        }
    }
    BuildFlare();
    if (m_withShockSphere) {
        m_shockSphere = LoadNode(kShockSphere);
        // Materials of its own: the alpha it fades by is this explosion's,
        // not that of whichever explosion wrote last.
        if (m_shockSphere && !KeFxOwnNodeGeometries(m_shockSphere))
            KeFxDrop(m_shockSphere);
        if (m_shockSphere) {
            KeFxNoCollision(m_shockSphere);
            AddChild(m_shockSphere, GetFrame());
            if (kit::Frame* frame = m_shockSphere->GetFrame())
                frame->Rotate({1.0f, 0.0f, 0.0f}, 180.0f, kit::Combine::Precombine);
            m_sphereAlpha = kSphereStartAlpha;
            ApplySphereAlpha();
            m_shockSphere->m_renderPass = 1;
        }
    }
    if (m_withMarks)
        m_markTexture = KeFxTexture(params.markTexture.c_str());
    return 1;
}

void W3dSfxExplosion::BuildFlare()
{
    // No flare without a camera to show it.
    WRenderer* renderer = WRenderer::Get();
    W3dCamera* camera = renderer ? renderer->CurrentCamera() : nullptr;
    if (m_flare || !camera)
        return;
    if (m_flareDesc.camera)
        BkRefCounted::Release(m_flareDesc.camera);
    m_flareDesc.camera = KeFxHeld(camera);
    m_flare = new (std::nothrow) FlareSprite(m_flareDesc);
    if (m_flare) {
        m_flare->SetFadeTimes(m_flareFadeIn, m_flareFadeOut);
        m_flare->SetOcclusion(1, 50.0f);
    }
}

void W3dSfxExplosion::ApplySphereAlpha()
{
    if (!m_shockSphere)
        return;
    m_shockSphere->ForAllAtomics(
        [](W3dNode*, kit::Atomic* atomic, void* data) -> BkInt32 {
            const BkUInt8 alpha = BkUInt8(*static_cast<BkInt32*>(data));
            kit::Geometry* geometry = atomic ? atomic->GetGeometry() : nullptr;
            if (!geometry)
                return 1;
            for (int i = 0; i < geometry->MaterialCount(); ++i)
                if (kit::Material* material = geometry->GetMaterial(i)) {
                    kit::Rgba colour = material->GetColor();
                    colour.a = alpha;
                    material->SetColor(colour);
                }
            // The material colour has to modulate the drawing for its alpha to show. Testing first
            // saves setting the flags again on later frames.
            if (!(geometry->GetFlags() & kit::GeometryModulateMaterialColor))
                geometry->SetFlags(geometry->GetFlags() | kit::GeometryModulateMaterialColor);
            return 1;
        },
        &m_sphereAlpha);
}

void W3dSfxExplosion::AddToWorld()
{
    if (!m_clump)
        return;
    W3dObjectAddToWorld(this, m_clump);
    // The clock starts on entering the world, not in Setup, so an explosion can be prepared well
    // ahead and still play from its first flame.
    m_start = W3dGameNow();
    m_elapsed = 0;
    if (m_withFragments && m_fragments)
        m_fragments->SetEmitting(1);
    // One made before any camera existed (a charge's) gets its flare here.
    if (m_setUp)
        BuildFlare();
    if (m_flare)
        m_flare->SetVisible(1);
}

void W3dSfxExplosion::RemoveFromWorld()
{
    if (m_flare)
        m_flare->SetVisible(0);
    if (m_withFragments && m_fragments)
        m_fragments->SetEmitting(0);
    if (m_withSmoke && m_smoke)
        m_smoke->SetEmitting(0);
    if (m_clump)
        W3dObjectRemoveFromWorld(this, m_clump);
}

BkInt64 W3dSfxExplosion::Tick()
{
    m_elapsed = W3dGameNow() - m_start;
    m_visible = 1;
    return m_elapsed;
}

void W3dSfxExplosion::UpdateFlare()
{
    if (!m_flare)
        return;
    if (m_elapsed < m_flareVisible) {
        kit::V3d here{};
        GetWorldPosition(&here);
        m_flare->SetPosition(here);
        m_flare->Update();
    } else if (m_flare->IsEnabled()) {
        // Its time is over: it fades out, then stays as it is.
        m_flare->FadeOut();
        m_flare->SetVisible(0);
    }
}

void W3dSfxExplosion::GrowShockSphere()
{
    // Once faded out, the sphere leaves the scene (we keep our reference) and
    // stops growing: its scale would run out of range long before the
    // explosion ends, and a sphere left in the scene would show again.
    if (!m_shockSphere)
        return;
    if (m_sphereAlpha <= 0) {
        if (m_shockSphere->GetParent() == this)
            RemoveChild(m_shockSphere);
        return;
    }
    // The factor multiplies onto the scale the frame already has, once per update: at energy 1,
    // three updates give 1.25 x 1.25 x 1.25, about 1.95.
    const float k = 1.25f * m_energy;
    if (kit::Frame* frame = m_shockSphere->GetFrame())
        frame->Scale({k, k, k}, kit::Combine::Precombine);
}

void W3dSfxExplosion::Update()
{
    if (!m_setUp) {
        // Nothing was built: nothing to show.
        if (W3dNode* parent = GetParent())
            parent->RemoveChild(this);
        return;
    }
    const BkInt64 t = Tick();
    // With the default 7 s this is past 7 + 4 = 11 s at energy 1; at energy 2 the tail alone takes
    // 8 s, which makes 15 s.
    if (t > m_duration + m_tailTime) {
        if (W3dNode* parent = GetParent())
            parent->RemoveChild(this);  // may delete the explosion: nothing after this
        return;
    }
    // Marks wait for the first Update because they need the scene and the final world position:
    // Place, for one, sets the position only after Setup and attaching. The flag is set even when
    // no ray found ground, so the rays are cast just once.
    if (!m_marksPlaced && m_withMarks && m_kind == 0) {
        PlaceMarks();
        m_marksPlaced = 1;
    }
    if (m_smoke) {
        // Smoke starts half way through the flames' starts: at energy 1 that is 0.05 s x 8 = 0.4
        // s, and it puffs until 1.4 s. RetireFinishedParts takes the emitter out at 3.4 s, once
        // the 2 s lifetime of the last puff has passed.
        const BkInt64 m = (m_flameInterval / 2) * m_flameCount;
        m_smoke->SetEmitting(t >= m && t < m + m_smokeTime ? 1 : 0);
    }
    UpdateFlare();
    if (m_withFragments && m_fragments && t > m_fragmentTime && m_fragments->GetParent() == this)
        RemoveChild(m_fragments);  // we keep our reference; leaving stops its fragments
    // The order matters: GrowShockSphere removes the faded sphere, and RetireFinishedParts then
    // finds it gone in the same update.
    GrowShockSphere();
    RetireFinishedParts(t);
}

void W3dSfxExplosion::RetireFinishedParts(BkInt64 t)
{
    const BkInt64 cycle = m_flameGrowth + m_flameShrink;
    // Flames end in the order they began, so one index is enough and the first unfinished flame
    // stops the loop. At energy 1 flame 0 leaves at 0.5 s and flame 7 at 1.2 s. Retired quads stay
    // in m_flames, where the destructor finds and drops them.
    for (; m_flamesRetired < m_flames.size(); ++m_flamesRetired) {
        if (t < BkInt64(m_flamesRetired) * m_flameInterval + cycle)
            break;
        m_flames[m_flamesRetired]->RemoveFromClump(m_clump);
    }
    // The smoke emitter once its last puff has lived out.
    if (m_smoke && m_smoke->GetParent() == this &&
        t >= (m_flameInterval / 2) * m_flameCount + m_smokeTime + m_smokeParams.lifetime)
        RemoveChild(m_smoke);
    const bool plateOver = !m_plate || t >= m_plateLife;
    if (m_plate && plateOver)
        m_plate->RemoveFromClump(m_clump);
    kit::Atomic* visibility = m_clump ? m_clump->GetAtomic(0) : nullptr;
    if (!visibility || !(visibility->GetFlags() & kit::AtomicRender))
        return;
    // The render flag is cleared only when flames, plate, flare and sphere are over and no mark is
    // left to draw. Marks stay in their list to the end, so an explosion that made one keeps the
    // flag for its whole life.
    const bool sphereGone = !m_shockSphere || m_shockSphere->GetParent() != this;
    if (m_flamesRetired == m_flames.size() && plateOver && sphereGone && t >= m_flareVisible && m_marks.empty() &&
        (m_marksPlaced || !m_withMarks || m_kind != 0))
        visibility->SetFlags(visibility->GetFlags() & ~BkUInt32(kit::AtomicRender));
}

void W3dSfxExplosion::PlaceMarks()
{
    WScene* scene = GetScene();
    kit::V3d here{};
    GetWorldPosition(&here);
    const float e = m_energy;
    for (BkInt32 i = 0; i < m_flameCount; ++i) {
        // One ray per planned flame, from within 10 units of the blast in x and z at energy 1.
        // Starting well above it lets ground that rises a little over the blast point still be
        // met.
        const float dx = 20.0f * e * (0.5f - BkRandom::DrawUniform());
        const float dz = 20.0f * e * (0.5f - BkRandom::DrawUniform());
        const kit::V3d origin = here + kit::V3d{dx, kMarkRayHeight, dz};
        const float sx = BkRandom::DrawUniform() * 300.0f * e;
        const float sy = BkRandom::DrawUniform() * 300.0f * e;
        const float sz = BkRandom::DrawUniform() * 300.0f * e;
        kit::V3d hit{};
        WRayHitInfo info;
        if (!scene || !W3dRayCast(scene, origin, {0.0f, -1.0f, 0.0f}, 0.0f, &hit, this, nullptr, &info, 0,
                                  kMarkRayPasses))
            continue;
        if (info.m_kind != WRayHitInfo::kWorldHit)
            continue;  // over an object, or nothing: no mark
        kit::V3d normal{};
        info.m_worldHit.GetNormal(&normal);
        kit::V3d down;
        // A normal without length gives no direction, so straight up takes its place; the sign is
        // then turned to point into the ground.
        if (kit::V3dNormalize(&down, normal) <= 0.0f)
            down = {0.0f, 1.0f, 0.0f};
        down = down * -1.0f;
        // Quads sit in the clump, so their positions are relative to the blast: with the blast at
        // (100, 20, 50) and the hit at (104, 18, 50), the mark lies at (4, 1, 0), the lift of 3
        // included.
        WBillboardBase* mark = NewQuad(m_clump, m_markTexture);
        if (!mark)
            break;
        // Where the ray met the ground, just above it, about the blast.
        mark->SetPosition(hit - here + kit::V3d{0.0f, kMarkLift, 0.0f});
        mark->m_scale = {sx, sy, sz};
        // Each mark turned at random about its normal.
        const kit::V3d spin{BkRandom::DrawUniform() - 0.5f, BkRandom::DrawUniform() - 0.5f,
                            BkRandom::DrawUniform() - 0.5f};
        // The cross product is at right angles to the normal, so the random vector only turns the
        // mark and does not tilt it off the ground. A random vector near zero or nearly parallel
        // to the normal leaves almost no length, and a fixed x direction is used instead.
        kit::V3d up = kit::V3dCross(down, spin);
        if (kit::V3dLength(up) < 1e-4f)
            up = {1.0f, 0.0f, 0.0f};
        mark->OrientAlongWithUp(down, up);
        m_marks.push_back(mark);
    }
}

void W3dSfxExplosion::PreRender()
{
    if (!m_setUp)
        return;
    const BkInt64 t = m_elapsed;
    const BkInt64 cycle = m_flameGrowth + m_flameShrink;
    if (t < m_flameInterval * m_flameCount + cycle) {
        for (size_t i = 0; i < m_flames.size(); ++i) {
            // Each flame runs on its own time u. At energy 1 and 0.35 s, flame 0 is half way
            // through shrinking with size 200, flame 3 has u = 0.05 s and size 100, and flame 4
            // has not begun, so its size is 0.
            const BkInt64 u = t - BkInt64(i) * m_flameInterval;
            double scale = 0.0;
            if (u < 0)
                scale = 0.0;
            else if (u < m_flameGrowth)
                scale = double(m_flameSize) * double(u) / double(m_flameGrowth);
            else if (u < cycle && m_flameShrink > 0)
                scale = double(m_flameSize) * (1.0 - double(u - m_flameGrowth) / double(m_flameShrink));
            const float s = float(scale);
            m_flames[i]->m_scale = {s, s, s};
            m_flames[i]->FaceCamera();
        }
    }
    if (m_plate && t < m_plateLife) {
        // At energy 1 and 0.25 s, half the plate's life, the scale is 1000 of 2000 and the alpha
        // 60. With a life of zero the test above fails, so nothing is divided by zero.
        const float s = float(double(t) * double(m_plateSize) / double(m_plateLife));
        m_plate->m_scale = {s, s, s};
        m_plate->OrientAlongWithUp({0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
        m_plate->SetAlpha(Byte((1.0 - double(t) / double(m_plateLife)) * 120.0));
    }
    if (m_shockSphere) {
        // The fade goes by frames, not by time. Cutting off the fraction takes 200 through 142,
        // 101, 72 and so on to 1, then to 0 on the fourteenth pass, which is what lets
        // GrowShockSphere remove the sphere.
        m_sphereAlpha = BkInt32(double(m_sphereAlpha) / 1.4);
        ApplySphereAlpha();
    }
    const BkInt64 end = m_duration + m_tailTime;
    if (m_marksPlaced && t < end) {
        // At energy 1 the marks fade in over 0.1 / 3 x 8, about 0.27 s, and then dim evenly
        // towards nothing at 11 s; at 5.5 s the alpha is 127. If fadeIn is 0 the second branch is
        // taken, so it is not divided by.
        const BkInt64 fadeIn = (m_flameInterval / 3) * m_flameCount;
        const BkUInt8 alpha = t < fadeIn ? Byte(double(t) * 255.0 / double(fadeIn))
                                         : Byte(255.0 * (1.0 - double(t) / double(end)));
        for (WBillboardBase* mark : m_marks)
            mark->SetColor(255, 255, 255, alpha);
    }
}

void W3dSfxExplosion::Render()
{
    if (!m_setUp)
        return;
    const BkInt64 t = m_elapsed;
    // The quads are see-through and overlap, so they write no depth; otherwise a nearer one would
    // cut out those drawn behind it afterwards.
    W3dSetRenderState(kit::rsZWriteEnable, 0);
    if (m_marksPlaced)
        for (WBillboardBase* mark : m_marks)
            mark->Render();
    if (m_plate && t < m_plateLife)
        m_plate->Render();
    // Marks and plate use the blend modes already set. The flames add their light to the picture,
    // so their order among themselves makes no difference. The old modes are read first so that
    // they can be put back for whatever is drawn next.
    intptr_t source = kit::BlendSrcAlpha, dest = kit::BlendInvSrcAlpha;
    W3dGetRenderState(kit::rsSrcBlend, &source);
    W3dGetRenderState(kit::rsDestBlend, &dest);
    W3dSetRenderState(kit::rsSrcBlend, kit::BlendOne);
    W3dSetRenderState(kit::rsDestBlend, kit::BlendOne);
    const BkInt64 cycle = m_flameGrowth + m_flameShrink;
    for (size_t i = 0; i < m_flames.size(); ++i) {
        const BkInt64 begin = BkInt64(i) * m_flameInterval;
        if (begin <= t && t < begin + cycle)
            m_flames[i]->Render();
    }
    W3dSetRenderState(kit::rsSrcBlend, source);
    W3dSetRenderState(kit::rsDestBlend, dest);
    W3dSetRenderState(kit::rsZWriteEnable, 1);
}

// --- the atomic explosion -----------------------------------------------------------

W3dSfxAtomicExplosion* W3dSfxAtomicExplosion::Create()
{
    auto* explosion = new (std::nothrow) W3dSfxAtomicExplosion();
    if (explosion && (!explosion->GetFrame() || !explosion->Init())) {
        delete explosion;
        return nullptr;
    }
    return explosion;
}

W3dSfxAtomicExplosion::~W3dSfxAtomicExplosion()
{
    // The flash sits in the renderer's screen list, outside this node, so it is taken off there
    // before our reference goes.
    TakeFlashOff();
    KeFxDrop(m_flash);
}

void W3dSfxAtomicExplosion::SetupDefault(float seconds)
{
    // Written so that NaN is refused along with zero and negative times. Then m_setUp stays 0, and
    // the first Update takes the node out of its parent.
    if (!(seconds > 0.0f))
        return;
    ExplosionParams params;
    params.Init(1);
    // Energy 4 gives 32 flames of size 1600, one starting every 0.4 s, so within 3 s only the
    // first 8 begin, the eighth at 2.8 s. With the switches below, those flames, the flare and the
    // sphere are what Setup builds.
    params.energy = 4.0f;
    params.duration = KeFxTicks(double(seconds));
    params.wideFlames = 0;
    params.withSmoke = 0;
    params.withFragments = 0;
    Setup(params);
}

void W3dSfxAtomicExplosion::TakeFlashOff()
{
    // The attached test makes a repeated call do nothing, which matters because Update,
    // RemoveFromWorld and the destructor each call this.
    if (!m_flash || !m_flash->IsAttached())
        return;
    if (WRenderer* renderer = WRenderer::Get())
        if (S2dItemList* list = renderer->GetScreenItems())
            list->Remove(m_flash);
}

void W3dSfxAtomicExplosion::AddToWorld()
{
    W3dSfxExplosion::AddToWorld();
    if (!m_setUp)
        return;
    WRenderer* renderer = WRenderer::Get();
    S2dItemList* list = renderer ? renderer->GetScreenItems() : nullptr;
    if (!list)
        return;
    // The sprite is made on the first entry and kept for later ones; the attached test below keeps
    // it from being inserted twice.
    if (!m_flash)
        m_flash = KeFxHeld(new (std::nothrow) S2dAnimatedSprite(kFlash, 0.0f, 0.0f, 1.0f, 1.0f, kFlashPriority));
    if (!m_flash || m_flash->IsAttached())
        return;
    list->Insert(m_flash);
    m_flash->m_visible = 1;
    m_flash->Play();
}

void W3dSfxAtomicExplosion::RemoveFromWorld()
{
    W3dSfxExplosion::RemoveFromWorld();
    TakeFlashOff();
}

void W3dSfxAtomicExplosion::Update()
{
    if (!m_setUp) {
        if (W3dNode* parent = GetParent())
            parent->RemoveChild(this);
        return;
    }
    const BkInt64 t = Tick();
    // This ends at the duration itself, with no tail added. The flash comes off first because the
    // explosion may not exist after the removal.
    if (t > m_duration) {
        TakeFlashOff();
        if (W3dNode* parent = GetParent())
            parent->RemoveChild(this);  // may delete the explosion: nothing after this
        return;
    }
    UpdateFlare();
    GrowShockSphere();
    RetireFinishedParts(t);
}

// --- made for the game ----------------------------------------------------------------

W3dNode* KeCreateExplosion(const KeExplosionParams& request)
{
    if (!std::isfinite(request.energy)) {
        std::printf("Explosion : energy %f is no number, nothing shown\n", double(request.energy));
        return nullptr;
    }
    W3dSfxExplosion* explosion = W3dSfxExplosion::Create();
    if (!explosion)
        return nullptr;
    // The result needs no check: the explosion is new, Create has made sure of its clump and the
    // energy was found finite above, so Setup has no ground to refuse.
    explosion->Setup(ExplosionParams::From(request));
    return explosion;
}

W3dNode* KeCreateAtomicExplosion(float seconds)
{
    W3dSfxAtomicExplosion* explosion = W3dSfxAtomicExplosion::Create();
    if (explosion)
        explosion->SetupDefault(seconds);
    return explosion;
}

// --- the console's explosions ------------------------------------------------------

namespace {

// Attaches the node under the root of the current camera's scene at the
// hero's position + offset; 0 (nothing made) without hero, camera or scene.
BkInt32 Place(W3dNode* (*make)(float), float value, const kit::V3d& offset)
{
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* hero = spy ? spy->GetHero() : nullptr;
    W3dNode* heroNode = hero ? hero->GetNode() : nullptr;
    WRenderer* renderer = WRenderer::Get();
    W3dCamera* camera = renderer ? renderer->CurrentCamera() : nullptr;
    WScene* scene = camera ? camera->GetScene() : nullptr;
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!heroNode || !root)
        return 0;
    // The value is passed on unread: Ground and Air take it as an energy, KeCreateAtomicExplosion
    // as seconds.
    W3dNode* node = make(value);
    if (!node)
        return 0;
    kit::V3d place{};
    heroNode->GetWorldPosition(&place);
    root->AddChild(node, root->GetFrame());
    node->SetWorldPosition(place + offset);
    return 1;
}

W3dNode* Ground(float energy)
{
    KeExplosionParams params = KeExplosionParams::ForKind(0);
    params.energy = energy;
    return KeCreateExplosion(params);
}

W3dNode* Air(float energy)
{
    KeExplosionParams params = KeExplosionParams::ForKind(1);
    params.energy = energy;
    return KeCreateExplosion(params);
}

const kit::V3d kBeside{500.0f, 0.0f, 500.0f};
const kit::V3d kAbove{0.0f, 1500.0f, 0.0f};
const kit::V3d kHere{0.0f, 0.0f, 0.0f};

}  // namespace

BK_COMMAND(CmdSfxExplosion, "sfxexplosion", "explo default energy") { return Place(Ground, 1.0f, kBeside); }
BK_COMMAND(CmdSfxExplosion2, "sfxexplosion2", "explo double energy") { return Place(Ground, 2.0f, kBeside); }
BK_COMMAND(CmdSfxExplosion05, "sfxexplosion05", "explo half energy") { return Place(Ground, 0.5f, kBeside); }
BK_COMMAND(CmdSfxExplosionAir, "sfxexplosionair", "air explosion") { return Place(Air, 1.0f, kAbove); }
BK_COMMAND(CmdSfxExplosionDebug, "sfxexplosiondebug", "debugging explosion") { return Place(Ground, 3.0f, kHere); }
// The 3 passed here is a duration in seconds; SetupDefault fixes the energy at 4.
BK_COMMAND(CmdSfxAtomicExplosion, "sfxatomicexplosion", "atomic explosion")
{
    return Place(KeCreateAtomicExplosion, 3.0f, kHere);
}
