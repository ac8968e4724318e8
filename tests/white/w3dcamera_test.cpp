/*
 * Exercises W3dCamera from outside by comparing what its setters store with what reaches the kit
 * camera, the render states and the device's draw log. Each test creates its camera with
 * W3dCamera::Create, with or without a viewport, and deletes it itself. Fog settings only show in
 * the render states after ApplyFog, so the fog test calls it before it reads them back. The last
 * test swaps to the two logs, one of text lines from the test's own item and one of device
 * commands, to see what the destructor leaves behind.
 */
#include "w3dcamera.h"

#include "s2ditem.h"
#include "s2ditemlist.h"

#include "scenenode_fixture.h"

#include "w3drenderstate.h"
#include "wviewport.h"

#include "gl/drawlog.h"
#include "kit/camera.h"
#include "kit/renderstate.h"
#include "kit/world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using whitetest::Log;
using whitetest::SceneNodeKit;

class Cameras : public SceneNodeKit {
protected:
    void TearDown() override
    {
        SceneNodeKit::TearDown();
    }
    // Starts from -1, which no test here expects, so a read that fails cannot pass for a real
    // value.
    static intptr_t State(kit::RenderState state)
    {
        intptr_t v = -1;
        EXPECT_EQ(W3dGetRenderState(state, &v), 1);
        return v;
    }
    // The density is a real number and needs its own getter; -1 again marks a value that was not
    // written.
    static float Density()
    {
        float v = -1.0f;
        EXPECT_TRUE(kit::RenderStateGetReal(kit::rsFogDensity, v));
        return v;
    }
};

TEST_F(Cameras, TheViewWindowIsStoredInUnitsOfTheScreenHeight)
{
    W3dCamera* camera = W3dCamera::Create(nullptr, {0, 64, 0, 255});
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->GetKitCamera()->GetViewWindow().x, 1.333333f);
    EXPECT_FLOAT_EQ(camera->GetKitCamera()->GetViewWindow().y, 1.0f);
    // The width is scaled by the aspect ratio, 0.5 x 1.333333 = 0.6666665, while the height goes
    // through as 0.5.
    camera->SetViewWindow(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(camera->GetKitCamera()->GetViewWindow().x, 0.6666665f);
    EXPECT_FLOAT_EQ(camera->GetKitCamera()->GetViewWindow().y, 0.5f);
    float w = 0, h = 0;
    // The getter undoes the scaling and returns what the caller passed in, hence the exact
    // comparison.
    camera->GetViewWindow(&w, &h);
    EXPECT_EQ(w, 0.5f);
    EXPECT_EQ(h, 0.5f);
    EXPECT_EQ(camera->GetKitCamera()->GetFogDistance(), 1000.0f);
    delete camera;
}

TEST_F(Cameras, FogFollowsTheClearColourAndItsTypeDecidesTheDensity)
{
    W3dCamera* camera = W3dCamera::Create(nullptr, {10, 20, 30, 40});
    // Until set, the fog colour is the clear colour, packed A, R, G, B.
    EXPECT_EQ(camera->GetFogColour(), 0x280A141Eu);
    EXPECT_EQ(camera->GetFogEnabled(), 0);
    EXPECT_EQ(camera->GetFogType(), 1);
    EXPECT_FLOAT_EQ(camera->GetFogDensity(), 0.001f);

    struct Case {
        BkInt32 type;
        float density;  // of the render state after ApplyFog
    };
    // Type 1 ends with density 1.0 although 0.25 was set; types 2 and 3 pass the 0.25 on.
    const Case cases[] = {{1, 1.0f}, {2, 0.25f}, {3, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Without the reset a case could pass on states left by the one before it.
        kit::RenderStatesReset();
        camera->SetFogEnabled(1);
        camera->SetFogType(c.type);
        camera->SetFogDensity(0.25f);
        camera->ApplyFog();
        EXPECT_EQ(State(kit::rsFogEnable), 1);
        EXPECT_EQ(State(kit::rsFogType), c.type);
        // The clear colour {10, 20, 30, 40} in hex is 0A, 14, 1E, 28, and the 28 of alpha goes on
        // top.
        EXPECT_EQ(State(kit::rsFogColour), intptr_t(0x280A141Eu));
        EXPECT_FLOAT_EQ(Density(), c.density);
    }

    // An explicit fog colour now replaces the clear colour: {1, 2, 3, 4} packs to 04 01 02 03.
    camera->SetFogColour({1, 2, 3, 4});
    camera->ApplyFog();
    EXPECT_EQ(State(kit::rsFogColour), intptr_t(0x04010203u));
    camera->SetFogDistance(300.0f);
    EXPECT_EQ(camera->GetKitCamera()->GetFogDistance(), 300.0f);
    // Fog was on until here, so ApplyFog has to write the 0 and not just return early.
    camera->SetFogEnabled(0);
    camera->ApplyFog();
    EXPECT_EQ(State(kit::rsFogEnable), 0);
    delete camera;
}

TEST_F(Cameras, TheCollisionRootIsASmallSphereAroundTheCentre)
{
    W3dCamera* camera = W3dCamera::Create(nullptr, {});
    WCollisionVolume* root = camera->GetCollisionSet().GetRootVolume();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->m_localSphere.radius, 15.0f);
    // The volume hangs on the camera's own frame; its radius of 15 is separate from the bounding
    // sphere's 100.
    EXPECT_EQ(root->m_frame, camera->GetFrame());
    EXPECT_EQ(camera->GetBoundingSphere()->radius, 100.0f);
    delete camera;
}

