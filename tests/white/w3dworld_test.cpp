// Worlds and their PVS: loading and saving the kit world stream, switching
// PVS culling, the PVS passes with their progress lines and rasters, and
// point-of-view sets in their files.
#include "level_testutil.h"
#include "renderer_testutil.h"

#include "w3dworld.h"
#include "wpovset.h"

#include "kit/memory.h"
#include "kit/pvs.h"

#include <cstdlib>

namespace {

using leveltest::LevelTest;
using leveltest::PovAt;

// Tests load worlds and sets through the resource manager and keep them with Hold, which takes a
// reference that TearDown gives back.
class WorldTest : public LevelTest {
protected:
    void TearDown() override
    {
        // The references go before the base class tears down, so the held objects are not released
        // into an environment that is already gone.
        for (BkRoot* r : held)
            BkRefCounted::Release(r);
        held.clear();
        LevelTest::TearDown();
    }

    template <class T>
    T* Hold(T* object)
    {
        // Null passes through without being kept, so a failed load or cast can be wrapped in Hold
        // and still be checked by the caller.
        if (object) {
            BkRefCounted::AddRef(object);
            held.push_back(object);
        }
        return object;
    }

    // A point-of-view set resource of `n` positions inside the room, saved
    // to its file through the resource manager.
    void WritePovSet(const std::string& id, int n)
    {
        auto* set = new WPovSet();
        // The function takes its own reference to the new set and gives it back at the end, once
        // the file is written.
        BkRefCounted::AddRef(set);
        set->m_name = id;
        for (int i = 0; i < n; ++i) {
            // The positions move along a line. With n = 25 the last is at x = 20 + 14 * 24 = 356
            // and z = 50 + 3 * 24 = 122.
            kit::Matrix* m = kit::MatrixCreate();
            *m = PovAt({20.0f + 14.0f * float(i), 100.0f, 50.0f + 3.0f * float(i)});
            set->Append(m);
        }
        // The id is tied to a path first, because SaveResource finds the file through the set's
        // name.
        Resources()->SetDescription(id.c_str(), Path(id + ".pov").c_str(), 0);
        EXPECT_EQ(Resources()->SaveResource(set, ""), 1);
        BkRefCounted::Release(set);
    }

    // The room world loaded through the resource manager, held by the test;
    // sampling kept light.
    W3dWorld* LoadRoom(const std::string& id)
    {
        WriteRoomWorld(id, id + ".wld");
        auto* world = Hold(BkCast<W3dWorld>(Resources()->GetLoadedResource(id.c_str())));
        EXPECT_NE(world, nullptr);
        // This has to come after the world is made: the W3dWorld constructor resets the shared
        // parameters, which would put the depth back to 2.
        W3dGetPvsParameters().samplingDepth = 0;
        return world;
    }

    // Runs GeneratePVS with the standard output captured and returns the text. The call's own
    // result goes out through the pointer.
    static std::string Generate(W3dWorld* world, const char* id, BkInt32* result)
    {
        testing::internal::CaptureStdout();
        *result = world->GeneratePVS(id);
        // Pushes out text still buffered by stdio before the capture ends. The progress lines use
        // \r, so the output may not end in a newline at every moment.
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    std::vector<BkRoot*> held;
};

TEST_F(WorldTest, ConstructorsResetThePvsParametersAndBoxWorldsAreEmpty)
{
    // All three values differ from the defaults, so the checks below see the constructor's reset
    // and not values left from before.
    W3dGetPvsParameters() = {1.0f, 50.0f, 5};
    auto* world = Hold(new W3dWorld(kit::BBox{{100, 100, 100}, {0, 0, 0}}));
    EXPECT_EQ(W3dGetPvsParameters().nearDistance, 10.0f);
    EXPECT_EQ(W3dGetPvsParameters().farDistance, 10000.0f);
    EXPECT_EQ(W3dGetPvsParameters().samplingDepth, 2);
    ASSERT_NE(world->GetKitWorld(), nullptr);
    EXPECT_EQ(world->GetKitWorld()->TriangleCount(), 0);
    EXPECT_EQ(world->IsPVSActive(), 0);
    EXPECT_EQ(world->GetPovSet(), nullptr);
    EXPECT_EQ(world->GetTypeTag(), "W3DWORLD");
    // Worlds refuse to be copied, and report this with 0.
    EXPECT_EQ(world->CloneInto(world), 0);
}

TEST_F(WorldTest, LoadingSwitchesPvsOnExactlyWhenTheFileCarriesIt)
{
    W3dWorld* plain = LoadRoom("PLAIN_W3DWORLD");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->IsPVSActive(), 0);
    // The plain file carries no PVS data, so there is nothing to switch on.
    EXPECT_EQ(plain->EnablePVS(), 0);

