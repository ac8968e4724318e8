/*
 * Draws a lens flare as wipes in a camera's screen item list and decides at each update whether
 * the light can be seen. FlareSprite owns the wipes: its Update projects the light, spaces the
 * sprites along the line from it through the screen centre, and starts a fade when visibility
 * changes. The scene nodes own one FlareSprite, built at once when the description names a camera
 * and otherwise when the renderer has a current one, and feed it their position and direction. The
 * self-stopping node also leaves its parent after its lifetime. The functions at the end make such
 * nodes for the weapon hooks.
 */
#include "sfx/w3dlensflare.h"

#include "sfx/kefxtime.h"
#include "weapons/keeffecthooks.h"

#include "bklink.h"
#include "s2ditemlist.h"
#include "w3dcamera.h"
#include "w3drenderstate.h"
#include "w3dtimedquad.h"
#include "wcollision.h"
#include "wrenderer.h"

#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/frame.h"
#include "kit/matrix.h"

#include <algorithm>
#include <cmath>
#include <new>

BK_LINK_HOOK(w3dlensflare)

BK_IMPLEMENT_CLASS(W3dLensFlare, W3dNode)
BK_IMPLEMENT_CLASS(W3dLensFlareAutoStop, W3dLensFlare)

namespace {

// The sprites sit above every other item of the camera's list; the flash
// beneath them.
constexpr BkInt32 kSpritePriority = -10000;
constexpr BkInt32 kFlashPriority = -10001;

// An alpha byte of a real, cut to 0..255 (no number gives 0).
BkUInt8 AlphaByte(float value)
{
    if (!(value > 0.0f))
        return 0;
    // Converting a float beyond the byte's range is undefined in C++, so the value is cut before
    // the cast.
    return value >= 255.0f ? 255 : BkUInt8(value);
}

BkUInt32 Packed(kit::Rgba colour, BkUInt8 alpha)
{
    colour.a = alpha;
    return S2dPackColour(colour);
}

template <class T>
T* Held(T* object)
{
    if (object)
        BkRefCounted::AddRef(object);
    return object;
}

}  // namespace

// --- the description ---------------------------------------------------------

void FlareSpriteDesc::Init()
{
    flashIntensity = 0.0f;
    colour = {255, 255, 255, 255};
    textureNames.clear();
    sizes.clear();
    camera = nullptr;
    occlusionTest = 1;
    occlusionOffset = 0.0f;
    fadeInTime = KeFxTicks(0.3);
    fadeOutTime = KeFxTicks(0.3);
    sizeByDepth = 0;
    directional = 0;
    sourceBlend = 5;
    destBlend = 6;
}

void FlareSpriteDesc::SetSevenLensSprites()
{
    textureNames = {"LENS1_TEX", "LENS2_TEX", "LENS3_TEX", "LENS4_TEX", "LENS5_TEX", "LENS6_TEX", "LENS7_TEX"};
    // Sizes pair with the names by index and use the same 0 to 1 screen units as the sprite
    // positions.
    sizes = {0.6f, 0.15f, 0.05f, 0.3f, 0.05f, 0.4f, 0.5f};
}

// --- the wipe with its own blends --------------------------------------------------

FlareWipe::FlareWipe(const std::string& textureName, BkInt64 duration, float x, float y, float width, float height,
                     BkInt32 priority, BkInt32 sourceBlend, BkInt32 destBlend)
    : S2dWipe(textureName, duration, 0, x, y, width, height, priority), m_sourceBlend(sourceBlend),
      m_destBlend(destBlend)
{
}

void FlareWipe::Draw()
{
    // The blends in force are saved and put back so that items drawn later keep theirs. The
    // starting values give the restore something defined if a query writes nothing.
    intptr_t source = kit::BlendSrcAlpha, dest = kit::BlendInvSrcAlpha;
    W3dGetRenderState(kit::rsSrcBlend, &source);
    W3dGetRenderState(kit::rsDestBlend, &dest);
    W3dSetRenderState(kit::rsSrcBlend, m_sourceBlend);
    W3dSetRenderState(kit::rsDestBlend, m_destBlend);
    S2dWipe::Draw();
    W3dSetRenderState(kit::rsSrcBlend, source);
    W3dSetRenderState(kit::rsDestBlend, dest);
}

