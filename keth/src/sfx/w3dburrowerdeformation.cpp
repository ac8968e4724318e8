/*
 * Places a morph object at a stored position and shifts it vertically by the sum of a bob, a rise
 * and a sink. StartRise() and StartSink() only record depth, duration and clock time; Update()
 * works the offset out anew from the game clock each time, then hands over to the base class for
 * the keys. When a sink ends, the object stops playing and takes itself off its parent, which may
 * delete it. The console command loads one and places it relative to the camera.
 */
#include "sfx/w3dburrowerdeformation.h"

#include "sfx/kefxplace.h"
#include "sfx/kelasteffect.h"

#include "bkclassidregistry.h"
#include "bkcommand.h"
#include "bklink.h"
#include "resourcemanager.h"
#include "wanimatedtexture.h"

#include "kit/frame.h"

#include <cmath>

BK_LINK_HOOK(w3dburrowerdeformation)

BK_IMPLEMENT_CLASS(W3dBurrowerDeformation, W3dMorphObject)

BK_REGISTER_CLASS_ID(W3dBurrowerDeformation, BkClassId::W3dBurrowerDeformation)

namespace {
BkRoot* CreateBurrowerDeformation() { return W3dBurrowerDeformation::Create(); }

// The game clock in seconds.
double GameSeconds() { return double(WGameTicks()) / double(WTickFrequency()); }
}  // namespace

BK_REGISTER_RESOURCE_FACTORY(W3dBurrowerDeformation, "W3DBURROWERMORPH", &CreateBurrowerDeformation)

W3dBurrowerDeformation* W3dBurrowerDeformation::Create() { return W3dCreateNode<W3dBurrowerDeformation>(); }

void W3dBurrowerDeformation::SetPosition(const kit::V3d& point)
{
    m_position = {point.x, point.y - kDrop, point.z - kBack};
}

void W3dBurrowerDeformation::StartRise(float depth, float seconds)
{
    if (kit::Frame* frame = GetFrame())
        frame->SetIdentity();
    m_riseDepth = depth;
    m_riseDuration = seconds;
    m_rising = 1;
    m_riseStart = GameSeconds();
}

// A rise in progress is not cancelled: while both run, Update() adds their offsets.
void W3dBurrowerDeformation::StartSink(float depth, float seconds, float delay)
{
    m_sinkDepth = depth;
    m_sinkDuration = seconds;
    m_sinkDelay = delay;
    m_sinking = 1;
    m_sinkRequest = GameSeconds();
}

void W3dBurrowerDeformation::Update()
{
    if (!m_running)
        return;
    const double t = GameSeconds();
    double s = 0.0;
    if (m_bob)
        s = std::sin(t * kBobRate) * kBobHeight;
    // A rise or sink of no duration is over as soon as it starts: nothing
    // divides by it.
    if (m_rising && t >= m_riseStart) {
        // Starts at -depth and climbs to 0: a depth of 400 over 2 s gives -(400 - 200 x 0.5) =
        // -300 after half a second. The climb ends at 0, so clearing m_rising causes no jump.
        if (m_riseDuration > 0.0f && t <= m_riseStart + m_riseDuration)
            s -= m_riseDepth - m_riseDepth / m_riseDuration * (t - m_riseStart);
        else
            m_rising = 0;
    }
    if (m_sinking) {
        // Until the delay has passed the sink adds nothing, though m_sinking is already set.
        const double start = m_sinkRequest + m_sinkDelay;
        if (t >= start) {
            if (m_sinkDuration > 0.0f && t <= start + m_sinkDuration) {
                // The reverse of the rise: 400 over 2 s gives -100 half a second after the delay.
                s -= m_sinkDepth / m_sinkDuration * (t - start);
            } else {
                // Sunk: out of the scene, and the next updates do nothing.
                m_sinking = 0;
                // The state is written before RemoveChild, since the object may no longer exist
                // after it.
                m_running = 0;
                m_looping = 0;
                m_offset = 0.0f;
                if (W3dNode* parent = GetParent())
                    parent->RemoveChild(this);  // may delete the bulge: nothing after this
                return;
            }
        }
    }
    // Set afresh on each update, so the offset translated below does not pile up from frame to
    // frame.
    SetWorldPosition(m_position);
    m_offset = 0.0f;
    if (m_sinking || m_rising || m_bob) {
        m_offset = float(s);
        if (kit::Frame* frame = GetFrame())
            frame->Translate({0.0f, m_offset, 0.0f}, kit::Combine::Postcombine);
    }
    // The morph's opening blend and its loop over the range (keys bounded,
    // durations of 0 guarded).
    W3dMorphObject::Update();
}

// --- the console's deformation ----------------------------------------------------

namespace {
KeLastEffect g_lastDeformation;
}  // namespace

BK_COMMAND(CmdDeformation, "deformation", "start the deformation effect")
{
    kit::V3d camera{0.0f, 0.0f, 0.0f};
    W3dNode* root = KeFxCameraSceneRoot(&camera);
    if (!root)
        return 0;
    ResourceManager* resources = ResourceManager::Instance();
    if (!resources || !resources->HasResource("ID_MORPH_D2_W3DBURROWERMORPH"))
        return 0;
    BkRoot* loaded = resources->GetLoadedResource("ID_MORPH_D2_W3DBURROWERMORPH");
    auto* deformation = BkCast<W3dBurrowerDeformation>(loaded);
    // Also reached when the resource is of another class; that object is not used and is deleted
    // here.
    if (!deformation) {
        delete loaded;
        return 0;
    }
    root->AddChild(deformation, root->GetFrame());
    g_lastDeformation.Set(deformation);
    // SetPosition takes off a further 200 in y and 500 in z, so a camera at the origin puts the
    // bulge at (0, -200, -1500).
    camera.z -= 1000.0f;
    deformation->SetPosition(camera);
    // Neither a rise nor a sink is requested, so the bulge stays at that place while its morph
    // plays.
    deformation->Start(1.0f);
    return 1;
}
