/*
 * Takes WRenderer through its life on a headless device: choosing a video mode, opening, drawing
 * frames, failing, shutting down and starting again. Results are read from the status bits, the
 * captured start-up text, the settings Init writes back and the device's log. The kit and its
 * device are shared by the whole process, so the fixture installs a new device before a start and
 * takes it away after the renderer has shut down. The last tests need no open renderer: they use a
 * merely constructed one to check the upkeep of registered frames and the client list.
 */
#include "wrenderer.h"

#include "w3dlevel.h"
#include "wanimatedmaterial.h"
#include "white_testutil.h"
#include "wscene.h"

#include "gl/headless.h"
#include "host/host.h"
#include "kit/device.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// Each test gets a fresh device, settings for 800 x 600 at 32 bits with a 16-bit depth buffer, and
// a renderer that is not yet started, so a test can change the settings or make the device fail
// before calling InitQuietly.
class RendererTest : public testing::Test {
protected:
    void SetUp() override
    {
        // An earlier test may have left the kit running or a step set to fail; both would carry
        // over into this one.
        kit::Terminate();
        kit::ClearStepFailures();
        auto device = std::make_unique<gl::HeadlessDevice>();
        // The plain pointer has to be taken before the move below, which leaves `device` empty.
        m_device = device.get();
        kit::InstallDevice(std::move(device));
        m_settings.m_modeWidth = 800;
        m_settings.m_modeHeight = 600;
        m_settings.m_colorDepth = 32;
        m_settings.m_zDepth = 16;
    }
    void TearDown() override
    {
        // Taken down in the reverse order of the start: the renderer lets go of the kit, the kit
        // terminates, and the device goes last. This also runs after tests that have already shut
        // down, so a second Shutdown must be harmless.
        m_renderer.Shutdown();
        kit::Terminate();
        kit::ClearStepFailures();
        kit::RemoveDevice();
    }

    // Init with standard output captured.
    std::string InitQuietly()
    {
        testing::internal::CaptureStdout();
        m_renderer.Init(m_settings);
        return testing::internal::GetCapturedStdout();
    }

    // Owned by the kit once installed; kept here to make the device fail and to read its logs.
    gl::HeadlessDevice* m_device = nullptr;
    // Init writes the mode it settled on back into this object, which the video mode tests check.
    WVideoModeSettings m_settings;
    WRenderer m_renderer;
};

// The program reaches its renderer through WRenderer::Get(), and so do the
// scene hooks: nodes joining a scene register their frames with it. A
// shutdown releases the registered scenes while the hooks still work, so the
// frames leave with their nodes, and forgets the frame set; the next start,
// whose first frame re-orthonormalises frames, never touches a freed one.
TEST_F(RendererTest, RestartWithALiveRegisteredScene)
{
    // This is the singleton and not the fixture's m_renderer, because the scene hooks look the
    // renderer up through Get().
    WRenderer* renderer = WRenderer::Instance();
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(renderer, WRenderer::Get());
    auto start = [&] {
        testing::internal::CaptureStdout();
        renderer->Init(m_settings);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(renderer->GetStatus(), 1u);
    };
    // The greater corner comes first, then the lesser one.
    const kit::BBox box{{100, 100, 100}, {-100, -100, -100}};

    start();
    auto* scene = new WScene();
    renderer->RegisterScene(scene);  // the renderer holds its only reference
    scene->SetLevel(new W3dLevel(box));
    scene->GetRootNode()->AddChild(whitetest::TestNode::Create("n"));
    EXPECT_EQ(renderer->GetFrameCount(), 2u) << "the root's frame and the node's";
    renderer->ShowScreen();
    // Releases the scene's only reference, so `scene` must not be used from here on.
    renderer->Shutdown();
    EXPECT_EQ(renderer->GetFrameCount(), 0u);
    start();
    renderer->ShowScreen();
    EXPECT_EQ(renderer->GetFrameCount(), 0u);
    renderer->Shutdown();
}