// --- the sprite -----------------------------------------------------------------

FlareSprite::FlareSprite(const FlareSpriteDesc& desc)
{
    // Held for the sprite's whole life, because the destructor still needs this camera's list to
    // take the wipes out.
    m_camera = Held(desc.camera);
    m_position = desc.position;
    m_sizes = desc.sizes;
    m_colour = desc.colour;
    m_flashIntensity = desc.flashIntensity;
    m_fadeIn = desc.fadeInTime;
    m_fadeOut = desc.fadeOutTime;
    m_occlusionTest = desc.occlusionTest;
    m_occlusionOffset = desc.occlusionOffset;
    m_sizeByDepth = desc.sizeByDepth;
    m_directional = desc.directional;
    if (m_directional)
        SetDirection(desc.direction);
    // Without a list the flare stays empty, with no sprites and no flash; the other methods allow
    // for both.
    S2dItemList* list = m_camera ? m_camera->GetScreenItems() : nullptr;
    if (!list)
        return;
    // A size missing from the list counts as 0: the sprite draws nothing.
    m_sizes.resize(desc.textureNames.size(), 0.0f);
    for (size_t i = 0; i < desc.textureNames.size(); ++i) {
        // Priorities rise with the index: the first sprite gets -10000 and the seventh -9994. The
        // tiny rectangle at the screen centre is only a start, replaced once Update finds the
        // light on screen.
        auto* wipe = new (std::nothrow) FlareWipe(desc.textureNames[i], m_fadeIn, 0.5f, 0.5f, 0.01f, 0.01f,
                                                  BkInt32(i) + kSpritePriority, desc.sourceBlend, desc.destBlend);
        if (wipe)
            m_sprites.push_back(Held(wipe));
    }
    m_flash = Held(new (std::nothrow) FlareWipe("", m_fadeIn, 0.0f, 0.0f, 1.0f, 1.0f, kFlashPriority));
    if (m_flash) {
        const BkUInt32 corner = Packed(m_colour, AlphaByte(m_flashIntensity * 255.0f));
        m_flash->SetColours(corner, corner, corner, corner);
        // A flash of almost no intensity is made but not put in the list.
        if (std::fabs(m_flashIntensity) > 0.01f) {
            list->Insert(m_flash);
            m_flash->m_visible = 1;
            m_flash->Reset(0);
            m_flashShown = 1;
        }
    }
    for (FlareWipe* wipe : m_sprites) {
        list->Insert(wipe);
        wipe->m_visible = 1;
        wipe->Reset(0);
    }
}

FlareSprite::~FlareSprite()
{
    S2dItemList* list = m_camera ? m_camera->GetScreenItems() : nullptr;
    auto drop = [list](FlareWipe*& wipe) {
        if (!wipe)
            return;
        // The flash may never have been inserted, so each wipe is asked before it is removed.
        if (list && wipe->IsAttached())
            list->Remove(wipe);
        BkRefCounted::Release(wipe);
        wipe = nullptr;
    };
    drop(m_flash);
    for (FlareWipe*& wipe : m_sprites)
        drop(wipe);
    m_sprites.clear();
    // Released last, since the list used above was obtained from the camera.
    if (m_camera)
        BkRefCounted::Release(m_camera);
    m_camera = nullptr;
}

void FlareSprite::FadeOut()
{
    // Update calls this on every frame in which the light is unseen; without this test the fade
    // would restart each time and never finish.
    if (m_hidden)
        return;
    FadeAll(m_fadeOut, false);
    m_hidden = 1;
}

void FlareSprite::SetFadeTimes(BkInt64 fadeIn, BkInt64 fadeOut)
{
    // A fade already running keeps its duration; the new times apply from the next one.
    m_fadeIn = fadeIn;
    m_fadeOut = fadeOut;
}

