/*
 * Loads triangle clumps into objects and checks what the object then owns, answers and draws. The
 * fixture writes a clump to a file and reads it back through a stream, so the tests start from a
 * loaded object instead of one assembled by hand. From there they follow the bounding sphere, the
 * tie between atomics and their owner, the placement, cloning, scene membership, the shared
 * iterations and rendering. Clump, frame and collision volume have to keep naming one another
 * through these steps, and a refused load must leave both object and stream as they were. Objects
 * are deleted before the world or camera they were used with.
 */
#include "w3dobject.h"
#include "w3dplugins.h"

#include "scenenode_fixture.h"

#include "bkprofilernodes.h"
#include "bkstream.h"
#include "resourcemanager.h"

#include "gl/drawlog.h"
#include "kit/atomic.h"
#include "kit/camerarender.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/matrix.h"
#include "kit/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using whitetest::SceneNodeKit;
using whitetest::TriangleClump;

class ClumpObjects : public SceneNodeKit {
protected:
    // An object loaded from a streamed triangle clump.
    W3dObject* Loaded(const char* id = "PROP_W3DOBJECT")
    {
        // The source clump is destroyed once it is written, so the object's clump can only come
        // from the file. The corners are those of the first sphere case below, which gives the
        // loaded object a sphere of radius 6.5 about (5, 1.5, 0).
        kit::Clump* source = TriangleClump({0, 0, 0}, {10, 0, 0}, {5, 8, 0});
        WriteClumpFile(source);
        source->Destroy();
        W3dObject* object = W3dObject::Create();
        BkFileStream in;
        EXPECT_EQ(in.Open(ClumpFile(), "rb"), 1);
        EXPECT_EQ(object->LoadResource(&in, id), 1);
        in.Close();
        return object;
    }
};

// Compares by distance, so rounding in the sphere and matrix arithmetic does not fail a test;
// exact values are compared with == instead.
bool Near(const kit::V3d& a, const kit::V3d& b) { return kit::V3dLength(a - b) < 1e-4f; }

TEST_F(ClumpObjects, TheBoundingSphereEnclosesTheVertices)
{
    struct Case {
        std::vector<kit::V3d> points;  // empty: a clump without vertices
        kit::Sphere sphere;
    };
    const Case cases[] = {
        // The x pair gives (5, 0, 0) r 5; the third point at distance 8 grows
        // it to 6.5 and moves the centre 1.5 towards it.
        {{{0, 0, 0}, {10, 0, 0}, {5, 8, 0}}, {{5, 1.5f, 0}, 6.5f}},
        // The z pair is the longest: (0, 0, 5) r 5; the point off the axis at
        // sqrt(26) grows it and pulls the centre slightly towards x.
        {{{0, 0, 0}, {1, 0, 0}, {0, 0, 10}}, {{0.0097097f, 0, 4.9514563f}, 5.0495098f}},
        {{}, {{0, 0, 0}, 100.0f}},
    };
    for (const Case& c : cases) {
        kit::Clump* clump = kit::Clump::Create();
        clump->SetFrame(kit::Frame::Create());
        // The case without points keeps the bare clump, which has a frame but no atomic. The
        // others swap it for a triangle, and the bare one is destroyed first so that it does not
        // leak.
        if (!c.points.empty()) {
            kit::Clump* t = TriangleClump(c.points[0], c.points[1], c.points[2]);
            clump->Destroy();
            clump = t;
        }
        // The preset radius of 100 is also what the empty case expects: with no vertices, the
        // sphere passed in comes back unchanged.
        kit::Sphere s{{0, 0, 0}, 100.0f};
        W3dComputeClumpBoundingSphere(clump, &s);
        EXPECT_TRUE(Near(s.center, c.sphere.center))
            << s.center.x << " " << s.center.y << " " << s.center.z;
        EXPECT_NEAR(s.radius, c.sphere.radius, 1e-3f);
        // Containment is checked apart from the expected numbers, with a little slack because the
        // third point lies on the surface itself.
        for (const kit::V3d& p : c.points)
            EXPECT_LE(kit::V3dLength(p - s.center), s.radius + 1e-4f);
        clump->Destroy();
    }
}