TEST_F(RendererTest, OpensTheWantedModeAndNamesTheMachine)
{
    EXPECT_EQ(m_renderer.GetStatus(), WRenderer::kStatusCreated);
    const std::string out = InitQuietly();
    EXPECT_EQ(m_renderer.GetStatus(), 1u);
    EXPECT_EQ(kit::State(), kit::EngineState::Started);
    // Matched exactly as the renderer prints it, spelling included; the tests below look for the
    // same text to tell whether the first pass found a mode.
    EXPECT_EQ(out.find("User selected video mode has not been founded"), std::string::npos);
    EXPECT_NE(out.find("\t0 800 600 32 Windowed Not-interlaced No-FF-interlaced No-FSAA0 No-FSAA1\n"), std::string::npos);
    EXPECT_NE(out.find("\nTexture video memory : 67108864\n\n"), std::string::npos);

    const std::string& id = m_renderer.GetMachineId();
    // Just the end of the id is compared: the device's name and figures, then the mode as
    // width*height*depth.
    const std::string tail = "headless_Vantrel software device_1.0-0-0-0-0_800*600*32_0";
    // Without this check an id shorter than the tail would make the subtraction below wrap round,
    // and substr would throw.
    ASSERT_GE(id.size(), tail.size());
    EXPECT_EQ(id.substr(id.size() - tail.size()), tail);
    EXPECT_EQ(WRenderer::HashMachineId(id), m_renderer.GetMachineIdHash());
    // h = 5h + c with signed characters.
    EXPECT_EQ(WRenderer::HashMachineId("ab"), 5u * 'a' + 'b');
    // As a signed character 0xff is -1, which becomes 0xffffffff; taken as unsigned it would give
    // 255.
    EXPECT_EQ(WRenderer::HashMachineId("\xff"), 0xffffffffu);

    // The display starts black: one frame was shown.
    EXPECT_GE(m_device->ShowCount(), 1);
    // The animated materials' manager lives while the renderer is open.
    ASSERT_NE(m_renderer.GetAnimatedMaterials(), nullptr);
    EXPECT_EQ(WAnimatedMaterialManager::Get(), m_renderer.GetAnimatedMaterials());

    m_renderer.Shutdown();
    EXPECT_EQ(m_renderer.GetAnimatedMaterials(), nullptr);
    EXPECT_EQ(WAnimatedMaterialManager::Get(), nullptr);
    EXPECT_EQ(kit::State(), kit::EngineState::Terminated);
    // Only the open bit is checked here, not what else the status holds.
    EXPECT_EQ(m_renderer.GetStatus() & 1u, 0u);
    m_renderer.Shutdown();  // nothing left to do
}

TEST_F(RendererTest, FailedStartsAccumulateTheirCodesUntilOneSucceeds)
{
    struct Case {
        const char* what;
        std::function<void(bool)> fail;
        BkUInt32 code;
    };
    // The rows follow the order of the start, and each has a bit of its own, so after the fifth
    // failure the status is the created bit together with 4 + 8 + 16 + 32 + 64 = 124. The refused
    // depth pair must match the 32 and 16 set in SetUp, or that start would succeed.
    const Case cases[] = {
        {"engine start-up", [](bool on) { kit::SetStepFailure(kit::Step::Init, on); }, 4},
        {"plug-in", [](bool on) { kit::SetStepFailure(kit::Step::AttachPvs, on); }, 8},
        {"open", [this](bool on) { m_device->FailOpen(on); }, 16},
        {"start", [this](bool on) { m_device->FailStart(on); }, 32},
        {"depth buffer", [this](bool on) { on ? m_device->RefuseDepthPair(32, 16) : m_device->ClearRefusals(); }, 64},
    };
    BkUInt32 expected = WRenderer::kStatusCreated;
    for (const Case& c : cases) {
        // The fault is switched on for a single try, so every try fails at exactly one step and
        // adds one bit.
        c.fail(true);
        InitQuietly();
        c.fail(false);
        expected |= c.code;
        EXPECT_EQ(m_renderer.GetStatus(), expected) << c.what;
        EXPECT_EQ(kit::State(), kit::EngineState::Terminated) << c.what;
        // It leaves the codes alone too, as the next round still expects the earlier bits.
        m_renderer.Shutdown();  // does nothing after a failure
    }
    InitQuietly();
    // Success replaces the whole status: the created bit and all the failure codes are gone.
    EXPECT_EQ(m_renderer.GetStatus(), 1u);
}