void FlareSprite::SetOcclusion(BkInt32 on, float offset)
{
    m_occlusionTest = on;
    m_occlusionOffset = offset;
}

void FlareSprite::SetDirection(const kit::V3d& direction) { kit::V3dNormalize(&m_direction, direction); }

void FlareSprite::FadeAll(BkInt64 duration, bool toFull)
{
    auto fade = [&](FlareWipe* wipe) {
        if (!wipe)
            return;
        wipe->SetDuration(duration);
        if (toFull)
            wipe->StartToFull();
        else
            wipe->StartToEmpty();
    };
    fade(m_flash);
    for (FlareWipe* wipe : m_sprites)
        fade(wipe);
}

// The tests run in turn: facing, place on screen, fog, and last the ray cast, which is skipped
// once an earlier one has failed. The sprites are placed as soon as the light is on screen, even
// if fog or an obstacle then hides it, so they fade out at the right spot.
void FlareSprite::Update()
{
    WScene* scene = m_camera ? m_camera->GetScene() : nullptr;
    if (!m_enabled || !scene)
        return;
    bool visible = true;
    float facing = 1.0f;
    if (m_directional) {
        kit::V3d at{};
        m_camera->GetWorldAt(&at);
        // The direction is the way the light shines, so looking straight into it gives 1: a camera
        // facing (0, 0, 1) and a light along (0, 0, -1) give -(-1). Side on gives 0, and from
        // there on the flare is hidden.
        facing = -kit::V3dDot(at, m_direction);
        visible = facing > 0.0f;
    }
    kit::Matrix view;
    if (visible && !(m_camera->GetKitCamera() && kit::CameraGetViewMatrix(m_camera->GetKitCamera(), &view)))
        visible = false;
    if (visible) {
        const kit::V3d v = kit::V3dTransformPoint(m_position, view);
        // In this view space x and y run from 0 to z across the screen. Comparing them with z
        // tests for 0 to 1 without dividing before z is known to be positive.
        const bool onScreen = v.z > 0.0f && v.x > 0.0f && v.x < v.z && v.y > 0.0f && v.y < v.z;
        visible = onScreen;
        if (onScreen) {
            m_screenX = v.x / v.z;
            m_screenY = v.y / v.z;
            m_depth = v.z;
            // No sprite, no step: nothing to space out.
            const float n = float(m_sprites.size());
            // The steps lead from the light towards its mirror point across the centre. With the
            // light at x = 0.2 and three sprites the step is 0.3 x 2 / 3 = 0.2, so they sit at
            // 0.2, 0.4 and 0.6, one step short of the mirror point 0.8.
            m_stepX = m_sprites.empty() ? 0.0f : (0.5f - m_screenX) * 2.0f / n;
            m_stepY = m_sprites.empty() ? 0.0f : (0.5f - m_screenY) * 2.0f / n;
            const float ex = m_screenX - 0.5f, ey = m_screenY - 0.5f;
            // 1 at the screen centre, 0.5 at the middle of an edge and 0 in a corner, where both
            // offsets are 0.5 and 2 x (0.25 + 0.25) = 1.
            m_centrality = std::clamp(1.0f - 2.0f * (ex * ex + ey * ey), 0.0f, 1.0f);
            if (m_flash) {
                // At the centre, looking straight into the light, an intensity of 1 gives alpha 85
                // and one of 3 gives the full 255.
                const BkUInt32 c = Packed(m_colour, AlphaByte(m_centrality * m_flashIntensity * facing * 85.0f));
                m_flash->SetColours(c, c, c, c);
            }
            const BkUInt32 c = Packed(m_colour, AlphaByte(float(m_colour.a) * m_centrality * facing));
            for (size_t i = 0; i < m_sprites.size(); ++i) {
                float w = m_sizes[i];
                // A size of 0.6 at depth 10 becomes 0.06, so the sprites shrink as the light moves
                // away.
                if (m_sizeByDepth)
                    w /= m_depth;
                m_sprites[i]->SetRect(m_screenX + float(i) * m_stepX - w / 2.0f,
                                      m_screenY + float(i) * m_stepY - w / 2.0f, w, w);
                m_sprites[i]->SetColours(c, c, c, c);
            }
        }
    }
    // In fog the light beyond the far clip plane is lost in it: the fog is
    // whole there (the sun behind a sand storm's haze shows no flare).
    if (visible && m_camera->GetFogEnabled()) {
        const kit::Camera* kitCamera = m_camera->GetKitCamera();
        // The depth is this frame's: visible is still set here only if the projection above has
        // just stored it.
        if (kitCamera && !(m_depth < kitCamera->GetFarClip()))
            visible = false;
    }
    if (visible && m_occlusionTest) {
        kit::V3d eye{};
        m_camera->GetWorldPosition(&eye);
        kit::V3d target = m_position;
        // Ends the ray short of the light, so that geometry around the source does not hide it.
        // With the light 100 units away and an offset of 10, the ray stops 90 units from the eye.
        if (std::fabs(m_occlusionOffset) > 0.01f) {
            kit::V3d towards;
            kit::V3dNormalize(&towards, eye - m_position);
            target = target + towards * m_occlusionOffset;
        }
        kit::V3d hit{};
        WRayHitInfo info;
        W3dRayCastSegment(scene, eye, target, &hit, m_camera, &info, 0);
        visible = info.m_kind == WRayHitInfo::kNothing;
    }
    if (visible && m_hidden) {
        FadeAll(m_fadeIn, true);
        m_hidden = 0;
    } else if (!visible) {
        FadeOut();
    }
}

