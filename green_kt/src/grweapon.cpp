#include "grweapon.h"

#include "bklink.h"
#include "bkrandom.h"
#include "gractorevent.h"
#include "grscripttables.h"
#include "grskillregistry.h"
#include "grspy.h"
#include "w3dmorphobject.h"
#include "wcollision.h"
#include "wcollisionset.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <cmath>
#include <vector>

BK_LINK_HOOK(grweapon)
BK_IMPLEMENT_CLASS(GrWeapon, GrActor)
BK_IMPLEMENT_CLASS(GrWeaponShoot, GrWeapon)
BK_IMPLEMENT_CLASS(GrWeaponContact, GrWeapon)
BK_IMPLEMENT_CLASS(GrWeaponArea, GrWeapon)

GrWeapon::~GrWeapon()
{
    GrHoldActorNode(m_node, nullptr, this);
}

W3dNode* GrWeapon::GetNode() { return m_node; }

void GrWeapon::SetNode(BkRoot* node)
{
    W3dMorphObject* kept = BkCast<W3dMorphObject>(node);
    if (kept)
        kept->GetCollisionSet().SetEnabled(0);
    GrHoldActorNode(m_node, kept, this);
    FindFrames();
}

BkInt32 GrWeapon::SetNodeByName(const char* resourceId)
{
    GrSetNodeFromResource(this, resourceId);
    return m_node ? 1 : 0;
}

// --- shooting weapons ---------------------------------------------------------------

namespace {

// The impact is drawn this far back from the hit point, toward the muzzle.
constexpr float kImpactStandOff = 10.0f;
// The first pass of the shot's ray.
constexpr float kFirstRayLength = 20.0f;

// The missile-impact operation of the hit triangle's logical material (-1:
// none), when the game's table has one.
void MaterialImpact(GrActor* weapon, BkInt32 material, const kit::V3d& point, const kit::V3d& vector)
{
    GrLogicalMaterialTable* table = GrGetLogicalMaterialTable();
    GrLogicalMaterialHandler* handler = table && material >= 0 ? table->Get(material) : nullptr;
    if (!handler)
        return;
    handler->OnMissileImpact(weapon, point, vector);
}

bool IsCharacter(GrActor* actor)
{
    return actor && (actor->GetFamily() & (HeroFamily | HeroFriendFamily | HeroEnemyFamily)) != 0;
}

}  // namespace

void GrWeaponShoot::FindFrames()
{
    W3dNode* node = GetNode();
    m_modelFrame = node ? node->GetFrame() : nullptr;
    m_muzzleFrame = GrEndOfFirstChildChain(m_modelFrame);
}

BkInt32 GrWeaponShoot::IsUsable() { return FindEvent(GR_EVENT_USE) ? 1 : 0; }

BkInt32 GrWeaponShoot::Shoot(float damage, float spread)
{
    // The count goes down before it is tested: 100 rounds make 99 shots.
    if (m_ammunition > 0)
        --m_ammunition;
    if (m_ammunition == 0)
        return 0;
    m_firing = 1;
    // The game's hooks may drop actors, this weapon among them (its holder
    // lets it go): it stays for the whole shot.
    GrActorHold self(this);

    // The muzzle's forward axis deviated by the spread (degrees) about a
    // random axis in the muzzle's x-y plane; the axis angle is drawn in
    // [0, 360) and used as radians.
    const float u = BkRandom::DrawUniform() * 360.0f;
    const kit::V3d axis{std::sin(u), std::cos(u), 0.0f};
    // A spread that is no number would make the direction none: straight.
    const kit::Matrix deviation = kit::MatrixRotationValue(axis, std::isfinite(spread) ? spread : 0.0f);
    kit::V3d d = kit::V3dTransformVector(kit::V3d{0.0f, 0.0f, 1.0f}, deviation);
    kit::V3d muzzle{0.0f, 0.0f, 0.0f};
    if (m_muzzleFrame) {
        const kit::Matrix* world = m_muzzleFrame->GetLTM();
        d = kit::V3dTransformVector(d, *world);
        muzzle = world->pos;
    }
    // A muzzle scaled to nothing gives no direction: shoot along z rather
    // than along NaN.
    if (!(kit::V3dNormalize(&d, d) > 0.0f))
        d = kit::V3d{0.0f, 0.0f, 1.0f};

    W3dNode* own = GetNode();
    WScene* scene = own ? own->GetScene() : nullptr;
    // A ray that meets nothing ends where its last pass ended.
    kit::V3d hitPoint = muzzle + d * (kFirstRayLength * float(1 << (kRayPasses - 1)));
    BkUInt32* triangleData = nullptr;
    WRayHitInfo info;
    if (scene)
        W3dRayCast(scene, muzzle, d, kFirstRayLength, &hitPoint, own, &triangleData, &info, 0, kRayPasses);
    const kit::V3d impact = hitPoint - d * kImpactStandOff;
    // Read now: the game's impact effects may change or destroy what was hit.
    const BkInt32 material = triangleData ? BkInt32(*triangleData & 255u) : -1;

    switch (info.m_kind) {
    case WRayHitInfo::kNodeHit: {
        kit::V3d v = impact - muzzle;
        if (!(kit::V3dNormalize(&v, v) > 0.0f))
            v = d;  // the hit lies within the stand-off of the muzzle
        GrActor* owner = GrActorOfNode(info.m_node);
        const BkInt32 kind = IsCharacter(owner) ? GrImpactCharacter : GrImpactScenery;
        // The game's effects may drop actors: hold the target for the event.
        GrActorHold hold(owner);
        OnImpact(muzzle, impact, v, kind);
        OnShotDone(kind);
        MaterialImpact(this, material, impact, v);
        if (owner && GrActorOfNode(GetNode()))
            GrSendHitEvent(this, owner, damage);
        break;
    }
    case WRayHitInfo::kWorldHit: {
        kit::V3d v;
        info.m_worldHit.GetNormal(&v);
        OnImpact(muzzle, impact, v, GrImpactScenery);
        OnShotDone(GrImpactScenery);
        MaterialImpact(this, material, impact, v);
        break;
    }
    default:
        OnImpact(muzzle, impact, d, GrImpactNothing);
        OnShotDone(GrImpactNothing);
        break;
    }
    return 1;
}

// --- contact weapons ---------------------------------------------------------------

void GrWeaponContact::FindFrames()
{
    W3dNode* node = GetNode();
    m_modelFrame = node ? node->GetFrame() : nullptr;
    m_tipFrame = GrEndOfFirstChildChain(m_modelFrame);
}

// --- area weapons ----------------------------------------------------------------------

void GrWeaponArea::FindFrames()
{
    W3dNode* node = GetNode();
    m_blastFrame = node ? node->GetFrame() : nullptr;
}

BkInt32 GrWeaponArea::Shoot(float damage, float radius)
{
    const kit::V3d blast = m_blastFrame ? m_blastFrame->GetLTM()->pos : kit::V3d{0.0f, 0.0f, 0.0f};
    GrSpy* spy = GrSpy::GetInstance();
    std::vector<GrActor*> near;
    if (spy && m_blastFrame)
        spy->GetActorsNearPoint(near, blast, radius);
    for (GrActor* actor : near) {
        if (actor == this)
            continue;
        W3dNode* node = actor->GetNode();
        WScene* scene = node ? node->GetScene() : nullptr;
        if (scene && W3dIsNodeVisibleFromPoint(scene, node, blast, GetNode()))
            GrSendHitEvent(this, actor, damage);
    }
    return Explode();
}
