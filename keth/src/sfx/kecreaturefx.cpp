/*
 * Connects the creature's code to its effect classes through function pointers in the shared
 * effect table, so the caller handles only base pointers. The makers return nodes already held for
 * the caller, and the placing functions find the real class again by casting.
 */
#include "sfx/kecreaturefx.h"

#include "sfx/kefxresources.h"
#include "sfx/w3dburrowerdeformation.h"
#include "sfx/w3dburrowerparticles.h"
#include "sfx/w3dburrowertorus.h"
#include "sfx/w3dthunders.h"
#include "weapons/keeffecthooks.h"

#include "bklink.h"

BK_LINK_HOOK(kecreaturefx)

namespace {

// Each made with the caller's reference.
W3dNode* CreateTorus() { return KeFxHeld(W3dBurrowerTorus::Create()); }
W3dNode* CreateThunders() { return KeFxHeld(W3dThunders::Create()); }
W3dNode* CreateParticles() { return KeFxHeld(W3dBurrowerParticlesSet::Create()); }

// Tries each class in turn, because the table passes only a W3dNode. A node of another class stays
// where it is.
void PlaceEffect(W3dNode* effect, const kit::V3d& point)
{
    if (auto* torus = BkCast<W3dBurrowerTorus>(effect))
        torus->SetPosition(point);
    else if (auto* thunders = BkCast<W3dThunders>(effect))
        thunders->SetPosition(point);
    else if (auto* set = BkCast<W3dBurrowerParticlesSet>(effect))
        set->SetPosition(point);
}

void PlaceDeformation(BkRoot* deformation, const kit::V3d& point)
{
    if (auto* bulge = BkCast<W3dBurrowerDeformation>(deformation))
        bulge->SetPosition(point);
}

}  // namespace

// Must run before the creature uses these entries; the table's other entries are left alone.
void KeInstallCreatureEffectHooks()
{
    KeEffectHooks& hooks = KeGetEffectHooks();
    hooks.createBurrowerTorus = &CreateTorus;
    hooks.createLightning = &CreateThunders;
    hooks.createBurrowerParticles = &CreateParticles;
    hooks.placeCreatureEffect = &PlaceEffect;
    hooks.placeDeformation = &PlaceDeformation;
}
