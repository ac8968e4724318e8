/*
 * Loads a level from a stream and holds one world, an optional sky and a list of scene nodes,
 * keeping a counted reference to each. Load enters the level's chunk and runs ReadSection over the
 * sections in a fixed order, the world first because loading stops without one. ReadSection turns
 * entry names into objects through the resource manager and hands those that loaded to a Take
 * method, which keeps them or discards those of the wrong type. Attaching to and detaching from a
 * scene walk the same node list. Two debug views read the world's sectors.
 */
#include "w3dlevel.h"

#include "bkclassidregistry.h"
#include "bkenvironment.h"
#include "bklink.h"
#include "bkmemory.h"
#include "bkstream.h"
#include "resourcemanager.h"
#include "w3dnode.h"
#include "w3dscenehooks.h"
#include "w3dsky.h"
#include "w3dworld.h"
#include "wscene.h"
#include "wtexturemanager.h"

#include "kit/geometry.h"
#include "kit/world.h"

#include <cstdio>

BK_LINK_HOOK(w3dlevel)

BK_IMPLEMENT_CLASS(W3dLevel, BkRoot)
BK_REGISTER_RESOURCE_TYPE(W3dLevel, "W3DLEVEL")
BK_REGISTER_CLASS_ID(W3dLevel, BkClassId::W3dLevel)

namespace {

constexpr BkInt32 kWorldPool = 1;
constexpr BkUInt32 kLevelChunkMinor = 0;
constexpr float kLogicalMaterialLift = 50.0f;

W3dSectorTriangleWordsReader& TriangleWordsReader()
{
    static W3dSectorTriangleWordsReader reader = nullptr;
    return reader;
}

// Ties the pop to the end of the scope, so every return path of Load restores the allocator.
// Copying is barred because a copy would pop a second time.
struct WorldPoolScope {
    WorldPoolScope() { BkPushAllocator(kWorldPool); }
    ~WorldPoolScope() { BkPopAllocator(); }
    WorldPoolScope(const WorldPoolScope&) = delete;
    WorldPoolScope& operator=(const WorldPoolScope&) = delete;
};

// An object nobody keeps: deleted through its count.
void Discard(BkRoot* object)
{
    if (object) {
        BkRefCounted::AddRef(object);
        BkRefCounted::Release(object);
    }
}

bool HasMesh0(kit::WorldSector* sector)
{
    if (!sector)
        return false;
    const kit::MeshHeader* header = sector->GetMeshHeader();
    return header && header->meshCount > 0;
}

}  // namespace

void W3dSetSectorTriangleWordsReader(W3dSectorTriangleWordsReader reader) { TriangleWordsReader() = reader; }

// Null means that no reader is set, that the sector is null, or that the reader had nothing to
// give; the caller has to test for it.
const BkUInt32* W3dGetSectorTriangleWords(kit::WorldSector* sector)
{
    W3dSectorTriangleWordsReader reader = TriangleWordsReader();
    return reader && sector ? reader(sector) : nullptr;
}

W3dLevel::W3dLevel(const kit::BBox& box)
{
    WorldPoolScope pool;
    if (auto* world = new (std::nothrow) W3dWorld(box)) {
        BkRefCounted::AddRef(world);
        m_world = world;
    }
}

W3dLevel::~W3dLevel()
{
    WorldPoolScope pool;
    // The sky goes first, so that it is detached while the level still has its world and objects.
    SetSky(nullptr);
    if (m_world) {
        W3dWorld* world = m_world;
        // The member is cleared before the release, so code that runs during the release does not
        // find a pointer to a dying world. The object list is swapped out below for the same
        // effect.
        m_world = nullptr;
        BkRefCounted::Release(world);
    }
    std::vector<W3dNode*> objects;
    objects.swap(m_objects);
    for (W3dNode* node : objects)
        BkRefCounted::Release(node);
    std::vector<kit::V3d>().swap(m_collectedVertices);
}

BkInt32 W3dLevel::CloneInto(BkRoot*) { return 0; }
BkString W3dLevel::GetTypeTag() const { return "W3DLEVEL"; }
BkInt32 W3dLevel::LoadResource(BkStream* stream, const char* resourceId) { return Load(stream, resourceId); }

