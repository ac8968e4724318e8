/*
 * Checks the sky object on the headless device through four routes: loading and copying, joining a
 * level's world, drawing, and the two console commands that act on the current camera's level. The
 * fixture supplies a camera at (10, 20, 30), and each test that needs a sky streams one in from a
 * one-triangle clump and leaves it for teardown to delete. Rendering is judged from the device's
 * draw log, so a test clears the log before each render it measures. The console tests set the
 * current camera and its scene before running a line and clear the scene again at the end.
 */
#include "w3dsky.h"

#include "scenenode_fixture.h"

#include "bkcommand.h"
#include "bkstream.h"
#include "resourcemanager.h"
#include "w3dcamera.h"
#include "wviewport.h"

#include "gl/drawlog.h"
#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/collision.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using whitetest::SceneNodeKit;
using whitetest::TriangleClump;

class Skies : public SceneNodeKit {
protected:
    void SetUp() override
    {
        SceneNodeKit::SetUp();
        viewport = SmallViewport();
        ASSERT_NE(viewport, nullptr);
        camera = W3dCamera::Create(viewport, {0, 0, 64, 255});
        // The fixture holds its own reference for the whole test; TearDown gives it back.
        BkRefCounted::AddRef(camera);
        // Three different non-zero coordinates, so a sky drawn at the origin or with two axes
        // swapped misses the expected corners.
        camera->GetFrame()->Translate({10, 20, 30}, kit::Combine::Replace);
        m_savedHooks = W3dGetBillboardGenerationHooks();
    }
    void TearDown() override
    {
        // The generator's own hooks come back for the tests that follow in this process.
        W3dGetBillboardGenerationHooks() = m_savedHooks;
        // The tests only set this pointer and never delete it. The billboard test loads no sky and
        // leaves it null.
        if (sky)
            delete sky;
        BkRefCounted::Release(camera);
        SceneNodeKit::TearDown();
    }

    // A sky loaded from a streamed clump of one triangle with unit corners.
    W3dSky* LoadedSky()
    {
        // Each corner lies one unit out along its own axis, so after the sky's scaling every
        // corner is equally far from the centre and can be told from the others.
        kit::Clump* dome = TriangleClump({1, 0, 0}, {0, 0, 1}, {0, 1, 0});
        WriteClumpFile(dome);
        dome->Destroy();
        W3dSky* loaded = W3dSky::Create();
        BkFileStream in;
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning
        // void and this one returns the sky.
        EXPECT_EQ(in.Open(ClumpFile(), "rb"), 1);
        EXPECT_EQ(loaded->LoadResource(&in, "DOME_W3DSKY"), 1);
        in.Close();
        return loaded;
    }

    // The draw log without its render-state changes.
    std::vector<const gl::LogEntry*> Steps() const
    {
        // These point at the log's own entries and are not copies, so read them before the log is
        // cleared.
        std::vector<const gl::LogEntry*> out;
        for (const gl::LogEntry& e : m_device->Log().Entries())
            if (e.kind != gl::LogKind::State)
                out.push_back(&e);
        return out;
    }
    std::vector<gl::LoggedVertex> DrawnVertices() const
    {
        // Copies, unlike Steps, so the vertices of one render can still be compared after the log
        // is cleared for the next.
        std::vector<gl::LoggedVertex> out;
        for (const gl::LogEntry* d : m_device->Log().Draws())
            for (const gl::LoggedVertex& v : d->Ordered())
                out.push_back(v);
        return out;
    }
    // Runs a console line with standard output captured.
    static std::string Run(const char* line)
    {
        // Capture has to start before the line runs: the returned text is how a test sees whether
        // a command printed its help.
        testing::internal::CaptureStdout();
        BkCommandRegistry::Instance()->ExecuteLine(line);
        return testing::internal::GetCapturedStdout();
    }

    WViewport* viewport = nullptr;
    W3dCamera* camera = nullptr;
    W3dSky* sky = nullptr;
    W3dBillboardGenerationHooks m_savedHooks;
};

