// Animated objects: the PRS file minor by minor, the files it refuses and the
// trees it does not use, copies, bone attachments, sub-objects and the
// high-resolution switch, the pose override and the sub-objects' poses, the
// IK request bookkeeping, the forced radius and the controller's routing to
// sub-objects.
#include "animobject_fixture.h"

#include "rdchannelmanager.h"
#include "rdikchannel.h"
#include "rdprocchannel.h"
#include "rdnametable.h"
#include "rdskeleton.h"
#include "rdvocabulary.h"

#include "w3dframe.h"
#include "w3dobject.h"
#include "wtexturemanager.h"

#include "kit/keyblock.h"
#include "kit/skin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

using redtest::AnimObjectFixture;

// Gives the name table's number for a bone name, which is what GetBoneFrame takes. The tables are
// built in the fixture's SetUp, so this may run inside a test body but not in a static
// initialiser.
BkInt32 Bone(const char* name) { return RdLookUpName(RdGetBoneNameTable, name); }

// Measures a sheet built like the fixture's level models with the library's own sphere function,
// so the expected radii need no copy of its formula. The sheet is one unit wide, so a height of 4
// gives about half the diagonal, sqrt(17) / 2 or roughly 2.06.
float SheetRadius(float height)
{
    kit::Clump* sheet = redtest::SkinnedSheet(8, 1, 1, height);
    // The huge starting radius makes a call that leaves the sphere unwritten show up as a failed
    // comparison.
    kit::Sphere sphere{{0.0f, 0.0f, 0.0f}, 1e9f};
    W3dComputeClumpBoundingSphere(sheet, &sphere);
    sheet->Destroy();
    return sphere.radius;
}

// Subtracts the two world positions. This is the offset in the base's own axes only while the base
// is neither rotated nor scaled, as with a freshly loaded object.
kit::V3d LocalPosition(kit::Frame* frame, kit::Frame* base)
{
    const kit::V3d p = frame->GetLTM()->pos, q = base->GetLTM()->pos;
    return {p.x - q.x, p.y - q.y, p.z - q.z};
}

// The tests lean on the inherited LoadBody: it applies an optional edit to the body's description,
// loads the result and leaves the ID in m_bodyId and the printed output in m_loadOutput. A refused
// file gives null.
class W3dAnimObjectTest : public AnimObjectFixture {};

TEST_F(W3dAnimObjectTest, LoadsEveryMinor)
{
    W3dAnimObject* body = LoadBody();
    ASSERT_NE(body, nullptr) << m_loadOutput;
    RdSkeletonInstance* instance = body->GetSkeletonInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetLevels().size(), 2u);
    EXPECT_EQ(instance->GetAnchorFrame()->Parent(), body->GetFrame());
    // Checks the measuring helper itself before it is used as the expected value: a sheet 1 wide
    // and 6 high has a half diagonal of about 3.04, inside the tolerance around 3.
    EXPECT_NEAR(SheetRadius(6.0f), 3.0f, 0.25f);
    // Of the two levels' spheres the object takes the smaller one, from the sheet 4 high.
    EXPECT_FLOAT_EQ(body->GetBoundingSphere()->radius, SheetRadius(4.0f));
    EXPECT_NE(instance->GetHighResolutionClump(), nullptr);

    // Spheres: only the version 0 chunk is read.
    ASSERT_EQ(body->GetCollisionSpheres().size(), 1u);
    EXPECT_FLOAT_EQ(body->GetCollisionSpheres()[0].radius, 2.5f);
    EXPECT_FLOAT_EQ(body->GetCollisionSpheres()[0].centre.x, 0.0f);
    EXPECT_EQ(body->GetCollisionSpheres()[0].frame, instance->GetBoneFrame(Bone("Neck")));
    // This order numbers the volumes: the collision atomics come first (Pelvis 0, Head 1) and the
    // spheres after them (Neck 2). The pairs of the collision tree refer to these numbers.
    EXPECT_EQ(body->GetVolumeNames(), (std::vector<BkString>{"Pelvis", "Head", "Neck"}));

    // Atomics on their bones, tested and drawn.
    const std::vector<kit::Atomic*>& atomics = body->GetCollisionAtomics();
    ASSERT_EQ(atomics.size(), 2u);
    EXPECT_EQ(atomics[0]->GetFrame(), instance->GetBoneFrame(Bone("Pelvis")));
    EXPECT_EQ(atomics[1]->GetFrame(), instance->GetBoneFrame(Bone("Head")));
    // The bone frames belong to the model's hierarchy, so an atomic moved onto one follows the
    // pose instead of the collision clump it was loaded with.
    EXPECT_EQ(atomics[0]->GetFrame()->Parent(), instance->GetCurrentClump()->GetFrame());
    EXPECT_EQ(atomics[1]->GetFlags(), 5u);

    // Pairs (2, 2), (0, 0), (1, 0): the sphere holds atomic 0 then atomic 1.
    WCollisionSet& set = body->GetCollisionSet();
    WCollisionVolume* root = set.GetRootVolume();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->m_kind, WCollisionVolume::KindSphere);
    EXPECT_FLOAT_EQ(root->m_localSphere.radius, 2.5f);
    // The second number of a pair is the count of children, so (2, 2) takes the two pairs after it
    // as the root's children, and their own counts of 0 make them leaves.
    ASSERT_EQ(root->m_children.size(), 2u);
    EXPECT_EQ(root->m_children[0]->m_atomic, atomics[0]);
    EXPECT_EQ(root->m_children[1]->m_atomic, atomics[1]);
    EXPECT_EQ(set.GetVisibilityFrames(), (std::vector<kit::Frame*>{instance->GetBoneFrame(Bone("Head"))}));
    // The frames follow the order of the tree, not that of the volume numbers: volume 2 (Neck) is
    // the root and comes first, then volume 0 (Pelvis).
    EXPECT_EQ(set.m_frames[0], instance->GetBoneFrame(Bone("Neck")));
    EXPECT_EQ(set.m_frames[1], instance->GetBoneFrame(Bone("Pelvis")));
    EXPECT_EQ(set.GetLowResolutionClump(), body->GetCollisionClump());

    // The sub-part table, nothing attached; no minor 6.
    ASSERT_EQ(body->GetSubPartTable().size(), 1u);
    // The table is keyed by the sub-part ID. The size check above has to be an ASSERT, since at()
    // throws when the entry is missing.
    const W3dAnimObject::SubPartEntry& head = body->GetSubPartTable().at(SUBPART_HEAD);
    EXPECT_EQ(head.resourceId, "T_HEAD_PRS");
    EXPECT_EQ(head.boneId, RD_BONE_Head);
    EXPECT_EQ(head.bodyPart, RD_BODY_PART_HEAD);
    EXPECT_EQ(body->AreSubObjectsAttached(), 0);
    EXPECT_EQ(body->GetSubPartId(), 0);
    EXPECT_TRUE(body->GetDefaultAnimation().empty());

    // The reference frame, 145 above the origin.
    EXPECT_EQ(body->GetReferenceFrame()->Parent(), body->GetFrame());
    const kit::V3d up = LocalPosition(body->GetReferenceFrame(), body->GetFrame());
    EXPECT_FLOAT_EQ(up.y, 145.0f);
    EXPECT_FLOAT_EQ(up.x + up.z, 0.0f);
}

