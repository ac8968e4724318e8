// Helpers of the animation module's tests: a fixture that opens the renderer
// on the headless device (so the kit runs with its skin plug-in, as in the
// game), builds the name tables and empties the libraries afterwards; files
// written into a scratch folder and described as resources; skinned test
// models.
#pragma once

#include "animfiles.h"
#include "fileset.h"

#include "rdnametable.h"
#include "rdresourcedictionary.h"

#include "bkgametimer.h"
#include "bkhandletable.h"
#include "bkstopwatch.h"
#include "resourcemanager.h"
#include "wrenderer.h"
#include "wvideomodesettings.h"

#include "gl/headless.h"
#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/device.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/skin.h"
#include "kit/skinanim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace redtest {

class RedFixture : public testing::Test {
protected:
    void SetUp() override
    {
        BkHandleTable::Instance();
        kit::Terminate();
        kit::InstallDevice(std::make_unique<gl::HeadlessDevice>());
        WVideoModeSettings settings;
        settings.m_windowWidth = settings.m_modeWidth = 320;
        settings.m_windowHeight = settings.m_modeHeight = 240;
        settings.m_colorDepth = 32;
        settings.m_zDepth = 16;
        testing::internal::CaptureStdout();
        WRenderer::Instance()->Init(settings);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(WRenderer::Get()->GetStatus() & WRenderer::kStatusOpen);
        RdCreateNameTables();
        // The process's own folder: CTest runs tests of this fixture side by
        // side in one working folder, and each removes its folder at the end.
        m_folder = std::filesystem::current_path() /
                   ("red_" + std::to_string(::getpid()) + "_" + std::to_string(Counter()++));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override
    {
        RdResourceLibrarySet::DestroyInstance();
        RdAnimLibrary::DestroyInstance();
        RdModelLibrary::DestroyInstance();
        RdSkeletonLibrary::DestroyInstance();
        if (WRenderer* renderer = WRenderer::Get())
            renderer->Shutdown();
        kit::Terminate();
        kit::RemoveDevice();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Writes the bytes into the scratch folder and describes the ID as that file.
    std::string Describe(const std::string& id, const std::string& bytes)
    {
        const std::string path = (m_folder / (id + ".bin")).string();
        fileset::FileSet file;
        EXPECT_TRUE(file.Add(path, bytes) && file.Commit()) << file.Error();
        ResourceManager::Instance()->SetDescription(id.c_str(), path.c_str(), 0);
        return path;
    }
    std::string DescribeSkeleton(const std::string& id, const animfiles::Skeleton& skeleton)
    {
        std::string bytes, error;
        EXPECT_TRUE(animfiles::SkeletonBytes(skeleton, &bytes, &error)) << error;
        return Describe(id, bytes);
    }
    std::string DescribeAnimation(const std::string& id, const animfiles::Animation& animation)
    {
        std::string bytes, error;
        EXPECT_TRUE(animfiles::AnimationBytes(animation, &bytes, &error)) << error;
        return Describe(id, bytes);
    }
    std::string DescribeModel(const std::string& id, const kit::Clump* clump)
    {
        std::string bytes, error;
        EXPECT_TRUE(animfiles::ModelBytes(clump, &bytes, &error)) << error;
        return Describe(id, bytes);
    }

    static int& Counter()
    {
        static int n = 0;
        return n;
    }

    std::filesystem::path m_folder;
};

// The fixture on a game clock of 1000 ticks a second that stands at 5000;
// At moves it.
class ClockFixture : public RedFixture {
protected:
    void SetUp() override
    {
        RedFixture::SetUp();
        m_savedFrequency = BkCounterFrequency;
        BkCounterFrequency = 1000;
        BkGameTimer::Instance()->m_total = 5000;
    }
    void TearDown() override
    {
        BkGameTimer::Instance()->m_total = 0;
        BkCounterFrequency = m_savedFrequency;
        RedFixture::TearDown();
    }
    static void At(BkInt64 tick) { BkGameTimer::Instance()->m_total = tick; }

    BkInt64 m_savedFrequency = 0;
};

// An animation of `bones` bones with one key each (identity), over `duration`.
inline kit::SkinAnimation* StillAnimation(int bones, float duration)
{
    std::vector<int> counts(size_t(bones), 1);
    return kit::SkinAnimation::Create(bones, counts.data(), duration);
}

// A skinned sheet of `columns` x `rows` quads (2 triangles each) in the x-y
// plane, y from 0 to `height`, whose vertices follow a chain of `bones`
// bones along +y (bone b bound at y = b x height / bones). The clump has one
// frame and one atomic.
inline kit::Clump* SkinnedSheet(int bones, int columns, int rows, float height = 100.0f)
{
    const int vertices = (columns + 1) * (rows + 1);
    kit::Geometry* g =
        kit::Geometry::Create(vertices, 2 * columns * rows, kit::GeometryPositions | kit::GeometryNormals);
    if (!g)
        return nullptr;
    g->Lock(kit::LockAll);
    kit::MorphTarget* t = g->GetMorphTarget(0);
    std::vector<kit::SkinWeights> weights(static_cast<size_t>(vertices));
    const float step = height / float(bones);
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c) {
            const int v = r * (columns + 1) + c;
            const float y = height * float(r) / float(rows);
            t->positions[v] = {float(c), y, 0.0f};
            t->normals[v] = {0.0f, 0.0f, 1.0f};
            int b = int(y / step);
            weights[size_t(v)].bones[0] = uint8_t(b < bones ? b : bones - 1);
        }
    kit::Material* m = kit::Material::Create();
    int tri = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const uint32_t a = uint32_t(r * (columns + 1) + c), b = a + 1, d = a + uint32_t(columns + 1), e = d + 1;
            g->SetTriangleVertexIndices(tri, a, b, d);
            g->SetTriangleMaterial(tri++, m);
            g->SetTriangleVertexIndices(tri, b, e, d);
            g->SetTriangleMaterial(tri++, m);
        }
    m->Destroy();
    g->Unlock();
    std::vector<kit::SkinBone> skinBones(static_cast<size_t>(bones));
    for (int b = 0; b < bones; ++b) {
        skinBones[size_t(b)].boneToSkin = kit::MatrixIdentityValue();
        skinBones[size_t(b)].boneToSkin.pos = {0.0f, step * float(b), 0.0f};
        kit::MatrixUpdate(&skinBones[size_t(b)].boneToSkin);
        skinBones[size_t(b)].index = b;
    }
    skinBones.back().flags = kit::SkinBonePopParent;
    if (!kit::GeometrySetSkin(g, bones, skinBones.data(), weights.data())) {
        g->Destroy();
        return nullptr;
    }
    kit::Clump* clump = animfiles::OneAtomicClump(g);
    g->Destroy();
    return clump;
}

}  // namespace redtest
