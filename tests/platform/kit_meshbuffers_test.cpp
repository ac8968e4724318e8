// Draw data kept on the device: built once, made again only when the
// geometry changes, released with the geometry and the device; resident
// meshes lit by the device as the CPU lights them; skinned atomics drawn in
// their pose.
#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/keyblock.h"
#include "kit/light.h"
#include "kit/material.h"
#include "kit/meshbuffers.h"
#include "kit/packet.h"
#include "kit/pipeline.h"
#include "kit/raster.h"
#include "kit/renderstate.h"
#include "kit/skin.h"

#include "gl/headless.h"
#include "kit_testutil.h"
#include "skincylinder.h"

#include <memory>
#include <vector>

using kit::Atomic;
using kittest::Near;

namespace {

class KitResident : public kittest::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        ASSERT_TRUE(kit::AttachPlugin(kit::PluginSet::Skin));
        auto dev = std::make_unique<gl::HeadlessDevice>();
        device = dev.get();
        kit::InstallDevice(std::move(dev));
        ASSERT_TRUE(device->Open(nullptr));
        ASSERT_TRUE(device->SetVideoMode(0));
        ASSERT_TRUE(device->Start());
        kit::RenderStatesReset();
        colour = kit::RasterCreate(64, 48, 0, kit::kRasterCamera);
        depth = kit::RasterCreate(64, 48, 24, kit::kRasterZBuffer);
        eye = kit::Frame::Create();
        eye->Translate({0, 3, -12}, kit::Combine::Replace);
        camera = kit::Camera::Create();
        camera->SetFrame(eye)->SetNearClip(1.0f)->SetFarClip(100.0f)->SetViewWindow({1.0f, 0.75f});
        camera->SetRaster(colour)->SetZRaster(depth);
    }
    void TearDown() override
    {
        kit::CameraEndUpdate(camera);
        kit::SetAtomicLightEnumerator(nullptr);
        camera->Destroy();
        eye->Destroy();
        kit::RasterDestroy(colour);
        kit::RasterDestroy(depth);
        kit::RenderStatesReset();
        kit::RemoveDevice();
        KitTest::TearDown();
    }
    // The world-space vertices drawn for the atomic, in primitive order.
    std::vector<gl::LoggedVertex> Draw(Atomic* a)
    {
        device->ClearLog();
        EXPECT_TRUE(kit::CameraBeginUpdate(camera));
        a->Render();
        kit::CameraEndUpdate(camera);
        std::vector<gl::LoggedVertex> out;
        for (const gl::LogEntry* d : device->Log().Draws())
            for (const gl::LoggedVertex& v : d->Ordered())
                out.push_back(v);
        return out;
    }
    Atomic* Cylinder()
    {
        kit::Geometry* g = skintest::MakeSkinnedCylinder();
        Atomic* a = Atomic::Create();
        a->SetGeometry(g);
        g->Destroy();
        a->SetFrame(kit::Frame::Create());
        return a;
    }
    void DestroyAtomic(Atomic* a)
    {
        kit::Frame* f = a->GetFrame();
        a->Destroy();
        f->Destroy();
    }

    gl::HeadlessDevice* device = nullptr;
    kit::Raster* colour = nullptr;
    kit::Raster* depth = nullptr;
    kit::Frame* eye = nullptr;
    kit::Camera* camera = nullptr;
};

}  // namespace

TEST_F(KitResident, AGeometryIsUploadedOnceAndAgainOnlyAfterAChange)
{
    Atomic* a = Cylinder();
    kit::Geometry* g = a->GetGeometry();
    Draw(a);
    EXPECT_EQ(device->MeshUploadCount(), 1);
    EXPECT_EQ(device->MeshCopyCount(), 1);
    EXPECT_TRUE(g->GetObjectFlags() & kit::GeometryInstanced);
    for (int i = 0; i < 3; ++i)
        Draw(a);
    EXPECT_EQ(device->MeshUploadCount(), 1) << "steady frames upload nothing";

    // The material's colour is read at each draw: no upload.
    g->GetMaterial(0)->SetColor({10, 20, 30, 255});
    Draw(a);
    EXPECT_EQ(device->MeshUploadCount(), 1);

    // Locked for writing: the next draw shows the new vertices.
    g->Lock(kit::LockVertices);
    g->GetMorphTarget(0)->positions[0].x += 100.0f;
    g->Unlock();
    std::vector<gl::LoggedVertex> v = Draw(a);
    EXPECT_EQ(device->MeshUploadCount(), 2);
    bool moved = false;
    for (const gl::LoggedVertex& x : v)
        moved = moved || x.x > 50.0f;
    EXPECT_TRUE(moved);

    // A caller clearing the instanced flag makes the device copy stale too.
    g->SetObjectFlags(g->GetObjectFlags() & ~uint32_t(kit::GeometryInstanced));
    Draw(a);
    EXPECT_EQ(device->MeshUploadCount(), 3);

    // The device's copy goes with the geometry.
    DestroyAtomic(a);
    EXPECT_EQ(device->MeshCopyCount(), 0);
}