// Loading.

void W3dLevel::ReadSection(BkStream* stream, BkUInt32 minor, EntryHandler handler, bool entriesCarryData)
{
    // The call's result is the number of entries, so it cannot tell an empty section from an
    // absent one. A changed top chunk shows that the section was entered; otherwise there is
    // nothing to leave.
    BkChunk* outer = stream->TopChunk();
    const BkUInt32 count = stream->FindAndEnterChunk(BkInt32(BkClassId::W3dLevel), minor, 0);
    if (stream->TopChunk() == outer)
        return;
    ResourceManager* manager = ResourceManager::Instance();
    for (BkUInt32 i = 0; i < count; ++i) {
        BkString id;
        if (!BkStreamReadString(stream, id))
            break;
        BkRoot* object = manager ? manager->GetResource(id.c_str()) : nullptr;
        if (!object) {
            // Only the resource knows how long its entry is: the next entry
            // cannot be found.
            if (!entriesCarryData)
                continue;
            std::printf("W3dLevel : entry %s cannot be read, the rest of section %u is skipped\n", id.c_str(),
                        unsigned(minor));
            break;
        }
        object->Load(stream);
        // An object that did not load comes back null and never reaches the handler, but the loop
        // goes on with the next entry.
        if (BkRoot* kept = BkKeepIfLoaded(object))
            (this->*handler)(kept);
    }
    // Reached after a break too, so the stream returns to the enclosing chunk and the next section
    // can be looked for even when this one was cut short.
    stream->LeaveChunk();
}

void W3dLevel::TakeWorld(BkRoot* object)
{
    auto* world = BkCast<W3dWorld>(object);
    if (!world) {
        Discard(object);
        return;
    }
    // The new world is counted before the old one is released: were both the same object, the
    // other order could delete it. With several entries, the last world stays.
    BkRefCounted::AddRef(world);
    if (m_world)
        BkRefCounted::Release(m_world);
    m_world = world;
}

void W3dLevel::SetSky(W3dSky* sky)
{
    if (m_sky) {
        W3dSky* old = m_sky;
        // Cleared before the detach call, and the reference is dropped only after it, because the
        // release may delete the sky. A null argument just removes the current sky.
        m_sky = nullptr;
        old->DetachFromLevel();
        BkRefCounted::Release(old);
    }
    if (sky) {
        BkRefCounted::AddRef(sky);
        m_sky = sky;
        sky->AttachToLevel(this);
    }
}

void W3dLevel::TakeSky(BkRoot* object)
{
    auto* sky = BkCast<W3dSky>(object);
    if (!sky) {
        Discard(object);
        return;
    }
    SetSky(sky);
}

void W3dLevel::TakeObject(BkRoot* object)
{
    auto* node = BkCast<W3dNode>(object);
    if (!node) {
        Discard(object);
        return;
    }
    BkRefCounted::AddRef(node);
    m_objects.push_back(node);
}

void W3dLevel::TakeLight(BkRoot* object)
{
    // TakeObject answers nothing, so a kept entry is recognised by the list having grown. An entry
    // that is no node is discarded and does not count.
    const size_t before = m_objects.size();
    TakeObject(object);
    if (m_objects.size() > before)
        ++m_lightsKept;
}

