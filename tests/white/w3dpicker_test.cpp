// The picker over a small world on the headless device: nodes picked through
// a viewport covering the right half of the screen, re-picks, empty picks,
// owners that are not scene nodes, nodes destroyed while picked or during the
// walk that shows them, and the whole step from the DO_PICK command and the
// cursor.
#include "collision_testutil.h"

#include "bkapplication.h"
#include "bkcontrolermanager.h"
#include "bkinputcommand.h"
#include "bkmousedevice.h"
#include "w3dbase.h"
#include "w3dcamera.h"
#include "w3dpicker.h"
#include "wviewport.h"

#include "gl/headless.h"
#include "host/headless.h"
#include "host/host.h"
#include "kit/camera.h"
#include "kit/device.h"
#include "kit/renderstate.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using collisiontest::Soup;
using whitetest::TestNode;

class TestApplication : public BkApplication {};

// A node that runs a function when it shows its selection.
class ShowingNode : public W3dNode {
public:
    ShowingNode() : m_frame(kit::Frame::Create()) {}
    ~ShowingNode() override
    {
        RemoveAllChildren();
        m_frame->Destroy();
    }
    const kit::Sphere* GetBoundingSphere() override { return nullptr; }
    kit::Frame* GetFrame() override { return m_frame; }
    void ShowSelected() override
    {
        if (onShow)
            onShow();
        W3dNode::ShowSelected();
    }
    std::function<void()> onShow;
    kit::Frame* m_frame;
};

class Picking : public collisiontest::CollisionTest {
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        auto device = std::make_unique<gl::HeadlessDevice>();
        device->SetRasterise(false);
        gl::HeadlessDevice* d = device.get();
        kit::InstallDevice(std::move(device));
        ASSERT_TRUE(d->Open(nullptr));
        ASSERT_TRUE(d->SetVideoMode(0));
        ASSERT_TRUE(d->Start());
        m_application.m_displaySettings.m_windowWidth = 800;
        m_application.m_displaySettings.m_windowHeight = 600;
        Soup floor;
        floor.Floor(-1000, -1000, 1000, 1000, -500.0f, 1);
        UseWorld(floor);

        WVideoModeSettings s;
        s.m_windowWidth = 800;
        s.m_windowHeight = 600;
        s.m_colorDepth = 32;
        s.m_zDepth = 24;
        m_viewport = WViewport::Create(s);
        ASSERT_NE(m_viewport, nullptr);
        BkRefCounted::AddRef(m_viewport);
        m_camera = W3dCamera::Create(m_viewport, kit::Rgba{0, 0, 0, 255});
        ASSERT_NE(m_camera, nullptr);
        BkRefCounted::AddRef(m_camera);
        // The lens of the game's camera actors.
        m_camera->GetKitCamera()->SetNearClip(10.0f);
        m_camera->GetKitCamera()->SetFarClip(50000.0f);
        m_camera->SetScene(Scene());  // the kit camera joins the world
        ASSERT_EQ(m_camera->GetKitCamera()->GetWorld(), CurrentWorld());
        m_picker.SetCamera(BkRef(m_camera));
    }
    void TearDown() override
    {
        m_picker.ClearPickedNodes();
        m_picker.SetCamera(BkRef());
        if (m_camera) {
            m_camera->ClearScene();
            BkRefCounted::Release(m_camera);
        }
        if (m_viewport)
            BkRefCounted::Release(m_viewport);
        CollisionTest::TearDown();
        kit::RenderStatesReset();
        kit::RemoveDevice();
    }

    // A cube of half side 10, straight ahead of the camera at distance z and
    // to the side by x (the camera looks along +z; its right vector is +x,
    // shown on the screen's left).
    TestNode* Cube(const char* name, float x, float z)
    {
        Soup cube;
        cube.Box({-10, -10, -10}, {10, 10, 10}, 1);
        return Node(name, cube, {x, 0, z});
    }
    std::vector<W3dNode*> Picked()
    {
        std::vector<W3dNode*> out;
        for (BkRef& ref : m_picker.GetPickedNodes())
            out.push_back(static_cast<W3dNode*>(ref.Get()));
        return out;
    }

    TestApplication m_application;
    WViewport* m_viewport = nullptr;
    W3dCamera* m_camera = nullptr;
    W3dPicker m_picker;
};

TEST_F(Picking, ThroughARightHalfViewport)
{
    m_viewport->SetPosition(0.5f, 0.0f);
    m_viewport->SetSize(0.5f, 1.0f);
    TestNode* ahead = Cube("ahead", 0, 200);
    TestNode* aside = Cube("aside", 100, 200);  // on the viewport's left

    struct Case {
        float x, y;
        std::vector<W3dNode*> picked;
        float relativeX;
    };
    const Case cases[] = {
        {200, 300, {}, -200},                 // the screen's left half: ignored
        {600, 300, {ahead}, 200},             // the viewport's centre
        {600, 300, {ahead}, 200},             // picked again: one entry
        {525, 300, {ahead, aside}, 125},
        {799, 5, {}, 399},                    // nothing there: the list empties
    };
    for (const Case& c : cases) {
        m_picker.PickAt(c.x, c.y);
        EXPECT_EQ(Picked(), c.picked) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(m_picker.GetPickPosition()[0], c.relativeX);
    }
    EXPECT_EQ(ahead->m_picked, 0);  // the empty pick cleared the flags
    EXPECT_EQ(aside->m_picked, 0);
}

