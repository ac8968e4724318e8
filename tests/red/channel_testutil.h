// The channel tests' model and manager on a game clock of 1000 ticks a
// second: a skeleton of four bones (Root, Right_Uparm, Right_Lowarm,
// Right_Hand; body parts HIGH_PART = the last three and LEFT_FOOT = the hand)
// on a skinned sheet, and helpers to describe still animations and play them.
#pragma once

#include "red_testutil.h"

#include "rdchannelmanager.h"
#include "rdeventhub.h"
#include "rdresourcedictionary.h"
#include "rdskeleton.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"
#include "rdweightramp.h"

#include "kit/keyblock.h"
#include "kit/skinanim.h"

#include <memory>
#include <string>
#include <vector>

namespace redtest {

inline const std::vector<std::string> kBones = {"Root", "Right_Uparm", "Right_Lowarm", "Right_Hand"};

class ManagerFixture : public ClockFixture {
protected:
    void SetUp() override
    {
        ClockFixture::SetUp();
        DescribeSkeleton("BODY_SKL", {{kBones.begin(), kBones.end()},
                                      true,
                                      {{"HIGH_PART", {"Right_Uparm", "Right_Lowarm", "Right_Hand"}},
                                       {"LEFT_FOOT", {"Right_Hand"}}}});
        RdSkeleton* skeleton = dynamic_cast<RdSkeleton*>(RdSkeletonLibrary::Instance()->Acquire("BODY_SKL"));
        ASSERT_NE(skeleton, nullptr);
        m_model = new RdSkeletonInstance(skeleton);
        kit::Clump* sheet = redtest::SkinnedSheet(4, 2, 2);
        m_model->AddLevelOfDetail(sheet, "BODY_MDL");
        sheet->Destroy();
        m_manager = std::make_unique<RdChannelManager>(&m_poster);
        m_manager->SetModel(m_model);
    }
    void TearDown() override
    {
        m_manager.reset();
        ClockFixture::TearDown();
    }

    // An animation (1 s unless said) of the skeleton whose bones stand at
    // x = value, with events {frame, name} (frames in ticks unless said).
    void Anim(const std::string& id, float value, const std::vector<animfiles::Event>& events = {},
              float seconds = 1.0f, uint32_t eventFrames = 1000)
    {
        kit::SkinAnimation* keys = redtest::StillAnimation(4, seconds);
        for (int b = 0; b < 4; ++b)
            keys->BoneKeys(b)[0].translation = {value, 0.0f, 0.0f};
        animfiles::Animation file;
        file.keys = keys;
        file.skeleton = "BODY_SKL";
        file.velocity = {0, 0, 100};
        file.withEvents = !events.empty();
        file.eventFrames = eventFrames;
        file.events = events;
        std::string bytes, error;
        EXPECT_TRUE(animfiles::AnimationBytes(file, &bytes, &error)) << error;
        keys->Destroy();
        Describe(id, bytes);
    }
    // A looping channel of the animation at the weight; its id.
    RdChannelId Play(const std::string& anim, float weight, BkInt32 bodyPart = RD_BODY_PART_ALL)
    {
        RdAnimChannelData* data = m_manager->StartAnim(anim, bodyPart, 0.0f);
        EXPECT_NE(data, nullptr);
        if (!data)
            return 0;
        data->SetLoop(1);
        data->SetRamp(new RdConstantRamp(0.0f, weight));
        return data->GetId();
    }
    float X(int bone) const { return m_model->GetKeyBlock()->PoseKey(bone)->translation.x; }
    std::vector<RdChannelId> Mixed() const
    {
        std::vector<RdChannelId> ids;
        for (RdChannel* c : m_manager->GetMixedChannels())
            ids.push_back(c->GetData()->GetId());
        return ids;
    }

    RdSkeletonInstance* m_model = nullptr;  // the manager's
    RdEventPoster m_poster;
    std::unique_ptr<RdChannelManager> m_manager;
};

}  // namespace redtest