TEST_F(RendererTest, NoModeOfTheWantedDepthFails)
{
    // Neither pass can help here, as the second one gives up the size but still insists on the
    // colour depth.
    m_settings.m_colorDepth = 8;
    const std::string out = InitQuietly();
    EXPECT_EQ(m_renderer.GetStatus(), WRenderer::kStatusCreated | WRenderer::kStatusVideoMode);
    EXPECT_NE(out.find("User selected video mode has not been founded\n"), std::string::npos);
}

TEST_F(RendererTest, SecondPassTakesTheFirstModeOfTheDepthAndFlags)
{
    // No mode has this size, so the first pass finds nothing. The second looks at depth and flags
    // alone and takes the first 16-bit full-screen mode, 640 x 480.
    m_settings.m_modeWidth = 999;
    m_settings.m_modeHeight = 777;
    m_settings.m_colorDepth = 16;
    m_settings.m_flags = WVideoModeSettings::kFullScreen;
    const std::string out = InitQuietly();
    EXPECT_EQ(m_renderer.GetStatus(), 1u);
    EXPECT_NE(out.find("User selected video mode has not been founded\nSet the first available video mode with the "
                       "correct\ncolor depth and flags \n"),
              std::string::npos);
    EXPECT_EQ(m_settings.m_modeWidth, 640);
    EXPECT_EQ(m_settings.m_modeHeight, 480);
    EXPECT_EQ(m_settings.m_windowWidth, 640);  // full screen: the window follows
    EXPECT_EQ(m_settings.m_windowHeight, 480);
    EXPECT_NE(out.find(" 640 480 16 FullScreen "), std::string::npos);
}

// In a window, any size the desktop holds is there: the one windowed mode
// (the desktop, 1024 x 768) takes the wanted 800 x 600 in the first pass, the
// settings keep that size and the window is given it.
TEST_F(RendererTest, AWindowTakesAnySizeTheDesktopHolds)
{
    m_device->SetVideoModes({{1024, 768, 32, 0}, {1024, 768, 32, kit::VideoModeFullScreen}});
    host::Backend& host = host::Get();
    // A window may be there already from elsewhere in the process; the test makes one only if it
    // is missing and destroys only the one it made.
    const bool hadWindow = host.HasWindow();
    if (!hadWindow)
        ASSERT_TRUE(host.CreateMainWindow("test", 640, 480, true));
    // Deliberately not the wanted mode's size, so the 800 x 600 found below can only have come
    // from Init.
    m_settings.m_windowWidth = 640;
    m_settings.m_windowHeight = 480;
    const std::string out = InitQuietly();
    EXPECT_EQ(m_renderer.GetStatus(), 1u);
    EXPECT_EQ(out.find("User selected video mode has not been founded"), std::string::npos) << out;
    EXPECT_NE(out.find("\t0 800 600 32 Windowed "), std::string::npos) << out;
    EXPECT_EQ(m_settings.m_modeWidth, 800);
    EXPECT_EQ(m_settings.m_modeHeight, 600);
    EXPECT_EQ(m_settings.m_windowWidth, 800);
    EXPECT_EQ(m_settings.m_windowHeight, 600);
    host::Rect r;
    ASSERT_TRUE(host.GetWindowRect(r));
    EXPECT_EQ(r.Width(), 800);
    EXPECT_EQ(r.Height(), 600);
    m_renderer.Shutdown();

    // Larger than the desktop: the second pass takes the desktop's size.
    m_settings.m_modeWidth = 1280;
    // 1280 x 1024 exceeds the 1024 x 768 desktop both ways, so the first pass has to refuse it.
    m_settings.m_modeHeight = 1024;
    const std::string larger = InitQuietly();
    EXPECT_NE(larger.find("User selected video mode has not been founded"), std::string::npos);
    EXPECT_EQ(m_settings.m_modeWidth, 1024);
    EXPECT_EQ(m_settings.m_modeHeight, 768);
    if (!hadWindow)
        host.DestroyMainWindow();
}

