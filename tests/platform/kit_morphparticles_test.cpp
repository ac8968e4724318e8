// The morph and particle plug-ins on the headless device: geometry
// interpolators, blended targets drawn at 0, 0.5 and 1, emitters advanced
// deterministically, their settings in kit streams and their quads drawn
// facing the camera; and the plug-in attach of the four animation plug-ins.
#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/memio.h"
#include "kit/morph.h"
#include "kit/particles.h"
#include "kit/pipeline.h"
#include "kit/random.h"
#include "kit/raster.h"
#include "kit/renderstate.h"
#include "kit/stream.h"

#include "gl/headless.h"
#include "kit_testutil.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using kit::Atomic;
using kittest::Near;

namespace {

// The kit started with the animation plug-ins, a headless device and a
// camera at the origin looking along +z.
class KitAnimationPlugins : public kittest::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        for (kit::PluginSet s : {kit::PluginSet::Skin, kit::PluginSet::Morph, kit::PluginSet::Particles,
                                 kit::PluginSet::Random})
            ASSERT_TRUE(kit::AttachPlugin(s));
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
        camera = kit::Camera::Create();
        camera->SetFrame(eye)->SetNearClip(1.0f)->SetFarClip(100.0f)->SetViewWindow({1.0f, 0.75f});
        camera->SetRaster(colour)->SetZRaster(depth);
        device->ClearLog();
    }
    void TearDown() override
    {
        kit::CameraEndUpdate(camera);
        camera->Destroy();
        eye->Destroy();
        kit::RasterDestroy(colour);
        kit::RasterDestroy(depth);
        kit::RenderStatesReset();
        kit::RemoveDevice();
        KitTest::TearDown();
    }
    std::vector<gl::LoggedVertex> DrawOnce(Atomic* a)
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

    gl::HeadlessDevice* device = nullptr;
    kit::Raster* colour = nullptr;
    kit::Raster* depth = nullptr;
    kit::Frame* eye = nullptr;
    kit::Camera* camera = nullptr;
};

// A triangle at z = 10 in three targets: as is, moved 2 along +x, moved 4
// along +y.
kit::Geometry* MorphTriangle()
{
    kit::Geometry* g = kit::Geometry::Create(3, 1, kit::GeometryPositions | kit::GeometryNormals);
    g->Lock(kit::LockAll);
    g->AddMorphTargets(2);
    const kit::V3d corners[3] = {{-1, -1, 10}, {-1, 1, 10}, {1, -1, 10}};
    const kit::V3d moves[3] = {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}};
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 3; ++i) {
            g->GetMorphTarget(t)->positions[i] = corners[i] + moves[t];
            g->GetMorphTarget(t)->normals[i] = {0, 0, -1};
        }
    g->SetTriangleVertexIndices(0, 0, 1, 2);
    kit::Material* m = kit::Material::Create();
    g->SetTriangleMaterial(0, m);
    m->Destroy();
    g->Unlock();
    return g;
}

// For tests that start the kit on memory functions of their own.
class KitParticleMemory : public kittest::KitTest {};

}  // namespace

