#include "yoscenaricsectorindex.h"

#include "bklink.h"
#include "rendererplugininitlist.h"
#include "w3dlevel.h"
#include "w3dsectorqueries.h"
#include "w3dworld.h"
#include "yoscenaricdatabase.h"
#include "yoscenaricmark.h"

#include "kit/plugin.h"
#include "kit/world.h"

#include <cstdio>

BK_LINK_HOOK(yoscenaricsectorindex)

namespace {

// What a sector's plug-in data points to: the tables of the sector, one per
// index that filed it, so that two indexes over one level (two scenario
// managers) neither see nor empty each other's marks.
class SectorTables : public BkRoot {
public:
    SectorTables() = default;
    SectorTables(const SectorTables& other) : BkRoot(), m_tables(other.m_tables)
    {
        for (auto& entry : m_tables)
            BkRefCounted::AddRef(entry.second);
    }
    ~SectorTables() override
    {
        for (auto& entry : m_tables)
            BkRefCounted::Release(entry.second);
    }

    YoScenaricSectorMarks* Find(const YoScenaricMarkSectorIndex* owner) const
    {
        for (const auto& entry : m_tables)
            if (entry.first == owner)
                return entry.second;
        return nullptr;
    }

    // Replaces the owner's table (null removes it), releasing the old one.
    void Set(const YoScenaricMarkSectorIndex* owner, YoScenaricSectorMarks* table)
    {
        if (table)
            BkRefCounted::AddRef(table);
        for (auto it = m_tables.begin(); it != m_tables.end(); ++it) {
            if (it->first != owner)
                continue;
            YoScenaricSectorMarks* old = it->second;
            if (table)
                it->second = table;
            else
                m_tables.erase(it);
            BkRefCounted::Release(old);
            return;
        }
        if (table)
            m_tables.emplace_back(owner, table);
    }

    bool Empty() const { return m_tables.empty(); }

private:
    std::vector<std::pair<const YoScenaricMarkSectorIndex*, YoScenaricSectorMarks*>> m_tables;  // counted
};

// The block's offset is asked of the kit at each use: registrations end with
// every kit restart, and an offset kept from an earlier start would name a
// block the sectors no longer have.
SectorTables** Slot(kit::PluginHost* sector)
{
    const int32_t offset = sector ? kit::GetPluginOffset(kit::ObjectKind::WorldSector, kYoSectorMarksPluginId) : -1;
    return offset < 0 ? nullptr : static_cast<SectorTables**>(sector->PluginData(offset));
}

bool Construct(kit::PluginHost* object, int32_t offset, int32_t)
{
    *static_cast<SectorTables**>(object->PluginData(offset)) = nullptr;
    return true;
}

void Destruct(kit::PluginHost* object, int32_t offset, int32_t)
{
    auto** slot = static_cast<SectorTables**>(object->PluginData(offset));
    SectorTables* tables = *slot;
    *slot = nullptr;
    BkRefCounted::Release(tables);
}

// A copied sector shares the source's tables (with a reference) until one of
// the two is filed or emptied again.
bool Copy(kit::PluginHost* dst, const kit::PluginHost* src, int32_t offset, int32_t)
{
    SectorTables* tables = *static_cast<SectorTables* const*>(src->PluginData(offset));
    if (tables)
        BkRefCounted::AddRef(tables);
    *static_cast<SectorTables**>(dst->PluginData(offset)) = tables;
    return true;
}

// Replaces the owner's table in a sector (null empties it). Tables shared
// with a copied sector are copied first, so the other sector keeps its own.
void StoreTable(kit::WorldSector* sector, const YoScenaricMarkSectorIndex* owner, YoScenaricSectorMarks* table)
{
    SectorTables** slot = Slot(sector);
    if (!slot)
        return;
    SectorTables* tables = *slot;
    if (!tables) {
        if (!table)
            return;
        tables = new SectorTables();
        BkRefCounted::AddRef(tables);
        *slot = tables;
    } else if (tables->m_refCount > 1) {
        auto* own = new SectorTables(*tables);
        BkRefCounted::AddRef(own);
        *slot = own;
        BkRefCounted::Release(tables);
        tables = own;
    }
    tables->Set(owner, table);
    if (tables->Empty()) {
        *slot = nullptr;
        BkRefCounted::Release(tables);
    }
}

kit::World* KitWorld(W3dLevel* level)
{
    W3dWorld* world = level ? level->GetWorld() : nullptr;
    return world ? world->GetKitWorld() : nullptr;
}

struct Registration {
    Registration()
    {
        if (InitCallbackList* list = RendererPluginInitList::Instance())
            list->Add(YoRegisterSectorMarksPlugin);
    }
};
const Registration g_registration;

}  // namespace

