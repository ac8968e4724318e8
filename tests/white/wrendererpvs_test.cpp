// The renderer's PVS sector callback, statistics line and PVS tool step, and
// its registered scenes.
#include "wrenderer.h"

#include "bkcommand.h"
#include "bkroot.h"

#include "gl/headless.h"
#include "kit/engine.h"
#include "kit/pvs.h"
#include "kit/world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Feeds kit world sectors straight to WRenderer's static sector callback and checks the frame's
// two counters, the statistics line and the command the PVS tool step runs; a last test follows
// the reference counts of registered scenes. The hooks given to the renderer are plain functions
// without a context, so their results travel through file-wide state: this list, g_pvsActive and
// g_pointsAdded, which SetUp resets. The renderer is one shared object, so its own counters, hooks
// and modes also outlive a test and have to be cleared around it.
std::vector<int>& Rendered()
{
    static std::vector<int> rendered;
    return rendered;
}

// Installed as the saved sector render, so an index lands in the list only when the renderer
// passes that sector on. A sector that is counted but hidden leaves no entry.
kit::WorldSector* RecordSector(kit::WorldSector* sector)
{
    Rendered().push_back(sector->Index());
    return sector;
}

// Read through PvsActive when the renderer asks, so a test can switch it between frames without
// installing the query again.
BkInt32 g_pvsActive = 1;
BkInt32 PvsActive() { return g_pvsActive; }

int g_pointsAdded = 0;
BkInt32 AddPoint(BkCommandArgs&)
{
    ++g_pointsAdded;
    return 1;
}

class RendererPvsTest : public testing::Test {
protected:
    void SetUp() override
    {
        kit::Terminate();
        auto device = std::make_unique<gl::HeadlessDevice>();
        device->SetRasterise(false);
        kit::InstallDevice(std::move(device));
        WVideoModeSettings settings;
        settings.m_modeWidth = 800;
        settings.m_modeHeight = 600;
        settings.m_colorDepth = 32;
        settings.m_zDepth = 16;
        testing::internal::CaptureStdout();
        m_renderer.Init(settings);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(m_renderer.GetStatus(), 1u);
        m_renderer.PrintPvsStats();  // counters of earlier tests cleared
        // Must follow PrintPvsStats, which may have written a line itself; emptying the lines
        // makes a test's first line number 0.
        m_renderer.DrawPrintLines();
        Rendered().clear();
        g_pvsActive = 1;
        g_pointsAdded = 0;
        m_renderer.SetSavedSectorRender(RecordSector);
        m_renderer.SetPvsActiveQuery(PvsActive);
    }
    void TearDown() override
    {
        // The hooks and modes would otherwise carry over into the next user of the shared
        // renderer. The renderer shuts down while the kit and its device still exist, and the
        // device goes last.
        m_renderer.SetPvsActiveQuery(nullptr);
        m_renderer.SetSavedSectorRender(nullptr);
        m_renderer.SetPvsEditingMode(0);
        m_renderer.SetPvsAutoAddPoints(0);
        m_renderer.Shutdown();
        kit::Terminate();
        kit::RemoveDevice();
    }

    // The sector callback reaches the renderer object of the program.
    WRenderer& m_renderer = *WRenderer::Instance();
};

// The 12 triangles of a closed box.
void AddBox(std::vector<kit::V3d>& points, kit::V3d lo, kit::V3d hi)
{
    // Bit 0 of a corner's index picks hi.x, bit 1 hi.y and bit 2 hi.z: corner 5 is (hi.x, lo.y,
    // hi.z).
    const kit::V3d c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z},
                           {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}};
    // Two triangles a side, in the order low z, high z, low y, high y, low x, high x. The corners
    // run counter-clockwise seen from outside the box.
    const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                              {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& f : faces)
        for (int k : f)
            points.push_back(c[k]);
}

