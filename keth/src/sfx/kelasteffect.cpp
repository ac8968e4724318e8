/*
 * Remembers the latest effect per holder and keeps a list of live holders, filled by the
 * constructor and emptied by the destructor, so that one call can clear them all.
 */
#include "sfx/kelasteffect.h"

#include "bklink.h"
#include "w3dnode.h"

#include <algorithm>
#include <vector>

BK_LINK_HOOK(kelasteffect)

namespace {

// Every holder alive (they are the commands' globals).
std::vector<KeLastEffect*>& Holders()
{
    // Built on first call, so a global holder in another source file can register whatever the
    // initialisation order, and the list outlives it at exit.
    static std::vector<KeLastEffect*> holders;
    return holders;
}

}  // namespace

KeLastEffect::KeLastEffect(AtStageEnd atEnd) : m_atEnd(atEnd) { Holders().push_back(this); }

KeLastEffect::~KeLastEffect() { std::erase(Holders(), this); }

void KeLastEffect::Set(W3dNode* effect)
{
    if (effect)
        m_effect.Assign(effect);
    else
        m_effect.Release();
}

W3dNode* KeLastEffect::Get() { return BkCast<W3dNode>(m_effect.Get()); }

void KeLastEffect::Clear() { m_effect.Release(); }

void KeLastEffect::ClearAll()
{
    for (KeLastEffect* holder : Holders()) {
        if (holder->m_atEnd == AtStageEnd::TakeDown) {
            // Must come before Clear, which empties the reference that Get reads.
            W3dNode* effect = holder->Get();
            if (W3dNode* parent = effect ? effect->GetParent() : nullptr)
                parent->RemoveChild(effect);  // may delete it
        }
        holder->Clear();
    }
}
