/*
 * Holds one kit clump, filled from a stream or by cloning another object's. Both paths destroy the
 * old clump only once the new one exists, so a failure returns 0 and leaves the held clump
 * untouched.
 */
#include "rdclump.h"

#include "bkclassidregistry.h"
#include "bklink.h"
#include "resourcemanager.h"
#include "w3dobject.h"

#include "kit/clump.h"
#include "kit/world.h"

BK_LINK_HOOK(rdclump)
BK_REGISTER_CLASS_ID(RdClump, BkClassId::RdClump)
BK_REGISTER_RESOURCE_TYPE(RdClump, "MDL")

RdClump::RdClump() = default;

RdClump::~RdClump()
{
    if (m_clump)
        m_clump->Destroy();
}

BkInt32 RdClump::CloneInto(BkRoot* target)
{
    auto* copy = dynamic_cast<RdClump*>(target);
    if (!copy || copy == this || !m_clump)
        return 0;
    kit::Clump* clone = m_clump->Clone();
    if (!clone)
        return 0;
    // A clone that is already in a world is taken out, so the copy starts in none.
    if (kit::World* world = clone->GetWorld())
        world->RemoveClump(clone);
    if (copy->m_clump)
        copy->m_clump->Destroy();
    copy->m_clump = clone;
    return 1;
}

BkInt32 RdClump::LoadResource(BkStream* stream, const char*)
{
    kit::Clump* clump = nullptr;
    if (!W3dReadClump(stream, &clump) || !clump)
        return 0;
    if (m_clump)
        m_clump->Destroy();
    m_clump = clump;
    return 1;
}

BkString RdClump::GetTypeTag() const { return "MDL"; }
