// An aiming character for the lock skills' tests: an animated actor on a body
// whose skeleton has the aim bones (DummyRootBone 1, Root 2, the torso 16-18,
// Neck 19) and both arms, a recording controller in front of the body's own,
// firearms one- and two-handed with a muzzle frame (usable or not, as the
// test says), aim and shoot animations of 1 s and a shoot of 0.3 s, and the
// game's key bindings. The game clock counts milliseconds. Never linked into
// the program.
#pragma once

#include "../red/animobject_fixture.h"
#include "gamebindings.h"
#include "recordinganimcontroller.h"
#include "weaponstandin.h"

#include "granimactor.h"
#include "grskillset.h"
#include "grspy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <utility>
#include <memory>
#include <string>

#include <unistd.h>

namespace aimtest {

// A firearm with a muzzle frame 50 ahead, held in one hand or two; usable
// (it has a USE event) as the test says.
class Firearm : public weapontest::RecordingGun {
public:
    explicit Firearm(BkInt32 oneHanded) : m_oneHanded(oneHanded)
    {
        auto* model = static_cast<weapontest::GunModel*>(weapontest::GunModel::Create());
        model->LoadResource(nullptr, "GUN_W3DMORPH");
        SetNode(model);
    }
    BkInt32 IsOneHanded() override { return m_oneHanded; }
    BkInt32 IsUsable() override { return usable; }
    BkInt32 usable = 1;

private:
    BkInt32 m_oneHanded;
};

// An animated actor answering the recording controller.
class AimActor : public GrAnimActor {
public:
    RdAnimController* GetAnimController() override { return recorder; }
    animtest::RecordingAnimController* recorder = nullptr;
};

class AimRig : public redtest::AnimObjectFixture {
protected:
    static constexpr BkInt64 kFrequency = 1000000000;

    void SetUp() override
    {
        namespace fs = std::filesystem;
        m_started = fs::current_path();
        m_scratch = fs::temp_directory_path() / ("vantrel-aim-" + std::to_string(getpid()));
        fs::create_directories(m_scratch);
        fs::current_path(m_scratch);
        AnimObjectFixture::SetUp();
        // The game counter's real frequency: a nanosecond a tick.
        BkCounterFrequency = kFrequency;
        ASSERT_TRUE(frontendtest::GameBindings::Load());
        DescribeSkeleton("T_AIM_SKL", {{"DummyRootBone", "Root", "Lower_Torso", "Middle_Torso", "Upper_Torso", "Neck",
                                        "Left_Shoulder", "Right_Shoulder"},
                                       true,
                                       {{"LEFT_ARM", {"Left_Shoulder"}}, {"RIGHT_ARM", {"Right_Shoulder"}}}});
        DescribeSheet("T_AIM_MDL", 8, 6.0f);
        DescribeAnim("T_AIM_ANM", "T_AIM_SKL", 8, 1.0f, 0.0f);
        DescribeAnim("T_SHOOT_ANM", "T_AIM_SKL", 8, 1.0f, 0.0f);
        DescribeAnim("T_QUICK_SHOOT_ANM", "T_AIM_SKL", 8, 0.3f, 0.0f);
        animfiles::AnimObject object;
        object.skeleton = "T_AIM_SKL";
        object.models = {"T_AIM_MDL"};
        DescribeObject("T_AIM_PRS", object);
        body = Load("T_AIM_PRS");
        ASSERT_NE(body, nullptr) << m_loadOutput;
        actor = new AimActor();
        BkRefCounted::AddRef(actor);
        recorder = std::make_unique<animtest::RecordingAnimController>(body);
        actor->recorder = recorder.get();
        actor->SetNode(body);
    }
    void TearDown() override
    {
        frontendtest::GameBindings::Release("VK_CONTROL");
        GrSpy::GetInstance()->SetHero(nullptr);
        GrSpy::GetInstance()->SetContextAction(0);
        actor->SetObjectInHand(nullptr);
        actor->SetNode(nullptr);
        BkRefCounted::Release(actor);
        recorder.reset();
        AnimObjectFixture::TearDown();
        std::error_code ignored;
        std::filesystem::current_path(m_started, ignored);
        std::filesystem::remove_all(m_scratch, ignored);
    }
    // The firearm (held by the rig) in the actor's hand.
    Firearm* Hold(BkInt32 oneHanded)
    {
        auto* gun = new Firearm(oneHanded);
        BkRefCounted::AddRef(gun);
        Hold(static_cast<BkRoot*>(gun));
        BkRefCounted::Release(gun);
        actor->SetObjectInHand(gun);
        return gun;
    }
    using AnimObjectFixture::Hold;
    // One frame of `ms` milliseconds: the clock moves on, the keys are read.
    void Frame(BkInt64 ms)
    {
        BkGameTimer* clock = BkGameTimer::Instance();
        const BkInt64 ticks = ms * (BkCounterFrequency / 1000);
        clock->m_total += ticks;
        clock->m_lastDelay = ticks;
        clock->m_frameTime = float(ms) / 1000.0f;
        BkControlerManager::Instance()->Update();
    }
    GrSkillSet* Set() { return actor->GetSkillSet(); }
    // A skill made for the actor with its configuration in the string slots
    // ({slot, name} pairs), as NewAddSkill makes it, in the actor's set.
    template <class Skill>
    Skill* AddSkill(std::initializer_list<std::pair<int, const char*>> strings)
    {
        auto* skill = new Skill(actor);
        skill->SetName(Skill::kName);
        for (const auto& [slot, name] : strings)
            Set()->m_parameters.strings[slot] = name;
        skill->PostCreate();
        Set()->InsertSkill(skill);
        return skill;
    }
    void WriteVector(BkInt32 slot, const kit::V3d& v)
    {
        Set()->m_parameters.vectors[slot][0] = v.x;
        Set()->m_parameters.vectors[slot][1] = v.y;
        Set()->m_parameters.vectors[slot][2] = v.z;
        Set()->m_status |= MS_PARAMETERS_CHANGED;
    }

    W3dAnimObject* body = nullptr;
    AimActor* actor = nullptr;
    std::unique_ptr<animtest::RecordingAnimController> recorder;

private:
    std::filesystem::path m_started, m_scratch;
};

}  // namespace aimtest
