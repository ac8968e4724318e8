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

// The block's offset is asked of the kit at each use: registrations end with
// every kit restart, and an offset kept from an earlier start would name a
// block the sectors no longer have.
YoScenaricSectorMarks** Slot(kit::PluginHost* sector)
{
    const int32_t offset = sector ? kit::GetPluginOffset(kit::ObjectKind::WorldSector, kYoSectorMarksPluginId) : -1;
    return offset < 0 ? nullptr : static_cast<YoScenaricSectorMarks**>(sector->PluginData(offset));
}

bool Construct(kit::PluginHost* object, int32_t offset, int32_t)
{
    *static_cast<YoScenaricSectorMarks**>(object->PluginData(offset)) = nullptr;
    return true;
}

void Destruct(kit::PluginHost* object, int32_t offset, int32_t)
{
    auto** slot = static_cast<YoScenaricSectorMarks**>(object->PluginData(offset));
    YoScenaricSectorMarks* table = *slot;
    *slot = nullptr;
    BkRefCounted::Release(table);
}

bool Copy(kit::PluginHost* dst, const kit::PluginHost* src, int32_t offset, int32_t)
{
    YoScenaricSectorMarks* table = *static_cast<YoScenaricSectorMarks* const*>(src->PluginData(offset));
    if (table)
        BkRefCounted::AddRef(table);
    *static_cast<YoScenaricSectorMarks**>(dst->PluginData(offset)) = table;
    return true;
}

// Replaces a sector's table (null empties it), releasing the old one.
void StoreTable(kit::WorldSector* sector, YoScenaricSectorMarks* table)
{
    YoScenaricSectorMarks** slot = Slot(sector);
    if (!slot)
        return;
    if (table)
        BkRefCounted::AddRef(table);
    YoScenaricSectorMarks* old = *slot;
    *slot = table;
    BkRefCounted::Release(old);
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

YoScenaricSectorMarks* YoGetSectorMarks(kit::WorldSector* sector)
{
    YoScenaricSectorMarks** slot = Slot(sector);
    return slot ? *slot : nullptr;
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
            StoreTable(world->GetSector(i), nullptr);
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
        StoreTable(world->GetSector(i), new YoScenaricSectorMarks());
    if (!m_database)
        return;
    for (const auto& [name, mark] : m_database->GetMarks().Entries()) {
        kit::WorldSector* sector = W3dFindSectorAtPoint(m_level, mark->GetPosition());
        YoScenaricSectorMarks* table = YoGetSectorMarks(sector);
        if (!table) {
            std::printf("The mark %s is outside the world!\n", mark->GetScenarioName().c_str());
            continue;
        }
        table->Add(mark->GetClassRecord()->Name(), mark);
    }
}