    kit::World* w = leveltest::WorldFromText(leveltest::kRoom);
    kit::PvsSampling sampling;
    sampling.depth = 0;
    // The PVS is made on the kit world before it is written, so the data goes into the file. The
    // callback hands back the sector it was given.
    ASSERT_NE(kit::PvsCreate(w, sampling, [](kit::WorldSector* s, void*) { return s; }, nullptr), nullptr);
    WriteWorld("WITHPVS_W3DWORLD", w, "withpvs.wld");
    w->Destroy();
    auto* withPvs = Hold(BkCast<W3dWorld>(Resources()->GetLoadedResource("WITHPVS_W3DWORLD")));
    ASSERT_NE(withPvs, nullptr);
    EXPECT_EQ(withPvs->IsPVSActive(), 1);
    EXPECT_TRUE(kit::PvsIsHooked(withPvs->GetKitWorld()));
    // Switching off changes the flag and also takes the hook off the kit world. Both are checked,
    // as they have to agree.
    withPvs->DisablePVS();
    EXPECT_EQ(withPvs->IsPVSActive(), 0);
    EXPECT_FALSE(kit::PvsIsHooked(withPvs->GetKitWorld()));
}

TEST_F(WorldTest, FilesWithoutAReadableWorldDoNotLoad)
{
    // The byte strings contain zeros, so they are built with an explicit length of 16. Without it
    // they would end at the first zero.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"no world chunk", std::string("\x10\0\0\0\4\0\0\0\1\0\0\0abcd", 16)},
        {"truncated world", std::string("\x0b\0\0\0\x40\0\0\0\1\0\0\0abcd", 16)},
    };
    for (const Case& c : cases) {
        const std::string path = Path("bad.wld");
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::fclose(f);
        // A new object for each case, so that a null kit world afterwards cannot be a leftover
        // from another case.
        auto* world = Hold(new W3dWorld());
        BkFileStream s;
        ASSERT_TRUE(s.Open(path.c_str(), "rb"));
        EXPECT_EQ(world->LoadResource(&s, "BAD_W3DWORLD"), 0) << c.name;
        EXPECT_EQ(world->GetKitWorld(), nullptr) << c.name;
        s.Close();
    }
}

TEST_F(WorldTest, AFailedSaveLeavesTheWorldFileAsItWas)
{
    WriteRoomWorld("KEEP_W3DWORLD", "keep.wld");
    const std::string before = ReadFile(Path("keep.wld"));
    // A world object without a kit world writes nothing and says so.
    auto* empty = Hold(new W3dWorld());
    // The name is that of the good resource, so the save aims at the existing keep.wld and could
    // damage it.
    empty->m_name = "KEEP_W3DWORLD";
    testing::internal::CaptureStdout();
    EXPECT_EQ(Resources()->SaveResource(empty, ""), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("not saved"), std::string::npos) << printed;
    EXPECT_EQ(ReadFile(Path("keep.wld")), before);
    // No temporary file may stay behind next to the untouched original either.
    EXPECT_FALSE(std::filesystem::exists(Path("keep.wld.tmp")));
}

