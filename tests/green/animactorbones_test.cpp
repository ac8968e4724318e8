// An animated actor on a real animated object: the object in its right hand
// (bone 39), actors hung on bones and taken down, the controller, and the
// materials of a node set by name.
#include "../red/animobject_fixture.h"

#include "granimactor.h"
#include "grspy.h"
#include "w3dframe.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"

#include <gtest/gtest.h>

namespace {

class AnimActorBones : public redtest::AnimObjectFixture {
protected:
    void SetUp() override
    {
        AnimObjectFixture::SetUp();
        m_scene = new WScene();
        BkRefCounted::AddRef(m_scene);
        m_scene->GetRootNode()->SetScene(m_scene);
        GrSpy::GetInstance()->SetScene(m_scene);
        DescribeSkeleton("T_HAND_SKL", {{"Root", "Right_Upperarm", "Right_Hand"}, true, {}});
        DescribeSheet("T_HAND_MDL", 3, 6.0f);
        animfiles::AnimObject hand;
        hand.skeleton = "T_HAND_SKL";
        hand.models = {"T_HAND_MDL"};
        DescribeObject("T_HAND_PRS", hand);
    }
    void TearDown() override
    {
        for (GrActor* actor : m_actors)
            BkRefCounted::Release(actor);
        m_actors.clear();
        GrSpy::GetInstance()->UnloadLevel();
        BkRefCounted::Release(m_scene);
        AnimObjectFixture::TearDown();
    }
    GrAnimActor* Holder()
    {
        auto* actor = Keep(new GrAnimActor());
        testing::internal::CaptureStdout();
        const BkInt32 loaded = actor->SetNodeByName("T_HAND_PRS");
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded, 1);
        return actor;
    }
    // An actor whose node is a plain frame node, in the scene.
    GrAnimActor* Prop()
    {
        auto* actor = Keep(new GrAnimActor());
        actor->SetNode(W3dFrame::Create());
        return actor;
    }
    GrAnimActor* Keep(GrAnimActor* actor)
    {
        BkRefCounted::AddRef(actor);
        m_actors.push_back(actor);
        return actor;
    }
    static W3dAnimObject* Body(GrAnimActor* actor) { return BkCast<W3dAnimObject>(actor->GetNode()); }

    WScene* m_scene = nullptr;
    std::vector<GrActor*> m_actors;
};

TEST_F(AnimActorBones, TheObjectInHandHangsOnTheRightHandAndASecondOneReplacesIt)
{
    GrAnimActor* holder = Holder();
    ASSERT_NE(Body(holder), nullptr);
    EXPECT_NE(holder->GetAnimController(), nullptr);
    GrAnimActor* first = Prop();
    GrAnimActor* second = Prop();
    first->GetNode()->m_enabled = 0;
    const BkInt32 firstCount = first->m_refCount;

    EXPECT_EQ(holder->SetObjectInHand(first), 1);
    EXPECT_EQ(Body(holder)->GetObjectAtBone(GrAnimActor::kRightHandBone), first->GetNode());
    EXPECT_EQ(first->GetNode()->GetParent(), holder->GetNode());
    EXPECT_EQ(first->GetNode()->m_enabled, 1) << "the held object is drawn";
    EXPECT_EQ(holder->GetObjectInHand(), first);
    EXPECT_EQ(first->m_refCount, firstCount + 1);

    EXPECT_EQ(holder->SetObjectInHand(second), 1);
    EXPECT_EQ(Body(holder)->GetObjectAtBone(GrAnimActor::kRightHandBone), second->GetNode());
    EXPECT_EQ(first->GetNode()->GetParent(), nullptr) << "the first is detached";
    EXPECT_EQ(first->m_refCount, firstCount) << "and released";
    EXPECT_EQ(holder->GetObjectInHand(), second);

    EXPECT_EQ(holder->SetObjectInHand(nullptr), 1);
    EXPECT_EQ(Body(holder)->GetObjectAtBone(GrAnimActor::kRightHandBone), nullptr);
    EXPECT_EQ(holder->GetObjectInHand(), nullptr);
}

TEST_F(AnimActorBones, TheObjectInHandGivenAgainStaysWhenTheHandHeldItAlone)
{
    GrAnimActor* holder = Holder();
    auto* object = new GrAnimActor();
    BkRefCounted::AddRef(object);
    object->SetNode(W3dFrame::Create());
    holder->SetObjectInHand(object);
    BkRefCounted::Release(object);  // the hand holds the only reference
    ASSERT_EQ(object->m_refCount, 1);
    EXPECT_EQ(holder->SetObjectInHand(holder->GetObjectInHand()), 1);
    EXPECT_EQ(holder->GetObjectInHand(), object);
    EXPECT_EQ(object->m_refCount, 1);
    EXPECT_EQ(Body(holder)->GetObjectAtBone(GrAnimActor::kRightHandBone), object->GetNode());
}

TEST_F(AnimActorBones, ActorsHangOnBonesWithTheirFrameResetAndComeDown)
{
    GrAnimActor* holder = Holder();
    GrAnimActor* prop = Prop();
    // Nothing at the bone: taking it down does nothing.
    EXPECT_EQ(holder->AttachToBone(nullptr, GrAnimActor::kRightHandBone), 1);
    prop->GetNode()->SetWorldPosition({100, 200, 300});
    EXPECT_EQ(holder->AttachToBone(prop, GrAnimActor::kRightHandBone), 1);
    EXPECT_EQ(Body(holder)->GetObjectAtBone(GrAnimActor::kRightHandBone), prop->GetNode());
    const kit::Matrix* local = prop->GetNode()->GetFrame()->GetMatrix();
    EXPECT_EQ(local->pos.x, 0.0f);
    EXPECT_EQ(local->pos.z, 0.0f);
    EXPECT_EQ(holder->AttachToBone(nullptr, GrAnimActor::kRightHandBone), 1);
    EXPECT_EQ(Body(holder)->GetObjectAtBone(GrAnimActor::kRightHandBone), nullptr);
    EXPECT_EQ(prop->GetNode()->GetParent(), nullptr);
}

TEST_F(AnimActorBones, ANodeSetByNameHasOpaqueWhiteMaterials)
{
    GrAnimActor* holder = Holder();
    struct Check {
        int materials = 0;
        int white = 0;
    } check;
    holder->GetNode()->ForAllAtomics(
        [](W3dNode*, kit::Atomic* atomic, void* data) -> BkInt32 {
            auto* c = static_cast<Check*>(data);
            kit::Geometry* g = atomic->GetGeometry();
            for (int i = 0; g && i < g->MaterialCount(); ++i) {
                ++c->materials;
                const kit::Rgba colour = g->GetMaterial(i)->GetColor();
                c->white += colour.r == 255 && colour.g == 255 && colour.b == 255 && colour.a == 255;
            }
            return 1;
        },
        &check);
    EXPECT_GT(check.materials, 0);
    EXPECT_EQ(check.white, check.materials);
}

}  // namespace
