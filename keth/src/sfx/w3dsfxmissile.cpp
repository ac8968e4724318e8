/*
 * Flies a missile in a straight line at constant speed and draws it as a nose, a smoke system, an
 * additive fireball and a fading trail. Setup fixes the path and its lifetime and loads the parts,
 * and must come before the first Update; AddToWorld starts the clock. Update sets the position
 * from the elapsed time and takes the node off its parent once the lifetime is over. PreRender and
 * Render use that same elapsed time for the fireball's picture and the trail's brightness.
 */
#include "sfx/w3dsfxmissile.h"

#include "sfx/kefxclump.h"
#include "sfx/kefxresources.h"
#include "sfx/kefxtime.h"

#include "bkcommand.h"
#include "bkframe.h"
#include "bklink.h"
#include "bkref.h"
#include "gractor.h"
#include "grspy.h"
#include "w3dobject.h"
#include "w3drenderstate.h"
#include "w3drenderutils.h"
#include "w3dtimedquad.h"
#include "w3dvisibilityclump.h"
#include "wanimatedmaterial.h"
#include "wanimatedtexture.h"
#include "wbillboardbase.h"
#include "wrenderer.h"
#include "wscene.h"

#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/renderstate.h"

#include <algorithm>
#include <new>

BK_LINK_HOOK(w3dsfxmissile)

BK_IMPLEMENT_CLASS(W3dSfxMissile, W3dNode)

namespace {

constexpr const char* kTrailTexture = "TI_MISSILE_QUEUE_TEX";
constexpr const char* kFireball = "TI_MISSILE_FIREBALL_WAT";
constexpr const char* kNose = "TI_MISSILE_FRONT3D_W3DOBJECT";
constexpr const char* kSmoke = "TI_MISSILE_SMOKE_W3DPARTICLES";
constexpr float kFireballSize = 100.0f;
constexpr BkUInt8 kTrailGrey = 90;

}  // namespace

W3dSfxMissile* W3dSfxMissile::Create()
{
    auto* missile = new (std::nothrow) W3dSfxMissile();
    if (!missile)
        return nullptr;
    if (!missile->m_clump || !missile->Init()) {
        delete missile;
        return nullptr;
    }
    return missile;
}

W3dSfxMissile::W3dSfxMissile()
{
    m_clump = W3dCreateVisibilityClump(this, m_sphere);
    m_trailTexture = KeFxTexture(kTrailTexture);
}

W3dSfxMissile::~W3dSfxMissile()
{
    KeFxRelease(m_trailTexture);
    RemoveAllChildren();
    if (m_fireball) {
        // The billboard is taken out of the clump while both exist, and before the animation that
        // supplies its texture is dropped.
        m_fireball->RemoveFromClump(m_clump);
        WReleaseBillboard(m_fireball);
        m_fireball = nullptr;
    }
    KeFxDrop(m_fireballAnim);
    W3dDestroyVisibilityClump(m_clump);
    m_clump = nullptr;
    KeFxDrop(m_nose);
    KeFxDrop(m_smoke);
}

kit::Frame* W3dSfxMissile::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

void W3dSfxMissile::Setup(const kit::V3d& start, const kit::V3d& end, float speed)
{
    m_flight = end - start;
    m_length = kit::V3dLength(m_flight);
    m_lifetime = KeFxTicks(double(m_length) / double(speed));
    m_startPoint = start;
    m_endPoint = end;
    m_position = start;
    m_head = start;
    // A vector back from the head, not a point: a tenth of the flight, so 1000 units for one of
    // 10000.
    m_tail = m_flight * -0.1f;
    SetWorldPosition(start);

    // A second Setup keeps the parts of the first.
    if (!m_fireballAnim && !m_fireball) {
        // The billboard is made only once the animation is there, so a non-null m_fireball means a
        // non-null m_fireballAnim; PreRender relies on this.
        m_fireballAnim = KeFxHeld(WAnimatedTextureFromResource(KeFxLoadedObject(kFireball)));
        if (m_fireballAnim) {
            m_fireball = KeFxHeld(new (std::nothrow) WBillboardBase());
            if (m_fireball) {
                m_fireball->AddToClump(m_clump);
                m_fireball->SetPosition({0.0f, 0.0f, 0.0f});
                m_fireball->m_scale = {kFireballSize, kFireballSize, 1.0f};
            }
        }
    }
    if (!m_nose) {
        m_nose = KeFxLoaded<W3dNode>(kNose);
        Attach(m_nose, 90.0f, {15.0f, 0.0f, 0.0f});
    }
    if (!m_smoke) {
        m_smoke = KeFxLoaded<W3dNode>(kSmoke);
        Attach(m_smoke, 180.0f, {0.0f, 0.0f, 20.0f});
    }
    m_renderPass = 1;
}

