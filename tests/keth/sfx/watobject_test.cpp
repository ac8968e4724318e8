// The animated-texture object: the WATOBJECT resource read from one clump
// chunk, its bounding sphere, copies with their own clump sharing the
// animation, the walks over its clump, atomics and frames, the texture of
// the animation at each copy's own age, and the clump's textures left alone
// without an animation.
#include "effectsworld.h"
#include "fxresources.h"

#include "sfx/watobject.h"

#include "bkclassidregistry.h"
#include "bkstream.h"
#include "resourcemanager.h"
#include "w3dplugins.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/texture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Fixture for the animated-texture object on the effects world's scene and clock. Tests set up
// clump and animation files, get copies through Load, and move the clock before PreRender; m_held
// keeps a reference to each loaded copy so that it outlives being taken out of the scene.
class WatObjectTest : public effectsworld::EffectsWorld {
protected:
    void TearDown() override
    {
        // The copies leave the scene and then lose their holds while the world still stands; the
        // base class takes that down last.
        Root()->RemoveAllChildren();
        m_held.clear();
        EffectsWorld::TearDown();
    }
    // The loaded resource, held by the test; null when it does not load.
    WATObject* Load(const char* id)
    {
        testing::internal::CaptureStdout();
        BkRoot* root = ResourceManager::Instance()->GetLoadedResource(id);
        m_loadOutput = testing::internal::GetCapturedStdout();
        auto* object = BkCast<WATObject>(root);
        if (!object) {
            // Nobody else has taken an object of another type, so it is deleted here; for a null
            // root the delete does nothing.
            delete root;
            return nullptr;
        }
        // Appended in the order of loading: the front entry is the first copy, which the last test
        // relies on.
        m_held.push_back(std::make_unique<fxtest::Held>(object));
        return object;
    }
    // Material 0's texture of each atomic.
    static std::vector<kit::Texture*> Textures(WATObject* object)
    {
        std::vector<kit::Texture*> textures;
        for (int i = 0; i < object->GetClump()->AtomicCount(); ++i)
            textures.push_back(object->GetClump()->GetAtomic(i)->GetGeometry()->GetMaterial(0)->GetTexture());
        return textures;
    }

    std::vector<std::unique_ptr<fxtest::Held>> m_held;
    std::string m_loadOutput;
};

TEST_F(WatObjectTest, TheTypeAndClassAreRegistered)
{
    EXPECT_NE(ResourceManager::Instance()->FindType("WATOBJECT"), nullptr);
    EXPECT_EQ(BkClassId::WATObject, 0x700Bu);
    WATObject* object = WATObject::Create();
    ASSERT_NE(object, nullptr);
    fxtest::Held held(object);
    EXPECT_EQ(std::string(object->GetTypeTag().c_str()), "WATOBJECT");
}