TEST_F(WorldTest, GenerationPrintsItsProgressEveryTenPointsOfView)
{
    // With 25 matrices there are progress lines after 10 and 20 of them: 10 / 25 = 40 % and 20 /
    // 25 = 80 %. With 0 or 5 matrices the tenth is not reached, so just the first and last lines
    // appear.
    struct Case {
        int matrices;
        const char* expected;
    } cases[] = {
        {0, "generating PVS ... :  00 % done\rgenerating PVS ... :  100 % done\n"},
        {5, "generating PVS ... :  00 % done\rgenerating PVS ... :  100 % done\n"},
        {25, "generating PVS ... :  00 % done\rgenerating PVS ... :  40 % done\rgenerating PVS ... :  80 % done"
             "\rgenerating PVS ... :  100 % done\n"},
    };
    // One world serves all the cases, so each run also replaces the set left by the one before.
    W3dWorld* world = LoadRoom("PROGRESS_W3DWORLD");
    ASSERT_NE(world, nullptr);
    for (const Case& c : cases) {
        const std::string id = "SET" + std::to_string(c.matrices) + "_POV";
        WritePovSet(id, c.matrices);
        BkInt32 result = 0;
        const std::string printed = Generate(world, id.c_str(), &result);
        // The set's own load prints each position first.
        const size_t start = printed.find("generating PVS");
        ASSERT_NE(start, std::string::npos) << printed;
        EXPECT_EQ(printed.substr(start), c.expected) << c.matrices;
        EXPECT_EQ(result, 1);
        ASSERT_NE(world->GetPovSet(), nullptr);
        EXPECT_EQ(world->GetPovSet()->m_name, id);
        EXPECT_EQ(world->GetPovSet()->Matrices().size(), size_t(c.matrices));
        // This holds for the set of 0 matrices too: generating without points of view still leaves
        // PVS data.
        EXPECT_TRUE(kit::PvsHasData(world->GetKitWorld()));
        // The rasters are needed during the passes alone, and both must be gone afterwards.
        EXPECT_EQ(world->GetCameraRaster(), nullptr);
        EXPECT_EQ(world->GetZRaster(), nullptr);
    }

    // The set already current: nothing is redone or printed.
    BkInt32 result = 0;
    // SET25_POV was the last case of the loop, so it is still the current set.
    EXPECT_EQ(Generate(world, "SET25_POV", &result), "");
    EXPECT_EQ(result, 1);

    // A set that cannot be loaded: 0, no set left.
    testing::internal::CaptureStdout();
    // The failure also drops SET25_POV, so the world does not go on with the former set.
    EXPECT_EQ(world->GeneratePVS("MISSING_POV"), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(world->GetPovSet(), nullptr);
}

TEST_F(WorldTest, PointsOfViewAreAddedToTheCurrentSetOnly)
{
    W3dWorld* world = LoadRoom("POVS_W3DWORLD");
    ASSERT_NE(world, nullptr);
    const kit::Matrix inside = PovAt({100, 100, 100});
    EXPECT_EQ(world->AddPovToPVS(&inside), 0);  // no current set

    testing::internal::CaptureStdout();
    // Neither name has a file, yet UpdatePVS reports 1 and makes an empty set under that name,
    // whereas GeneratePVS reports 0 for a set it cannot load.
    EXPECT_EQ(world->UpdatePVS("FIRST_POV"), 1);
    EXPECT_EQ(world->UpdatePVS("SECOND_POV"), 1);
    ASSERT_NE(world->GetPovSet(), nullptr);
    EXPECT_EQ(world->GetPovSet()->m_name, "SECOND_POV");
    EXPECT_TRUE(world->GetPovSet()->Matrices().empty());
    EXPECT_EQ(world->AddPovToPVS(&inside), 1);
    const kit::Matrix outside = PovAt({5000, 100, 100});
    // The refused point must not reach the set either: the size checked below stays at 1 and just
    // one position line is printed.
    EXPECT_EQ(world->AddPovToPVS(&outside), 0);  // the kit refuses it
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Pov Position 100.000000 100.000000 100.000000 \n");

    ASSERT_NE(world->GetPovSet(), nullptr);
    EXPECT_EQ(world->GetPovSet()->m_name, "SECOND_POV");
    ASSERT_EQ(world->GetPovSet()->Matrices().size(), 1u);
    // Compares all the bytes of the matrix, so anything the set changed while storing it would
    // show, not just a wrong position.
    EXPECT_EQ(std::memcmp(world->GetPovSet()->Matrices()[0], &inside, sizeof inside), 0);
    EXPECT_TRUE(kit::PvsHasData(world->GetKitWorld()));
    EXPECT_EQ(world->GetCameraRaster(), nullptr);
    EXPECT_EQ(world->GetZRaster(), nullptr);
}

TEST_F(WorldTest, RebuildingThePvsKeepsCullingOnWhenItWasOn)
{
    W3dWorld* world = LoadRoom("REBUILD_W3DWORLD");
    ASSERT_NE(world, nullptr);
    // The first update gives the world PVS data, without which EnablePVS returns 0.
    world->UpdatePVS("A_POV");
    ASSERT_EQ(world->EnablePVS(), 1);
    // Changing the set rebuilds the data while culling is on. Both the flag and the hook must have
    // survived that.
    world->UpdatePVS("B_POV");
    EXPECT_EQ(world->IsPVSActive(), 1);
    EXPECT_TRUE(kit::PvsIsHooked(world->GetKitWorld()));
}

TEST_F(WorldTest, PovSetsRoundTripAndAMissingChunkIsAnEmptySet)
{
    W3dWorld* world = LoadRoom("STORE_W3DWORLD");
    ASSERT_NE(world, nullptr);
    testing::internal::CaptureStdout();
    world->UpdatePVS("STORED_POV");
    kit::Matrix a = PovAt({100, 50, 100});
    kit::Matrix b = PovAt({300, 150, 250});
    // The second view is turned, so a file that kept the positions but lost the axes would fail
    // the comparison below.
    b.right = {0, 0, -1};
    b.at = {1, 0, 0};
    // The axes were written directly, so the kit is told to bring the matrix's own bookkeeping up
    // to date before it is used.
    kit::MatrixUpdate(&b);
    ASSERT_EQ(world->AddPovToPVS(&a), 1);
    ASSERT_EQ(world->AddPovToPVS(&b), 1);
    // UpdatePVS ran before the id had a path, so the set started out empty. The path is needed
    // now, as StorePovSet writes to it.
    Resources()->SetDescription("STORED_POV", Path("stored.pov").c_str(), 0);
    world->StorePovSet();
    testing::internal::GetCapturedStdout();

    // The chunk header, then two matrices of 48 bytes.
    EXPECT_EQ(ReadFile(Path("stored.pov")).size(), BkChunkHeader::kSize + 2u * 48u);
    auto* set = Hold(new WPovSet());
    {
        BkFileStream s;
        ASSERT_TRUE(s.Open(Path("stored.pov").c_str(), "rb"));
        testing::internal::CaptureStdout();
        EXPECT_EQ(set->LoadResource(&s, "STORED_POV"), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Pov Position 100.000000 50.000000 100.000000 \n"
                  "Pov Position 300.000000 150.000000 250.000000 \n");
        s.Close();
    }
    ASSERT_EQ(set->Matrices().size(), 2u);
    EXPECT_EQ(std::memcmp(set->Matrices()[0], &a, sizeof a), 0);
    EXPECT_EQ(std::memcmp(set->Matrices()[1], &b, sizeof b), 0);

    // A file without the chunk; a file cut inside the chunk (the chunk layer
    // finds no whole chunk); a chunk that counts more matrices than it holds.
    FILE* f = std::fopen(Path("none.pov").c_str(), "wb");
    std::fclose(f);
    const std::string whole = ReadFile(Path("stored.pov"));
    f = std::fopen(Path("cut.pov").c_str(), "wb");
    // Ten bytes short, so the cut falls inside the second matrix.
    std::fwrite(whole.data(), 1, whole.size() - 10, f);
    std::fclose(f);
    // A chunk counting three matrices that holds two; the second file has
    // more bytes after it, which the third matrix must not be read from.
    for (const bool followed : {false, true}) {
        BkFileStream s;
        ASSERT_TRUE(s.Open(Path(followed ? "followed.pov" : "short.pov").c_str(), "wb"));
        // The last argument is where a set's chunk keeps its number of matrices: 3 here, though
        // two are written.
        s.OpenChunk(0x154BF, 0, 0, 3);
        BkReal rows[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 8, 9};
        BkStreamWriteMatrix(&s, rows);
        BkStreamWriteMatrix(&s, rows);
        s.CloseChunk();
        if (followed) {
            // Twelve reals are 48 bytes, as many as one matrix, so a reader that ran past the
            // first chunk would find enough to read.
            s.OpenChunk(0x154BF, 1, 0, 12);
            for (int i = 0; i < 12; ++i)
                s.WriteReal(1.0f);
            s.CloseChunk();
        }
        ASSERT_TRUE(s.Close());
    }
    // An empty message is found in any text, so for the first two files just the result and the
    // empty set are tested. The other two must also name the set and give both counts.
    struct Case {
        const char* file;
        BkInt32 result;
        const char* message;
    } cases[] = {{"none.pov", 1, ""},
                 {"cut.pov", 1, ""},
                 {"short.pov", 0, "WPovSet : SHORT_POV ends after 2 of its 3 points of view\n"},
                 {"followed.pov", 0, "WPovSet : SHORT_POV ends after 2 of its 3 points of view\n"}};
    for (const Case& c : cases) {
        auto* other = Hold(new WPovSet());
        BkFileStream s;
        ASSERT_TRUE(s.Open(Path(c.file).c_str(), "rb"));
        testing::internal::CaptureStdout();
        EXPECT_EQ(other->LoadResource(&s, "SHORT_POV"), c.result) << c.file;
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        // In the last two files two matrices can be read, but they must not stay in the set once
        // the load has failed.
        EXPECT_TRUE(other->Matrices().empty()) << c.file;
        s.Close();
    }
}

// A point of view that cannot be made fails the load and keeps nothing.
TEST(PovSetMemory, AMatrixThatCannotBeMadeFailsTheLoad)
{
    // Static, so that the lambda below can use it without a capture. A lambda with a capture would
    // not convert to a plain function pointer.
    static bool refuse = false;
    kit::MemoryFunctions memory;
    memory.alloc = [](size_t n) { return refuse ? nullptr : std::malloc(n); };
    memory.free = std::free;
    // The memory functions are handed over in Init, so the kit is shut down and started again with
    // them.
    kit::Terminate();
    ASSERT_TRUE(kit::Init(&memory, 0));
    whitetest::TempFolder folder;
    const std::string file = (folder.path / "one.pov").string();
    {
        BkFileStream s;
        ASSERT_TRUE(s.Open(file.c_str(), "wb"));
        s.OpenChunk(0x154BF, 0, 0, 1);
        BkReal rows[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 8, 9};
        BkStreamWriteMatrix(&s, rows);
        s.CloseChunk();
        ASSERT_TRUE(s.Close());
    }
    auto* set = new WPovSet();
    BkRefCounted::AddRef(set);
    BkFileStream s;
    ASSERT_TRUE(s.Open(file.c_str(), "rb"));
    testing::internal::CaptureStdout();
    // Memory is refused for the load alone. The file, the set and the stream were made before, and
    // the checks and the release come after it is lifted.
    refuse = true;
    const BkInt32 result = set->LoadResource(&s, "ONE_POV");
    refuse = false;
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(set->Matrices().empty());
    EXPECT_NE(printed.find("WPovSet : ONE_POV: no memory for its points of view\n"), std::string::npos) << printed;
    s.Close();
    BkRefCounted::Release(set);
    // Shuts down the kit that was started with this test's allocator, so it does not carry over
    // into other tests.
    kit::Terminate();
}

}  // namespace
