// Levels and scenes: the level file's sections in writer order, PVS
// generation at load time under the lock, skies, scene joins, the world-mesh
// and logical-material displays, and the world-sector queries.
#include "level_testutil.h"

#include "w3dlight.h"
#include "w3dsectorqueries.h"
#include "w3dsky.h"
#include "w3dworld.h"
#include "wscene.h"

#include "kit/clump.h"
#include "kit/pvs.h"

#include <algorithm>

namespace {

using leveltest::LevelTest;
using leveltest::Section;
using whitetest::Log;
using whitetest::TestNode;

// A sky that notes whether it was still attached to a level when it died.
class LoggingSky : public W3dSky {
public:
    ~LoggingSky() override { Log().push_back(m_level ? "~sky attached" : "~sky detached"); }
};

// Both factories are swapped for ones that make logging objects, so a level that reads the tags
// TESTNODE or W3DSKY builds objects the tests can watch. TearDown puts the saved factories back,
// which keeps the swap inside one test. The tag is the part of a resource ID after the underscore,
// so the entry _TESTNODE makes a node with nothing before its tag.
class LevelFileTest : public LevelTest {
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        ResourceManager* rm = Resources();
        previousNode = rm->ReplaceType("TESTNODE", [] { return static_cast<BkRoot*>(TestNode::Create("object")); });
        previousSky = rm->ReplaceType("W3DSKY", [] { return static_cast<BkRoot*>(new LoggingSky()); });
        // Lock flags go into the test's own directory, so locks taken here stay apart from those
        // kept elsewhere.
        rm->SetLockingFlagsPath((dir + "/").c_str());
    }
    void TearDown() override
    {
        // The factories go back before the base fixture is taken down, the reverse of the order in
        // SetUp.
        ResourceManager* rm = Resources();
        rm->ReplaceType("TESTNODE", previousNode);
        rm->ReplaceType("W3DSKY", previousSky);
        LevelTest::TearDown();
    }

    static void Release(BkRoot* object)
    {
        if (object)
            BkRefCounted::Release(object);
    }

    // Loads through the resource manager; the level (held) and what it printed.
    W3dLevel* GetLevel(const std::string& id, std::string* printed)
    {
        testing::internal::CaptureStdout();
        auto* level = BkCast<W3dLevel>(Resources()->GetLoadedResource(id.c_str()));
        std::fflush(stdout);
        *printed = testing::internal::GetCapturedStdout();
        // The reference added here belongs to the caller, who must give it back through Release.
        // When nothing loads, or the resource is not a level, the result is null and no reference
        // is taken.
        if (level)
            BkRefCounted::AddRef(level);
        return level;
    }

    // A point-of-view set file with one position inside the room.
    void WriteRoomPovSet(const std::string& id)
    {
        BkFileStream s;
        ASSERT_TRUE(s.Open(Path(id + ".pov").c_str(), "wb"));
        s.OpenChunk(0x154BF, 0, 0, 1);
        // Three identity axes come first, then the position (200, 100, 200): four rows of three
        // reals.
        BkReal rows[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 200, 100, 200};
        BkStreamWriteMatrix(&s, rows);
        s.CloseChunk();
        ASSERT_TRUE(s.Close());
        Resources()->SetDescription(id.c_str(), Path(id + ".pov").c_str(), 0);
    }

    BkResourceCreate previousNode = nullptr;
    BkResourceCreate previousSky = nullptr;
};