TEST_F(W3dAnimObjectTest, TheSmallestLevelSphereWhateverTheOrder)
{
    // With the small model named first, a load that let the last level decide would end with the
    // big model's radius. The expected value is the same as in LoadsEveryMinor.
    W3dAnimObject* body = LoadBody([](animfiles::AnimObject& o) { o.models = {"T_SMALL_MDL", "T_BIG_MDL"}; });
    ASSERT_NE(body, nullptr) << m_loadOutput;
    EXPECT_FLOAT_EQ(body->GetBoundingSphere()->radius, SheetRadius(4.0f));
}

// Loading a body switches the texture manager to another context for a while. Each case stops the
// load for a different reason, and on every one of these ways out the former context has to be
// current again, or later textures would land in the wrong one.
TEST_F(W3dAnimObjectTest, RefusedFilesCloseTheTextureBracket)
{
    struct Case {
        const char* what;
        // Changes the otherwise loadable description before it is written, so the edit is the only
        // reason for the refusal.
        std::function<void(animfiles::AnimObject&)> edit;
    } cases[] = {
        {"no level", [](animfiles::AnimObject& o) { o.models.clear(); }},
        {"no minor 0", [](animfiles::AnimObject& o) { o.withModels = false; }},
        {"a missing model", [](animfiles::AnimObject& o) { o.models = {"T_BIG_MDL", "T_NONE_MDL"}; }},
        {"an unknown skeleton", [](animfiles::AnimObject& o) { o.skeleton = "T_NONE_SKL"; }},
    };
    for (const Case& c : cases) {
        // Kept as a string of its own, so that the comparison after the load is with the old name
        // and not with whatever the manager holds by then.
        const std::string before = WTextureManager::Get()->GetCurrentContext();
        EXPECT_EQ(LoadBody(c.edit), nullptr) << c.what;
        EXPECT_EQ(WTextureManager::Get()->GetCurrentContext(), before) << c.what;
        // m_bodyId is read after the load because LoadBody gives each body a new ID.
        EXPECT_NE(m_loadOutput.find("unable to load " + m_bodyId), std::string::npos) << c.what;
    }
}

// A bad tree is no reason to refuse the object. It loads with a lone root sphere of the initial
// radius, keeps no tree elements and prints a message that names the file.
TEST_F(W3dAnimObjectTest, UnusableTreesKeepTheDefaultCollisionSet)
{
    // The body has three volumes, 0 to 2, and each edit breaks one rule. Element 3 does not exist;
    // (2, 3) asks for three children where two pairs follow; two pairs cannot cover three volumes;
    // and the last case exceeds the limit on volumes.
    struct Case {
        const char* what;
        std::function<void(animfiles::AnimObject&)> edit;
    } cases[] = {
        {"an element past the volumes", [](animfiles::AnimObject& o) { o.tree = {{3, 2}, {0, 0}, {1, 0}}; }},
        {"children beyond the pairs", [](animfiles::AnimObject& o) { o.tree = {{2, 3}, {0, 0}, {1, 0}}; }},
        {"fewer pairs than volumes", [](animfiles::AnimObject& o) { o.tree = {{2, 1}, {0, 0}}; }},
        {"more than 255 volumes",
         [](animfiles::AnimObject& o) {
             // 255 spheres and the two collision atomics make 257 volumes. The tree gets 257 pairs
             // too, so the pair count agrees with the volumes and the limit is what turns it down.
             o.spheresV0.assign(255, {1.0f, {0.0f, 0.0f, 0.0f}, "Neck"});
             o.tree.assign(257, {0, 0});
         }},
    };
    for (const Case& c : cases) {
        W3dAnimObject* body = LoadBody(c.edit);
        ASSERT_NE(body, nullptr) << c.what;
        WCollisionVolume* root = body->GetCollisionSet().GetRootVolume();
        ASSERT_NE(root, nullptr) << c.what;
        // The untouched initial radius tells the default root from one built out of the file,
        // whose sphere would have another size.
        EXPECT_FLOAT_EQ(root->m_localSphere.radius, W3dAnimObject::kInitialRadius) << c.what;
        EXPECT_TRUE(root->m_children.empty()) << c.what;
        // The elements are emptied along with the set, so a copy or a later reader finds no
        // half-accepted tree.
        EXPECT_TRUE(body->GetTreeElements().empty()) << c.what;
        EXPECT_NE(m_loadOutput.find(m_bodyId), std::string::npos) << c.what;
    }
}

