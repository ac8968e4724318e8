// The holder of what an effect command made last: it answers the effect
// while it lives, nothing once it is gone, and nothing after the stage's end.
#include "skillstandin.h"

#include "sfx/kelasteffect.h"

#include "bkroot.h"

#include <gtest/gtest.h>

TEST(LastEffect, AGoneEffectOrAnEndedStageLeavesNothingToActOn)
{
    KeLastEffect storm, shield;
    EXPECT_EQ(storm.Get(), nullptr);

    skilltest::FrameNode* a = skilltest::FrameNode::Create();
    skilltest::FrameNode* b = skilltest::FrameNode::Create();
    ASSERT_TRUE(a && b);
    BkRefCounted::AddRef(a);
    BkRefCounted::AddRef(b);
    storm.Set(a);
    shield.Set(b);
    EXPECT_EQ(storm.Get(), a);
    EXPECT_EQ(shield.Get(), b);

    // The effect goes (its last reference released): the holder answers nothing.
    BkRefCounted::Release(a);
    EXPECT_EQ(storm.Get(), nullptr);
    EXPECT_EQ(shield.Get(), b);

    // The stage ends: every holder is emptied, the effect itself untouched.
    storm.Set(b);
    KeLastEffect::ClearAll();
    EXPECT_EQ(storm.Get(), nullptr);
    EXPECT_EQ(shield.Get(), nullptr);
    EXPECT_EQ(b->m_refCount, 1);

    shield.Set(b);
    shield.Set(nullptr);
    EXPECT_EQ(shield.Get(), nullptr);
    BkRefCounted::Release(b);
}

TEST(LastEffect, AnEffectHeldForTakingDownLeavesItsParentAtTheStageEnd)
{
    KeLastEffect alarm(KeLastEffect::AtStageEnd::TakeDown);
    KeLastEffect shield;
    skilltest::FrameNode* root = skilltest::FrameNode::Create();
    skilltest::FrameNode* a = skilltest::FrameNode::Create();
    skilltest::FrameNode* b = skilltest::FrameNode::Create();
    ASSERT_TRUE(root && a && b);
    BkRefCounted::AddRef(root);
    BkRefCounted::AddRef(a);  // kept alive past its removal, to look at it
    root->AddChild(a, root->GetFrame());
    root->AddChild(b, root->GetFrame());
    alarm.Set(a);
    shield.Set(b);
    KeLastEffect::ClearAll();
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(b->GetParent(), root) << "a forgotten effect stays where it is";
    EXPECT_EQ(alarm.Get(), nullptr);
    // An effect already gone, or never set: nothing to take down.
    KeLastEffect::ClearAll();
    BkRefCounted::Release(a);
    BkRefCounted::Release(root);
}