void W3dSfxMissile::Attach(W3dNode* child, float turn, const kit::V3d& move)
{
    if (!child)
        return;
    KeFxNoCollision(child);
    AddChild(child, GetFrame());
    kit::Frame* frame = child->GetFrame();
    if (!frame)
        return;
    // The two later steps are precombined, so they act in the child's own turned axes. For the
    // smoke, the half turn makes its at axis point back along the flight, and the move of 20 along
    // it ends up behind the missile.
    BkFrameTurnAtToward(frame, m_flight);
    frame->Rotate({0.0f, 1.0f, 0.0f}, turn, kit::Combine::Precombine);
    frame->Translate(move, kit::Combine::Precombine);
}

void W3dSfxMissile::AddToWorld()
{
    if (m_clump)
        W3dObjectAddToWorld(this, m_clump);
    m_startTime = W3dGameNow();
}

void W3dSfxMissile::RemoveFromWorld()
{
    if (m_clump)
        W3dObjectRemoveFromWorld(this, m_clump);
}

void W3dSfxMissile::Update()
{
    m_elapsed = W3dGameNow() - m_startTime;
    if (m_elapsed > m_lifetime) {
        if (W3dNode* parent = GetParent())
            parent->RemoveChild(this);  // may delete the missile: nothing after this
        return;
    }
    // A flight of no time is over at once: at the end, never 0 / 0.
    const double t = m_lifetime > 0 ? double(m_elapsed) / double(m_lifetime) : 1.0;
    // Taken from the start point each time, so no rounding error builds up. Two seconds into a
    // 6.67 s flight t is 0.3; later times than the lifetime have already returned, so the end is
    // not overshot.
    m_position = {m_startPoint.x + m_flight.x * float(t), m_startPoint.y + m_flight.y * float(t),
                  m_startPoint.z + m_flight.z * float(t)};
    SetWorldPosition(m_position);
    m_head = m_position;
    m_tail = m_flight * -0.1f;
}

void W3dSfxMissile::PreRender()
{
    WRenderer* renderer = WRenderer::Get();
    BkRef cameraRef = renderer ? renderer->GetCurrentCamera() : BkRef();
    auto* camera = BkCast<W3dNode>(cameraRef.Get());
    kit::Frame* cameraFrame = camera ? camera->GetFrame() : nullptr;
    if (!m_fireball)
        return;
    m_fireball->SetTexture(m_fireballAnim->GetTextureAtTime(m_elapsed));
    // Turned along the camera's viewing direction to face the screen; without a camera it keeps
    // its last direction.
    if (cameraFrame)
        m_fireball->OrientAlong(cameraFrame->GetLTM()->at);
}

BkUInt8 W3dSfxMissile::TrailGrey() const
{
    if (m_lifetime <= 0)
        return 0;
    const double left = 1.0 - double(m_elapsed) / double(m_lifetime);
    // Halfway through the flight this gives 0.5 * 90 = 45. The clamp keeps the value in the byte's
    // range before the cast.
    return BkUInt8(std::clamp(left, 0.0, 1.0) * double(kTrailGrey));
}

void W3dSfxMissile::Render()
{
    // Equal counts as over here, though Update still places the missile at that moment; a missile
    // of zero lifetime is therefore not drawn.
    if (m_elapsed >= m_lifetime)
        return;
    if (m_trailTexture) {
        const BkUInt8 g = TrailGrey();
        W3dDrawCrossQuadBeam(m_head, m_tail, kTrailHalfWidth, KeFxRaster(m_trailTexture), {g, g, g, 255}, nullptr,
                             0.0f, 1.0f);
    }
    W3dSetRenderState(kit::rsSrcBlend, kit::BlendOne);
    W3dSetRenderState(kit::rsDestBlend, kit::BlendOne);
    if (m_fireball)
        m_fireball->Render();
    // These are fixed values, not the blend modes found on entry.
    W3dSetRenderState(kit::rsSrcBlend, kit::BlendSrcAlpha);
    W3dSetRenderState(kit::rsDestBlend, kit::BlendInvSrcAlpha);
}

// --- the console's missile ---------------------------------------------------------

BK_COMMAND(CmdTirMissile, "tirmissile", "missile launch")
{
    WRenderer* renderer = WRenderer::Get();
    BkRef cameraRef = renderer ? renderer->GetCurrentCamera() : BkRef();
    auto* camera = BkCast<W3dNode>(cameraRef.Get());
    WScene* scene = camera ? camera->GetScene() : nullptr;
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* hero = spy ? spy->GetHero() : nullptr;
    W3dNode* heroNode = hero ? hero->GetNode() : nullptr;
    if (!root || !heroNode)
        return 0;
    kit::V3d start{};
    heroNode->GetWorldPosition(&start);
    start.y += 250.0f;
    // The direction is fixed in world space, whichever way the hero faces. The path is 10000 units
    // long (8000 and 6000 at a right angle) and takes about 6.67 s at 1500 units per second.
    const kit::V3d end = start + kit::V3d{8000.0f, 6000.0f, 0.0f};
    W3dSfxMissile* missile = W3dSfxMissile::Create();
    if (!missile)
        return 0;
    missile->Setup(start, end, 1500.0f);
    root->AddChild(missile, root->GetFrame());
    return 1;
}
