// The first sample level through the level viewer's code: loaded into a
// scene, its PVS generated and saved at the first load and active at the
// next, seen from three fixed camera placements on the headless device (which
// sectors the PVS lets through) and on the OpenGL device, whose pictures must
// match the headless device's software rendering within a tolerance. Runs in a
// scratch copy of the game folder (the PVS is saved into the world file), under
// Xvfb (tests/gl/xvfb.sh).
#include "levelview.h"
#include "rdanimcontroller.h"
#include "rdchannelmanager.h"
#include "rdskeletoninstance.h"
#include "w3danimobject.h"

#include "bkcommand.h"
#include "bkenvironment.h"
#include "w3dbillboard.h"
#include "w3dcamera.h"
#include "w3dlevel.h"
#include "w3dsectorqueries.h"
#include "w3dshadow.h"
#include "wscene.h"
#include "w3dworld.h"
#include "wrenderer.h"

#include "../gl/testscene.h"

#include "gl/gldevice.h"
#include "gl/headless.h"
#include "host/host.h"
#include "kit/device.h"
#include "kit/frame.h"
#include "kit/pvs.h"
#include "kit/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr const char* kLevel = "MISSION01_IN_W3DLEVEL";

struct View {
    const char* name;
    levelview::Placement placement;
    bool cullsSectors;  // some sectors in the frustum are outside the PVS
};

// The courtyard from its south-east corner towards the building; room A
// looking west through the door into room B; the platform looking south.
// A sector's PVS is sampled through its whole box, above the roof too, so
// from inside the building everything in the frustum stays potentially
// visible.
const View kViews[] = {
    {"courtyard", {{300.0f, 170.0f, 200.0f}, 45.0f, 0.0f}, true},
    {"room", {{1100.0f, 170.0f, 1200.0f}, 90.0f, 0.0f}, false},
    {"platform", {{350.0f, 370.0f, 1200.0f}, 180.0f, -15.0f}, true},
};

std::string Artefact(const std::string& name)
{
    const char* dir = std::getenv("TEST_ARTEFACTS");
    return (dir ? std::string(dir) : fs::current_path().string()) + "/" + name;
}

class LevelView : public testing::Test {
protected:
    void TearDown() override
    {
        m_viewer.Close();
        kit::RemoveDevice();
    }

    void OpenOn(std::unique_ptr<kit::RenderDevice> device)
    {
        kit::InstallDevice(std::move(device));
        std::string error;
        testing::internal::CaptureStdout();
        const bool open = m_viewer.Open(kWidth, kHeight, &error) && m_viewer.LoadLevel(kLevel, &error);
        m_output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(open) << error << "\n" << m_output;
    }

    void ReopenHeadless()
    {
        m_viewer.Close();
        kit::RemoveDevice();
        OpenOn(std::make_unique<gl::HeadlessDevice>());
    }

    std::vector<uint8_t> Picture(const View& view)
    {
        m_viewer.Place(view.placement);
        m_viewer.Frame();
        int32_t w = 0, h = 0;
        std::vector<uint8_t> pixels = m_viewer.ReadPixels(&w, &h);
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        return pixels;
    }

    // A shadow under the first courtyard crate, cast along the sun, in the
    // viewer's scene; null when the level has no object.
    W3dShadow* AddCrateShadow()
    {
        const std::vector<W3dNode*>& objects = m_viewer.GetLevel()->GetObjects();
        W3dNode* root = m_viewer.GetCamera()->GetScene()->GetRootNode();
        W3dShadow* shadow = W3dShadow::Create();
        if (objects.empty() || !shadow)
            return nullptr;
        root->AddChild(shadow);
        // Depth 140: the ground under the crate lies at about 0.6 of the reach.
        shadow->Setup(BkRef(objects[0]), kit::V3d{0.45f, -0.8f, 0.4f}, 255, 140.0f, 200, 256);
        return shadow;
    }
    static void RemoveShadow(W3dShadow* shadow)
    {
        if (shadow && shadow->GetParent())
            shadow->GetParent()->RemoveChild(shadow);
    }

