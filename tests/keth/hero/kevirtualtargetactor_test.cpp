// The virtual aim target: construction, its node, the placement along the aim
// direction from its anchor, and a dead anchor.
#include "hero/kevirtualtargetactor.h"

#include "skillstandin.h"
#include "storagebytes.h"

#include "w3dframe.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using storagetest::Held;

// An anchor standing at a point.
skilltest::NodeActor* AnchorAt(const kit::V3d& at)
{
    W3dFrame* node = W3dFrame::Create();
    node->GetFrame()->Translate(at, kit::Combine::Replace);
    return new skilltest::NodeActor(node);
}

kit::V3d Placed(KeVirtualTargetActor& target) { return target.GetNode()->GetFrame()->GetLTM()->pos; }

TEST(VirtualTargetActor, ConstructionAndWhatItAnswers)
{
    Held<KeVirtualTargetActor> target(new KeVirtualTargetActor());
    EXPECT_STREQ(target->GetClassRecord()->Name(), "KeVirtualTargetActor");
    EXPECT_EQ(target->GetClassRecord()->Parent(), &GrActor::s_classRecord);
    EXPECT_EQ(target->GetNode(), nullptr);
    EXPECT_EQ(target->GetOffset().x, 0.0f);
    EXPECT_EQ(target->GetOffset().y, 0.0f);
    EXPECT_EQ(target->GetOffset().z, 100.0f);
    EXPECT_EQ(target->IsActive(), 0);
    EXPECT_EQ(target->GetAnchor(), nullptr);
    EXPECT_EQ(target->GetAnimController(), nullptr);
    EXPECT_EQ(target->GetSkillSet(), nullptr);
    EXPECT_EQ(target->EvaluateState(), 0);
    EXPECT_EQ(target->SetNodeByName("ANYTHING_W3DOBJECT"), 1);
    EXPECT_EQ(target->GetNode(), nullptr);
    // Always in range and visible, so a lock on it never lapses.
    EXPECT_EQ(target->IsLockable(), 1);
    EXPECT_EQ(target->IsVisible(), 1);
}

TEST(VirtualTargetActor, TheNodeIsKeptWhenItIsASceneNode)
{
    Held<KeVirtualTargetActor> target(new KeVirtualTargetActor());
    Held<W3dFrame> first(W3dFrame::Create());
    Held<W3dFrame> second(W3dFrame::Create());
    target->SetNode(first.get());
    EXPECT_EQ(target->GetNode(), first.get());
    EXPECT_EQ(first->m_refCount, 2);
    target->SetNode(first.get());  // the same node again
    EXPECT_EQ(first->m_refCount, 2);
    target->SetNode(second.get());
    EXPECT_EQ(first->m_refCount, 1);
    EXPECT_EQ(second->m_refCount, 2);
    // Something that is not a scene node: refused, the old node let go.
    Held<skilltest::NodeActor> notANode(new skilltest::NodeActor());
    target->SetNode(notANode.get());
    EXPECT_EQ(target->GetNode(), nullptr);
    EXPECT_EQ(second->m_refCount, 1);
    // The node goes with the actor.
    target->SetNode(second.get());
    target.Drop();
    EXPECT_EQ(second->m_refCount, 1);
}

TEST(VirtualTargetActor, ThePlacementFollowsTheAnchorAlongTheDirection)
{
    struct Case {
        const char* what;
        kit::V3d anchor, direction, expected;
    };
    const std::vector<Case> cases = {
        {"straight ahead from the origin", {0, 0, 0}, {0, 0, 1}, {0, 145, 1000}},
        {"a direction twice as long stands twice as far", {0, 0, 0}, {0, 0, 2}, {0, 145, 2000}},
        {"from an anchor elsewhere", {100, 10, -50}, {1, 0, 0}, {1100, 155, -50}},
        {"downwards and back", {0, 0, 0}, {0, -0.5f, -1}, {0, -355, -1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Held<skilltest::NodeActor> anchor(AnchorAt(c.anchor));
        Held<KeVirtualTargetActor> target(new KeVirtualTargetActor());
        target->SetNode(Held<W3dFrame>(W3dFrame::Create()).get());
        // A frame moved and turned before: the placement replaces it.
        target->GetNode()->GetFrame()->Rotate({0, 1, 0}, 30.0f, kit::Combine::Replace);
        target->GetNode()->GetFrame()->Translate({5, 5, 5}, kit::Combine::Postcombine);
        target->SetAnchor(anchor.get());
        target->SetDirection(c.direction);
        target->SetActive(1);
        target->UpdatePlacement();
        const kit::V3d at = Placed(*target.p);
        EXPECT_FLOAT_EQ(at.x, c.expected.x);
        EXPECT_FLOAT_EQ(at.y, c.expected.y);
        EXPECT_FLOAT_EQ(at.z, c.expected.z);
        const kit::Matrix* m = target->GetNode()->GetFrame()->GetLTM();
        EXPECT_FLOAT_EQ(m->right.x, 1.0f);  // the turn is gone
        EXPECT_FLOAT_EQ(m->at.z, 1.0f);
    }
}

TEST(VirtualTargetActor, InactiveOrWithoutALiveAnchorTheNodeStays)
{
    Held<KeVirtualTargetActor> target(new KeVirtualTargetActor());
    target->SetNode(Held<W3dFrame>(W3dFrame::Create()).get());
    Held<skilltest::NodeActor> anchor(AnchorAt({0, 0, 0}));
    target->SetAnchor(anchor.get());
    target->SetDirection({0, 0, 1});
    // Inactive: nothing moves.
    target->UpdatePlacement();
    EXPECT_FLOAT_EQ(Placed(*target.p).z, 0.0f);
    target->SetActive(1);
    target->UpdatePlacement();
    EXPECT_FLOAT_EQ(Placed(*target.p).z, 1000.0f);
    // The anchor dies: let go, and the node stays where it was.
    EXPECT_EQ(target->GetAnchor(), anchor.get());
    anchor.Drop();
    target->UpdatePlacement();
    EXPECT_EQ(target->GetAnchor(), nullptr);
    EXPECT_FLOAT_EQ(Placed(*target.p).z, 1000.0f);
    // No node: nothing to place.
    Held<skilltest::NodeActor> other(AnchorAt({1, 2, 3}));
    Held<KeVirtualTargetActor> bare(new KeVirtualTargetActor());
    bare->SetAnchor(other.get());
    bare->SetActive(1);
    bare->UpdatePlacement();
    EXPECT_EQ(bare->GetNode(), nullptr);
    // Anchored on nothing.
    target->SetAnchor(nullptr);
    EXPECT_EQ(target->GetAnchor(), nullptr);
}

}  // namespace