TEST_F(KitAnimationPlugins, MorphBlendsTheTwoTargetsOfTheCurrentInterpolator)
{
    kit::Geometry* g = MorphTriangle();
    EXPECT_EQ(kit::MorphGeometryInterpolatorCount(g), 0);
    ASSERT_TRUE(kit::MorphGeometryCreateInterpolators(g, 2));
    const kit::MorphGeometryInterpolator* first = kit::MorphGeometryGetInterpolator(g, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->endTarget, 1);
    EXPECT_FLOAT_EQ(first->time, 1.0f);
    // Start 1, end 2, over 240 s, as the morph objects set it up.
    ASSERT_TRUE(kit::MorphGeometrySetInterpolator(g, 0, 1, 2, 240.0f));
    kittest::Errors().clear();
    EXPECT_FALSE(kit::MorphGeometrySetInterpolator(g, 0, 1, 3, 1.0f));
    EXPECT_FALSE(kit::MorphGeometrySetInterpolator(g, 2, 0, 1, 1.0f));
    EXPECT_FALSE(kit::MorphGeometrySetInterpolator(g, 1, 0, 1, 0.0f));
    EXPECT_EQ(kittest::Errors().size(), 3u);

    Atomic* a = Atomic::Create();
    a->SetGeometry(g);
    ASSERT_TRUE(kit::MorphAtomicSetCurrentInterpolator(a, 0));
    EXPECT_EQ(a->GetInterpolator()->startTarget, 1);
    EXPECT_EQ(a->GetInterpolator()->endTarget, 2);
    EXPECT_FLOAT_EQ(a->GetInterpolator()->time, 240.0f);
    struct Case {
        float position;
        kit::V3d first;  // where vertex 0 is drawn
    };
    for (Case c : {Case{0.0f, {1, -1, 10}}, Case{0.5f, {0, 1, 10}}, Case{1.0f, {-1, 3, 10}}}) {
        SCOPED_TRACE(c.position);
        a->GetInterpolator()->position = c.position;
        kit::MorphAtomicMarkChanged(a);
        EXPECT_TRUE(a->IsBoundingSphereDirty());
        std::vector<gl::LoggedVertex> v = DrawOnce(a);
        ASSERT_EQ(v.size(), 3u);
        EXPECT_TRUE(Near({v[0].x, v[0].y, v[0].z}, c.first));
        // The sphere follows the blend too.
        const kit::Sphere* s = a->GetBoundingSphere();
        const kit::Sphere& s1 = g->GetMorphTarget(1)->sphere;
        const kit::Sphere& s2 = g->GetMorphTarget(2)->sphere;
        EXPECT_TRUE(Near(s->center, kit::V3dLerp(s1.center, s2.center, c.position)));
    }
    // A deep copy keeps the interpolators.
    kit::Geometry* copy = g->Clone();
    ASSERT_EQ(kit::MorphGeometryInterpolatorCount(copy), 2);
    EXPECT_EQ(kit::MorphGeometryGetInterpolator(copy, 0)->endTarget, 2);
    copy->Destroy();
    a->Destroy();
    g->Destroy();
}

namespace {

kit::ParticleSettings Fountain(uint32_t seed)
{
    kit::ParticleSettings s;
    s.maxParticles = 200;
    s.rate = 16.0f;
    s.life = 1.5f;
    s.lifeVariation = 0.25f;
    s.emitterSize = {1, 0, 1};
    s.velocity = {0, 10, 0};
    s.velocityVariation = {2, 1, 2};
    s.acceleration = {0, -9.75f, 0};
    s.startSize = 0.5f;
    s.endSize = 2.0f;
    s.seed = seed;
    return s;
}

Atomic* Emitter(const kit::ParticleSettings& s, kit::V3d at)
{
    Atomic* a = Atomic::Create();
    kit::Frame* f = kit::Frame::Create();
    f->Translate(at, kit::Combine::Replace);
    a->SetFrame(f);
    EXPECT_TRUE(kit::ParticlesCreate(a, s)) << kit::LastError();
    return a;
}

void DestroyEmitter(Atomic* a)
{
    kit::Frame* f = a->GetFrame();
    a->Destroy();
    f->Destroy();
}

void ExpectSameParticles(const Atomic* a, const Atomic* b, float tol)
{
    ASSERT_EQ(kit::ParticlesCount(a), kit::ParticlesCount(b));
    for (int i = 0; i < kit::ParticlesCount(a); ++i) {
        const kit::Particle& p = kit::ParticlesGet(a)[i];
        const kit::Particle& q = kit::ParticlesGet(b)[i];
        EXPECT_TRUE(Near(p.position, q.position, tol)) << i;
        EXPECT_TRUE(Near(p.velocity, q.velocity, tol)) << i;
        EXPECT_NEAR(p.age, q.age, tol) << i;
        EXPECT_EQ(p.life, q.life) << i;
    }
}

}  // namespace

