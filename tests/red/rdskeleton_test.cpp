// Skeleton resources: bones and profiles read from their file, the ALL
// profile, the 64-bone limit of profiles, profile operations, bones the
// skeleton lacks, damaged files, and copies that share.
#include "red_testutil.h"

#include "rdskeleton.h"
#include "rdvocabulary.h"

#include "bkstream.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using animfiles::Profile;
using Skeleton = animfiles::Skeleton;

const Skeleton kArm = {{"Root", "Right_Shoulder", "Right_Uparm", "Right_Lowarm", "Right_Hand", "Right_Upfinger"},
                       true,
                       {{"RIGHT_ARM", {"Right_Shoulder", "Right_Uparm", "Right_Lowarm"}},
                        {"RIGHT_HAND", {"Right_Upfinger", "Right_Hand"}}}};

class RdSkeletonTest : public redtest::RedFixture {
protected:
    // The skeleton read from the bytes, through a file stream; null when the
    // load fails (its output in m_output).
    std::unique_ptr<RdSkeleton> Read(const std::string& bytes)
    {
        const std::string path = Describe("READ_SKL", bytes);
        auto skeleton = std::make_unique<RdSkeleton>();
        BkFileStream stream;
        EXPECT_TRUE(stream.Open(path.c_str(), "rb"));
        testing::internal::CaptureStdout();
        const BkInt32 loaded = skeleton->LoadResource(&stream, "READ_SKL");
        m_output = testing::internal::GetCapturedStdout();
        stream.Close();
        return loaded ? std::move(skeleton) : nullptr;
    }
    std::unique_ptr<RdSkeleton> Read(const Skeleton& skeleton)
    {
        std::string bytes, error;
        EXPECT_TRUE(animfiles::SkeletonBytes(skeleton, &bytes, &error)) << error;
        return Read(bytes);
    }

    std::string m_output;
};

std::vector<int> List(RdBoneProfile* profile)
{
    const std::vector<uint8_t>& list = profile->GetBoneList();
    return std::vector<int>(list.begin(), list.end());
}

TEST_F(RdSkeletonTest, BonesAndProfilesComeFromTheFile)
{
    auto skeleton = Read(kArm);
    ASSERT_NE(skeleton, nullptr);
    ASSERT_EQ(skeleton->GetBoneCount(), 6);
    EXPECT_EQ(skeleton->GetBones()[0]->m_boneId, RD_BONE_Root);
    EXPECT_EQ(skeleton->GetBones()[5]->m_boneId, RD_BONE_Right_Upfinger);
    EXPECT_EQ(skeleton->FindBoneById(RD_BONE_Right_Hand)->m_index, 4);
    EXPECT_EQ(skeleton->FindBoneByIndex(2)->m_boneId, RD_BONE_Right_Uparm);
    EXPECT_EQ(skeleton->FindBoneByIndex(6), nullptr);
    EXPECT_EQ(skeleton->FindBoneById(RD_BONE_Head), nullptr);
    const int16_t limits[7] = {180, -180, 180, -180, 180, -180, 180};
    EXPECT_TRUE(std::equal(limits, limits + 7, skeleton->GetBones()[1]->m_angleLimits));

    ASSERT_EQ(skeleton->GetProfiles().size(), 3u);
    RdBoneProfile* arm = skeleton->FindProfile(RD_BODY_PART_RIGHT_ARM);
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(List(arm), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(arm->GetMask(), 0xEu);
    EXPECT_EQ(List(skeleton->FindProfile(RD_BODY_PART_RIGHT_HAND)), (std::vector<int>{4, 5}));
    RdBoneProfile* all = skeleton->GetProfiles().back();
    EXPECT_EQ(all->GetBodyPart(), RD_BODY_PART_ALL);
    EXPECT_EQ(skeleton->FindProfile(RD_BODY_PART_ALL), all);
    EXPECT_EQ(List(all), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(skeleton->FindProfile(RD_BODY_PART_HEAD), nullptr);
    EXPECT_TRUE(m_output.empty()) << m_output;
}

TEST_F(RdSkeletonTest, EveryProfileListEndsWithAnAllProfile)
{
    // No entry in the profile chunk: one ALL profile.
    auto empty = Read(Skeleton{{"Root", "Pelvis", "Head"}, true, {}});
    ASSERT_NE(empty, nullptr);
    ASSERT_EQ(empty->GetProfiles().size(), 1u);
    EXPECT_EQ(List(empty->FindProfile(RD_BODY_PART_ALL)), (std::vector<int>{0, 1, 2}));
    // No profile chunk: no profile at all.
    auto none = Read(Skeleton{{"Root", "Pelvis"}, false, {}});
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->GetProfiles().empty());
    // An entry named ALL covers every bone whatever it lists, and is found first.
    auto named = Read(Skeleton{{"Root", "Pelvis", "Head"}, true, {{"ALL", {"Pelvis"}}}});
    ASSERT_NE(named, nullptr);
    ASSERT_EQ(named->GetProfiles().size(), 2u);
    EXPECT_EQ(named->FindProfile(RD_BODY_PART_ALL), named->GetProfiles().front());
    EXPECT_EQ(List(named->GetProfiles().front()), (std::vector<int>{0, 1, 2}));
}

TEST_F(RdSkeletonTest, ProfilesCoverTheFirst64BonesOnly)
{
    Skeleton big;
    // 70 bones of the vocabulary, the last ones named past index 63.
    for (int i = 0; i < 70; ++i)
        big.bones.push_back(kRdBoneNames[i + 1].name);
    big.profiles.push_back({"HEAD", {kRdBoneNames[1 + 63].name, kRdBoneNames[1 + 65].name, kRdBoneNames[1].name}});
    auto skeleton = Read(big);
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->GetBoneCount(), 70);
    RdBoneProfile* all = skeleton->FindProfile(RD_BODY_PART_ALL);
    EXPECT_EQ(all->GetBoneCount(), 64);
    EXPECT_EQ(all->GetBoneList().size(), 64u);
    EXPECT_EQ(all->GetHighestBone(), 63);
    EXPECT_EQ(List(skeleton->FindProfile(RD_BODY_PART_HEAD)), (std::vector<int>{0, 63}));
}

