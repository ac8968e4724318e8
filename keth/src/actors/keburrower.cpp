/*
 * Builds an actor whose effects, deformations and sounds exist apart from its model. The
 * constructor obtains the effects through optional creation hooks and hangs them on the scene
 * root, so they can be present before SetNodeByName gives the actor a node. SetPosition then
 * drives model, effects and under-sand deformation from one ground-corrected point. Each part may
 * be missing, so every use is guarded by a null test, and the destructor gives back what the
 * constructor took.
 */
#include "actors/keburrower.h"

#include "weapons/keeffecthooks.h"

#include "bklink.h"
#include "grscripttables.h"
#include "grspy.h"
#include "pusoundsource.h"
#include "resourcemanager.h"
#include "w3dmorphobject.h"
#include "w3dnode.h"
#include "wcollision.h"
#include "wcollisionset.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/geometry.h"

#include <new>

BK_LINK_HOOK(keburrower)
BK_IMPLEMENT_CLASS(KeBurrower, GrAnimActor)
GR_REGISTER_ACTOR_CLASS(KeBurrower)
BkClassRecord KeBurrower::s_friendRecord("KeBurrowerFriendActor", &GrAnimActor::s_classRecord);
BkClassRecord KeBurrower::s_enemyRecord("KeBurrowerEnemyActor", &GrAnimActor::s_classRecord);

namespace {

// The sound of each slot, made in the slots' order.
constexpr const char* kSoundIds[KeBurrower::kSoundCount] = {
    "BR_WO_MOVEUNDER_S2DSB", "BR_WO_GETOUT_S2DSB",   "BR_WO_GETINTO_S2DSB",
    "BR_WO_COLLAPSE_S2DSB",  "BR_WO_MOVEOVER_S2DSB", "BR_WO_SCREAM_S2DSB",
};

// The loaded resource gets a reference for the actor, which the destructor releases. Without a
// resource manager, or when the resource is not loaded, the result is null and no reference is
// taken.
BkRoot* LoadDeformation(const char* resourceId)
{
    ResourceManager* resources = ResourceManager::Instance();
    BkRoot* deformation = resources ? resources->GetLoadedResource(resourceId) : nullptr;
    if (deformation)
        BkRefCounted::AddRef(deformation);
    return deformation;
}

W3dNode* MakeEffect(W3dNode* (*create)()) { return create ? create() : nullptr; }

BkInt32 CentreMorphSpheres(W3dNode*, kit::Atomic* atomic, void*)
{
    kit::Geometry* geometry = atomic ? atomic->GetGeometry() : nullptr;
    if (!geometry)
        return 1;
    for (int i = 0; i < geometry->MorphTargetCount(); ++i) {
        kit::MorphTarget* target = geometry->GetMorphTarget(i);
        target->sphere.center = kit::V3d{0.0f, 0.0f, 0.0f};
        // With the scale of 4, a radius of 2 becomes 8.
        target->sphere.radius *= KeBurrower::kMorphSphereScale;
    }
    return 1;
}

// The first atomic of the node.
BkInt32 TakeFirstAtomic(W3dNode*, kit::Atomic* atomic, void* data)
{
    *static_cast<kit::Atomic**>(data) = atomic;
    // Returning 0 ends the walk, so a later atomic cannot overwrite the first; CentreMorphSpheres
    // returns 1 to visit them all.
    return 0;
}

}  // namespace

KeBurrower::KeBurrower()
{
    m_groundProbeScale = 1.0f;
    m_groundProbeReach = kGroundProbeReach;
    const KeEffectHooks& hooks = KeGetEffectHooks();
    m_torus = MakeEffect(hooks.createBurrowerTorus);
    m_lightning = MakeEffect(hooks.createLightning);
    m_particles = MakeEffect(hooks.createBurrowerParticles);
    m_underSand = LoadDeformation("WO_MORPH_UNDER_W3DBURROWERMORPH");
    m_breakOut = LoadDeformation("WO_MORPH_GETOUT_W3DBURROWERMORPH");
    if (auto* morph = BkCast<W3dMorphObject>(m_breakOut))
        morph->ScaleKeyDurations(kBreakOutSlowdown);
    // Without a scene the effects have nowhere to go: they stay unattached.
    GrSpy* spy = GrSpy::GetInstance();
    WScene* scene = spy ? spy->GetScene() : nullptr;
    if (W3dNode* root = scene ? scene->GetRootNode() : nullptr)
        for (W3dNode* effect : {m_torus, m_lightning, m_particles})
            if (effect)
                root->AddChild(effect, root->GetFrame());
    for (int i = 0; i < kSoundCount; ++i) {
        auto* sound = new (std::nothrow) Pu2dSoundSource();
        // A failed allocation skips its slot instead of shifting the later ones, so each index
        // still matches the Sound enumerator and the ID in kSoundIds.
        if (!sound)
            continue;
        BkRefCounted::AddRef(sound);
        sound->SetSound(kSoundIds[i]);
        m_sounds[i] = sound;
    }
}

KeBurrower::~KeBurrower()
{
    GrDropActorNode(m_torus, this);
    GrDropActorNode(m_lightning, this);
    GrDropActorNode(m_particles, this);
    if (m_underSand)
        BkRefCounted::Release(m_underSand);
    if (m_breakOut)
        BkRefCounted::Release(m_breakOut);
    for (Pu2dSoundSource* sound : m_sounds)
        PuReleaseSource(sound);
}

BkInt32 KeBurrower::SetNodeByName(const char* resourceId)
{
    // A failed load clears the node as well, so the previous model does not stay on under a new
    // name.
    if (!GrSetNodeFromResource(this, resourceId))
        SetNode(nullptr);
    W3dNode* node = GetNode();
    if (!node)
        return 0;
    node->ForAllAtomics(CentreMorphSpheres, nullptr);
    // The creature meets the others with its body: the volume of its
    // model's atomic (a test against the triangles drawn), not the node's
    // bounding sphere, which stands far out round the tall, thin body.
    kit::Atomic* body = nullptr;
    node->ForAllAtomics(TakeFirstAtomic, &body);
    if (body)
        node->GetCollisionSet().SetRootVolume(new WCollisionVolume(body));
    return 1;
}

void KeBurrower::SetPosition(const kit::V3d& point)
{
    // The ground height is written into a copy, so the caller's point stays as it was; the pointer
    // overload changes the caller's point.
    kit::V3d p = point;
    SetPosition(&p);
}

void KeBurrower::SetPosition(kit::V3d* point)
{
    GrSpy* spy = GrSpy::GetInstance();
    WScene* scene = spy ? spy->GetScene() : nullptr;
    W3dNode* node = GetNode();
    float height = 0.0f;
    // Without a scene or ground within reach, the point keeps the height it came with, and model
    // and effects still move there.
    if (scene && W3dGetGroundHeight(scene, *point, m_groundProbeReach, node, &height, nullptr, nullptr))
        point->y = height;
    if (node)
        node->SetWorldPosition(*point);
    const KeEffectHooks& hooks = KeGetEffectHooks();
    if (hooks.placeCreatureEffect)
        for (W3dNode* effect : {m_torus, m_lightning, m_particles})
            if (effect)
                hooks.placeCreatureEffect(effect, *point);
    if (hooks.placeDeformation && m_underSand)
        hooks.placeDeformation(m_underSand, *point);
}
