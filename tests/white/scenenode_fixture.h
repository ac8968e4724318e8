// Helpers of the tests of lights, cameras, clump objects and the sky: the
// headless render device with a small viewport, a kit world that the scene
// hooks hand out as the kit world of a stand-in scene and level, a recorded
// atomic owner, and clumps built and streamed by code.
#pragma once

#include "white_testutil.h"

#include "bkfile.h"
#include "bkstream.h"
#include "w3dcamera.h"
#include "w3dobject.h"
#include "w3dplugins.h"
#include "w3dscenehooks.h"
#include "w3dsky.h"
#include "wviewport.h"

#include "gl/headless.h"
#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/device.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/pipeline.h"
#include "kit/renderstate.h"
#include "kit/world.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace whitetest {

// A clump whose one atomic, framed by a child of the clump's frame,
// shows one triangle of the given corners (one material).
inline kit::Clump* TriangleClump(const kit::V3d& a, const kit::V3d& b, const kit::V3d& c)
{
    kit::Clump* clump = kit::Clump::Create();
    kit::Frame* root = kit::Frame::Create();
    kit::Frame* child = kit::Frame::Create();
    root->AddChild(child);
    clump->SetFrame(root);
    kit::Geometry* g = kit::Geometry::Create(3, 1, kit::GeometryPositions | kit::GeometryLight);
    g->Lock(kit::LockAll);
    kit::V3d* p = g->GetMorphTarget(0)->positions;
    p[0] = a;
    p[1] = b;
    p[2] = c;
    g->SetTriangleVertexIndices(0, 0, 1, 2);
    kit::Material* m = kit::Material::Create();
    m->SetColor({255, 255, 255, 255});
    g->SetTriangleMaterial(0, m);
    m->Destroy();
    g->Unlock();
    kit::Atomic* atomic = kit::Atomic::Create();
    atomic->SetFrame(child);
    atomic->SetGeometry(g);
    g->Destroy();
    clump->AddAtomic(atomic);
    return clump;
}

class SceneNodeKit : public WhiteTest {
protected:
    void SetUp() override
    {
        WhiteTest::SetUp();
        auto device = std::make_unique<gl::HeadlessDevice>();
        m_device = device.get();
        kit::InstallDevice(std::move(device));
        ASSERT_TRUE(m_device->Open(nullptr));
        ASSERT_TRUE(m_device->SetVideoMode(0));
        ASSERT_TRUE(m_device->Start());
        kit::RenderStatesReset();

        World() = nullptr;
        Sky() = nullptr;
        Current() = nullptr;
        W3dSceneHooks& h = W3dGetSceneHooks();
        h.sceneLevel = [](WScene* s) { return s == StandInScene() ? StandInLevel() : nullptr; };
        h.levelKitWorld = [](W3dLevel* l) { return l == StandInLevel() ? World() : nullptr; };
        h.levelSky = [](W3dLevel* l) { return l == StandInLevel() ? Sky() : nullptr; };
        h.currentCamera = [] { return Current(); };
        W3dAtomicOwnerRegister();
    }
    void TearDown() override
    {
        kit::PipelinesShutdown();
        kit::RenderStatesReset();
        kit::RemoveDevice();
        std::remove(ClumpFile());
        WhiteTest::TearDown();
    }

    // The viewport of a camera: 64 x 48, 32-bit colour, 24-bit depth.
    static WViewport* SmallViewport()
    {
        WVideoModeSettings s;
        s.m_windowWidth = 64;
        s.m_windowHeight = 48;
        s.m_colorDepth = 32;
        s.m_zDepth = 24;
        return WViewport::Create(s);
    }


    // One file per test process: CTest runs the tests of this program side by side.
    static const char* ClumpFile()
    {
        static const std::string name = "scenenode_fixture_clump." + std::to_string(getpid()) + ".bin";
        return name.c_str();
    }

    // Streams the clump (after `before` bytes of another kind) into the
    // fixture's file, through the engine's file stream and its kit stream.
    static void WriteClumpFile(kit::Clump* clump, const std::string& before = "")
    {
        BkFileStream out;
        ASSERT_EQ(out.Open(ClumpFile(), "wb"), 1);
        for (char ch : before)
            out.WriteByte(ch);
        if (clump) {
            ASSERT_EQ(W3dWriteClump(&out, clump), 1);
        }
        out.Close();
    }

    // A stand-in scene and level: nodes and the hooks only compare them.
    static WScene* StandInScene() { return reinterpret_cast<WScene*>(0x5CE0E); }
    static W3dLevel* StandInLevel() { return reinterpret_cast<W3dLevel*>(0x1E7E1); }
    static kit::World*& World()
    {
        static kit::World* world = nullptr;
        return world;
    }
    static W3dSky*& Sky()
    {
        static W3dSky* sky = nullptr;
        return sky;
    }
    static W3dCamera*& Current()
    {
        static W3dCamera* camera = nullptr;
        return camera;
    }
    static kit::World* MakeWorld()
    {
        kit::BBox box{{1000, 1000, 1000}, {-1000, -1000, -1000}};
        World() = kit::World::Create(box);
        return World();
    }

    gl::HeadlessDevice* m_device = nullptr;
};

}  // namespace whitetest
