/*
 * Runs a storm of two independent lightnings and offers two console commands, one to make a storm
 * and one to switch it. Update places the node and lets Strike advance each lightning's schedule,
 * PreRender picks the texture for the flash's age and turns the billboard to the camera, and
 * Render draws what is visible. The three steps hand their results on through the Lightning
 * records, so they have to run in that order within a frame. All strikes wait on m_active, which
 * starts at 0.
 */
#include "sfx/w3dthunders.h"

#include "frontend/kefrontend.h"
#include "sfx/kefxplace.h"
#include "sfx/kefxresources.h"
#include "sfx/kefxtime.h"
#include "sfx/kelasteffect.h"

#include "bkcommand.h"
#include "bkframe.h"
#include "bknumberargument.h"
#include "bklink.h"
#include "bkrandom.h"
#include "pusoundsource.h"
#include "w3dobject.h"
#include "w3drenderstate.h"
#include "w3dvisibilityclump.h"
#include "wanimatedtexture.h"
#include "wbillboardbase.h"
#include "wrenderer.h"

#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/matrix.h"

#include <cmath>
#include <cstdlib>
#include <new>

BK_LINK_HOOK(w3dthunders)

BK_IMPLEMENT_CLASS(W3dThunders, W3dNode)

namespace {
constexpr const char* kThunderIds[3] = {"BR_WO_THUNDER1_S2DSB", "BR_WO_THUNDER2_S2DSB", "BR_WO_THUNDER3_S2DSB"};
constexpr float kLift = 100.0f;       // SetPosition's height above the point
constexpr float kStrikeHeight = 1000.0f;
constexpr float kSideStart = 100.0f;  // each side's strikes reach 100 across the middle
const kit::V3d kBoltScale{3500.0f, 7000.0f, 1.0f};
constexpr float kShortHeading = 0.01f;  // a heading no longer than this is no heading
}  // namespace

W3dThunders* W3dThunders::Create()
{
    auto* thunders = new (std::nothrow) W3dThunders();
    if (!thunders)
        return nullptr;
    // Only the clump and Init are essential: a storm without its animation, a billboard or a sound
    // is still returned.
    if (!thunders->m_clump || !thunders->Init()) {
        delete thunders;
        return nullptr;
    }
    return thunders;
}

W3dThunders::W3dThunders()
{
    m_clump = W3dCreateVisibilityClump(this, m_sphere);
    // The same storm in every run.
    BkRandom::s_uniformState = kSeed;
    // The first strikes count from game time 0.
    m_lightnings[0].strikeTime = NextPause();
    // Each lightning gets its own draw, so the two run on separate schedules. Another draw placed
    // before these would change the storm that the seed gives.
    m_lightnings[1].strikeTime = NextPause();
    ResourceManager* resources = ResourceManager::Instance();
    if (resources && resources->HasResource(kLightning)) {
        BkRoot* loaded = resources->GetLoadedResource(kLightning);
        // The cast gives null for a resource of another type; that object is deleted and the storm
        // goes on without an animation.
        m_animation = dynamic_cast<WAnimatedTexture*>(loaded);
        if (m_animation)
            BkRefCounted::AddRef(m_animation);
        else
            delete loaded;
    }
    for (Lightning& l : m_lightnings) {
        l.billboard = KeFxHeld(new (std::nothrow) WBillboardBase());
        // A lightning without a billboard keeps its schedule and its thunder but draws nothing.
        if (!l.billboard)
            continue;
        if (m_clump)
            l.billboard->AddToClump(m_clump);
        l.billboard->SetPosition({0.0f, kStrikeHeight, 0.0f});
        l.billboard->m_scale = kBoltScale;
    }
    m_renderPass = 1;
    for (int i = 0; i < 3; ++i) {
        auto* sound = KeFxHeld(new (std::nothrow) Pu2dSoundSource());
        if (!sound)
            continue;
        sound->SetSound(kThunderIds[i]);
        sound->SetParam3(1);
        m_thunders[i] = sound;
    }
}