    // The sample hero in the courtyard, facing the first view.
    static levelview::CharacterPlacement Hero(std::vector<std::string> animations)
    {
        levelview::CharacterPlacement hero;
        hero.object = "ID_VAREK_PRS";
        hero.animations = std::move(animations);
        hero.position = kit::V3d{600.0f, 0.0f, 500.0f};
        hero.heading = 225.0f;
        return hero;
    }

    levelview::Viewer m_viewer;
    std::string m_output;
};

// Above the first courtyard crate, looking down at it from the north-west,
// where the sun casts its shadow.
const View kCrateView = {"crate", {{1000.0f, 300.0f, 800.0f}, 225.0f, -40.0f}, false};

TEST_F(LevelView, ThePvsIsGeneratedOnceAndCullsSectorsFromEveryPlacement)
{
    BkEnvironment::SetBool("DO_GENERATE_PVS_IF_NO_PVS_IS_PRESENT", 1);
    OpenOn(std::make_unique<gl::HeadlessDevice>());
    EXPECT_NE(m_output.find("generating PVS ... :  100 % done"), std::string::npos) << m_output;
    EXPECT_EQ(m_output.find("There are no lights in this level"), std::string::npos);

    // The saved world carries the PVS: the next load uses it and generates nothing.
    ReopenHeadless();
    EXPECT_EQ(m_output.find("generating PVS"), std::string::npos) << m_output;
    W3dWorld* world = m_viewer.GetLevel()->GetWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(world->IsPVSActive(), 1);

    WRenderer* renderer = WRenderer::Get();
    for (const View& view : kViews) {
        m_viewer.Place(view.placement);
        renderer->ClearScreen();
        renderer->RenderCamera();
        const BkUInt32 frustum = renderer->GetSectorsInFrustum();
        const BkUInt32 pvs = renderer->GetSectorsInPvs();
        // The sector the eye is in is always seen from there.
        kit::WorldSector* here = W3dFindSectorAtPoint(m_viewer.GetLevel(), view.placement.eye);
        ASSERT_NE(here, nullptr) << view.name;
        EXPECT_TRUE(kit::PvsSectorVisible(here)) << view.name;
        EXPECT_GE(pvs, 1u) << view.name;
        EXPECT_LE(pvs, frustum) << view.name;
        if (view.cullsSectors) {
            EXPECT_LT(pvs, frustum) << view.name << ": sectors hidden from the eye's sector are not drawn";
        }
        renderer->ShowScreen();
        EXPECT_EQ(renderer->GetSectorsInFrustum(), 0u);
    }
    BkEnvironment::Erase("DO_GENERATE_PVS_IF_NO_PVS_IS_PRESENT");
}

TEST_F(LevelView, ALockedCullingPositionIsWhereThePvsSeesFrom)
{
    BkEnvironment::SetBool("DO_GENERATE_PVS_IF_NO_PVS_IS_PRESENT", 1);
    OpenOn(std::make_unique<gl::HeadlessDevice>());
    ReopenHeadless();  // the saved world carries the PVS
    BkEnvironment::Erase("DO_GENERATE_PVS_IF_NO_PVS_IS_PRESENT");
    W3dWorld* world = m_viewer.GetLevel()->GetWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(world->IsPVSActive(), 1);

    // The camera stays in the courtyard; the culling position is in room A.
    const View& camera = kViews[0];
    const kit::V3d room = kViews[1].placement.eye;
    kit::WorldSector* cameraSector = W3dFindSectorAtPoint(m_viewer.GetLevel(), camera.placement.eye);
    kit::WorldSector* roomSector = W3dFindSectorAtPoint(m_viewer.GetLevel(), room);
    ASSERT_NE(cameraSector, nullptr);
    ASSERT_NE(roomSector, nullptr);
    ASSERT_NE(cameraSector, roomSector);

    WRenderer* renderer = WRenderer::Get();
    struct Step {
        const char* what;
        BkInt32 locked;
        kit::WorldSector* seenFrom;
    };
    const Step steps[] = {
        {"unlocked", 0, cameraSector},
        {"locked", 1, roomSector},
        {"unlocked again", 0, cameraSector},
    };
    renderer->SetPvsCullingPosition(room);
    m_viewer.Place(camera.placement);
    for (const Step& s : steps) {
        renderer->SetPvsCameraPositionLocked(s.locked);
        renderer->ClearScreen();
        renderer->RenderCamera();
        EXPECT_EQ(kit::PvsViewSector(world->GetKitWorld()), s.seenFrom->Index()) << s.what;
        renderer->ShowScreen();
    }
    renderer->SetPvsCameraPositionLocked(0);
}

