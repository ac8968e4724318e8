// Alpha LODs, collideable objects, particle nodes, the texture resource, the
// texture renderer and the debug nodes.
#include "scenenode_fixture.h"

#include "bkchunk.h"
#include "bkgametimer.h"
#include "bkstream.h"
#include "w3dalphalod.h"
#include "w3dcollideableobject.h"
#include "w3ddebugnodes.h"
#include "w3dplugins.h"
#include "w3drwparticlesnode.h"
#include "wcollisionset.h"
#include "wtexturelibobject.h"
#include "wtexturerenderer.h"

#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/particles.h"
#include "kit/plugin.h"
#include "kit/stream.h"
#include "kit/raster.h"
#include "kit/world.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using whitetest::SceneNodeKit;

// An atomic of `triangles` triangles (a fan around the origin), framed by a
// new child of the clump's frame moved by `offset`, with the given flags.
kit::Atomic* AddLevelAtomic(kit::Clump* clump, int triangles, uint32_t flags, const kit::V3d& offset = {0, 0, 0})
{
    // A fan of n triangles needs n + 2 vertices: with 3 triangles there are vertices 0 to 4, and
    // triangle 2 uses 0, 3 and 4.
    kit::Geometry* g = kit::Geometry::Create(triangles + 2, triangles, kit::GeometryPositions | kit::GeometryLight);
    g->Lock(kit::LockAll);
    kit::V3d* p = g->GetMorphTarget(0)->positions;
    // The y value alternates between 0 and 5, so vertices 0, 1 and 2 lie at (0,0), (1,5) and (2,0)
    // and the triangles have an area instead of collapsing onto one line.
    for (int i = 0; i < triangles + 2; ++i)
        p[i] = {float(i), float(i % 2) * 5.0f, 0.0f};
    kit::Material* m = kit::Material::Create();
    m->SetColor({255, 255, 255, 255});
    for (int t = 0; t < triangles; ++t) {
        g->SetTriangleVertexIndices(t, 0, t + 1, t + 2);
        g->SetTriangleMaterial(t, m);
    }
    // The triangles go on using the material after this, so Destroy gives up the hold taken by
    // Create. The same goes for the geometry once the atomic has it.
    m->Destroy();
    // Bit 0x20 is set on purpose: TwoLevelsWithoutBordersChainAndCrossFade checks that the loaded
    // finest level no longer has it.
    g->SetObjectFlags(0x20 | 0x1);
    g->Unlock();
    kit::Atomic* atomic = kit::Atomic::Create();
    kit::Frame* frame = kit::Frame::Create();
    frame->Translate(offset, kit::Combine::Replace);
    // The atomic's frame hangs under the clump's, so the offset is relative to the clump and any
    // scale on the clump's frame reaches the atomic too.
    clump->GetFrame()->AddChild(frame);
    atomic->SetFrame(frame);
    atomic->SetGeometry(g);
    g->Destroy();
    atomic->SetFlags(flags);
    // From here on the clump looks after the atomic. Callers destroy the clump and leave the
    // returned pointer alone.
    clump->AddAtomic(atomic);
    return atomic;
}

// AddLevelAtomic hangs its frames under the clump's frame, so the clump is given one before any
// atomic is added.
kit::Clump* NewClump()
{
    kit::Clump* clump = kit::Clump::Create();
    clump->SetFrame(kit::Frame::Create());
    return clump;
}

// The alpha of material 0 of an atomic's geometry.
int AlphaOf(kit::Atomic* atomic) { return atomic->GetGeometry()->GetMaterial(0)->GetColor().a; }

