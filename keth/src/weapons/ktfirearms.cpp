#include "weapons/ktfirearms.h"

#include "weapons/keeffecthooks.h"
#include "weapons/ktweaponsupport.h"

#include "frontend/kefrontend.h"

#include "bklink.h"
#include "grscripttables.h"
#include "pulistener.h"
#include "pusoundsource.h"
#include "w3dcrossquad.h"
#include "w3dnode.h"

#include "kit/frame.h"

#include <new>

BK_LINK_HOOK(ktfirearms)
// Each class's own record: its name is the one the actor class factory knows
// it by, which the inventory's save records to make the weapon again.
BK_IMPLEMENT_CLASS(KtWeaponLaser, GrWeaponShoot)
BK_IMPLEMENT_CLASS(KtWeaponVexel, GrWeaponShoot)
BK_IMPLEMENT_CLASS(KtPerforatingFirearm, GrWeaponShoot)
BK_IMPLEMENT_CLASS(KtPerforatingGun, KtPerforatingFirearm)
BK_IMPLEMENT_CLASS(KtPerforatingRifle, KtPerforatingFirearm)
GR_REGISTER_INVENTORY_CLASS(KtWeaponLaser)
GR_REGISTER_INVENTORY_CLASS(KtWeaponVexel)
GR_REGISTER_INVENTORY_CLASS(KtPerforatingGun)
GR_REGISTER_INVENTORY_CLASS(KtPerforatingRifle)

namespace {

// The shot of `kind` from the weapon's scene, when the effects exist.
void CreateShot(GrWeapon* weapon, BkInt32 kind, const kit::V3d& start, BkInt32 hitMode, const kit::V3d& end,
                const kit::V3d& third)
{
    const auto create = KeGetEffectHooks().createShot;
    W3dNode* node = weapon->GetNode();
    if (create)
        create(kind, node ? node->GetScene() : nullptr, start, hitMode, end, third);
}

// A 2D source given the sound, with the sound buffer's third parameter set
// to 1 as the script's sounds have it; one reference.
Pu2dSoundSource* MakeSound(const char* soundId)
{
    auto* source = new (std::nothrow) Pu2dSoundSource();
    if (!source)
        return nullptr;
    BkRefCounted::AddRef(source);
    source->SetSound(soundId);
    source->SetParam3(1);
    return source;
}

// Plays the source on the front end's game listener.
void PlayOnGameListener(Pu2dSoundSource* source) { KePlayGameSound(source); }

}  // namespace

// --- laser gun ---------------------------------------------------------------------

KtWeaponLaser::~KtWeaponLaser() { DropEffects(); }

void KtWeaponLaser::DropEffects()
{
    GrDropActorNode(m_flare, this);
    GrDropActorNode(m_trail, this);
    GrDropActorNode(m_core, this);
}

BkInt32 KtWeaponLaser::SetNodeByName(const char* resourceId)
{
    // The effects of an earlier model leave with it.
    DropEffects();
    if (!GrWeaponShoot::SetNodeByName(resourceId))
        return 0;
    const KeEffectHooks& hooks = KeGetEffectHooks();
    if (hooks.createLensFlare) {
        KeFlareRequest request;
        request.colour = kit::Rgba{255, 150, 150, 255};
        request.texture = "TI_LASER_FLARE_TEX";
        request.size = 20.0f;
        request.camera = KtSchedulerCameraNode();
        request.afterCamera = 2.0f;
        request.flags[0] = request.flags[1] = 1;
        m_flare = hooks.createLensFlare(request);
    }
    if (hooks.createBladeTrail)
        m_trail = hooks.createBladeTrail(kit::V3d{0.0f, 0.0f, 4.0f}, 0.2f, "TI_LASER_BLUR_TEX", 50);
    if (W3dTexturedCrossQuad* core = W3dTexturedCrossQuad::Create()) {
        BkRefCounted::AddRef(core);
        const kit::Rgba white{255, 255, 255, 255};
        core->SetTexturedParameters(0.5f, &white, "TI_LASER_QUEUE_TEX");
        core->GetFrame()->Scale(kit::V3d{kCoreScale, kCoreScale, kCoreScale}, kit::Combine::Precombine);
        m_core = core;
    }
    W3dNode* node = GetNode();
    for (W3dNode* effect : {m_core, m_trail, m_flare})
        if (effect)
            node->AddChild(effect, GetMuzzleFrame());
    return 1;
}

void KtWeaponLaser::OnImpact(const kit::V3d& muzzle, const kit::V3d& impact, const kit::V3d& vector, BkInt32 kind)
{
    CreateShot(this, kShotKind, muzzle, kind, impact, vector);
}

// --- pistol ------------------------------------------------------------------------

void KtWeaponVexel::OnImpact(const kit::V3d& muzzle, const kit::V3d& impact, const kit::V3d& vector, BkInt32 kind)
{
    CreateShot(this, kShotKind, muzzle, kind, impact, vector);
}

BkInt32 KtWeaponVexel::Shoot(float damage, float spread)
{
    // A count of 1 or 0 fires nothing (the base takes the last round first);
    // the shot sound is then asked for here. Read before the shot: a shot
    // that fires runs hooks that may let this weapon go.
    const BkInt32 rounds = GetAmmunition();
    if (rounds != 0 && rounds != 1)
        return GrWeaponShoot::Shoot(damage, spread);
    const BkInt32 fired = GrWeaponShoot::Shoot(damage, spread);
    OnShotDone(GrImpactNothing);
    return fired;
}

void KtWeaponVexel::OnShotDone(BkInt32)
{
    if (GetAmmunition() != 0)
        return;
    if (KeFrontend* frontend = KeFrontend::Get())
        frontend->KePlayNextPooledSound("ID_WEAPON_CLICK_S2DSB");
}

// --- perforating guns --------------------------------------------------------------

KtPerforatingFirearm::KtPerforatingFirearm(BkInt32 effectKind)
    : m_effectKind(effectKind), m_shotSound(MakeSound("SHOOTPERFORATING_S2DSB")),
      m_hitSound(MakeSound("HITPERFORATING_S2DSB"))
{
}

KtPerforatingFirearm::~KtPerforatingFirearm()
{
    PuReleaseSource(m_shotSound);
    PuReleaseSource(m_hitSound);
}

void KtPerforatingFirearm::OnImpact(const kit::V3d& muzzle, const kit::V3d& impact, const kit::V3d& vector,
                                    BkInt32 kind)
{
    CreateShot(this, m_effectKind, muzzle, kind, impact, vector);
}

void KtPerforatingFirearm::OnShotDone(BkInt32 kind)
{
    if (GetAmmunition() == 0)
        return;
    PlayOnGameListener(m_shotSound);
    if (kind == GrImpactCharacter)
        PlayOnGameListener(m_hitSound);
}