// --- the scene node ----------------------------------------------------------------

W3dLensFlare::W3dLensFlare() { m_frame = kit::Frame::Create(); }

W3dLensFlare* W3dLensFlare::Create()
{
    auto* flare = new (std::nothrow) W3dLensFlare();
    // A node without a frame or whose Init fails is deleted, so a caller that gets a pointer can
    // count on the frame.
    if (flare && (!flare->m_frame || !flare->Init())) {
        delete flare;
        return nullptr;
    }
    return flare;
}

W3dLensFlare::~W3dLensFlare()
{
    delete m_sprite;
    m_sprite = nullptr;
    if (m_desc.camera)
        BkRefCounted::Release(m_desc.camera);
    m_desc.camera = nullptr;
    RemoveAllChildren();
    if (m_frame)
        m_frame->Destroy();
    m_frame = nullptr;
}

BkInt32 W3dLensFlare::ForAllFrames(W3dNodeFrameCallback callback, void* data)
{
    return m_frame && callback ? callback(this, m_frame, data) : 1;
}

BkInt32 W3dLensFlare::BuildSprite()
{
    // Gives 1 whenever a sprite exists, made now or earlier; without a camera nothing is built.
    if (m_sprite || !m_desc.camera)
        return m_sprite ? 1 : 0;
    m_sprite = new (std::nothrow) FlareSprite(m_desc);
    return m_sprite ? 1 : 0;
}

void W3dLensFlare::SetParameters(const FlareSpriteDesc& desc)
{
    W3dCamera* previous = m_desc.camera;
    m_desc = desc;
    // The new camera gains its reference before the old one loses its own, so setting the same
    // camera again cannot free it in between.
    m_desc.camera = Held(desc.camera);
    if (previous)
        BkRefCounted::Release(previous);
    if (m_desc.camera)
        BuildSprite();
}

void W3dLensFlare::Update()
{
    // With no sprite yet, each update looks for the renderer's current camera. The update that
    // builds the sprite ends there, and the next one gives it the node's position.
    if (!m_sprite) {
        WRenderer* renderer = WRenderer::Get();
        W3dCamera* camera = renderer ? renderer->CurrentCamera() : nullptr;
        if (!camera)
            return;
        m_desc.camera = Held(camera);
        if (BuildSprite())
            m_sprite->SetVisible(1);
        return;
    }
    kit::V3d position{};
    GetWorldPosition(&position);
    m_sprite->SetPosition(position);
    // The direction follows the at axis of the node's frame, so turning the node turns the flare.
    if (m_desc.directional && m_frame)
        m_sprite->SetDirection(m_frame->GetLTM()->at);
    m_sprite->Update();
}