// The helpers all work on the one path given by ClumpFile(): WriteLodFile replaces what is there
// and LoadLod reads whatever was written last. A test that wants an earlier file again has to
// write it again.
class SmallNodes : public SceneNodeKit {
protected:
    // An alpha LOD file: the clump in chunk 0x1000 minor 0 and, when given,
    // the borders in minor 1.
    void WriteLodFile(kit::Clump* clump, const std::vector<W3dAlphaLod::Border>* borders)
    {
        BkFileStream out;
        // The ASSERT macros return without a value, so they fit in this void helper. LoadLod
        // returns a pointer and has to use EXPECT instead.
        ASSERT_EQ(out.Open(ClumpFile(), "wb"), 1);
        out.OpenChunk(kW3dAlphaLodChunk, 0, 0, 1);
        ASSERT_EQ(W3dWriteClump(&out, clump), 1);
        out.CloseChunk();
        if (borders) {
            out.OpenChunk(kW3dAlphaLodChunk, 1, 0, 1);
            // The count is a single byte directly before the records of four reals. The border
            // test finds and patches that byte by counting back from the end of the file, so a
            // change of layout here must be followed there.
            out.WriteUInt8(BkUInt8(borders->size()));
            for (const auto& b : *borders) {
                out.WriteReal(b.start);
                out.WriteReal(b.fadeStart);
                out.WriteReal(b.fadeEnd);
                out.WriteReal(b.end);
            }
            out.CloseChunk();
        }
        // Closed before returning, because LoadLod opens the same path for reading.
        out.Close();
    }
    // Without a result pointer a successful load is expected. With one, the caller judges the
    // result itself. The node is returned even when the load failed, so the caller deletes it in
    // both cases.
    W3dAlphaLod* LoadLod(BkInt32* result = nullptr)
    {
        W3dAlphaLod* lod = W3dAlphaLod::Create();
        BkFileStream in;
        EXPECT_EQ(in.Open(ClumpFile(), "rb"), 1);
        const BkInt32 r = lod->LoadResource(&in, "TEST_W3DALPHALOD");
        in.Close();
        if (result)
            *result = r;
        else
            EXPECT_EQ(r, 1);
        return lod;
    }
    // Two levels (2 triangles and 1, written fewest first) and a
    // collision-only atomic.
    static kit::Clump* TwoLevelClump()
    {
        kit::Clump* clump = NewClump();
        // The coarse level goes in before the fine one, so a loader that kept the file's order
        // would put the wrong atomic in level 0.
        AddLevelAtomic(clump, 1, kit::AtomicRender);
        AddLevelAtomic(clump, 2, kit::AtomicRender | kit::AtomicCollisionTest);
        // The missing render flag is what sets this atomic apart from the levels. Its offset of 30
        // along z lets a test see that it keeps its place when it moves to another clump.
        AddLevelAtomic(clump, 1, kit::AtomicCollisionTest, {0, 0, 30});
        return clump;
    }
};

TEST_F(SmallNodes, TwoLevelsWithoutBordersChainAndCrossFade)
{
    kit::Clump* source = TwoLevelClump();
    WriteLodFile(source, nullptr);
    // The node builds its own clump from the file, so the source can go as soon as it is written.
    source->Destroy();
    W3dAlphaLod* lod = LoadLod();
    EXPECT_EQ(lod->GetTypeTag(), "W3DALPHALOD");
    ASSERT_EQ(lod->m_levels.size(), 2u);
    kit::Atomic* fine = lod->m_levels[0].atomic;
    kit::Atomic* coarse = lod->m_levels[1].atomic;
    EXPECT_EQ(fine->GetGeometry()->TriangleCount(), 2);
    EXPECT_EQ(coarse->GetGeometry()->TriangleCount(), 1);
    EXPECT_EQ(fine->GetGeometry()->GetObjectFlags() & 0x20u, 0u);
    EXPECT_FALSE(lod->m_hasBorders);

    struct Distances {
        float start, fadeStart, fadeEnd, end;
    };
    // Without borders a level starts where the one before it ends, holds for 2000 and fades for
    // 200. Level 1 starts at 2200, so its fade runs from 2200 + 2000 = 4200 to 4400, which is also
    // its end.
    const Distances expected[] = {{0, 2000, 2200, 2200}, {2200, 4200, 4400, 4400}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(lod->m_levels[i].start, expected[i].start) << i;
        EXPECT_FLOAT_EQ(lod->m_levels[i].fadeStart, expected[i].fadeStart) << i;
        EXPECT_FLOAT_EQ(lod->m_levels[i].fadeEnd, expected[i].fadeEnd) << i;
        EXPECT_FLOAT_EQ(lod->m_levels[i].end, expected[i].end) << i;
    }

    // Distance -> (current level, first drawn, its alpha, second drawn, its alpha).
    struct Step {
        float d;
        size_t level;
        kit::Atomic* first;
        int firstAlpha;
        kit::Atomic* second;
        int secondAlpha;
    };
    // A level is current when its start lies strictly below the distance. At 2100 the fade is
    // (2100 - 2000) / 200 = 0.5 of the way, and 0.5 * 255 = 127.5 is cut to 127.
    const Step steps[] = {
        {0.0f, 1, coarse, 255, nullptr, 0},   // no level has start < 0: the last one
        {1000.0f, 0, fine, 255, nullptr, 0},
        {2100.0f, 0, fine, 255, coarse, 127},  // fading in over 2000-2200
        {2200.0f, 0, fine, 255, coarse, 127},  // at the fade's end: nothing changes
        {3000.0f, 1, coarse, 255, nullptr, 0},
        {4399.0f, 1, coarse, 255, nullptr, 0},
        {9000.0f, 1, coarse, 255, nullptr, 0},  // past 4400: unchanged
    };
    // The order of the steps matters, as they share one node. The step at 2200 expects what 2100
    // left behind, the one at 9000 what 4399 left, and the one at 3000 shows the coarse level's
    // alpha going back from 127 to 255.
    for (const Step& s : steps) {
        lod->ChooseLevel(s.d);
        EXPECT_EQ(lod->m_currentLevel, s.level) << s.d;
        EXPECT_EQ(lod->m_drawn[0], s.first) << s.d;
        EXPECT_EQ(lod->m_drawn[1], s.second) << s.d;
        EXPECT_EQ(AlphaOf(s.first), s.firstAlpha) << s.d;
        // With no second atomic expected the pointer is null, and AlphaOf would dereference it.
        if (s.second) {
            EXPECT_EQ(AlphaOf(s.second), s.secondAlpha) << s.d;
        }
    }

    // Placed at scale 2: every distance doubles.
    BkMemoryStream placement(64);
    placement.Open(nullptr, nullptr);
    // Three axis rows scaled by 2, then the position 5, 6, 7. The position must not influence the
    // distances.
    const BkReal rows[12] = {2, 0, 0, 0, 2, 0, 0, 0, 2, 5, 6, 7};
    ASSERT_EQ(BkStreamWriteMatrix(&placement, rows), 1);
    // Writing left the stream at its end, so it is rewound for Load to read the matrix from the
    // start.
    placement.GetDevice()->Seek(0, 0);
    ASSERT_EQ(lod->Load(&placement), 1);
    // The defaults times 2: 2000 becomes 4000, 2200 becomes 4400 and 4400 becomes 8800.
    EXPECT_FLOAT_EQ(lod->m_levels[0].fadeStart, 4000.0f);
    EXPECT_FLOAT_EQ(lod->m_levels[1].start, 4400.0f);
    EXPECT_FLOAT_EQ(lod->m_levels[1].end, 8800.0f);
    delete lod;
}

