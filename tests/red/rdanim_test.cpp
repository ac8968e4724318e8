// Animation resources: the kit animation, velocity, skeleton, events and
// their times, the placement matrix and angular speed read from the file,
// animations that cannot load, damaged files, and copies that share.
#include "red_testutil.h"

#include "rdanim.h"
#include "rdresourcedictionary.h"
#include "rdskeleton.h"
#include "rdvocabulary.h"

#include "bkstopwatch.h"
#include "bkstream.h"

#include "kit/skinanim.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Tests edit m_file, the description of a loadable three-bone animation that SetUp prepares, and
// pass it to Read, which turns it into file bytes and loads those into a fresh RdAnim.
class RdAnimTest : public redtest::RedFixture {
protected:
    void SetUp() override
    {
        RedFixture::SetUp();
        // The counter frequency is a global that converts seconds to ticks. It is saved before
        // being overwritten so that TearDown can put it back, even after a test has set its own
        // value.
        m_savedFrequency = BkCounterFrequency;
        BkCounterFrequency = 1000;
        DescribeSkeleton("ARM_SKL", {{"Root", "Right_Shoulder", "Right_Uparm"}, true, {}});
        // Three bones, to match the three names of ARM_SKL; a load with any other count is
        // refused.
        m_keys = redtest::StillAnimation(3, 1.0f);
        m_file.keys = m_keys;
        m_file.skeleton = "ARM_SKL";
        // A 3-4-5 triangle: the speed expected from this velocity is sqrt(9 + 16) = 5.
        m_file.velocity = {3.0f, 0.0f, 4.0f};
    }
    void TearDown() override
    {
        // The fixture owns these keys and m_file only refers to them, so they must live until the
        // last Read of the test.
        m_keys->Destroy();
        BkCounterFrequency = m_savedFrequency;
        RedFixture::TearDown();
    }

    // The animation read from the file through a file stream; null when the
    // load fails (its output in m_output).
    std::unique_ptr<RdAnim> Read(const std::string& bytes)
    {
        const std::string path = Describe("READ_ANM", bytes);
        auto animation = std::make_unique<RdAnim>();
        BkFileStream stream;
        EXPECT_TRUE(stream.Open(path.c_str(), "rb"));
        // Only the load is captured, so m_output holds the messages of the latest Read alone. The
        // capture has to end before another begins, since gtest allows one at a time.
        testing::internal::CaptureStdout();
        const BkInt32 loaded = animation->LoadResource(&stream, "READ_ANM");
        m_output = testing::internal::GetCapturedStdout();
        stream.Close();
        return loaded ? std::move(animation) : nullptr;
    }
    std::unique_ptr<RdAnim> Read(const animfiles::Animation& file)
    {
        std::string bytes, error;
        EXPECT_TRUE(animfiles::AnimationBytes(file, &bytes, &error)) << error;
        return Read(bytes);
    }
    // For tests that cut or patch the bytes before loading them.
    std::string Bytes(const animfiles::Animation& file)
    {
        std::string bytes, error;
        EXPECT_TRUE(animfiles::AnimationBytes(file, &bytes, &error)) << error;
        return bytes;
    }

    BkInt64 m_savedFrequency = 0;
    kit::SkinAnimation* m_keys = nullptr;
    animfiles::Animation m_file;
    std::string m_output;
};

