#include "wcollisionset.h"

#include "white_testutil.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class CollisionSets : public whitetest::WhiteTest {};

WCollisionVolume* Sphere(kit::Frame* frame, float radius) { return new WCollisionVolume(frame, {{0, 0, 0}, radius}); }

}  // namespace

TEST_F(CollisionSets, LevelsFollowTheDepthOfEachVolume)
{
    WCollisionSet set(nullptr);
    EXPECT_EQ(set.GetLevel(0), nullptr);
    // A subtree built before it is attached: its depths follow its place.
    WCollisionVolume* root = Sphere(nullptr, 1);
    WCollisionVolume* left = Sphere(nullptr, 2);
    WCollisionVolume* right = Sphere(nullptr, 3);
    WCollisionVolume* leftLeaf = Sphere(nullptr, 4);
    WCollisionVolume* deep = Sphere(nullptr, 5);
    leftLeaf->AddChild(deep);
    left->AddChild(leftLeaf);
    root->AddChild(left);
    root->AddChild(right);
    EXPECT_EQ(deep->m_depth, 3);
    EXPECT_EQ(deep->m_parent, leftLeaf);

    set.SetRootVolume(root);
    ASSERT_EQ(set.GetLevelCount(), 4);
    EXPECT_EQ(*set.GetLevel(0), (std::vector<WCollisionVolume*>{root}));
    EXPECT_EQ(*set.GetLevel(1), (std::vector<WCollisionVolume*>{left, right}));
    EXPECT_EQ(*set.GetLevel(2), (std::vector<WCollisionVolume*>{leftLeaf}));
    EXPECT_EQ(*set.GetLevel(3), (std::vector<WCollisionVolume*>{deep}));
    EXPECT_EQ(set.GetLevel(4), nullptr);
    EXPECT_EQ(set.GetLevel(-1), nullptr);
    EXPECT_EQ(deep->m_set, &set);

    // Levels 0 to 2 are drawn, in red, yellow and white.
    set.DrawVolumes();
    ASSERT_EQ(Boxes().size(), 4u);
    EXPECT_EQ(Boxes()[0].colour.g, 0);
    EXPECT_EQ(Boxes()[1].colour.g, 255);
    EXPECT_EQ(Boxes()[1].colour.b, 0);
    EXPECT_EQ(Boxes()[3].colour.b, 255);
    EXPECT_FLOAT_EQ(Boxes()[3].b.x, 4);

    // Destroying a volume unlinks it from its parent.
    delete leftLeaf;
    EXPECT_TRUE(left->m_children.empty());
    set.SetRootVolume(nullptr);
    EXPECT_EQ(set.GetLevelCount(), 0);
}

TEST_F(CollisionSets, AtomicVolumes)
{
    kit::Clump* clump = kit::Clump::Create();
    kit::Frame* clumpFrame = kit::Frame::Create();
    clump->SetFrame(clumpFrame);
    kit::Atomic* framed = kit::Atomic::Create();
    kit::Frame* atomicFrame = kit::Frame::Create();
    clumpFrame->AddChild(atomicFrame);
    framed->SetFrame(atomicFrame);
    kit::Atomic* frameless = kit::Atomic::Create();
    clump->AddAtomic(framed);
    clump->AddAtomic(frameless);
    framed->SetBoundingSphere({{1, 0, 0}, 2});

    auto* a = new WCollisionVolume(framed);
    auto* b = new WCollisionVolume(frameless);
    EXPECT_EQ(a->m_frame, atomicFrame);
    EXPECT_EQ(b->m_frame, nullptr) << "placed as the kit places the atomic, not by the clump's frame";
    WCollisionSet set(nullptr);
    a->AddChild(b);
    set.SetRootVolume(a);
    EXPECT_EQ(set.FindVolumeOfAtomic(frameless), b);
    EXPECT_EQ(set.FindVolumeOfAtomic(nullptr), nullptr);

    // The world sphere: placed by the frame, the radius scaled by it.
    atomicFrame->Scale({3, 3, 3}, kit::Combine::Replace);
    atomicFrame->Translate({0, 10, 0}, kit::Combine::Postcombine);
    const kit::Sphere& s = a->GetWorldSphere();
    EXPECT_FLOAT_EQ(s.radius, 6);
    EXPECT_FLOAT_EQ(s.center.x, 3);
    EXPECT_FLOAT_EQ(s.center.y, 10);

    // The low-resolution clump: switched with the set, forgotten by Clear.
    set.SetLowResolutionClump(clump);
    set.SetEnabled(0);
    EXPECT_EQ(framed->GetFlags() & kit::AtomicCollisionTest, 0u);
    EXPECT_EQ(frameless->GetFlags() & kit::AtomicCollisionTest, 0u);
    EXPECT_EQ(set.IsEnabled(), 0);
    set.SetEnabled(1);
    EXPECT_NE(framed->GetFlags() & kit::AtomicCollisionTest, 0u);
    set.AddVisibilityFrame(atomicFrame);
    set.m_frames[0] = atomicFrame;
    set.Clear();
    EXPECT_EQ(set.GetLowResolutionClump(), nullptr);
    EXPECT_TRUE(set.GetVisibilityFrames().empty());
    EXPECT_EQ(set.m_frames[0], nullptr);
    EXPECT_EQ(set.GetRootVolume(), nullptr);
    clump->Destroy();
}

