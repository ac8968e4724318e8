/*
 * Builds, hands over and tears down the pipelines kept in three arrays, one per pipeline kind.
 * Init records the kit's current defaults in slot 0, creates the rest and installs its choice of
 * defaults; Destroy first puts slot 0 back and then frees the arrays. Destroy runs from Init, the
 * exit callback and the destructor, so it has to cope with arrays that are absent or partly
 * filled.
 */
#include "wpipelinemanager.h"

#include "bkcallbacks.h"
#include "bklink.h"
#include "bkmemory.h"
#include "w3dpipelines.h"

#include "kit/engine.h"
#include "kit/pipeline.h"

#include <new>

BK_LINK_HOOK(wpipelinemanager)

namespace {
WPipelineManager* g_manager = nullptr;
bool g_created = false;

kit::Pipeline** NewGroup(int count)
{
    // Zeroed slots let FreeGroup walk a group that Init filled only in part.
    return static_cast<kit::Pipeline**>(BkCalloc(size_t(count), sizeof(kit::Pipeline*)));
}

// The engine's pipelines of a group (index 1 on) are destroyed; index 0 is
// the kit's.
void FreeGroup(kit::Pipeline**& group, int count)
{
    if (!group)
        return;
    for (int i = 1; i < count; ++i)
        if (group[i] && kit::PipelineIsLive(group[i]))
            kit::PipelineDestroy(group[i]);
    BkFree(group);
    // The reference clears the caller's member too, so a second Destroy finds no group and frees
    // nothing twice.
    group = nullptr;
}
}  // namespace

WPipelineManager* WPipelineManager::Instance()
{
    if (!g_created) {
        // Set before the allocation and never reset, so creation and exit registration happen at
        // most once.
        g_created = true;
        g_manager = new (std::nothrow) WPipelineManager();
        if (ExitCallbackList* exits = ExitCallbackList::Instance())
            exits->Add(WFreePipelineManager);
    }
    return g_manager;
}

WPipelineManager* WPipelineManager::Get() { return g_manager; }

void WFreePipelineManager()
{
    if (g_manager)
        g_manager->Destroy();
    delete g_manager;
    g_manager = nullptr;
}

WPipelineManager::~WPipelineManager() { Destroy(); }

BkInt32 WPipelineManager::Init()
{
    // A second set-up (the renderer restarted) starts from fresh groups.
    Destroy();
    m_atomic = NewGroup(kAtomicCount);
    m_sector = NewGroup(kSectorCount);
    m_material = NewGroup(kMaterialCount);
    if (!m_atomic || !m_sector || !m_material)
        return 0;

    // Slot 0 must be read before the defaults are changed below. The Destroy call above matters
    // here as well: without it, a second Init could record the environment-map pipeline from the
    // first one as the kit's own material default.
    m_atomic[0] = kit::DefaultAtomicPipeline();
    m_sector[0] = kit::DefaultWorldSectorPipeline();
    m_material[0] = kit::DefaultMaterialPipeline();
    m_atomic[1] = W3dCreateAtomicPipeline();
    m_atomic[2] = W3dCreateDummyAtomicPipeline();
    m_atomic[3] = W3dCreateDummyAtomicPvsPipeline();
    m_sector[1] = W3dCreatePvsSectorPipeline();
    m_sector[2] = W3dCreateSectorPipeline();
    m_material[1] = W3dCreateGenericMaterialPipeline();
    m_material[2] = W3dCreateEnvMapMaterialPipeline();
    for (int i = 0; i < kAtomicCount; ++i)
        if (!m_atomic[i])
            return 0;
    for (int i = 0; i < kSectorCount; ++i)
        if (!m_sector[i])
            return 0;
    for (int i = 0; i < kMaterialCount; ++i)
        if (!m_material[i])
            return 0;

    // The chain stops at the first refusal, and defaults installed before it stay in place until
    // Destroy; m_ready is still 0 then.
    if (!kit::SetDefaultAtomicPipeline(m_atomic[0]) || !kit::SetDefaultWorldSectorPipeline(m_sector[0]) ||
        !kit::SetDefaultMaterialPipeline(m_material[2]))
        return 0;
    m_ready = 1;
    return 1;
}

BkInt32 WPipelineManager::Destroy()
{
    // The environment-map pipeline may be the kit's default material
    // pipeline: give the kit its own back before destroying ours.
    if (m_material && m_material[0] && kit::DefaultMaterialPipeline() != m_material[0] &&
        kit::PipelineIsLive(m_material[0]))
        kit::SetDefaultMaterialPipeline(m_material[0]);
    if (m_atomic && m_atomic[0] && kit::DefaultAtomicPipeline() != m_atomic[0] && kit::PipelineIsLive(m_atomic[0]))
        kit::SetDefaultAtomicPipeline(m_atomic[0]);
    if (m_sector && m_sector[0] && kit::DefaultWorldSectorPipeline() != m_sector[0] &&
        kit::PipelineIsLive(m_sector[0]))
        kit::SetDefaultWorldSectorPipeline(m_sector[0]);
    FreeGroup(m_atomic, kAtomicCount);
    FreeGroup(m_sector, kSectorCount);
    FreeGroup(m_material, kMaterialCount);
    m_ready = 0;
    return 1;
}