TEST_F(W3dAnimObjectTest, UnknownBonesAndNamesWithoutAtomicsAreSkipped)
{
    // Minor 2 without minor 1 is not read; spheres on unknown bones go on the
    // object's frame.
    W3dAnimObject* body = LoadBody([](animfiles::AnimObject& o) {
        // Without a collision model there are no atomics to number, so the spheres become volumes
        // 0, 1 and 2. The tree below is written for that numbering, with sphere 0 as the root of
        // the other two.
        o.collision = nullptr;
        o.spheresV0 = {{1.0f, {}, "Nobody"}, {2.0f, {}, "Left_Hand"}, {3.0f, {}, "Head"}};
        o.tree = {{0, 2}, {1, 0}, {2, 0}};
    });
    ASSERT_NE(body, nullptr) << m_loadOutput;
    EXPECT_TRUE(body->GetCollisionAtomics().empty());
    // A volume keeps its name even when the bone is not found. Dropping it would shift the numbers
    // the tree uses.
    EXPECT_EQ(body->GetVolumeNames(), (std::vector<BkString>{"Nobody", "Left_Hand", "Head"}));
    const auto& spheres = body->GetCollisionSpheres();
    ASSERT_EQ(spheres.size(), 3u);
    EXPECT_EQ(spheres[0].frame, body->GetFrame());
    EXPECT_EQ(spheres[1].frame, body->GetFrame());  // not a bone of the skeleton
    EXPECT_EQ(spheres[2].frame, body->GetSkeletonInstance()->GetBoneFrame(RD_BONE_Head));
    EXPECT_EQ(body->GetCollisionSet().GetRootVolume()->m_children.size(), 2u);

    // An atomic on a bone the skeleton lacks keeps its own frame.
    W3dAnimObject* other = LoadBody([](animfiles::AnimObject& o) { o.atomicBones = {"Left_Hand", "Pelvis"}; });
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->GetCollisionAtomics()[0]->GetFrame(), nullptr);
    // Since there is no bone to move it to, the atomic stays under the collision clump, where it
    // was loaded.
    EXPECT_EQ(other->GetCollisionAtomics()[0]->GetFrame()->Parent(), other->GetCollisionClump()->GetFrame());
}

// Loads one ID twice. Values such as the radius and the counts must agree, while the instances,
// atomics and tree nodes must be different objects, so that posing one body cannot move the other.
TEST_F(W3dAnimObjectTest, CopiesShareNothingButTheDescription)
{
    W3dAnimObject* first = LoadBody();
    ASSERT_NE(first, nullptr);
    W3dAnimObject* copy = Load(m_bodyId);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, first);
    EXPECT_FLOAT_EQ(copy->GetBoundingSphere()->radius, first->GetBoundingSphere()->radius);
    EXPECT_EQ(copy->GetSkeletonInstance()->GetLevels().size(), 2u);
    EXPECT_NE(copy->GetSkeletonInstance(), first->GetSkeletonInstance());
    ASSERT_EQ(copy->GetCollisionAtomics().size(), 2u);
    EXPECT_NE(copy->GetCollisionAtomics()[0], first->GetCollisionAtomics()[0]);
    // The copied atomic has to hang on the copy's own Pelvis. Left on the first object's frame it
    // would follow that object's pose.
    EXPECT_EQ(copy->GetCollisionAtomics()[0]->GetFrame(), copy->GetSkeletonInstance()->GetBoneFrame(Bone("Pelvis")));
    WCollisionVolume* root = copy->GetCollisionSet().GetRootVolume();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->m_children.size(), 2u);
    // The tree's pointers must also be redirected to the copy's atomics; copying the nodes as they
    // are would leave them at the first object's.
    EXPECT_EQ(root->m_children[1]->m_atomic, copy->GetCollisionAtomics()[1]);
    EXPECT_EQ(copy->GetSubPartTable().size(), 1u);
    EXPECT_NE(copy->GetSkeletonInstance()->GetHighResolutionClump(), nullptr);
    EXPECT_EQ(copy->GetCollisionSet().GetLowResolutionClump(), copy->GetCollisionClump());
}

TEST_F(W3dAnimObjectTest, BoneAttachments)
{
    W3dAnimObject* body = LoadBody();
    ASSERT_NE(body, nullptr);
    W3dAnimObject* a = W3dAnimObject::Create();
    W3dAnimObject* b = W3dAnimObject::Create();
    // Hold takes over the reference that Create returned and adds none, which is why the counts
    // below start at 1 for the test's share.
    Hold(a);
    Hold(b);
    // An unknown bone: nothing attached, no reference taken.
    EXPECT_EQ(body->AttachNodeToBone(a, RD_BONE_Right_Upfinger), nullptr);
    EXPECT_EQ(a->m_refCount, 1);
    EXPECT_EQ(body->AttachNodeToBone(nullptr, RD_BONE_Head), nullptr);
    // Two nodes on one bone: both children, the map keeps the second.
    EXPECT_EQ(body->AttachNodeToBone(a, RD_BONE_Head), a);
    EXPECT_EQ(body->AttachNodeToBone(b, RD_BONE_Head), b);
    EXPECT_EQ(body->GetChildren().size(), 2u);
    // A bone has one entry in the map, so the later node displaces the earlier. The earlier one
    // stays a child but loses the map's reference, which leaves its count at 2.
    EXPECT_EQ(body->GetObjectAtBone(RD_BONE_Head), b);
    EXPECT_EQ(a->m_refCount, 2);  // the test's and the child list's
    EXPECT_EQ(b->GetFrame()->Parent(), body->GetSkeletonInstance()->GetBoneFrame(RD_BONE_Head));
    // Detaching: a node never attached through the map, then the one that is.
    EXPECT_EQ(body->DetachObject(a), 0);
    EXPECT_EQ(body->DetachObject(b), 1);
    // A successful detach gives back both references taken by the attachment, the child list's and
    // the map's, so only the test's is left.
    EXPECT_EQ(b->m_refCount, 1);
    EXPECT_EQ(body->GetObjectAtBone(RD_BONE_Head), nullptr);
    EXPECT_EQ(body->DetachObject(b), 0);
    // A fresh object has no model: no attachment.
    W3dAnimObject* empty = W3dAnimObject::Create();
    Hold(empty);
    EXPECT_EQ(empty->AttachNodeToBone(a, RD_BONE_Head), nullptr);
    EXPECT_EQ(empty->GetSkeletonInstance(), nullptr);
    // A fresh object has a null skeleton instance, and the frame steps must get past that without
    // a model to work on.
    empty->Update();
    empty->PreRender();
    empty->Render();
    EXPECT_EQ(empty->ForAllFrames([](W3dNode*, kit::Frame*, void*) -> BkInt32 { return 0; }, nullptr), 1);
}

