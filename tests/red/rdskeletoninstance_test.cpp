// Model instances: levels of detail cloned from library clumps, their
// distance thresholds and the choice by the camera's distance, the forced
// high-resolution clump, bone frames made on demand and moved on a level
// change (with what hangs on them), world membership, the frame and key
// helpers, and model resources whose copies are independent.
#include "red_testutil.h"

#include "rdclump.h"
#include "rdskeleton.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"

#include "bkref.h"
#include "w3dcamera.h"
#include "wrenderer.h"

#include "kit/geometry.h"
#include "kit/keyblock.h"
#include "kit/keyframe.h"
#include "kit/plugin.h"
#include "kit/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using redtest::SkinnedSheet;

// A chain of four bones: root, upper arm, forearm, hand.
const std::vector<BkString> kArm = {"Root", "Right_Uparm", "Right_Lowarm", "Right_Hand"};

// Fixture with a four-bone skeleton, three skinned models of different detail and a current
// camera. Instances clone the models, so the originals stay the fixture's to destroy. A test owns
// the instance it makes and must release it before the tear-down lets go of the skeleton.
class RdInstanceTest : public redtest::RedFixture {
protected:
    void SetUp() override
    {
        RedFixture::SetUp();
        m_skeleton = new RdSkeleton();
        // This reference belongs to the fixture and is given back in TearDown, so releasing an
        // instance cannot end the skeleton early.
        BkRefCounted::AddRef(m_skeleton);
        RdSkeleton::Description d;
        d.bones = kArm;
        d.hasProfiles = true;
        d.profiles = {{"RIGHT_ARM", {"Right_Uparm", "Right_Lowarm"}}};
        m_skeleton->Set(d);
        // Levels of 300, 5000 and 1200 triangles, in this order.
        m_models[0] = SkinnedSheet(4, 15, 10);
        // A sheet has two triangles per cell, here 50 * 50 * 2 = 5000. The finest model stands in
        // the middle, so a test of the level order fails if the levels merely keep the order of
        // adding.
        m_models[1] = SkinnedSheet(4, 50, 50);
        m_models[2] = SkinnedSheet(4, 30, 20);
        m_camera = W3dCamera::Create(WRenderer::Get()->GetViewport(), kit::Rgba{0, 0, 0, 255});
        BkRefCounted::AddRef(m_camera);
        // SelectLevelOfDetail takes no argument; it works from the renderer's current camera,
        // which is why moving this one changes the level.
        WRenderer::Get()->SetCurrentCamera(BkRef(m_camera));
    }
    void TearDown() override
    {
        // The renderer lets go of the camera before the fixture gives up its own reference, so no
        // current camera is left over for the next test.
        WRenderer::Get()->SetCurrentCamera(BkRef());
        BkRefCounted::Release(m_camera);
        for (kit::Clump* model : m_models)
            model->Destroy();
        BkRefCounted::Release(m_skeleton);
        RedFixture::TearDown();
    }

    // Returns an instance with one reference held by the caller, who ends it with Release.
    RdSkeletonInstance* NewInstance()
    {
        auto* instance = new RdSkeletonInstance(m_skeleton);
        BkRefCounted::AddRef(instance);
        return instance;
    }
    // The levels go in as 300, 5000 and 1200 triangles and stay in that order until
    // SetLevelOfDetailRange sorts them, so an index into GetLevels means a different model before
    // and after that call.
    RdSkeletonInstance* ThreeLevels()
    {
        RdSkeletonInstance* instance = NewInstance();
        for (int i = 0; i < 3; ++i)
            instance->AddLevelOfDetail(m_models[i], "LEVEL_" + std::to_string(i) + "_MDL");
        return instance;
    }
    // The instances here stay at the origin, so z is the distance to the camera. The matrix is
    // written directly, and UpdateObjects has to follow for the frame to take up the new position.
    void CameraAt(float z)
    {
        kit::Frame* frame = m_camera->GetFrame();
        frame->GetMatrix()->pos = {0.0f, 0.0f, z};
        frame->UpdateObjects();
    }
    // The triangle count tells which model a clone was made from, since the clone's pointer
    // differs from the model's. The clump must have at least one atomic.
    static int Triangles(kit::Clump* clump) { return clump->GetAtomic(0)->GetGeometry()->TriangleCount(); }

