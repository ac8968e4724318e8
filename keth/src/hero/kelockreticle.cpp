#include "hero/kelockreticle.h"

#include "bkconvert.h"
#include "bklink.h"
#include "granimactor.h"
#include "grspy.h"
#include "grweapon.h"
#include "rdanimcontroller.h"
#include "rdprocchannel.h"
#include "rdskeleton.h"
#include "rdskeletoninstance.h"
#include "s2ditemlist.h"
#include "s2dwipe.h"
#include "w3danimobject.h"
#include "w3dcamera.h"
#include "wrenderer.h"

#include "kit/camerarender.h"
#include "kit/matrix.h"

#include <cmath>

BK_LINK_HOOK(kelockreticle)

namespace {

// The reticles alive, by slot: the channel's user word is a slot number
// (1 based), since the callback receives a 32-bit word, not a pointer.
std::vector<KeLockReticle*>& Reticles()
{
    static std::vector<KeLockReticle*> reticles;
    return reticles;
}

// The stage rests under a menu: the reticles stay off its screens.
bool g_resting = false;

BkInt32 TakeSlot(KeLockReticle* reticle)
{
    std::vector<KeLockReticle*>& table = Reticles();
    for (size_t i = 0; i < table.size(); ++i)
        if (!table[i]) {
            table[i] = reticle;
            return BkInt32(i + 1);
        }
    table.push_back(reticle);
    return BkInt32(table.size());
}

void FreeSlot(BkInt32 slot)
{
    std::vector<KeLockReticle*>& table = Reticles();
    if (slot > 0 && size_t(slot) <= table.size())
        table[size_t(slot) - 1] = nullptr;
}

// The procedural channel's callback: the reticle's frame step; the bone's
// pose key is left alone.
void ReticleChannelStep(kit::Key*, BkInt32 user)
{
    std::vector<KeLockReticle*>& table = Reticles();
    if (user > 0 && size_t(user) <= table.size() && table[size_t(user) - 1])
        table[size_t(user) - 1]->Step();
}

S2dItemList* ScreenItems()
{
    WRenderer* renderer = WRenderer::Get();
    return renderer ? renderer->GetScreenItems() : nullptr;
}

void InsertInScreen(S2dWipe* wipe)
{
    if (S2dItemList* list = ScreenItems())
        list->Insert(wipe);
}

void RemoveFromScreen(S2dWipe* wipe)
{
    if (S2dItemList* list = ScreenItems())
        list->Remove(wipe);
}

// A wipe sent toward empty has faded once its run ended, or at once when it
// was sent from empty: a wipe with nothing left to run stays "running" until
// it is started again, so its run alone would never say it ended.
bool Faded(const S2dWipe* wipe) { return wipe->IsDone() || wipe->GetRemaining() == 0; }

}  // namespace

BkInt32 KeProjectToScreen(BkRef& actor, KeScreenPoint* out)
{
    out->placed = 0;
    auto* target = static_cast<GrActor*>(actor.Get());
    WRenderer* renderer = WRenderer::Get();
    W3dCamera* camera = renderer ? renderer->CurrentCamera() : nullptr;
    W3dNode* node = target ? target->GetNode() : nullptr;
    if (!node || !camera || !camera->GetKitCamera())
        return 0;
    kit::Matrix view;
    if (!kit::CameraGetViewMatrix(camera->GetKitCamera(), &view))
        return 0;
    // The point framed is the middle of the actor's bounding sphere: a
    // character's frame stands at its feet, and framing it there put the
    // reticle round the knees and the markers at the waist.
    kit::V3d point;
    if (node->GetBoundingSphere())
        point = node->UpdateWorldBoundingSphere().center;
    else
        node->GetWorldPosition(&point);
    const kit::V3d v = kit::V3dTransformPoint(point, view);
    kit::V3d eye;
    camera->GetWorldPosition(&eye);
    const float dx = point.x - eye.x, dy = point.y - eye.y, dz = point.z - eye.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A point in the camera's plane or at the camera has no place on the
    // screen: dividing would give infinities.
    if (std::fabs(v.z) < 1e-6f || !(distance > 0.0f))
        return 0;
    const kit::Sphere* sphere = node->GetBoundingSphere();
    const float radius = sphere ? sphere->radius : 0.0f;
    out->x = v.x / v.z;
    out->y = v.y / v.z;
    out->size = 0.5f * radius / distance;
    if (!std::isfinite(out->x) || !std::isfinite(out->y) || !std::isfinite(out->size))
        return 0;
    out->placed = 1;
    return v.z > 0.0f && v.x > 0.0f && v.x < v.z && v.y > 0.0f && v.y < v.z ? 1 : 0;
}

