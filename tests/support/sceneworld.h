// The fixture of the actor tests that meet geometry: a real scene whose
// world, for line queries and ground probes, is a kit world of triangles
// made by code (the scene hooks hand it out as that scene's level world),
// and props that stand in both.
#pragma once

#include "../white/white_testutil.h"
#include "propnode.h"
#include "trianglesoup.h"

#include "w3dplugins.h"
#include "w3dscenehooks.h"
#include "wscene.h"

#include "kit/world.h"

#include <gtest/gtest.h>

#include <vector>

namespace sceneworld {

class SceneWorld : public whitetest::WhiteTest {
protected:
    void SetUp() override
    {
        WhiteTest::SetUp();
        ASSERT_EQ(W3dAtomicOwnerRegister(), 1);
        ASSERT_EQ(W3dSectorDataRegister(), 1);
        ASSERT_EQ(W3dGeometryDataRegister(), 1);
        m_scene = new WScene();
        BkRefCounted::AddRef(m_scene);
        m_scene->GetRootNode()->SetScene(m_scene);
        TheScene() = m_scene;
        W3dSceneHooks& h = W3dGetSceneHooks();
        h.sceneLevel = [](WScene* s) { return s && s == TheScene() ? StandInLevel() : nullptr; };
        h.levelKitWorld = [](W3dLevel* l) { return l == StandInLevel() ? World() : nullptr; };
        h.levelSky = [](W3dLevel*) -> W3dSky* { return nullptr; };  // the stand-in level has no sky
    }
    // The props leave the scene, then the scene and the world go.
    void TearDown() override
    {
        for (propnode::PropNode* node : m_props) {
            if (W3dNode* parent = node->GetParent())
                parent->RemoveChild(node);
            BkRefCounted::Release(node);
        }
        m_props.clear();
        TheScene() = nullptr;
        BkRefCounted::Release(m_scene);
        m_scene = nullptr;
        if (World())
            World()->Destroy();
        World() = nullptr;
        WhiteTest::TearDown();
    }

    static WScene*& TheScene()
    {
        static WScene* scene = nullptr;
        return scene;
    }
    // The scene hooks compare this stand-in level only.
    static W3dLevel* StandInLevel() { return reinterpret_cast<W3dLevel*>(0x1E7E1); }
    static kit::World*& World()
    {
        static kit::World* world = nullptr;
        return world;
    }
    // The world of the scene from now on (made of the soup).
    void Use(const soup::Soup& soup)
    {
        if (World())
            World()->Destroy();
        World() = soup::BuildWorld(soup);
    }
    // A prop under the scene's root whose one atomic shows the soup, in the
    // world, collision word 1; the fixture keeps one reference.
    propnode::PropNode* AddProp(const soup::Soup& soup)
    {
        propnode::PropNode* node = propnode::PropNode::Create();
        BkRefCounted::AddRef(node);
        m_props.push_back(node);
        kit::Geometry* g = soup::BuildGeometry(soup);
        kit::Atomic* a = node->AddAtomic(g);
        g->Destroy();
        W3dSetAtomicOwner(a, node);
        W3dSetAtomicCollision(a, 1);
        World()->AddAtomic(a);
        m_scene->GetRootNode()->AddChild(node);
        return node;
    }

    WScene* m_scene = nullptr;
    std::vector<propnode::PropNode*> m_props;
};

}  // namespace sceneworld