TEST_F(SmallNodes, CollisionOnlyAtomicsMoveIntoTheCollisionClump)
{
    kit::Clump* source = TwoLevelClump();
    WriteLodFile(source, nullptr);
    source->Destroy();
    W3dAlphaLod* lod = LoadLod();
    {
        // Loaded again over itself: the first clump and collision clump go.
        BkFileStream again;
        ASSERT_EQ(again.Open(ClumpFile(), "rb"), 1);
        ASSERT_EQ(lod->LoadResource(&again, "TEST_W3DALPHALOD"), 1);
        again.Close();
    }
    ASSERT_NE(lod->m_collisionClump, nullptr);
    // The node has been loaded twice by now. Counts of one collision atomic and two levels show
    // that the second load replaced the first instead of adding to it.
    ASSERT_EQ(lod->m_collisionClump->AtomicCount(), 1);
    kit::Atomic* collision = lod->m_collisionClump->GetAtomic(0);
    EXPECT_EQ(lod->m_clump->AtomicCount(), 2);
    // The file gave this atomic the collision flag alone, so the render flag was added by the
    // load.
    EXPECT_EQ(collision->GetFlags(), uint32_t(kit::AtomicRender | kit::AtomicCollisionTest));
    EXPECT_EQ(W3dGetAtomicCollision(collision), 1u);
    EXPECT_EQ(W3dGetAtomicOwner(collision), static_cast<W3dBase*>(lod));
    // Hung under the node's frame, where it was placed.
    EXPECT_EQ(lod->m_collisionClump->GetFrame()->Parent(), lod->GetFrame());
    // The LTM includes the parent frames, so z = 30 shows that the offset survived the move to the
    // collision clump.
    EXPECT_NEAR(collision->GetFrame()->GetLTM()->pos.z, 30.0f, 1e-4f);
    // The collision set is the collision atomic, bound to the node's frame.
    WCollisionSet& set = lod->GetCollisionSet();
    ASSERT_NE(set.GetRootVolume(), nullptr);
    EXPECT_EQ(set.GetRootVolume()->m_atomic, collision);
    EXPECT_EQ(set.GetLowResolutionClump(), lod->m_collisionClump);
    EXPECT_EQ(set.m_frames[0], lod->GetFrame());

    // A copy has its own atomics, geometry and collision clump.
    auto* copy = W3dAlphaLod::Create();
    ASSERT_EQ(lod->CloneInto(copy), 1);
    ASSERT_EQ(copy->m_levels.size(), 2u);
    // The fade writes its alpha into the material of the geometry. If copy and source shared a
    // geometry, fading one would fade the other.
    EXPECT_NE(copy->m_levels[0].atomic->GetGeometry(), lod->m_levels[0].atomic->GetGeometry());
    EXPECT_EQ(copy->m_levels[0].atomic->GetGeometry()->TriangleCount(), 2);
    ASSERT_NE(copy->m_collisionClump, nullptr);
    EXPECT_NE(copy->m_collisionClump, lod->m_collisionClump);
    EXPECT_EQ(copy->GetCollisionSet().GetRootVolume()->m_atomic, copy->m_collisionClump->GetAtomic(0));
    // At 2100 the second level fades in at half alpha, here on the copy alone. The source was
    // never given a distance, so its level still has 255.
    copy->ChooseLevel(2100.0f);
    EXPECT_EQ(AlphaOf(copy->m_levels[1].atomic), 127);
    EXPECT_EQ(AlphaOf(lod->m_levels[1].atomic), 255);  // the source's materials are its own
    delete copy;
    delete lod;

    // The collideable object does the same with a clump object.
    kit::Clump* prop = NewClump();
    AddLevelAtomic(prop, 2, kit::AtomicRender | kit::AtomicCollisionTest);
    // The flags are 0, not even the collision flag that the LOD's atomic had. Lacking the render
    // flag is enough for the load to move it to the collision clump.
    AddLevelAtomic(prop, 1, 0, {5, 0, 0});  // collision-only once loaded
    WriteClumpFile(prop);
    prop->Destroy();
    auto* object = W3dCollideableObject::Create();
    BkFileStream in;
    ASSERT_EQ(in.Open(ClumpFile(), "rb"), 1);
    ASSERT_EQ(object->LoadResource(&in, "PROP_W3DCOLLIDEABLEOBJECT"), 1);
    in.Close();
    EXPECT_EQ(object->GetTypeTag(), "W3DCOLLIDEABLEOBJECT");
    // Two atomics were written and one is left here, since the other went to the collision clump.
    EXPECT_EQ(object->GetClump()->AtomicCount(), 1);
    ASSERT_NE(object->m_collisionClump, nullptr);
    EXPECT_EQ(object->GetCollisionSet().GetRootVolume()->m_atomic, object->m_collisionClump->GetAtomic(0));
    EXPECT_NEAR(object->m_collisionClump->GetAtomic(0)->GetFrame()->GetLTM()->pos.x, 5.0f, 1e-4f);
    auto* objectCopy = W3dCollideableObject::Create();
    ASSERT_EQ(object->CloneInto(objectCopy), 1);
    ASSERT_NE(objectCopy->m_collisionClump, nullptr);
    EXPECT_EQ(objectCopy->m_collisionClump->GetFrame()->Parent(), objectCopy->GetFrame());
    // Copied and loaded again over a collision clump of their own: the old
    // one goes first (its frame hangs under the clump being replaced).
    ASSERT_EQ(object->CloneInto(objectCopy), 1);
    // The stream object is used again after its Close. The file still holds the prop, as nothing
    // has written to that path since.
    ASSERT_EQ(in.Open(ClumpFile(), "rb"), 1);
    ASSERT_EQ(object->LoadResource(&in, "PROP_W3DCOLLIDEABLEOBJECT"), 1);
    in.Close();
    ASSERT_NE(object->m_collisionClump, nullptr);
    EXPECT_EQ(object->m_collisionClump->GetFrame()->Parent(), object->GetFrame());
    EXPECT_EQ(object->GetCollisionSet().GetRootVolume()->m_atomic, object->m_collisionClump->GetAtomic(0));
    // The reload has to mark the new atomic as solid again, as the mark belonged to the atomic
    // that was replaced.
    EXPECT_EQ(W3dGetAtomicCollision(object->m_collisionClump->GetAtomic(0)), kW3dCollisionSolid);
    delete objectCopy;
    delete object;

    // The same file as a camera-only object: the same collision clump and
    // set, whose atomic only the camera's line of sight meets; its copy
    // keeps that.
    auto* cameraSolid = W3dCameraSolidObject::Create();
    ASSERT_EQ(in.Open(ClumpFile(), "rb"), 1);
    ASSERT_EQ(cameraSolid->LoadResource(&in, "PROP_W3DCAMERASOLIDOBJECT"), 1);
    in.Close();
    EXPECT_EQ(cameraSolid->GetTypeTag(), "W3DCAMERASOLIDOBJECT");
    EXPECT_EQ(cameraSolid->GetClump()->AtomicCount(), 1);
    ASSERT_NE(cameraSolid->m_collisionClump, nullptr);
    kit::Atomic* sight = cameraSolid->m_collisionClump->GetAtomic(0);
    EXPECT_EQ(cameraSolid->GetCollisionSet().GetRootVolume()->m_atomic, sight);
    // This is where the two object types differ: the same atomic from the same file is solid in
    // the collideable object and meets just the camera here.
    EXPECT_EQ(W3dGetAtomicCollision(sight), kW3dCollisionCamera);
    EXPECT_TRUE(W3dIsCameraOnlyAtomic(sight));
    // The visible atomic must not take on the camera mark, which belongs to the collision clump's
    // atomic.
    EXPECT_FALSE(W3dIsCameraOnlyAtomic(cameraSolid->GetClump()->GetAtomic(0)));
    auto* cameraCopy = W3dCameraSolidObject::Create();
    ASSERT_EQ(cameraSolid->CloneInto(cameraCopy), 1);
    ASSERT_NE(cameraCopy->m_collisionClump, nullptr);
    EXPECT_EQ(W3dGetAtomicCollision(cameraCopy->m_collisionClump->GetAtomic(0)), kW3dCollisionCamera);
    delete cameraCopy;
    delete cameraSolid;
}