TEST_F(Picking, AddingClearingAndDestroyedNodes)
{
    TestNode* a = Cube("a", 0, 200);
    auto* b = TestNode::Create("b");
    BkRefCounted::AddRef(b);
    EXPECT_EQ(m_picker.AddPickedNode(a), 0);
    EXPECT_EQ(a->m_picked, 1);
    EXPECT_EQ(a->m_pickColour.a, 255);
    EXPECT_EQ(m_picker.AddPickedNode(a), 1);
    EXPECT_EQ(m_picker.AddPickedNode(b), 0);
    EXPECT_EQ(Picked(), (std::vector<W3dNode*>{a, b}));
    // A picked node that dies leaves the list without being touched.
    BkRefCounted::Release(b);
    EXPECT_EQ(Picked(), (std::vector<W3dNode*>{a}));

    testing::internal::CaptureStdout();
    m_picker.DumpPickedNodes();
    const std::string dump = testing::internal::GetCapturedStdout();
    EXPECT_EQ(dump.rfind("\n\nStart of picked nodes info dump\n-------------------------------\n", 0), 0u) << dump;

    m_picker.ClearPickedNodes();
    EXPECT_EQ(a->m_picked, 0);
    EXPECT_TRUE(Picked().empty());
    EXPECT_EQ(m_picker.AddPickedNode(nullptr), 0);
    EXPECT_TRUE(Picked().empty());
}

TEST_F(Picking, OwnersThatAreNotNodesAndCamerasThatAreGone)
{
    TestNode* a = Cube("a", 0, 200);
    m_picker.PickAt(400, 300);
    ASSERT_EQ(Picked(), (std::vector<W3dNode*>{a}));
    // A billboard-like owner: a scene object that is not a node.
    W3dBase billboard;
    W3dSetAtomicOwner(a->m_atomics[0], &billboard);
    m_picker.PickAt(400, 300);
    EXPECT_EQ(Picked(), (std::vector<W3dNode*>{a}));  // unchanged
    W3dSetAtomicOwner(a->m_atomics[0], nullptr);
    m_picker.PickAt(400, 300);
    EXPECT_EQ(Picked(), (std::vector<W3dNode*>{a}));

    // The camera gone: the pick stops and forgets it.
    m_picker.SetCamera(BkRef());
    m_picker.PickAt(400, 300);
    EXPECT_EQ(m_picker.GetCamera().Object(), nullptr);
    EXPECT_EQ(Picked(), (std::vector<W3dNode*>{a}));
}

TEST_F(Picking, TheFrameStepShowsSelectionsAndPicksOnTheCommand)
{
    TestNode* a = Cube("a", 0, 200);
    TestNode* b = Cube("b", 100, 200);
    ASSERT_TRUE(host::Get().HasWindow() || host::Get().CreateMainWindow("Vantrel", 800, 600, true));
    host::headless::SetWindowOrigin(0, 0);
    BkControlerManager* input = BkControlerManager::Instance();
    ASSERT_NE(input, nullptr);
    input->PushContext("Picking");
    ASSERT_EQ(input->BindCommand(BkMouseDevice::kDeviceId, "DO_PICK", "VK_LBUTTON", BkInputEvent::DOWN, nullptr), 1);

    m_picker.CenterPickPosition();
    EXPECT_FLOAT_EQ(m_picker.GetPickPosition()[0], 400.0f);
    EXPECT_FLOAT_EQ(m_picker.GetPickPosition()[1], 300.0f);

    struct Frame {
        bool button;
        int32_t x, y;
        std::vector<W3dNode*> picked;
    };
    const Frame frames[] = {
        {false, 400, 300, {}},     // no command: nothing picked
        {true, 400, 300, {a}},
        {true, 250, 300, {a, b}},  // b is to the camera's right: on the screen's left
        {false, 10, 10, {a, b}},
        {true, 10, 10, {}},
    };
    for (const Frame& f : frames) {
        host::headless::SetKey(host::kVkLButton, f.button);
        host::headless::SetCursor(f.x, f.y);
        input->Update();
        Lines().clear();
        m_picker.Update();
        EXPECT_EQ(Picked(), f.picked) << f.x << "," << f.y;
    }
    // Each picked node shows its selection every frame.
    host::headless::SetKey(host::kVkLButton, false);
    input->Update();
    m_picker.PickAt(400, 300);
    Lines().clear();
    m_picker.Update();
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(LineText(0), "Selected : TestNode");

    // A node that releases another picked node, then empties the list,
    // while the walk shows it.
    auto* doomed = TestNode::Create("doomed");
    BkRefCounted::AddRef(doomed);
    auto* showing = new ShowingNode();
    showing->Init();
    BkRefCounted::AddRef(showing);
    m_picker.ClearPickedNodes();
    m_picker.AddPickedNode(showing);
    m_picker.AddPickedNode(doomed);
    showing->onShow = [&] { BkRefCounted::Release(doomed); };
    Lines().clear();
    m_picker.Update();
    EXPECT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Picked(), (std::vector<W3dNode*>{showing}));
    m_picker.AddPickedNode(a);
    showing->onShow = [&] { m_picker.ClearPickedNodes(); };
    Lines().clear();
    m_picker.Update();
    EXPECT_EQ(Lines().size(), 1u);
    EXPECT_TRUE(Picked().empty());
    showing->onShow = nullptr;
    BkRefCounted::Release(showing);
    input->PopContext("Picking");
    host::Get().DestroyMainWindow();
    host::headless::Reset();
}

}  // namespace
