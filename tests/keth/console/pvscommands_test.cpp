// The PVS tool and clip-plane commands on a level of our own: a tall closed
// room (0..400 x 0..1000 x 0..400) whose world and level files are written
// into a scratch folder, loaded through the resource manager into the AI
// scheduler's scene, with a camera actor whose node is the renderer's current
// camera, on the headless device.
#include "console/kepvstool.h"

#include "bkcommand.h"
#include "bkrealtimer.h"
#include "bkref.h"
#include "bkstopwatch.h"
#include "bkstream.h"
#include "grspy.h"
#include "resourcemanager.h"
#include "w3dcamera.h"
#include "w3dlevel.h"
#include "w3dworld.h"
#include "wpovset.h"
#include "wrenderer.h"
#include "wscene.h"

#include "host/headless.h"
#include "host/host.h"
#include "kit/camera.h"
#include "kit/frame.h"
#include "kit/stream.h"
#include "kit/world.h"

#include "headlessrenderer.h"
#include "skillstandin.h"
#include "trianglesoup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Ran {
    BkInt32 result;  // the registry's: 0 done, 1 refused (help printed), 2 unknown
    std::string out;
    std::string err;
};

Ran Execute(const std::string& line)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const BkInt32 result = BkCommandRegistry::Instance()->ExecuteLine(line.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    return {result, testing::internal::GetCapturedStdout(), err};
}