TEST_F(KitAnimationPlugins, ParticlesAdvanceDeterministically)
{
    Atomic* a = Emitter(Fountain(7), {0, 0, 20});
    Atomic* b = Emitter(Fountain(7), {0, 0, 20});
    Atomic* c = Emitter(Fountain(8), {0, 0, 20});
    EXPECT_TRUE(kit::AtomicHasParticles(a));
    EXPECT_EQ(a->GetPipeline(), kit::ParticlePipeline());
    // One step of a second against eight of an eighth: the same particles.
    ASSERT_TRUE(kit::ParticlesAdvance(a, 1.0f));
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(kit::ParticlesAdvance(b, 0.125f));
    ASSERT_TRUE(kit::ParticlesAdvance(c, 1.0f));
    EXPECT_EQ(kit::ParticlesCount(a), 16);
    ExpectSameParticles(a, b, 1e-3f);
    // Another seed, other particles.
    EXPECT_NE(kit::ParticlesGet(a)[3].position.x, kit::ParticlesGet(c)[3].position.x);
    // Every particle started in the box around (0, 0, 20) and fell since.
    for (int i = 0; i < kit::ParticlesCount(a); ++i) {
        const kit::Particle& p = kit::ParticlesGet(a)[i];
        EXPECT_LE(std::fabs(p.position.z - 20.0f), 1.0f + 2.0f * p.age + 1e-4f);
        EXPECT_NEAR(p.velocity.y - (-9.75f * p.age), 10.0f, 1.0f + 1e-3f);
        EXPECT_LT(p.age, p.life);
    }
    // The oldest came first and the ones past their life are gone: after two
    // seconds more, only those born in the last 1.75 s can be left.
    ASSERT_TRUE(kit::ParticlesAdvance(a, 2.0f));
    EXPECT_LE(kit::ParticlesCount(a), 28);
    for (int i = 1; i < kit::ParticlesCount(a); ++i)
        EXPECT_GE(kit::ParticlesGet(a)[i - 1].age, kit::ParticlesGet(a)[i].age);
    // Huge steps and rates end at once (the births long dead are skipped with
    // their random numbers): a full emitter of young particles, or none.
    ASSERT_TRUE(kit::ParticlesAdvance(c, 1e30f));
    EXPECT_EQ(kit::ParticlesCount(c), 0);
    kit::ParticleSettings flood = Fountain(9);
    flood.rate = 5e5f;  // a million born in a life of 1.5 +- 0.25 s at most
    Atomic* d = Emitter(flood, {});
    ASSERT_TRUE(kit::ParticlesAdvance(d, 10.0f));
    EXPECT_EQ(kit::ParticlesCount(d), 200);
    ASSERT_TRUE(kit::ParticlesAdvance(d, 1e30f));
    DestroyEmitter(d);
    // Refused steps change nothing.
    EXPECT_FALSE(kit::ParticlesAdvance(a, -1.0f));
    EXPECT_FALSE(kit::ParticlesAdvance(a, NAN));
    DestroyEmitter(a);
    DestroyEmitter(b);
    DestroyEmitter(c);
}

TEST_F(KitAnimationPlugins, FullEmittersSkipTheParticlesDueAndUnseededOnesDrawSeeds)
{
    kit::ParticleSettings s = Fountain(3);
    s.maxParticles = 5;
    s.life = 100.0f;
    s.lifeVariation = 0.0f;
    Atomic* a = Emitter(s, {});
    ASSERT_TRUE(kit::ParticlesAdvance(a, 2.0f));
    EXPECT_EQ(kit::ParticlesCount(a), 5);
    // Unseeded emitters take their seeds from the kit's random numbers, which
    // the plug-in's attach starts from a fixed seed.
    s.seed = 0;
    kit::RandomSeed(kit::kRandomDefaultSeed);
    Atomic* b = Emitter(s, {});
    Atomic* c = Emitter(s, {});
    kit::RandomSeed(kit::kRandomDefaultSeed);
    Atomic* d = Emitter(s, {});
    EXPECT_NE(kit::ParticlesSeed(b), kit::ParticlesSeed(c));
    EXPECT_EQ(kit::ParticlesSeed(b), kit::ParticlesSeed(d));
    // Clones of an unseeded emitter get seeds of their own; no particles.
    Atomic* e = b->Clone();
    EXPECT_TRUE(kit::AtomicHasParticles(e));
    EXPECT_EQ(kit::ParticlesCount(e), 0);
    EXPECT_EQ(e->GetPipeline(), kit::ParticlePipeline());
    e->Destroy();
    // Bad settings are refused with one line.
    kit::ParticleSettings bad = s;
    bad.maxParticles = 0;
    kittest::Errors().clear();
    Atomic* f = Atomic::Create();
    EXPECT_FALSE(kit::ParticlesCreate(f, bad));
    bad = s;
    bad.life = 0.0f;
    EXPECT_FALSE(kit::ParticlesCreate(f, bad));
    bad = s;
    bad.rate = 1e6f;  // 100 million born in a life of 100 s
    EXPECT_FALSE(kit::ParticlesCreate(f, bad));
    EXPECT_EQ(kittest::Errors().size(), 3u);
    EXPECT_FALSE(kit::AtomicHasParticles(f));
    f->Destroy();
    for (Atomic* x : {a, b, c, d})
        DestroyEmitter(x);
}