TEST_F(LevelFileTest, AWorldWithoutPvsGetsOneGeneratedSavedAndLoadedBack)
{
    WriteRoomWorld("GEN_W3DWORLD", "gen.wld");
    WriteRoomPovSet("GEN_POV");
    WriteLevel("gen.lvl", {{3, {"GEN_W3DWORLD"}}, {2, {"_TESTNODE"}}, {7, {"GEN_POV"}}});
    Resources()->SetDescription("GEN_W3DLEVEL", Path("gen.lvl").c_str(), 0);
    // Set before the load, because the level decides about generating while it loads.
    BkEnvironment::SetBool("DO_GENERATE_PVS_IF_NO_PVS_IS_PRESENT", 1);
    // The file's bytes from before the load are kept to show afterwards that the world was written
    // again under the same name.
    const std::string before = ReadFile(Path("gen.wld"));

    std::string printed;
    W3dLevel* level = GetLevel("GEN_W3DLEVEL", &printed);
    ASSERT_NE(level, nullptr) << printed;
    EXPECT_NE(printed.find("\rgenerating PVS ... :  100 % done\n"), std::string::npos) << printed;
    // A plain test node in section 2 is enough to silence this message, so it depends on that
    // section and not on the objects being lights.
    EXPECT_EQ(printed.find("There are no lights"), std::string::npos);
    EXPECT_EQ(level->GetPovSetName(), "GEN_POV");
    ASSERT_NE(level->GetWorld(), nullptr);
    EXPECT_TRUE(kit::PvsHasData(level->GetWorld()->GetKitWorld()));
    // Only the node from section 2 counts as an object; the world and the point-of-view set are
    // kept apart from the list.
    EXPECT_EQ(level->GetObjects().size(), 1u);
    // Saved in place through a temporary file, and unlocked.
    EXPECT_NE(ReadFile(Path("gen.wld")), before);
    EXPECT_FALSE(std::filesystem::exists(Path("gen.wld.tmp")));
    EXPECT_EQ(Resources()->IsResourceLocked("GEN_W3DWORLD"), 0);
    Release(level);

    // Next run: the file carries the PVS; nothing is generated.
    level = GetLevel("GEN_W3DLEVEL", &printed);
    ASSERT_NE(level, nullptr) << printed;
    EXPECT_EQ(printed.find("generating PVS"), std::string::npos) << printed;
    EXPECT_EQ(level->GetWorld()->IsPVSActive(), 1);
    Release(level);
}

TEST_F(LevelFileTest, AHeldLockMeansNoPvsForThisRun)
{
    WriteRoomWorld("LOCKED_W3DWORLD", "locked.wld");
    WriteRoomPovSet("LOCKED_POV");
    WriteLevel("locked.lvl", {{3, {"LOCKED_W3DWORLD"}}, {7, {"LOCKED_POV"}}});
    BkEnvironment::SetBool("DO_GENERATE_PVS_IF_NO_PVS_IS_PRESENT", 1);
    const std::string before = ReadFile(Path("locked.wld"));
    // Taken before the load, this lock plays another process at work on the same world. The load
    // must then leave the world, its file and the lock itself as they were.
    ASSERT_EQ(Resources()->LockResource("LOCKED_W3DWORLD"), 1);

    std::string printed;
    // The level has no section 2, so the lights message is due as well. Comparing the whole text
    // also fixes the order: dictionary first, then lights, then PVS.
    W3dLevel* level = LoadLevel("locked.lvl", &printed);
    // No dictionary file exists for the level yet: its empty one is made, not saved.
    EXPECT_EQ(printed, "WTEXTUREMANAGER INFO: generating texture dictionary for TEST_W3DLEVEL\n"
                       "There are no lights in this level\n"
                       "Someone else is generating the PVS.\nNo PVS for this run.\n");
    ASSERT_NE(level->GetWorld(), nullptr);
    EXPECT_FALSE(kit::PvsHasData(level->GetWorld()->GetKitWorld()));
    EXPECT_EQ(ReadFile(Path("locked.wld")), before);
    // A load that did not get the lock must not clear it either, or the real holder would lose its
    // protection halfway through; the test unlocks it itself below.
    EXPECT_EQ(Resources()->IsResourceLocked("LOCKED_W3DWORLD"), 1);
    Release(level);
    Resources()->UnlockResource("LOCKED_W3DWORLD");
}