TEST_F(KitResident, CopiesAreReleasedWithTheDeviceAndMadeOnTheNextOne)
{
    Atomic* a = Cylinder();
    Draw(a);
    ASSERT_EQ(device->MeshCopyCount(), 1);
    kit::MeshBuffers* b = a->GetGeometry()->DrawData();
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->deviceData, nullptr);
    // A new device: the old one's copies are released, the new one makes its own.
    kit::RasterDestroy(colour);
    kit::RasterDestroy(depth);
    auto dev = std::make_unique<gl::HeadlessDevice>();
    gl::HeadlessDevice* second = dev.get();
    kit::InstallDevice(std::move(dev));
    EXPECT_EQ(b->deviceData, nullptr);
    device = second;
    ASSERT_TRUE(device->Open(nullptr));
    ASSERT_TRUE(device->Start());
    colour = kit::RasterCreate(64, 48, 0, kit::kRasterCamera);
    depth = kit::RasterCreate(64, 48, 24, kit::kRasterZBuffer);
    camera->SetRaster(colour)->SetZRaster(depth);
    EXPECT_FALSE(Draw(a).empty());
    EXPECT_EQ(device->MeshUploadCount(), 1);
    DestroyAtomic(a);
}

namespace {

std::vector<kit::Light*> g_lights;

void Lights(void*, std::vector<kit::LightSample>& out)
{
    for (kit::Light* l : g_lights) {
        kit::LightSample s;
        s.type = l->GetType();
        const kit::RgbaReal& c = l->GetColor();
        s.colour[0] = c.r, s.colour[1] = c.g, s.colour[2] = c.b;
        s.direction[0] = 0.6f, s.direction[1] = -0.8f, s.direction[2] = 0.0f;
        out.push_back(s);
    }
}

}  // namespace

TEST_F(KitResident, DeviceLightingGivesTheColoursOfCpuLighting)
{
    // The cylinder lit by ambient and directional lights: drawn as a resident
    // mesh (lit by the device) and through an expanded packet (lit on the
    // CPU), the colours are the same.
    Atomic* a = Cylinder();
    kit::Geometry* g = a->GetGeometry();
    g->SetFlags(g->GetFlags() | kit::GeometryLight | kit::GeometryModulateMaterialColor);
    kit::Light* ambient = kit::Light::Create(kit::LightAmbient);
    ambient->SetColor({0.2f, 0.2f, 0.3f, 1.0f});
    kit::Light* sun = kit::Light::Create(kit::LightDirectional);
    sun->SetColor({0.9f, 0.8f, 0.7f, 1.0f});
    g_lights = {ambient, sun};
    kit::SetAtomicLightEnumerator(Lights);
    std::vector<gl::LoggedVertex> resident = Draw(a);
    ASSERT_FALSE(resident.empty());

    // A pipeline whose node expands every packet before the device sees it.
    kit::NodeDefinition expand;
    expand.name = "ExpandFirst.test";
    expand.methods.body = [](kit::PipelineNode* self, const kit::NodeParam* params) {
        kit::PacketExpand(*params->packet);
        return kit::PacketDispatch(params->packet, 0, self, params);
    };
    kit::OutputSpec out;
    out.name = "ExpandFirstOut";
    expand.io.outputs = {out};
    kit::Pipeline* material = kit::PipelineCreate();
    kit::PipelineLock(material);
    kit::PipelineAddFragment(material, {&expand, kit::FindNodeDefinition("DX7SubmitWithLight.csl", kit::NodeFamily::Device)});
    ASSERT_EQ(kit::PipelineUnlock(material), material);
    g->GetMaterial(0)->SetPipeline(material);
    std::vector<gl::LoggedVertex> cpu = Draw(a);
    ASSERT_EQ(cpu.size(), resident.size());
    for (size_t i = 0; i < cpu.size(); ++i) {
        ASSERT_EQ(cpu[i].argb, resident[i].argb) << i;
        ASSERT_TRUE(Near({cpu[i].x, cpu[i].y, cpu[i].z}, {resident[i].x, resident[i].y, resident[i].z}, 0));
    }
    // More lights than a device takes: lit on the CPU. Nine ambient lights of
    // 0.2, 0.2, 0.3 saturate: the material colour itself.
    g->GetMaterial(0)->SetPipeline(nullptr);
    g_lights.assign(kit::kMaxDeviceLights + 1, ambient);
    for (const gl::LoggedVertex& x : Draw(a))
        ASSERT_EQ(x.argb, 0xFFC8B4A0u);
    g_lights.clear();
    kit::PipelineDestroy(material);
    ambient->Destroy();
    sun->Destroy();
    DestroyAtomic(a);
}

TEST_F(KitResident, SkinnedAtomicsAreDrawnInTheirPose)
{
    Atomic* a = Cylinder();
    kit::KeyBlock* block = kit::KeyBlock::Create(3);
    ASSERT_TRUE(kit::SkinBind(a, block));
    skintest::Pose(block, 90);
    std::vector<gl::LoggedVertex> v = Draw(a);
    // The top ring (y = 6 at the bind pose, on bone 2) is drawn at x = -4.
    float least = 0.0f;
    for (const gl::LoggedVertex& x : v)
        least = std::min(least, x.x);
    EXPECT_NEAR(least, -4.0f, 1e-4f);
    // Posed again, drawn again: no upload, a new picture.
    skintest::Pose(block, 0);
    v = Draw(a);
    float top = 0.0f;
    for (const gl::LoggedVertex& x : v)
        top = std::max(top, x.y);
    EXPECT_NEAR(top, 6.0f, 1e-4f);
    EXPECT_EQ(device->MeshUploadCount(), 1);
    block->Destroy();
    // Unbound: the bind pose.
    v = Draw(a);
    top = 0.0f;
    for (const gl::LoggedVertex& x : v)
        top = std::max(top, x.y);
    EXPECT_NEAR(top, 6.0f, 1e-4f);
    DestroyAtomic(a);
}