BkInt32 YoRegisterSectorMarksPlugin()
{
    return kit::RegisterPlugin(kit::ObjectKind::WorldSector, int32_t(sizeof(void*)), kYoSectorMarksPluginId, Construct,
                               Destruct, Copy) != -1
               ? 1
               : 0;
}

YoScenaricSectorMarks* YoGetSectorMarks(kit::WorldSector* sector, const YoScenaricMarkSectorIndex* index)
{
    SectorTables** slot = Slot(sector);
    return slot && *slot ? (*slot)->Find(index) : nullptr;
}

// --- per-sector tables ---------------------------------------------------------

YoScenaricSectorMarks::YoScenaricSectorMarks() { m_kinds.reserve(100); }

YoScenaricSectorMarks::~YoScenaricSectorMarks()
{
    for (auto& [kind, marks] : m_kinds)
        for (YoScenaricMark* mark : marks)
            BkRefCounted::Release(mark);
}

void YoScenaricSectorMarks::Add(const BkString& kind, YoScenaricMark* mark)
{
    if (!mark)
        return;
    BkRefCounted::AddRef(mark);
    m_kinds[kind].push_back(mark);
}

const std::vector<YoScenaricMark*>* YoScenaricSectorMarks::Find(const BkString& kind) const
{
    auto it = m_kinds.find(kind);
    return it == m_kinds.end() ? nullptr : &it->second;
}

// --- the index -------------------------------------------------------------------

YoScenaricMarkSectorIndex::YoScenaricMarkSectorIndex(YoScenaricDataBase* database, W3dLevel* level)
    : m_database(database)
{
    if (m_database)
        BkRefCounted::AddRef(m_database);
    if (level) {
        BkRefCounted::AddRef(level);
        m_level = level;
        Build();
    }
}

YoScenaricMarkSectorIndex::~YoScenaricMarkSectorIndex()
{
    if (m_level) {
        ClearSectors();
        BkRefCounted::Release(m_level);
        m_level = nullptr;
    }
    BkRefCounted::Release(m_database);
}

void YoScenaricMarkSectorIndex::ClearSectors()
{
    if (kit::World* world = KitWorld(m_level))
        for (int i = 0; i < world->SectorCount(); ++i)
            StoreTable(world->GetSector(i), this, nullptr);
}

void YoScenaricMarkSectorIndex::SetLevel(W3dLevel* level)
{
    if (level)
        BkRefCounted::AddRef(level);
    if (m_level) {
        ClearSectors();
        BkRefCounted::Release(m_level);
    }
    m_level = level;
    if (m_level)
        Build();
}

void YoScenaricMarkSectorIndex::Build()
{
    kit::World* world = KitWorld(m_level);
    if (!world || kit::GetPluginOffset(kit::ObjectKind::WorldSector, kYoSectorMarksPluginId) < 0)
        return;
    for (int i = 0; i < world->SectorCount(); ++i)
        StoreTable(world->GetSector(i), this, new YoScenaricSectorMarks());
    if (!m_database)
        return;
    for (const auto& [name, mark] : m_database->GetMarks().Entries()) {
        kit::WorldSector* sector = W3dFindSectorAtPoint(m_level, mark->GetPosition());
        YoScenaricSectorMarks* table = YoGetSectorMarks(sector, this);
        if (!table) {
            std::printf("The mark %s is outside the world!\n", mark->GetScenarioName().c_str());
            continue;
        }
        table->Add(mark->GetClassRecord()->Name(), mark);
    }
}