    RdSkeleton* m_skeleton = nullptr;
    kit::Clump* m_models[3] = {};
    W3dCamera* m_camera = nullptr;
};

TEST_F(RdInstanceTest, LevelsAreClonesBoundToOneKeyBlock)
{
    RdSkeletonInstance* instance = NewInstance();
    // -1 means that no level has set the bone count yet. The first skinned level sets it, and
    // later models are measured against it.
    EXPECT_EQ(instance->GetBoneCount(), -1);
    EXPECT_EQ(instance->GetCurrentClump(), nullptr);
    kit::Clump* first = instance->AddLevelOfDetail(m_models[0], "ARM_LOW_MDL");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, m_models[0]);
    EXPECT_EQ(instance->GetCurrentClump(), first);
    EXPECT_EQ(instance->GetBoneCount(), 4);
    ASSERT_NE(instance->GetKeyBlock(), nullptr);
    // The pose starts as identity keys.
    const kit::Key* key = instance->GetKeyBlock()->PoseKey(3);
    // A quaternion and its negative are the same rotation, so w = -1 with x, y and z at 0 is still
    // no rotation. Code that tests a key for identity has to expect this sign.
    EXPECT_EQ(key->rotation.w, -1.0f);
    EXPECT_EQ(key->translation.y, 0.0f);
    kit::Clump* second = instance->AddLevelOfDetail(m_models[1], "ARM_HIGH_MDL");
    // Adding a finer level does not change what is drawn; that waits for the next selection.
    EXPECT_EQ(instance->GetCurrentClump(), first);
    EXPECT_EQ(first->GetFrame()->Parent(), instance->GetAnchorFrame());
    EXPECT_EQ(second->GetFrame()->Parent(), instance->GetAnchorFrame());
    // All levels read one key block, so a pose written once shows on whichever level is drawn. The
    // library's model stays unbound, as other instances may be cloned from it.
    EXPECT_EQ(RdGetClumpSkin(second)->GetKeyBlock(), instance->GetKeyBlock());
    EXPECT_EQ(RdGetClumpSkin(first)->GetKeyBlock(), instance->GetKeyBlock());
    EXPECT_EQ(RdGetClumpSkin(m_models[1])->GetKeyBlock(), nullptr);
    EXPECT_EQ(instance->GetLevels()[1]->m_name, "ARM_HIGH_MDL");
    EXPECT_EQ(instance->AddLevelOfDetail(nullptr, "NONE_MDL"), nullptr);

    // The last release takes every clone, frame and the key block with it.
    const int frames = kit::LiveObjectCount(kit::ObjectKind::Frame);
    const int clumps = kit::LiveObjectCount(kit::ObjectKind::Clump);
    BkRefCounted::Release(instance);
    EXPECT_EQ(kit::LiveObjectCount(kit::ObjectKind::Clump), clumps - 2);
    // The three frames are the anchor and one for each of the two clones. No bone frame was asked
    // for, so none adds to the count.
    EXPECT_EQ(kit::LiveObjectCount(kit::ObjectKind::Frame), frames - 3);
}