TEST_F(RendererPvsTest, TheSectorCallbackCountsAndRendersOnlyWhatThePvsLetsThrough)
{
    // Two closed rooms, one sector each: neither sees into the other.
    std::vector<kit::V3d> points;
    AddBox(points, {0, 0, 0}, {100, 100, 100});
    AddBox(points, {110, 0, 0}, {210, 100, 100});
    // AddBox shares no vertices between triangles, so 72 points make 24 triangles and triangle i
    // owns points 3i to 3i + 2.
    std::vector<kit::Triangle> tris(points.size() / 3);
    for (size_t i = 0; i < tris.size(); ++i)
        tris[i] = kit::Triangle{{uint32_t(3 * i), uint32_t(3 * i + 1), uint32_t(3 * i + 2)}, 0};
    kit::WorldDescription d;
    d.vertexCount = int(points.size());
    d.positions = points.data();
    d.triangleCount = int(tris.size());
    d.triangles = tris.data();
    // Exactly one box: the 24 triangles cannot stay in a single sector.
    d.maxSectorTriangles = 12;
    kit::World* world = kit::World::Create(d);
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(world->SectorCount(), 2);
    kit::PvsSampling sampling;
    sampling.width = 64;
    sampling.height = 40;
    sampling.nearClip = 1.0f;
    sampling.depth = 0;
    ASSERT_EQ(kit::PvsCreate(world, sampling, nullptr, nullptr), world);
    kit::PvsSetViewPosition(world, {50, 50, 50});
    // Precondition for the counts below: seen from the middle of the first room, sector 1 is
    // hidden.
    ASSERT_FALSE(kit::PvsSectorVisible(world->GetSector(1)));

    // The callback returns the sector it was given even when the PVS holds it back.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(WRenderer::PvsSectorRenderCallback(world->GetSector(i)), world->GetSector(i));
    EXPECT_EQ(m_renderer.GetSectorsInFrustum(), 2u);
    EXPECT_EQ(m_renderer.GetSectorsInPvs(), 1u);
    EXPECT_EQ(Rendered(), std::vector<int>{0});

    m_renderer.PrintPvsStats();
    EXPECT_STREQ(m_renderer.GetPrintLine(0), "WorldSectors in frustum = 2, and in PVS = 1 : 50.0%");
    EXPECT_EQ(m_renderer.GetSectorsInFrustum(), 0u);
    EXPECT_EQ(m_renderer.GetSectorsInPvs(), 0u);
    world->Destroy();
}

TEST_F(RendererPvsTest, StatisticsLineShowsNextFrameAndCountersAlwaysClear)
{
    kit::World* world = kit::World::Create(kit::BBox{{10, 10, 10}, {0, 0, 0}});
    kit::WorldSector* sector = world->GetSector(0);
    for (int i = 0; i < 3; ++i)
        WRenderer::PvsSectorRenderCallback(sector);  // no PVS data: every sector passes
    EXPECT_EQ(Rendered().size(), 3u);

    // Written after the frame's lines were drawn and emptied: there next frame.
    m_renderer.ShowScreen();
    EXPECT_EQ(m_renderer.GetPrintLineCounter(), 1);
    EXPECT_STREQ(m_renderer.GetPrintLine(0), "WorldSectors in frustum = 3, and in PVS = 3 : 100.0%");
    EXPECT_EQ(m_renderer.GetSectorsInFrustum(), 0u);

    struct Case {
        BkInt32 active;
        int calls;
        const char* line;  // null: none written
    };
    // The first case has no sectors at all, where the share must print as 0.0% although there is
    // nothing to divide by.
    const Case cases[] = {
        {1, 0, "WorldSectors in frustum = 0, and in PVS = 0 : 0.0%"},
        {0, 2, nullptr},  // no active PVS: no line, counters cleared all the same
    };
    for (const Case& c : cases) {
        // Drops the line left by ShowScreen or the previous case, so the counter below tells of
        // this case alone.
        m_renderer.DrawPrintLines();
        g_pvsActive = c.active;
        for (int i = 0; i < c.calls; ++i)
            WRenderer::PvsSectorRenderCallback(sector);
        m_renderer.PrintPvsStats();
        EXPECT_EQ(m_renderer.GetPrintLineCounter(), c.line ? 1 : 0);
        if (c.line) {
            EXPECT_STREQ(m_renderer.GetPrintLine(0), c.line);
        }
        EXPECT_EQ(m_renderer.GetSectorsInFrustum(), 0u);
        EXPECT_EQ(m_renderer.GetSectorsInPvs(), 0u);
    }
    world->Destroy();
}