// The world, section 3, is looked for first and the search only moves forward. With 3, 1, 2, 5, 6
// the entries add up to 1 + 2 + 1 + 1 = 5 objects. With 1, 2, 3 the search for the world passes
// over 1 and 2, so no objects are read and the lights message appears.
TEST_F(LevelFileTest, SectionsAreFoundOnlyInWriterOrder)
{
    WriteRoomWorld("ORDER_W3DWORLD", "order.wld");
    struct Case {
        const char* name;
        std::vector<Section> sections;
        // In the last case GONE_TESTNODE is dropped, the first _TESTNODE counts, and
        // NOPE_UNKNOWNTAG ends the section before the second one is reached, which leaves 1.
        size_t objects;
        bool lightsMessage;
    } cases[] = {
        {"writer order",
         {{3, {"ORDER_W3DWORLD"}}, {1, {"_TESTNODE"}}, {2, {"_TESTNODE", "_TESTNODE"}}, {5, {"_TESTNODE"}},
          {6, {"_TESTNODE"}}},
         5,
         false},
        {"1, 2, 3", {{1, {"_TESTNODE"}}, {2, {"_TESTNODE"}}, {3, {"ORDER_W3DWORLD"}}}, 0, true},
        // An undescribed ID makes an object that is not loaded and is
        // dropped; an unknown tag makes nothing and ends its section (its
        // data, if any, cannot be measured).
        {"undescribed and unknown entries skipped",
         {{3, {"ORDER_W3DWORLD"}}, {1, {"GONE_TESTNODE", "_TESTNODE", "NOPE_UNKNOWNTAG", "_TESTNODE"}}},
         1,
         true},
    };
    for (const Case& c : cases) {
        WriteLevel("order.lvl", c.sections);
        std::string printed;
        // Starts at the value that is not expected, so a load that never reported a result would
        // fail the check.
        BkInt32 result = 0;
        W3dLevel* level = LoadLevel("order.lvl", &printed, &result);
        // Missing or skipped objects do not fail a level; as long as the world is there, the load
        // succeeds.
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_NE(level->GetWorld(), nullptr) << c.name;
        EXPECT_EQ(level->GetObjects().size(), c.objects) << c.name;
        EXPECT_EQ(printed.find("There are no lights in this level\n") != std::string::npos, c.lightsMessage)
            << c.name << ": " << printed;
        Release(level);
    }
}

// An entry is its resource ID and then what the resource reads: an entry
// whose resource cannot be made leaves data nobody can measure, so the rest
// of its section is skipped rather than read from the middle of that data
// (here it spells an entry of its own). Later sections still read.
TEST_F(LevelFileTest, AnEntryNobodyCanReadEndsItsSection)
{
    WriteRoomWorld("DATA_W3DWORLD", "data.wld");
    {
        BkFileStream s;
        ASSERT_TRUE(s.Open(Path("data.lvl").c_str(), "wb"));
        // The outer chunk carries 0 and the number of sections, here 3. Each inner chunk carries
        // its section number and its number of entries, so both counts must match what is written
        // between open and close.
        s.OpenChunk(0x1001, 0, 0, 3);
        s.OpenChunk(0x1001, 3, 0, 1);
        BkStreamWriteCString(&s, "DATA_W3DWORLD");
        s.CloseChunk();
        auto light = [&] {
            BkStreamWriteCString(&s, "_W3DPOINTLIGHT");
            // Sixteen reals: a white colour with alpha 1, the three identity axes, then the
            // position (200, 100, 200).
            const BkReal v[16] = {1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 200, 100, 200};
            for (BkReal r : v)
                s.WriteReal(r);
        };
        s.OpenChunk(0x1001, 2, 0, 3);
        light();
        BkStreamWriteCString(&s, "NOPE_UNKNOWNTAG");
        // These bytes follow the unknown ID with no length in front, so a reader has nothing to
        // skip them by. Read as entries, they would begin with a node that does not belong to the
        // level.
        char data[64] = "_TESTNODE";
        for (char c : data)
            s.WriteUInt8(BkUInt8(c));
        // This light is well formed but stands behind the unreadable entry, so it is lost. The
        // expected 2 objects are the first light and the node of section 5.
        light();
        s.CloseChunk();
        s.OpenChunk(0x1001, 5, 0, 1);
        BkStreamWriteCString(&s, "_TESTNODE");
        s.CloseChunk();
        s.CloseChunk();
        ASSERT_TRUE(s.Close());
    }
    std::string printed;
    BkInt32 result = 0;
    W3dLevel* level = LoadLevel("data.lvl", &printed, &result);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(level->GetObjects().size(), 2u) << printed;
    EXPECT_NE(BkCast<W3dLight>(level->GetObjects()[0]), nullptr);
    EXPECT_NE(dynamic_cast<TestNode*>(level->GetObjects()[1]), nullptr) << "section 5 is read after the skip";
    EXPECT_NE(printed.find("W3dLevel : entry NOPE_UNKNOWNTAG cannot be read, the rest of section 2 is skipped\n"),
              std::string::npos)
        << printed;
    // The light read before the skip still counts, so the message stays away.
    EXPECT_EQ(printed.find("There are no lights in this level"), std::string::npos);
    Release(level);
}

