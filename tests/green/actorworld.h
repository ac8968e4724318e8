// The fixture of the actor-kind tests: the headless device, a real scene
// that is the spy's scene, and a kit world of triangles made by code (walls,
// floors) that the scene hooks hand out as that scene's world, so that line
// queries, ground probes and contact tests of the actors meet it.
#pragma once

#include "../white/collision_testutil.h"
#include "../white/scenenode_fixture.h"

#include "greentest.h"
#include "grstatemachine.h"
#include "grspy.h"
#include "wscene.h"

namespace actorworld {

// A state that stays itself and counts its executions.
class CountingState : public GrState {
public:
    explicit CountingState(int* count) : GrState(1), m_count(count) {}
    BkInt32 Execute(GrActor*) override { return ++*m_count, 1; }
    BkUInt32 NextState(GrActor*) override { return 1; }

private:
    int* m_count;
};

class ActorWorld : public whitetest::SceneNodeKit {
protected:
    void SetUp() override
    {
        SceneNodeKit::SetUp();
        W3dSectorDataRegister();
        m_scene = new WScene();
        BkRefCounted::AddRef(m_scene);
        m_scene->GetRootNode()->SetScene(m_scene);
        TheScene() = m_scene;
        W3dSceneHooks& h = W3dGetSceneHooks();
        h.sceneLevel = [](WScene* s) { return s && s == TheScene() ? StandInLevel() : nullptr; };
        h.levelSky = [](W3dLevel*) -> W3dSky* { return nullptr; };  // the stand-in level has no sky
        m_spy->SetScene(m_scene);
    }
    void TearDown() override
    {
        m_spy->UnloadLevel();
        TheScene() = nullptr;
        BkRefCounted::Release(m_scene);
        if (World())
            World()->Destroy();
        World() = nullptr;
        SceneNodeKit::TearDown();
    }

    // The world of the scene from now on (made of the soup).
    void UseSoup(const collisiontest::Soup& soup)
    {
        if (World())
            World()->Destroy();
        World() = collisiontest::BuildWorld(soup);
    }

    static WScene*& TheScene()
    {
        static WScene* scene = nullptr;
        return scene;
    }

    WScene* m_scene = nullptr;
    GrSpy* m_spy = GrSpy::GetInstance();
};

}  // namespace actorworld
