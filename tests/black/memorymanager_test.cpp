#include "bkmemory.h"
#include "bkmemorymanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// A pool of 256 KB has no small-block area, so every request walks the free list.
struct SmallPool : testing::Test {
    std::vector<uint64_t> storage = std::vector<uint64_t>(32768);
    BkMemoryManager pool;
    void SetUp() override { pool.Init(storage.data(), storage.size() * 8); }
};

// A pool above 1 MB carries the small-block area.
struct LargePool : testing::Test {
    std::vector<uint64_t> storage = std::vector<uint64_t>(2u << 18);  // 2 MB
    BkMemoryManager pool;
    void SetUp() override { pool.Init(storage.data(), storage.size() * 8); }
};

TEST_F(SmallPool, ZeroByteRequestTakesSixteenByteBlock)
{
    void* p = pool.Malloc(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pool.BlockSizeOf(p), 16u);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(p)[-1], BkMemoryManager::kAllocatedMarker);
}

TEST_F(SmallPool, FirstBlockDataIs32ByteAligned)
{
    void* p = pool.Malloc(100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
}

TEST_F(SmallPool, NeighboursMergeInEitherOrder)
{
    for (int order = 0; order < 2; ++order) {
        SetUp();
        void* a = pool.Malloc(100);
        void* b = pool.Malloc(100);
        void* guard = pool.Malloc(100);
        ASSERT_EQ(pool.FreeBlocks(), 1);
        pool.Free(order ? a : b);
        pool.Free(order ? b : a);
        EXPECT_EQ(pool.FreeBlocks(), 2) << "the pair must merge into one block beside the tail";
        pool.Free(guard);
        EXPECT_EQ(pool.FreeBlocks(), 1);
        EXPECT_EQ(pool.AllocatedBlocks(), 0);
    }
}

TEST_F(SmallPool, FreeingMiddleOfTwoFreeNeighboursMergesThree)
{
    void* a = pool.Malloc(64);
    void* b = pool.Malloc(64);
    void* c = pool.Malloc(64);
    void* guard = pool.Malloc(64);
    pool.Free(a);
    pool.Free(c);
    EXPECT_EQ(pool.FreeBlocks(), 3);
    pool.Free(b);
    EXPECT_EQ(pool.FreeBlocks(), 2);
    EXPECT_EQ(pool.BlockSizeOf(pool.Malloc(3 * 72 - 8)), 216u) << "a, b and c form one block again";
    (void)guard;
}

TEST_F(SmallPool, SplitThresholdIs24Bytes)
{
    // Build a free hole of exactly 72 + slack bytes, then ask for 72-byte blocks.
    struct Case {
        uint32_t slack;
        bool whole;
    } cases[] = {{16, true}, {24, false}};
    for (const Case& c : cases) {
        SetUp();
        void* hole = pool.Malloc(72 + c.slack - 8);  // block of 72 + slack bytes
        void* guard = pool.Malloc(8);
        ASSERT_EQ(pool.BlockSizeOf(hole), 72u + c.slack);
        pool.Free(hole);
        void* p = pool.Malloc(64);  // needs a 72-byte block; best fit is the hole
        EXPECT_EQ(p, hole);
        EXPECT_EQ(pool.BlockSizeOf(p), c.whole ? 72u + c.slack : 72u) << "slack " << c.slack;
        (void)guard;
    }
}

TEST_F(SmallPool, ExhaustionReturnsNullAndCountsMiss)
{
    EXPECT_EQ(pool.Malloc(1u << 20), nullptr);
    EXPECT_EQ(pool.NormalMisses(), 1);
}

TEST_F(SmallPool, ReallocGrowsInPlaceShrinksAndMoves)
{
    char* p = static_cast<char*>(pool.Malloc(100));
    std::memset(p, 'x', 100);
    char* q = static_cast<char*>(pool.Realloc(p, 400));
    EXPECT_EQ(q, p) << "the free tail after it absorbs the growth";
    EXPECT_EQ(q[99], 'x');
    char* blocker = static_cast<char*>(pool.Malloc(8));
    char* r = static_cast<char*>(pool.Realloc(q, 4000));
    EXPECT_NE(r, q) << "a used neighbour forces a move";
    EXPECT_EQ(r[0], 'x');
    EXPECT_EQ(r[99], 'x');
    int freeBefore = pool.FreeBytes();
    char* s = static_cast<char*>(pool.Realloc(r, 100));
    EXPECT_EQ(s, r);
    EXPECT_GT(pool.FreeBytes(), freeBefore) << "shrinking returns the tail";
    EXPECT_EQ(pool.Realloc(s, 104), s) << "a change within the block keeps the pointer";
    (void)blocker;
}

TEST_F(SmallPool, ReallocFailureKeepsOldBlock)
{
    char* p = static_cast<char*>(pool.Malloc(100));
    std::strcpy(p, "kept");
    pool.Malloc(8);
    EXPECT_EQ(pool.Realloc(p, 1u << 20), nullptr);
    EXPECT_STREQ(p, "kept");
}

TEST_F(LargePool, SmallBlockLevelsBySize)
{
    struct Case {
        size_t request;
        bool small;
    } cases[] = {{0, true}, {64, true}, {65, true}, {8192, true}, {8193, false}};
    for (const Case& c : cases) {
        void* p = pool.Malloc(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(pool.IsSmallBlock(p), c.small) << c.request;
        pool.Free(p);
    }
    // Level 0 hands out 64-byte blocks, level 1 128-byte blocks, lowest index first.
    char* a = static_cast<char*>(pool.Malloc(64));
    char* b = static_cast<char*>(pool.Malloc(64));
    EXPECT_EQ(b - a, 64);
    char* c = static_cast<char*>(pool.Malloc(65));
    char* d = static_cast<char*>(pool.Malloc(65));
    EXPECT_EQ(d - c, 128);
}

TEST_F(LargePool, FullLevelFallsBackToFreeList)
{
    std::vector<void*> taken;
    for (int i = 0; i < 2; ++i)  // level 7 holds two 8 KB blocks
        taken.push_back(pool.Malloc(8000));
    void* third = pool.Malloc(8000);
    EXPECT_FALSE(pool.IsSmallBlock(third));
    EXPECT_EQ(pool.SmallMisses(), 1);
    pool.Free(taken[0]);
    EXPECT_TRUE(pool.IsSmallBlock(pool.Malloc(8000)));
}

TEST_F(LargePool, ReleaseSmallBlocksReturnsArea)
{
    int before = pool.FreeBytes();
    pool.ReleaseSmallBlocks();
    EXPECT_FALSE(pool.HasSmallBlocks());
    EXPECT_GT(pool.FreeBytes(), before);
    EXPECT_FALSE(pool.IsSmallBlock(pool.Malloc(10)));
}

TEST(SizeClass, MatchesLog2Rule)
{
    struct Case {
        size_t n;
        int cls;
    } cases[] = {{0, 0}, {15, 0}, {16, 1}, {1024, 7}, {size_t(1) << 27, 24}, {size_t(1) << 30, 24}};
    for (const Case& c : cases)
        EXPECT_EQ(BkMemoryManager::SizeClass(c.n), c.cls) << c.n;
}

TEST(EngineAllocator, SelectorRoutesToWorldPoolAndFreeRoutesByAddress)
{
    BkPushAllocator(1);
    void* w = BkMalloc(256);
    BkPopAllocator();
    EXPECT_TRUE(BkWorldPool().Contains(w));
    void* h = BkMalloc(256);
    EXPECT_FALSE(BkWorldPool().Contains(h));
    int before = BkWorldPool().AllocatedBlocks();
    BkFree(w);  // selector stack empty: still goes back to the world pool
    EXPECT_EQ(BkWorldPool().AllocatedBlocks(), before - 1);
    BkFree(h);
}

TEST(EngineAllocator, SelectorIsPerThread)
{
    BkPushAllocator(1);
    void* other = nullptr;
    std::thread t([&] { other = BkMalloc(64); });
    t.join();
    BkPopAllocator();
    EXPECT_FALSE(BkWorldPool().Contains(other));
    BkFree(other);
}

TEST(EngineAllocator, CallocZeroesPoolMemory)
{
    BkPushAllocator(1);
    auto* p = static_cast<unsigned char*>(BkMalloc(512));
    std::memset(p, 0xAB, 512);
    BkFree(p);
    auto* z = static_cast<unsigned char*>(BkCalloc(16, 32));
    BkPopAllocator();
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(z[i], 0);
    BkFree(z);
}

TEST(EngineAllocator, ResetPythonMemoryDiscardsEverything)
{
    BkResetPythonMemory();
    const int freshFree = BkScriptPool().FreeBytes();
    for (int i = 0; i < 100; ++i)
        BkPythonMalloc(i * 100);
    BkResetPythonMemory();
    EXPECT_EQ(BkScriptPool().AllocatedBlocks(), 1) << "only the small-block area";
    EXPECT_EQ(BkScriptPool().FreeBlocks(), 1);
    EXPECT_EQ(BkScriptPool().FreeBytes(), freshFree);
}

TEST(DumpMemory, SummaryOfScriptPoolListsNoBlocks)
{
    BkPythonMalloc(100);
    testing::internal::CaptureStdout();
    BkDumpMemory(2, 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("python memory allocation uses a memory manager\n"), std::string::npos);
    EXPECT_EQ(out.find("RW BSP"), std::string::npos);
    EXPECT_NE(out.find("total number of blocks                              = 0\n"), std::string::npos);
    EXPECT_EQ(out.find("Free blocks"), std::string::npos);
    EXPECT_NE(out.find("end of memory dump\n"), std::string::npos);
    BkResetPythonMemory();
}

TEST(DumpMemory, FreshPoolStatsDivideByNothing)
{
    std::vector<uint64_t> storage(4096);
    BkMemoryManager pool;
    pool.Init(storage.data(), storage.size() * 8);
    testing::internal::CaptureStdout();
    pool.PrintStats();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Max fragmentation            : 0.00 per cent\n"), std::string::npos);
    EXPECT_NE(out.find(" 0.000|"), std::string::npos);
    EXPECT_EQ(out.find("nan"), std::string::npos);
}

}  // namespace
