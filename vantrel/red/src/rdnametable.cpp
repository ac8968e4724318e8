/*
 * Maps names to integers and back for four vocabularies. Each table is filled from a constant
 * array of rows, kept in a file-local pointer and deleted by its own exit callback. A lookup by
 * value uses the map's hash, a lookup by name scans the entries.
 */
#include "rdnametable.h"

#include "rdvocabulary.h"

#include "bkcallbacks.h"
#include "bklink.h"

BK_LINK_HOOK(rdnametable)

RdNameTable::~RdNameTable() = default;

void RdNameTable::Add(BkInt32 value, const BkString& name)
{
    // Keeps names unique, so the scan in GetValue has one possible answer whatever order the map
    // iterates in. With (1, "a") held, adding (2, "a") changes nothing, while adding (1, "b")
    // renames entry 1 and "a" is no longer found.
    if (HasName(name))
        return;
    m_entries[value] = name;
}

BkInt32 RdNameTable::HasName(const BkString& name) const
{
    for (const auto& entry : m_entries)
        if (entry.second == name)
            return 1;
    return 0;
}

BkInt32 RdNameTable::GetValue(BkString name) const
{
    for (const auto& entry : m_entries)
        if (entry.second == name)
            return entry.first;
    // An entry whose value is 0 gives the same result as a missing name; HasName tells the two
    // apart.
    return 0;
}

BkString RdNameTable::GetName(BkInt32 value) const
{
    const auto found = m_entries.find(value);
    return found == m_entries.end() ? BkString() : found->second;
}

namespace {

template <size_t N>
RdNameTable* Build(const RdNameTableEntry (&rows)[N])
{
    auto* table = new RdNameTable();
    for (const RdNameTableEntry& row : rows)
        table->Add(row.value, row.name);
    return table;
}

RdNameTable* g_subParts = nullptr;
RdNameTable* g_bodyParts = nullptr;
RdNameTable* g_events = nullptr;
RdNameTable* g_bones = nullptr;

// Takes the pointer by reference so that the singleton itself is cleared, not a copy.
void Destroy(RdNameTable*& table)
{
    delete table;
    table = nullptr;
}

// Only the call that builds a table registers its clean-up, so repeated start-up calls add no
// second callback.
void CreateOnce(RdNameTable*& table, RdNameTable* (*build)(), void (*destroy)())
{
    if (table)
        return;
    table = build();
    if (ExitCallbackList* exits = ExitCallbackList::Instance())
        exits->Add(destroy);
}

}  // namespace

RdNameTable* RdBuildSubPartTable() { return Build(kRdSubPartNames); }
RdNameTable* RdBuildBodyPartTable() { return Build(kRdBodyPartNames); }
RdNameTable* RdBuildEventTable() { return Build(kRdEventNames); }
RdNameTable* RdBuildBoneNameTable() { return Build(kRdBoneNames); }

RdNameTable* RdGetSubPartTable() { return g_subParts; }
RdNameTable* RdGetBodyPartTable() { return g_bodyParts; }
RdNameTable* RdGetEventTable() { return g_events; }
RdNameTable* RdGetBoneNameTable() { return g_bones; }

void RdDestroySubPartTable() { Destroy(g_subParts); }
void RdDestroyBodyPartTable() { Destroy(g_bodyParts); }
void RdDestroyEventTable() { Destroy(g_events); }
void RdDestroyBoneNameTable() { Destroy(g_bones); }

void RdCreateNameTables()
{
    CreateOnce(g_bones, RdBuildBoneNameTable, RdDestroyBoneNameTable);
    CreateOnce(g_events, RdBuildEventTable, RdDestroyEventTable);
    CreateOnce(g_bodyParts, RdBuildBodyPartTable, RdDestroyBodyPartTable);
    CreateOnce(g_subParts, RdBuildSubPartTable, RdDestroySubPartTable);
}

BkInt32 RdLookUpName(RdNameTable* (*table)(), const BkString& name)
{
    RdNameTable* t = table ? table() : nullptr;
    return t ? t->GetValue(name) : 0;
}
