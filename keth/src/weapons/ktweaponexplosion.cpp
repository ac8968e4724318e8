#include "weapons/ktweaponexplosion.h"

#include "sfx/kesfxcreate.h"

#include "bklink.h"
#include "grscripttables.h"
#include "w3dnode.h"
#include "wscene.h"

BK_LINK_HOOK(ktweaponexplosion)
// Its own record, named as the actor class factory knows it (saves of an
// inventory make the weapon again by that name).
BK_IMPLEMENT_CLASS(KtWeaponExplosion, GrWeaponArea)
GR_REGISTER_INVENTORY_CLASS(KtWeaponExplosion)

KtWeaponExplosion::KtWeaponExplosion()
{
    // A ground explosion, lasting three times its default.
    KeSfxRequest request;
    request.kind = KeSfxKind::Explosion;
    request.explosion = KeExplosionParams::ForKind(0);
    request.explosion.duration = BkInt64(double(request.explosion.duration) * kDurationFactor);
    m_explosion = KeCreateSfx(request);
    if (m_explosion)
        BkRefCounted::AddRef(m_explosion);
}

// Only the weapon's reference goes: an explosion going off in the scene plays on.
KtWeaponExplosion::~KtWeaponExplosion()
{
    if (m_explosion)
        BkRefCounted::Release(m_explosion);
}

BkInt32 KtWeaponExplosion::Explode()
{
    W3dNode* node = GetNode();
    WScene* scene = node ? node->GetScene() : nullptr;
    if (m_explosion) {
        if (scene && scene->GetRootNode()) {
            kit::V3d position;
            node->GetWorldPosition(&position);
            W3dNode* root = scene->GetRootNode();
            if (W3dNode* parent = m_explosion->GetParent(); parent && parent != root)
                parent->RemoveChild(m_explosion);
            root->AddChild(m_explosion, root->GetFrame());
            m_explosion->SetWorldPosition(position);
        }
    }
    // The charge is gone from the scene; the explosion stays where it was.
    if (node && node->GetParent())
        node->GetParent()->RemoveChild(node);
    return 1;
}