// The wipes sit in the camera's list, not in the world, so entering or leaving the world only
// switches the sprite on or off.
void W3dLensFlare::AddToWorld()
{
    if (m_sprite)
        m_sprite->SetVisible(1);
}

void W3dLensFlare::RemoveFromWorld()
{
    if (m_sprite)
        m_sprite->SetVisible(0);
}

// --- the self-stopping flare --------------------------------------------------------

W3dLensFlareAutoStop* W3dLensFlareAutoStop::Create()
{
    auto* flare = new (std::nothrow) W3dLensFlareAutoStop();
    if (flare && (!flare->m_frame || !flare->Init())) {
        delete flare;
        return nullptr;
    }
    return flare;
}

void W3dLensFlareAutoStop::SetParametersAutoStop(const FlareSpriteDesc& desc, BkInt64 lifetime)
{
    m_lifetime = lifetime;
    SetParameters(desc);
}

void W3dLensFlareAutoStop::AddToWorld()
{
    // The clock runs from here even without a sprite: a flare whose camera
    // never comes still leaves its parent after its life.
    m_start = W3dGameNow();
    W3dLensFlare::AddToWorld();
}

void W3dLensFlareAutoStop::Update()
{
    const BkInt64 fadeOut = m_sprite ? m_desc.fadeOutTime : 0;
    // With a sprite, a lifetime of 1000 ticks and a fade-out of 300 the flare leaves once more
    // than 1300 have passed; without a sprite, once more than 1000 have.
    if (W3dGameNow() - m_start > m_lifetime + fadeOut) {
        if (W3dNode* parent = GetParent())
            parent->RemoveChild(this);  // may delete the flare: nothing after this
        return;
    }
    const bool late = !m_sprite;
    W3dLensFlare::Update();
    // The sprite was made in this very update, so the clock restarts and the wait for a camera
    // does not use up the flare's life.
    if (late && m_sprite)
        m_start = W3dGameNow();
}

// --- the weapons' flares --------------------------------------------------------------

FlareSpriteDesc KeFlareDescription(const KeFlareRequest& request)
{
    FlareSpriteDesc desc;
    desc.colour = request.colour;
    if (request.texture) {
        desc.textureNames.push_back(request.texture);
        desc.sizes.push_back(request.size);
    }
    // Only the pointer is copied here; SetParameters takes the reference that the node keeps.
    desc.camera = request.camera;
    desc.occlusionOffset = request.afterCamera;
    desc.sizeByDepth = request.flags[0];
    desc.directional = request.flags[1];
    return desc;
}

namespace {

W3dNode* CreateWeaponFlare(const KeFlareRequest& request)
{
    W3dLensFlare* flare = W3dLensFlare::Create();
    if (!flare)
        return nullptr;
    // Taken before the setup and kept on return, so the node is handed over with this reference.
    BkRefCounted::AddRef(flare);
    flare->SetParameters(KeFlareDescription(request));
    return flare;
}

W3dNode* StartWeaponFlare(const KeFlareRequest& request, float seconds)
{
    W3dLensFlareAutoStop* flare = W3dLensFlareAutoStop::Create();
    if (!flare)
        return nullptr;
    BkRefCounted::AddRef(flare);
    flare->SetParametersAutoStop(KeFlareDescription(request), KeFxTicks(double(seconds)));
    return flare;
}

}  // namespace

// Calling this again is harmless, as it stores the same two functions.
void KeInstallLensFlareHooks()
{
    KeEffectHooks& hooks = KeGetEffectHooks();
    hooks.createLensFlare = &CreateWeaponFlare;
    hooks.startLensFlare = &StartWeaponFlare;
}
