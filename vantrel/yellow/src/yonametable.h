// A table of counted references to root objects by name (exact,
// case-sensitive text), iterated in the order the names were first stored.
// The first object stored under a name stays.
#pragma once

#include "bkroot.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

template <class T>
class YoNameTable {
public:
    explicit YoNameTable(size_t entries = 100) { m_index.reserve(entries); }
    ~YoNameTable() { Clear(); }
    YoNameTable(const YoNameTable&) = delete;
    YoNameTable& operator=(const YoNameTable&) = delete;

    // Stores the object with one reference; false (nothing changes) when the
    // name is already present.
    bool Add(const BkString& name, T* object)
    {
        if (!object || m_index.count(name))
            return false;
        BkRefCounted::AddRef(object);
        m_index.emplace(name, m_entries.size());
        m_entries.emplace_back(name, object);
        return true;
    }
    T* Find(std::string_view name) const
    {
        auto it = m_index.find(BkString(name));
        return it == m_index.end() ? nullptr : m_entries[it->second].second;
    }
    // Releases every object.
    void Clear()
    {
        std::vector<std::pair<BkString, T*>> entries;
        entries.swap(m_entries);
        m_index.clear();
        for (auto& entry : entries)
            BkRefCounted::Release(entry.second);
    }
    size_t Size() const { return m_entries.size(); }
    const std::vector<std::pair<BkString, T*>>& Entries() const { return m_entries; }

private:
    std::vector<std::pair<BkString, T*>> m_entries;
    std::unordered_map<BkString, size_t> m_index;
};

// Releases the object when it holds no reference (a newcomer no table took).
inline void YoDropIfUnheld(BkRoot* object)
{
    if (object && object->m_refCount <= 0)
        delete object;
}
