// Animated objects described as resources for the tests: a body of eight
// bones in a chain (two levels of detail, a collision clump of two atomics,
// spheres, a volume tree, a high-resolution model and a head sub-object) and
// the head, with its own skeleton, model and default animation. The game
// clock runs at 1000 ticks a second.
#pragma once

#include "red_testutil.h"
#include "trianglesoup.h"

#include "rdanimcontroller.h"
#include "rdskeletoninstance.h"
#include "w3danimobject.h"

#include "bkgametimer.h"
#include "bkstopwatch.h"
#include "resourcemanager.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/skinanim.h"

#include <functional>
#include <string>
#include <vector>

namespace redtest {

// Bone ids (bone table): Root 1, Pelvis 2, Left_Upleg 3, Left_Foot 6,
// Right_Upleg 9, Right_Foot 12, Neck 19, Head 20.
const std::vector<std::string> kBodyBones = {"Root",        "Pelvis",     "Left_Upleg", "Left_Foot",
                                             "Right_Upleg", "Right_Foot", "Neck",       "Head"};
const std::vector<std::string> kHeadBones = {"Head", "Jaw", "Left_Eye"};

class AnimObjectFixture : public ClockFixture {
protected:
    void SetUp() override
    {
        ClockFixture::SetUp();
        DescribeSkeleton("T_BODY_SKL", {{kBodyBones.begin(), kBodyBones.end()},
                                        true,
                                        {{"LEFT_LEG_WITHOUT_FOOT", {"Left_Upleg"}},
                                         {"LEFT_FOOT", {"Left_Foot"}},
                                         {"RIGHT_LEG_WITHOUT_FOOT", {"Right_Upleg"}},
                                         {"RIGHT_FOOT", {"Right_Foot"}},
                                         {"HEAD", {"Pelvis", "Neck", "Head"}},
                                         {"SEE", {"Head"}},
                                         {"LOOK_AT", {"Neck", "Head"}},
                                         {"TARGET", {"Pelvis"}}}});
        DescribeSkeleton("T_HEAD_SKL", {{kHeadBones.begin(), kHeadBones.end()},
                                        true,
                                        {{"HEAD", {"Head", "Jaw", "Left_Eye"}},
                                         {"SPEAKING_EXPRESSION", {"Jaw"}},
                                         {"EMOTIONAL_EXPRESSION", {"Head"}},
                                         {"EYES_EXPRESSION", {"Left_Eye"}},
                                         {"EYELIDS_EXPRESSION", {"Left_Eye"}}}});
        // Two levels whose spheres are about 3 and 2 across their half
        // diagonals; the high-resolution model is a third.
        DescribeSheet("T_BIG_MDL", 8, 6.0f);
        DescribeSheet("T_SMALL_MDL", 8, 4.0f);
        DescribeSheet("T_HIRES_MDL", 8, 10.0f);
        DescribeSheet("T_HEAD_MDL", 3, 3.0f);
        DescribeAnim("T_BODY_WALK_ANM", "T_BODY_SKL", 8, 1.0f, 1.0f);
        DescribeAnim("T_HEAD_IDLE_ANM", "T_HEAD_SKL", 3, 1.0f, 2.0f);
    }
    void TearDown() override
    {
        for (BkRoot* object : m_held)
            BkRefCounted::Release(object);
        m_held.clear();
        ClockFixture::TearDown();
    }

    void DescribeSheet(const std::string& id, int bones, float height)
    {
        kit::Clump* sheet = SkinnedSheet(bones, 1, 1, height);
        DescribeModel(id, sheet);
        sheet->Destroy();
    }
    // A still animation whose every bone stands at translation x = `x`.
    void DescribeAnim(const std::string& id, const std::string& skeleton, int bones, float seconds, float x)
    {
        kit::SkinAnimation* keys = StillAnimation(bones, seconds);
        for (int b = 0; b < bones; ++b)
            keys->BoneKeys(b)[0].translation = {x, 0.0f, 0.0f};
        animfiles::Animation file;
        file.keys = keys;
        file.skeleton = skeleton;
        std::string bytes, error;
        EXPECT_TRUE(animfiles::AnimationBytes(file, &bytes, &error)) << error;
        keys->Destroy();
        Describe(id, bytes);
    }
    void DescribeObject(const std::string& id, const animfiles::AnimObject& object)
    {
        std::string bytes, error;
        EXPECT_TRUE(animfiles::AnimObjectBytes(object, &bytes, &error)) << error;
        Describe(id, bytes);
    }

    // The body of the tests: every minor but 6.
    animfiles::AnimObject Body()
    {
        animfiles::AnimObject o;
        o.skeleton = "T_BODY_SKL";
        o.secondName = "unused";
        o.models = {"T_BIG_MDL", "T_SMALL_MDL"};
        o.withBoneNames = true;
        o.atomicBones = {"Pelvis", "Head"};
        o.withSpheresV0 = true;
        o.spheresV0 = {{2.5f, {0.0f, 0.0f, 0.0f}, "Neck"}};
        o.withSpheresV1 = true;
        o.spheresV1 = {{9.0f, {1.0f, 2.0f, 3.0f}, "Head"}, {7.0f, {0.0f, 0.0f, 0.0f}, "Pelvis"}};
        o.withTree = true;
        o.tree = {{2, 2}, {0, 0}, {1, 0}};
        o.withSubParts = true;
        o.highResolutionModel = "T_HIRES_MDL";
        o.subParts = {{"T_HEAD_PRS", "Head", "HEAD", "SUBPART_HEAD"}};
        return o;
    }
    animfiles::AnimObject Head()
    {
        animfiles::AnimObject o;
        o.skeleton = "T_HEAD_SKL";
        o.models = {"T_HEAD_MDL"};
        o.withSubParts = true;
        o.highResolutionModel = "T_HEAD_MDL";
        o.withDefaultAnimation = true;
        o.defaultAnimation = "T_HEAD_IDLE_ANM";
        return o;
    }
    // Describes the head and the body (`edit` may change the body's file
    // first) and loads the body.
    W3dAnimObject* LoadBody(const std::function<void(animfiles::AnimObject&)>& edit = {})
    {
        kit::Clump* collision = soup::TwoAtomicClump();
        DescribeObject("T_HEAD_PRS", Head());
        animfiles::AnimObject body = Body();
        body.collision = collision;
        if (edit)
            edit(body);
        // A fresh ID each time: a loaded ID would be copied, not read.
        m_bodyId = "T_BODY" + std::to_string(++m_bodies) + "_PRS";
        DescribeObject(m_bodyId, body);
        collision->Destroy();
        return Load(m_bodyId);
    }
    // The loaded resource, held until the test ends; null when it does not load.
    W3dAnimObject* Load(const std::string& id)
    {
        testing::internal::CaptureStdout();
        BkRoot* root = ResourceManager::Instance()->GetLoadedResource(id.c_str());
        m_loadOutput = testing::internal::GetCapturedStdout();
        auto* object = BkCast<W3dAnimObject>(root);
        if (object)
            Hold(object);
        return object;
    }
    void Hold(BkRoot* object)
    {
        BkRefCounted::AddRef(object);
        m_held.push_back(object);
    }
    std::vector<BkRoot*> m_held;
    std::string m_loadOutput;
    std::string m_bodyId;
    int m_bodies = 0;
};

}  // namespace redtest