TEST_F(RdAnimTest, TheFileGivesAnimationVelocitySkeletonAndDefaults)
{
    auto animation = Read(m_file);
    ASSERT_NE(animation, nullptr) << m_output;
    ASSERT_NE(animation->GetAnimation(), nullptr);
    EXPECT_EQ(animation->GetAnimation()->BoneCount(), 3);
    EXPECT_FLOAT_EQ(animation->GetAnimation()->Duration(), 1.0f);
    EXPECT_FLOAT_EQ(animation->GetSpeed(), 5.0f);
    EXPECT_FLOAT_EQ(animation->GetVelocity().z, 4.0f);
    ASSERT_NE(animation->GetSkeleton(), nullptr);
    EXPECT_EQ(animation->GetSkeleton()->GetBoneCount(), 3);
    // The skeleton came through the skeleton library, which holds it too.
    ASSERT_NE(RdSkeletonLibrary::Get()->Find("ARM_SKL"), nullptr);
    EXPECT_EQ(*RdSkeletonLibrary::Get()->Find("ARM_SKL"), animation->GetSkeleton());
    // One reference belongs to the library and one to the animation; a higher count here would
    // mean that the load kept one too many.
    EXPECT_EQ(animation->GetSkeleton()->m_refCount, 2);
    EXPECT_TRUE(animation->GetEvents().empty());
    EXPECT_EQ(animation->GetEventFrameCount(), 0u);
    // m_file has no placement by default, so both matrices must come out flagged as identity.
    EXPECT_TRUE(animation->GetRootTransform().flags & kit::MatrixIdentity);
    EXPECT_TRUE(animation->GetInverseRootTransform().flags & kit::MatrixIdentity);
    EXPECT_EQ(animation->GetAngularSpeed(), 0.0f);
    EXPECT_EQ(animation->GetTypeTag(), "ANM");
}

TEST_F(RdAnimTest, PlacementAndAngularSpeed)
{
    m_file.withPlacement = true;
    // A rotation together with a translation, so the inverse has to undo both and not merely
    // negate the position.
    m_file.placement = kit::MatrixRotationValue({0, 1, 0}, 90.0f);
    m_file.placement.pos = {10.0f, 0.0f, -5.0f};
    m_file.withAngularSpeed = true;
    m_file.angularSpeed = 45.0f;
    auto animation = Read(m_file);
    ASSERT_NE(animation, nullptr) << m_output;
    EXPECT_NEAR(animation->GetRootTransform().pos.x, 10.0f, 1e-5f);
    EXPECT_EQ(animation->GetAngularSpeed(), 45.0f);
    kit::Matrix product;
    // A matrix times its inverse is the identity: position 0 and ones on the diagonal.
    kit::MatrixMultiply(&product, animation->GetRootTransform(), animation->GetInverseRootTransform());
    EXPECT_NEAR(product.pos.x, 0.0f, 1e-4f);
    EXPECT_NEAR(product.right.x, 1.0f, 1e-5f);
    EXPECT_NEAR(product.at.z, 1.0f, 1e-5f);

    // A placement that cannot be inverted fails the load.
    m_file.placement = kit::MatrixIdentityValue();
    // A zero axis makes the determinant 0, so no inverse exists.
    m_file.placement.right = {0, 0, 0};
    EXPECT_EQ(Read(m_file), nullptr);
    EXPECT_NE(m_output.find("cannot be inverted"), std::string::npos) << m_output;
}