TEST_F(RendererTest, PrintLinesWrapAndTheVertexPoolHasItsLimit)
{
    InitQuietly();
    char* first = m_renderer.NextPrintLine();
    std::strcpy(first, "first");
    for (int i = 1; i < 45; ++i)
        m_renderer.NextPrintLine();
    char* wrapped = m_renderer.NextPrintLine();  // the 46th line
    EXPECT_EQ(wrapped, first);
    std::strcpy(wrapped, "forty-sixth");
    EXPECT_STREQ(m_renderer.GetPrintLine(0), "forty-sixth");

    EXPECT_NE(m_renderer.AllocFrameVertices(1000), nullptr);
    // The first request used the whole pool of 1000. One that does not fit gets null and is not
    // counted, so the total below stays at 1000.
    EXPECT_EQ(m_renderer.AllocFrameVertices(1), nullptr);
    EXPECT_EQ(m_renderer.GetUsedFrameVertices(), 1000u);

    m_renderer.ClearScreen();
    // Showing the frame starts the per-frame stores afresh: the line counter returns to 0, the
    // line texts are emptied and the vertex pool is free again.
    m_renderer.ShowScreen();
    EXPECT_EQ(m_renderer.GetPrintLineCounter(), 0);
    EXPECT_STREQ(m_renderer.GetPrintLine(0), "");
    EXPECT_EQ(m_renderer.GetUsedFrameVertices(), 0u);
    char* a = static_cast<char*>(m_renderer.AllocFrameVertices(2));
    char* b = static_cast<char*>(m_renderer.AllocFrameVertices(1));
    // Allocations lie directly one after another: two vertices take 88 bytes, so 44 each.
    EXPECT_EQ(b - a, 88);
}

TEST_F(RendererTest, AFrameClearsAndShowsTheMainCamera)
{
    InitQuietly();
    m_renderer.ClearScreen();
    m_renderer.ShowScreen();
    const auto& shown = m_device->ShownLog();
    ASSERT_FALSE(shown.Entries().empty());
    // Clear to opaque black, then the update that clears the depth buffer
    // for the 2D layer, then the flip.
    std::string text = shown.Describe();
    size_t at = 0;
    for (const char* step : {"clear ", "argb ff000000 flags 3", "begin update", "argb ff000000 flags 2", "end update",
                             "show ", "flags 1"}) {
        // The search goes on from the previous match, so the steps must appear in this order,
        // though other entries may stand between them.
        at = text.find(step, at);
        ASSERT_NE(at, std::string::npos) << step << "\n" << text;
    }
}

}  // namespace

