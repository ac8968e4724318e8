// Name tables of the animation vocabularies: animation data names sub-parts,
// body parts (channel profiles), animation events and bones by text, the
// animation code works with their values. One class, four tables, each a
// singleton built once by the front end's start-up and read-only afterwards
// (rdvocabulary.h holds the rows and the values by name).
#pragma once

#include "bkroot.h"

#include <unordered_map>

class RdNameTable : public BkRoot {
public:
    RdNameTable() = default;
    ~RdNameTable() override;

    // Nothing when some entry already has the name (byte for byte);
    // otherwise the value's entry is made, or renamed when it exists.
    void Add(BkInt32 value, const BkString& name);
    // 1 when an entry has exactly this name.
    BkInt32 HasName(const BkString& name) const;
    // The value of the entry with exactly this name (same length, same
    // bytes, case counts); 0 when none.
    BkInt32 GetValue(BkString name) const;
    // A copy of the value's name; empty when the value is not in the table.
    BkString GetName(BkInt32 value) const;

    size_t Size() const { return m_entries.size(); }

private:
    std::unordered_map<BkInt32, BkString> m_entries;
};

// Builders: a new table holding its vocabulary, rows added in table order.
RdNameTable* RdBuildSubPartTable();
RdNameTable* RdBuildBodyPartTable();
RdNameTable* RdBuildEventTable();
RdNameTable* RdBuildBoneNameTable();

// The singletons; null until the front end has built them (they never create).
RdNameTable* RdGetSubPartTable();
RdNameTable* RdGetBodyPartTable();
RdNameTable* RdGetEventTable();
RdNameTable* RdGetBoneNameTable();

// Clean-up callbacks of the exit list: each deletes its table when it is
// set and clears the singleton.
void RdDestroySubPartTable();
void RdDestroyBodyPartTable();
void RdDestroyEventTable();
void RdDestroyBoneNameTable();

// Start-up: builds, each only when not yet built, the bone, event, body-part
// and sub-part tables, in this order, registering each one's clean-up in the
// exit list right after building it.
void RdCreateNameTables();

// The value of a name in one of the tables, 0 when the table is not built or
// lacks the name.
BkInt32 RdLookUpName(RdNameTable* (*table)(), const BkString& name);
