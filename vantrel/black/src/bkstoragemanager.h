// A registry of named storages (each entry holds one reference on its
// storage) and the listing of the save files that match a pattern. The game's
// save manager derives from it.
#pragma once

#include "bktypes.h"

#include <unordered_map>
#include <vector>

class BkStorage;

class BkStorageManager {
public:
    static constexpr size_t kInitialEntries = 100;

    BkStorageManager();
    // Releases every storage (deleting those whose count drops below 1).
    virtual ~BkStorageManager();
    BkStorageManager(const BkStorageManager&) = delete;
    BkStorageManager& operator=(const BkStorageManager&) = delete;

    virtual BkStorage* Find(const BkString& name);
    // 0 when the name is taken or the storage is null; else takes a reference.
    virtual BkInt32 Create(const BkString& name, BkStorage* storage);
    // 0 when the name is unknown; else releases the reference and forgets it.
    virtual BkInt32 Remove(const BkString& name);
    // Appends the names (without folder) of the save folder's entries that
    // match the pattern (wildcards * ? [...]; folders included) in byte-wise
    // order. 1 also when nothing matches; 0 when the search fails otherwise or
    // the pattern names another folder.
    virtual BkInt32 List(const char* pattern, std::vector<BkString>& names);

    size_t Count() const { return m_storages.size(); }

private:
    std::unordered_map<BkString, BkStorage*> m_storages;
};