TEST_F(RdInstanceTest, ThresholdsGrowFromTheMostDetailedLevel)
{
    RdSkeletonInstance* instance = ThreeLevels();
    // This call sorts the levels from most to fewest triangles and then gives them their
    // thresholds, so it belongs after the last AddLevelOfDetail.
    instance->SetLevelOfDetailRange(300.0f);
    ASSERT_EQ(instance->GetLevels().size(), 3u);
    const float thresholds[] = {300.0f, 900.0f, 2250.0f};
    const int triangles[] = {5000, 1200, 300};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(instance->GetLevels()[size_t(i)]->GetThreshold(), thresholds[i]);
        EXPECT_EQ(Triangles(instance->GetLevels()[size_t(i)]->GetClump()), triangles[i]);
    }
    // A threshold belongs to its own level: 300 still selects level 0, while 900.5 has passed 900
    // and selects level 2. Beyond the last threshold, as at 5000, the coarsest level stays and the
    // model does not vanish.
    struct Case {
        float distance;
        int level;
    } cases[] = {{250.0f, 0}, {600.0f, 1}, {2000.0f, 2}, {5000.0f, 2}, {300.0f, 0}, {900.5f, 2}};
    for (const Case& c : cases) {
        CameraAt(c.distance);
        instance->SelectLevelOfDetail();
        EXPECT_EQ(instance->GetCurrentClump(), instance->GetLevels()[size_t(c.level)]->GetClump()) << c.distance;
    }
    BkRefCounted::Release(instance);
}

TEST_F(RdInstanceTest, ThresholdSeriesAndRangesOfZeroOrBelow)
{
    RdSkeletonInstance* instance = ThreeLevels();
    // Two more clones of the 300-triangle model bring the levels to five. Three of them now tie in
    // detail, so only the thresholds are compared, not which clone stands where.
    instance->AddLevelOfDetail(m_models[0], "FOURTH_MDL");
    instance->AddLevelOfDetail(m_models[0], "FIFTH_MDL");
    instance->SetLevelOfDetailRange(300.0f);
    // The steps between these values are 600, 1350, 2400 and 3750, which is the range times n * n
    // / 2 for n from 2 to 5. For n = 3 that is 300 * 9 / 2 = 1350, taking 900 to 2250.
    const float series[] = {300.0f, 900.0f, 2250.0f, 4650.0f, 8400.0f};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(instance->GetLevels()[i]->GetThreshold(), series[i], 0.01f) << i;
    BkRefCounted::Release(instance);

    // Without a positive range all thresholds are 0. Distance 0 still lies within the first level,
    // and at distance 1 no threshold reaches far enough, so the last level is taken.
    for (float range : {0.0f, -5.0f}) {
        instance = ThreeLevels();
        instance->SetLevelOfDetailRange(range);
        for (RdLevelOfDetail* level : instance->GetLevels())
            EXPECT_EQ(level->GetThreshold(), 0.0f);
        CameraAt(0.0f);
        instance->SelectLevelOfDetail();
        EXPECT_EQ(instance->GetCurrentClump(), instance->GetLevels().front()->GetClump());
        CameraAt(1.0f);
        instance->SelectLevelOfDetail();
        EXPECT_EQ(instance->GetCurrentClump(), instance->GetLevels().back()->GetClump());
        BkRefCounted::Release(instance);
    }
}

TEST_F(RdInstanceTest, TheHighResolutionClumpIsDrawnWhileForced)
{
    RdSkeletonInstance* instance = ThreeLevels();
    instance->SetLevelOfDetailRange(300.0f);
    // 2000 lies between 900 and 2250, so the normal choice is the coarsest level, clearly apart
    // from the forced clump.
    CameraAt(2000.0f);
    // With no high-resolution clump there is nothing to force. The call returns 0 and leaves the
    // flag off, so selection by distance goes on working.
    EXPECT_EQ(instance->ForceHighResolution(1), 0);
    EXPECT_EQ(instance->IsForced(), 0);
    instance->SelectLevelOfDetail();
    EXPECT_EQ(instance->GetCurrentClump(), instance->GetLevels()[2]->GetClump());

    EXPECT_EQ(instance->SetHighResolutionClump(nullptr), nullptr);
    kit::Clump* high = instance->SetHighResolutionClump(m_models[1]);
    ASSERT_NE(high, nullptr);
    // The first clump is kept and returned, and the new model is ignored, so a pointer to the
    // clump stays good.
    EXPECT_EQ(instance->SetHighResolutionClump(m_models[0]), high);
    EXPECT_EQ(RdGetClumpSkin(high)->GetKeyBlock(), instance->GetKeyBlock());
    EXPECT_EQ(instance->ForceHighResolution(1), 1);
    EXPECT_EQ(instance->GetCurrentClump(), high);
    // While forced, a selection must not fall back to the distance, or the next one would undo the
    // forcing.
    instance->SelectLevelOfDetail();
    EXPECT_EQ(instance->GetCurrentClump(), high);
    // Ending the forcing selects by distance at once; the check below follows without another
    // selection.
    EXPECT_EQ(instance->ForceHighResolution(0), 1);
    EXPECT_EQ(instance->GetCurrentClump(), instance->GetLevels()[2]->GetClump());
    BkRefCounted::Release(instance);
}

