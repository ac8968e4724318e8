/*
 * Surrounds the camera with moving sand, covers the screen with an animated overlay and drowns the
 * distance in sand-coloured fog. Start saves the camera's fog, clear colour and far clip and the
 * sky's visibility before overriding them, and Stop puts them back, so each first Start needs its
 * Stop. In between, Update passes the time since the start to Swing, which places the three sand
 * nodes from that time alone. The functions after the class keep one storm at a time under the
 * camera actor's node, and the console commands start, stop and tune it.
 */
#include "sfx/w3dsandstorm.h"

#include "sfx/kefxresources.h"

#include "bkcommand.h"
#include "bklink.h"
#include "bknumberargument.h"
#include "bkvector.h"
#include "gractor.h"
#include "grspy.h"
#include "s2danimatedsprite.h"
#include "s2ditemlist.h"
#include "sfx/kelasteffect.h"
#include "w3dcamera.h"
#include "w3dobject.h"
#include "w3dscenehooks.h"
#include "w3dsky.h"
#include "w3dtimedquad.h"
#include "w3dvisibilityclump.h"
#include "wrenderer.h"

#include "kit/camera.h"
#include "kit/clump.h"
#include "kit/frame.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

BK_LINK_HOOK(w3dsandstorm)

BK_IMPLEMENT_CLASS(W3dSandStorm, W3dNode)

namespace {

// Splits a packed colour into red, green, blue and alpha: 0x80FF4020 becomes 255, 64, 32, 128.
// Stop needs it because the camera returns its fog colour packed but takes it back as separate
// channels.
kit::Rgba UnpackStormArgb(BkUInt32 argb)
{
    return {BkUInt8(argb >> 16), BkUInt8(argb >> 8), BkUInt8(argb), BkUInt8(argb >> 24)};
}

}  // namespace

W3dSandStorm* W3dSandStorm::Create()
{
    auto* storm = new (std::nothrow) W3dSandStorm();
    if (!storm)
        return nullptr;
    // A storm without its clump or with a failed Init is deleted at once. The destructor copes
    // with that: Stop returns early for a storm that never ran, and the members are tested before
    // use.
    if (!storm->m_clump || !storm->Init()) {
        delete storm;
        return nullptr;
    }
    return storm;
}

W3dSandStorm::W3dSandStorm()
{
    m_renderPass = 1;
    m_clump = W3dCreateVisibilityClump(this, m_sphere);
    for (W3dNode*& sand : m_sand)
        sand = KeFxLoaded<W3dNode>(kSandParticles);  // one instance each
    // On screen (still) from now on; it shows once the storm plays it.
    m_overlay = new (std::nothrow) S2dAnimatedSprite(kOverlay, 0.0f, 0.0f, 1.0f, 1.0f, kOverlayPriority);
    if (m_overlay) {
        BkRefCounted::AddRef(m_overlay);
        WRenderer* renderer = WRenderer::Get();
        // The list is remembered along with the insertion, so the destructor can tell whether the
        // renderer still uses the same one.
        if (S2dItemList* list = renderer ? renderer->GetScreenItems() : nullptr) {
            list->Insert(m_overlay);
            m_overlayList = list;
        }
    }
}

W3dSandStorm::~W3dSandStorm()
{
    // Stopping comes first, while the saved camera and sky are still held, so that a storm deleted
    // while running gives them back.
    Stop();
    RemoveAllChildren();
    W3dDestroyVisibilityClump(m_clump);
    m_clump = nullptr;
    for (W3dNode*& sand : m_sand) {
        if (sand)
            BkRefCounted::Release(sand);
        sand = nullptr;
    }
    if (m_overlay) {
        // Only from the list it went into, while that list is still the
        // renderer's.
        WRenderer* renderer = WRenderer::Get();
        if (m_overlayList && renderer && renderer->GetScreenItems() == m_overlayList)
            m_overlayList->Remove(m_overlay);
        m_overlayList = nullptr;
        BkRefCounted::Release(m_overlay);
        m_overlay = nullptr;
    }
}

kit::Frame* W3dSandStorm::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