BkInt32 W3dLevel::Load(BkStream* stream, const char* resourceId)
{
    const char* id = resourceId ? resourceId : "";
    WorldPoolScope pool;
    WTextureManager* textures = WTextureManager::Instance();
    if (textures)
        textures->StartTextureLoad(id, 1);

    BkChunk* outer = stream ? stream->TopChunk() : nullptr;
    if (stream)
        stream->FindAndEnterChunk(BkInt32(BkClassId::W3dLevel), kLevelChunkMinor, 0);
    const bool entered = stream && stream->TopChunk() != outer;

    if (entered)
        ReadSection(stream, SectionWorld, &W3dLevel::TakeWorld, false);
    if (!m_world) {
        // Without its level chunk a level has no world either: the renderer
        // cannot draw it, so it does not load.
        std::printf("FATAL ERROR : Unable to load W3dWorld\n");
        std::printf("aborting level loading\n");
        // This early exit has to undo by itself what was opened above: the chunk, if it was
        // entered, and the texture load started under the same id.
        if (entered)
            stream->LeaveChunk();
        if (textures)
            textures->StopTextureLoad(id);
        return 0;
    }

    ReadSection(stream, SectionSky, &W3dLevel::TakeSky, false);
    ReadSection(stream, SectionObjects, &W3dLevel::TakeObject);
    m_lightsKept = 0;
    ReadSection(stream, SectionLights, &W3dLevel::TakeLight);
    if (m_lightsKept == 0)
        std::printf("There are no lights in this level\n");
    ReadSection(stream, SectionObjects2, &W3dLevel::TakeObject);
    ReadSection(stream, SectionObjects3, &W3dLevel::TakeObject);

    // The point-of-view set a missing PVS is generated from.
    BkChunk* level = stream->TopChunk();
    stream->FindAndEnterChunk(BkInt32(BkClassId::W3dLevel), SectionPovSet, 0);
    const bool povSection = stream->TopChunk() != level;
    // A name that cannot be read is emptied, and an empty name rules out generation below.
    if (povSection && !BkStreamReadString(stream, m_povSetName))
        m_povSetName.clear();
    BkBool generate = 0;
    // The tests run from left to right: the environment is consulted only when EnablePVS answers
    // 0, and generate stays 0 unless the setting turns it on.
    if (m_world && !m_world->EnablePVS() &&
        BkEnvironment::GetBool("DO_GENERATE_PVS_IF_NO_PVS_IS_PRESENT", generate) && generate &&
        !m_povSetName.empty()) {
        ResourceManager* manager = ResourceManager::Instance();
        const char* worldId = m_world->m_name.c_str();
        // Without a lock folder there is no one to share the world with: the
        // PVS is generated without a lock. With one, a lock that cannot be
        // taken counts as held by someone else.
        const bool locking = manager && manager->LockingPathValid();
        if (!manager || (locking && (manager->IsResourceLocked(worldId) || !manager->LockResource(worldId)))) {
            std::printf("Someone else is generating the PVS.\nNo PVS for this run.\n");
        } else {
            // The lock is held across both generating and saving, and given back whether or not
            // generation succeeded. Only a successful result is saved.
            if (m_world->GeneratePVS(m_povSetName.c_str()))
                manager->SaveResource(m_world, "");
            if (locking)
                manager->UnlockResource(worldId);
        }
    }
    if (povSection)
        stream->LeaveChunk();

    stream->LeaveChunk();
    if (textures)
        textures->StopTextureLoad(id);
    return 1;
}

// Scenes.

void W3dLevel::AttachToScene(WScene* scene)
{
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root)
        return;
    // The nodes become children of the scene's root on the root's own frame. The level keeps its
    // references, so the same list serves to take them out again.
    for (W3dNode* node : m_objects)
        root->AddChild(node, root->GetFrame());
}

void W3dLevel::DetachFromScene(WScene* scene)
{
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root)
        return;
    for (W3dNode* node : m_objects)
        root->RemoveChild(node);
}

void W3dLevel::RenderSky(W3dCamera* camera)
{
    if (m_sky)
        m_sky->Render(camera);
}

// World-mesh display.

kit::WorldSector* W3dLevel::NextSectorWithMesh(kit::WorldSector* after) const
{
    kit::World* world = m_world ? m_world->GetKitWorld() : nullptr;
    if (!world || world->SectorCount() == 0)
        return nullptr;
    const int n = world->SectorCount();
    const int start = after ? after->Index() : -1;
    for (int step = 1; step <= n; ++step) {
        // Walks the sectors in a ring, starting behind the given one. With 4 sectors and index 2,
        // the order is 3, 0, 1, 2; with no sector, start is -1 and the order is 0, 1, 2, 3. The
        // last step reaches the starting sector again, so a world with a single meshed sector
        // answers that one.
        kit::WorldSector* s = world->GetSector(((start + step) % n + n) % n);
        if (HasMesh0(s))
            return s;
    }
    return nullptr;
}