TEST_F(RdInstanceTest, WhatHangsOnABoneFollowsItAcrossLevels)
{
    RdSkeletonInstance* instance = ThreeLevels();
    instance->SetLevelOfDetailRange(300.0f);
    CameraAt(100.0f);
    instance->SelectLevelOfDetail();
    kit::Clump* near = instance->GetCurrentClump();

    // GetBoneFrame reports a frame that exists already, and FindBoneFrame makes one when it is
    // missing. The order matters here: after the Find below, this check would fail.
    EXPECT_EQ(instance->GetBoneFrame(RD_BONE_Right_Hand), nullptr);
    // The skeleton has no head, and 0 is the invalid bone. Neither gets a frame.
    EXPECT_EQ(instance->FindBoneFrame(RD_BONE_Head), nullptr);
    EXPECT_EQ(instance->FindBoneFrame(0), nullptr);
    kit::Frame* hand = instance->FindBoneFrame(RD_BONE_Right_Hand);
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(instance->FindBoneFrame(RD_BONE_Right_Hand), hand);
    EXPECT_EQ(instance->GetBoneFrame(RD_BONE_Right_Hand), hand);
    // A bone's frame hangs directly under the clump's frame, not under its parent bone's frame, so
    // it has to hold the placement worked out through the whole chain.
    EXPECT_EQ(hand->Parent(), near->GetFrame());

    // A weapon in the hand, the arm bent at the elbow.
    kit::Frame* weapon = kit::Frame::Create();
    weapon->GetMatrix()->pos = {0.0f, 10.0f, 0.0f};
    weapon->UpdateObjects();
    hand->AddChild(weapon);
    kit::KeyBlock* keys = instance->GetKeyBlock();
    // The root stays at the origin and each further bone lies 25 up from its parent, which puts
    // bone 2 at (0, 50). Its quarter turn about z points its up axis along -x, so the hand lands
    // at (-25, 50) and the weapon, 10 further out, at (-35, 50).
    for (int b = 1; b < 4; ++b)
        keys->PoseKey(b)->translation = {0.0f, 25.0f, 0.0f};
    keys->PoseKey(2)->rotation = kit::KeyRotationFromMatrix(kit::MatrixRotationValue({0, 0, 1}, 90.0f));
    // The update carries the keys over to the bone frames. Without it the weapon would still stand
    // where the unposed hand was.
    kit::SkinUpdateMatrices(RdGetClumpSkinnedAtomic(near));
    const kit::V3d before = weapon->GetLTM()->pos;
    EXPECT_NEAR(before.x, -35.0f, 1e-3f);
    EXPECT_NEAR(before.y, 50.0f, 1e-3f);

    // 1000 is past the middle threshold of 900, so the coarsest level takes over.
    CameraAt(1000.0f);
    instance->SelectLevelOfDetail();
    kit::Clump* far = instance->GetCurrentClump();
    ASSERT_NE(far, near);
    // The frame itself moves to the new clump. Making another one would leave the weapon hanging
    // on the old level.
    EXPECT_EQ(instance->FindBoneFrame(RD_BONE_Right_Hand), hand);
    EXPECT_EQ(hand->Parent(), far->GetFrame());
    EXPECT_EQ(weapon->Parent(), hand);
    // The old skin must forget the frame, or two skins would write to the same one. Slot 3 is the
    // hand's index in the skeleton.
    EXPECT_EQ(RdGetClumpSkin(near)->GetBoneFrame(3), nullptr);
    EXPECT_EQ(RdGetClumpSkin(far)->GetBoneFrame(3), hand);
    kit::SkinUpdateMatrices(RdGetClumpSkinnedAtomic(far));
    const kit::V3d after = weapon->GetLTM()->pos;
    EXPECT_NEAR(after.x, before.x, 1e-3f);
    EXPECT_NEAR(after.y, before.y, 1e-3f);
    EXPECT_NEAR(after.z, before.z, 1e-3f);

    // The weapon is the test's own, so it is taken off the hand before the instance and its frames
    // go.
    weapon->RemoveChild();
    weapon->Destroy();
    BkRefCounted::Release(instance);
}