TEST_F(W3dAnimObjectTest, HighResolutionAttachesTheSubObjectsOnce)
{
    W3dAnimObject* body = LoadBody();
    ASSERT_NE(body, nullptr);
    RdSkeletonInstance* instance = body->GetSkeletonInstance();
    // An object answers to its own sub-part ID, and the body's is 0. Other IDs are found only
    // while a sub-object with that ID is attached.
    EXPECT_EQ(body->GetSubObject(0), body);
    EXPECT_EQ(body->GetSubObject(SUBPART_HEAD), nullptr);

    // Switching on loads the entries of the sub-part table and hangs each on its bone. It also
    // forces the model to the high-resolution clump instead of a level chosen in the usual way.
    ASSERT_EQ(body->SetHiRes(1), 1);
    W3dAnimObject* head = body->GetSubObject(SUBPART_HEAD);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->GetSubPartId(), SUBPART_HEAD);
    EXPECT_EQ(head->GetSubObject(SUBPART_HEAD), head);
    EXPECT_EQ(body->GetChildren().size(), 1u);
    EXPECT_EQ(head->GetFrame()->Parent(), instance->GetBoneFrame(RD_BONE_Head));
    EXPECT_EQ(instance->IsForced(), 1);
    EXPECT_EQ(instance->GetCurrentClump(), instance->GetHighResolutionClump());
    // The head's default animation waits to start.
    RdChannelManager* headManager = head->GetAnimController()->GetManager();
    EXPECT_EQ(headManager->GetPendingChannels().size(), 1u);

    // Asking again for the state it is already in must succeed and do nothing: the same head,
    // still one child, and one waiting channel rather than a second start of the default
    // animation.
    ASSERT_EQ(body->SetHiRes(1), 1);
    EXPECT_EQ(body->GetSubObject(SUBPART_HEAD), head);
    EXPECT_EQ(body->GetChildren().size(), 1u);
    EXPECT_EQ(headManager->GetPendingChannels().size(), 1u);

    // Switching off lets go of the head, so the pointers to it and to its channel manager are not
    // used after this line.
    EXPECT_EQ(body->SetHiRes(0), 1);
    EXPECT_TRUE(body->GetChildren().empty());
    EXPECT_EQ(body->GetSubObject(SUBPART_HEAD), nullptr);
    EXPECT_EQ(instance->IsForced(), 0);
    // Switching off twice is a success as well, so callers need not track the state.
    EXPECT_EQ(body->SetHiRes(0), 1);
}

// A node attached to a second bone of the same object moves there: it hangs
// under the new bone only and the map keeps it once.
TEST_F(W3dAnimObjectTest, ANodeAttachedToAnotherBoneMoves)
{
    W3dAnimObject* body = LoadBody();
    ASSERT_NE(body, nullptr);
    W3dAnimObject* a = W3dAnimObject::Create();
    Hold(a);
    ASSERT_EQ(body->AttachNodeToBone(a, RD_BONE_Head), a);
    ASSERT_EQ(body->AttachNodeToBone(a, RD_BONE_Pelvis), a);
    EXPECT_EQ(a->GetFrame()->Parent(), body->GetSkeletonInstance()->GetBoneFrame(RD_BONE_Pelvis));
    // The old bone's entry has to go with the move; otherwise the map would hold the node twice
    // and the count below would be 4.
    EXPECT_EQ(body->GetObjectAtBone(RD_BONE_Head), nullptr);
    EXPECT_EQ(body->GetObjectAtBone(RD_BONE_Pelvis), a);
    EXPECT_EQ(a->m_refCount, 3);  // the test's, the child list's and the map's
    EXPECT_EQ(body->DetachObject(a), 1);
    EXPECT_EQ(a->m_refCount, 1);
    EXPECT_TRUE(body->GetChildren().empty());
}

TEST_F(W3dAnimObjectTest, ANodeHangingElsewhereIsHungAgainOnTheNewBone)
{
    // Covers nodes that already have a parent but no entry in this body's map, or an entry in
    // another's. In each case the attachment must first undo the old hanging and then make the new
    // one.
    W3dAnimObject* body = LoadBody();
    W3dAnimObject* other = LoadBody();
    ASSERT_TRUE(body && other);
    W3dAnimObject* a = W3dAnimObject::Create();
    W3dAnimObject* b = W3dAnimObject::Create();
    W3dAnimObject* plain = W3dAnimObject::Create();
    Hold(a);
    Hold(b);
    Hold(plain);
    RdSkeletonInstance* model = body->GetSkeletonInstance();
    // A node that another displaced from its bone, attached elsewhere.
    ASSERT_EQ(body->AttachNodeToBone(a, RD_BONE_Head), a);
    ASSERT_EQ(body->AttachNodeToBone(b, RD_BONE_Head), b);
    // The first node is still a child here but was displaced from the map, so looking in the map
    // alone would not show that it already hangs on this body.
    ASSERT_EQ(body->AttachNodeToBone(a, RD_BONE_Pelvis), a);
    EXPECT_EQ(a->GetFrame()->Parent(), model->GetBoneFrame(RD_BONE_Pelvis));
    EXPECT_EQ(body->GetObjectAtBone(RD_BONE_Pelvis), a);
    // Still two: the node was hung again, not listed as a child a second time.
    EXPECT_EQ(body->GetChildren().size(), 2u);
    EXPECT_EQ(a->m_refCount, 3);  // the test's, the child list's and the map's
    // A plain child.
    ASSERT_EQ(body->AddChild(plain, nullptr), 1);
    ASSERT_EQ(body->AttachNodeToBone(plain, RD_BONE_Neck), plain);
    EXPECT_EQ(plain->GetFrame()->Parent(), model->GetBoneFrame(RD_BONE_Neck));
    // As a plain child it had two references, the test's and the child list's. The bone map adds
    // the third.
    EXPECT_EQ(plain->m_refCount, 3);
    // A node taken from another object's bone leaves that object's map.
    ASSERT_EQ(other->AttachNodeToBone(b, RD_BONE_Head), b);
    EXPECT_EQ(body->GetObjectAtBone(RD_BONE_Head), nullptr);
    EXPECT_EQ(other->GetObjectAtBone(RD_BONE_Head), b);
    EXPECT_EQ(b->GetParent(), other);
    EXPECT_EQ(b->GetFrame()->Parent(), other->GetSkeletonInstance()->GetBoneFrame(RD_BONE_Head));
    EXPECT_EQ(b->m_refCount, 3);
    // The two that remain are the displaced node and the plain one; the node taken by the other
    // object has left the child list as well as the map.
    EXPECT_EQ(body->GetChildren().size(), 2u);
    // An object cannot hang below itself or below what hangs on it; where it
    // hung is kept.
    EXPECT_EQ(body->AttachNodeToBone(body, RD_BONE_Head), nullptr);
    // With the body hanging on the other object, the reverse attachment on the next line would
    // close a ring of parents, and any walk over the tree would never end.
    ASSERT_EQ(other->AttachNodeToBone(body, RD_BONE_Neck), body);
    EXPECT_EQ(body->AttachNodeToBone(other, RD_BONE_Head), nullptr);
    EXPECT_EQ(other->GetObjectAtBone(RD_BONE_Neck), body);
    // Undone at the end so that each object stands alone again when the held references are
    // released.
    EXPECT_EQ(other->DetachObject(body), 1);
}