TEST_F(LevelFileTest, WithoutAWorldTheLevelFailsToLoad)
{
    WriteRoomWorld("NOLEVEL_W3DWORLD", "nolevel.wld");
    // All four cases end alike: result 0, the same message and no world. LoadLevel still hands
    // back the level object, so each round has to release it.
    struct Case {
        const char* name;
        std::vector<Section> sections;
        // When false, the sections are written without the chunk that normally encloses them, so
        // even a good world entry is not found.
        bool levelChunk;
    } cases[] = {
        {"no level chunk", {{3, {"NOLEVEL_W3DWORLD"}}}, false},
        {"no world section", {{1, {"_TESTNODE"}}}, true},
        {"a world that is not one", {{3, {"_TESTNODE"}}}, true},
        {"a world that does not load", {{3, {"ABSENT_W3DWORLD"}}}, true},
    };
    for (const Case& c : cases) {
        WriteLevel("nolevel.lvl", c.sections, c.levelChunk);
        std::string printed;
        // Starts at success, so the 0 below must come from the load itself.
        BkInt32 result = 1;
        W3dLevel* level = LoadLevel("nolevel.lvl", &printed, &result);
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_NE(printed.find("FATAL ERROR : Unable to load W3dWorld\naborting level loading\n"), std::string::npos)
            << c.name << ": " << printed;
        EXPECT_EQ(level->GetWorld(), nullptr);
        Release(level);
    }
    // Through the resource manager the level is not handed out.
    Resources()->SetDescription("NOLEVEL_W3DLEVEL", Path("nolevel.lvl").c_str(), 0);
    std::string printed;
    // The file still holds the last case, the world that does not load. LoadLevel returned the
    // failed level for inspection, while this path gives null and leaves nothing to release.
    EXPECT_EQ(GetLevel("NOLEVEL_W3DLEVEL", &printed), nullptr);
}

TEST_F(LevelFileTest, ASecondSkyReplacesTheFirst)
{
    WriteRoomWorld("SKY_W3DWORLD", "sky.wld");
    WriteLevel("sky.lvl", {{3, {"SKY_W3DWORLD"}}, {4, {"_W3DSKY", "_W3DSKY"}}});
    std::string printed;
    W3dLevel* level = LoadLevel("sky.lvl", &printed);
    // Two skies were made and one has died: the first goes when the second arrives, and its
    // m_level is already null at that point.
    EXPECT_EQ(Log(), std::vector<std::string>{"~sky detached"});
    ASSERT_NE(level->GetSky(), nullptr);
    EXPECT_EQ(level->GetSky()->m_level, level);
    Log().clear();
    Release(level);
    // The level's end takes the second sky with it, again detached first, so the sky's destructor
    // has no pointer to a level that is being torn down.
    EXPECT_EQ(Log(), std::vector<std::string>{"~sky detached"});
}

TEST_F(LevelFileTest, ScenesTakeAndDropTheirLevelsObjects)
{
    WriteRoomWorld("SCENE_W3DWORLD", "scene.wld");
    WriteLevel("scene.lvl", {{3, {"SCENE_W3DWORLD"}}, {1, {"_TESTNODE"}}, {2, {"_TESTNODE"}}});
    std::string printed;
    W3dLevel* level = LoadLevel("scene.lvl", &printed);
    ASSERT_EQ(level->GetObjects().size(), 2u);

    auto* scene = new WScene();
    BkRefCounted::AddRef(scene);
    W3dNode* root = scene->GetRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->m_visible, 1);
    EXPECT_NE(root->GetFrame(), nullptr);

    scene->SetLevel(level);
    EXPECT_EQ(scene->GetLevel(), level);
    // The root lists the nodes in the level's own order, and both lists hold the same pointers.
    EXPECT_EQ(root->GetChildren(), level->GetObjects());
    for (W3dNode* node : level->GetObjects()) {
        EXPECT_EQ(node->GetScene(), scene);
        // Each node's frame hangs below the root's frame, so the nodes move along with the root.
        EXPECT_EQ(node->GetFrame()->Parent(), root->GetFrame());
    }
    // Clumps of nodes in the scene go into the level's kit world.
    kit::Clump* clump = kit::Clump::Create();
    W3dAddClumpToSceneWorld(scene, clump);
    EXPECT_EQ(level->GetWorld()->GetKitWorld()->ClumpCount(), 1);
    // Taken out of the world before it is destroyed, so the world is not left with a pointer to a
    // dead clump.
    W3dRemoveClumpFromSceneWorld(scene, clump);
    EXPECT_EQ(level->GetWorld()->GetKitWorld()->ClumpCount(), 0);
    clump->Destroy();

    // Emptied so that the next check sees only what the repeated SetLevel call does.
    Log().clear();
    scene->SetLevel(level);  // the current level: nothing happens
    EXPECT_TRUE(Log().empty());

    scene->SetLevel(nullptr);
    EXPECT_EQ(scene->GetLevel(), nullptr);
    EXPECT_TRUE(root->GetChildren().empty());
    EXPECT_EQ(root->GetScene(), nullptr);
    // The level and its nodes are still there to look at because the test holds a reference of its
    // own; leaving the scene does not empty the level's object list.
    for (W3dNode* node : level->GetObjects())
        EXPECT_EQ(node->GetScene(), nullptr);
    // One entry for each of the two nodes.
    EXPECT_EQ(Logged("removefromworld").size(), 2u);

    // The scene's last reference to a level is its own.
    scene->SetLevel(level);
    Release(level);
    Release(scene);
}