TEST_F(WatObjectTest, AStreamWithoutAClumpLeavesTheObjectEmpty)
{
    fxtest::FxResources files;
    const struct {
        const char* what;
        // The lengths are given because the third case has zero bytes inside, where a plain
        // conversion from the literal would end the string after one byte.
        std::string bytes;
    } cases[] = {{"nothing", ""}, {"a few bytes", std::string("\x01\x02\x03", 3)},
                 {"another chunk", std::string("\x03\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00zzzz", 16)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, loaded directly and not through Load, so that its state
        // after the refused load can be looked at.
        WATObject* object = WATObject::Create();
        ASSERT_NE(object, nullptr);
        fxtest::Held held(object);
        files.Describe("EMPTY_WATOBJECT", c.bytes);
        BkFileStream stream;
        ASSERT_TRUE(stream.Open(ResourceManager::Instance()->GetFilePath("EMPTY_WATOBJECT").c_str(), "rb"));
        testing::internal::CaptureStdout();
        EXPECT_EQ(object->LoadResource(&stream, "EMPTY_WATOBJECT"), 0);
        testing::internal::GetCapturedStdout();
        stream.Close();
        EXPECT_EQ(object->GetClump(), nullptr);
        EXPECT_EQ(object->GetFrame(), nullptr);
        // The sphere an object has without a clump: GetBoundingSphere gives a usable pointer even
        // then, unlike GetClump and GetFrame.
        EXPECT_EQ(object->GetBoundingSphere()->radius, 100.0f);
        EXPECT_EQ(object->GetAnimation(), nullptr);
        // Walks and draws of an empty object do nothing.
        EXPECT_EQ(object->ForAllAtomics([](W3dNode*, kit::Atomic*, void*) -> BkInt32 { return 0; }, nullptr), 1);
        // There is no result to compare; the check is that both calls get through with clump and
        // frame null.
        object->PreRender();
        object->Render();
    }
}

TEST_F(WatObjectTest, AClumpLoadsWithItsSphereOwnerAndTheAnimationOfItsName)
{
    fxtest::FxResources files;
    // In place before the object loads. The object finds it by name: SCREEN_WATOBJECT gives
    // SCREEN_WAT, as AnimationIdOf works it out.
    files.SetAnimation("SCREEN_WAT", 3, uint64_t(Ticks(0.5)));
    ASSERT_TRUE(files.SetClump("SCREEN_WATOBJECT", fxtest::MaterialClump(2)));
    WATObject* object = Load("SCREEN_WATOBJECT");
    ASSERT_NE(object, nullptr) << m_loadOutput;
    ASSERT_NE(object->GetClump(), nullptr);
    EXPECT_EQ(object->GetClump()->AtomicCount(), 2);
    EXPECT_EQ(object->GetFrame(), object->GetClump()->GetFrame());
    // The triangles reach (2, 0, 0) and (0, 1, 0) from the origin.
    const kit::Sphere* sphere = object->GetBoundingSphere();
    // A sphere around (2, 0, 0) and (0, 1, 0) needs a radius of at least half their distance,
    // sqrt(5) / 2 = 1.118. The range allows for a looser fit but not for the 100 of an empty
    // object.
    EXPECT_GT(sphere->radius, 1.0f);
    EXPECT_LT(sphere->radius, 2.0f);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(W3dGetAtomicOwner(object->GetClump()->GetAtomic(i)), object);
    ASSERT_NE(object->GetAnimation(), nullptr);
    EXPECT_EQ(std::string(object->GetAnimation()->GetName().c_str()), "SCREEN_WAT");

    // An object whose name has no animation keeps none.
    ASSERT_TRUE(files.SetClump("PLAIN_WATOBJECT", fxtest::MaterialClump(1)));
    WATObject* plain = Load("PLAIN_WATOBJECT");
    ASSERT_NE(plain, nullptr) << m_loadOutput;
    EXPECT_EQ(plain->GetAnimation(), nullptr);
}

TEST_F(WatObjectTest, TheAnimationIdIsTheObjectsBaseName)
{
    // The answers follow from cutting the id at its last underscore and putting _WAT after what is
    // left, so ROOM_A_SCREEN_WATOBJECT keeps ROOM_A_SCREEN. With nothing before the underscore, or
    // no underscore, the answer is empty, not a bare _WAT.
    const struct {
        const char* id;
        const char* animation;
    } cases[] = {{"SCREEN_WATOBJECT", "SCREEN_WAT"}, {"ROOM_A_SCREEN_WATOBJECT", "ROOM_A_SCREEN_WAT"},
                 {"_WATOBJECT", ""}, {"WATOBJECT", ""}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(std::string(WATObject::AnimationIdOf(c.id).c_str()), c.animation) << c.id;
}

TEST_F(WatObjectTest, TwoCopiesJoiningAtDifferentTimesShowDifferentFramesOfOneAnimation)
{
    fxtest::FxResources files;
    // Three frames of 0.5 s, so the animation loops every 1.5 s.
    files.SetAnimation("SCREEN_WAT", 3, uint64_t(Ticks(0.5)));
    ASSERT_TRUE(files.SetClump("SCREEN_WATOBJECT", fxtest::MaterialClump(2)));
    WATObject* first = Load("SCREEN_WATOBJECT");
    ASSERT_NE(first, nullptr) << m_loadOutput;
    WATObject* second = Load("SCREEN_WATOBJECT");
    ASSERT_NE(second, nullptr) << m_loadOutput;
    ASSERT_NE(first, second);
    ASSERT_NE(first->GetClump(), second->GetClump()) << "each copy has its own clump";
    // PreRender changes the texture of material 0, so with shared materials the copy prepared last
    // would decide the picture of both.
    EXPECT_NE(first->GetClump()->GetAtomic(0)->GetGeometry()->GetMaterial(0),
              second->GetClump()->GetAtomic(0)->GetGeometry()->GetMaterial(0))
        << "each copy has materials of its own";
    EXPECT_EQ(first->GetAnimation(), second->GetAnimation()) << "the copies share the animation";
    EXPECT_EQ(second->GetBoundingSphere()->radius, first->GetBoundingSphere()->radius);
    EXPECT_EQ(W3dGetAtomicOwner(second->GetClump()->GetAtomic(0)), second);

    // Joining the scene starts a copy's age: the two joins are 0.6 s apart, more than one frame,
    // so the copies stay on different frames.
    Now(1.0);
    Root()->AddChild(first, Root()->GetFrame());
    Now(1.6);
    Root()->AddChild(second, Root()->GetFrame());
    Now(2.2);  // the first is 1.2 s old (frame 2), the second 0.6 s (frame 1)
    first->PreRender();
    second->PreRender();
    kit::Texture* frame2 = files.Frame("SCREEN_WAT", 2);
    kit::Texture* frame1 = files.Frame("SCREEN_WAT", 1);
    EXPECT_EQ(Textures(first), (std::vector<kit::Texture*>{frame2, frame2}));
    EXPECT_EQ(Textures(second), (std::vector<kit::Texture*>{frame1, frame1}));
    Now(2.7);  // 1.7 s: frame 0 again (looping); 1.1 s: frame 2
    first->PreRender();
    second->PreRender();
    EXPECT_EQ(Textures(first)[0], files.Frame("SCREEN_WAT", 0));
    EXPECT_EQ(Textures(second)[0], frame2);
}

TEST_F(WatObjectTest, WithoutAnAnimationTheClumpKeepsItsTextures)
{
    fxtest::FxResources files;
    ASSERT_TRUE(files.SetClump("PLAIN_WATOBJECT", fxtest::MaterialClump(2)));
    WATObject* object = Load("PLAIN_WATOBJECT");
    ASSERT_NE(object, nullptr) << m_loadOutput;
    kit::Texture* own = kit::Texture::Create(nullptr);
    for (int i = 0; i < 2; ++i)
        object->GetClump()->GetAtomic(i)->GetGeometry()->GetMaterial(0)->SetTexture(own);
    Root()->AddChild(object, Root()->GetFrame());
    Now(3.0);
    object->PreRender();
    EXPECT_EQ(Textures(object), (std::vector<kit::Texture*>{own, own}));
    own->Destroy();
}

TEST_F(WatObjectTest, TheWalksVisitTheClumpItsAtomicsAndTheirFramesUntilTold)
{
    fxtest::FxResources files;
    ASSERT_TRUE(files.SetClump("PLAIN_WATOBJECT", fxtest::MaterialClump(3)));
    WATObject* object = Load("PLAIN_WATOBJECT");
    ASSERT_NE(object, nullptr) << m_loadOutput;
    // Passed to the callbacks through the walk's data pointer, since lambdas that convert to plain
    // function pointers cannot capture. Items are listed in visiting order, and the atomic and
    // frame callbacks answer 0 once stopAfter items are in; 100 is more than any walk here visits.
    struct Seen {
        std::vector<void*> items;
        size_t stopAfter = 100;
    };
    auto clumps = [](W3dNode*, kit::Clump* clump, void* data) -> BkInt32 {
        static_cast<Seen*>(data)->items.push_back(clump);
        // An unusual answer, so that ForAllClumps returning 7 must have passed it on rather than
        // returned a success of its own.
        return 7;
    };
    auto atomics = [](W3dNode*, kit::Atomic* atomic, void* data) -> BkInt32 {
        auto* seen = static_cast<Seen*>(data);
        seen->items.push_back(atomic);
        return seen->items.size() < seen->stopAfter ? 1 : 0;
    };
    auto frames = [](W3dNode*, kit::Frame* frame, void* data) -> BkInt32 {
        auto* seen = static_cast<Seen*>(data);
        seen->items.push_back(frame);
        return seen->items.size() < seen->stopAfter ? 1 : 0;
    };
    kit::Clump* clump = object->GetClump();
    Seen seen;
    EXPECT_EQ(object->ForAllClumps(clumps, &seen), 7) << "the callback's answer";
    EXPECT_EQ(seen.items, (std::vector<void*>{clump}));

    seen = Seen();
    EXPECT_EQ(object->ForAllAtomics(atomics, &seen), 1);
    EXPECT_EQ(seen.items, (std::vector<void*>{clump->GetAtomic(0), clump->GetAtomic(1), clump->GetAtomic(2)}));
    seen = Seen();
    // The second of three atomics answers 0: the walk ends there and returns that 0, where the
    // full walk returned 1.
    seen.stopAfter = 2;
    EXPECT_EQ(object->ForAllAtomics(atomics, &seen), 0);
    EXPECT_EQ(seen.items.size(), 2u);

    seen = Seen();
    object->ForAllFrames(frames, &seen);
    EXPECT_EQ(seen.items, (std::vector<void*>{clump->GetFrame(), clump->GetAtomic(0)->GetFrame(),
                                              clump->GetAtomic(1)->GetFrame(), clump->GetAtomic(2)->GetFrame()}));
    // The clump's frame comes first and counts as well: a stop of 1 ends the walk before the
    // atomics' frames, a stop of 2 after the first of them.
    for (size_t stop : {1u, 2u}) {
        seen = Seen();
        seen.stopAfter = stop;
        object->ForAllFrames(frames, &seen);
        EXPECT_EQ(seen.items.size(), stop) << "no frame after a 0";
    }
}


// The drawn atomics of every copy are solid (what characters' contact moves,
// shots, the ground queries and the camera's line of sight all meet): each
// copy's own, kept by the other when one is gone.
TEST_F(WatObjectTest, EachCopysDrawnAtomicsAreSolidAsDrawn)
{
    fxtest::FxResources files;
    ASSERT_TRUE(files.SetClump("SCREEN_WATOBJECT", fxtest::MaterialClump(2)));
    WATObject* first = Load("SCREEN_WATOBJECT");
    WATObject* second = Load("SCREEN_WATOBJECT");
    ASSERT_TRUE(first && second) << m_loadOutput;
    auto solid = [](WATObject* object) {
        kit::Clump* clump = object->GetClump();
        // Starts false for an empty clump, which would otherwise pass without an atomic having
        // been looked at.
        bool all = clump->AtomicCount() > 0;
        for (int i = 0; i < clump->AtomicCount(); ++i) {
            kit::Atomic* atomic = clump->GetAtomic(i);
            all = all && (atomic->GetFlags() & kit::AtomicCollisionTest) &&
                  W3dGetAtomicCollision(atomic) == kW3dCollisionSolid && !W3dIsCameraOnlyAtomic(atomic);
        }
        return all;
    };
    EXPECT_TRUE(solid(first));
    EXPECT_TRUE(solid(second));
    Root()->AddChild(first, Root()->GetFrame());
    Root()->AddChild(second, Root()->GetFrame());
    Root()->RemoveChild(first);
    // Drops the test's hold on the first copy after it has left the scene; the second must keep
    // its solid atomics, so they cannot depend on the first.
    m_held.front()->Reset(nullptr);
    EXPECT_TRUE(solid(second));
}

}  // namespace
