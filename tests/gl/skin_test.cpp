// A skinned, lit cylinder of three bones bent at 90 degrees: skinned on the
// GPU by the OpenGL device and on the CPU by the headless device's software
// rasteriser, the two pictures agree (as closely as the level rendering
// test asks). The cylinder is drawn through the kit's default pipelines from
// the draw data the devices keep. A vertex index the geometry lacks is
// refused, and both devices then draw the mesh alike.
#include "gl/gldevice.h"
#include "gl/headless.h"
#include "host/host.h"
#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/keyblock.h"
#include "kit/packet.h"
#include "kit/pipeline.h"
#include "kit/raster.h"
#include "kit/renderstate.h"
#include "kit/skin.h"
#include "skincylinder.h"
#include "testscene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kW = 160;
constexpr int32_t kH = 120;
constexpr uint32_t kBackground = 0xFF203040u;

void Lights(void*, std::vector<kit::LightSample>& out)
{
    kit::LightSample ambient;
    ambient.type = 2;
    ambient.colour[0] = ambient.colour[1] = ambient.colour[2] = 0.25f;
    kit::LightSample sun;
    sun.type = 1;
    sun.colour[0] = 0.9f, sun.colour[1] = 0.85f, sun.colour[2] = 0.7f;
    sun.direction[0] = 0.5f, sun.direction[1] = -0.6f, sun.direction[2] = 0.62f;
    out.push_back(ambient);
    out.push_back(sun);
}

// The kit, a skinned cylinder posed by a key block, and a camera with its
// rasters on whatever device is installed.
class SkinnedScene {
public:
    bool Create()
    {
        if (!kit::Init(nullptr, 0) || !kit::AttachPlugin(kit::PluginSet::Skin))
            return false;
        kit::Geometry* g = skintest::MakeSkinnedCylinder({220, 190, 150, 255},
                                                         kit::GeometryLight | kit::GeometryModulateMaterialColor);
        if (!g)
            return false;
        atomic = kit::Atomic::Create();
        atomic->SetGeometry(g);
        g->Destroy();
        atomic->SetFrame(kit::Frame::Create());
        block = kit::KeyBlock::Create(skintest::kBones);
        if (!block || !kit::SkinBind(atomic, block))
            return false;
        skintest::Pose(block, 90);
        eye = kit::Frame::Create();
        eye->Translate({-2.0f, 3.0f, -10.0f}, kit::Combine::Replace);
        camera = kit::Camera::Create();
        camera->SetFrame(eye)->SetNearClip(1.0f)->SetFarClip(100.0f)->SetViewWindow({0.5f, 0.375f});
        return true;
    }
    // The rasters on the installed device, and the lights (installing a
    // device puts the worlds' light enumerator back).
    bool MakeRasters()
    {
        kit::SetAtomicLightEnumerator(Lights);
        colour = kit::RasterCreate(kW, kH, 32, kit::kRasterCamera);
        depth = kit::RasterCreate(kW, kH, 24, kit::kRasterZBuffer);
        camera->SetRaster(colour)->SetZRaster(depth);
        return colour && depth;
    }
    void DestroyRasters()
    {
        camera->SetRaster(nullptr)->SetZRaster(nullptr);
        kit::RasterDestroy(colour);
        kit::RasterDestroy(depth);
        colour = depth = nullptr;
    }
    std::vector<uint8_t> Draw()
    {
        kit::RenderStatesReset();
        const kit::Rgba clear{0x20, 0x30, 0x40, 0xFF};
        std::vector<uint8_t> px(size_t(kW) * kH * 4);
        if (!kit::CameraBeginUpdate(camera))
            return {};
        kit::CameraClear(camera, clear, kit::kClearImage | kit::kClearZ);
        atomic->Render();
        kit::CameraEndUpdate(camera);
        if (!kit::RasterReadRgba(colour, px.data(), kW * 4))
            return {};
        return px;
    }
    void Destroy()
    {
        kit::SetAtomicLightEnumerator(nullptr);
        if (camera)
            camera->Destroy();
        if (eye)
            eye->Destroy();
        if (block)
            block->Destroy();
        if (atomic) {
            kit::Frame* f = atomic->GetFrame();
            atomic->Destroy();
            f->Destroy();
        }
        kit::PipelinesShutdown();
        kit::Terminate();
    }

    kit::Atomic* atomic = nullptr;
    kit::KeyBlock* block = nullptr;
    kit::Frame* eye = nullptr;
    kit::Camera* camera = nullptr;
    kit::Raster* colour = nullptr;
    kit::Raster* depth = nullptr;
};