TEST_F(RendererPvsTest, PvsToolAddsAPointWhenTheViewFallsToOneSector)
{
    // A recording stand-in for the point-addition command, restored after.
    BkCommandRegistry* registry = BkCommandRegistry::Instance();
    const char* name = "PVSAddCameraPositionInPovSet";
    // Looked up before the name is removed, since it is needed to restore the entry; it may be
    // null, and then nothing is put back.
    BkCommand* real = registry->Find(name);
    registry->Remove(name);
    BkFunctionCommand recorder("PVSAddCameraPositionInPovSetRecorder", "", AddPoint);
    registry->Remove("PVSAddCameraPositionInPovSetRecorder");
    registry->Insert(name, &recorder);

    kit::World* world = kit::World::Create(kit::BBox{{10, 10, 10}, {0, 0, 0}});
    kit::WorldSector* sector = world->GetSector(0);
    // One frame: the world has no PVS data, so each call counts as a sector in the PVS, and
    // ShowScreen then runs the tool step on that count.
    auto frame = [&](int sectorsInPvs) {
        for (int i = 0; i < sectorsInPvs; ++i)
            WRenderer::PvsSectorRenderCallback(sector);
        m_renderer.ShowScreen();
    };

    struct Step {
        BkInt32 editing, automatic, active;
        int sectors;
        int added;  // points added so far
    };
    // The two rows with editing or the PVS off show 1 sector. Had either been remembered, the last
    // row would be 1 -> 1 and the total would stay at 2 instead of reaching 3.
    const Step steps[] = {
        {1, 1, 1, 3, 0},  // remembers 3
        {1, 1, 1, 1, 1},  // 3 -> 1: a point
        {1, 1, 1, 1, 1},  // 1 -> 1: none
        {1, 0, 1, 4, 1},  // no automatic addition, but 4 is remembered
        {1, 1, 1, 1, 2},  // 4 -> 1
        {1, 1, 1, 5, 2},
        {0, 1, 1, 1, 2},  // editing off: nothing, nothing remembered
        {1, 1, 0, 1, 2},  // no active PVS: the same
        {1, 1, 1, 1, 3},  // still 5 remembered -> 1
    };
    for (const Step& s : steps) {
        m_renderer.SetPvsEditingMode(s.editing);
        m_renderer.SetPvsAutoAddPoints(s.automatic);
        g_pvsActive = s.active;
        frame(s.sectors);
        EXPECT_EQ(g_pointsAdded, s.added) << "after " << s.sectors << " sectors";
    }

    world->Destroy();
    // The recorder is a local object, so the registry must let go of it before this function
    // returns.
    registry->Remove(name);
    if (real)
        registry->Insert(name, real);
}

class CountedScene : public BkRoot {
public:
    // The counter belongs to the caller and must outlive the scene, whose destructor writes to it.
    explicit CountedScene(int* deleted) : m_deleted(deleted) {}
    ~CountedScene() override { ++*m_deleted; }
    int* m_deleted;
};

TEST_F(RendererPvsTest, ScenesAreHeldOnceByCountedReferenceUntilShutdown)
{
    int deleted = 0;
    auto* a = new CountedScene(&deleted);
    auto* b = new CountedScene(&deleted);
    // A new object starts at count 0: this reference makes 1 and registration makes 2, however
    // often it is repeated.
    BkRefCounted::AddRef(a);  // the caller's own reference
    BkRefCounted::AddRef(b);

    m_renderer.RegisterScene(a);
    m_renderer.RegisterScene(a);  // already there: nothing
    m_renderer.RegisterScene(b);
    EXPECT_EQ(m_renderer.GetScenes().size(), 2u);
    EXPECT_EQ(a->m_refCount, 2);

    m_renderer.UnregisterScene(a);
    m_renderer.UnregisterScene(a);  // absent: nothing
    EXPECT_EQ(a->m_refCount, 1);
    EXPECT_EQ(m_renderer.GetScenes().size(), 1u);
    // Takes the count from 1 to 0 and deletes the scene, so a must not be used after this.
    BkRefCounted::Release(a);
    EXPECT_EQ(deleted, 1);

    // Shutdown releases what is left; the caller's reference keeps b alive.
    m_renderer.Shutdown();
    // TearDown calls Shutdown once more, so it also has to work with the list already empty.
    EXPECT_TRUE(m_renderer.GetScenes().empty());
    EXPECT_EQ(b->m_refCount, 1);
    BkRefCounted::Release(b);
    EXPECT_EQ(deleted, 2);
}

}  // namespace
