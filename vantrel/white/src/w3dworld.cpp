/*
 * Owns one kit world and manages the visibility data stored inside it. The world comes from a
 * bounding box or from a stream, and loading turns culling on when the data came with it.
 * GeneratePVS and UpdatePVS replace the current set of viewpoints and rebuild the base data, while
 * AddPovToPVS extends both, so it needs a set left by one of them. The two rasters are made for a
 * pass and released after it. Kit objects are created and destroyed with the world pool selected,
 * through a scope object that restores the previous choice on return.
 */
#include "w3dworld.h"

#include "bkclassidregistry.h"
#include "bklink.h"
#include "bkmemory.h"
#include "bkstream.h"
#include "resourcemanager.h"
#include "wpovset.h"

#include "kit/matrix.h"
#include "kit/pvs.h"
#include "kit/raster.h"
#include "kit/stream.h"
#include "kit/world.h"

#include <cstdio>
#include <cstring>

BK_LINK_HOOK(w3dworld)

BK_IMPLEMENT_CLASS(W3dWorld, BkRoot)
BK_REGISTER_RESOURCE_TYPE(W3dWorld, "W3DWORLD")
BK_REGISTER_CLASS_ID(W3dWorld, BkClassId::W3dWorld)

namespace {

constexpr BkInt32 kWorldPool = 1;
constexpr int32_t kPvsRasterWidth = 320;
constexpr int32_t kPvsRasterHeight = 200;

// The world pool is selected for the life of the guard, and left on every
// way out.
struct WorldPoolScope {
    // Scopes nest: GeneratePVS holds one while CreateRasters opens another, so every push needs
    // its own pop.
    WorldPoolScope() { BkPushAllocator(kWorldPool); }
    ~WorldPoolScope() { BkPopAllocator(); }
    WorldPoolScope(const WorldPoolScope&) = delete;
    WorldPoolScope& operator=(const WorldPoolScope&) = delete;
};

void ResetPvsParameters() { W3dGetPvsParameters() = W3dPvsParameters(); }

// The PVS creation hands every sampled sector to this; it keeps going.
kit::WorldSector* KeepSector(kit::WorldSector* sector, void*) { return sector; }

}  // namespace

W3dPvsParameters& W3dGetPvsParameters()
{
    // Built on the first call, so a world constructed during static initialisation still finds the
    // settings ready.
    static W3dPvsParameters parameters;
    return parameters;
}

W3dWorld::W3dWorld() { ResetPvsParameters(); }

W3dWorld::W3dWorld(const kit::BBox& box)
{
    ResetPvsParameters();
    WorldPoolScope pool;
    m_kitWorld = kit::World::Create(box);
}

W3dWorld::~W3dWorld()
{
    WorldPoolScope pool;
    if (m_kitWorld) {
        // The data lives inside the kit world, so culling is unhooked and the data destroyed while
        // that world still exists.
        if (kit::PvsHasData(m_kitWorld)) {
            kit::PvsUnhook(m_kitWorld);
            kit::PvsDestroy(m_kitWorld);
        }
        m_kitWorld->Destroy();
        m_kitWorld = nullptr;
    }
    DropPovSet();
    ReleaseRasters();
}

BkInt32 W3dWorld::CloneInto(BkRoot*) { return 0; }
BkInt32 W3dWorld::Load(BkStream*) { return 1; }
BkInt32 W3dWorld::Save(BkStream*) { return 0; }
BkString W3dWorld::GetTypeTag() const { return "W3DWORLD"; }