void W3dSandStorm::AddToWorld()
{
    if (m_clump)
        W3dObjectAddToWorld(this, m_clump);
}

void W3dSandStorm::RemoveFromWorld()
{
    if (m_clump)
        W3dObjectRemoveFromWorld(this, m_clump);
}

void W3dSandStorm::Start()
{
    W3dCamera* camera = W3dGetCurrentCamera();
    // A restart resets the clock and applies the fog again but saves nothing: the camera and sky
    // already carry the storm's values, and saving those would lose the originals.
    const bool restart = m_running;
    m_running = true;
    m_startTime = W3dGameNow();
    m_elapsed = 0;
    if (!restart) {
        for (W3dNode* sand : m_sand) {
            if (sand && !sand->GetParent())
                AddChild(sand, GetFrame());
        }
        if (m_overlay)
            m_overlay->Play();
        // A storm not yet in a scene finds the sky through the current camera's scene instead.
        WScene* scene = GetScene();
        if (!scene && camera)
            scene = camera->GetScene();
        W3dSky* sky = W3dGetLevelSky(W3dGetSceneLevel(scene));
        m_sky.Release();
        if (sky) {
            m_sky.Assign(sky);
            m_savedSkyVisible = sky->m_visible;
            sky->m_visible = 0;
        }
        m_camera.Release();
        if (camera) {
            m_camera.Assign(camera);
            m_savedFogEnabled = camera->GetFogEnabled();
            m_savedFogType = camera->GetFogType();
            m_savedFogColour = camera->GetFogColour();
            m_savedFogDistance = camera->GetFogDistance();
            m_savedClearColour = camera->GetClearColour();
            if (kit::Camera* kitCamera = camera->GetKitCamera())
                m_savedFarClip = kitCamera->GetFarClip();
        }
    }
    m_farClip = kStormFarClip;
    if (camera) {
        if (kit::Camera* kitCamera = camera->GetKitCamera())
            kitCamera->SetFarClip(m_farClip);
        camera->SetFogDistance(0.0f);
        camera->SetFogType(1);
        camera->SetFogColour(kSandColour);
        // The clear colour matches the fog, so whatever lies beyond the shortened view blends into
        // the sand, with the sky hidden as well.
        camera->SetClearColour(kSandColour);
        camera->SetFogEnabled(1);
    }
    // Places the sand for time zero at once, rather than leaving it where it was until the next
    // Update.
    Swing(0.0);
}

void W3dSandStorm::Stop()
{
    // Makes a second Stop harmless: restoring again could overwrite camera settings changed since
    // the first.
    if (!m_running)
        return;
    m_running = false;
    for (W3dNode* sand : m_sand) {
        if (sand && sand->GetParent() == this)
            RemoveChild(sand);  // the storm keeps its own reference
    }
    if (m_overlay)
        m_overlay->Stop();
    // Restores the camera that was saved, not the current one, which may have changed while the
    // storm ran.
    if (auto* camera = BkCast<W3dCamera>(m_camera.Get())) {
        camera->SetFogEnabled(m_savedFogEnabled);
        camera->SetFogType(m_savedFogType);
        camera->SetFogColour(UnpackStormArgb(m_savedFogColour));
        camera->SetFogDistance(m_savedFogDistance);
        camera->SetClearColour(m_savedClearColour);
        if (kit::Camera* kitCamera = camera->GetKitCamera())
            kitCamera->SetFarClip(m_savedFarClip);
    }
    m_camera.Release();
    if (auto* sky = BkCast<W3dSky>(m_sky.Get()))
        sky->m_visible = m_savedSkyVisible;
    m_sky.Release();
    m_farClip = m_savedFarClip;
}

void W3dSandStorm::SetFogDistance(float distance)
{
    // Written as a negated comparison so that it turns away NaN as well as negative distances. The
    // value goes straight to the camera and is not stored here, so a restart sets it back to 0.
    if (!(distance >= 0.0f))
        return;
    if (W3dCamera* camera = W3dGetCurrentCamera())
        camera->SetFogDistance(distance);
}

