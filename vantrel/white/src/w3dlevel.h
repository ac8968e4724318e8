// A level ("W3DLEVEL"): one chunked engine file that names, by resource ID,
// the level's world, sky, objects and lights, and the point-of-view set its
// PVS is generated from when the world has none. docs/levels.md gives the
// file's sections and their order.
#pragma once

#include "bkroot.h"

#include "kit/types.h"

#include <vector>

namespace kit {
class WorldSector;
}
class W3dCamera;
class W3dNode;
class W3dSky;
class W3dWorld;
class WScene;

// The triangle words of a world sector's engine data (one word per
// triangle, bits 0-7 the logical material), or null. The module that owns
// the world-sector data plug-in installs the reader; until then no triangle
// has a logical material.
using W3dSectorTriangleWordsReader = const BkUInt32* (*)(kit::WorldSector* sector);
void W3dSetSectorTriangleWordsReader(W3dSectorTriangleWordsReader reader);
const BkUInt32* W3dGetSectorTriangleWords(kit::WorldSector* sector);

class W3dLevel : public BkRoot {
    BK_DECLARE_CLASS(W3dLevel)
public:
    // Section numbers of the level file (minor IDs of the section chunks).
    enum Section : BkUInt32 {
        SectionObjects = 1,
        SectionLights = 2,
        SectionWorld = 3,
        SectionSky = 4,
        SectionObjects2 = 5,
        SectionObjects3 = 6,
        SectionPovSet = 7,
    };

    W3dLevel() = default;
    // A level whose world is a new empty world bounded by the box (scenes
    // without a level file).
    explicit W3dLevel(const kit::BBox& box);
    ~W3dLevel() override;

    BkInt32 CloneInto(BkRoot* target) override;
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkString GetTypeTag() const override;

    using BkRoot::Load;
    // Reads the level chunk of the stream: 1, or 0 when no world could be
    // loaded (the level chunk missing included).
    BkInt32 Load(BkStream* stream, const char* resourceId);

    // Every object under the scene's root node (attached to the root's
    // frame), and out of it again.
    void AttachToScene(WScene* scene);
    void DetachFromScene(WScene* scene);
    void RenderSky(W3dCamera* camera);

    // World-mesh display: one mesh of one world sector at a time.
    void SetViewBspMesh(BkInt32 on);
    void CycleBspMesh();
    void CycleBspMeshSector();
    // Logical-material display: the triangles of the world whose logical
    // material is `index`; asking for the index already shown switches the
    // display off.
    void SetViewBspLogicalMaterial(BkInt32 index);
    void DrawLogicalMaterialTriangles();
    BkInt32 IsViewingBspLogicalMaterial() const { return m_viewLogicalMaterial; }

    W3dWorld* GetWorld() const { return m_world; }
    W3dSky* GetSky() const { return m_sky; }
    const std::vector<W3dNode*>& GetObjects() const { return m_objects; }
    const BkString& GetPovSetName() const { return m_povSetName; }
    BkInt32 GetLogicalMaterialIndex() const { return m_logicalMaterialIndex; }
    BkInt32 GetCollectedTriangleCount() const { return m_collectedTriangles; }
    const std::vector<kit::V3d>& GetCollectedVertices() const { return m_collectedVertices; }
    BkInt32 IsViewingBspMesh() const { return m_viewBspMesh; }
    kit::WorldSector* GetViewedSector() const { return m_viewedSector; }
    BkInt32 GetViewedMesh() const { return m_viewedMesh; }

private:
    using EntryHandler = void (W3dLevel::*)(BkRoot* object);
    // Reads the entries of section `minor` when it lies ahead in the level
    // chunk; each loaded object goes to `handler`.
    // Reads one section's entries. An entry whose resource cannot be made
    // leaves its data unread: in a section whose entries carry data (objects
    // and lights) the rest of the section is skipped with one line.
    void ReadSection(BkStream* stream, BkUInt32 minor, EntryHandler handler, bool entriesCarryData = true);
    void TakeWorld(BkRoot* object);
    void TakeSky(BkRoot* object);
    void TakeObject(BkRoot* object);
    void TakeLight(BkRoot* object);
    void SetSky(W3dSky* sky);
    void StopLogicalMaterialDisplay();
    kit::WorldSector* NextSectorWithMesh(kit::WorldSector* after) const;

    W3dWorld* m_world = nullptr;  // counted references
    W3dSky* m_sky = nullptr;
    std::vector<W3dNode*> m_objects;
    BkInt32 m_viewLogicalMaterial = 0;
    BkInt32 m_logicalMaterialIndex = 0;
    BkInt32 m_collectedTriangles = 0;
    std::vector<kit::V3d> m_collectedVertices;
    BkInt32 m_viewBspMesh = 0;
    kit::WorldSector* m_viewedSector = nullptr;
    BkInt32 m_viewedMesh = 0;
    BkString m_povSetName;
    BkInt32 m_lightsKept = 0;
};