TEST_F(RdInstanceTest, LevelsOfAnotherBoneCountAreRefused)
{
    RdSkeletonInstance* instance = NewInstance();
    ASSERT_NE(instance->AddLevelOfDetail(m_models[0], "LEVEL_0_MDL"), nullptr);
    kit::Frame* hand = instance->FindBoneFrame(RD_BONE_Right_Hand);
    ASSERT_NE(hand, nullptr);
    // The counts are taken after the hand's frame exists, so any later difference comes from the
    // refused models or the selection.
    const int frames = RdCountDescendantFrames(instance->GetCurrentClump());
    const int anchored = instance->GetAnchorFrame()->CountHierarchy();
    // Fewer and more bones than the first skin, as a level and as the
    // high-resolution clump.
    for (int bones : {3, 5}) {
        // Apart from its bone count the model is a good one, so nothing else can cause the
        // refusal.
        kit::Clump* other = SkinnedSheet(bones, 30, 20);
        testing::internal::CaptureStdout();
        EXPECT_EQ(instance->AddLevelOfDetail(other, "OTHER_MDL"), nullptr) << bones;
        EXPECT_EQ(instance->SetHighResolutionClump(other), nullptr) << bones;
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_NE(output.find("RdSkeletonInstance : model OTHER_MDL has " + std::to_string(bones) +
                              " bones, the instance's models 4, refused"),
                  std::string::npos)
            << output;
        other->Destroy();
    }
    EXPECT_EQ(instance->GetLevels().size(), 1u);
    EXPECT_EQ(instance->GetHighResolutionClump(), nullptr);
    // An unchanged hierarchy shows that a refused model leaves no clone hanging under the anchor.
    EXPECT_EQ(instance->GetAnchorFrame()->CountHierarchy(), anchored);
    // The bone frames stay where they were, and none is added.
    instance->SelectLevelOfDetailAt(5000.0f);
    EXPECT_EQ(instance->FindBoneFrame(RD_BONE_Right_Hand), hand);
    EXPECT_EQ(RdCountDescendantFrames(instance->GetCurrentClump()), frames);
    BkRefCounted::Release(instance);
}