namespace {

float Dot(const kit::V3d& a, const kit::V3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST(RendererFrames, EveryFrameIsCorrectedOnceOverACycleKeepingItsScale)
{
    kit::Terminate();
    ASSERT_TRUE(kit::Init(nullptr, 0));
    WRenderer renderer;
    std::vector<kit::Frame*> frames;
    // Here right · up = 0.1 + 0.2 = 0.3, so the axes are not at right angles, while `at` has
    // length 2. That length is the scale the correction has to give the other two axes.
    auto skew = [](kit::Frame* f) {
        kit::Matrix* m = f->GetMatrix();
        m->right = {1, 0.2f, 0};
        m->up = {0.1f, 1, 0};
        m->at = {0, 0, 2};
    };
    for (int i = 0; i < 128; ++i) {
        frames.push_back(kit::Frame::Create());
        skew(frames.back());
        renderer.RegisterFrame(frames.back());
    }
    renderer.RegisterFrame(frames[0]);  // no duplicates
    EXPECT_EQ(renderer.GetFrameCount(), 128u);

    auto corrected = [](kit::Frame* f) {
        const kit::Matrix* m = f->GetMatrix();
        // A dot product of 0 means a right angle, and an axis times itself gives its squared
        // length, so scale 2 shows as 4. A freshly skewed frame fails on both counts, with 0.3 and
        // 1.04.
        return std::fabs(Dot(m->right, m->up)) < 1e-4f && std::fabs(Dot(m->right, m->at)) < 1e-4f &&
               std::fabs(Dot(m->right, m->right) - 4.0f) < 1e-3f && std::fabs(Dot(m->up, m->up) - 4.0f) < 1e-3f;
    };
    // The first cycle reaches every frame.
    for (int i = 0; i < 128; ++i)
        renderer.OrthonormaliseFrames(128);
    for (kit::Frame* f : frames)
        EXPECT_TRUE(corrected(f));

    // In the steady cycle each call corrects exactly one frame.
    for (kit::Frame* f : frames)
        skew(f);
    // All frames were skewed again, so after call n exactly n must be right. A call that corrected
    // two would put the count ahead, and one that repeated a frame or did nothing would leave it
    // behind.
    for (int call = 1; call <= 128; ++call) {
        renderer.OrthonormaliseFrames(128);
        int count = 0;
        for (kit::Frame* f : frames)
            count += corrected(f) ? 1 : 0;
        ASSERT_EQ(count, call) << "call " << call;
    }

    // Removing frames keeps the set consistent, absent ones are ignored.
    renderer.UnregisterFrame(frames[5]);
    renderer.UnregisterFrame(frames[5]);
    EXPECT_EQ(renderer.GetFrameCount(), 127u);
    // More than two cycles of 128 over a set of 127, so the walk has to cope with a set smaller
    // than its cycle and pass its end more than once.
    for (int i = 0; i < 300; ++i)
        renderer.OrthonormaliseFrames(128);
    for (kit::Frame* f : frames) {
        // Unregistered before it is destroyed, so the renderer never holds a freed frame. For
        // frames[5], already taken out above, this does nothing.
        renderer.UnregisterFrame(f);
        f->Destroy();
    }
    EXPECT_EQ(renderer.GetFrameCount(), 0u);
    renderer.OrthonormaliseFrames(128);  // an empty set does nothing
    kit::Terminate();
}

}  // namespace

namespace {

// Does nothing and answers 1; the test compares only the clients' addresses and never renders.
struct NullClient : WRenderClient {
    BkInt32 Update() override { return 1; }
    BkInt32 PreRender() override { return 1; }
    BkInt32 RenderParticles() override { return 1; }
};

TEST(RendererClients, RemoveTakesEveryOccurrence)
{
    WRenderer renderer;
    NullClient a, b;
    renderer.AddRenderClient(&a);
    renderer.AddRenderClient(&b);
    renderer.AddRenderClient(&a);
    // The list goes from a, b, a to b alone: a client added twice needs just one removal, which
    // matters if it is about to be destroyed.
    renderer.RemoveRenderClient(&a);
    EXPECT_EQ(renderer.GetRenderClients(), (std::vector<WRenderClient*>{&b}));
    renderer.RemoveRenderClient(&a);  // absent: nothing
    EXPECT_EQ(renderer.GetRenderClients().size(), 1u);
}

}  // namespace