TEST_F(LevelView, TheOpenGlPicturesMatchTheSoftwareRendering)
{
    if (host::IsHeadless())
        GTEST_SKIP() << "no display";
    std::vector<std::vector<uint8_t>> soft;
    OpenOn(std::make_unique<gl::HeadlessDevice>());
    for (const View& view : kViews)
        soft.push_back(Picture(view));
    m_viewer.Close();
    kit::RemoveDevice();

    ASSERT_TRUE(host::Get().HasWindow() || host::Get().CreateMainWindow("level test", kWidth, kHeight, true));
    OpenOn(gl::CreateDeviceForHost());
    for (size_t i = 0; i < std::size(kViews); ++i) {
        const std::vector<uint8_t> hard = Picture(kViews[i]);
        ASSERT_EQ(hard.size(), soft[i].size());
        // Sky, lit walls, props: most pixels agree closely; edges and
        // texture filtering differ between the two rasterisers.
        const testscene::Comparison c = testscene::Compare(soft[i], hard, 24);
        if (c.matching < 0.95) {
            testscene::WritePpm(Artefact(std::string("level_") + kViews[i].name + "_soft.ppm").c_str(), soft[i],
                                kWidth, kHeight);
            testscene::WritePpm(Artefact(std::string("level_") + kViews[i].name + "_gl.ppm").c_str(), hard, kWidth,
                                kHeight);
        }
        EXPECT_GE(c.matching, 0.95) << kViews[i].name << ": worst " << c.worst;
    }
}

TEST_F(LevelView, AShadowUnderACrateMatchesTheSoftwareRendering)
{
    if (host::IsHeadless())
        GTEST_SKIP() << "no display";
    OpenOn(std::make_unique<gl::HeadlessDevice>());
    const std::vector<uint8_t> plain = Picture(kCrateView);
    W3dShadow* shadow = AddCrateShadow();
    ASSERT_NE(shadow, nullptr);
    const std::vector<uint8_t> soft = Picture(kCrateView);
    EXPECT_GT(shadow->GetVertexCount(), 0);
    RemoveShadow(shadow);
    // The shadow darkens a patch of the courtyard, and nothing else.
    int darker = 0, lighter = 0;
    for (size_t i = 0; i + 3 < soft.size(); i += 4) {
        const int before = plain[i] + plain[i + 1] + plain[i + 2];
        const int after = soft[i] + soft[i + 1] + soft[i + 2];
        darker += after < before - 60 ? 1 : 0;
        lighter += after > before + 3 ? 1 : 0;
    }
    EXPECT_GT(darker, 300);
    EXPECT_EQ(lighter, 0);
    m_viewer.Close();
    kit::RemoveDevice();

    ASSERT_TRUE(host::Get().HasWindow() || host::Get().CreateMainWindow("level test", kWidth, kHeight, true));
    OpenOn(gl::CreateDeviceForHost());
    shadow = AddCrateShadow();
    ASSERT_NE(shadow, nullptr);
    const std::vector<uint8_t> hard = Picture(kCrateView);
    RemoveShadow(shadow);
    ASSERT_EQ(hard.size(), soft.size());
    const testscene::Comparison c = testscene::Compare(soft, hard, 24);
    if (c.matching < 0.95 || std::getenv("TEST_KEEP_IMAGES")) {
        testscene::WritePpm(Artefact("level_crate_shadow_plain.ppm").c_str(), plain, kWidth, kHeight);
        testscene::WritePpm(Artefact("level_crate_shadow_soft.ppm").c_str(), soft, kWidth, kHeight);
        testscene::WritePpm(Artefact("level_crate_shadow_gl.ppm").c_str(), hard, kWidth, kHeight);
    }
    EXPECT_GE(c.matching, 0.95) << "worst " << c.worst;
}

