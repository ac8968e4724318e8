// Helpers of the white module's tests: a scene node class that logs what the
// walks and the scene do to it, and a fixture that starts the kit and installs
// recording scene hooks (print lines, frame vertices, draws, frames, scene
// world).
#pragma once

#include "w3dnode.h"
#include "w3dscenehooks.h"
#include "wtexturemanager.h"

#include "kit/atomic.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/plugin.h"
#include "kit/texdict.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace whitetest {

// Everything the test nodes and the hooks did, in order.
inline std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

inline std::string Name(const W3dNode* node) { return node ? node->m_name : std::string("null"); }

class TestNode : public W3dNode {
    BK_DECLARE_CLASS(TestNode)
public:
    // Constructed and initialised, as every creation function does.
    static TestNode* Create(const std::string& name, bool withSphere = true)
    {
        auto* node = new TestNode(name, withSphere);
        node->Init();
        return node;
    }
    // A node without a kit frame.
    static TestNode* CreateFrameless(const std::string& name)
    {
        auto* node = new TestNode(name, true);
        node->m_frame->Destroy();
        node->m_frame = nullptr;
        node->Init();
        return node;
    }

    ~TestNode() override
    {
        RemoveAllChildren();
        Log().push_back("~" + m_name);
        for (kit::Atomic* a : m_atomics)
            a->Destroy();
        if (m_frame)
            m_frame->Destroy();
    }

    const kit::Sphere* GetBoundingSphere() override { return m_hasSphere ? &m_sphere : nullptr; }
    kit::Frame* GetFrame() override { return m_frame; }
    BkInt32 ForAllAtomics(W3dNodeAtomicCallback callback, void* data) override
    {
        for (kit::Atomic* a : m_atomics)
            if (!callback(this, a, data))
                return 0;
        return 1;
    }
    void Update() override
    {
        Log().push_back("update " + m_name);
        if (onUpdate)
            onUpdate(this);
    }
    void PreRender() override { Log().push_back("prerender " + m_name); }
    void Render() override { Log().push_back("render " + m_name); }
    void AddToWorld() override { Log().push_back("addtoworld " + m_name); }
    void RemoveFromWorld() override { Log().push_back("removefromworld " + m_name); }

    // An atomic of this node, framed by the node's frame, showing `geometry`.
    kit::Atomic* AddAtomic(kit::Geometry* geometry)
    {
        kit::Atomic* a = kit::Atomic::Create();
        a->SetFrame(m_frame);
        a->SetGeometry(geometry);
        m_atomics.push_back(a);
        return a;
    }

    std::function<void(TestNode*)> onUpdate;
    kit::Sphere m_sphere{{1, 2, 3}, 10};
    bool m_hasSphere;
    kit::Frame* m_frame;
    std::vector<kit::Atomic*> m_atomics;

private:
    TestNode(const std::string& name, bool withSphere) : m_hasSphere(withSphere), m_frame(kit::Frame::Create())
    {
        m_name = name;
    }
};

// A drawn box, as the drawing hook received it.
struct Box {
    kit::V3d a, b;
    kit::Rgba colour;
    kit::Matrix matrix;
    bool placed;
};

class WhiteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kit::Init(nullptr, 0));
        Log().clear();
        Boxes().clear();
        Lines().clear();
        PoolUsed() = 0;
        W3dSceneHooks& h = W3dGetSceneHooks();
        h = W3dSceneHooks();
        h.nextPrintLine = [] {
            Lines().emplace_back(100, '\0');
            return Lines().back().data();
        };
        h.allocFrameVertices = [](BkUInt32 n) -> void* {
            if (PoolUsed() + n > 1000)
                return nullptr;
            void* v = Pool() + size_t(PoolUsed()) * kW3dFrameVertexSize;
            PoolUsed() += n;
            return v;
        };
        h.registerFrame = [](kit::Frame*) { Log().push_back("registerframe"); };
        h.unregisterFrame = [](kit::Frame*) { Log().push_back("unregisterframe"); };
        h.drawBox = [](const kit::V3d& a, const kit::V3d& b, kit::Rgba c, const kit::Matrix* m) {
            Boxes().push_back({a, b, c, m ? *m : kit::Matrix(), m != nullptr});
        };
        h.drawAtomicWireframe = [](kit::Atomic*, kit::Rgba c) {
            Log().push_back("wireframe " + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                            std::to_string(c.b) + "," + std::to_string(c.a));
        };
        h.drawGeometryMesh = [](kit::Rgba, const kit::Matrix*, kit::Geometry*, BkInt32 mesh, BkInt32 target) {
            Log().push_back("mesh " + std::to_string(mesh) + " target " + std::to_string(target));
            return BkInt32(1);
        };
        h.drawTriangleList = [](void*, BkUInt32 count) { Log().push_back("triangles " + std::to_string(count)); };
    }
    void TearDown() override
    {
        W3dGetSceneHooks() = W3dSceneHooks();
        // Loading a clump, a sky or a level opens texture contexts of the
        // texture manager; their dictionaries go when it shuts down, as the
        // renderer's shutdown does.
        if (WTextureManager* textures = WTextureManager::Get())
            textures->Shutdown();
        EXPECT_EQ(kit::TexDictionary::LiveCount(), 0) << "texture dictionaries leaked";
        for (int k = 0; k < int(kit::ObjectKind::Count); ++k)
            EXPECT_EQ(kit::LiveObjectCount(kit::ObjectKind(k)), 0) << "kit objects of kind " << k << " leaked";
        kit::Terminate();
    }

    // The print lines written since the test started (texts up to their NUL).
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static std::vector<Box>& Boxes()
    {
        static std::vector<Box> boxes;
        return boxes;
    }
    static BkUInt32& PoolUsed()
    {
        static BkUInt32 used = 0;
        return used;
    }
    static unsigned char* Pool()
    {
        static unsigned char pool[1000 * kW3dFrameVertexSize];
        return pool;
    }
    static std::string LineText(size_t i) { return std::string(Lines()[i].c_str()); }

    // The log entries that start with `prefix`, in order.
    static std::vector<std::string> Logged(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& s : Log())
            if (s.compare(0, prefix.size(), prefix) == 0)
                out.push_back(s);
        return out;
    }
};

}  // namespace whitetest
