// A hero ready to steer in a unit test: a VarekSolvane at the origin facing
// +z in a scene, a recording skill under every skill name its states use, a
// current camera looking along +z, the game's key bindings, and a game clock
// at the game counter's real frequency that a test moves on frame by frame. The control
// predicates' process-wide state is reset around each test. Never linked
// into the program.
#pragma once

#include "hero/keheropredicates.h"
#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"

#include "gamebindings.h"
#include "herotables.h"
#include "recordingskill.h"
#include "skillstandin.h"
#include "weaponstandin.h"

#include "weapons/ktweaponskarn.h"

#include "bkcontrolermanager.h"
#include "bkgametimer.h"
#include "grskillset.h"
#include "grstatemachine.h"
#include "w3dcamera.h"
#include "wrenderer.h"
#include "wscene.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace herotest {

class HeroRig : public testing::Test {
protected:
    static constexpr BkInt64 kSecond = 1000000000;
    static constexpr const char* kKeys[] = {"VK_LEFT", "VK_RIGHT", "VK_UP", "VK_DOWN", "VK_SHIFT", "VK_SPACE",
                                            "VK_TAB", "VK_L", "VK_Q", "VK_E", "VK_S", "VK_R"};

    void SetUp() override
    {
        m_savedFrequency = BkCounterFrequency;
        BkCounterFrequency = kSecond;
        m_clock = BkGameTimer::Instance();
        m_clock->m_total = kSecond;
        KeHeroResetControlState();
        ASSERT_TRUE(frontendtest::GameBindings::Load());
        m_scene.reset(new WScene());
        m_scene->GetRootNode()->SetScene(m_scene.get());
        hero = new VarekSolvane();
        BkRefCounted::AddRef(hero);
        hero->SetNode(skilltest::FrameNode::Create());
        m_scene->GetRootNode()->AddChild(hero->GetNode());
        for (const char* name : HeroSkillNames())
            skills[name] = RecordingSkill::InsertInto(hero, name);
        m_camera = W3dCamera::Create(nullptr, {0, 0, 0, 255});
        ASSERT_NE(m_camera, nullptr);
        BkRefCounted::AddRef(m_camera);
        WRenderer::Instance()->SetCurrentCamera(BkRef(m_camera));
        Frame(20);
    }
    void TearDown() override
    {
        for (const char* key : kKeys)
            frontendtest::GameBindings::Release(key);
        WRenderer::Instance()->SetCurrentCamera(BkRef());
        if (m_camera)
            BkRefCounted::Release(m_camera);
        hero->SetLockedTarget(BkRef());
        hero->m_crate.Release();
        hero->SetNode(nullptr);
        BkRefCounted::Release(hero);
        m_scene.reset();
        KeHeroResetControlState();
        m_clock->Reset();
        BkCounterFrequency = m_savedFrequency;
    }
    // One frame of `ms` milliseconds: the clock moves on, the controller
    // reads the keys.
    void Frame(BkInt64 ms) { FrameTicks(ms * (kSecond / 1000)); }
    // One frame of so many counter ticks.
    void FrameTicks(BkInt64 ticks)
    {
        m_clock->m_total += ticks;
        m_clock->m_lastDelay = ticks;
        m_clock->m_frameTime = float(double(ticks) / double(kSecond));
        BkControlerManager::Instance()->Update();
    }
    // Exactly these keys down from the next frame on.
    void Hold(const std::vector<const char*>& keys)
    {
        for (const char* key : kKeys)
            frontendtest::GameBindings::Release(key);
        for (const char* key : keys)
            frontendtest::GameBindings::Press(key);
    }
    GrSkillSet* Set() { return hero->GetSkillSet(); }
    GrStateMachine* Machine() { return hero->GetStateMachine(); }
    BkUInt32 Current() { return Machine()->GetCurrentState()->GetId(); }
    template <class State>
    State* StateOf(BkUInt32 id)
    {
        return static_cast<State*>(Machine()->FindState(id));
    }
    // The knife, given a model, put in the hero's equipment as "Skarn" and
    // taken in hand (the caller holds it).
    void TakeKnife(KtWeaponSkarn* knife)
    {
        auto* model = static_cast<weapontest::GunModel*>(weapontest::GunModel::Create());
        model->LoadResource(nullptr, "GUN_W3DMORPH");
        knife->SetNode(model);
        ASSERT_EQ(hero->GetEquipment()->AddItem(knife, "Skarn", "ID_SKARN_TEX"), 1);
        ASSERT_EQ(hero->SelectWeapon("Skarn"), 1);
    }
    kit::Frame* CameraFrame() { return m_camera->GetFrame(); }
    WScene* Scene() { return m_scene.get(); }
    // An actor standing at `place` in the hero's scene (the caller holds it).
    skilltest::NodeActor* Standing(const kit::V3d& place)
    {
        skilltest::FrameNode* node = skilltest::FrameNode::Create();
        node->GetFrame()->Translate(place, kit::Combine::Replace);
        return new skilltest::NodeActor(node, m_scene.get());
    }

    VarekSolvane* hero = nullptr;
    std::map<std::string, RecordingSkill*> skills;
    BkGameTimer* m_clock = nullptr;

private:
    std::unique_ptr<WScene> m_scene;
    W3dCamera* m_camera = nullptr;
    BkInt64 m_savedFrequency = 0;
};

}  // namespace herotest