// However a node leaves the object it hangs on by a bone, it leaves that
// object's bone map: a later attachment elsewhere finds no stale entry.
TEST_F(W3dAnimObjectTest, ANodeLeavingItsBoneByAnyWayLeavesTheMap)
{
    // Each case takes the node off its bone by a different call, none of them DetachObject, and
    // the same checks follow.
    struct Case {
        const char* what;
        std::function<void(W3dAnimObject& holder, W3dNode& node)> leave;
    };
    // These two serve as new parents for all the cases. They are created before the list because
    // its lambdas capture the pointers by reference.
    W3dFrame* frame = W3dFrame::Create();
    W3dAnimObject* elsewhere = W3dAnimObject::Create();
    Hold(frame);
    Hold(elsewhere);
    const std::vector<Case> cases = {
        {"added as a plain child of a frame", [&](W3dAnimObject&, W3dNode& node) { frame->AddChild(&node); }},
        {"added as a plain child of another object",
         [&](W3dAnimObject&, W3dNode& node) { elsewhere->AddChild(&node); }},
        {"added as a plain child of its own holder",
         [&](W3dAnimObject& holder, W3dNode& node) {
             // Removing and adding again leaves the node a child of the same holder but without a
             // bone, so being a child must not be mistaken for being attached to one.
             holder.RemoveChild(&node);
             holder.AddChild(&node);
         }},
        {"removed by its holder", [&](W3dAnimObject& holder, W3dNode& node) { holder.RemoveChild(&node); }},
        {"all children removed", [&](W3dAnimObject& holder, W3dNode&) { holder.RemoveAllChildren(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        W3dAnimObject* x = LoadBody();
        W3dAnimObject* y = LoadBody();
        ASSERT_TRUE(x && y);
        W3dAnimObject* node = W3dAnimObject::Create();
        Hold(node);
        ASSERT_EQ(x->AttachNodeToBone(node, RD_BONE_Head), node);
        c.leave(*x, *node);
        EXPECT_EQ(x->GetObjectAtBone(RD_BONE_Head), nullptr);
        ASSERT_EQ(y->AttachNodeToBone(node, RD_BONE_Pelvis), node);
        // Asked again because the attachment to the second body must not bring the first one's
        // entry back.
        EXPECT_EQ(x->GetObjectAtBone(RD_BONE_Head), nullptr);
        EXPECT_EQ(y->GetObjectAtBone(RD_BONE_Pelvis), node);
        // The count of 3 below also shows that the parent in between, if there was one, has let
        // the node go.
        EXPECT_EQ(node->GetParent(), y);
        EXPECT_EQ(node->m_refCount, 3);  // the test's, y's child list's and y's map's
        // The first body no longer has an entry, so it must refuse and leave the node where it
        // hangs; the next line can then still detach it.
        EXPECT_EQ(x->DetachObject(node), 0);
        EXPECT_EQ(y->DetachObject(node), 1);
        EXPECT_EQ(node->m_refCount, 1);
    }
}

TEST_F(W3dAnimObjectTest, SpheresThatAreNotNumbersAreSkipped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    W3dAnimObject* body = LoadBody([&](animfiles::AnimObject& o) {
        // Switches off the version 0 list, which would be read in preference, so that the version
        // 1 spheres count.
        o.withSpheresV0 = false;
        o.spheresV1 = {{nan, {}, "Head"},
                       {inf, {}, "Neck"},
                       {7.0f, {0.0f, -inf, 0.0f}, "Pelvis"},
                       {7.0f, {nan, 0.0f, 0.0f}, "Pelvis"},
                       {5.0f, {1.0f, 2.0f, 3.0f}, "Neck"}};
    });
    ASSERT_NE(body, nullptr) << m_loadOutput;
    // Of the five spheres, two have a radius that is not finite and two a centre with such a
    // component. Only the last is kept, whole and unchanged.
    ASSERT_EQ(body->GetCollisionSpheres().size(), 1u);
    EXPECT_FLOAT_EQ(body->GetCollisionSpheres()[0].radius, 5.0f);
    // Skipped spheres take no number, so the kept one is volume 2 and the default tree, which has
    // volume 2 as its root, still fits.
    EXPECT_EQ(body->GetVolumeNames(), (std::vector<BkString>{"Pelvis", "Head", "Neck"}));
    // The messages count by position in the file, so the numbers run on over spheres already
    // skipped.
    for (const char* line : {"collision sphere 0 on bone Head is not a number, skipped",
                             "collision sphere 1 on bone Neck is not a number, skipped",
                             "collision sphere 2 on bone Pelvis is not a number, skipped",
                             "collision sphere 3 on bone Pelvis is not a number, skipped"})
        EXPECT_NE(m_loadOutput.find(std::string("W3dAnimObject : ") + m_bodyId + " : " + line), std::string::npos)
            << m_loadOutput;
    // The tree's three volumes are the two atomics and the kept sphere.
    EXPECT_EQ(body->GetCollisionSet().GetRootVolume()->m_children.size(), 2u);
}

// Sub-part tables that lead back to an object being attached (its own file,
// or two files naming each other) are refused instead of recursing; a switch
// that fails halfway leaves no sub-object behind.
TEST_F(W3dAnimObjectTest, SubPartCyclesAndHalfFailedSwitchesLeaveNothing)
{
    // An empty resource name stands for the body's own file, whose ID differs from case to case
    // and is filled in below.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> parts;  // resource, sub-part
    } cases[] = {
        {"own file", {{"", "SUBPART_HEAD"}}},
        {"two files", {{"T_LOOP_PRS", "SUBPART_HEAD"}}},
        {"missing second", {{"T_HEAD_PRS", "SUBPART_HEAD"}, {"T_MISSING_PRS", "SUBPART_LEFT_HAND"}}},
    };
    for (const Case& c : cases) {
        // LoadBody numbers its bodies, so the ID the next one will get can be worked out
        // beforehand: with m_bodies at 2 it is T_BODY3_PRS. The loop object has to name it before
        // the body exists.
        const std::string self = "T_BODY" + std::to_string(m_bodies + 1) + "_PRS";
        // A second object whose table names this body back.
        animfiles::AnimObject loop = Head();
        // Described anew for every case, because the body it points back to has a new ID each
        // time.
        loop.subParts = {{self, "Head", "HEAD", "SUBPART_HEAD"}};
        DescribeObject("T_LOOP_PRS", loop);
        W3dAnimObject* body = LoadBody([&](animfiles::AnimObject& o) {
            o.subParts.clear();
            for (const auto& [resource, part] : c.parts)
                o.subParts.push_back({resource.empty() ? self : resource, "Head", "HEAD", part});
        });
        ASSERT_NE(body, nullptr) << c.what;
        // Keeps the messages of the expected failures out of the test's own output; the text is
        // not checked.
        testing::internal::CaptureStdout();
        EXPECT_EQ(body->SetHiRes(1), 0) << c.what;
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(body->GetChildren().empty()) << c.what;
        EXPECT_EQ(body->GetSubObject(SUBPART_HEAD), nullptr) << c.what;
        // After a failed switch the object must still accept being switched off, as if it had
        // never been tried.
        EXPECT_EQ(body->SetHiRes(0), 1) << c.what;
    }
}

TEST_F(W3dAnimObjectTest, PoseOverrideHoldsThreeBonesEveryFrame)
{
    W3dAnimObject* body = LoadBody();
    ASSERT_NE(body, nullptr);
    RdAnimController* controller = body->GetAnimController();
    kit::KeyBlock* block = body->GetSkeletonInstance()->GetKeyBlock();
    std::vector<kit::Key> keys(3);
    for (int k = 0; k < 3; ++k) {
        keys[size_t(k)].translation = {10.0f + float(k), 0.0f, 0.0f};
        // A unit quaternion, since 0.36 + 0.64 is 1, so normalising it on the way would not alter
        // the 0.6 checked below.
        keys[size_t(k)].rotation = {0.0f, 0.6f, 0.0f, 0.8f};
    }
    controller->SetPoseOverride(RD_BODY_PART_HEAD, keys);
    // The walk puts every bone at x = 1. A bone at 10 or more therefore shows the override, and
    // one at 1 the animation.
    ASSERT_NE(controller->StartAnim("T_BODY_WALK_ANM", RD_BODY_PART_ALL, 0.0f), nullptr);
    // HEAD is Pelvis, Neck and Head: bone indices 1, 6 and 7.
    const int bones[3] = {1, 6, 7};
    // Several frames, because each update writes the animation's pose again and the override has
    // to be laid over it every time, not just when it is set.
    for (int frame = 0; frame < 3; ++frame) {
        At(5000 + 10 * frame);
        body->Update();
        body->PreRender();
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(block->PoseKey(bones[k])->translation.x, 10.0f + float(k)) << frame;
            EXPECT_FLOAT_EQ(block->PoseKey(bones[k])->rotation.y, 0.6f) << frame;
        }
        // Bones 0 and 2 lie outside the body part and must keep the animated value.
        EXPECT_FLOAT_EQ(block->PoseKey(0)->translation.x, 1.0f) << frame;
        EXPECT_FLOAT_EQ(block->PoseKey(2)->translation.x, 1.0f) << frame;
    }
    // Fewer keys than bones: the one key goes to the first bone of the part (index 1), and bone 6
    // falls back to the animation's 1.
    keys.resize(1);
    controller->SetPoseOverride(RD_BODY_PART_HEAD, keys);
    body->Update();
    body->PreRender();
    EXPECT_FLOAT_EQ(block->PoseKey(1)->translation.x, 10.0f);
    EXPECT_FLOAT_EQ(block->PoseKey(6)->translation.x, 1.0f);
    // A body part the skeleton lacks changes nothing.
    controller->SetPoseOverride(RD_BODY_PART_BURROWERHEAD, keys);
    EXPECT_EQ(controller->ApplyPoseOverride(), 0);
    controller->SetPoseOverride(RD_BODY_PART_HEAD, {});
    // An empty key list switches the override off, so there is nothing to apply.
    EXPECT_EQ(controller->ApplyPoseOverride(), 0);
}

TEST_F(W3dAnimObjectTest, SubObjectsTakeTheBodyPose)
{
    W3dAnimObject* body = LoadBody();
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->SetHiRes(1), 1);
    W3dAnimObject* head = body->GetSubObject(SUBPART_HEAD);
    ASSERT_NE(head, nullptr);
    ASSERT_NE(body->GetAnimController()->StartAnim("T_BODY_WALK_ANM", RD_BODY_PART_ALL, 0.0f), nullptr);
    // The body has to go first: its frame hands the pose to the head's controller, and the head's
    // own update and pre-render further down then use it.
    body->Update();
    body->PreRender();
    // The body's HEAD pose (three keys at x = 1) is the head's override.
    const std::vector<kit::Key>& keys = head->GetAnimController()->GetPoseOverrideKeys();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_FLOAT_EQ(keys[2].translation.x, 1.0f);
    EXPECT_EQ(head->GetAnimController()->GetPoseOverrideBodyPart(), RD_BODY_PART_HEAD);
    head->Update();
    head->PreRender();
    kit::KeyBlock* headBlock = head->GetSkeletonInstance()->GetKeyBlock();
    // The keys are matched by their place in the body part, not by bone index: the body's bones 1,
    // 6 and 7 land on the head's bones 0, 1 and 2.
    for (int b = 0; b < 3; ++b)
        EXPECT_FLOAT_EQ(headBlock->PoseKey(b)->translation.x, 1.0f) << b;
}