void W3dSandStorm::SetFarClip(float distance)
{
    // Recorded even when there is no camera to apply it to; a restart replaces it with
    // kStormFarClip.
    m_farClip = distance;
    W3dCamera* camera = W3dGetCurrentCamera();
    if (kit::Camera* kitCamera = camera ? camera->GetKitCamera() : nullptr)
        kitCamera->SetFarClip(distance);
}

void W3dSandStorm::RestOverlay(bool resting)
{
    // A storm that is not running ignores this, so waking the stage cannot start the overlay of a
    // stopped one.
    if (!m_running || !m_overlay)
        return;
    if (resting)
        m_overlay->Stop();
    else
        m_overlay->Play();
}

void W3dSandStorm::Update()
{
    m_alwaysVisible = 1;
    // Measured from the start time instead of summed per frame, so the motion does not depend on
    // the frame rate.
    m_elapsed = W3dGameNow() - m_startTime;
    if (m_running)
        Swing(W3dTicksToSeconds(m_elapsed));
}

void W3dSandStorm::Swing(double seconds)
{
    const float t = float(seconds);
    // The swell widens and narrows both swaying circles by up to 600, once every 3.14 s or so; it
    // first peaks at about 0.79 s.
    const float swell = 600.0f * std::sin(2.0f * t);
    // Sand 1 and 2 sway about their z axis and keep to the front (+z) half;
    // the angles given to the sines are radians.
    const float sway[2] = {45.0f * std::sin(3.0f * t + 90.0f), 45.0f * std::sin(3.0f * t - 90.0f)};
    // At time zero the sways are about 40.2 and -40.2. The second angle is 180 radians, not half a
    // turn: its cosine is about -0.60 and its sine about -0.80, so that node starts at x = -0.60 r
    // and, through fabs, z = 0.80 r.
    const float angle[2] = {m_speed[0] * t, m_speed[1] * t + 180.0f};
    for (int i = 0; i < 2; ++i) {
        kit::Frame* frame = m_sand[i] ? m_sand[i]->GetFrame() : nullptr;
        if (!frame)
            continue;
        const float r = m_radius[i] + swell;
        frame->SetIdentity();
        frame->Rotate({0.0f, 0.0f, 1.0f}, sway[i], kit::Combine::Replace);
        // Combined with the sway already in the frame, where Replace would discard it.
        frame->Translate({r * std::cos(angle[i]), 0.0f, std::fabs(r * std::sin(angle[i]))},
                         kit::Combine::Precombine);
    }
    // The third node neither sways nor swells, and without fabs it goes all the way round, behind
    // as well as in front.
    if (kit::Frame* frame = m_sand[2] ? m_sand[2]->GetFrame() : nullptr) {
        const float a = m_speed[2] * t;
        frame->SetIdentity();
        frame->Translate({m_radius[2] * std::cos(a), 0.0f, m_radius[2] * std::sin(a)}, kit::Combine::Replace);
    }
}

// --- the console's storm ---------------------------------------------------------

namespace {

// The storm the commands made last: taken down at the stage's end, which
// stops it and gives the camera and the sky back.
KeLastEffect g_storm(KeLastEffect::AtStageEnd::TakeDown);
// The stage rests under a menu: a storm started meanwhile keeps its overlay
// off until the stage runs again.
bool g_stageResting = false;

// Stops the storm, takes it from its parent (which deletes it) and forgets it.
void EndStorm(W3dSandStorm* storm)
{
    // Forgotten first, so that KeCurrentSandStorm cannot hand out a storm that is being deleted.
    // Callers must not use the pointer after this function.
    g_storm.Clear();
    storm->Stop();
    if (W3dNode* parent = storm->GetParent())
        parent->RemoveChild(storm);
    else {
        BkRefCounted::AddRef(storm);
        BkRefCounted::Release(storm);  // never attached: nothing else holds it
    }
}

// The number of a one-argument command, a distance within the world's range;
// false without exactly one argument or for a word that is no such number
// (with a line saying so).
bool OneNumber(BkCommandArgs& args, float* value)
{
    // The count includes the command's own word: "stormdistance 250" has two, and the number is
    // argument 1.
    return args.Count() == 2 && BkReadFloatArgument(args, 1, -kBkWorldRange, kBkWorldRange, value);
}

}  // namespace