TEST_F(SmallNodes, BordersRoundTripAndFewerBordersThanLevelsChain)
{
    kit::Clump* source = NewClump();
    AddLevelAtomic(source, 3, kit::AtomicRender);
    AddLevelAtomic(source, 2, kit::AtomicRender);
    AddLevelAtomic(source, 1, kit::AtomicRender);
    // One border for three levels: level 0 takes it as it stands and the others follow by the
    // default distances. Level 1 runs from 300, fades from 2300 to 2500, and level 2 runs from
    // 2500 with a fade from 4500 to 4700.
    const std::vector<W3dAlphaLod::Border> one = {{0, 100, 150, 300}};
    WriteLodFile(source, &one);
    source->Destroy();
    W3dAlphaLod* lod = LoadLod();
    ASSERT_EQ(lod->m_levels.size(), 3u);
    EXPECT_TRUE(lod->m_hasBorders);
    EXPECT_FLOAT_EQ(lod->m_levels[0].end, 300.0f);
    EXPECT_FLOAT_EQ(lod->m_levels[1].start, 300.0f);
    EXPECT_FLOAT_EQ(lod->m_levels[1].fadeStart, 2300.0f);
    EXPECT_FLOAT_EQ(lod->m_levels[2].start, 2500.0f);
    EXPECT_FLOAT_EQ(lod->m_levels[2].end, 4700.0f);
    // A distance before the last level's start, or inside a degenerate fade,
    // never wraps the alpha.
    lod->ChooseLevel(-5.0f);
    EXPECT_EQ(lod->m_currentLevel, 2u);

    // Saved and read back: the levels' distances as borders.
    {
        BkFileStream out;
        ASSERT_EQ(out.Open(ClumpFile(), "wb"), 1);
        ASSERT_EQ(lod->SaveResource(&out), 1);
        out.Close();
    }
    W3dAlphaLod* back = LoadLod();
    ASSERT_EQ(back->m_levels.size(), 3u);
    // The first file had one border, but saving writes one for each of the three levels. The
    // chained distances thus come back from the file and need not be worked out again.
    ASSERT_EQ(back->m_borders.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(back->m_levels[i].start, lod->m_levels[i].start) << i;
        EXPECT_FLOAT_EQ(back->m_levels[i].fadeStart, lod->m_levels[i].fadeStart) << i;
        EXPECT_FLOAT_EQ(back->m_levels[i].fadeEnd, lod->m_levels[i].fadeEnd) << i;
        EXPECT_FLOAT_EQ(back->m_levels[i].end, lod->m_levels[i].end) << i;
        // Finest first: level 0 has 3 triangles, level 1 has 2 and level 2 has 1.
        EXPECT_EQ(back->m_levels[i].atomic->GetGeometry()->TriangleCount(), 3 - int(i));
    }
    delete back;
    delete lod;

    // A file without the clump chunk is refused; a border chunk cut short
    // keeps its whole records.
    {
        BkFileStream out;
        ASSERT_EQ(out.Open(ClumpFile(), "wb"), 1);
        // Minor 1 is the border chunk. The clump chunk, minor 0, is left out on purpose.
        out.OpenChunk(kW3dAlphaLodChunk, 1, 0, 1);
        out.WriteUInt8(1);
        out.CloseChunk();
        out.Close();
    }
    // It starts as 1, so the 0 expected below must come from the load itself.
    BkInt32 result = 1;
    W3dAlphaLod* refused = LoadLod(&result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(refused->m_clump, nullptr);
    delete refused;
    kit::Clump* again = NewClump();
    AddLevelAtomic(again, 1, kit::AtomicRender);
    // Three records for a clump with a single level. The load keeps them all in m_borders, so the
    // size checked below counts the records read and not the levels.
    const std::vector<W3dAlphaLod::Border> many(3, W3dAlphaLod::Border{0, 1, 2, 3});
    WriteLodFile(again, &many);
    again->Destroy();
    {
        // Claim 200 records where 3 are present.
        std::FILE* f = std::fopen(ClumpFile(), "r+b");
        ASSERT_NE(f, nullptr);
        std::vector<unsigned char> bytes;
        // An int rather than a char, so that EOF stays distinct from a byte of value 255.
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(static_cast<unsigned char>(c));
        // The file ends with the count byte and 3 records of four 4-byte reals, so the count sits
        // 3 * 16 + 1 = 49 bytes before the end.
        const size_t at = bytes.size() - 3 * 16 - 1;
        // Makes sure the offset really hits the count before the byte is overwritten.
        ASSERT_EQ(bytes[at], 3);
        // Reading ran to the end of the file, so the position has to go back to the count byte.
        std::fseek(f, long(at), SEEK_SET);
        std::fputc(200, f);
        std::fclose(f);
    }
    W3dAlphaLod* cut = LoadLod();
    // The count says 200, but the load stops where the data runs out and keeps the 3 whole
    // records.
    EXPECT_EQ(cut->m_borders.size(), 3u);
    delete cut;
}

// Fault injection: frame creation refused after a count, atomic plug-in
// data whose write fails on demand.
constexpr uint32_t kCountedFramePlugin = 0x7E0001;
constexpr uint32_t kFailingAtomicPlugin = 0x7E0002;
// Shared between the tests, which set it through the returned reference, and CountedFrame, which
// counts it down. At 0 frames are refused, a positive value lets that many through, and a negative
// one means no limit.
int& FramesLeft()
{
    static int left = -1;  // -1: every frame is made
    return left;
}
// A switch read by FailingWrite on each call. It has to be set back to false after use, or later
// saves of atomics would fail as well.
bool& AtomicWritesFail()
{
    static bool fail = false;
    return fail;
}
bool CountedFrame(kit::PluginHost*, int32_t, int32_t)
{
    // Zero is tested before the count goes down, so the counter stays at 0 and goes on refusing.
    // Dropping to -1 would lift the limit. With 2 left, two frames are made and the third is
    // refused.
    if (FramesLeft() == 0)
        return false;
    if (FramesLeft() > 0)
        --FramesLeft();
    return true;
}
// Reads exactly the four bytes that WordSize announces and throws the value away. The word exists
// just to give the atomic some plug-in data to write.
bool WordRead(kit::Stream* stream, int32_t, kit::PluginHost*, int32_t, int32_t)
{
    uint32_t word = 0;
    return stream->ReadUInt32(&word);
}
// With the switch on, the && stops before the write, so the call fails without putting a byte in
// the stream. Otherwise it writes one zero word, matching WordRead and WordSize.
bool FailingWrite(kit::Stream* stream, int32_t, const kit::PluginHost*, int32_t, int32_t)
{
    return !AtomicWritesFail() && stream->WriteUInt32(0);
}
int32_t WordSize(const kit::PluginHost*, int32_t, int32_t) { return 4; }

// std::filesystem::file_size throws when the path does not exist, so comparing with 0 also demands
// that the file is there.
uintmax_t FileSize(const char* path) { return std::filesystem::file_size(path); }

TEST_F(SmallNodes, SavesScaleBordersOnceAndFailuresWriteNothing)
{
    // This plug-in is there for its constructor hook, CountedFrame: returning false from it makes
    // the creation of the frame fail.
    ASSERT_GE(kit::RegisterPlugin(kit::ObjectKind::Frame, 4, kCountedFramePlugin, CountedFrame, nullptr, nullptr), 0);
    ASSERT_GE(kit::RegisterPlugin(kit::ObjectKind::Atomic, 4, kFailingAtomicPlugin, nullptr, nullptr, nullptr), 0);
    ASSERT_GE(kit::RegisterPluginStream(kit::ObjectKind::Atomic, kFailingAtomicPlugin, WordRead, FailingWrite, WordSize),
              0);

    // A clump whose frame is scaled by 2: the distances double once, and
    // again only once after a save and a load.
    kit::Clump* source = TwoLevelClump();
    // The scale sits on the clump's frame in the file, unlike the placement matrix passed to Load
    // in the first test. Both must double the distances: 2000 to 4000 and 4400 to 8800.
    source->GetFrame()->Scale({2, 2, 2}, kit::Combine::Replace);
    WriteLodFile(source, nullptr);
    source->Destroy();
    W3dAlphaLod* lod = LoadLod();
    ASSERT_EQ(lod->m_levels.size(), 2u);
    EXPECT_FLOAT_EQ(lod->m_levels[0].fadeStart, 4000.0f);
    EXPECT_FLOAT_EQ(lod->m_levels[1].end, 8800.0f);
    // Opening with "wb" empties the file before SaveResource runs. A save that writes nothing
    // therefore leaves 0 bytes, which is what the size checks below rely on.
    auto save = [&]() {
        BkFileStream out;
        EXPECT_EQ(out.Open(ClumpFile(), "wb"), 1);
        const BkInt32 saved = lod->SaveResource(&out);
        out.Close();
        return saved;
    };
    ASSERT_EQ(save(), 1);
    W3dAlphaLod* back = LoadLod();
    ASSERT_EQ(back->m_levels.size(), 2u);
    // 8800 / 2 = 4400. Had the scaled 8800 been stored, the load would have doubled it again to
    // 17600.
    EXPECT_FLOAT_EQ(back->m_borders[1].end, 4400.0f);  // stored before the scale
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(back->m_levels[i].start, lod->m_levels[i].start) << i;
        EXPECT_FLOAT_EQ(back->m_levels[i].fadeStart, lod->m_levels[i].fadeStart) << i;
        EXPECT_FLOAT_EQ(back->m_levels[i].fadeEnd, lod->m_levels[i].fadeEnd) << i;
        EXPECT_FLOAT_EQ(back->m_levels[i].end, lod->m_levels[i].end) << i;
    }
    delete back;

    // A clump the kit cannot write: nothing reaches the file.
    AtomicWritesFail() = true;
    EXPECT_EQ(save(), 0);
    AtomicWritesFail() = false;
    EXPECT_EQ(FileSize(ClumpFile()), 0u);

    // Frames refused at every point of a copy and of a save: the copy is
    // refused or whole, the save writes nothing or a file that loads, and no
    // frame is left behind.
    const int frames = kit::LiveObjectCount(kit::ObjectKind::Frame);
    // Each n lets n frames through and refuses the next, moving the point of failure one step
    // further on each round. The checks accept success or failure, but no state in between.
    for (int n = 0; n < 12; ++n) {
        auto* copy = W3dAlphaLod::Create();
        // Set after Create, so that making the empty node does not use up the allowance, and
        // lifted straight after the call so that nothing else is refused.
        FramesLeft() = n;
        const BkInt32 cloned = lod->CloneInto(copy);
        FramesLeft() = -1;
        if (cloned) {
            EXPECT_EQ(copy->m_levels.size(), 2u) << n;
        } else {
            // A refused copy has no clump, yet it must still be possible to delete it, as happens
            // next.
            EXPECT_EQ(copy->m_clump, nullptr) << n;
        }
        delete copy;
        EXPECT_EQ(kit::LiveObjectCount(kit::ObjectKind::Frame), frames) << n;

        FramesLeft() = n;
        const BkInt32 saved = save();
        FramesLeft() = -1;
        EXPECT_EQ(kit::LiveObjectCount(kit::ObjectKind::Frame), frames) << n;
        if (!saved) {
            EXPECT_EQ(FileSize(ClumpFile()), 0u) << n;
            // There is nothing to load from an empty file, so the round ends here.
            continue;
        }
        W3dAlphaLod* reloaded = LoadLod();
        EXPECT_EQ(reloaded->m_levels.size(), 2u) << n;
        // A save that reports success must be complete: the collision atomic has to be in the file
        // along with the two levels.
        EXPECT_NE(reloaded->m_collisionClump, nullptr) << n;
        delete reloaded;
    }
    delete lod;
}