TEST_F(RdSkeletonTest, UnknownBoneNamesAreSkippedAndMissingBonesToo)
{
    auto skeleton = Read(Skeleton{{"Root", "Tail", "Head"}, true,
                                  {{"HEAD", {"Head", "Neck", "Tail"}}, {"WINGS", {"Root"}}}});
    ASSERT_NE(skeleton, nullptr);
    // The unknown bone has no record; the others keep their places.
    EXPECT_NE(m_output.find("RdSkeleton : READ_SKL : bone Tail is not a bone name, skipped"), std::string::npos)
        << m_output;
    EXPECT_EQ(skeleton->GetBoneCount(), 3);
    ASSERT_EQ(skeleton->GetBones().size(), 2u);
    EXPECT_EQ(skeleton->FindBoneByIndex(1), nullptr);
    EXPECT_EQ(skeleton->FindBoneById(RD_BONE_Head)->m_index, 2);
    // The invalid id names no bone, whatever the file held.
    EXPECT_EQ(skeleton->FindBoneById(RD_BONE_InvalidBoneName), nullptr);
    EXPECT_EQ(List(skeleton->FindProfile(RD_BODY_PART_HEAD)), (std::vector<int>{2}));
    // An unknown body part is NONE.
    EXPECT_EQ(List(skeleton->FindProfile(RD_BODY_PART_NONE)), (std::vector<int>{0}));
    EXPECT_NE(m_output.find("bone Neck of profile HEAD is not a bone of the skeleton"), std::string::npos)
        << m_output;
    EXPECT_NE(m_output.find("bone Tail of profile HEAD"), std::string::npos) << m_output;
}