TEST_F(Skies, LoadingTakesTheSkyOutOfCollisionsAndLighting)
{
    sky = LoadedSky();
    ASSERT_NE(sky->m_clump, nullptr);
    kit::Atomic* atomic = sky->m_clump->GetAtomic(0);
    EXPECT_FALSE(atomic->GetFlags() & kit::AtomicCollisionTest);
    EXPECT_TRUE(atomic->GetFlags() & kit::AtomicRender);
    EXPECT_FALSE(atomic->GetGeometry()->GetFlags() & kit::GeometryLight);
    EXPECT_EQ(sky->m_visible, 1);
    EXPECT_EQ(sky->m_rotation, 0.0f);
    EXPECT_EQ(sky->GetTypeTag(), "W3DSKY");
    EXPECT_EQ(sky->Load(nullptr), 1);

    // A file without a clump: refused, nothing kept.
    WriteClumpFile(nullptr, "not a clump at all");
    W3dSky* empty = W3dSky::Create();
    BkFileStream in;
    ASSERT_EQ(in.Open(ClumpFile(), "rb"), 1);
    EXPECT_EQ(empty->LoadResource(&in, "NONE_W3DSKY"), 0);
    EXPECT_EQ(empty->m_clump, nullptr);
    in.Close();

    // A copy has a clump of its own; an empty sky has nothing to copy.
    ASSERT_EQ(sky->CloneInto(empty), 1);
    // The failed load left this sky without a clump but still usable as the target of a copy.
    EXPECT_NE(empty->m_clump, nullptr);
    EXPECT_NE(empty->m_clump, sky->m_clump);
    W3dSky* none = W3dSky::Create();
    EXPECT_EQ(none->CloneInto(empty), 0);
    delete none;
    delete empty;

    BkResourceCreate factory = ResourceManager::Instance()->FindType("W3DSKY");
    ASSERT_NE(factory, nullptr);
    BkRoot* made = factory();
    EXPECT_TRUE(BkIsKindOf<W3dSky>(made));
    delete made;
}

TEST_F(Skies, TheSkyJoinsAndLeavesItsLevelsWorld)
{
    kit::World* world = MakeWorld();
    sky = LoadedSky();
    sky->AttachToLevel(StandInLevel());
    EXPECT_EQ(sky->m_level, StandInLevel());
    EXPECT_EQ(sky->m_clump->GetWorld(), world);

    // A ray through the sky's triangle meets no atomic: the sky is never
    // collided with. The same clump as an object is met.
    kit::Intersection ray;
    // The triangle's plane is x + y + z = 1, so this line crosses it at z = 0.6, well inside the
    // corners. A miss therefore comes from the collision flag and not from the geometry.
    ray.type = kit::IntersectionType::Line;
    ray.line = {{0.2f, 0.2f, -5}, {0.2f, 0.2f, 5}};
    auto count = [](const kit::Intersection*, kit::WorldSector*, kit::Atomic* a, float, void* n) {
        ++*static_cast<int*>(n);
        return a;
    };
    int met = 0;
    world->ForAllAtomicIntersections(ray, count, &met);
    EXPECT_EQ(met, 0);
    kit::Clump* prop = TriangleClump({1, 0, 0}, {0, 0, 1}, {0, 1, 0});
    world->AddClump(prop);
    // The counter is still 0 from the first query and the sky is still in the world, so the 1 is
    // the prop alone.
    world->ForAllAtomicIntersections(ray, count, &met);
    EXPECT_EQ(met, 1);
    prop->Destroy();
    sky->DetachFromLevel();
    EXPECT_EQ(sky->m_level, nullptr);
    // The prop was destroyed without being removed first, so 0 shows that both it and the detached
    // sky have left the world.
    EXPECT_EQ(world->ClumpCount(), 0);
    world->Destroy();
}

TEST_F(Skies, TheSkyIsDrawnAroundTheCameraThenOnlyTheDepthIsCleared)
{
    sky = LoadedSky();
    m_device->ClearLog();
    sky->Render(camera);

    const std::vector<const gl::LogEntry*> steps = Steps();
    ASSERT_GE(steps.size(), 4u) << m_device->Log().Describe();
    EXPECT_EQ(steps.front()->kind, gl::LogKind::BeginUpdate);
    EXPECT_FALSE(steps.front()->refused);
    // The first entry and the last two are checked separately; with the minimum of four steps this
    // looks at index 1 only.
    for (size_t i = 1; i + 2 < steps.size(); ++i)
        EXPECT_EQ(steps[i]->kind, gl::LogKind::Draw) << m_device->Log().Describe();
    EXPECT_EQ(steps[steps.size() - 2]->kind, gl::LogKind::EndUpdate);
    // The clear must follow the sky: with its depth gone, whatever is drawn next covers the sky
    // however near its corners are.
    EXPECT_EQ(steps.back()->kind, gl::LogKind::Clear);
    // The whole flag word is compared, so an additional bit, such as one wiping the picture just
    // drawn, fails the test.
    EXPECT_EQ(steps.back()->flags, 2);

    // Corners scaled by 100 around the camera's position.
    std::vector<gl::LoggedVertex> v = DrawnVertices();
    ASSERT_EQ(v.size(), 3u);
    // Captures v by reference, so after v is refilled below the same helper searches the new
    // vertices. The order of the vertices does not matter.
    auto has = [&](float x, float y, float z) {
        for (const gl::LoggedVertex& p : v)
            if (std::fabs(p.x - x) < 1e-2f && std::fabs(p.y - y) < 1e-2f && std::fabs(p.z - z) < 1e-2f)
                return true;
        return false;
    };
    // Corner (1, 0, 0) times 100 is (100, 0, 0); adding the camera's (10, 20, 30) gives (110, 20,
    // 30).
    EXPECT_TRUE(has(110, 20, 30));
    EXPECT_TRUE(has(10, 20, 130));
    EXPECT_TRUE(has(10, 120, 30));

    // Wherever the camera goes, the sky stays centred on it.
    camera->GetFrame()->Translate({-500, 0, 0}, kit::Combine::Postcombine);
    m_device->ClearLog();
    sky->Render(camera);
    v = DrawnVertices();
    // The camera's x is now 10 - 500 = -490, and the corner lies 100 further on.
    EXPECT_TRUE(has(-390, 20, 30));

    // A hidden sky draws nothing and clears nothing.
    sky->m_visible = 0;
    m_device->ClearLog();
    sky->Render(camera);
    // Steps leaves out state changes, so this rules out an update, a draw or a clear, but not a
    // changed render state.
    EXPECT_TRUE(Steps().empty());
}