TEST_F(SmallNodes, ParticleClumpsWithoutParticlesAndTextureResources)
{
    // Attached before any clump is read, since the second half of the test stores particle data in
    // a clump file.
    ASSERT_TRUE(kit::AttachPlugin(kit::PluginSet::Particles));
    kit::Clump* source = NewClump();
    AddLevelAtomic(source, 1, kit::AtomicRender | kit::AtomicCollisionTest);
    WriteClumpFile(source);
    source->Destroy();
    auto* node = new W3dRwParticlesNode();
    node->Init();
    BkFileStream in;
    ASSERT_EQ(in.Open(ClumpFile(), "rb"), 1);
    ASSERT_EQ(node->LoadResource(&in, "SMOKE_W3DPARTICLES"), 1);
    in.Close();
    // The one atomic has no particles, so the list stays empty, no pipeline is set and the
    // bounding sphere keeps radius 0.
    EXPECT_TRUE(node->m_particles.empty());
    EXPECT_EQ(node->m_pipeline, nullptr);
    EXPECT_EQ(node->GetBoundingSphere()->radius, 0.0f);
    // The file set the collision flag on this atomic and the load took it off.
    EXPECT_EQ(node->m_clump->GetAtomic(0)->GetFlags() & kit::AtomicCollisionTest, 0u);
    // Nothing is checked after these two calls. They show that updating and drawing cope with an
    // empty particle list.
    node->Update();
    node->Render();
    auto* copy = new W3dRwParticlesNode();
    copy->Init();
    ASSERT_EQ(node->CloneInto(copy), 1);
    EXPECT_NE(copy->m_clump, node->m_clump);
    delete copy;
    delete node;

    // A particle atomic: advanced and kept wide by the update.
    kit::Clump* emitters = NewClump();
    kit::Atomic* emitter = AddLevelAtomic(emitters, 1, kit::AtomicRender);
    kit::ParticleSettings settings;
    settings.seed = 7;
    // The particles are created before the clump is written, so that their data travels in the
    // file and the loaded atomic is recognised as an emitter.
    ASSERT_TRUE(kit::ParticlesCreate(emitter, settings));
    WriteClumpFile(emitters);
    emitters->Destroy();
    auto* smoke = new W3dRwParticlesNode();
    smoke->Init();
    ASSERT_EQ(in.Open(ClumpFile(), "rb"), 1);
    ASSERT_EQ(smoke->LoadResource(&in, "SMOKE_W3DPARTICLES"), 1);
    in.Close();
    ASSERT_EQ(smoke->m_particles.size(), 1u);
    EXPECT_NE(smoke->m_pipeline, nullptr);
    EXPECT_EQ(smoke->m_particles[0]->GetPipeline(), nullptr);
    // Update takes its time step from this timer. Half a second gives the emitter time to release
    // some particles.
    BkGameTimer::Instance()->m_frameTime = 0.5f;
    smoke->Update();
    EXPECT_GT(kit::ParticlesCount(smoke->m_particles[0]), 0);
    EXPECT_FLOAT_EQ(smoke->m_particles[0]->GetBoundingSphere()->radius, kW3dParticlesRadius);
    // The timer is reached through Instance() and outlives this node, so the step is put back to 0
    // for whatever runs next.
    BkGameTimer::Instance()->m_frameTime = 0.0f;
    delete smoke;

    // A texture the texture manager does not find fails the TEX load.
    WTextureLibObject missing;
    // The stream is null, so the result has to come from looking up the name.
    EXPECT_EQ(missing.LoadResource(nullptr, "ID_NOWHERE_TEX"), 0);
    EXPECT_EQ(missing.GetTexture(), nullptr);
    EXPECT_EQ(missing.GetTypeTag(), "TEX");
}