// A far level without a skin (a plain box): the hand's frame keeps its place
// and comes back with the next skinned level.
TEST_F(RdInstanceTest, BoneFramesWaitOutALevelWithoutSkin)
{
    RdSkeletonInstance* instance = NewInstance();
    instance->AddLevelOfDetail(m_models[1], "NEAR_MDL");
    instance->AddLevelOfDetail(m_models[0], "MIDDLE_MDL");
    // The clump starts out skinned and loses its skin when its geometry is replaced below.
    kit::Clump* box = SkinnedSheet(4, 1, 1);
    // One triangle makes this the least detailed model, so sorting puts it last, behind the 5000
    // and 300 triangle levels.
    kit::Geometry* plain = kit::Geometry::Create(3, 1, kit::GeometryPositions);
    plain->Lock(kit::LockAll);
    plain->SetTriangleVertexIndices(0, 0, 1, 2);
    plain->Unlock();
    box->GetAtomic(0)->SetGeometry(plain);
    // The atomic keeps the geometry in use; this gives up the reference from Create.
    plain->Destroy();
    ASSERT_EQ(RdGetClumpSkin(box), nullptr);
    instance->AddLevelOfDetail(box, "FAR_MDL");
    // The instance drew its own clone from the box, so the original can go before any level is
    // selected.
    box->Destroy();
    instance->SetLevelOfDetailRange(300.0f);
    // The distance is passed in directly, so the camera's place does not matter here.
    instance->SelectLevelOfDetailAt(100.0f);
    kit::Frame* hand = instance->FindBoneFrame(RD_BONE_Right_Hand);
    ASSERT_NE(hand, nullptr);
    instance->SelectLevelOfDetailAt(5000.0f);
    kit::Clump* far = instance->GetLevels()[2]->GetClump();
    EXPECT_EQ(instance->GetCurrentClump(), far);
    EXPECT_EQ(instance->FindBoneFrame(RD_BONE_Right_Hand), hand);
    // 600 lies between 300 and 900. The hand was made on the near level and now has to reach the
    // middle one, although the level drawn in between had no skin to hold it.
    instance->SelectLevelOfDetailAt(600.0f);
    kit::Clump* middle = instance->GetLevels()[1]->GetClump();
    EXPECT_EQ(instance->GetCurrentClump(), middle);
    EXPECT_EQ(hand->Parent(), middle->GetFrame());
    EXPECT_EQ(RdGetClumpSkin(middle)->GetBoneFrame(3), hand);
    BkRefCounted::Release(instance);
}

TEST_F(RdInstanceTest, ANewBoneFrameTakesItsKey)
{
    RdSkeletonInstance* instance = ThreeLevels();
    // The parent is the root, whose key is still identity, so this bone's placement equals its own
    // key and z must come out as 3.
    instance->GetKeyBlock()->PoseKey(1)->translation = {1.0f, 2.0f, 3.0f};
    kit::Frame* arm = instance->FindBoneFrame(RD_BONE_Right_Uparm);
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->GetMatrix()->pos.z, 3.0f);
    BkRefCounted::Release(instance);
}

// A bone frame made on request hangs under the clump's frame: it stands at
// once where the skin's update keeps it (its bone's placement through the
// bone chain), not at its own key, which is relative to its parent bone.
TEST_F(RdInstanceTest, ANewBoneFrameStandsAtItsBonesPlacementBeforeAnyUpdate)
{
    RdSkeletonInstance* instance = ThreeLevels();
    kit::KeyBlock* keys = instance->GetKeyBlock();
    for (int b = 1; b < 4; ++b)
        keys->PoseKey(b)->translation = {0.0f, 25.0f, 0.0f};
    keys->PoseKey(2)->rotation = kit::KeyRotationFromMatrix(kit::MatrixRotationValue({0, 0, 1}, 90.0f));
    kit::Frame* hand = instance->FindBoneFrame(RD_BONE_Right_Hand);
    ASSERT_NE(hand, nullptr);
    // Read before the update below, which writes the frame again and would hide a wrong first
    // placement.
    const kit::V3d made = hand->GetLTM()->pos;
    // The hand is three bones out along the bent arm, not 25 up.
    kit::SkinUpdateMatrices(RdGetClumpSkinnedAtomic(instance->GetCurrentClump()));
    const kit::V3d posed = hand->GetLTM()->pos;
    EXPECT_NEAR(made.x, posed.x, 1e-3f);
    EXPECT_NEAR(made.y, posed.y, 1e-3f);
    EXPECT_NEAR(made.z, posed.z, 1e-3f);
    // Guards against the hand standing at its own key, (0, 25), where this sum would be 0. At its
    // proper place, (-25, 50), the sum is 25 + 25 = 50.
    EXPECT_GT(std::fabs(made.x) + std::fabs(made.y - 25.0f), 1.0f);
    BkRefCounted::Release(instance);
}