TEST_F(KitAnimationPlugins, ParticleSettingsTravelInClumpStreams)
{
    kit::Clump* clump = kit::Clump::Create();
    kit::Frame* f = kit::Frame::Create();
    clump->SetFrame(f);
    Atomic* a = Atomic::Create();
    a->SetFrame(f);
    ASSERT_TRUE(kit::ParticlesCreate(a, Fountain(11)));
    clump->AddAtomic(a);
    kit::MemoryStreamIO io;
    {
        kit::Stream s(&io, kit::StreamAccess::Write);
        ASSERT_TRUE(clump->StreamWrite(&s));
    }
    std::vector<uint8_t> bytes(io.Data(), io.Data() + io.Size());
    auto read = [](const std::vector<uint8_t>& b) -> kit::Clump* {
        kit::MemoryStreamIO in(b.data(), b.size());
        kit::Stream s(&in, kit::StreamAccess::Read);
        uint32_t size, version;
        return s.FindChunk(kit::ChunkClump, &size, &version) ? kit::Clump::StreamRead(&s) : nullptr;
    };
    kit::Clump* back = read(bytes);
    ASSERT_NE(back, nullptr) << kit::LastError();
    Atomic* b = back->GetAtomic(0);
    ASSERT_TRUE(kit::AtomicHasParticles(b));
    EXPECT_EQ(b->GetPipeline(), kit::ParticlePipeline());
    const kit::ParticleSettings* s = kit::ParticlesGetSettings(b);
    EXPECT_EQ(s->maxParticles, 200u);
    EXPECT_FLOAT_EQ(s->acceleration.y, -9.75f);
    EXPECT_EQ(s->seed, 11u);
    // Both advanced alike: the same particles.
    kit::ParticlesAdvance(a, 0.5f);
    kit::ParticlesAdvance(b, 0.5f);
    ExpectSameParticles(a, b, 1e-5f);
    back->Destroy();
    // A life of 0 in the stream is refused with one line.
    for (size_t i = 0; i + 16 <= bytes.size(); ++i) {
        uint32_t type, size;
        std::memcpy(&type, &bytes[i], 4);
        std::memcpy(&size, &bytes[i + 4], 4);
        if (type == kit::kPluginIdParticles && size == 84) {
            std::vector<uint8_t> damaged = bytes;
            const float zero = 0.0f;
            std::memcpy(&damaged[i + 12 + 8], &zero, 4);
            kittest::Errors().clear();
            EXPECT_EQ(read(damaged), nullptr);
            // The cause, then the plug-in layer's line.
            ASSERT_FALSE(kittest::Errors().empty());
            EXPECT_NE(kittest::Errors()[0].find("settings out of range"), std::string::npos)
                << kittest::Errors()[0];
        }
    }
    clump->Destroy();
}

TEST_F(KitParticleMemory, ParticleSettingsReserveNoRoomForParticlesNotYetBorn)
{
    // The largest emitter there is, in an 84-byte sub-chunk: reading it (or
    // making it) reserves nothing for its 65,535 particles; advancing makes
    // room for those alive.
    kittest::LargestAllocation largest;
    ASSERT_TRUE(largest.Started());
    ASSERT_TRUE(kit::AttachPlugin(kit::PluginSet::Particles));
    kit::ParticleSettings most = Fountain(5);
    most.maxParticles = 65535;
    largest.Largest() = 0;
    kit::Clump* clump = kit::Clump::Create();
    kit::Frame* f = kit::Frame::Create();
    clump->SetFrame(f);
    Atomic* a = Atomic::Create();
    a->SetFrame(f);
    ASSERT_TRUE(kit::ParticlesCreate(a, most));
    clump->AddAtomic(a);
    EXPECT_LT(largest.Largest(), size_t(64) << 10) << "made";
    kit::MemoryStreamIO io;
    {
        kit::Stream s(&io, kit::StreamAccess::Write);
        ASSERT_TRUE(clump->StreamWrite(&s));
    }
    clump->Destroy();
    kit::MemoryStreamIO in(io.Data(), io.Size());
    kit::Stream s(&in, kit::StreamAccess::Read);
    uint32_t size, version;
    ASSERT_TRUE(s.FindChunk(kit::ChunkClump, &size, &version));
    largest.Largest() = 0;
    kit::Clump* back = kit::Clump::StreamRead(&s);
    ASSERT_NE(back, nullptr) << kit::LastError();
    EXPECT_LT(largest.Largest(), size_t(64) << 10) << "read";
    Atomic* b = back->GetAtomic(0);
    EXPECT_EQ(kit::ParticlesGetSettings(b)->maxParticles, 65535u);
    // 16 a second for a second: 16 alive.
    EXPECT_TRUE(kit::ParticlesAdvance(b, 1.0f));
    EXPECT_EQ(kit::ParticlesCount(b), 16);
    EXPECT_LT(largest.Largest(), size_t(64) << 10) << "advanced";
    back->Destroy();
}