TEST_F(RdAnimTest, EventTimesCountFromTheEventFrames)
{
    m_file.withEvents = true;
    m_file.eventFrames = 30;
    // Five entries go in and four stay, because the second {15, left foot} repeats the first. The
    // right foot at frame 20 gives 20 * 1000 / 30 = 666 with the fraction dropped, while its later
    // entry at frame 5 is not the one found.
    m_file.events = {{15, "RD_EV_LEFT_FOOT_ON_GROUND"}, {20, "RD_EV_RIGHT_FOOT_ON_GROUND"},
                     {15, "RD_EV_LEFT_FOOT_ON_GROUND"}, {5, "RD_EV_RIGHT_FOOT_ON_GROUND"},
                     {30, "NO_SUCH_EVENT"}};
    auto animation = Read(m_file);
    ASSERT_NE(animation, nullptr) << m_output;
    // The same event at the same frame is kept once; at two frames, twice.
    ASSERT_EQ(animation->GetEvents().size(), 4u);
    EXPECT_EQ(animation->GetEventFrameCount(), 30u);
    // 1 s at 1000 ticks a second, frame 15 of 30.
    EXPECT_EQ(animation->FindEventTime(RD_EV_LEFT_FOOT_ON_GROUND), 500);
    // The first in file order, not the earliest in time.
    EXPECT_EQ(animation->FindEventTime(RD_EV_RIGHT_FOOT_ON_GROUND), 666);
    // The unknown name NO_SUCH_EVENT did not fail the load: it is kept as event 0, at frame 30 of
    // 30, the end of the second.
    EXPECT_EQ(animation->FindEventTime(0), 1000);
    // The file has no RD_EV_END, so the search answers the "no time" value, which is INT64_MAX - 6
    // and thus differs from a saturated time.
    EXPECT_EQ(animation->FindEventTime(RD_EV_END), RdAnim::kNoEventTime);
    EXPECT_EQ(RdAnim::kNoEventTime, 0x7FFFFFFFFFFFFFF9);
    // Adding follows the same rule as loading: 1 for a new pair of event and frame, 0 for a pair
    // already present.
    EXPECT_EQ(animation->AddAnimEvent(RD_EV_END, 30), 1);
    EXPECT_EQ(animation->AddAnimEvent(RD_EV_END, 30), 0);
    EXPECT_EQ(animation->FindEventTime(RD_EV_END), 1000);

    // Without event frames every event is at 0.
    m_file.eventFrames = 0;
    auto flat = Read(m_file);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->FindEventTime(RD_EV_RIGHT_FOOT_ON_GROUND), 0);
}

TEST_F(RdAnimTest, EventTimesSaturate)
{
    BkCounterFrequency = 1000000000;
    EXPECT_EQ(RdAnim::EventTime(1.0f, 15, 30), 500000000);
    // 1e9 s make 1e18 ticks, which still fit in 64 bits; multiplying by the frame number does not,
    // so the result stops at the maximum instead of wrapping.
    EXPECT_EQ(RdAnim::EventTime(1.0e9f, 0xFFFFFFFFu, 1), INT64_MAX);
    // Here the duration itself exceeds 64 bits and is held at INT64_MAX before two thirds of it
    // are taken. The expected value divides first because INT64_MAX * 2 would overflow.
    EXPECT_EQ(RdAnim::EventTime(1.0e30f, 2, 3), INT64_MAX / 3 * 2);
    // Zero event frames answer 0 and are never used as a divisor.
    EXPECT_EQ(RdAnim::EventTime(2.0f, 7, 0), 0);
}

TEST_F(RdAnimTest, AnimationsThatCannotPlayDoNotLoad)
{
    // No skeleton of that name.
    m_file.skeleton = "NO_SUCH_SKL";
    EXPECT_EQ(Read(m_file), nullptr);
    EXPECT_NE(m_output.find("no skeleton NO_SUCH_SKL"), std::string::npos) << m_output;
    // No animation chunk at all.
    BkMemoryStream s(64);
    s.Open(nullptr, nullptr);
    s.OpenChunk(0x3002, 3, 0, 1);
    s.WriteReal(1.0f);
    s.CloseChunk();
    // The length is passed explicitly because the binary data contains zero bytes, where a plain C
    // string would end.
    EXPECT_EQ(Read(std::string(reinterpret_cast<const char*>(s.MemoryDevice().Data()), size_t(s.GetDevice()->Length()))),
              nullptr);
    EXPECT_NE(m_output.find("no animation"), std::string::npos) << m_output;
    // Keys for fewer or more bones than the skeleton has.
    for (int bones : {2, 4}) {
        kit::SkinAnimation* keys = redtest::StillAnimation(bones, 1.0f);
        animfiles::Animation file = m_file;
        // m_file still names the missing skeleton, which would fail the load before the bone
        // counts could be compared.
        file.skeleton = "ARM_SKL";
        file.keys = keys;
        EXPECT_EQ(Read(file), nullptr) << bones;
        // The fixture destroys only m_keys, so these keys are released here, once Read has
        // finished with them.
        keys->Destroy();
        EXPECT_NE(m_output.find("RdAnim : READ_ANM : the animation has " + std::to_string(bones) +
                                " bones, its skeleton ARM_SKL has 3"),
                  std::string::npos)
            << m_output;
    }
}

