// The traversal skills' rig: an animated actor on a loaded body (a recording
// controller in front of the body's own) standing in a real scene whose
// world, for ground probes, is a kit world of triangles made by code; the
// animations a test describes with their length and root motion in the
// animation library's reach; skills made as NewAddSkill makes them; frames
// stepped by hand on a game clock that counts at the game counter's real
// frequency (1 GHz). Never linked into the program.
#pragma once

#include "../red/animobject_fixture.h"
#include "expectv3d.h"
#include "recordinganimcontroller.h"
#include "trianglesoup.h"

#include "bkcontrolermanager.h"
#include "granimactor.h"
#include "grskillset.h"
#include "grspy.h"
#include "w3dplugins.h"
#include "w3dscenehooks.h"
#include "wscene.h"

#include "kit/matrix.h"
#include "kit/world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace traversaltest {

// The placement at `pos` facing `at` (horizontal), upright: right = up x at.
inline kit::Matrix FacingPlacement(const kit::V3d& at, const kit::V3d& pos)
{
    kit::Matrix m = kit::MatrixIdentityValue();
    m.at = at;
    m.up = {0.0f, 1.0f, 0.0f};
    m.right = kit::V3dCross(m.up, m.at);
    m.pos = pos;
    kit::MatrixUpdate(&m);
    return m;
}

class TraversalActor : public GrAnimActor {
public:
    RdAnimController* GetAnimController() override { return recorder; }
    animtest::RecordingAnimController* recorder = nullptr;
};

class TraversalRig : public redtest::AnimObjectFixture {
protected:
    static constexpr BkInt64 kFrequency = 1000000000;

    void SetUp() override
    {
        namespace fs = std::filesystem;
        m_started = fs::current_path();
        m_scratch = fs::temp_directory_path() / ("vantrel-traversal-" + std::to_string(getpid()));
        fs::create_directories(m_scratch);
        fs::current_path(m_scratch);
        AnimObjectFixture::SetUp();
        // The game counter's real frequency: a nanosecond a tick.
        BkCounterFrequency = kFrequency;
        m_scene = new WScene();
        BkRefCounted::AddRef(m_scene);
        m_scene->GetRootNode()->SetScene(m_scene);
        TheScene() = m_scene;
        W3dSceneHooks& h = W3dGetSceneHooks();
        m_savedHooks = h;
        h.sceneLevel = [](WScene* s) { return s && s == TheScene() ? StandInLevel() : nullptr; };
        h.levelKitWorld = [](W3dLevel* l) { return l == StandInLevel() ? World() : nullptr; };
        h.levelSky = [](W3dLevel*) -> W3dSky* { return nullptr; };  // the stand-in level has no sky
        DescribeSkeleton("T_WALK_SKL", {{"DummyRootBone", "Root", "Pelvis", "Neck"}, true, {}});
        DescribeSheet("T_WALK_MDL", 4, 6.0f);
        animfiles::AnimObject object;
        object.skeleton = "T_WALK_SKL";
        object.models = {"T_WALK_MDL"};
        DescribeObject("T_WALK_PRS", object);
    }
    void TearDown() override
    {
        for (TraversalActor* actor : m_actors) {
            GrSkillSet* set = actor->GetSkillSet();
            if (set)
                set->ChangeSkill("MS_DO_NOTHING");
            if (W3dNode* node = actor->GetNode(); node && node->GetParent())
                node->GetParent()->RemoveChild(node);
            actor->SetNode(nullptr);
            BkRefCounted::Release(actor);
        }
        m_actors.clear();
        m_recorders.clear();
        W3dGetSceneHooks() = m_savedHooks;
        TheScene() = nullptr;
        BkRefCounted::Release(m_scene);
        if (World())
            World()->Destroy();
        World() = nullptr;
        AnimObjectFixture::TearDown();
        std::error_code ignored;
        std::filesystem::current_path(m_started, ignored);
        std::filesystem::remove_all(m_scratch, ignored);
    }

    static WScene*& TheScene()
    {
        static WScene* scene = nullptr;
        return scene;
    }
    static W3dLevel* StandInLevel() { return reinterpret_cast<W3dLevel*>(0x7A3E1); }
    static kit::World*& World()
    {
        static kit::World* world = nullptr;
        return world;
    }
    // The scene's world from now on.
    void Use(const soup::Soup& soup)
    {
        if (World())
            World()->Destroy();
        World() = soup::BuildWorld(soup);
    }