KeLockReticle::KeLockReticle(GrAnimActor* owner) : m_owner(owner)
{
    m_pieces[0] = NewWipe(kTopTexture, 0.5f, 0.5f, 0.15f);
    m_pieces[1] = NewWipe(kBottomLeftTexture, 0.5f, 0.5f, 0.15f);
    m_pieces[2] = NewWipe(kBottomRightTexture, 0.5f, 0.5f, 0.15f);
    m_slot = TakeSlot(this);
    m_resting = g_resting;
}

void KeRestLockReticles(bool resting)
{
    g_resting = resting;
    for (KeLockReticle* reticle : Reticles())
        if (reticle)
            reticle->Rest(resting);
}

void KeLockReticle::Rest(bool resting)
{
    if (resting == m_resting)
        return;
    m_resting = resting;
    // A list refuses an item it already holds and ignores one it does not.
    if (m_piecesInScreen)
        for (S2dWipe* piece : m_pieces)
            resting ? RemoveFromScreen(piece) : InsertInScreen(piece);
    for (Marker& marker : m_markers)
        resting ? RemoveFromScreen(marker.wipe) : InsertInScreen(marker.wipe);
}

void KeLockReticle::PutOnScreen(S2dWipe* wipe)
{
    if (!m_resting)
        InsertInScreen(wipe);
}

KeLockReticle::~KeLockReticle()
{
    StopChannel();
    FreeSlot(m_slot);
    TakeOffScreen();
    for (S2dWipe*& piece : m_pieces) {
        BkRefCounted::Release(piece);
        piece = nullptr;
    }
}

S2dWipe* KeLockReticle::NewWipe(const char* texture, float x, float y, float size)
{
    const BkInt64 duration = BkInt64(double(S2dFrequency()) * kFadeSeconds);
    auto* wipe = new S2dWipe(texture, duration, 0, x, y, size, size, kPriority);
    BkRefCounted::AddRef(wipe);
    return wipe;
}

void KeLockReticle::StopChannel()
{
    if (!m_channelRunning)
        return;
    // The channel lives in the controller of the node it was started on,
    // which may have gone, or been replaced, since.
    auto* node = BkCast<W3dAnimObject>(m_channelNode.Get());
    if (RdAnimController* controller = node ? node->GetAnimController() : nullptr)
        controller->StopChannel(m_channelId);
    m_channelNode.Release();
    m_channelRunning = 0;
}

void KeLockReticle::TakeOffScreen()
{
    if (m_piecesInScreen) {
        for (S2dWipe* piece : m_pieces)
            RemoveFromScreen(piece);
        m_piecesInScreen = 0;
    }
    for (Marker& marker : m_markers) {
        RemoveFromScreen(marker.wipe);
        BkRefCounted::Release(marker.wipe);
    }
    m_markers.clear();
}

void KeLockReticle::Update(BkRef target)
{
    GrActor* weapon = m_owner ? m_owner->GetObjectInHand() : nullptr;
    if (!m_owner || m_owner->GetHitPoints() <= 0 || !BkCast<GrWeaponShoot>(weapon)) {
        if (m_channelRunning) {
            StopChannel();
            SetShown(0);
            TakeOffScreen();
        }
    } else if (!m_channelRunning) {
        auto* node = BkCast<W3dAnimObject>(m_owner->GetNode());
        RdAnimController* controller = m_owner->GetAnimController();
        RdProcChannelData* channel =
            controller ? controller->StartProc(kChannelBone, ReticleChannelStep, m_slot, kChannelPriority) : nullptr;
        // A skeleton without that bone (the hero's starts at its root bone)
        // runs the step on its first bone: the step leaves the pose alone.
        RdSkeletonInstance* model = controller && !channel ? controller->GetSkeletonInstance() : nullptr;
        RdSkeleton* skeleton = model ? model->GetSkeleton() : nullptr;
        if (RdBoneRecord* first = skeleton ? skeleton->FindBoneByIndex(0) : nullptr)
            channel = controller->StartProc(first->m_boneId, ReticleChannelStep, m_slot, kChannelPriority);
        // A model without the bone runs no channel: asked again next frame.
        if (channel) {
            m_channelId = channel->GetId();
            m_channelNode.Assign(node);
            m_channelRunning = 1;
        }
    }
    m_target = target;
}

