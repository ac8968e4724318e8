// The fixture of the generated skills' tests: a stage whose scene is the
// spy's, a kit world of triangles made by code (floors, walls, boxes), the
// module `skills` with every registered skill, and characters (animated
// actors whose body is a sphere of radius 40 centred 60 above the feet) with
// script objects, so that skills are added and driven as level scripts and
// states drive them. Frames are stepped by hand on the game clock, which
// counts at the game counter's real frequency (1 GHz).
#pragma once

#include "expectv3d.h"
#include "../../white/collision_testutil.h"
#include "greentest.h"
#include "skillstandin.h"

#include "bkgametimer.h"
#include "bkstopwatch.h"
#include "granimactor.h"
#include "grskillset.h"
#include "grspy.h"
#include "w3dplugins.h"
#include "wscene.h"

#include "kit/world.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The three components of a vector within eps of (X, Y, Z).

namespace skillworld {

using collisiontest::Soup;

class SkillWorld : public collisiontest::CollisionTest {
protected:
    static constexpr BkInt64 kFrequency = 1000000000;

    void SetUp() override
    {
        CollisionTest::SetUp();
        m_scene = new WScene();
        BkRefCounted::AddRef(m_scene);
        m_scene->GetRootNode()->SetScene(m_scene);
        TheScene() = m_scene;
        // The real scene of the spy stands for the fixture's level.
        W3dGetSceneHooks().sceneLevel = [](WScene* s) { return s && s == TheScene() ? Level() : nullptr; };
        W3dGetSceneHooks().levelSky = [](W3dLevel*) -> W3dSky* { return nullptr; };  // the stand-in level has no sky
        // The game counter's real frequency: a nanosecond a tick.
        m_savedFrequency = BkCounterFrequency;
        BkCounterFrequency = kFrequency;
        m_clock = BkGameTimer::Instance();
        m_clock->m_total = 1000;
        m_clock->m_frameTime = 0.0f;
        StartBareStage();
        m_spy->SetScene(m_scene);
        Script("import skills\nclass Actor: pass\n");
        Soup soup;
        soup.Floor(-2000, -2000, 2000, 2000, 0, 1);
        Use(soup);
    }
    void TearDown() override
    {
        m_spy->Shutdown();
        for (GrActor* actor : m_actors)
            BkRefCounted::Release(actor);
        m_actors.clear();
        m_spy->SetScene(nullptr);
        TheScene() = nullptr;
        BkRefCounted::Release(m_scene);
        m_clock->Reset();
        BkCounterFrequency = m_savedFrequency;
        CollisionTest::TearDown();
    }

    static WScene*& TheScene()
    {
        static WScene* scene = nullptr;
        return scene;
    }
    // The scene's world from now on.
    void Use(const Soup& soup)
    {
        if (CurrentWorld())
            CurrentWorld()->Destroy();
        UseWorld(soup);
    }

    // A character of class `Actor` at the position, facing +z, with the
    // script object `name` in __main__.
    template <class Actor = GrAnimActor>
    Actor* Character(const char* name, const kit::V3d& position, float reach = 40.0f)
    {
        auto* actor = new Actor();
        BkRefCounted::AddRef(actor);
        m_actors.push_back(actor);
        skilltest::FrameNode* node = skilltest::FrameNode::Create({0, 60, 0}, reach);
        actor->SetNode(node);
        if (!actor->GetNode()->GetParent())
            m_scene->GetRootNode()->AddChild(actor->GetNode());
        actor->GetNode()->SetWorldPosition(position);
        Script((std::string(name) + " = Actor()\n").c_str());
        EXPECT_EQ(GrLinkScriptObject(MainObject(name), actor), 1);
        return actor;
    }

    // One frame of `seconds` of game time, then one step of the skill.
    BkInt32 Step(GrActor* actor, const char* skill, float seconds = 0.1f)
    {
        Advance(seconds);
        return actor->GetSkillSet()->ChangeSkill(skill);
    }
    void Advance(float seconds)
    {
        m_clock->m_frameTime = seconds;
        m_clock->m_lastDelay = BkInt64(double(seconds) * double(BkCounterFrequency));
        m_clock->m_total += m_clock->m_lastDelay;
    }
    static kit::V3d Where(GrActor* actor)
    {
        kit::V3d p;
        actor->GetNode()->GetWorldPosition(&p);
        return p;
    }
    static kit::V3d Facing(GrActor* actor)
    {
        kit::V3d at;
        actor->GetNode()->GetWorldAt(&at);
        return at;
    }

    WScene* m_scene = nullptr;
    GrSpy* m_spy = GrSpy::GetInstance();
    BkGameTimer* m_clock = nullptr;
    std::vector<GrActor*> m_actors;

private:
    BkInt64 m_savedFrequency = 0;
};

}  // namespace skillworld
