#include "bkhandletable.h"

#include "bklink.h"
#include "bkroot.h"

#include <new>

BK_LINK_HOOK(bkhandletable)

BkHandleTable* BkHandleTable::Instance()
{
    // Never destroyed: root objects destroyed during the exit clean-up still
    // invalidate their entries safely.
    static BkHandleTable* table = new (std::nothrow) BkHandleTable();
    return table;
}

BkHandleTable::BkHandleTable() { m_entries.push_back(Entry{nullptr, 0}); }

BkInt32 BkHandleTable::Register(BkRoot* object)
{
    BkInt32 handle;
    if (!m_free.empty()) {
        handle = m_free.back();
        m_free.pop_back();
        m_entries[size_t(handle)] = Entry{object, 0};
    } else {
        handle = BkInt32(m_entries.size());
        m_entries.push_back(Entry{object, 0});
    }
    if (object)
        object->m_handle = handle;
    return handle;
}

void BkHandleTable::Invalidate(BkInt32 handle)
{
    if (InRange(handle))
        m_entries[size_t(handle)].object = nullptr;
}

void BkHandleTable::AddRef(BkInt32 handle)
{
    if (InRange(handle))
        ++m_entries[size_t(handle)].count;
}

void BkHandleTable::Release(BkInt32 handle)
{
    if (!InRange(handle))
        return;
    Entry& e = m_entries[size_t(handle)];
    // Only the release that crosses to 0 frees the index, so unbalanced
    // releases can never hand one index out twice.
    bool wasPositive = e.count > 0;
    --e.count;
    if (wasPositive && e.count <= 0 && !e.object)
        m_free.push_back(handle);
}

BkRoot* BkHandleTable::Get(BkInt32 handle) const
{
    return InRange(handle) ? m_entries[size_t(handle)].object : nullptr;
}

BkInt32 BkHandleTable::EntryCount(BkInt32 handle) const
{
    return InRange(handle) ? m_entries[size_t(handle)].count : 0;
}