TEST_F(SmallNodes, TheTextureRendererBuildsItsPrivateWorldAndTheDebugNodesDraw)
{
    kit::Clump* source = NewClump();
    AddLevelAtomic(source, 1, kit::AtomicRender);
    WriteClumpFile(source);
    source->Destroy();
    WTextureRenderer renderer;
    BkFileStream in;
    ASSERT_EQ(in.Open(ClumpFile(), "rb"), 1);
    ASSERT_EQ(renderer.LoadResource(&in, "PANEL_WTEXTURERENDERER"), 1);
    in.Close();
    ASSERT_NE(renderer.m_world, nullptr);
    ASSERT_NE(renderer.m_camera, nullptr);
    EXPECT_EQ(renderer.m_camera->GetRaster()->Width(), kWTextureRendererSize);
    EXPECT_FLOAT_EQ(renderer.m_camera->GetFarClip(), 20000.0f);
    // The clump belongs to the renderer's own world, which also holds the two lights counted
    // below.
    EXPECT_EQ(renderer.m_clump->GetWorld(), renderer.m_world);
    EXPECT_EQ(renderer.m_world->LightCount(), 2);
    renderer.Render();
    WTextureRenderer copy;
    ASSERT_EQ(renderer.CloneInto(&copy), 1);
    // The copy builds a world of its own, so the two renderers can be destroyed independently at
    // the end of the test.
    EXPECT_NE(copy.m_world, renderer.m_world);
    WTextureRenderer empty;
    BkMemoryStream memory(16);
    // The memory stream holds no clump, so the load reports 0.
    EXPECT_EQ(empty.LoadResource(&memory, "NONE_WTEXTURERENDERER"), 0);

    W3dArrowNode* arrow = W3dArrowNode::Create();
    W3dBoxNode* box = W3dBoxNode::Create();
    ASSERT_NE(arrow, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_FLOAT_EQ(arrow->m_vertices[2].x, 0.4f);
    EXPECT_FLOAT_EQ(arrow->m_vertices[3].z, 0.6f);
    // Hidden first, so that the 1 checked after Update can come only from Update.
    arrow->m_visible = 0;
    arrow->Update();
    EXPECT_EQ(arrow->m_visible, 1);
    box->SetBox({-1, -2, -3}, {1, 2, 3}, {10, 20, 30, 255});
    box->Render();
    // Exactly one box is reported by the fixture, with the lower corner and the colour given to
    // SetBox.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_FLOAT_EQ(Boxes()[0].a.y, -2.0f);
    EXPECT_EQ(Boxes()[0].colour.g, 20);
    delete arrow;
    delete box;
}

}  // namespace