TEST_F(LevelFileTest, LogicalMaterialDisplayCollectsTogglesAndGivesUpWhenThePoolIsShort)
{
    WriteRoomWorld("LM_W3DWORLD", "lm.wld");
    WriteLevel("lm.lvl", {{3, {"LM_W3DWORLD"}}});
    std::string printed;
    W3dLevel* level = LoadLevel("lm.lvl", &printed);
    ASSERT_NE(level->GetWorld(), nullptr);

    level->SetViewBspLogicalMaterial(0);  // index 0 from the start: stays off
    EXPECT_EQ(level->IsViewingBspLogicalMaterial(), 0);

    // Triangles are collected as separate corners with no sharing, so 2 triangles give 2 * 3 = 6
    // vertices.
    level->SetViewBspLogicalMaterial(2);  // the floor: two triangles
    EXPECT_EQ(level->IsViewingBspLogicalMaterial(), 1);
    EXPECT_EQ(level->GetCollectedTriangleCount(), 2);
    ASSERT_EQ(level->GetCollectedVertices().size(), 6u);
    for (const kit::V3d& v : level->GetCollectedVertices())
        EXPECT_EQ(v.y, 50.0f);  // floor at 0, raised by 50
    level->DrawLogicalMaterialTriangles();
    EXPECT_EQ(Log(), std::vector<std::string>{"triangles 6"});
    const BkUInt32* first = reinterpret_cast<const BkUInt32*>(Pool());
    // The pool is read as 32-bit words. Word 6, at byte 24 of the first vertex, is its colour in
    // the order alpha, red, green, blue.
    EXPECT_EQ(first[6], 0xFFFF0000u);  // opaque red

    // Going straight from index 2 to 1 replaces the collection: four walls and a ceiling at two
    // triangles each make 10, not 12 with the floor's added.
    level->SetViewBspLogicalMaterial(1);  // walls and ceiling: ten triangles
    EXPECT_EQ(level->GetCollectedTriangleCount(), 10);
    level->SetViewBspLogicalMaterial(1);  // the same index: off
    EXPECT_EQ(level->IsViewingBspLogicalMaterial(), 0);
    EXPECT_EQ(level->GetLogicalMaterialIndex(), 0);
    EXPECT_TRUE(level->GetCollectedVertices().empty());

    level->SetViewBspLogicalMaterial(1);
    // Ten triangles need 10 * 3 = 30 vertices, and 995 + 30 = 1025 has to exceed what the pool
    // holds for this case to work.
    PoolUsed() = 995;  // the frame pool cannot give 30 vertices
    Log().clear();
    level->DrawLogicalMaterialTriangles();
    EXPECT_TRUE(Log().empty());
    // Running short does not just skip one frame: the display turns itself off and drops its
    // triangles, so it has to be chosen again.
    EXPECT_EQ(level->IsViewingBspLogicalMaterial(), 0);
    EXPECT_EQ(level->GetCollectedTriangleCount(), 0);
    Release(level);
}

