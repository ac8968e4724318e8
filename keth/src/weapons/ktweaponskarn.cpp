/*
 * Finds the enemy the blade touches, hurts it, and keeps the blade's trail in step with the model.
 * Setting the strike flag arms EvaluateState, which searches through FindStruckActor on each call
 * until something is touched, then hands that actor to Strike. SetNodeByName makes a trail for
 * each new model and SetTrailMode attaches or detaches it, using the stored mode to tell whether
 * it is already shown.
 */
#include "weapons/ktweaponskarn.h"

#include "weapons/keeffecthooks.h"
#include "weapons/ktweaponsupport.h"

#include "bklink.h"
#include "gractorevent.h"
#include "grheroactor.h"
#include "grscripttables.h"
#include "grspy.h"
#include "w3dnode.h"
#include "wcollision.h"

#include <vector>

BK_LINK_HOOK(ktweaponskarn)
BK_IMPLEMENT_CLASS(KtWeaponSkarn, GrWeaponContact)
GR_REGISTER_INVENTORY_CLASS(KtWeaponSkarn)

namespace {

// The trail's look per mode: duration in seconds and intensity.
constexpr float kShortTrailSeconds = 0.25f;
constexpr BkInt32 kShortTrailIntensity = 50;
constexpr float kLongTrailSeconds = 0.4f;
constexpr BkInt32 kLongTrailIntensity = 200;
// The strike's flare at the blade tip.
constexpr float kFlareSize = 0.1f;
constexpr float kFlareSeconds = 0.3f;

}  // namespace

KtWeaponSkarn::~KtWeaponSkarn()
{
    GrDropActorNode(m_trail, this);
    m_tracked.Clear();
}

BkInt32 KtWeaponSkarn::SetNodeByName(const char* resourceId)
{
    // A new model takes a new trail: the old one leaves with the old blade.
    GrDropActorNode(m_trail, this);
    // Cleared before the model loads, so a failed load leaves the mode at 0.
    m_trailMode = 0;
    if (!GrWeaponContact::SetNodeByName(resourceId))
        return 0;
    const KeEffectHooks& hooks = KeGetEffectHooks();
    if (hooks.createBladeTrail)
        m_trail = hooks.createBladeTrail(kit::V3d{0.0f, 0.0f, -20.0f}, kShortTrailSeconds, "SK_BLADE_TEX",
                                         kShortTrailIntensity);
    m_trailMode = 0;
    // The mode has to be 0 here, because SetTrailMode attaches the trail only when leaving 0.
    SetTrailMode(1);
    return 1;
}

void KtWeaponSkarn::SetTrailMode(BkInt32 mode)
{
    W3dNode* node = GetNode();
    const KeEffectHooks& hooks = KeGetEffectHooks();
    if (m_trail) {
        if (mode == 0) {
            if (m_trailMode != 0 && m_trail->GetParent())
                m_trail->GetParent()->RemoveChild(m_trail);
        } else if (mode == 1 || mode == 2) {
            // Going from 1 to 2 changes only duration and intensity; the trail is already
            // attached, so it is not added again.
            if (m_trailMode == 0 && node)
                node->AddChild(m_trail, GetTipFrame());
            if (hooks.setBladeTrailDuration)
                hooks.setBladeTrailDuration(m_trail, mode == 1 ? kShortTrailSeconds : kLongTrailSeconds,
                                            mode == 1 ? kShortTrailIntensity : kLongTrailIntensity);
        }
    }
    m_trailMode = mode;
}

BkInt32 KtWeaponSkarn::EvaluateState()
{
    if (m_strikeFlag) {
        if (GrActor* struck = FindStruckActor()) {
            // Cleared before the hit is sent, so a flag set again during the hit survives. A miss
            // keeps it set for the next call.
            m_strikeFlag = 0;
            Strike(struck);
        }
    }
    return 1;
}

static_assert(KtWeaponSkarn::kStrikableFamily == HeroEnemyFamily);

GrActor* KtWeaponSkarn::FindStruckActor()
{
    W3dNode* node = GetNode();
    GrSpy* spy = GrSpy::GetInstance();
    if (!GetTipFrame() || !node || !spy)
        return nullptr;
    WCollisionVolume* blade = node->GetCollisionSet().GetRootVolume();
    if (!blade)
        return nullptr;
    kit::V3d position;
    node->GetWorldPosition(&position);
    std::vector<GrActor*> near;
    // The radius is taken from the node's position, not the tip, and spares distant actors the
    // volume test.
    spy->GetActorsNearPoint(near, position, kStrikeRadius);
    for (GrActor* actor : near) {
        // A bit test: family 6 passes (6 & 4 is 4), family 3 does not.
        if (actor == this || !(actor->GetFamily() & kStrikableFamily))
            continue;
        W3dNode* body = actor->GetNode();
        if (!body)
            continue;
        WSetContacts report;
        W3dCollideVolumeWithSet(&report, blade, &body->GetCollisionSet(), kStrikeLevel);
        // A contact that lists no volumes does not count as a touch.
        for (const WSetContacts::Contact& contact : report.GetContacts())
            if (!contact.volumes.empty())
                return actor;
    }
    return nullptr;
}

void KtWeaponSkarn::Strike(GrActor* actor)
{
    const KeEffectHooks& hooks = KeGetEffectHooks();
    W3dNode* node = GetNode();
    if (hooks.startLensFlare && node) {
        KeFlareRequest request;
        request.texture = "SK_FLARE_TEX";
        request.size = kFlareSize;
        request.camera = KtSchedulerCameraNode();
        request.afterCamera = kFlareSeconds;
        if (W3dNode* flare = hooks.startLensFlare(request, kFlareSeconds)) {
            node->AddChild(flare, GetTipFrame());
            // The hook's reference is given up once the node holds the flare.
            BkRefCounted::Release(flare);
        }
    }
    // Sent even when no flare could be made.
    GrSendHitEvent(this, actor, float(m_damage));
}

KtWeaponSkarn* KtGetHeldSkarn(GrActor* actor)
{
    auto* hero = BkCast<GrHeroActor>(actor);
    if (!hero || !hero->GetCurrentItem())
        return nullptr;
    return BkCast<KtWeaponSkarn>(hero->GetObjectInHand());
}