// From the south wall, looking north and down at the grass bed of billboards.
const View kBedView = {"bed", {{1550.0f, 250.0f, 30.0f}, 0.0f, -35.0f}, false};

TEST_F(LevelView, TheGeneratorScattersBillboardsOverTheBedsAndTheyAreDrawn)
{
    OpenOn(std::make_unique<gl::HeadlessDevice>());
    const std::vector<uint8_t> bare = Picture(kBedView);
    testing::internal::CaptureStdout();
    BkCommandRegistry::Instance()->ExecuteLine("generateBillboardsAroundAt 0 0 0");
    testing::internal::GetCapturedStdout();
    W3dNode* root = m_viewer.GetCamera()->GetScene()->GetRootNode();
    int billboards = 0;
    for (W3dNode* node : root->GetChildren()) {
        auto* billboard = BkCast<W3dBillboard>(node);
        if (!billboard)
            continue;
        ++billboards;
        // 25 above the ground under the bed's top (the courtyard floor, a
        // centimetre lower, or the top itself).
        const float y = billboard->GetFrame()->GetMatrix()->pos.y;
        EXPECT_GE(y, 24.99f);
        EXPECT_LE(y, 26.01f);
    }
    // The grass bed's 56 triangles and the corner bed's two, one billboard each.
    EXPECT_EQ(billboards, 58);
    const std::vector<uint8_t> grown = Picture(kBedView);
    int changed = 0;
    for (size_t i = 0; i + 3 < grown.size(); i += 4)
        changed += std::abs(grown[i] - bare[i]) + std::abs(grown[i + 1] - bare[i + 1]) > 30 ? 1 : 0;
    EXPECT_GT(changed, 200);
    if (std::getenv("TEST_KEEP_IMAGES"))
        testscene::WritePpm(Artefact("level_billboards.ppm").c_str(), grown, kWidth, kHeight);
}

// The sample hero stands in the courtyard in front of the first view: drawn
// at the middle level of detail (about 430 units away), breathing.
TEST_F(LevelView, TheHeroStandsInTheCourtyard)
{
    OpenOn(std::make_unique<gl::HeadlessDevice>());
    const std::vector<uint8_t> empty = Picture(kViews[0]);
    std::string error;
    ASSERT_TRUE(m_viewer.AddCharacter(Hero({"ID_VAREK_USTR_STAND_ANM"}), &error)) << error;
    const std::vector<uint8_t> standing = Picture(kViews[0]);
    ASSERT_EQ(standing.size(), empty.size());
    // The hero covers pixels in the middle of the picture, from his feet to
    // his head.
    int changed = 0, top = kHeight, bottom = -1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const size_t i = size_t(y * kWidth + x) * 4;
            if (std::abs(int(standing[i]) - int(empty[i])) + std::abs(int(standing[i + 1]) - int(empty[i + 1])) +
                    std::abs(int(standing[i + 2]) - int(empty[i + 2])) > 30) {
                ++changed;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                EXPECT_NEAR(x, kWidth / 2, kWidth / 6) << y;
            }
        }
    EXPECT_GT(changed, 300);
    EXPECT_GT(bottom - top, kHeight / 5);
    RdSkeletonInstance* instance = m_viewer.GetCharacters()[0]->GetObject()->GetSkeletonInstance();
    EXPECT_EQ(instance->GetCurrentClump(), instance->GetLevels()[1]->GetClump());
    if (changed < 300 || std::getenv("TEST_KEEP_IMAGES"))
        testscene::WritePpm(Artefact("level_hero.ppm").c_str(), standing, kWidth, kHeight);
    // A second and a half later he has breathed.
    m_viewer.Advance(1.5f);
    EXPECT_NE(Picture(kViews[0]), standing);
}