void KeLockReticle::SetShown(BkInt32 on)
{
    if (on == m_shown)
        return;
    if (on) {
        if (!m_piecesInScreen) {
            for (S2dWipe* piece : m_pieces)
                PutOnScreen(piece);
            m_piecesInScreen = 1;
        }
        for (S2dWipe* piece : m_pieces)
            piece->StartToFull();
    } else {
        for (S2dWipe* piece : m_pieces)
            piece->StartToEmpty();
    }
    m_shown = on;
}

void KeLockReticle::Step()
{
    UpdateMarkers();
    PlacePieces();
    if (!m_shown && m_piecesInScreen && Faded(m_pieces[0])) {
        for (S2dWipe* piece : m_pieces)
            RemoveFromScreen(piece);
        m_piecesInScreen = 0;
    }
    if (m_target.IsValid()) {
        m_shownTarget = m_target;
        SetShown(1);
    } else {
        m_target.Release();
        SetShown(0);
    }
}

void KeLockReticle::PlacePieces()
{
    BkRef* shown = m_target.IsValid() ? &m_target : m_shownTarget.IsValid() ? &m_shownTarget : nullptr;
    if (!shown)
        return;
    KeScreenPoint point;
    KeProjectToScreen(*shown, &point);
    // Off screen the pieces are placed all the same; without a place they
    // stay where they were.
    if (!point.placed)
        return;
    const float x = point.x, y = point.y, s = point.size, o = 1.05f * s;
    m_pieces[0]->SetRect(x - o / 2.0f, y - s, o, o);
    m_pieces[1]->SetRect(x - s, y + s - o, o, o);
    m_pieces[2]->SetRect(x + s - o, y + s - o, o, o);
}

void KeLockReticle::PlaceMarker(Marker& marker)
{
    KeScreenPoint point;
    const BkInt32 onScreen = KeProjectToScreen(marker.actor, &point);
    if (!marker.actor.IsValid() || (point.placed && !onScreen)) {
        marker.wipe->m_visible = 0;
        return;
    }
    if (!point.placed) {
        // No camera: the marker stays as it was. A point in the camera's
        // plane is off the screen.
        WRenderer* renderer = WRenderer::Get();
        if (renderer && renderer->CurrentCamera())
            marker.wipe->m_visible = 0;
        return;
    }
    marker.wipe->m_visible = 1;
    const float s = point.size, m = 0.35f * s;
    marker.wipe->SetRect(point.x - m / 2.0f, point.y - s - 1.5f * m, m, m);
}

void KeLockReticle::UpdateMarkers()
{
    const size_t n = m_markers.size();
    std::vector<BkRef> candidates;
    if (GrSpy* spy = GrSpy::GetInstance())
        spy->SortActorsForTargeting(candidates, nullptr, nullptr);
    for (Marker& marker : m_markers)
        marker.seen = 0;
    for (BkRef& candidate : candidates) {
        if (m_target.IsValid() && m_target.Object() == candidate.Object())
            continue;
        Marker* found = nullptr;
        for (size_t i = 0; i < n && !found; ++i)
            if (!m_markers[i].seen && m_markers[i].actor.Object() == candidate.Object() &&
                m_markers[i].actor.Handle() == candidate.Handle())
                found = &m_markers[i];
        if (found) {
            found->seen = 1;
            if (!found->wipe->IsDone())
                found->wipe->StartToFull();
        } else {
            Marker marker;
            marker.actor = candidate;
            marker.wipe = NewWipe(kMarkerTexture, 0.0f, 0.0f, 0.05f);
            marker.seen = 1;
            PutOnScreen(marker.wipe);
            marker.wipe->StartToFull();
            m_markers.push_back(marker);
            found = &m_markers.back();
        }
        PlaceMarker(*found);
    }
    for (size_t i = 0; i < m_markers.size();) {
        Marker& marker = m_markers[i];
        if (marker.seen) {
            ++i;
            continue;
        }
        marker.wipe->StartToEmpty();
        if (Faded(marker.wipe)) {
            RemoveFromScreen(marker.wipe);
            BkRefCounted::Release(marker.wipe);
            m_markers.erase(m_markers.begin() + BkInt64(i));
            continue;
        }
        PlaceMarker(marker);
        ++i;
    }
}