W3dThunders::~W3dThunders()
{
    RemoveAllChildren();
    // The billboards leave the clump while it still exists, so it must be destroyed after this
    // loop.
    for (Lightning& l : m_lightnings) {
        if (l.billboard && m_clump)
            l.billboard->RemoveFromClump(m_clump);
        WReleaseBillboard(l.billboard);
        l.billboard = nullptr;
    }
    W3dDestroyVisibilityClump(m_clump);
    m_clump = nullptr;
    KeFxDrop(m_animation);
    for (Pu2dSoundSource*& sound : m_thunders) {
        PuReleaseSource(sound);
        sound = nullptr;
    }
}

kit::Frame* W3dThunders::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

void W3dThunders::AddToWorld()
{
    if (m_clump)
        W3dObjectAddToWorld(this, m_clump);
    // Only m_elapsed is measured from here; the strikes go by game time itself.
    m_startTime = WGameTicks();
}

void W3dThunders::RemoveFromWorld()
{
    if (m_clump)
        W3dObjectRemoveFromWorld(this, m_clump);
}

void W3dThunders::SetMode(BkInt32 mode)
{
    const BkInt32 low = mode & 0xFF;
    if (low != 0 && low != 4)
        return;
    // The low byte decides, but the whole value is kept: 0x104 counts as 4 and GetMode returns
    // 0x104. A strike already placed keeps its spot, and the new offset applies from the next
    // placement.
    m_mode = mode;
    m_zOffset = low == 4 ? kFarZ : kNearZ;
}

void W3dThunders::SetPosition(const kit::V3d& point) { m_position = {point.x, point.y + kLift, point.z}; }

void W3dThunders::SetHeading(const kit::V3d& direction)
{
    // The length without squaring: a very long direction is still a way to
    // face, not an overflow.
    const float x = direction.x, z = direction.z;
    const float length = std::hypot(x, z);
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(length > kShortHeading) || !std::isfinite(length))
        return;
    // A direction of (3, 5, 4) becomes (0.6, 0, 0.8).
    m_heading = {x / length, 0.0f, z / length};
}

BkInt64 W3dThunders::NextPause() const
{
    const float u = BkRandom::DrawUniform();
    // The pause runs from the start of one strike to the start of the next, so it includes the
    // flash: a draw of 0.5 gives 2.1 s, of which 1.6 s are dark.
    return KeFxTicks(2.0 * double(u) + double(m_minimumPause) + double(m_flashDuration));
}

BkInt32 W3dThunders::PlayRandomThunder()
{
    // 1 + floor(2u + 0.5): 1 a quarter of the time, 2 half, 3 a quarter.
    const BkInt32 k = BkInt32(2.0f * BkRandom::DrawUniform() + 1.0f + 0.5f);
    // A draw of 0.2 gives 1.9, cut to 1, hence index 0. The limits keep the index inside the three
    // sounds.
    const BkInt32 which = k < 1 ? 0 : k > 3 ? 2 : k - 1;
    KePlayGameSound(m_thunders[which]);
    return which;
}

void W3dThunders::Strike(Lightning& l, BkInt64 now, float side)
{
    const BkInt64 flash = KeFxTicks(m_flashDuration);
    // A strike whose whole window fell between two frames never passes this test, so it goes by
    // without light or sound. That keeps a late storm silent while it catches up.
    if ((now >= l.strikeTime && now <= l.strikeTime + flash) || (l.visible && l.flashAge <= flash)) {
        l.flashAge = now - l.strikeTime;
        l.visible = 1;
        // This branch runs on every frame of a flash; the flag holds the thunder to one per
        // strike.
        if (!l.soundPlayed) {
            PlayRandomThunder();
            l.soundPlayed = 1;
        }
    }
    if (now > l.strikeTime + flash) {
        l.visible = 0;
        l.soundPlayed = 0;
        // Counted from the old strike time and not from now, so a slow frame does not delay the
        // schedule. The billboard moves at once, while it is hidden, and so is never seen to jump.
        l.strikeTime += NextPause();
        // With a spread of 3000 and a draw of 0.5, x is 1400 on one side and -1400 on the other; a
        // draw of 0 reaches 100 past the middle.
        const float x = side * (m_spreadX * BkRandom::DrawUniform() - kSideStart);
        const float z = m_spreadZ * BkRandom::DrawUniform() + m_zOffset;
        if (l.billboard)
            l.billboard->SetPosition({x, kStrikeHeight, z});
    }
}