// The hero plays his animations in turn, each for at least two seconds.
TEST_F(LevelView, TheHeroPlaysHisAnimationsInTurn)
{
    OpenOn(std::make_unique<gl::HeadlessDevice>());
    std::string error;
    ASSERT_TRUE(m_viewer.AddCharacter(Hero({"ID_VAREK_USTR_STAND_ANM", "ID_VAREK_USTR_STATIC_WALK_ANM"}), &error))
        << error;
    levelview::Character* hero = m_viewer.GetCharacters()[0];
    RdChannelManager* manager = hero->GetObject()->GetAnimController()->GetManager();
    std::vector<size_t> turns;
    for (int frame = 0; frame < 75; ++frame) {
        m_viewer.Advance(0.1f);
        Picture(kViews[0]);
        if (turns.empty() || turns.back() != hero->GetCurrent())
            turns.push_back(hero->GetCurrent());
        EXPECT_LE(manager->GetMixedChannels().size(), 2u) << frame;
    }
    // Stand (3 s), walk (2 s), stand again.
    EXPECT_EQ(turns, (std::vector<size_t>{0, 1, 0}));
}

// Mid-walk, on the OpenGL device against the software rendering.
TEST_F(LevelView, TheHeroMidWalkMatchesTheSoftwareRendering)
{
    if (host::IsHeadless())
        GTEST_SKIP() << "no display";
    auto midWalk = [this] {
        std::string error;
        EXPECT_TRUE(m_viewer.AddCharacter(Hero({"ID_VAREK_USTR_STATIC_WALK_ANM"}), &error)) << error;
        Picture(kViews[0]);  // the walk starts
        m_viewer.Advance(0.25f);
        return Picture(kViews[0]);
    };
    OpenOn(std::make_unique<gl::HeadlessDevice>());
    const std::vector<uint8_t> empty = Picture(kViews[0]);
    const std::vector<uint8_t> soft = midWalk();
    m_viewer.Close();
    kit::RemoveDevice();
    int covered = 0;
    for (size_t i = 0; i + 3 < soft.size(); i += 4)
        covered += std::abs(int(soft[i]) - int(empty[i])) + std::abs(int(soft[i + 1]) - int(empty[i + 1])) > 30;
    EXPECT_GT(covered, 300);

    ASSERT_TRUE(host::Get().HasWindow() || host::Get().CreateMainWindow("level test", kWidth, kHeight, true));
    OpenOn(gl::CreateDeviceForHost());
    const std::vector<uint8_t> hard = midWalk();
    ASSERT_EQ(hard.size(), soft.size());
    const testscene::Comparison c = testscene::Compare(soft, hard, 24);
    if (c.matching < 0.95 || std::getenv("TEST_KEEP_IMAGES")) {
        testscene::WritePpm(Artefact("level_hero_walk_soft.ppm").c_str(), soft, kWidth, kHeight);
        testscene::WritePpm(Artefact("level_hero_walk_gl.ppm").c_str(), hard, kWidth, kHeight);
    }
    EXPECT_GE(c.matching, 0.95) << "worst " << c.worst;
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: test_levelview <game folder>\n");
        return 2;
    }
    // A scratch copy of the game folder: the PVS is saved into its world file
    // and texture dictionaries land in it.
    const fs::path game = fs::absolute(argv[1]);
    const fs::path scratch = fs::temp_directory_path() / ("levelview_test." + std::to_string(getpid()));
    std::error_code ec;
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch);
    fs::copy(game / "resource.dat", scratch / "resource.dat");
    fs::copy(game / "levels", scratch / "levels", fs::copy_options::recursive);
    fs::copy(game / "fonts", scratch / "fonts", fs::copy_options::recursive, ec);
    fs::copy(game / "effects", scratch / "effects", fs::copy_options::recursive, ec);
    fs::copy(game / "characters", scratch / "characters", fs::copy_options::recursive, ec);
    fs::current_path(scratch);
    const int result = RUN_ALL_TESTS();
    fs::current_path(game);
    fs::remove_all(scratch, ec);
    return result;
}
