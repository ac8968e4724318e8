/*
 * Keeps the sources that belong to a listener, holding one reference for each list entry.
 * Attaching takes a source away from its previous listener, and both attaching and detaching
 * refile it with the sound manager.
 */
#include "pulistener.h"

#include "bklink.h"
#include "pusoundmanager.h"
#include "pusoundsource.h"

#include <algorithm>

BK_LINK_HOOK(pulistener)

BK_IMPLEMENT_CLASS(PuListener, BkRoot)
BK_IMPLEMENT_CLASS(Pu2dListener, PuListener)

namespace {
void Refile(PuSoundSource* source)
{
    if (PuSoundManager* mgr = PuSoundManager::Get())
        mgr->UpdateSource(source);
}
}  // namespace

PuListener::PuListener() { m_sources.reserve(100); }

PuListener::~PuListener()
{
    StopAll();
    DetachAll();
}

BkInt32 PuListener::AttachSource(PuSoundSource* source)
{
    if (!source)
        return 0;
    BkRefCounted::AddRef(source);  // before anything can release it
    // A source already on this listener takes this path too: it leaves the list and returns at its
    // end, kept alive by the new reference.
    if (source->m_listener)
        source->m_listener->DetachSource(source);
    m_sources.push_back(source);
    source->m_listener = this;
    Refile(source);
    return 1;
}

BkInt32 PuListener::DetachSource(PuSoundSource* source)
{
    auto it = std::find(m_sources.begin(), m_sources.end(), source);
    if (it == m_sources.end())
        return 0;
    m_sources.erase(it);
    source->m_listener = nullptr;
    Refile(source);
    // Released last, since this may be the final reference and the steps above still use the
    // source.
    BkRefCounted::Release(source);
    return 1;
}

void PuListener::DetachAll()
{
    while (!m_sources.empty())
        DetachSource(m_sources.front());
}

void PuListener::StopAll()
{
    for (PuSoundSource* s : m_sources)
        s->Stop();
}

BkInt32 Pu2dListener::AttachSource(PuSoundSource* source)
{
    if (!source || !BkIsKindOf<Pu2dSoundSource>(source))
        return 0;
    return PuListener::AttachSource(source);
}