TEST_F(LevelFileTest, WorldMeshDisplayWalksTheSectorsMeshes)
{
    WriteRoomWorld("MESH_W3DWORLD", "mesh.wld");
    WriteLevel("mesh.lvl", {{3, {"MESH_W3DWORLD"}}});
    std::string printed;
    W3dLevel* level = LoadLevel("mesh.lvl", &printed);
    kit::World* world = level->GetWorld()->GetKitWorld();
    // The sector step near the end needs a second sector to move to.
    ASSERT_GT(world->SectorCount(), 1);

    level->CycleBspMesh();  // nothing viewed yet
    EXPECT_EQ(level->GetViewedSector(), nullptr);
    level->SetViewBspMesh(1);
    ASSERT_EQ(level->GetViewedSector(), world->GetSector(0));
    EXPECT_EQ(level->GetViewedMesh(), 0);

    // Stepping through every mesh of every sector comes back to the start.
    std::vector<std::pair<int, int>> seen;
    // The bound stops the test from hanging if the cycle never returns to the first mesh.
    for (int i = 0; i < 200; ++i) {
        seen.emplace_back(level->GetViewedSector()->Index(), level->GetViewedMesh());
        level->CycleBspMesh();
        if (level->GetViewedSector() == world->GetSector(0) && level->GetViewedMesh() == 0)
            break;
    }
    size_t meshes = 0;
    for (int s = 0; s < world->SectorCount(); ++s)
        meshes += world->GetSector(s)->GetMeshHeader()->meshCount;
    EXPECT_EQ(seen.size(), meshes);
    // Sorted pairs mean the walk finishes the meshes of one sector before it goes to the next
    // higher one.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

    // The loop left the view at sector 0, mesh 0, so one sector step must land on sector 1, at its
    // first mesh.
    level->CycleBspMeshSector();
    EXPECT_EQ(level->GetViewedSector(), world->GetSector(1));
    EXPECT_EQ(level->GetViewedMesh(), 0);

    // A world without triangles has no mesh to show: the display stays off.
    auto* empty = new W3dLevel(kit::BBox{{10, 10, 10}, {0, 0, 0}});
    BkRefCounted::AddRef(empty);
    empty->SetViewBspMesh(1);
    // The request was to turn the display on, but with no mesh to point at the flag is not set.
    EXPECT_EQ(empty->IsViewingBspMesh(), 0);
    EXPECT_EQ(empty->GetViewedSector(), nullptr);
    Release(empty);
    Release(level);
}

TEST_F(LevelFileTest, SectorQueries)
{
    WriteRoomWorld("Q_W3DWORLD", "q.wld");
    WriteLevel("q.lvl", {{3, {"Q_W3DWORLD"}}});
    std::string printed;
    W3dLevel* level = LoadLevel("q.lvl", &printed);
    kit::World* world = level->GetWorld()->GetKitWorld();

    kit::WorldSector* at = W3dFindSectorAtPoint(level, {10, 10, 10});
    ASSERT_NE(at, nullptr);
    const kit::BBox& box = at->GetBoundingBox();
    EXPECT_TRUE(box.inf.x <= 10 && 10 <= box.sup.x && box.inf.z <= 10 && 10 <= box.sup.z);
    EXPECT_EQ(W3dFindSectorAtPoint(level, {5000, 10, 10}), nullptr);
    EXPECT_EQ(W3dFindSectorAtPoint(nullptr, {10, 10, 10}), nullptr);

    std::vector<kit::WorldSector*> list{nullptr};  // appended to, not replaced
    // A radius of 1000 around (200, 100, 200) reaches every sector, so the list grows by the full
    // sector count on top of the null already in it. The return value is the kit world that was
    // searched.
    EXPECT_EQ(W3dCollectSectorsInSphere(&list, level, kit::Sphere{{200, 100, 200}, 1000}), world);
    EXPECT_EQ(list.size(), size_t(world->SectorCount()) + 1);
    list.clear();
    // Sector boxes may overlap: the point's sector comes first, in tree order.
    W3dCollectSectorsInSphere(&list, level, kit::Sphere{{10, 10, 10}, 1});
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), at);
    for (kit::WorldSector* s : list) {
        const kit::BBox& b = s->GetBoundingBox();
        // The sphere at 10 with radius 1 spans 9 to 11 on each axis, so a box belongs in the list
        // only if it starts at or before 11 and ends at or after 9.
        EXPECT_TRUE(b.inf.x <= 11 && 9 <= b.sup.x && b.inf.y <= 11 && 9 <= b.sup.y && b.inf.z <= 11 && 9 <= b.sup.z);
    }
    // Needed before each new query, since results are added to whatever the list already holds.
    list.clear();
    W3dCollectSectorsInSphere(&list, level, kit::Sphere{{5000, 10, 10}, 1});
    EXPECT_TRUE(list.empty());
    // Without a level there is no world to return; an empty list alone would not tell this apart
    // from a sphere that touches nothing.
    EXPECT_EQ(W3dCollectSectorsInSphere(&list, nullptr, kit::Sphere{{0, 0, 0}, 1}), nullptr);
    Release(level);
}

}  // namespace