TEST_F(ClumpObjects, LoadingTiesEveryAtomicToTheObject)
{
    W3dObject* object = Loaded();
    ASSERT_NE(object->GetClump(), nullptr);
    EXPECT_EQ(object->GetFrame(), object->GetClump()->GetFrame());
    EXPECT_EQ(object->GetReferenceFrame(), object->GetFrame());
    EXPECT_TRUE(Near(object->GetBoundingSphere()->center, {5, 1.5f, 0}));
    EXPECT_FLOAT_EQ(object->GetBoundingSphere()->radius, 6.5f);
    ASSERT_EQ(object->GetClump()->AtomicCount(), 1);
    kit::Atomic* atomic = object->GetClump()->GetAtomic(0);
    EXPECT_TRUE(atomic->GetFlags() & kit::AtomicCollisionTest);
    EXPECT_EQ(W3dGetAtomicOwner(atomic), static_cast<W3dBase*>(object));
    // The collision set was rebuilt around the clump's frame.
    EXPECT_EQ(object->GetCollisionSet().GetRootVolume()->m_frame, object->GetFrame());
    EXPECT_EQ(object->GetTypeTag(), "W3DOBJECT");
    // Save answers 0 and copes with a null stream.
    EXPECT_EQ(object->Save(nullptr), 0);
    delete object;
}

// A refused load has two sides: the object gains neither clump nor frame, and the stream can still
// be read by whoever tries next.
TEST_F(ClumpObjects, AStreamWithoutAClumpIsRefusedInPlace)
{
    // A null clump leaves only the 40 filler bytes, so the search for a clump finds none.
    WriteClumpFile(nullptr, std::string(40, 'x'));
    W3dObject* object = W3dObject::Create();
    BkFileStream in;
    ASSERT_EQ(in.Open(ClumpFile(), "rb"), 1);
    EXPECT_EQ(object->LoadResource(&in, "BAD_W3DOBJECT"), 0);
    EXPECT_EQ(object->GetClump(), nullptr);
    EXPECT_EQ(object->GetFrame(), nullptr);
    // The position is where it was: the bytes are still there to read.
    char first = 0;
    EXPECT_EQ(in.ReadByte(first), 1);
    EXPECT_EQ(first, 'x');
    in.Close();
    // A memory stream carries no kit stream.
    BkMemoryStream memory(64);
    EXPECT_EQ(object->LoadResource(&memory, "MEM_W3DOBJECT"), 0);
    delete object;
}

TEST_F(ClumpObjects, ThePlacementRoundTripsAndAShortOneChangesNothing)
{
    W3dObject* object = Loaded();
    // Four rows of three reals: right, up, at and position. The turn is a quarter turn about y,
    // with right x up = at, so a mix-up of rows shows in the checks of right and at.
    const BkReal placement[12] = {0, 0, -1, 0, 1, 0, 1, 0, 0, 7, 8, 9};
    BkMemoryStream s(64);
    s.Open(nullptr, nullptr);
    BkStreamWriteMatrix(&s, placement);
    // Writing leaves the stream at its end, and Load reads from the current position, hence the
    // rewind.
    s.GetDevice()->Seek(0, 0);
    ASSERT_EQ(object->Load(&s), 1);
    const kit::Matrix* m = object->GetFrame()->GetLTM();
    EXPECT_EQ(m->right, (kit::V3d{0, 0, -1}));
    EXPECT_EQ(m->at, (kit::V3d{1, 0, 0}));
    EXPECT_EQ(m->pos, (kit::V3d{7, 8, 9}));
    // The atomic's frame follows its clump's placement.
    kit::Atomic* atomic = object->GetClump()->GetAtomic(0);
    EXPECT_EQ(atomic->GetFrame()->GetLTM()->pos, (kit::V3d{7, 8, 9}));

    // Eleven reals: refused, the placement stays.
    BkMemoryStream shortOne(64);
    shortOne.Open(nullptr, nullptr);
    // The value 100 differs from each part of the placement already set, so a partly applied read
    // would show in the position.
    for (int i = 0; i < 11; ++i)
        shortOne.WriteReal(100.0f);
    shortOne.GetDevice()->Seek(0, 0);
    EXPECT_EQ(object->Load(&shortOne), 0);
    EXPECT_EQ(object->GetFrame()->GetLTM()->pos, (kit::V3d{7, 8, 9}));

    // Without a clump the placement is read and dropped.
    W3dObject* empty = W3dObject::Create();
    s.GetDevice()->Seek(0, 0);
    EXPECT_EQ(empty->Load(&s), 1);
    delete empty;
    delete object;
}

