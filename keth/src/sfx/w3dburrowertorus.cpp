/*
 * Runs a ring object through a timed rise and sink below a placed node. Create builds the node
 * with its ring hidden, Start shows the ring and stamps the time, and Update turns the time since
 * then into height, spin and wobble until it passes End and calls Stop. The pose comes from the
 * elapsed time alone, so a skipped frame shifts nothing later. Two console commands share
 * g_lastTorus: one makes and places a ring, the other starts the one made last.
 */
#include "sfx/w3dburrowertorus.h"

#include "sfx/kefxclump.h"
#include "sfx/kefxplace.h"
#include "sfx/kefxresources.h"
#include "sfx/kelasteffect.h"

#include "bkcommand.h"
#include "bklink.h"
#include "w3dobject.h"
#include "w3dvisibilityclump.h"
#include "wanimatedtexture.h"

#include "kit/clump.h"
#include "kit/frame.h"

#include <cmath>
#include <new>

BK_LINK_HOOK(w3dburrowertorus)

BK_IMPLEMENT_CLASS(W3dBurrowerTorus, W3dNode)

namespace {
// The ring waits this long below the ground before it rises.
constexpr float kWait = 1.0f;
constexpr float kRiseRate = 6000.0f;  // units a second
constexpr float kSinkRate = 2200.0f;
constexpr float kLift = 500.0f;       // SetPosition's height above the point
// The wobble: sin(t x 40 / 15) degrees about z.
constexpr float kWobbleDivisor = 15.0f;
}  // namespace

W3dBurrowerTorus* W3dBurrowerTorus::Create()
{
    auto* torus = new (std::nothrow) W3dBurrowerTorus();
    if (!torus)
        return nullptr;
    // A torus without a clump has no frame to give, so it counts as failed. A missing ring does
    // not: the node then runs with nothing to show.
    if (!torus->m_clump || !torus->Init()) {
        delete torus;
        return nullptr;
    }
    return torus;
}

W3dBurrowerTorus::W3dBurrowerTorus()
{
    m_clump = W3dCreateVisibilityClump(this, m_sphere);
    m_ring = KeFxLoadNode(kRingObject);
    KeFxNoCollision(m_ring);  // hidden or not, the ring stops no ray
    if (m_ring && m_clump) {
        AddChild(m_ring, GetFrame());
        m_ring->m_enabled = 0;
    }
    m_renderPass = 1;
}

W3dBurrowerTorus::~W3dBurrowerTorus()
{
    // The ring leaves the child list before our reference goes, and the clump is destroyed last
    // because GetFrame hands out its frame.
    RemoveAllChildren();
    KeFxDrop(m_ring);
    W3dDestroyVisibilityClump(m_clump);
    m_clump = nullptr;
}

kit::Frame* W3dBurrowerTorus::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

void W3dBurrowerTorus::AddToWorld()
{
    if (m_clump)
        W3dObjectAddToWorld(this, m_clump);
    m_startTime = WGameTicks();
}

void W3dBurrowerTorus::RemoveFromWorld()
{
    if (m_clump)
        W3dObjectRemoveFromWorld(this, m_clump);
}

void W3dBurrowerTorus::SetPosition(const kit::V3d& point) { m_position = {point.x, point.y + kLift, point.z}; }

void W3dBurrowerTorus::Start()
{
    m_active = 1;
    if (m_ring)
        m_ring->m_enabled = 1;
    m_elapsed = 0.0f;
    m_startTime = WGameTicks();
}

void W3dBurrowerTorus::Stop()
{
    m_active = 0;
    if (m_ring)
        m_ring->m_enabled = 0;
}

float W3dBurrowerTorus::HeightAt(float t) const
{
    const float riseEnd = kWait + m_riseTime;
    const float holdEnd = riseEnd + m_holdTime;
    // With the default times top is -5000 + 6000 x 0.55 = -1700, reached at 1.55 s. The hold lasts
    // to 2.75 s, and 1.5 s of sinking at 2200 covers 3300 units, back to -5000 just at End.
    // Changing a rate, the rise time or the sink time alone makes the height jump there.
    const float top = kLowest + kRiseRate * m_riseTime;
    if (t <= kWait)
        return kLowest;
    if (t <= riseEnd)
        return (t - kWait) * kRiseRate + kLowest;
    if (t < holdEnd)
        return top;
    if (t <= End())
        return top - (t - holdEnd) * kSinkRate;
    return kLowest;
}

void W3dBurrowerTorus::Update()
{
    m_alwaysVisible = 1;
    if (!m_active)
        return;
    const float t = float(double(WGameTicks() - m_startTime) / double(WTickFrequency()));
    m_elapsed = t;
    SetWorldPosition(m_position);
    const float h = HeightAt(t);
    if (t > End())
        Stop();  // over: this last frame stays at the lowest
    kit::Frame* frame = m_ring ? m_ring->GetFrame() : nullptr;
    if (!frame)
        return;
    // Replace discards the last frame's pose, so the steps after it start afresh. Translating
    // before the turns would swing the ring about the node's origin.
    frame->Rotate({1.0f, 0.0f, 0.0f}, t * kSpin, kit::Combine::Replace);
    // The wobble takes the sine of a value in radians as degrees: at most a
    // degree either way.
    frame->Rotate({0.0f, 0.0f, 1.0f}, std::sin(t * kSpin / kWobbleDivisor), kit::Combine::Postcombine);
    frame->Translate({0.0f, h, kAhead}, kit::Combine::Postcombine);
}

// --- the console's torus ---------------------------------------------------------

namespace {
KeLastEffect g_lastTorus;
}  // namespace

BK_COMMAND(CmdTorus, "torus", "creates the torus generator")
{
    W3dNode* root = KeFxCameraSceneRoot();
    if (!root)
        return 0;
    W3dBurrowerTorus* torus = W3dBurrowerTorus::Create();
    if (!torus)
        return 0;
    root->AddChild(torus, root->GetFrame());
    g_lastTorus.Set(torus);
    torus->SetPosition(KeFxOnGround(root, kKeFxCommandSpot));
    return 1;
}

BK_COMMAND(CmdStartTorus, "starttorus", "start the rotation")
{
    auto* torus = BkCast<W3dBurrowerTorus>(g_lastTorus.Get());
    if (!torus)
        return 0;
    torus->Start();
    return 1;
}