// The help line the registry prints after a refusal.
std::string Help(const std::string& name)
{
    return name + "  " + BkCommandRegistry::Instance()->Find(name)->Help() + "\n\n";
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class PvsCommands : public frontendtest::HeadlessRenderer {
protected:
    void SetUp() override
    {
        HeadlessRenderer::SetUp();
        host::headless::SetQuestionAnswer(host::kBoxNo);
        KeGetPvsToolSettings() = KePvsToolSettings();
        m_dir = fs::temp_directory_path() / ("vantrel_pvs_" + std::to_string(::getpid()) + "_" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // The game folder: the descriptions name files inside it.
        m_cwd = fs::current_path();
        fs::current_path(m_dir);
        ResourceManager* resources = ResourceManager::Instance();

        // The room's faces look inwards.
        soup::Soup room;
        const kit::V3d lo{0.0f, 0.0f, 0.0f}, hi{400.0f, 1000.0f, 400.0f};
        const kit::V3d p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                               {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
        room.Quad(p[0], p[1], p[2], p[3], 1);
        room.Quad(p[4], p[7], p[6], p[5], 1);
        room.Quad(p[0], p[3], p[7], p[4], 1);
        room.Quad(p[1], p[5], p[6], p[2], 1);
        room.Quad(p[0], p[4], p[5], p[1], 2);
        room.Quad(p[3], p[2], p[6], p[7], 1);
        kit::World* world = soup::BuildWorld(room);
        ASSERT_NE(world, nullptr);
        {
            auto stream = kit::Stream::OpenFile(WorldFile().c_str(), kit::StreamAccess::Write);
            ASSERT_TRUE(stream);
            ASSERT_TRUE(world->StreamWrite(stream.get()));
        }
        world->Destroy();
        resources->SetDescription("PVSTEST_W3DWORLD", "pvstest.wld", 0);
        resources->SetDescription("PVSTEST_POV", "pvstest.pov", 0);

        // The level: its world, then its point-of-view set's ID.
        const std::string levelFile = (m_dir / "pvstest.lvl").string();
        {
            BkFileStream s;
            ASSERT_TRUE(s.Open(levelFile.c_str(), "wb"));
            s.OpenChunk(0x1001, 0, 0, 2);
            s.OpenChunk(0x1001, W3dLevel::SectionWorld, 0, 1);
            BkStreamWriteCString(&s, "PVSTEST_W3DWORLD");
            s.CloseChunk();
            s.OpenChunk(0x1001, W3dLevel::SectionPovSet, 0, 1);
            BkStreamWriteCString(&s, "PVSTEST_POV");
            s.CloseChunk();
            s.CloseChunk();
            ASSERT_TRUE(s.Close());
        }
        resources->SetDescription("PVSTEST_W3DLEVEL", "pvstest.lvl", 0);
        testing::internal::CaptureStdout();
        m_level = BkCast<W3dLevel>(resources->GetLoadedResource("PVSTEST_W3DLEVEL"));
        const std::string loading = testing::internal::GetCapturedStdout();
        ASSERT_NE(m_level, nullptr) << loading;
        ASSERT_NE(m_level->GetWorld(), nullptr) << loading;
        BkRefCounted::AddRef(m_level);

        m_scene = new WScene();
        BkRefCounted::AddRef(m_scene);
        m_scene->SetLevel(m_level);
        GrSpy::GetInstance()->SetScene(m_scene);

        m_camera = W3dCamera::Create(WRenderer::Get()->GetViewport(), kit::Rgba{0, 0, 0, 255});
        ASSERT_NE(m_camera, nullptr);
        // The planes of the game's camera actors.
        m_camera->GetKitCamera()->SetNearClip(10.0f);
        m_camera->GetKitCamera()->SetFarClip(50000.0f);
        m_cameraActor = new skilltest::NodeActor(m_camera, m_scene);
        BkRefCounted::AddRef(m_cameraActor);
        GrSpy::GetInstance()->SetCamera(m_cameraActor);
        WRenderer::Get()->SetCurrentCamera(BkRef(m_camera));
        m_originalWorld = ReadFile(WorldFile());
    }

    void TearDown() override
    {
        GrSpy* spy = GrSpy::GetInstance();
        WRenderer::Get()->SetCurrentCamera(BkRef());
        spy->SetCamera(nullptr);
        if (m_cameraActor)
            BkRefCounted::Release(m_cameraActor);
        spy->SetScene(nullptr);
        if (m_scene)
            BkRefCounted::Release(m_scene);
        if (m_level)
            BkRefCounted::Release(m_level);
        KeGetPvsToolSettings() = KePvsToolSettings();
        host::headless::SetQuestionAnswer(host::kBoxNo);
        fs::current_path(m_cwd);
        fs::remove_all(m_dir);
        HeadlessRenderer::TearDown();
    }

    std::string WorldFile() const { return (m_dir / "pvstest.wld").string(); }
    std::string PovFile() const { return (m_dir / "pvstest.pov").string(); }
    W3dWorld* World() const { return m_level->GetWorld(); }
    size_t Points() const { return World()->GetPovSet() ? World()->GetPovSet()->Matrices().size() : 0; }
    void PlaceCamera(const kit::V3d& at)
    {
        m_camera->GetFrame()->SetIdentity();
        m_camera->GetFrame()->Translate(at, kit::Combine::Replace);
    }

    fs::path m_dir;
    fs::path m_cwd;
    W3dLevel* m_level = nullptr;
    WScene* m_scene = nullptr;
    W3dCamera* m_camera = nullptr;
    skilltest::NodeActor* m_cameraActor = nullptr;
    std::string m_originalWorld;
};

TEST_F(PvsCommands, LinesAndWhatTheyPrint)
{
    // A line, the registry's result and what it prints: exactly, or (with
    // `help`) followed by the command's help line.
    struct Case {
        const char* line;
        BkInt32 result;
        std::string printed;
        bool help;
    };
    const std::string warning = "period must be above  0.2 s\n";
    const std::string positive = "front clip plane distance must be strictely positive\n";
    const Case cases[] = {
        {"EnablePvs", 0, "Unable to enable PVS\n", false},
        {"DisablePVS", 0, "PVS Disabled\n", false},
        {"PVSSetToolFlashingPeriod 0.5", 0, "", false},
        {"PVSSetToolFlashingPeriod 0.1", 0, warning, false},
        {"PVSSetToolFlashingPeriod 0", 1, warning, true},
        {"PVSSetToolFlashingPeriod -2", 1, warning, true},
        {"PVSSetToolFlashingPeriod half", 1, warning, true},
        {"PVSSetToolFlashingPeriod", 1, "", true},
        {"PVSSetToolFlashingPeriod 1 2", 1, "", true},
        {"CameraSetNearClipPlane", 1, "Near clip plane distance 10.000000 \n", true},
        {"CameraSetFarClipPlane", 1, "far clip plane distance 50000.000000 \n", true},
        {"CameraSetNearClipPlane 0", 1, positive, true},
        {"CameraSetFarClipPlane -5", 1, positive, true},
        {"CameraSetFarClipPlane far", 1, positive, true},
        {"CameraSetNearClipPlane 5 6", 1, "", true},
        {"CameraSetNearClipPlane 2.5", 0, "", false},
        {"CameraSetFarClipPlane 8000", 0, "", false},
        {"CameraSetFarClipPlane inf", 1, positive, true},
        {"CameraSetNearClipPlane 1e300", 1, positive, true},
        {"CameraSetFarClipPlane nan", 1, positive, true},
        {"CameraSetNearClipPlane", 1, "Near clip plane distance 2.500000 \n", true},
        {"CameraSetFarClipPlane", 1, "far clip plane distance 8000.000000 \n", true},
        {"PVSToggleContinuousSampling", 0, "", false},
        {"PVSRegisterPovSet", 1, "", true},
        {"PVSRegisterPovSet A_POV b c", 1, "", true},
        {"PVSRegisterPovSet UNDESCRIBED_POV", 1, "", true},
    };
    for (const Case& c : cases) {
        const Ran r = Execute(c.line);
        const std::string name = BkCommandArgs(c.line)[0];
        EXPECT_EQ(r.result, c.result) << c.line;
        EXPECT_EQ(r.out, c.printed + (c.help ? Help(name) : std::string())) << c.line;
    }
    // The refused periods left the short one in place; the camera's planes
    // took the accepted distances.
    EXPECT_DOUBLE_EQ(KeGetPvsToolSettings().flashingPeriod, 0.1);
    EXPECT_EQ(KeGetPvsToolSettings().continuousSampling, 1);
    EXPECT_FLOAT_EQ(m_camera->GetKitCamera()->GetNearClip(), 2.5f);
    EXPECT_FLOAT_EQ(m_camera->GetKitCamera()->GetFarClip(), 8000.0f);
    EXPECT_EQ(ResourceManager::Instance()->FindDescription("UNDESCRIBED_POV"), nullptr);

    // Locking on the hero switches the editing mode with it.
    Ran r = Execute("PVSToggleLockCameraOnHeroPosition");
    EXPECT_NE(r.out.find("hero position is used for PVS culling\n"), std::string::npos) << r.out;
    EXPECT_EQ(WRenderer::Get()->GetPvsEditingMode(), 1);
    r = Execute("PVSToggleLockCameraOnHeroPosition");
    EXPECT_NE(r.out.find("hero position is NOT used for pvs culling\n"), std::string::npos) << r.out;
    EXPECT_EQ(WRenderer::Get()->GetPvsEditingMode(), 0);
}

TEST_F(PvsCommands, WithoutAWorldTheWorldCommandsAreRefused)
{
    GrSpy::GetInstance()->SetScene(nullptr);
    const char* const refused[] = {"EnablePvs", "DisablePVS", "PVSRegisterPovSet PVSTEST_POV"};
    for (const char* line : refused) {
        const Ran r = Execute(line);
        EXPECT_EQ(r.result, 1) << line;
        EXPECT_EQ(r.out, Help(BkCommandArgs(line)[0])) << line;
    }
    // The clip planes are left alone without a world, and the command still
    // answers done.
    EXPECT_EQ(Execute("CameraSetNearClipPlane 3").result, 0);
    EXPECT_FLOAT_EQ(m_camera->GetKitCamera()->GetNearClip(), 10.0f);
    host::headless::SetQuestionAnswer(host::kBoxYes);
    const Ran r = Execute("PVSAddCameraPositionInPovSet");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "invalid scene or camera\n" + Help("PVSAddCameraPositionInPovSet"));
}

TEST_F(PvsCommands, FlashingFollowsTheRealClockOverThePeriod)
{
    ASSERT_EQ(Execute("PVSRegisterPovSet PVSTEST_POV").result, 0);
    ASSERT_EQ(Execute("EnablePvs").out, "PVS Enabled \n");
    ASSERT_EQ(Execute("PVSSetToolFlashingPeriod 0.1").result, 0);
    const double ticks = double(BkCounterFrequency);
    struct Step {
        double seconds;  // real clock reading
        BkInt32 pvsActive;
        BkInt32 counter;
    };
    // Period 0.1 s: off past 0.05 s into each period, on before.
    const Step steps[] = {{0.02, 1, 0}, {0.08, 0, 1}, {0.09, 0, 1}, {0.13, 1, 2}, {0.36, 0, 3}, {0.41, 1, 4}};
    for (const Step& s : steps) {
        BkRealTimer::Instance()->m_lastReading = BkInt64(s.seconds * ticks);
        EXPECT_EQ(Execute("PVSToolUpdatePVSCullingStatus").result, 0) << s.seconds;
        EXPECT_EQ(World()->IsPVSActive(), s.pvsActive) << s.seconds;
        EXPECT_EQ(KeGetPvsToolSettings().flashCounter, s.counter) << s.seconds;
    }
    // A period of nothing (only reachable by hand) does not divide by zero.
    KeGetPvsToolSettings().flashingPeriod = 0.0;
    EXPECT_EQ(Execute("PVSToolUpdatePVSCullingStatus").result, 0);
    EXPECT_EQ(KeGetPvsToolSettings().flashCounter, 4);
    // A period longer than the counter can count is taken as the longest it
    // can: the PVS stays on, at any clock reading.
    for (const char* period : {"1e300", "1e12"}) {
        ASSERT_EQ(Execute(std::string("PVSSetToolFlashingPeriod ") + period).result, 0) << period;
        for (double seconds : {0.0, 0.41, 1e6}) {
            World()->DisablePVS();
            BkRealTimer::Instance()->m_lastReading = BkInt64(seconds * ticks);
            EXPECT_EQ(Execute("PVSToolUpdatePVSCullingStatus").result, 0) << period;
            EXPECT_EQ(World()->IsPVSActive(), 1) << period << " at " << seconds;
        }
    }
}

TEST_F(PvsCommands, TheFirstCameraSampleAsksAndNoStopsIt)
{
    PlaceCamera({200.0f, 100.0f, 200.0f});
    // No: nothing is registered, added or saved, and the next sample asks again.
    for (int i = 0; i < 2; ++i) {
        const Ran r = Execute("PVSAddCameraPositionInPovSet");
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Are you sure you want to edit the povset ?"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("confirmation"), std::string::npos) << r.err;
        EXPECT_EQ(World()->GetPovSet(), nullptr);
        EXPECT_FALSE(fs::exists(PovFile()));
    }
    // Yes once: the later samples do not ask, whatever the box would answer.
    host::headless::SetQuestionAnswer(host::kBoxYes);
    Ran r = Execute("PVSAddCameraPositionInPovSet");
    EXPECT_EQ(r.result, 0) << r.out;
    EXPECT_NE(r.err.find("Are you sure"), std::string::npos);
    host::headless::SetQuestionAnswer(host::kBoxNo);
    r = Execute("PVSAddCameraPositionInPovSet");
    EXPECT_EQ(r.result, 0) << r.out;
    EXPECT_EQ(r.err.find("Are you sure"), std::string::npos) << r.err;
}

TEST_F(PvsCommands, ACameraSampleAddsTheFloorCeilingAndSidesAndSaves)
{
    host::headless::SetQuestionAnswer(host::kBoxYes);
    // 100 above the floor: the camera, the floor point, and the four walls
    // (the ceiling is 900 up, out of reach).
    PlaceCamera({200.0f, 100.0f, 200.0f});
    const Ran r = Execute("PVSAddCameraPositionInPovSet");
    EXPECT_EQ(r.result, 0) << r.out;
    ASSERT_NE(World()->GetPovSet(), nullptr);
    EXPECT_EQ(World()->GetPovSet()->m_name, "PVSTEST_POV");
    ASSERT_EQ(Points(), 6u) << r.out;
    // Each sample lies a little short of its hit: 0.05 of the segment.
    const kit::V3d expected[] = {{200.0f, 100.0f, 200.0f}, {200.0f, 20.0f, 200.0f}, {350.0f, 100.0f, 200.0f},
                                 {50.0f, 100.0f, 200.0f},  {200.0f, 100.0f, 350.0f}, {200.0f, 100.0f, 50.0f}};
    for (size_t i = 0; i < 6; ++i) {
        const kit::V3d& at = World()->GetPovSet()->Matrices()[i]->pos;
        EXPECT_NEAR(at.x, expected[i].x, 0.5f) << i;
        EXPECT_NEAR(at.y, expected[i].y, 0.5f) << i;
        EXPECT_NEAR(at.z, expected[i].z, 0.5f) << i;
    }
    // Saved: the set's file, and the world with its PVS.
    EXPECT_TRUE(fs::exists(PovFile()));
    auto* reread = BkCast<WPovSet>(ResourceManager::Instance()->GetLoadedResource("PVSTEST_POV"));
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->Matrices().size(), 6u);
    BkRefCounted::AddRef(reread);
    BkRefCounted::Release(reread);
    const std::string saved = ReadFile(WorldFile());
    EXPECT_NE(saved, m_originalWorld);

    // A world whose description leads outside the game folder is not
    // written there.
    ResourceManager::Instance()->SetDescription("PVSTEST_W3DWORLD", WorldFile().c_str(), 0);
    const Ran again = Execute("PVSSaveWorldAndPovSets");
    EXPECT_EQ(again.result, 0);
    EXPECT_EQ(again.out, "PVSSaveWorldAndPovSets: " + WorldFile() + " is outside the game folder, PVSTEST_W3DWORLD not saved\n");
    EXPECT_EQ(ReadFile(WorldFile()), saved);
}

TEST_F(PvsCommands, ACameraHighAboveNothingAddsOnePointAndSavesNothing)
{
    host::headless::SetQuestionAnswer(host::kBoxYes);
    // 900 above the floor: nothing within 400 below.
    PlaceCamera({200.0f, 900.0f, 200.0f});
    const Ran r = Execute("PVSAddCameraPositionInPovSet");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(Points(), 1u) << r.out;
    // The tool's passes sample from 1 to the camera's far plane.
    EXPECT_FLOAT_EQ(W3dGetPvsParameters().nearDistance, 1.0f);
    EXPECT_FLOAT_EQ(W3dGetPvsParameters().farDistance, 50000.0f);
    EXPECT_FALSE(fs::exists(PovFile()));
    EXPECT_EQ(ReadFile(WorldFile()), m_originalWorld);
}

TEST_F(PvsCommands, RegisteringANewSetOverAnExistingFileKeepsItsBytes)
{
    const fs::path existing = m_dir / "existing.pov";
    {
        std::ofstream out(existing, std::ios::binary);
        out << "bytes that must stay";
    }
    Ran r = Execute("PVSRegisterPovSet NEWSET_POV " + existing.string());
    EXPECT_EQ(r.result, 0) << r.out;
    EXPECT_EQ(ReadFile(existing), "bytes that must stay");
    EXPECT_EQ(ResourceManager::Instance()->GetFilePath("NEWSET_POV"), existing.string());
    ASSERT_NE(World()->GetPovSet(), nullptr);
    EXPECT_EQ(World()->GetPovSet()->m_name, "NEWSET_POV");
    EXPECT_EQ(Points(), 0u);

    // A file that cannot be written is reported and not recorded.
    const std::string bad = (m_dir / "no_such_folder" / "x.pov").string();
    r = Execute("PVSRegisterPovSet BADSET_POV " + bad);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "invalid filename " + bad + " to store povset BADSET_POV  \n" + Help("PVSRegisterPovSet"));
    EXPECT_EQ(ResourceManager::Instance()->FindDescription("BADSET_POV"), nullptr);

    // A described set that cannot be loaded is replaced by an empty one.
    r = Execute("PVSRegisterPovSet PVSTEST_POV");
    EXPECT_EQ(r.result, 0);
    EXPECT_NE(r.out.find("invalid PovSet PVSTEST_POV \nregistering an empty povset instead with same resource id\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(World()->GetPovSet()->m_name, "PVSTEST_POV");
}

}  // namespace