TEST_F(RdInstanceTest, WorldMembership)
{
    RdSkeletonInstance* instance = ThreeLevels();
    instance->SetHighResolutionClump(m_models[1]);
    // A null world is answered with 0 and is not an error.
    EXPECT_EQ(instance->AddToWorld(nullptr), 0);
    EXPECT_EQ(instance->RemoveFromWorld(nullptr), 0);
    const kit::V3d positions[3] = {{0, 0, 0}, {100, 0, 0}, {0, 0, 100}};
    // A single triangle is enough of a world, as the test looks at membership and not at drawing.
    const kit::Triangle triangle[1] = {{{0, 1, 2}, 0}};
    kit::WorldDescription d;
    d.vertexCount = 3;
    d.positions = positions;
    d.triangleCount = 1;
    d.triangles = triangle;
    kit::World* world = kit::World::Create(d);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(instance->AddToWorld(world), 1);
    // Every level joins, not just the one drawn, so a level change needs no further work on the
    // world.
    for (RdLevelOfDetail* level : instance->GetLevels())
        EXPECT_EQ(level->GetClump()->GetWorld(), world);
    EXPECT_EQ(instance->GetHighResolutionClump()->GetWorld(), world);
    // The clumps leave before the world is destroyed, so none keeps a pointer to it.
    EXPECT_EQ(instance->RemoveFromWorld(world), 1);
    EXPECT_EQ(instance->GetHighResolutionClump()->GetWorld(), nullptr);
    world->Destroy();
    BkRefCounted::Release(instance);
}