void W3dLevel::SetViewBspMesh(BkInt32 on)
{
    m_viewBspMesh = on;
    // Switching off leaves the viewed sector and mesh as they are; switching on starts over at the
    // first sector with a mesh.
    if (!on)
        return;
    // The first sector that has a mesh: a world's first sectors may be empty
    // space (a level with a large open field has many).
    kit::WorldSector* first = NextSectorWithMesh(nullptr);
    if (first) {
        m_viewedSector = first;
        m_viewedMesh = 0;
    } else {
        // With no mesh anywhere in the world the view turns itself off again.
        m_viewBspMesh = 0;
        m_viewedSector = nullptr;
        m_viewedMesh = 0;
    }
}

void W3dLevel::CycleBspMesh()
{
    if (!m_viewedSector)
        return;
    ++m_viewedMesh;
    const kit::MeshHeader* header = m_viewedSector->GetMeshHeader();
    // Past the sector's last mesh the view moves on to mesh 0 of the next meshed sector: with 3
    // meshes, index 2 becomes 3 and wraps. If no other sector has a mesh, it restarts in the same
    // one.
    if (!header || BkUInt32(m_viewedMesh) >= header->meshCount) {
        m_viewedSector = NextSectorWithMesh(m_viewedSector);
        m_viewedMesh = 0;
    }
}

void W3dLevel::CycleBspMeshSector()
{
    if (!m_viewedSector)
        return;
    m_viewedSector = NextSectorWithMesh(m_viewedSector);
    m_viewedMesh = 0;
}

// Logical-material display.

void W3dLevel::StopLogicalMaterialDisplay()
{
    m_viewLogicalMaterial = 0;
    m_collectedTriangles = 0;
    // Swapping with an empty vector gives the storage back, which clear() would not do.
    std::vector<kit::V3d>().swap(m_collectedVertices);
}

void W3dLevel::SetViewBspLogicalMaterial(BkInt32 index)
{
    // Choosing the index already shown works as a switch: the display stops and the index returns
    // to 0.
    if (index == m_logicalMaterialIndex) {
        StopLogicalMaterialDisplay();
        m_logicalMaterialIndex = 0;
        return;
    }
    StopLogicalMaterialDisplay();
    m_viewLogicalMaterial = 1;
    m_logicalMaterialIndex = index;
    kit::World* world = m_world ? m_world->GetKitWorld() : nullptr;
    if (!world)
        return;
    for (int s = 0; s < world->SectorCount(); ++s) {
        kit::WorldSector* sector = world->GetSector(s);
        const BkUInt32* words = W3dGetSectorTriangleWords(sector);
        if (!words)
            continue;
        for (int t = 0; t < sector->TriangleCount(); ++t) {
            // Only the low byte of a triangle's word is compared: 0x1203 matches index 3. A
            // negative index or one above 255 matches no triangle.
            if (BkInt32(words[t] & 0xFFu) != index)
                continue;
            kit::V3d v[3];
            if (!sector->GetTriangle(t, v))
                continue;
            // Counted only together with its three vertices, so the vector holds exactly three
            // times this number, which the drawing loop relies on.
            ++m_collectedTriangles;
            // Stores a copy shifted by the lift on all three axes: (10, 20, 30) becomes (60, 70,
            // 80). The sector's own triangle is not changed.
            for (kit::V3d& p : v)
                m_collectedVertices.push_back({p.x + kLogicalMaterialLift, p.y + kLogicalMaterialLift,
                                               p.z + kLogicalMaterialLift});
        }
    }
}

void W3dLevel::DrawLogicalMaterialTriangles()
{
    if (!m_viewLogicalMaterial || m_collectedTriangles <= 0)
        return;
    const BkUInt32 count = BkUInt32(m_collectedTriangles) * 3u;
    void* vertices = W3dAllocFrameVertices(count);
    // When the frame has no room for the vertices, the display is stopped and the collected
    // triangles freed, so later frames do not try again.
    if (!vertices) {
        StopLogicalMaterialDisplay();
        return;
    }
    const BkUInt32 red = W3dPackArgb(kit::Rgba{255, 0, 0, 255});
    for (BkUInt32 i = 0; i < count; ++i)
        W3dWriteFrameVertex(vertices, i, m_collectedVertices[i], red);
    W3dDrawFrameTriangleList(vertices, count);
}
