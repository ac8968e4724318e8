// The camera render's order, read from the headless device's draw log: the
// sky (then a depth-only clear), the world's sectors with its atomics marking
// their nodes visible instead of drawing, pre-render, pass 0, pass 1 without
// depth writes, the render clients' particles; and a camera that has gone.
#include "level_testutil.h"
#include "scenenode_fixture.h"

#include "bkref.h"
#include "w3dcamera.h"
#include "w3dlevel.h"
#include "w3dobject.h"
#include "w3dplugins.h"
#include "w3drenderstate.h"
#include "w3dsky.h"
#include "w3dworld.h"
#include "wrenderer.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/world.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using leveltest::LevelTest;

// What happened, with the number of draws logged by then.
struct Event {
    std::string what;
    size_t draws;
    intptr_t zWrite;
};
std::vector<Event>& Events()
{
    static std::vector<Event> events;
    return events;
}
gl::HeadlessDevice*& Device()
{
    static gl::HeadlessDevice* device = nullptr;
    return device;
}
void Note(const char* what)
{
    intptr_t z = -1;
    W3dGetRenderState(kit::rsZWriteEnable, &z);
    Events().push_back({what, Device()->Log().Draws().size(), z});
}

// A node drawn in pass 1 whatever the world says.
class PassOneNode : public W3dNode {
public:
    PassOneNode()
    {
        m_frame = kit::Frame::Create();
        m_alwaysVisible = 1;
        m_renderPass = 1;
    }
    ~PassOneNode() override { m_frame->Destroy(); }
    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override { return m_frame; }
    void PreRender() override { Note("node prerender"); }
    void Render() override { Note("pass 1"); }
    kit::Frame* m_frame;
    kit::Sphere m_sphere{{0, 0, 0}, 1};
};

class LoggedClient : public WRenderClient {
public:
    BkInt32 Update() override { return Note("client update"), 1; }
    BkInt32 PreRender() override { return Note("client prerender"), 1; }
    BkInt32 RenderParticles() override { return Note("particles"), 1; }
};


class RenderCameraTest : public LevelTest {
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        // The renderer starts the kit afresh on a device of its own.
        kit::RemoveDevice();
        kit::Terminate();
        auto device = std::make_unique<gl::HeadlessDevice>();
        Device() = device.get();
        kit::InstallDevice(std::move(device));
        WVideoModeSettings settings;
        settings.m_windowWidth = settings.m_modeWidth = 320;
        settings.m_windowHeight = settings.m_modeHeight = 240;
        testing::internal::CaptureStdout();
        m_renderer.Init(settings);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(m_renderer.GetStatus(), 1u);
        Events().clear();
    }
    void TearDown() override
    {
        m_renderer.SetCurrentCamera(BkRef());
        m_renderer.Shutdown();
        kit::Terminate();
        LevelTest::TearDown();
    }

    // The room level with a sky, in a scene, seen by a camera inside it.
    void BuildScene()
    {
        WriteRoomWorld("ROOM_W3DWORLD", "room.wld");
        kit::Clump* dome = whitetest::TriangleClump({-1, -1, 2}, {1, -1, 2}, {0, 1, 2});
        {
            BkFileStream out;
            ASSERT_EQ(out.Open(Path("sky.clp").c_str(), "wb"), 1);
            ASSERT_EQ(W3dWriteClump(&out, dome), 1);
            out.Close();
        }
        dome->Destroy();
        Resources()->SetDescription("ROOM_W3DSKY", Path("sky.clp").c_str(), 0);
        WriteLevel("room.lev", {{3, {"ROOM_W3DWORLD"}}, {4, {"ROOM_W3DSKY"}}});
        std::string printed;
        m_level = LoadLevel("room.lev", &printed);
        ASSERT_NE(m_level->GetWorld(), nullptr) << printed;
        ASSERT_NE(m_level->GetSky(), nullptr) << printed;

        m_scene = new WScene();
        BkRefCounted::AddRef(m_scene);
        m_scene->SetLevel(m_level);
        m_object = W3dObject::Create();
        m_object->m_clump = whitetest::TriangleClump({150, 50, 300}, {250, 50, 300}, {200, 150, 300});
        W3dSetClumpOwner(m_object->m_clump, m_object);
        m_scene->GetRootNode()->AddChild(m_object);
        m_scene->GetRootNode()->AddChild(new PassOneNode());
        m_camera = W3dCamera::Create(m_renderer.GetViewport(), {0, 0, 0, 255});
        m_camera->GetKitCamera()->SetFarClip(5000.0f);
        m_camera->GetKitCamera()->SetNearClip(1.0f);
        m_camera->GetFrame()->GetMatrix()->pos = {200, 100, 20};
        m_camera->GetFrame()->UpdateObjects();
        m_scene->GetRootNode()->AddChild(m_camera);
        m_renderer.SetCurrentCamera(BkRef(m_camera));
    }
    void ReleaseScene()
    {
        m_scene->SetLevel(nullptr);
        BkRefCounted::Release(m_scene);
        BkRefCounted::Release(m_level);
    }

    WRenderer m_renderer;
    W3dLevel* m_level = nullptr;
    WScene* m_scene = nullptr;
    W3dObject* m_object = nullptr;
    W3dCamera* m_camera = nullptr;
};