TEST_F(RdSkeletonTest, ProfileOperations)
{
    RdBoneProfile a(10), b(10), empty(10);
    for (int i : {1, 3, 5})
        a.SetBone(i);
    b.SetBone(7);
    EXPECT_EQ(List(&a), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(a.IsDirty(), 0);
    // Nothing shared: 0, and the list stays valid.
    EXPECT_EQ(a.Subtract(b), 0);
    EXPECT_EQ(a.IsDirty(), 0);
    RdBoneProfile copy(a);
    EXPECT_EQ(copy.IsDirty(), 1);
    EXPECT_EQ(List(&copy), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(a.Subtract(copy), 1);
    EXPECT_EQ(a.GetMask(), 0u);
    EXPECT_TRUE(List(&a).empty());
    EXPECT_EQ(empty.GetLowestBone(), 0);
    EXPECT_EQ(empty.GetHighestBone(), 0);
    EXPECT_EQ(copy.GetLowestBone(), 1);
    EXPECT_EQ(copy.GetHighestBone(), 5);
    // Bones outside the mask and counts above 64 are limited.
    copy.SetBone(64);
    copy.SetBone(-1);
    copy.SetBone(99);
    EXPECT_EQ(copy.GetMask(), 0x2Au);
    EXPECT_EQ(RdBoneProfile(200).GetBoneCount(), 64);
    copy.SetAll();
    EXPECT_EQ(copy.GetBodyPart(), RD_BODY_PART_ALL);
    EXPECT_EQ(List(&copy).size(), 10u);
    copy.Clear();
    EXPECT_EQ(copy.GetBodyPart(), 0);
    EXPECT_TRUE(List(&copy).empty());
}

TEST_F(RdSkeletonTest, DamagedFilesFailAndLeaveTheSkeletonAsItWas)
{
    std::string bytes, error;
    ASSERT_TRUE(animfiles::SkeletonBytes(kArm, &bytes, &error));
    // Every truncation loads what it holds or fails; none reads past its data.
    for (size_t n = 0; n < bytes.size(); ++n) {
        auto skeleton = Read(bytes.substr(0, n));
        if (skeleton) {
            EXPECT_LE(skeleton->GetBoneCount(), 6) << n;
        }
    }
    // A bone count larger than its chunk can hold fails the load with a line.
    std::string counted = bytes;
    counted[28] = '\x7F';  // the count's low byte, right after the chunk header
    EXPECT_EQ(Read(counted), nullptr);
    EXPECT_NE(m_output.find("damaged skeleton file"), std::string::npos) << m_output;

    RdSkeleton skeleton;
    {
        const std::string path = Describe("KEEP_SKL", bytes);
        BkFileStream s;
        ASSERT_TRUE(s.Open(path.c_str(), "rb"));
        ASSERT_EQ(skeleton.LoadResource(&s, "KEEP_SKL"), 1);
        s.Close();
    }
    const std::string path = Describe("BAD_SKL", counted);
    BkFileStream s;
    ASSERT_TRUE(s.Open(path.c_str(), "rb"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(skeleton.LoadResource(&s, "BAD_SKL"), 0);
    testing::internal::GetCapturedStdout();
    s.Close();
    EXPECT_EQ(skeleton.GetBoneCount(), 6);
    EXPECT_EQ(skeleton.GetProfiles().size(), 3u);
}

TEST_F(RdSkeletonTest, CopiesShareBonesAndProfiles)
{
    DescribeSkeleton("ARM_SKL", kArm);
    ResourceManager* manager = ResourceManager::Instance();
    auto* loaded = BkCast<RdSkeleton>(manager->GetLoadedResource("ARM_SKL"));
    ASSERT_NE(loaded, nullptr);
    BkRefCounted::AddRef(loaded);
    // While it lives, the next request is a copy of it: the same records.
    auto* copy = BkCast<RdSkeleton>(manager->GetLoadedResource("ARM_SKL"));
    ASSERT_NE(copy, nullptr);
    BkRefCounted::AddRef(copy);
    EXPECT_NE(copy, loaded);
    EXPECT_EQ(copy->GetTypeTag(), "SKL");
    EXPECT_EQ(copy->FindProfile(RD_BODY_PART_RIGHT_ARM), loaded->FindProfile(RD_BODY_PART_RIGHT_ARM));
    EXPECT_EQ(copy->FindBoneByIndex(3), loaded->FindBoneByIndex(3));
    BkRefCounted::Release(loaded);
    EXPECT_EQ(List(copy->FindProfile(RD_BODY_PART_RIGHT_ARM)), (std::vector<int>{1, 2, 3}));
    BkRefCounted::Release(copy);
}

}  // namespace