TEST_F(ClumpObjects, ACloneLeavesTheSourceWorldAndNamesItsOwnOwner)
{
    kit::World* world = MakeWorld();
    W3dObject* source = Loaded();
    // Moving the source first makes the identity check on the clone meaningful: a copied placement
    // would carry (5, 5, 5).
    source->GetFrame()->Translate({5, 5, 5}, kit::Combine::Replace);
    source->SetScene(StandInScene());
    ASSERT_EQ(source->GetClump()->GetWorld(), world);

    W3dObject* clone = W3dObject::Create();
    ASSERT_EQ(source->CloneInto(clone), 1);
    ASSERT_NE(clone->GetClump(), nullptr);
    EXPECT_NE(clone->GetClump(), source->GetClump());
    // The clone gets a clump of its own but not the source's world, so the world still counts one
    // clump until the clone joins a scene.
    EXPECT_EQ(clone->GetClump()->GetWorld(), nullptr);
    EXPECT_EQ(world->ClumpCount(), 1);
    EXPECT_TRUE(clone->GetFrame()->GetMatrix()->flags & kit::MatrixIdentity);
    EXPECT_EQ(clone->GetBoundingSphere()->radius, source->GetBoundingSphere()->radius);
    EXPECT_EQ(W3dGetAtomicOwner(clone->GetClump()->GetAtomic(0)), static_cast<W3dBase*>(clone));
    EXPECT_EQ(W3dGetAtomicOwner(source->GetClump()->GetAtomic(0)), static_cast<W3dBase*>(source));
    EXPECT_EQ(clone->GetCollisionSet().GetRootVolume()->m_frame, clone->GetFrame());

    // Joining and leaving a scene moves the clump in and out of its world.
    clone->SetScene(StandInScene());
    EXPECT_EQ(world->ClumpCount(), 2);
    clone->ClearScene();
    EXPECT_EQ(clone->GetClump()->GetWorld(), nullptr);

    // Nothing to clone from an empty object.
    W3dObject* empty = W3dObject::Create();
    // The refusal comes from the source side: the target already has a clump, but there is none to
    // copy.
    EXPECT_EQ(empty->CloneInto(clone), 0);
    delete empty;
    delete clone;
    // The source is deleted while still in the scene. The world has to outlive it, because the
    // count is read afterwards and the clump has to be taken out of a world that still exists.
    delete source;  // leaves the world on its way out
    EXPECT_EQ(world->ClumpCount(), 0);
    world->Destroy();
}