TEST_F(KitAnimationPlugins, ParticlesAreDrawnAsQuadsFacingTheCamera)
{
    kit::ParticleSettings s = Fountain(5);
    s.velocity = {0, 0, 0};
    s.velocityVariation = {0, 0, 0};
    s.acceleration = {0, 0, 0};
    s.emitterSize = {0, 0, 0};
    s.lifeVariation = 0.0f;
    s.life = 2.0f;
    s.startColour = {255, 0, 0, 255};
    s.endColour = {0, 0, 255, 0};
    Atomic* a = Emitter(s, {0, 0, 10});
    ASSERT_TRUE(kit::ParticlesAdvance(a, 1.0f));
    ASSERT_EQ(kit::ParticlesCount(a), 16);
    // Outside a camera update nothing is drawn.
    EXPECT_FALSE(kit::PipelineExecute(kit::ParticlePipeline(), a));
    device->ClearLog();
    ASSERT_TRUE(kit::CameraBeginUpdate(camera));
    ASSERT_TRUE(kit::PipelineExecute(kit::ParticlePipeline(), a));
    kit::CameraEndUpdate(camera);
    auto draws = device->Log().Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(draws[0]->states.vertexAlpha);
    std::vector<gl::LoggedVertex> v = draws[0]->Ordered();
    ASSERT_EQ(v.size(), 16u * 6u);
    // The oldest particle (born 15/16 s ago, 15/32 of its life of 2 s) is
    // 0.5 + 1.5 x 15/32 wide; every triangle faces the camera.
    const float half = 0.5f * (0.5f + 1.5f * (15.0f / 16.0f) / 2.0f);
    EXPECT_NEAR(std::fabs(v[0].x), half, 1e-4f);
    EXPECT_NEAR(std::fabs(v[0].y), half, 1e-4f);
    for (size_t t = 0; t < v.size(); t += 3) {
        const kit::V3d p{v[t].x, v[t].y, v[t].z}, q{v[t + 1].x, v[t + 1].y, v[t + 1].z},
            r{v[t + 2].x, v[t + 2].y, v[t + 2].z};
        EXPECT_LT(kit::V3dCross(q - p, r - p).z, 0.0f) << t;  // towards the camera at -z
    }
    // Alpha 15/32 of the way from 255 to 0.
    EXPECT_EQ(v[0].argb >> 24, 0x87u);
    // The quads are visible: the centre pixel is no longer the clear colour.
    std::vector<uint8_t> px(64 * 48 * 4);
    ASSERT_TRUE(kit::RasterReadRgba(colour, px.data(), 64 * 4));
    const uint8_t* centre = &px[(24 * 64 + 32) * 4];
    EXPECT_GT(int(centre[0]) + int(centre[2]), 0);
    DestroyEmitter(a);
}

TEST_F(KitAnimationPlugins, AttachingRegistersEachPluginOnce)
{
    EXPECT_GE(kit::GetPluginOffset(kit::ObjectKind::Geometry, kit::kPluginIdMorph), 0);
    EXPECT_GE(kit::GetPluginOffset(kit::ObjectKind::Atomic, kit::kPluginIdParticles), 0);
    // Attaching again answers true and registers nothing more.
    const int before = kit::PluginRegistrationCount(kit::ObjectKind::Atomic);
    EXPECT_TRUE(kit::AttachPlugin(kit::PluginSet::Particles));
    EXPECT_EQ(kit::PluginRegistrationCount(kit::ObjectKind::Atomic), before);
    // Each attach can be made to fail, for the renderer's start-up tests.
    kit::Terminate();
    ASSERT_TRUE(kit::Init(nullptr, 0));
    kit::SetStepFailure(kit::Step::AttachSkin, true);
    EXPECT_FALSE(kit::AttachPlugin(kit::PluginSet::Skin));
    kit::ClearStepFailures();
    EXPECT_LT(kit::GetPluginOffset(kit::ObjectKind::Geometry, 0x116), 0);
}