std::string Artefact(const char* name)
{
    const char* dir = std::getenv("TEST_ARTEFACTS");
    return std::string(dir ? dir : ".") + "/" + name;
}

int Covered(const std::vector<uint8_t>& px)
{
    int n = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        const uint32_t c = uint32_t(px[i]) << 16 | uint32_t(px[i + 1]) << 8 | px[i + 2];
        n += c != (kBackground & 0xFFFFFFu) ? 1 : 0;
    }
    return n;
}

// Draws the scene on the headless device (its software rasteriser) into
// `cpu`, then installs the OpenGL device with the scene's rasters on it.
void DrawOnTheHeadlessThenInstallGl(SkinnedScene& scene, std::vector<uint8_t>* cpu)
{
    auto soft = std::make_unique<gl::HeadlessDevice>();
    soft->Open(nullptr);
    soft->SetVideoMode(0);
    soft->Start();
    kit::InstallDevice(std::move(soft));
    ASSERT_TRUE(scene.MakeRasters());
    *cpu = scene.Draw();
    ASSERT_FALSE(cpu->empty());
    scene.DestroyRasters();

    auto dev = std::make_unique<gl::GlDevice>();
    ASSERT_TRUE(dev->Open(host::Get().NativeWindow()));
    ASSERT_TRUE(dev->SetVideoMode(0) && dev->Start());
    kit::InstallDevice(std::move(dev));
    ASSERT_TRUE(scene.MakeRasters());
}

}  // namespace

TEST(GlSkinning, ABentCylinderMatchesTheSoftwareRendering)
{
    SkinnedScene scene;
    ASSERT_TRUE(scene.Create()) << kit::LastError();
    std::vector<uint8_t> cpu;
    DrawOnTheHeadlessThenInstallGl(scene, &cpu);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint8_t> gpu = scene.Draw();
    ASSERT_EQ(gpu.size(), cpu.size());
    // Straight again on the GPU: the pose is what bends it.
    skintest::Pose(scene.block, 0);
    const std::vector<uint8_t> straight = scene.Draw();
    scene.DestroyRasters();
    kit::RemoveDevice();

    const testscene::Comparison c = testscene::Compare(cpu, gpu, 24);
    if (c.matching < 0.95 || std::getenv("TEST_KEEP_IMAGES")) {
        testscene::WritePpm(Artefact("skin_soft.ppm").c_str(), cpu, kW, kH);
        testscene::WritePpm(Artefact("skin_gl.ppm").c_str(), gpu, kW, kH);
        testscene::WritePpm(Artefact("skin_gl_straight.ppm").c_str(), straight, kW, kH);
    }
    EXPECT_GE(c.matching, 0.95) << c.mismatched << " pixels differ, worst by " << c.worst;
    EXPECT_GT(Covered(gpu), 1000) << "the cylinder is on the screen";
    const testscene::Comparison bent = testscene::Compare(gpu, straight, 24);
    EXPECT_GT(bent.mismatched, 500) << "the bent and the straight cylinder differ";
    scene.Destroy();
}

// A vertex index past the geometry's vertices is refused where it is set,
// so both devices draw the mesh as it was: the headless device does not
// drop it and the OpenGL device reads no vertex that is not there.
TEST(GlSkinning, AVertexIndexTheGeometryLacksIsRefusedAndBothDevicesDrawTheMeshAlike)
{
    SkinnedScene scene;
    ASSERT_TRUE(scene.Create()) << kit::LastError();
    kit::Geometry* g = scene.atomic->GetGeometry();
    const uint32_t n = uint32_t(g->VertexCount());
    g->Lock(kit::LockPolygons);
    EXPECT_FALSE(g->SetTriangleVertexIndices(0, 0, n, 1));
    EXPECT_FALSE(g->SetTriangleVertexIndices(1, 1u << 30, 1, 2));
    g->Unlock();
    std::vector<uint8_t> cpu;
    DrawOnTheHeadlessThenInstallGl(scene, &cpu);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint8_t> gpu = scene.Draw();
    scene.DestroyRasters();
    kit::RemoveDevice();
    ASSERT_EQ(gpu.size(), cpu.size());
    EXPECT_GT(Covered(cpu), 1000) << "the headless device drew the mesh";
    const testscene::Comparison c = testscene::Compare(cpu, gpu, 24);
    EXPECT_GE(c.matching, 0.95) << c.mismatched << " pixels differ, worst by " << c.worst;
    scene.Destroy();
}