TEST_F(W3dAnimObjectTest, TheSkinMatricesAreMadeOncePerFrame)
{
    W3dAnimObject* body = LoadBody();
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->GetAnimController()->StartAnim("T_BODY_WALK_ANM", RD_BODY_PART_ALL, 0.0f), nullptr);
    // An override is set as well, because applying it after the matrices were made would either be
    // lost or need a second calculation.
    std::vector<kit::Key> keys(3);
    for (kit::Key& key : keys)
        key.translation = {10.0f, 0.0f, 0.0f};
    body->GetAnimController()->SetPoseOverride(RD_BODY_PART_HEAD, keys);
    for (BkInt64 tick : {5000, 5100}) {
        At(tick);
        body->Update();
        // Read between the two steps, so only the work of PreRender is counted. The counter keeps
        // running, hence the difference.
        const uint64_t before = kit::SkinUpdateCount();
        body->PreRender();
        EXPECT_EQ(kit::SkinUpdateCount() - before, 1u) << tick;
    }
    // ... after the override.
    EXPECT_FLOAT_EQ(body->GetSkeletonInstance()->GetKeyBlock()->PoseKey(1)->translation.x, 10.0f);
}

// The end callbacks of the channels an object's controller stops when it
// goes: they still find the speech player.
RdAnimController* g_ending = nullptr;
// The callback receives no user data, so the controller and the results are globals. One entry is
// added per call, so comparing the whole list also checks that it ran exactly once.
std::vector<bool> g_playerAtEnd;
void PlayerAtEnd(RdChannelId, BkInt32) { g_playerAtEnd.push_back(g_ending->GetMonologPlayer() != nullptr); }