// The set's levels follow its tree: volumes added below it after
// SetRootVolume (with their subtrees), volumes moved to another set, a set's
// root given to another tree, and volumes deleted.
TEST_F(CollisionSets, LevelsFollowTheTreeAfterTheRootIsSet)
{
    WCollisionSet set(nullptr);
    WCollisionVolume* root = Sphere(nullptr, 1);
    set.SetRootVolume(root);
    WCollisionVolume* child = Sphere(nullptr, 2);
    WCollisionVolume* grandchild = Sphere(nullptr, 3);
    child->AddChild(grandchild);
    root->AddChild(child);
    EXPECT_EQ(child->m_set, &set);
    EXPECT_EQ(grandchild->m_set, &set);
    ASSERT_EQ(set.GetLevelCount(), 3);
    EXPECT_EQ(*set.GetLevel(1), std::vector<WCollisionVolume*>{child});
    EXPECT_EQ(*set.GetLevel(2), std::vector<WCollisionVolume*>{grandchild});

    // Moved under another set's root: both sets' levels follow.
    WCollisionSet other(nullptr);
    WCollisionVolume* otherRoot = Sphere(nullptr, 4);
    other.SetRootVolume(otherRoot);
    otherRoot->AddChild(child);
    EXPECT_EQ(set.GetLevelCount(), 1);
    EXPECT_EQ(grandchild->m_set, &other);
    ASSERT_EQ(other.GetLevelCount(), 3);
    EXPECT_EQ(*other.GetLevel(2), std::vector<WCollisionVolume*>{grandchild});

    // A set's root hung below another tree leaves its set empty.
    root->AddChild(otherRoot);
    EXPECT_EQ(other.GetRootVolume(), nullptr);
    EXPECT_EQ(other.GetLevelCount(), 0);
    ASSERT_EQ(set.GetLevelCount(), 4);
    EXPECT_EQ(*set.GetLevel(3), std::vector<WCollisionVolume*>{grandchild});
    EXPECT_EQ(grandchild->m_depth, 3);

    // A deleted volume leaves the levels.
    delete child;
    EXPECT_EQ(set.GetLevelCount(), 2);
    EXPECT_EQ(*set.GetLevel(1), std::vector<WCollisionVolume*>{otherRoot});

    // A volume put below itself is refused with a line.
    testing::internal::CaptureStdout();
    otherRoot->AddChild(root);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WCollisionVolume::AddChild: a volume cannot go below itself\n");
    EXPECT_EQ(root->m_parent, nullptr);
    EXPECT_EQ(set.GetRootVolume(), root);
}

// A volume taken off its parent leaves the set's levels with its subtree,
// and the set may go before the volumes it let go of.
TEST_F(CollisionSets, AnUnlinkedVolumeLeavesTheSetWithItsSubtree)
{
    auto* set = new WCollisionSet(nullptr);
    WCollisionVolume* root = Sphere(nullptr, 1);
    WCollisionVolume* child = Sphere(nullptr, 2);
    WCollisionVolume* grandchild = Sphere(nullptr, 3);
    child->AddChild(grandchild);
    root->AddChild(child);
    set->SetRootVolume(root);
    ASSERT_EQ(set->GetLevelCount(), 3);

    child->Unlink();
    EXPECT_EQ(child->m_parent, nullptr);
    EXPECT_TRUE(root->m_children.empty());
    EXPECT_EQ(set->GetLevelCount(), 1);
    EXPECT_EQ(child->m_set, nullptr);
    EXPECT_EQ(grandchild->m_set, nullptr);
    EXPECT_EQ(grandchild->m_depth, 1);
    // A set's root has no parent to leave: it stays.
    root->Unlink();
    EXPECT_EQ(set->GetRootVolume(), root);
    EXPECT_EQ(set->GetLevelCount(), 1);

    delete set;
    delete child;
}