TEST_F(Cameras, JoiningASceneAddsTheKitCameraToItsWorld)
{
    kit::World* world = MakeWorld();
    W3dCamera* camera = W3dCamera::Create(nullptr, {});
    camera->SetScene(StandInScene());
    EXPECT_EQ(camera->GetKitCamera()->GetWorld(), world);
    camera->ClearScene();
    EXPECT_EQ(world->CameraCount(), 0);
    int frames = 0;
    // The counter travels through the void pointer, and a final 1 means the callback ran for a
    // single frame, the camera's own.
    camera->ForAllFrames(
        [](W3dNode* n, kit::Frame* f, void* d) -> BkInt32 {
            EXPECT_EQ(f, n->GetFrame());
            return ++*static_cast<int*>(d);
        },
        &frames);
    EXPECT_EQ(frames, 1);
    delete camera;
    world->Destroy();
}

// An item of the camera's own list that records its draws and its deletion.
class LoggedItem : public S2dItem {
public:
    LoggedItem() : S2dItem(0, 0, 1, 1, 0) {}
    // Logging the deletion makes the owner of the item visible, since the test never deletes it.
    ~LoggedItem() override { Log().push_back("item deleted"); }
    void Draw() override { Log().push_back("item drawn"); }
};

TEST_F(Cameras, ScreenItemsAreMadeOnDemandAndTheDestructorClearsOnce)
{

    WViewport* viewport = SmallViewport();
    ASSERT_NE(viewport, nullptr);
    // The test's own reference keeps the viewport alive past the camera's delete, so the count can
    // still be read: 2 with the camera, 1 after it.
    BkRefCounted::AddRef(viewport);
    W3dCamera* camera = W3dCamera::Create(viewport, {0, 64, 0, 255});
    EXPECT_EQ(viewport->m_refCount, 2);
    EXPECT_EQ(camera->GetKitCamera()->GetRaster(), viewport->GetRaster());
    EXPECT_EQ(camera->GetKitCamera()->GetZRaster(), viewport->GetDepthRaster());

    camera->DrawScreenItems();  // no list yet: nothing drawn
    S2dItemList* list = camera->GetScreenItems();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(camera->GetScreenItems(), list);
    list->Insert(new LoggedItem());
    camera->DrawScreenItems();
    EXPECT_EQ(Log(), (std::vector<std::string>{"item drawn"}));

    // Empties the device log so that what remains after the delete comes from the destructor
    // alone.
    m_device->ClearLog();
    delete camera;
    EXPECT_EQ(Log().back(), "item deleted");  // the list went with the camera
    // One clear of colour and depth with the clear colour, then nothing.
    const gl::DrawLog& log = m_device->Log();
    ASSERT_EQ(log.Size(), 1u) << log.Describe();
    EXPECT_EQ(log[0].kind, gl::LogKind::Clear);
    // The clear colour {0, 64, 0, 255} packs to FF 00 40 00, as 64 is 0x40.
    EXPECT_EQ(log[0].argb, 0xFF004000u);
    EXPECT_EQ(log[0].flags, 3);
    EXPECT_EQ(viewport->m_refCount, 1);
    BkRefCounted::Release(viewport);
}

}  // namespace