TEST_F(RdInstanceTest, FrameAndKeyHelpers)
{
    RdBoneProfile* arm = m_skeleton->FindProfile(RD_BODY_PART_RIGHT_ARM);
    ASSERT_NE(arm, nullptr);
    kit::Frame* last = nullptr;
    kit::Frame* chain = RdMakeFrameChain(arm, &last);
    ASSERT_NE(chain, nullptr);
    // The profile lists bones 1 and 2, so the chain is two frames long: the first stands for bone
    // 1 and its child, handed back through the second argument, for bone 2.
    EXPECT_EQ(RdFrameGetFirstChild(chain), last);
    EXPECT_EQ(RdFrameGetFirstChild(last), nullptr);
    RdBoneProfile one(4);
    one.SetBone(2);
    kit::Frame* singleLast = nullptr;
    kit::Frame* single = RdMakeFrameChain(&one, &singleLast);
    // With one bone the same frame is both ends of the chain, so destroying it once is enough.
    EXPECT_EQ(single, singleLast);
    single->Destroy();

    kit::KeyBlock* block = kit::KeyBlock::Create(4);
    const kit::Quat turned = kit::KeyRotationFromMatrix(kit::MatrixRotationValue({1, 0, 0}, 30.0f));
    block->PoseKey(1)->rotation = turned;
    block->PoseKey(2)->translation = {0, 5, 0};
    // The frames take the keys of the profile's bones in order, so the last frame gets the offset
    // of 5 from bone 2.
    RdApplyKeysToChain(block, arm, chain);
    EXPECT_EQ(last->GetMatrix()->pos.y, 5.0f);
    // Copied before the reset below, so the copy keeps the old pose while the block goes back to
    // identity.
    kit::KeyBlock* copy = RdCloneKeyBlock(block);
    ASSERT_EQ(copy->BoneCount(), 4);
    EXPECT_EQ(copy->PoseKey(2)->translation.y, 5.0f);
    RdResetKeyBlock(block);
    EXPECT_EQ(block->PoseKey(1)->rotation.w, -1.0f);
    EXPECT_EQ(block->PoseKey(2)->translation.y, 0.0f);
    // The chain's rotations read back as the keys they came from.
    RdReadChainIntoKeys(block, arm, chain);
    const kit::Quat back = block->PoseKey(1)->rotation;
    const float dot = back.x * turned.x + back.y * turned.y + back.z * turned.z + back.w * turned.w;
    // The rotation may come back with its sign turned, which is the same rotation. The dot product
    // of two equal unit quaternions is then -1, hence the absolute value.
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f);
    // Reading back restores rotations alone: the chain's second frame still stands at 5, yet the
    // key's translation stays 0.
    EXPECT_EQ(block->PoseKey(2)->translation.y, 0.0f);
    copy->Destroy();
    block->Destroy();
    // Destroys both frames of the chain, child included.
    chain->DestroyHierarchy();

    kit::Skin* skin = RdGetClumpSkin(m_models[0]);
    ASSERT_NE(skin, nullptr);
    // 0 is the answer for the root and also for index 9, which is out of range, so a caller cannot
    // tell these from a bone whose parent is the root.
    EXPECT_EQ(RdGetParentBoneIndex(skin, 0), 0);
    EXPECT_EQ(RdGetParentBoneIndex(skin, 3), 2);
    EXPECT_EQ(RdGetParentBoneIndex(skin, 9), 0);
    // Atomics are numbered from 1. The model has one, so 0 and 2 both give null.
    EXPECT_EQ(RdGetAtomicFrameByNumber(m_models[0], 1), m_models[0]->GetFrame());
    EXPECT_EQ(RdGetAtomicFrameByNumber(m_models[0], 0), nullptr);
    EXPECT_EQ(RdGetAtomicFrameByNumber(m_models[0], 2), nullptr);
    // The atomic sits on the clump's own frame, which does not count as a descendant.
    EXPECT_EQ(RdCountDescendantFrames(m_models[0]), 0);
    EXPECT_EQ(RdGetClumpSkin(nullptr), nullptr);
}

TEST_F(RdInstanceTest, ModelCopiesAreIndependentClumps)
{
    DescribeModel("ARM_MDL", m_models[0]);
    ResourceManager* manager = ResourceManager::Instance();
    auto* loaded = BkCast<RdClump>(manager->GetLoadedResource("ARM_MDL"));
    ASSERT_NE(loaded, nullptr);
    // The reference keeps the first resource alive, so the second request below is served while it
    // still exists.
    BkRefCounted::AddRef(loaded);
    ASSERT_NE(loaded->GetClump(), nullptr);
    EXPECT_EQ(Triangles(loaded->GetClump()), 300);
    ASSERT_NE(RdGetClumpSkin(loaded->GetClump()), nullptr);
    auto* copy = BkCast<RdClump>(manager->GetLoadedResource("ARM_MDL"));
    ASSERT_NE(copy, nullptr);
    BkRefCounted::AddRef(copy);
    EXPECT_NE(copy->GetClump(), loaded->GetClump());
    EXPECT_NE(copy->GetClump()->GetFrame(), loaded->GetClump()->GetFrame());
    // The original goes first. The copy must still have its 300 triangles, which it could not if
    // it borrowed the original's clump.
    BkRefCounted::Release(loaded);
    EXPECT_EQ(Triangles(copy->GetClump()), 300);
    EXPECT_EQ(copy->GetTypeTag(), "MDL");
    BkRefCounted::Release(copy);

    // Not a clump stream: nothing loads.
    Describe("JUNK_MDL", "not a clump");
    // The output of the failed load is caught to keep the test log quiet; its text is not checked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(manager->GetLoadedResource("JUNK_MDL"), nullptr);
    testing::internal::GetCapturedStdout();
}

}  // namespace
