// The sample characters: the description in data/characters builds files
// that load through the libraries, carry every profile the game asks for,
// give three levels of detail, animations bound to their skeletons with
// their foot steps, and write back the bytes they were read from. Damaged
// descriptions are refused with the line that is wrong.
#include "red_testutil.h"

#include "characterdesc.h"
#include "rdanim.h"
#include "rdclump.h"
#include "rdskeleton.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"
#include "w3danimobject.h"

#include "resourcemanager.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/geometry.h"
#include "kit/keyblock.h"
#include "kit/material.h"
#include "kit/skin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace {

// Parses the character description, builds its files in memory and registers each under its ID, so
// the tests load them through the same libraries as other resources. The parsed description stays
// at hand as the source of the expected values.
class CharacterTest : public redtest::RedFixture {
protected:
    void SetUp() override
    {
        RedFixture::SetUp();
        std::ifstream in(VANTREL_CHARACTERS, std::ios::binary);
        ASSERT_TRUE(in) << VANTREL_CHARACTERS;
        std::ostringstream text;
        text << in.rdbuf();
        std::string error;
        // Each stage needs the result of the one before. A fatal failure in SetUp also keeps the
        // test body from running, so the tests can rely on a complete set of files.
        ASSERT_TRUE(character::ParseDescription(text.str(), &m_description, &error)) << error;
        ASSERT_TRUE(character::BuildCharacterFiles(m_description, &m_files, &error)) << error;
        for (const character::OutputFile& f : m_files) {
            Describe(f.id, f.bytes);
            m_bytes[f.id] = f.bytes;
        }
    }
    // Gives null when the resource is missing or of another class than T, so callers check the
    // result before using it.
    template <class T>
    T* Acquire(RdResourceDictionary* library, const std::string& id)
    {
        return dynamic_cast<T*>(library->Acquire(id));
    }

    character::Description m_description;
    // The built bytes are kept after they are registered, because the round trip test compares
    // what it writes with them.
    std::vector<character::OutputFile> m_files;
    std::map<std::string, std::string> m_bytes;
};

int Triangles(kit::Clump* clump)
{
    // Counts over the clump's atomics, since a model may be split into several; the sum is what
    // the levels of detail are compared by.
    int n = 0;
    for (int i = 0; i < clump->AtomicCount(); ++i)
        n += clump->GetAtomic(i)->GetGeometry()->TriangleCount();
    return n;
}