// The callbacks carry no captures and reach the test's variables through the void pointer. The
// frame iteration starts with the clump's own frame and goes on to the atomic's.
TEST_F(ClumpObjects, TheSharedIterationsVisitTheClumpAndItsFrames)
{
    W3dObject* object = Loaded();
    kit::Clump* clump = object->GetClump();
    std::vector<kit::Frame*> frames;
    auto record = [](W3dNode*, kit::Frame* f, void* d) -> BkInt32 {
        static_cast<std::vector<kit::Frame*>*>(d)->push_back(f);
        return 1;
    };
    EXPECT_EQ(W3dObjectForAllFrames(object, clump, record, &frames), clump);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], clump->GetFrame());
    EXPECT_EQ(frames[1], clump->GetAtomic(0)->GetFrame());
    // A first answer of 0 stops at once and answers null.
    frames.clear();
    auto stop = [](W3dNode*, kit::Frame* f, void* d) -> BkInt32 {
        static_cast<std::vector<kit::Frame*>*>(d)->push_back(f);
        return 0;
    };
    EXPECT_EQ(W3dObjectForAllFrames(object, clump, stop, &frames), nullptr);
    EXPECT_EQ(frames.size(), 1u);

    int clumps = 0;
    // Returning 1 + 6 = 7 shows that the callback's own answer is passed back, not a plain success
    // flag.
    EXPECT_EQ(object->ForAllClumps(
                  [](W3dNode*, kit::Clump*, void* d) -> BkInt32 { return ++*static_cast<int*>(d) + 6; }, &clumps),
              7);
    EXPECT_EQ(clumps, 1);
    int atomics = 0;
    // The comparison is false after the first increment, so the callback answers 0, and that 0 is
    // what the iteration returns.
    EXPECT_EQ(object->ForAllAtomics([](W3dNode*, kit::Atomic*, void* d) -> BkInt32 { return ++*static_cast<int*>(d) == 0; },
                                    &atomics),
              0);
    EXPECT_EQ(atomics, 1);
    EXPECT_EQ(W3dObjectGetReferenceFrame(object), clump->GetFrame());
    delete object;
}

TEST_F(ClumpObjects, TheFactoryAndAnAtomicCopyWithItsOwnGeometry)
{
    BkResourceCreate factory = ResourceManager::Instance()->FindType("W3DOBJECT");
    ASSERT_NE(factory, nullptr);
    BkRoot* made = factory();
    EXPECT_TRUE(BkIsKindOf<W3dObject>(made));
    delete made;

    // A copy with its own geometry: changing it leaves the source alone.
    W3dObject* object = Loaded();
    kit::Atomic* atomic = object->GetClump()->GetAtomic(0);
    kit::Atomic* copy = W3dCloneAtomicWithGeometry(atomic);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetGeometry(), atomic->GetGeometry());
    // The vertex is written straight into the copy's morph target. With shared geometry the
    // source's first corner would read (99, 99, 99) too.
    copy->GetGeometry()->GetMorphTarget(0)->positions[0] = {99, 99, 99};
    EXPECT_EQ(atomic->GetGeometry()->GetMorphTarget(0)->positions[0], (kit::V3d{0, 0, 0}));
    copy->Destroy();
    delete object;
}

}  // namespace

namespace {

TEST_F(ClumpObjects, RenderDrawsTheClumpAndItsFrameAxesOnRequest)
{
    W3dObject* object = Loaded();
    W3dCamera* camera = W3dCamera::Create(SmallViewport(), {});
    // Static, so that the lambda below can read it without a capture and still convert to a plain
    // function pointer.
    static BkInt32 show;
    show = 0;
    W3dGetSceneHooks().showRwFrames = [] { return show; };
    // The profiler node counts across the whole run, so only the difference from here says how
    // often this test's renders started it.
    const BkInt32 starts = P_1_1_2_2_3_000_W3DOBJECT_RW_ATOMICS.m_startCount;

    ASSERT_TRUE(kit::CameraBeginUpdate(camera->GetKitCamera()));
    m_device->ClearLog();
    object->Render();
    EXPECT_EQ(m_device->Log().Draws().size(), 1u);
    show = 1;  // the clump again, then the axes of the frames below the clump's frame
    object->Render();
    // One draw from before, one for the clump again and one for the axes of the atomic's frame,
    // the only frame below the clump's.
    EXPECT_EQ(m_device->Log().Draws().size(), 3u);
    kit::CameraEndUpdate(camera->GetKitCamera());
    EXPECT_EQ(P_1_1_2_2_3_000_W3DOBJECT_RW_ATOMICS.m_startCount - starts, 2);

    // An object without a clump draws nothing.
    W3dObject* empty = W3dObject::Create();
    empty->Render();
    delete empty;
    delete camera;
    delete object;
}

}  // namespace
