// A set of callback entries {record, data} without duplicates, iterated in
// the order the entries were added. Entries may be added or removed while the
// set is being iterated (a callback removing itself or another): a removed
// entry is not called any more, an added one is called from the next
// iteration on. Nothing is allocated while the set is empty.
#pragma once

#include <cstddef>
#include <vector>

template <class Record>
class W3dCallbackSet {
public:
    struct Entry {
        const Record* record;
        void* data;
    };

    // 1 when added; 0 for a null record or an entry already present.
    int Add(const Record* record, void* data)
    {
        if (!record || Find(record, data) >= 0)
            return 0;
        m_entries.push_back({record, data});
        return 1;
    }

    // 1 when removed; 0 when the entry is not in the set.
    int Remove(const Record* record, void* data)
    {
        std::ptrdiff_t i = Find(record, data);
        if (i < 0)
            return 0;
        if (m_iterating) {
            m_entries[size_t(i)].record = nullptr;
            m_holes = true;
        } else {
            m_entries.erase(m_entries.begin() + i);
        }
        return 1;
    }

    bool Contains(const Record* record, void* data) const { return Find(record, data) >= 0; }
    bool Empty() const { return Size() == 0; }
    size_t Size() const
    {
        size_t n = 0;
        for (const Entry& e : m_entries)
            n += e.record != nullptr;
        return n;
    }

    void Clear()
    {
        if (m_iterating) {
            for (Entry& e : m_entries)
                e.record = nullptr;
            m_holes = true;
        } else {
            m_entries.clear();
        }
    }

    // Calls f(entry) for each entry present when the iteration starts and not
    // removed before its turn.
    template <class F>
    void ForEach(F f)
    {
        if (m_entries.empty())
            return;
        ++m_iterating;
        const size_t n = m_entries.size();
        for (size_t i = 0; i < n; ++i) {
            Entry e = m_entries[i];
            if (e.record)
                f(e);
        }
        if (--m_iterating == 0 && m_holes) {
            std::erase_if(m_entries, [](const Entry& e) { return e.record == nullptr; });
            m_holes = false;
        }
    }

private:
    std::ptrdiff_t Find(const Record* record, void* data) const
    {
        if (!record)
            return -1;
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].record == record && m_entries[i].data == data)
                return std::ptrdiff_t(i);
        return -1;
    }

    std::vector<Entry> m_entries;
    int m_iterating = 0;
    bool m_holes = false;
};