// Follows the hero's body from the skeleton through the models to the animations and ends by
// posing it. The later parts use the skeleton, the instance and the walk animation acquired
// earlier, hence the fatal checks on the way.
TEST_F(CharacterTest, TheBodyHasEveryProfileThreeLevelsAndItsAnimations)
{
    auto* skeleton = Acquire<RdSkeleton>(RdSkeletonLibrary::Instance(), "ID_VAREK_SKL");
    ASSERT_NE(skeleton, nullptr);
    const character::Skeleton& described = *m_description.FindSkeleton("ID_VAREK_SKL");
    ASSERT_EQ(skeleton->GetBoneCount(), BkInt32(described.bones.size()));
    EXPECT_LE(skeleton->GetBoneCount(), 64);
    // A name that the bone table does not know would show here as the invalid ID.
    for (RdBoneRecord* bone : skeleton->GetBones())
        EXPECT_NE(bone->m_boneId, RD_BONE_InvalidBoneName);
    // Every body part from ALL to TARGET has bones.
    for (BkInt32 part = RD_BODY_PART_ALL; part <= RD_BODY_PART_TARGET; ++part) {
        RdBoneProfile* profile = skeleton->FindProfile(part);
        ASSERT_NE(profile, nullptr) << RdGetBodyPartTable()->GetName(part);
        EXPECT_FALSE(profile->GetBoneList().empty()) << RdGetBodyPartTable()->GetName(part);
    }
    // The foot step's bone is the lowest of the foot's profile.
    EXPECT_EQ(skeleton->FindBoneByIndex(skeleton->FindProfile(RD_BODY_PART_LEFT_FOOT)->GetLowestBone())->m_boneId,
              RD_BONE_Left_Foot);

    // Three models over the skeleton's bones, parents as described.
    const char* models[] = {"ID_VAREK_LOW_MDL", "ID_VAREK_HI_MDL", "ID_VAREK_MED_MDL"};
    // The test holds its own reference to the instance and gives it back at the end, once the pose
    // checks are done.
    auto* instance = new RdSkeletonInstance(skeleton);
    BkRefCounted::AddRef(instance);
    // The models are added as low, high, medium, which is not the order expected below. The
    // instance itself has to sort its levels from most to least detailed.
    for (const char* id : models) {
        auto* model = Acquire<RdClump>(RdModelLibrary::Instance(), id);
        ASSERT_NE(model, nullptr) << id;
        kit::Skin* skin = RdGetClumpSkin(model->GetClump());
        ASSERT_NE(skin, nullptr);
        ASSERT_EQ(skin->BoneCount(), skeleton->GetBoneCount());
        // Bones are matched by index: the skin and the description must number them alike, as the
        // animations address bones by the same positions.
        for (int b = 0; b < skin->BoneCount(); ++b)
            EXPECT_EQ(skin->ParentBone(b), described.bones[size_t(b)].parent) << id << " bone " << b;
        instance->AddLevelOfDetail(model->GetClump(), id);
    }
    instance->SetLevelOfDetailRange(300.0f);
    ASSERT_EQ(instance->GetLevels().size(), 3u);
    EXPECT_EQ(instance->GetLevels()[0]->m_name, "ID_VAREK_HI_MDL");
    EXPECT_EQ(instance->GetLevels()[1]->m_name, "ID_VAREK_MED_MDL");
    EXPECT_EQ(instance->GetLevels()[2]->m_name, "ID_VAREK_LOW_MDL");
    // The counts must fall strictly from level to level, so two levels with equally detailed
    // models would fail.
    EXPECT_GT(Triangles(instance->GetLevels()[0]->GetClump()), Triangles(instance->GetLevels()[1]->GetClump()));
    EXPECT_GT(Triangles(instance->GetLevels()[1]->GetClump()), Triangles(instance->GetLevels()[2]->GetClump()));

    const char* animations[] = {"ID_VAREK_USTR_STAND_ANM",   "ID_VAREK_USTR_STATIC_WALK_ANM",
                                "ID_VAREK_USTR_RUN_ANM",     "ID_VAREK_USTR_LFTROLL_ANM",
                                "ID_VAREK_USTR_RGTROLL_ANM", "ID_VAREK_USTR_SKARN_STRYKE_BACK_ANM"};
    for (const char* id : animations) {
        auto* anim = Acquire<RdAnim>(RdAnimLibrary::Instance(), id);
        ASSERT_NE(anim, nullptr) << id;
        // Pointers are compared: the animation must be bound to the very skeleton object the
        // library gave out, not to an equal copy.
        EXPECT_EQ(anim->GetSkeleton(), skeleton);
        EXPECT_EQ(anim->GetAnimation()->BoneCount(), skeleton->GetBoneCount());
    }
    auto* walk = Acquire<RdAnim>(RdAnimLibrary::Instance(), "ID_VAREK_USTR_STATIC_WALK_ANM");
    EXPECT_FLOAT_EQ(walk->GetSpeed(), 150.0f);
    // The steps are at frames 8 and 23 of 30, half a cycle apart. The expected times come from
    // EventTime itself, so both sides are rounded alike.
    EXPECT_EQ(walk->FindEventTime(RD_EV_LEFT_FOOT_ON_GROUND), RdAnim::EventTime(1.0f, 8, 30));
    EXPECT_EQ(walk->FindEventTime(RD_EV_RIGHT_FOOT_ON_GROUND), RdAnim::EventTime(1.0f, 23, 30));
    auto* strike = Acquire<RdAnim>(RdAnimLibrary::Instance(), "ID_VAREK_USTR_SKARN_STRYKE_BACK_ANM");
    EXPECT_NE(strike->FindEventTime(RD_EV_VANTREL_FIRST), RdAnim::kNoEventTime);
    // The ladder moves start where their placement puts them against the
    // ladder's frame, and their Root bone carries the body from there to
    // where the climber stands next (45 in front of the rungs, 40 below the
    // top, or set down 50 beyond the top frame or in front of the foot); the
    // others have no placement and no root motion.
    const struct {
        const char* id;
        // Start offset against the ladder's frame, and the way the Root bone travels in the whole
        // animation. Their sum is where the climber ends: for the quit at the top (0, -40, -45) +
        // (0, 40, 95) = (0, 0, 50), which is 50 beyond the frame.
        kit::V3d placed, motion;
    } ladderMoves[] = {
        {"ID_VAREK_USTR_LADDER_START_CLIMB_ANM", {0.0f, 0.0f, -45.0f}, {0.0f, 160.0f, 0.0f}},
        {"ID_VAREK_USTR_LADDER_TOP_QUIT_ANM", {0.0f, -40.0f, -45.0f}, {0.0f, 40.0f, 95.0f}},
        {"ID_VAREK_USTR_LADDER_START_GO_DOWN_ANM", {0.0f, 0.0f, 10.0f}, {0.0f, -200.0f, -55.0f}},
        {"ID_VAREK_USTR_LADDER_BOTTOM_QUIT_ANM", {0.0f, 0.0f, -45.0f}, {0.0f, 0.0f, -5.0f}},
    };
    for (const auto& m : ladderMoves) {
        auto* onLadder = Acquire<RdAnim>(RdAnimLibrary::Instance(), m.id);
        ASSERT_NE(onLadder, nullptr) << m.id;
        EXPECT_LT(kit::V3dLength(onLadder->GetRootTransform().pos - m.placed), 1e-4f) << m.id;
        // The inverse's position is the negated placement, which holds because these placements
        // move the body without turning it. Adding the placement must therefore give nearly zero.
        EXPECT_LT(kit::V3dLength(onLadder->GetInverseRootTransform().pos + m.placed), 1e-4f) << m.id;
        const float duration = onLadder->GetAnimation()->Duration();
        // The motion is asked for at the full duration, so it is the whole displacement from the
        // first key to the last. Starting to go down ends at (0, -200, -45), the climbing distance
        // from the rungs.
        EXPECT_LT(kit::V3dLength(onLadder->GetRootMotion(duration) - m.motion), 0.01f) << m.id;
    }
    EXPECT_TRUE(kit::MatrixIsIdentity(walk->GetRootTransform()));
    for (const char* id : {"ID_VAREK_USTR_STAND_ANM", "ID_VAREK_USTR_LFTROLL_ANM", "ID_VAREK_USTR_DIE_ANM",
                           "ID_VAREK_USTR_CROUCH_ANM", "ID_VAREK_USTR_JUMP_DOWN_END_ANM"})
        EXPECT_EQ(Acquire<RdAnim>(RdAnimLibrary::Instance(), id)->HasRootMotion(), 0) << id;
    // The walk has a speed of 150 but no root motion: its Root bone does not carry the body
    // forward, so the two values must not be taken for one another.
    EXPECT_EQ(walk->HasRootMotion(), 0);

    // Standing and walking, the feet stay on the ground and the head above
    // the shoulders.
    kit::KeyBlock* block = instance->GetKeyBlock();
    kit::Skin* skin = instance->GetCurrentSkin();
    // Bone IDs come from the bone table, while the placements are addressed by the bone's index in
    // this skeleton, so the IDs are translated first.
    const int toe = skeleton->FindBoneById(RD_BONE_Left_Toe)->m_index;
    const int head = skeleton->FindBoneById(RD_BONE_Head)->m_index;
    std::vector<kit::Matrix> placements(size_t(skin->BoneCount()));
    for (RdAnim* anim : {Acquire<RdAnim>(RdAnimLibrary::Instance(), "ID_VAREK_USTR_STAND_ANM"), walk}) {
        ASSERT_TRUE(block->SetAnimation(anim->GetAnimation()));
        // Samples the pose ten times a second. The time has to be set before ComputePose, which
        // works out the placements from the pose the key block then holds.
        for (float t = 0.0f; t < anim->GetAnimation()->Duration(); t += 0.1f) {
            block->SetTime(t);
            skin->ComputePose(placements.data(), nullptr);
            // The toe may be up to 16 from the ground, which leaves room for the lifted foot of
            // the walk, while the head must stay above 150.
            EXPECT_NEAR(placements[size_t(toe)].pos.y, 0.0f, 16.0f) << t;
            EXPECT_GT(placements[size_t(head)].pos.y, 150.0f) << t;
        }
    }
    // The key block lets go of the animation before the instance is released.
    block->SetAnimation(nullptr);
    BkRefCounted::Release(instance);
}