W3dSandStorm* KeCurrentSandStorm() { return BkCast<W3dSandStorm>(g_storm.Get()); }

void KeRestSandStorm(bool resting)
{
    g_stageResting = resting;
    if (W3dSandStorm* storm = KeCurrentSandStorm())
        storm->RestOverlay(resting);
}

BkInt32 KeStartSandStorm()
{
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* cameraActor = spy ? spy->GetCamera() : nullptr;
    W3dNode* cameraNode = cameraActor ? cameraActor->GetNode() : nullptr;
    // Tested before the earlier storm is ended, so a call without a camera node leaves that storm
    // running. If creating the new one fails further down, the earlier one is already gone.
    if (!cameraNode)
        return 0;
    // One storm at a time: the earlier one gives the camera back first.
    if (W3dSandStorm* earlier = KeCurrentSandStorm())
        EndStorm(earlier);
    W3dSandStorm* storm = W3dSandStorm::Create();
    if (!storm)
        return 0;
    // A refused storm has no parent to delete it, so taking and dropping one reference does it.
    if (!cameraNode->AddChild(storm, cameraNode->GetFrame())) {
        BkRefCounted::AddRef(storm);
        BkRefCounted::Release(storm);
        return 0;
    }
    g_storm.Set(storm);
    // Started after it is attached, so that Start can find the scene through the node's own place
    // in the world.
    storm->Start();
    if (g_stageResting)
        storm->RestOverlay(true);
    return 1;
}

BkInt32 KeStopSandStorm()
{
    W3dSandStorm* storm = KeCurrentSandStorm();
    if (!storm)
        return 0;
    EndStorm(storm);
    return 1;
}

BK_COMMAND(CmdStartStorm, "startstorm", "start the SandStorm effect") { return KeStartSandStorm(); }

BK_COMMAND(CmdStopStorm, "stopstorm", "stop the SandStorm effect") { return KeStopSandStorm(); }

BK_COMMAND(CmdStormDistance, "stormdistance", "change the fog distance")
{
    W3dSandStorm* storm = KeCurrentSandStorm();
    float distance = 0.0f;
    if (!storm || !OneNumber(args, &distance))
        return 0;
    storm->SetFogDistance(distance);
    return 1;
}

BK_COMMAND(CmdStormLinear, "stormlinear", "linear fog for storm")
{
    W3dCamera* camera = W3dGetCurrentCamera();
    if (!KeCurrentSandStorm() || !camera)
        return 0;
    // The same type that Start sets, so this undoes stormexpo.
    camera->SetFogType(1);
    return 1;
}

BK_COMMAND(CmdStormExpo, "stormexpo", "expo fog for storm")
{
    W3dCamera* camera = W3dGetCurrentCamera();
    if (!KeCurrentSandStorm() || !camera)
        return 0;
    // Lasts until stormlinear, a restart or the end of the storm, which puts the saved type back.
    camera->SetFogType(2);
    return 1;
}

BK_COMMAND(CmdStormFarClip, "stormfarclip", "changes far clip plane for fog")
{
    W3dSandStorm* storm = KeCurrentSandStorm();
    float distance = 0.0f;
    if (!storm || !OneNumber(args, &distance))
        return 0;
    // A far plane not beyond the near one leaves nothing between the two but
    // fog.
    W3dCamera* camera = W3dGetCurrentCamera();
    kit::Camera* kitCamera = camera ? camera->GetKitCamera() : nullptr;
    const float nearClip = kitCamera ? kitCamera->GetNearClip() : 0.0f;
    // Equal distances are refused too: with the near plane at 10, 10 fails and 10.5 passes.
    // Without a camera the near distance counts as 0, so the number must still be positive.
    if (!(distance > nearClip)) {
        std::printf("stormfarclip: the far clip plane must be a distance beyond the near one (%g)\n",
                    double(nearClip));
        return 0;
    }
    storm->SetFarClip(distance);
    return 1;
}
