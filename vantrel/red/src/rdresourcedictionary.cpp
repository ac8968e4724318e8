/*
 * Caches resources by ID, with one reference held per entry until it is removed or the dictionary
 * is cleared. A request passes the type check, then the map, then the resource manager, and what
 * was loaded is stored for the next request. The typed libraries here differ in the tag they
 * accept; the set sends an ID to the library with the matching tag.
 */
#include "rdresourcedictionary.h"

#include "bklink.h"
#include "resourcemanager.h"

#include <vector>

BK_LINK_HOOK(rdresourcedictionary)

RdResourceDictionary::RdResourceDictionary() { m_entries.reserve(100); }

RdResourceDictionary::~RdResourceDictionary() { Clear(); }

BkRoot** RdResourceDictionary::Find(const BkString& id)
{
    const auto found = m_entries.find(id);
    return found == m_entries.end() ? nullptr : &found->second;
}

BkRoot* RdResourceDictionary::Acquire(const BkString& id)
{
    const BkString tag = GetHeldTypeTag();
    // An empty tag accepts any type. A library holding "SKL" returns null for an ID tagged "ANM"
    // before the map or the loader is touched.
    if (!tag.empty() && ResourceManager::GetTypeTag(id.c_str()) != tag)
        return nullptr;
    if (BkRoot** slot = Find(id))
        return *slot;
    BkRoot* resource = Load(id);
    // A failed load leaves no entry, so the next request for the ID tries again.
    if (!resource)
        return nullptr;
    Insert(id, resource);
    return resource;
}

BkInt32 RdResourceDictionary::Remove(const BkString& id)
{
    const auto found = m_entries.find(id);
    if (found == m_entries.end())
        return 0;
    // Copied out first because erasing invalidates the iterator. The release comes last, so a
    // destructor that reaches back into this dictionary no longer finds the entry.
    BkRoot* resource = found->second;
    m_entries.erase(found);
    BkRefCounted::Release(resource);
    return 1;
}

void RdResourceDictionary::Clear()
{
    // Releasing may delete resources that release others: the map is
    // emptied first.
    std::vector<BkRoot*> held;
    held.reserve(m_entries.size());
    for (auto& entry : m_entries)
        held.push_back(entry.second);
    m_entries.clear();
    for (BkRoot* resource : held)
        BkRefCounted::Release(resource);
}

BkString RdResourceDictionary::GetHeldTypeTag() const { return BkString(); }

BkRoot* RdResourceDictionary::Add(const BkString& id) { return Acquire(id); }

BkRoot** RdResourceDictionary::Insert(const BkString& id, BkRoot* resource)
{
    // An ID already present keeps its resource and the new one is ignored. The reference is taken
    // only with a new entry, which keeps the count at one per entry for Remove and Clear to
    // release.
    auto found = m_entries.find(id);
    if (found == m_entries.end()) {
        BkRefCounted::AddRef(resource);
        found = m_entries.emplace(id, resource).first;
    }
    return &found->second;
}

BkRoot* RdResourceDictionary::Load(const BkString& id)
{
    ResourceManager* manager = ResourceManager::Instance();
    return manager ? manager->GetLoadedResource(id.c_str()) : nullptr;
}

BkString RdSkeletonLibrary::GetHeldTypeTag() const { return "SKL"; }
BkString RdAnimLibrary::GetHeldTypeTag() const { return "ANM"; }
BkString RdModelLibrary::GetHeldTypeTag() const { return "MDL"; }

RdResourceLibrarySet::RdResourceLibrarySet() { RdCreateResourceLibraries(); }

BkRoot* RdResourceLibrarySet::Add(const BkString& id)
{
    const BkString tag = ResourceManager::GetTypeTag(id.c_str());
    RdResourceDictionary* libraries[] = {RdAnimLibrary::Instance(), RdModelLibrary::Instance(),
                                         RdSkeletonLibrary::Instance()};
    for (RdResourceDictionary* library : libraries)
        if (library && library->GetHeldTypeTag() == tag)
            return library->Add(id);
    // A tag that matches none of the three libraries ends up in the set's own map.
    return Acquire(id);
}

void RdCreateResourceLibraries()
{
    RdAnimLibrary::Instance();
    RdModelLibrary::Instance();
    RdSkeletonLibrary::Instance();
}