TEST_F(W3dAnimObjectTest, ChannelsStopBeforeTheSpeechPlayerGoes)
{
    W3dAnimObject* body = LoadBody();
    ASSERT_NE(body, nullptr);
    g_ending = body->GetAnimController();
    g_playerAtEnd.clear();
    RdAnimChannelData* data = g_ending->StartAnim("T_BODY_WALK_ANM", RD_BODY_PART_ALL, 0.0f);
    ASSERT_NE(data, nullptr);
    // Looping keeps the channel from ending by itself, so the end callback can only come from the
    // controller stopping it.
    data->SetLoop(1);
    data->AddTimedCallback(PlayerAtEnd, 0, kRdOnChannelEnd);
    // A started channel waits until an update; the check below makes sure it is running, since the
    // test needs a live channel to stop.
    body->Update();
    ASSERT_EQ(g_ending->IsChannelActive(data->GetId()), 1);
    // The test's is the last reference.
    m_held.erase(std::find(m_held.begin(), m_held.end(), body));
    ASSERT_EQ(body->m_refCount, 1);
    // Drops the last reference, which destroys the body and its controller and runs the callback
    // during that. From here on neither may be used.
    BkRefCounted::Release(body);
    EXPECT_EQ(g_playerAtEnd, (std::vector<bool>{true}));
    g_ending = nullptr;
}

TEST_F(W3dAnimObjectTest, FootIKRequestsLeaveNoFrames)
{
    W3dAnimObject* body = LoadBody();
    ASSERT_NE(body, nullptr);
    RdAnimController* controller = body->GetAnimController();
    kit::Frame* anchor = body->GetSkeletonInstance()->GetAnchorFrame();
    // A first round makes the bone frames the chains hang on.
    controller->AddFootIKRequests();
    controller->RemoveFootIKRequests();
    // Counted after a first round, because bone frames made on demand stay. Without that round
    // they would be mistaken for frames the requests left behind.
    const int frames = anchor->CountHierarchy();
    controller->AddFootIKRequests();
    ASSERT_EQ(controller->GetLegIKRequests().size(), 4u);
    // Each of the four requests hangs one frame of its own in the model, which removal must take
    // away again.
    EXPECT_EQ(anchor->CountHierarchy(), frames + 4);
    const RdAnimController::LegIKRequest& left = controller->GetLegIKRequests().front();
    EXPECT_EQ(left.bodyPart, RD_BODY_PART_LEFT_LEG_WITHOUT_FOOT);
    EXPECT_EQ(std::vector<BkInt32>(left.params, left.params + 6), (std::vector<BkInt32>{3, 0, 4, 5, 0, 6}));
    EXPECT_EQ(left.enabled, 0);
    EXPECT_EQ(left.lowestBone, 2);
    EXPECT_EQ(left.firstFrame, left.lastFrame);
    controller->EnableLegIKRequest(RD_BODY_PART_LEFT_FOOT);
    controller->EnableLegIKRequest(RD_BODY_PART_HEAD);  // none: nothing changes
    // The leg without its foot is first in the list and the foot second, so enabling the foot must
    // change the second entry.
    EXPECT_EQ(std::next(controller->GetLegIKRequests().begin())->enabled, 1);
    controller->RemoveFootIKRequests();
    EXPECT_TRUE(controller->GetLegIKRequests().empty());
    EXPECT_EQ(anchor->CountHierarchy(), frames);

    controller->AddIKRequest({6}, 50, 9);
    ASSERT_EQ(controller->GetIKRequests().size(), 1u);
    EXPECT_EQ(controller->GetIKRequests().front().events, std::vector<BkInt32>{6});
    controller->SetupIKChain(RD_BODY_PART_RIGHT_LEG_WITHOUT_FOOT, {4}, {6});
    ASSERT_EQ(controller->GetIKChainSetups().size(), 1u);
    // The request and the chain set up above add one frame between them.
    EXPECT_EQ(anchor->CountHierarchy(), frames + 1);
}

