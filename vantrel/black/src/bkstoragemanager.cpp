/*
 * Maps names to reference-counted storages and lists matching save files. Create takes one
 * reference and Remove or the destructor gives it back, so a stored pointer stays valid while its
 * entry exists. Listing looks at the folder on disk, not at the registered names.
 */
#include "bkstoragemanager.h"

#include "bklink.h"
#include "bkstorage.h"

#include "host/folders.h"

BK_LINK_HOOK(bkstoragemanager)

BkStorageManager::BkStorageManager() { m_storages.reserve(kInitialEntries); }

BkStorageManager::~BkStorageManager()
{
    for (auto& [name, storage] : m_storages)
        BkRefCounted::Release(storage);
    m_storages.clear();
}

BkStorage* BkStorageManager::Find(const BkString& name)
{
    auto it = m_storages.find(name);
    return it == m_storages.end() ? nullptr : it->second;
}

BkInt32 BkStorageManager::Create(const BkString& name, BkStorage* storage)
{
    // A taken name is refused rather than replaced, so the reference held by the old entry is not
    // lost.
    if (!storage || m_storages.count(name))
        return 0;
    BkRefCounted::AddRef(storage);
    m_storages.emplace(name, storage);
    return 1;
}

BkInt32 BkStorageManager::Remove(const BkString& name)
{
    auto it = m_storages.find(name);
    if (it == m_storages.end())
        return 0;
    BkStorage* storage = it->second;
    // The entry goes first, so the map never holds a pointer to a storage that the release may
    // delete.
    m_storages.erase(it);
    BkRefCounted::Release(storage);
    return 1;
}

BkInt32 BkStorageManager::List(const char* pattern, std::vector<BkString>& names)
{
    // The pattern names files of the save folder, never another folder.
    if (!BkIsPlainFileName(pattern))
        return 0;
    const BkString folder = BkSaveFolder();
    if (folder.empty())
        return 0;
    return host::FindFiles(folder, pattern, names);
}