TEST_F(RdAnimTest, DamagedFilesFailAndLeaveTheAnimationAsItWas)
{
    m_file.withEvents = true;
    m_file.eventFrames = 10;
    m_file.events = {{5, "RD_EV_START"}, {9, "RD_EV_END"}};
    m_file.withPlacement = true;
    m_file.withAngularSpeed = true;
    const std::string bytes = Bytes(m_file);
    int loaded = 0;
    // Tries every cut shorter than the whole file. A cut need not fail, and some must load, but
    // none may yield more events than the two written.
    for (size_t n = 0; n < bytes.size(); ++n) {
        auto animation = Read(bytes.substr(0, n));
        loaded += animation ? 1 : 0;
        if (animation) {
            EXPECT_LE(animation->GetEvents().size(), 2u);
        }
    }
    EXPECT_GT(loaded, 0);
    // The event count is the byte after the event frames: 200 events cannot
    // fit in the chunk.
    std::string counted = bytes;
    // Steps back from the first event name over the four bytes before it to the count byte. The
    // check below confirms the offset by finding the 2 written for two events.
    const size_t events = counted.find(std::string("RD_EV_START")) - 4 - 1;
    ASSERT_EQ(counted[events], '\x02');
    counted[events] = char(200);
    auto original = Read(bytes);
    ASSERT_NE(original, nullptr);
    const std::string path = Describe("BAD_ANM", counted);
    BkFileStream s;
    ASSERT_TRUE(s.Open(path.c_str(), "rb"));
    testing::internal::CaptureStdout();
    // Loads into an object that already holds a good animation, which Read cannot do as it creates
    // a new one. The failed load must leave the earlier events and keys in place.
    EXPECT_EQ(original->LoadResource(&s, "BAD_ANM"), 0);
    const std::string output = testing::internal::GetCapturedStdout();
    s.Close();
    EXPECT_NE(output.find("damaged event list"), std::string::npos) << output;
    EXPECT_EQ(original->GetEvents().size(), 2u);
    EXPECT_NE(original->GetAnimation(), nullptr);
}

TEST_F(RdAnimTest, CopiesShareTheAnimation)
{
    m_file.withEvents = true;
    m_file.eventFrames = 10;
    m_file.events = {{5, "RD_EV_START"}};
    DescribeAnimation("ARM_WAVE_ANM", m_file);
    ResourceManager* manager = ResourceManager::Instance();
    auto* loaded = BkCast<RdAnim>(manager->GetLoadedResource("ARM_WAVE_ANM"));
    ASSERT_NE(loaded, nullptr);
    // Each object gets a reference of its own, paired with a Release below, so that the test
    // decides when the first one goes.
    BkRefCounted::AddRef(loaded);
    auto* copy = BkCast<RdAnim>(manager->GetLoadedResource("ARM_WAVE_ANM"));
    ASSERT_NE(copy, nullptr);
    BkRefCounted::AddRef(copy);
    EXPECT_NE(copy, loaded);
    EXPECT_EQ(copy->GetAnimation(), loaded->GetAnimation());
    EXPECT_EQ(copy->GetSkeleton(), loaded->GetSkeleton());
    ASSERT_EQ(copy->GetEvents().size(), 1u);
    EXPECT_EQ(copy->GetEvents()[0], loaded->GetEvents()[0]);
    EXPECT_FLOAT_EQ(copy->GetSpeed(), 5.0f);
    // Remembered before the first object is released: the copy must still hold the same animation
    // and be able to read its bones afterwards.
    const kit::SkinAnimation* shared = loaded->GetAnimation();
    BkRefCounted::Release(loaded);
    EXPECT_EQ(copy->GetAnimation(), shared);
    EXPECT_EQ(copy->GetAnimation()->BoneCount(), 3);
    BkRefCounted::Release(copy);
}

}  // namespace