size_t EventAt(const std::string& what)
{
    for (size_t i = 0; i < Events().size(); ++i)
        if (Events()[i].what == what)
            return i;
    ADD_FAILURE() << "no " << what;
    return 0;
}

TEST_F(RenderCameraTest, SkyWorldPreRenderPassesAndParticlesInOrder)
{
    BuildScene();
    LoggedClient client;
    m_renderer.AddRenderClient(&client);
    Device()->ClearLog();
    m_renderer.RenderCamera();
    m_renderer.RemoveRenderClient(&client);

    const gl::DrawLog& log = Device()->Log();
    const auto draws = log.Draws();
    ASSERT_GE(draws.size(), 4u) << log.Describe();
    // The sky is the first draw, followed by a depth-only clear.
    const gl::LogEntry* sky = draws[0];
    size_t skyIndex = 0, depthClear = 0;
    for (size_t i = 0; i < log.Size(); ++i) {
        if (&log[i] == sky)
            skyIndex = i;
        if (skyIndex && !depthClear && log[i].kind == gl::LogKind::Clear)
            depthClear = i;
    }
    EXPECT_GT(depthClear, skyIndex);
    EXPECT_EQ(log[depthClear].flags, 2) << "z buffer only";

    // Updates come first, then the world's sectors, then pre-render: by then
    // only the sky and the sectors were drawn, and the object was found
    // visible by the world render without being drawn there.
    const Event& update = Events()[EventAt("client update")];
    EXPECT_EQ(update.draws, 0u);
    const Event& pre = Events()[EventAt("client prerender")];
    const size_t worldDraws = pre.draws;
    EXPECT_GE(worldDraws, 2u) << "the sky and at least one sector";
    EXPECT_LT(EventAt("node prerender"), EventAt("client prerender")) << "nodes before clients";
    EXPECT_EQ(m_object->m_visible, 1);

    // Pass 0 draws the object; pass 1 follows without depth writes; the
    // particles come last, and depth writes are back on afterwards.
    const Event& pass1 = Events()[EventAt("pass 1")];
    EXPECT_EQ(pass1.draws, worldDraws + 1) << "the object, in pass 0";
    EXPECT_EQ(pass1.zWrite, 0);
    const Event& particles = Events()[EventAt("particles")];
    EXPECT_GT(EventAt("particles"), EventAt("pass 1"));
    EXPECT_EQ(particles.zWrite, 0);
    intptr_t z = 0;
    W3dGetRenderState(kit::rsZWriteEnable, &z);
    EXPECT_EQ(z, 1);
    ReleaseScene();
}

TEST_F(RenderCameraTest, LevelDisplaysPrintTheCameraAndTheSectors)
{
    BuildScene();
    m_renderer.SetLevelInfoDisplay(1);
    m_renderer.SetLevelSectorsDisplay(1);
    m_renderer.RenderCamera();
    std::vector<std::string> lines;
    for (int i = 0; i < m_renderer.GetPrintLineCounter(); ++i)
        lines.push_back(m_renderer.GetPrintLine(i));
    const int sectors = m_level->GetWorld()->GetKitWorld()->SectorCount();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "LEVELRW Cam x=200.00 y=100.00 z=20.00");
    EXPECT_EQ(lines[1], "LEVEL   Cam x=200.00 y=100.00 z=20.00");
    EXPECT_EQ(lines[2].rfind("level total sectors = " + std::to_string(sectors) + " - in frustum = ", 0), 0u)
        << lines[2];
    // The sectors whose space holds the eye, as the kit's point test finds them.
    int holding = 0;
    ASSERT_EQ(std::sscanf(lines[3].c_str(), "camera intersecting %d sectors", &holding), 1) << lines[3];
    EXPECT_GE(holding, 1);
    EXPECT_LE(holding, sectors);
    m_renderer.SetLevelInfoDisplay(0);
    m_renderer.SetLevelSectorsDisplay(0);
    ReleaseScene();
}