BkInt32 W3dWorld::LoadResource(BkStream* stream, const char*)
{
    // Only a file stream can supply the kit stream needed here; with any other kind the cast gives
    // null and the load answers 0.
    auto* file = dynamic_cast<BkFileStream*>(stream);
    kit::StreamIO* io = file ? file->GetKitStream() : nullptr;
    if (!io)
        return 0;
    WorldPoolScope pool;
    kit::World* world = nullptr;
    {
        // The inner block ends the kit stream's life before the current world is touched.
        kit::Stream kitStream(io, kit::StreamAccess::Read);
        uint32_t size = 0, version = 0;
        if (kitStream.FindChunk(kit::ChunkWorld, &size, &version))
            world = kit::World::StreamRead(&kitStream);
    }
    // A missing chunk or a failed read returns here, before the replacement below, so the current
    // world stays in place.
    if (!world)
        return 0;
    if (m_kitWorld) {
        // A second load replaces the first world.
        if (kit::PvsHasData(m_kitWorld))
            kit::PvsDestroy(m_kitWorld);
        m_kitWorld->Destroy();
    }
    m_kitWorld = world;
    // Called for its effect on the flag in both directions: it also clears an active state left
    // from the previous world when the new one has no data.
    EnablePVS();
    return 1;
}

BkInt32 W3dWorld::SaveResource(BkStream* stream)
{
    auto* file = dynamic_cast<BkFileStream*>(stream);
    kit::StreamIO* io = file ? file->GetKitStream() : nullptr;
    if (!io || !m_kitWorld)
        return 0;
    WorldPoolScope pool;
    kit::Stream kitStream(io, kit::StreamAccess::Write);
    // The kit's answer is the result: a world that was not written whole
    // must not replace the file.
    return m_kitWorld->StreamWrite(&kitStream) ? 1 : 0;
}

BkInt32 W3dWorld::EnablePVS()
{
    if (m_kitWorld && kit::PvsHasData(m_kitWorld)) {
        kit::PvsHook(m_kitWorld);
        m_pvsActive = 1;
        return 1;
    }
    m_pvsActive = 0;
    return 0;
}

void W3dWorld::DisablePVS()
{
    if (m_kitWorld && kit::PvsHasData(m_kitWorld))
        kit::PvsUnhook(m_kitWorld);
    m_pvsActive = 0;
}

// Raster steps.

BkInt32 W3dWorld::CreateRasters()
{
    WorldPoolScope pool;
    // Each raster is tested separately, so one that already exists is reused. If only one of the
    // two can be made, it is released again and the caller gets 0, never half a pair.
    if (!m_cameraRaster)
        m_cameraRaster = kit::RasterCreate(kPvsRasterWidth, kPvsRasterHeight, 32, kit::kRasterCamera);
    if (!m_zRaster)
        m_zRaster = kit::RasterCreate(kPvsRasterWidth, kPvsRasterHeight, 0, kit::kRasterZBuffer);
    if (m_cameraRaster && m_zRaster)
        return 1;
    ReleaseRasters();
    return 0;
}

void W3dWorld::ReleaseRasters()
{
    WorldPoolScope pool;
    if (m_cameraRaster) {
        kit::RasterDestroy(m_cameraRaster);
        m_cameraRaster = nullptr;
    }
    if (m_zRaster) {
        kit::RasterDestroy(m_zRaster);
        m_zRaster = nullptr;
    }
}

// The base PVS: what the world's own sectors see of each other, replacing
// any PVS data the world had.
void W3dWorld::MakeBasePVS()
{
    if (!m_kitWorld)
        return;
    // When the kit will not destroy the old data, the rebuild is abandoned and that data stays as
    // it is.
    if (kit::PvsHasData(m_kitWorld) && !kit::PvsDestroy(m_kitWorld))
        return;
    // Without rasters no new data is made; if PVS was on, the EnablePVS call at the end then finds
    // none and sets the flag to 0.
    if (CreateRasters()) {
        const W3dPvsParameters& p = W3dGetPvsParameters();
        kit::PvsCreate(m_kitWorld, m_cameraRaster, m_zRaster, p.nearDistance, p.farDistance, p.samplingDepth,
                       &KeepSector, nullptr);
        ReleaseRasters();
    }
    // Destroying the old data unhooked the culling: while PVS is on, the new
    // data is hooked again, so the flag always tells what the kit does.
    if (m_pvsActive)
        EnablePVS();
}

