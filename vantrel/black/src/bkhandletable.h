// The process-wide handle table: entry 0 is reserved, freed indices are
// reused last freed first, and an entry whose object still exists is never
// freed whatever its count.
#pragma once

#include "bktypes.h"

#include <deque>
#include <vector>

class BkRoot;

class BkHandleTable {
public:
    static BkHandleTable* Instance();

    BkInt32 Register(BkRoot* object);
    void Invalidate(BkInt32 handle);
    void AddRef(BkInt32 handle);
    void Release(BkInt32 handle);
    BkRoot* Get(BkInt32 handle) const;

    BkInt32 EntryCount(BkInt32 handle) const;
    size_t Size() const { return m_entries.size(); }

private:
    BkHandleTable();
    struct Entry {
        BkRoot* object;
        BkInt32 count;
    };
    bool InRange(BkInt32 handle) const { return handle > 0 && size_t(handle) < m_entries.size(); }
    std::vector<Entry> m_entries;
    std::deque<BkInt32> m_free;
};