TEST_F(RenderCameraTest, ACameraThatHasGoneDrawsNothingAndIsForgotten)
{
    BuildScene();
    m_scene->GetRootNode()->RemoveChild(m_camera);  // the last reference: deleted
    Device()->ClearLog();
    m_renderer.RenderCamera();
    EXPECT_TRUE(Device()->Log().Draws().empty());
    EXPECT_EQ(m_renderer.CurrentCamera(), nullptr);
    EXPECT_EQ(m_renderer.GetCurrentCamera().Handle(), 0) << "the reference was cleared";
    m_renderer.ShowScreen();  // still ends the frame
    ReleaseScene();
}

// An update callback may take the camera out of its scene and give the scene
// another level: the frame still ends with the camera and level it began
// with, which go afterwards.
TEST_F(RenderCameraTest, TheCameraAndLevelAreHeldForTheFrame)
{
    BuildScene();
    LoggedClient client;
    m_renderer.AddRenderClient(&client);
    static const W3dNodeHierarchyCallbacks noteDeath{nullptr, nullptr, nullptr, nullptr,
                                                     [](W3dNode*, void*) { Note("camera destroyed"); }};
    m_camera->AddHierarchyCallbacks(&noteDeath);
    static WScene* scene;
    static W3dCamera* camera;
    scene = m_scene;
    camera = m_camera;
    m_object->SetUpdateCallback([](W3dNode* node) {
        scene->GetRootNode()->RemoveChild(camera);  // its last reference
        scene->SetLevel(nullptr);                   // and the level's
        node->SetUpdateCallback(nullptr);
    });
    BkRefCounted::Release(m_level);  // the scene holds the level's last reference
    m_level = nullptr;
    Device()->ClearLog();
    m_renderer.RenderCamera();
    m_renderer.RemoveRenderClient(&client);
    ASSERT_GE(Events().size(), 4u);
    EXPECT_EQ(Events().back().what, "camera destroyed") << "after the frame, not in the middle of it";
    EXPECT_GT(EventAt("camera destroyed"), EventAt("particles"));
    EXPECT_GE(Device()->Log().Draws().size(), 2u) << "the sky and the world of the level the frame began with";
    m_renderer.RenderCamera();
    EXPECT_EQ(m_renderer.CurrentCamera(), nullptr);
    BkRefCounted::Release(m_scene);
}

// A client may add and remove clients, itself included, while it is called:
// a removed client is not called again, an added one from the next walk on.
TEST_F(RenderCameraTest, ClientsAddedOrRemovedDuringTheirOwnCalls)
{
    BuildScene();
    std::vector<std::string> calls;
    struct Client : WRenderClient {
        Client(const char* n, std::vector<std::string>* log) : name(n), calls(log) {}
        BkInt32 Update() override { return Call(std::string("update ") + name, onUpdate); }
        BkInt32 PreRender() override { return Call(std::string("prerender ") + name, nullptr); }
        BkInt32 RenderParticles() override { return Call(std::string("particles ") + name, nullptr); }
        BkInt32 Call(const std::string& what, const std::function<void()>& then)
        {
            calls->push_back(what);
            if (then)
                then();
            return 1;
        }
        const char* name;
        std::vector<std::string>* calls;
        std::function<void()> onUpdate;
    };
    Client a("a", &calls), b("b", &calls), c("c", &calls), d("d", &calls);
    for (Client* x : {&a, &b, &c})
        m_renderer.AddRenderClient(x);
    a.onUpdate = [&] {
        m_renderer.RemoveRenderClient(&b);
        m_renderer.AddRenderClient(&d);
    };
    c.onUpdate = [&] { m_renderer.RemoveRenderClient(&c); };
    m_renderer.RenderCamera();
    EXPECT_EQ(calls, (std::vector<std::string>{"update a", "update c", "prerender a", "prerender d",
                                                       "particles a", "particles d"}));
    EXPECT_EQ(m_renderer.GetRenderClients(), (std::vector<WRenderClient*>{&a, &d}));
    m_renderer.RemoveRenderClient(&a);
    m_renderer.RemoveRenderClient(&d);
    ReleaseScene();
}

}  // namespace