TEST_F(W3dAnimObjectTest, ForcedRadiusAfterEveryUpdate)
{
    W3dAnimObject* body = LoadBody();
    ASSERT_NE(body, nullptr);
    // Setting the radius is followed by an update because updating works the bounding spheres out
    // again, and the forced value must survive that.
    EXPECT_EQ(body->SetForcedBoundingRadius(500.0f), 1);
    body->Update();
    // Passed through the callback's data pointer, since a lambda handed over as a plain function
    // cannot capture.
    int atomics = 0;
    body->ForAllClumps(
        [](W3dNode*, kit::Clump* clump, void* data) -> BkInt32 {
            for (int i = 0; i < clump->AtomicCount(); ++i) {
                kit::Atomic* atomic = clump->GetAtomic(i);
                EXPECT_FLOAT_EQ(atomic->GetBoundingSphere()->radius, 500.0f);
                // The geometry's sphere is forced along with the atomic's, so a sphere derived
                // from it later does not bring back the old radius.
                EXPECT_FLOAT_EQ(atomic->GetGeometry()->GetMorphTarget(0)->sphere.radius, 500.0f);
                ++*static_cast<int*>(data);
            }
            return 1;
        },
        &atomics);
    // Proves that the checks inside the callback ran at all; a walk that visited nothing would
    // pass them.
    EXPECT_EQ(atomics, 2);
    EXPECT_EQ(body->ClearForcedBoundingRadius(), 1);
    EXPECT_EQ(body->HasForcedRadius(), 0);
}

TEST_F(W3dAnimObjectTest, ControllerRoutesToSubObjects)
{
    W3dAnimObject* body = LoadBody();
    ASSERT_NE(body, nullptr);
    RdAnimController* controller = body->GetAnimController();
    // An arbitrary starting value that shows whether a call wrote the id. A missing sub-object
    // leaves it alone, whereas a start that was tried and failed sets it to 0.
    RdChannelId id = 77;
    // No such sub-object: the id stays.
    EXPECT_EQ(controller->StartSubPartAnim(SUBPART_HEAD, id, "T_HEAD_IDLE_ANM", RD_BODY_PART_ALL, 0.0f), 0);
    EXPECT_EQ(id, 77);
    EXPECT_EQ(controller->StartSubPartRamp(SUBPART_HEAD, 2, 0.0f, 1.0f, 100), 0);
    EXPECT_EQ(controller->StopSubPartChannel(SUBPART_HEAD, 2), 0);
    EXPECT_EQ(controller->SetSubPartLoop(SUBPART_HEAD, 2, 1), 0);
    // The owner's own sub-part id starts on the owner.
    EXPECT_EQ(controller->StartSubPartAnim(0, id, "T_BODY_WALK_ANM", RD_BODY_PART_ALL, 0.0f), 1);
    EXPECT_NE(id, 0);
    EXPECT_NE(controller->GetAnimChannelData(id), nullptr);
    // A start that fails writes 0.
    EXPECT_EQ(controller->StartSubPartAnim(0, id, "T_NONE_ANM", RD_BODY_PART_ALL, 0.0f), 0);
    EXPECT_EQ(id, 0);

    // Typed lookups: a procedural channel is no animation channel, and back.
    RdProcChannelData* proc = controller->StartProc(RD_BONE_Head, [](kit::Key*, BkInt32) {}, 0, 1);
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(controller->GetAnimChannelData(proc->GetId()), nullptr);
    EXPECT_EQ(controller->GetProcChannelData(proc->GetId()), proc);
    RdAnimChannelData* walk = controller->StartAnim("T_BODY_WALK_ANM", RD_BODY_PART_ALL, 0.0f);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(controller->GetProcChannelData(walk->GetId()), nullptr);
    // The two calls differ only in their first number: 0.5 gives a channel and 0 gives null.
    EXPECT_NE(controller->StartIK(RD_BODY_PART_HEAD, 0.5f, 0.0f, 10.0f, 0.0f), nullptr);
    EXPECT_EQ(controller->StartIK(RD_BODY_PART_HEAD, 0.0f, 0.0f, 10.0f, 0.0f), nullptr);

    // The calls that were refused at the top now find the head and must act on its controller.
    ASSERT_EQ(body->SetHiRes(1), 1);
    W3dAnimObject* head = body->GetSubObject(SUBPART_HEAD);
    EXPECT_EQ(controller->StartSubPartAnim(SUBPART_HEAD, id, "T_HEAD_IDLE_ANM", RD_BODY_PART_ALL, 0.0f), 1);
    // The id written back is one of the head's channels, so it is looked up in the head's
    // controller. The loop, ramp and stop calls below reach the same channel through the owner.
    EXPECT_NE(head->GetAnimController()->GetAnimChannelData(id), nullptr);
    EXPECT_EQ(controller->SetSubPartLoop(SUBPART_HEAD, id, 1), 1);
    EXPECT_EQ(head->GetAnimController()->GetAnimChannelData(id)->GetLoop(), 1);
    EXPECT_NE(controller->StartSubPartRamp(SUBPART_HEAD, id, 0.0f, 1.0f, 100), 0);
    EXPECT_EQ(controller->StopSubPartChannel(SUBPART_HEAD, id), 1);
    EXPECT_EQ(controller->SetHiRes(0), 1);
}

}  // namespace
