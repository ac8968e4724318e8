// Helpers of the collision, picking and shadow tests: triangle soups made by
// code (quads, boxes, slopes), turned into kit worlds whose sectors carry the
// engine's triangle words, or into geometries of scene nodes whose atomics
// stand in a world; and a fixture whose stand-in scene hands out that world.
#pragma once

#include "trianglesoup.h"
#include "white_testutil.h"

#include "w3dplugins.h"
#include "w3dscenehooks.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/matrix.h"
#include "kit/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace collisiontest {

using soup::BuildGeometry;
using soup::BuildWorld;
using soup::Soup;

class CollisionTest : public whitetest::WhiteTest {
protected:
    void SetUp() override
    {
        WhiteTest::SetUp();
        ASSERT_EQ(W3dAtomicOwnerRegister(), 1);
        ASSERT_EQ(W3dSectorDataRegister(), 1);
        ASSERT_EQ(W3dGeometryDataRegister(), 1);
        CurrentWorld() = nullptr;
        W3dSceneHooks& h = W3dGetSceneHooks();
        h.sceneLevel = [](WScene* s) { return s == Scene() ? Level() : nullptr; };
        h.levelSky = [](W3dLevel*) -> W3dSky* { return nullptr; };  // the stand-in level has no sky
        h.levelKitWorld = [](W3dLevel* l) { return l == Level() ? CurrentWorld() : nullptr; };
    }
    void TearDown() override
    {
        for (whitetest::TestNode* n : m_nodes) {
            if (n->GetScene())
                n->ClearScene();
            BkRefCounted::Release(n);
        }
        m_nodes.clear();
        if (CurrentWorld())
            CurrentWorld()->Destroy();
        CurrentWorld() = nullptr;
        WhiteTest::TearDown();
    }

    // A stand-in scene and level: the hooks only compare them.
    static WScene* Scene() { return reinterpret_cast<WScene*>(0x5CE0E); }
    static W3dLevel* Level() { return reinterpret_cast<W3dLevel*>(0x1E7E1); }
    static kit::World*& CurrentWorld()
    {
        static kit::World* world = nullptr;
        return world;
    }
    kit::World* UseWorld(const Soup& soup, int maxSectorTriangles = 256)
    {
        CurrentWorld() = BuildWorld(soup, maxSectorTriangles);
        return CurrentWorld();
    }

    // A node at `position` whose one atomic shows the soup, in the world,
    // owned by the node, collision word `collision`.
    whitetest::TestNode* Node(const char* name, const Soup& soup, const kit::V3d& position = {},
                              BkUInt32 collision = 1)
    {
        whitetest::TestNode* node = whitetest::TestNode::Create(name);
        BkRefCounted::AddRef(node);
        m_nodes.push_back(node);
        node->m_frame->Translate(position, kit::Combine::Replace);
        kit::Geometry* g = BuildGeometry(soup);
        kit::Atomic* a = node->AddAtomic(g);
        g->Destroy();
        W3dSetAtomicOwner(a, node);
        W3dSetAtomicCollision(a, collision);
        if (CurrentWorld())
            CurrentWorld()->AddAtomic(a);
        return node;
    }

    std::vector<whitetest::TestNode*> m_nodes;
};

}  // namespace collisiontest