TEST_F(Skies, SetSkyRotationTurnsTheSkyOfTheCurrentCamerasLevel)
{
    sky = LoadedSky();
    Sky() = sky;
    Current() = camera;
    camera->SetScene(StandInScene());

    struct Case {
        const char* line;
        float rotation;  // afterwards
        bool help;
    };
    // The rows run in order on one sky: the two help rows expect the 90 left by the first. Angles
    // replace the old value and do not add to it.
    const Case cases[] = {
        {"setskyrotation 90", 90.0f, false},
        {"setskyrotation", 90.0f, true},
        {"setskyrotation 1 2", 90.0f, true},
        {"setskyrotation 45.5", 45.5f, false},
        {"setskyrotation -90", -90.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string out = Run(c.line);
        EXPECT_EQ(sky->m_rotation, c.rotation);
        EXPECT_EQ(out.find("rotate the sky around the y axis") != std::string::npos, c.help) << out;
    }

    // A quarter turn about y: the corner on x swings onto the z axis, the
    // corner on y stays; every corner stays 100 from the camera.
    Run("setskyrotation 0");
    m_device->ClearLog();
    sky->Render(camera);
    const std::vector<gl::LoggedVertex> before = DrawnVertices();
    Run("setskyrotation 90");
    m_device->ClearLog();
    sky->Render(camera);
    const std::vector<gl::LoggedVertex> after = DrawnVertices();
    ASSERT_EQ(before.size(), after.size());
    int swung = 0;
    // Corners are paired by index, which relies on both renders emitting the vertices in the same
    // order.
    for (size_t i = 0; i < after.size(); ++i) {
        const gl::LoggedVertex& b = before[i];
        const gl::LoggedVertex& a = after[i];
        EXPECT_NEAR(std::hypot(a.x - 10, a.y - 20, a.z - 30), 100.0f, 1e-2f);
        if (std::fabs(b.x - 110) < 1e-2f) {
            EXPECT_NEAR(a.x, 10.0f, 1e-2f);
            // The absolute value accepts z = 130 or z = -70, so the direction of the turn is left
            // open.
            EXPECT_NEAR(std::fabs(a.z - 30), 100.0f, 1e-2f);
            ++swung;
        }
        if (std::fabs(b.y - 120) < 1e-2f) {
            EXPECT_NEAR(a.y, 120.0f, 1e-2f);
        }
    }
    // Without this count the loop would also pass if no vertex matched the x corner.
    EXPECT_EQ(swung, 1);

    // A level without a sky, or no current camera: nothing changes.
    Sky() = nullptr;
    Run("setskyrotation 10");
    Current() = nullptr;
    Run("setskyrotation 20");
    // Still the 90 from the quarter turn: neither 10 nor 20 was taken.
    EXPECT_EQ(sky->m_rotation, 90.0f);
    camera->ClearScene();
}

TEST_F(Skies, GenerateBillboardsVisitsEveryWorldSectorOfTheLevel)
{
    kit::World* world = MakeWorld();
    Current() = camera;
    camera->SetScene(StandInScene());
    // Static, so the hooks below can count without capturing anything. Statics outlive the test
    // body, hence the separate reset to zero.
    static int visits, prepared;
    visits = prepared = 0;
    W3dGetBillboardGenerationHooks().prepareKinds = [] { ++prepared; };
    W3dGetBillboardGenerationHooks().placeOnSector = [](kit::WorldSector*) { ++visits; };

    for (const char* wrong : {"generateBillboardsAroundAt 1 2", "generateBillboardsAroundAt 1 2 3 4"}) {
        SCOPED_TRACE(wrong);
        EXPECT_NE(Run(wrong).find("{x,y,z} generate Billboards around a position"), std::string::npos);
    }
    // Both counters only rise, so a sum of zero means that neither hook ran for a line with too
    // few or too many arguments.
    EXPECT_EQ(prepared + visits, 0);
    Run("generateBillboardsAroundAt 1 2 3");
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(visits, world->SectorCount());
    // Without a current camera the kinds are still prepared; no sector is visited.
    Current() = nullptr;
    Run("generateBillboardsAroundAt 1 2 3");
    EXPECT_EQ(prepared, 2);
    // Unchanged from the first run, because the counter was not reset in between.
    EXPECT_EQ(visits, world->SectorCount());
    camera->ClearScene();
    world->Destroy();
}

}  // namespace