    // An animation of `seconds` whose root motion is `velocity` per second.
    void Animation(const std::string& id, float seconds, const kit::V3d& velocity = {0, 0, 0})
    {
        Animation(id, seconds, [&](animfiles::Animation& file) { file.velocity = velocity; });
    }
    // An animation of `seconds` with what `fill` adds to its file (events,
    // placement).
    template <class Fill>
    void Animation(const std::string& id, float seconds, Fill fill)
    {
        kit::SkinAnimation* keys = redtest::StillAnimation(4, seconds);
        animfiles::Animation file;
        file.keys = keys;
        file.skeleton = "T_WALK_SKL";
        fill(file);
        DescribeAnimation(id, file);
        keys->Destroy();
    }

    // An actor on a body of its own at the position, facing +z, in the scene.
    TraversalActor* Actor(const kit::V3d& position)
    {
        W3dAnimObject* body = Load("T_WALK_PRS");
        EXPECT_NE(body, nullptr) << m_loadOutput;
        if (!body)
            return nullptr;
        auto* actor = new TraversalActor();
        BkRefCounted::AddRef(actor);
        m_recorders.push_back(std::make_unique<animtest::RecordingAnimController>(body));
        actor->recorder = m_recorders.back().get();
        actor->SetNode(body);
        // A body loaded twice is the same resource: each actor gets its own.
        if (body->GetParent())
            body->GetParent()->RemoveChild(body);
        m_scene->GetRootNode()->AddChild(body);
        body->SetWorldPosition(position);
        m_actors.push_back(actor);
        return actor;
    }

    // `ms` milliseconds in game-clock ticks.
    static BkInt64 Ms(BkInt64 ms) { return ms * (BkCounterFrequency / 1000); }
    // One frame of `ms` milliseconds on the game clock.
    static void Frame(BkInt64 ms) { FrameSeconds(double(ms) / 1000.0); }
    // One frame of `seconds` on the game clock.
    static void FrameSeconds(double seconds)
    {
        BkGameTimer* clock = BkGameTimer::Instance();
        const BkInt64 ticks = BkInt64(seconds * double(BkCounterFrequency) + 0.5);
        clock->m_total += ticks;
        clock->m_lastDelay = ticks;
        clock->m_frameTime = float(seconds);
    }
    // A frame (the actor's animations advanced over it, as the render's
    // pass does), then one step of the named skill on the actor.
    static BkInt32 Step(GrActor* actor, const char* skill, BkInt64 ms = 100)
    {
        return StepSeconds(actor, skill, double(ms) / 1000.0);
    }
    static BkInt32 StepSeconds(GrActor* actor, const char* skill, double seconds)
    {
        FrameSeconds(seconds);
        if (auto* body = BkCast<W3dAnimObject>(actor->GetNode()))
            if (RdAnimController* controller = body->GetAnimController()) {
                controller->Update();
                controller->PreRender();
            }
        return actor->GetSkillSet()->ChangeSkill(skill);
    }

    // A skill made for the actor with its configuration in the string slots
    // ({slot, name} pairs), as NewAddSkill makes it, in the actor's set.
    template <class Skill>
    Skill* AddSkill(GrActor* actor, std::initializer_list<std::pair<int, const char*>> strings = {})
    {
        auto* skill = new Skill(actor);
        skill->SetName(Skill::kName);
        for (const auto& [slot, name] : strings)
            actor->GetSkillSet()->m_parameters.strings[slot] = name;
        skill->PostCreate();
        actor->GetSkillSet()->InsertSkill(skill);
        return skill;
    }
    static void WriteVector(GrActor* actor, BkInt32 slot, const kit::V3d& v)
    {
        GrSkillSet* set = actor->GetSkillSet();
        set->m_parameters.vectors[slot][0] = v.x;
        set->m_parameters.vectors[slot][1] = v.y;
        set->m_parameters.vectors[slot][2] = v.z;
        set->m_status |= MS_PARAMETERS_CHANGED;
    }
    static void WriteNumber(GrActor* actor, BkInt32 slot, float value)
    {
        GrSkillSet* set = actor->GetSkillSet();
        set->m_parameters.numbers[slot].real = value;
        set->m_status |= MS_PARAMETERS_CHANGED;
    }
    static kit::V3d Where(GrActor* actor)
    {
        kit::V3d p{0, 0, 0};
        actor->GetNode()->GetWorldPosition(&p);
        return p;
    }
    static kit::V3d Facing(GrActor* actor)
    {
        kit::V3d at{0, 0, 0};
        actor->GetNode()->GetWorldAt(&at);
        return at;
    }

    WScene* m_scene = nullptr;
    std::vector<TraversalActor*> m_actors;
    std::vector<std::unique_ptr<animtest::RecordingAnimController>> m_recorders;

private:
    W3dSceneHooks m_savedHooks;
    std::filesystem::path m_started, m_scratch;
};

}  // namespace traversaltest