void W3dWorld::DropPovSet()
{
    if (m_povSet) {
        WPovSet* set = m_povSet;
        // The member is cleared before the release, so nothing that runs during the release can
        // reach the set through this world.
        m_povSet = nullptr;
        BkRefCounted::Release(set);
    }
}

BkInt32 W3dWorld::GeneratePVS(const char* povSetId)
{
    const BkString id(povSetId ? povSetId : "");
    if (m_povSet && m_povSet->m_name == id)
        return 1;
    WorldPoolScope pool;
    // The old set goes before the lookup, so a failed lookup leaves the world with no current set.
    DropPovSet();
    BkRoot* object = nullptr;
    if (ResourceManager* manager = ResourceManager::Instance())
        object = manager->GetLoadedResource(id.c_str());
    WPovSet* set = BkCast<WPovSet>(object);
    if (!set) {
        // The resource exists but is of another type. Taking and dropping a reference leaves the
        // count of an object held elsewhere as it was, and lets go of one that nobody holds.
        if (object) {
            BkRefCounted::AddRef(object);
            BkRefCounted::Release(object);
        }
        return 0;
    }
    BkRefCounted::AddRef(set);
    m_povSet = set;

    // The viewpoints below are added on top of this base. It releases its rasters when done, which
    // is why they are created again on the next step.
    MakeBasePVS();
    if (!CreateRasters())
        return 0;

    const W3dPvsParameters& p = W3dGetPvsParameters();
    std::printf("generating PVS ... :  00 %% done");
    const BkUInt32 total = BkUInt32(set->Matrices().size());
    BkUInt32 counter = 0;
    for (kit::Matrix* matrix : set->Matrices()) {
        kit::World* result =
            kit::PvsAddViewpoint(m_kitWorld, m_cameraRaster, m_zRaster, p.nearDistance, p.farDistance, matrix);
        ++counter;
        // Progress is printed at every tenth viewpoint: with 40 in the set, the tenth prints 25.
        // The division cannot meet a zero total, because an empty set never enters the loop.
        if (counter % 10 == 0)
            std::printf("\rgenerating PVS ... :  %d %% done", int(counter * 100u / total));
        if (!result)
            break;
    }
    ReleaseRasters();
    std::printf("\rgenerating PVS ... :  100 %% done\n");
    return 1;
}

BkInt32 W3dWorld::AddPovToPVS(const kit::Matrix* matrix)
{
    if (!m_povSet || !matrix)
        return 0;
    WorldPoolScope pool;
    if (!CreateRasters())
        return 0;
    const W3dPvsParameters& p = W3dGetPvsParameters();
    // The kit is asked before the set is touched, so a refused viewpoint is never recorded.
    if (!kit::PvsAddViewpoint(m_kitWorld, m_cameraRaster, m_zRaster, p.nearDistance, p.farDistance, matrix)) {
        ReleaseRasters();
        return 0;
    }
    ReleaseRasters();
    std::printf("Pov Position %f %f %f \n", double(matrix->pos.x), double(matrix->pos.y), double(matrix->pos.z));
    // The set keeps pointers to matrices, so it is given its own copy and the caller's matrix may
    // change or go away afterwards.
    kit::Matrix* copy = kit::MatrixCreate();
    if (!copy)
        return 0;
    std::memcpy(copy, matrix, sizeof(kit::Matrix));
    m_povSet->Append(copy);
    return 1;
}

BkInt32 W3dWorld::UpdatePVS(const char* povSetId)
{
    WorldPoolScope pool;
    DropPovSet();
    if (auto* set = new (std::nothrow) WPovSet()) {
        set->m_name = povSetId ? povSetId : "";
        BkRefCounted::AddRef(set);
        m_povSet = set;
    }
    // The new set is empty, so the result holds the base data alone until AddPovToPVS adds
    // viewpoints.
    MakeBasePVS();
    return 1;
}

void W3dWorld::StorePovSet()
{
    if (!m_povSet)
        return;
    // Without a resource manager nothing is written, and the set simply remains current in memory.
    if (ResourceManager* manager = ResourceManager::Instance())
        manager->SaveResource(m_povSet, "");
}