void W3dThunders::Update()
{
    m_alwaysVisible = 1;
    if (!m_active)
        return;
    const BkInt64 now = WGameTicks();
    m_elapsed = now - m_startTime;
    // SetHeading and SetPosition only store their values; they reach the frame here, on the next
    // active update.
    if (kit::Frame* frame = GetFrame())
        BkFrameSetAtDirectionFlat(frame, m_heading);
    SetWorldPosition(m_position);
    Strike(m_lightnings[0], now, 1.0f);   // the +x side
    Strike(m_lightnings[1], now, -1.0f);  // the -x side
}

void W3dThunders::PreRender()
{
    if (!m_active)
        return;
    WRenderer* renderer = WRenderer::Get();
    BkRef cameraRef = renderer ? renderer->GetCurrentCamera() : BkRef();
    auto* camera = BkCast<W3dNode>(cameraRef.Get());
    kit::Frame* cameraFrame = camera ? camera->GetFrame() : nullptr;
    if (!cameraFrame)
        return;
    // The billboards hang in the storm's frame, which may be turned: the
    // camera's at vector in that frame's axes makes them face the camera.
    kit::V3d at = cameraFrame->GetLTM()->at;
    // The dot products undo the frame's turn: if the storm faces world +x and the camera looks
    // along +x, the result is (0, 0, 1).
    if (kit::Frame* own = GetFrame()) {
        const kit::Matrix* m = own->GetLTM();
        at = {kit::V3dDot(at, m->right), kit::V3dDot(at, m->up), kit::V3dDot(at, m->at)};
    }
    for (Lightning& l : m_lightnings) {
        if (!l.visible || !l.billboard)
            continue;
        // The flash's age is the animation time, so each strike plays from the beginning.
        if (m_animation)
            l.billboard->SetTexture(m_animation->GetTextureAtTime(l.flashAge));
        l.billboard->OrientAlong(at);
    }
}

void W3dThunders::Render()
{
    if (!m_active)
        return;
    W3dSetRenderState(kit::rsSrcBlend, kit::BlendOne);
    W3dSetRenderState(kit::rsDestBlend, kit::BlendOne);
    for (Lightning& l : m_lightnings)
        if (l.visible && l.billboard)
            l.billboard->Render();
    // Goes back to fixed alpha blending, not to whatever was set before.
    W3dSetRenderState(kit::rsSrcBlend, kit::BlendSrcAlpha);
    W3dSetRenderState(kit::rsDestBlend, kit::BlendInvSrcAlpha);
}

// --- the console's thunders --------------------------------------------------------

namespace {
KeLastEffect g_lastThunders;
}  // namespace

BK_COMMAND(CmdThunders, "thunders", "creates the thunders generator")
{
    W3dNode* root = KeFxCameraSceneRoot();
    if (!root)
        return 0;
    W3dThunders* thunders = W3dThunders::Create();
    if (!thunders)
        return 0;
    root->AddChild(thunders, root->GetFrame());
    g_lastThunders.Set(thunders);
    // The new storm is still inactive; togglethunders with 1 starts it.
    thunders->SetPosition(KeFxOnGround(root, kKeFxCommandSpot));
    return 1;
}

BK_COMMAND(CmdToggleThunders, "togglethunders", "start(1)/stop(0) the thunders")
{
    auto* thunders = BkCast<W3dThunders>(g_lastThunders.Get());
    BkInt32 value = 0;
    // The count of 2 is the command's name and one value, which is read at index 1.
    if (!thunders || args.Count() != 2 || !BkReadInt32Argument(args, 1, INT32_MIN, INT32_MAX, &value))
        return 0;
    // Only the low byte is compared: 1 starts the storm, 0 and 2 stop it, and 257 counts as 1.
    thunders->m_active = BkUInt8(value) == 1 ? 1 : 0;
    return 1;
}