// The colours of a model's materials, as 0xRRGGBB.
std::set<uint32_t> Colours(kit::Clump* clump)
{
    // A set drops repeated colours and their order, so models with a different number or order of
    // materials still compare equal when they use the same colours. Alpha is left out.
    std::set<uint32_t> colours;
    for (int i = 0; i < clump->AtomicCount(); ++i) {
        kit::Geometry* g = clump->GetAtomic(i)->GetGeometry();
        for (int m = 0; m < g->MaterialCount(); ++m) {
            const kit::Rgba& c = g->GetMaterial(m)->GetColor();
            colours.insert(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
        }
    }
    return colours;
}

// The first level's characters are told apart by their clothes: each object
// is the hero's body at levels of detail of its own, dressed alike at every
// level, and no two of them wear the same colours; only the hero wears the
// red shirt. Before, the guard, the sentry, the lookout, the walker and the
// target dummy were all the red-shirted hero.
TEST_F(CharacterTest, TheFirstLevelsCharactersAreToldApartByTheirColours)
{
    const char* objects[] = {"ID_VAREK_PRS",   "ID_GUARD_PRS",  "ID_SENTRY_PRS",
                             "ID_LOOKOUT_PRS", "ID_WALKER_PRS", "ID_TARGET_DUMMY_PRS"};
    constexpr uint32_t kRedShirt = 0x7a2f24;
    std::map<std::string, std::set<uint32_t>> looks;
    // The object's line is looked up in the description, where its levels of detail are listed by
    // model ID. The models themselves then come from the library.
    for (const char* id : objects) {
        const auto o = std::find_if(m_description.objects.begin(), m_description.objects.end(),
                                    [&](const character::AnimObject& x) { return x.id == id; });
        ASSERT_NE(o, m_description.objects.end()) << id;
        EXPECT_EQ(o->skeleton, "ID_VAREK_SKL") << id;
        ASSERT_FALSE(o->levels.empty()) << id;
        for (const std::string& level : o->levels) {
            auto* model = Acquire<RdClump>(RdModelLibrary::Instance(), level);
            ASSERT_NE(model, nullptr) << level;
            const std::set<uint32_t> colours = Colours(model->GetClump());
            // The first level sets the object's look, and the later levels are held against it.
            if (level == o->levels.front())
                looks[id] = colours;
            else
                EXPECT_EQ(colours, looks[id]) << level;
        }
        // The set holds a colour at most once, so the count is 1 for the hero and 0 for the
        // others. The ID is made a string because comparing the character pointers would not
        // compare the text.
        EXPECT_EQ(looks[id].count(kRedShirt), std::string(id) == "ID_VAREK_PRS" ? 1u : 0u) << id;
    }
    // Each pair is checked once. Whole sets are compared, so two characters may share some
    // colours, such as skin, as long as one colour differs.
    for (size_t a = 0; a < std::size(objects); ++a)
        for (size_t b = a + 1; b < std::size(objects); ++b)
            EXPECT_NE(looks[objects[a]], looks[objects[b]]) << objects[a] << " and " << objects[b];
}

// The face animations must be bound to the head's skeleton and not the body's. The four expression
// parts are required because each drives bones of its own profile.
TEST_F(CharacterTest, TheHeadHasItsOwnSkeletonAndFaceAnimations)
{
    auto* skeleton = Acquire<RdSkeleton>(RdSkeletonLibrary::Instance(), "US_VU_HEAD_SKL");
    ASSERT_NE(skeleton, nullptr);
    for (BkInt32 part : {RD_BODY_PART_EYES_EXPRESSION, RD_BODY_PART_EYELIDS_EXPRESSION,
                         RD_BODY_PART_SPEAKING_EXPRESSION, RD_BODY_PART_EMOTIONAL_EXPRESSION})
        ASSERT_NE(skeleton->FindProfile(part), nullptr) << part;
    ASSERT_NE(Acquire<RdClump>(RdModelLibrary::Instance(), "US_VU_HEAD_MDL"), nullptr);
    for (const char* id : {"CO_HEAD_DEFAULT_ANM", "US_VU_HEAD_SKL_DEFAULT_ANM", "US_VU_HEAD_SKL_EYEBLINK_ANM",
                           "US_VU_HEAD_SKL_PHONEM_O_ANM", "US_VU_HEAD_SKL_PHONEM_MBP_ANM", "US_VU_HEAD_SKL_SMILE_ANM",
                           "US_VU_HEAD_SKL_SERIOUS_ANM"}) {
        auto* anim = Acquire<RdAnim>(RdAnimLibrary::Instance(), id);
        ASSERT_NE(anim, nullptr) << id;
        // The same object is expected each time, which also shows that the library shares one
        // skeleton among the animations that name it.
        EXPECT_EQ(anim->GetSkeleton(), skeleton);
    }
}

// The hero's first sphere holds the others; the dummy's spheres hung
// "under" others make a third level, written breadth first. The hit boxes
// (the volumes before the spheres) hang under the first sphere after the
// spheres it holds.
TEST_F(CharacterTest, SpheresHungUnderOthersMakeADeeperCollisionTree)
{
    // The hit boxes: one about each shape of the body but those drawn only
    // (the hair down the back of the head and the eyes).
    const auto& shapes = m_description.FindSkeleton("ID_VAREK_SKL")->shapes;
    // Tree elements and child counts are stored as bytes, so the number of boxes is narrowed to
    // the same type before it is added to sphere numbers.
    const BkUInt8 boxes = BkUInt8(
        std::count_if(shapes.begin(), shapes.end(), [](const character::Shape& s) { return !s.drawnOnly; }));
    ASSERT_GT(boxes, 20);
    EXPECT_EQ(shapes.size() - boxes, 3u);
    // Builds the expected tree. Hit boxes are numbered from 0 and spheres follow them, so sphere n
    // is element boxes + n. The spheres listed before the boxes need a child count each; those
    // after have no children.
    auto tree = [&](std::vector<BkUInt8> spheresBefore, std::vector<BkUInt8> childrenBefore,
                    std::vector<BkUInt8> spheresAfter) {
        std::vector<BkUInt8> elements, children;
        for (size_t i = 0; i < spheresBefore.size(); ++i) {
            elements.push_back(BkUInt8(boxes + spheresBefore[i]));
            // The boxes are children of the first sphere, so they are added to its count. With 21
            // boxes, the hero's first sphere would have 7 + 21 = 28 children.
            children.push_back(BkUInt8(childrenBefore[i] + (i == 0 ? boxes : 0)));
        }
        for (BkUInt8 b = 0; b < boxes; ++b) {
            elements.push_back(b);
            children.push_back(0);
        }
        for (BkUInt8 sphere : spheresAfter) {
            elements.push_back(BkUInt8(boxes + sphere));
            children.push_back(0);
        }
        return std::make_pair(elements, children);
    };
    const struct {
        const char* id;
        // For the dummy, sphere 0 holds spheres 1 and 2 with the boxes; sphere 1 holds the next
        // four, 3 to 6, and sphere 2 the last three, 7 to 9. Breadth first order puts these seven
        // after the boxes.
        std::pair<std::vector<BkUInt8>, std::vector<BkUInt8>> tree;
    } objects[] = {
        {"ID_VAREK_PRS", tree({0, 1, 2, 3, 4, 5, 6, 7}, {7, 0, 0, 0, 0, 0, 0, 0}, {})},
        {"ID_TARGET_DUMMY_PRS", tree({0, 1, 2}, {2, 4, 3}, {3, 4, 5, 6, 7, 8, 9})},
    };
    for (const auto& o : objects) {
        // What the loader prints is caught and dropped to keep it out of the test's output.
        testing::internal::CaptureStdout();
        auto* object = BkCast<W3dAnimObject>(ResourceManager::Instance()->GetLoadedResource(o.id));
        testing::internal::GetCapturedStdout();
        ASSERT_NE(object, nullptr) << o.id;
        // Holds the object while its lists are read; the matching release is at the end of the
        // loop.
        BkRefCounted::AddRef(object);
        EXPECT_EQ(object->GetTreeElements(), o.tree.first) << o.id;
        EXPECT_EQ(object->GetTreeChildCounts(), o.tree.second) << o.id;
        // Each hit box is a collision atomic on its bone's frame: it moves
        // with the pose.
        ASSERT_EQ(object->GetCollisionAtomics().size(), boxes) << o.id;
        RdSkeletonInstance* instance = object->GetSkeletonInstance();
        for (size_t i = 0; i < boxes; ++i) {
            kit::Atomic* atomic = object->GetCollisionAtomics()[i];
            // The volume names list the hit boxes first, so name i belongs to collision atomic i
            // and gives the bone whose frame it must share.
            const BkInt32 bone = RdGetBoneNameTable()->GetValue(object->GetVolumeNames()[i]);
            EXPECT_EQ(atomic->GetFrame(), instance->FindBoneFrame(bone)) << o.id << " " << object->GetVolumeNames()[i];
            EXPECT_NE(atomic->GetFlags() & kit::AtomicCollisionTest, 0u);
        }
        // The hero's spheres hang directly under the first, which makes two levels; the dummy's
        // spheres under spheres add a third.
        EXPECT_EQ(object->GetCollisionSet().GetLevelCount(), o.id == std::string("ID_VAREK_PRS") ? 2 : 3) << o.id;
        BkRefCounted::Release(object);
    }
}

// What was loaded writes the bytes it was read from.
TEST_F(CharacterTest, LoadedFilesWriteBackTheirBytes)
{
    RdNameTable* bones = RdGetBoneNameTable();
    RdNameTable* parts = RdGetBodyPartTable();
    RdNameTable* events = RdGetEventTable();
    for (const character::OutputFile& f : m_files) {
        std::string bytes, error;
        // The ending of the ID chooses the kind of resource: ID_VAREK_SKL gives SKL. Whatever is
        // not a skeleton, model or object is taken for an animation.
        const std::string tag = f.id.substr(f.id.rfind('_') + 1);
        if (tag == "SKL") {
            auto* s = Acquire<RdSkeleton>(RdSkeletonLibrary::Instance(), f.id);
            ASSERT_NE(s, nullptr);
            animfiles::Skeleton back;
            for (RdBoneRecord* b : s->GetBones())
                back.bones.push_back(bones->GetName(b->m_boneId));
            const std::vector<RdBoneProfile*>& profiles = s->GetProfiles();
            // The condition adds to p instead of subtracting from the unsigned size, which would
            // wrap around for an empty list.
            for (size_t p = 0; p + 1 < profiles.size(); ++p) {  // the last is the loader's ALL
                animfiles::Profile profile{parts->GetName(profiles[p]->GetBodyPart()), {}};
                // A profile for ALL that stands in the file itself is written with its name and no
                // bones.
                if (profiles[p]->GetBodyPart() != RD_BODY_PART_ALL)
                    for (uint8_t i : profiles[p]->GetBoneList())
                        profile.bones.push_back(back.bones[i]);
                back.profiles.push_back(profile);
            }
            ASSERT_TRUE(animfiles::SkeletonBytes(back, &bytes, &error)) << error;
        } else if (tag == "MDL") {
            auto* m = Acquire<RdClump>(RdModelLibrary::Instance(), f.id);
            ASSERT_NE(m, nullptr);
            ASSERT_TRUE(animfiles::ModelBytes(m->GetClump(), &bytes, &error)) << error;
        } else if (tag == "PRS") {
            testing::internal::CaptureStdout();
            auto* o = BkCast<W3dAnimObject>(ResourceManager::Instance()->GetLoadedResource(f.id.c_str()));
            testing::internal::GetCapturedStdout();
            ASSERT_NE(o, nullptr) << f.id;
            BkRefCounted::AddRef(o);
            RdSkeletonInstance* instance = o->GetSkeletonInstance();
            animfiles::AnimObject back;
            back.skeleton = instance->GetSkeleton()->m_name;
            for (RdLevelOfDetail* level : instance->GetLevels())
                back.models.push_back(level->m_name);
            // The file has two forms for spheres, with and without centres. One sphere off its
            // bone's origin is enough to put the whole list in the form with centres; otherwise
            // the plain form must be used to get the same bytes.
            bool centred = false;
            for (const W3dAnimObject::CollisionSphere& c : o->GetCollisionSpheres())
                centred = centred || c.centre.x != 0.0f || c.centre.y != 0.0f || c.centre.z != 0.0f;
            (centred ? back.withSpheresV1 : back.withSpheresV0) = !o->GetCollisionSpheres().empty();
            // The names of the collision atomics come first in the volume names, so the name of
            // sphere i is found at atomics + i.
            const size_t atomics = o->GetCollisionAtomics().size();
            for (size_t i = 0; i < o->GetCollisionSpheres().size(); ++i) {
                const W3dAnimObject::CollisionSphere& c = o->GetCollisionSpheres()[i];
                (centred ? back.spheresV1 : back.spheresV0)
                    .push_back({c.radius, c.centre, o->GetVolumeNames()[atomics + i]});
            }
            // The hit boxes hang on the bones' frames once loaded: the clump
            // the file held is the one the description builds.
            kit::Clump* boxes = nullptr;
            for (const character::AnimObject& described : m_description.objects)
                if (described.id == f.id && described.hitBoxes) {
                    // The hit boxes are built from the model of the object's first level, so it is
                    // looked up by that ID before the boxes are made again.
                    const character::Model* model = nullptr;
                    for (const character::Model& m : m_description.models)
                        if (m.id == described.levels.front())
                            model = &m;
                    ASSERT_NE(model, nullptr);
                    // The new clump belongs to this test. The description written below just
                    // points to it, so it is destroyed after AnimObjectBytes has run.
                    boxes = character::BuildHitBoxes(*m_description.FindSkeleton(described.skeleton), *model,
                                                     &back.atomicBones, &error);
                    ASSERT_NE(boxes, nullptr) << error;
                    back.collision = boxes;
                    back.withBoneNames = true;
                    ASSERT_EQ(o->GetCollisionAtomics().size(), back.atomicBones.size());
                    // The bone names found while building the boxes are held against the loaded
                    // ones, so the rebuilt clump stands for the one that was loaded.
                    for (size_t i = 0; i < back.atomicBones.size(); ++i)
                        EXPECT_EQ(o->GetVolumeNames()[i], back.atomicBones[i]);
                }
            back.withTree = !o->GetTreeElements().empty();
            // Each tree entry pairs an element with its child count, in the stored order; that
            // order defines the tree, as the children are found by counting.
            for (size_t i = 0; i < o->GetTreeElements().size(); ++i)
                back.tree.push_back({o->GetTreeElements()[i], o->GetTreeChildCounts()[i]});
            // The object keeps the high-resolution model's copy, not its name.
            back.withSubParts = instance->GetHighResolutionClump() != nullptr;
            // The name is taken from the description, the one part of the object here that is not
            // read back from what was loaded.
            for (const character::AnimObject& described : m_description.objects)
                if (described.id == f.id)
                    back.highResolutionModel = described.highResolution;
            // The sub-parts are written in the order in which the table is walked, which has to
            // match the file's order for the bytes to agree. IDs are turned back into names
            // through their tables.
            for (const auto& [id, entry] : o->GetSubPartTable())
                back.subParts.push_back({entry.resourceId, bones->GetName(entry.boneId), parts->GetName(entry.bodyPart),
                                         RdGetSubPartTable()->GetName(id)});
            back.withDefaultAnimation = !o->GetDefaultAnimation().empty();
            back.defaultAnimation = o->GetDefaultAnimation();
            ASSERT_TRUE(animfiles::AnimObjectBytes(back, &bytes, &error)) << error;
            if (boxes)
                boxes->Destroy();
            BkRefCounted::Release(o);
        } else {
            auto* a = Acquire<RdAnim>(RdAnimLibrary::Instance(), f.id);
            ASSERT_NE(a, nullptr) << f.id;
            animfiles::Animation back;
            // The keys still belong to the loaded animation; they are lent to the writer and not
            // destroyed here.
            back.keys = a->GetAnimation();
            back.velocity = a->GetVelocity();
            back.skeleton = a->GetSkeleton()->m_name;
            // An identity placement counts as none: writing it out would add data to a file that
            // never had it.
            back.withPlacement = !kit::MatrixIsIdentity(a->GetRootTransform());
            back.placement = a->GetRootTransform();
            back.withEvents = !a->GetEvents().empty();
            back.eventFrames = a->GetEventFrameCount();
            // The turn rate's chunk is written for an animation that turns.
            back.withAngularSpeed = a->GetAngularSpeed() != 0.0f;
            back.angularSpeed = a->GetAngularSpeed();
            // Events go back by frame number and not by time, so no rounding can shift them. The
            // frame count above gives these numbers their scale.
            for (RdAnimEvent* e : a->GetEvents())
                back.events.push_back({e->m_frame, events->GetName(e->m_eventId)});
            ASSERT_TRUE(animfiles::AnimationBytes(back, &bytes, &error)) << error;
        }
        // The comparison is made inside EXPECT_TRUE so that a mismatch prints the ID and not two
        // binary files.
        EXPECT_TRUE(bytes == f.bytes) << f.id;
    }
}

using CharacterDescriptionTest = redtest::RedFixture;

// Gives the parser one damaged text after another and checks that it names the line and the fault.
// The last case is a text that parses but cannot be built.
TEST_F(CharacterDescriptionTest, DamagedDescriptionsNameTheirLine)
{
    const std::string skeleton = "skeleton A_SKL\nbone Root - 0 0 0\nbone Pelvis Root 0 90 0\nball Pelvis 5 #ffffff\n";
    const struct {
        std::string text;
        // The beginning of the expected error. Faults found in the finished model or object carry
        // its ID in place of a line number.
        const char* message;
    } cases[] = {
        {"skeleton A_SKL\nbone Hed - 0 0 0\n", "line 2: 'Hed' is not a bone name"},
        {skeleton + "bone Left_Upleg Pelvis 1 0 0\nbone Neck Pelvis 0 1 0\nbone Head Left_Upleg 0 1 0\n",
         "line 7: bone Head: its parent's subtree is closed"},
        {skeleton + "profile HEAD_PART Root\n", "line 5: 'HEAD_PART' is not a body part"},
        {skeleton + "profile HEAD Head\n", "line 5: 'Head' is not a bone of A_SKL"},
        {skeleton + "animation X_ANM B_SKL 1\n", "line 5: no skeleton B_SKL"},
        {skeleton + "animation X_ANM A_SKL 0\n", "line 5: an animation lasts more than 0"},
        {skeleton + "animation X_ANM A_SKL 1\nswing Root w 3\n", "line 6: 'w' is not an axis"},
        {skeleton + "animation X_ANM A_SKL 1\nevent 3 RD_EV_LATER\n", "line 6: 'RD_EV_LATER' is not an animation event"},
        {skeleton + "animation X_ANM A_SKL 1\nkeys 1.5\n", "line 6: '1.5' is not a whole number"},
        {skeleton + "ball Pelvis 5 #ffzzff\n", "line 5: '#ffzzff' is not a colour"},
        {skeleton + "box Pelvis 1 1 1 #ffffff 0 0 0 drawn 1\n", "line 5: a box is"},
        {skeleton + "ball Pelvis 5 #ffffff drawn 0 0 0\n", "line 5: a ball is"},
        {skeleton + "wobble Root\n", "line 5: unknown line 'wobble'"},
        {skeleton + "animation X_ANM A_SKL 1\nplacement 0 0\n", "line 6: 'placement' needs more values"},
        {skeleton + "animation X_ANM A_SKL 1\nplacement 0 0 1 90 2\n", "line 6: 'placement' has too many values"},
        {"model A_MDL A_SKL\n", "model A_MDL: no skeleton A_SKL"},
        {skeleton + "model A_MDL A_SKL colour #ffffff\n", "line 5: 'model' needs a colour"},
        {skeleton + "model A_MDL A_SKL colour #ffffff #000000 colour #ffffff #101010\n",
         "line 5: the colour #ffffff is swapped twice"},
        {skeleton + "model A_MDL A_SKL colour #ffffff #000000 sides 4\n", "line 5: a model line ends with"},
        {skeleton + "object A_PRS A_SKL\nsphere Root 50\nsphere Pelvis 10 under Head\n",
         "line 7: no earlier sphere of Head to hang the sphere under"},
        {skeleton + "object A_PRS A_SKL\nsphere Root 50\nsphere Pelvis 10 0 0\n", "line 7: a sphere is 'sphere BONE"},
        {skeleton + "object A_PRS A_SKL\nsphere Root 50\nsphere Pelvis 10 above Root\n",
         "line 7: a sphere is 'sphere BONE"},
        {"skeleton A_MDL\n", "line 1: 'A_MDL' is not a resource ID ending in _SKL"},
        {skeleton + "model A_MDL A_SKL\nobject A_PRS A_SKL\nlod A_MDL\nhitboxes\n",
         "object A_PRS: hit boxes need a sphere to hold them"},
        {skeleton + "object A_PRS A_SKL\nsphere Root 50\nhitboxes 3\n", "line 7: 'hitboxes' has too many values"},
    };
    for (const auto& c : cases) {
        character::Description d;
        std::string error;
        EXPECT_FALSE(character::ParseDescription(c.text, &d, &error)) << c.text;
        // Searching backwards from position 0 can match just at the start, so this is a test for
        // the prefix; the error may go on with more detail.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
    // An event past the event frames is refused when the files are built.
    character::Description d;
    // Eleven keys span ten intervals, so the event frames end at 10 and an event at 11 lies one
    // past them. The parser accepts the line, and BuildCharacterFiles is where it must fail.
    std::string error;
    ASSERT_TRUE(character::ParseDescription(skeleton + "animation X_ANM A_SKL 1\nkeys 11\nevent 11 RD_EV_END\n", &d,
                                            &error))
        << error;
    std::vector<character::OutputFile> files;
    EXPECT_FALSE(character::BuildCharacterFiles(d, &files, &error));
    EXPECT_NE(error.find("past the 10 event frames"), std::string::npos) << error;
}

}  // namespace
