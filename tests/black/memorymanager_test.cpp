/*
 * Tests the block pool from the inside out. Fixture tests drive one pool over a local buffer and
 * check block sizes, splitting, merging and resizing; a seeded random run then compares four pool
 * layouts with a map of live blocks. Two tests let a second thread work on a pool while figures
 * are read or the pool is reset. The rest use the engine's allocation functions on the
 * process-wide world and script pools, so those tests free or reset what they take, because later
 * tests meet the same pools.
 */
#include "bkmemory.h"
#include "bkmemorymanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <thread>
#include <vector>

namespace {

// A pool of 256 KB has no small-block area, so every request walks the free list.
struct SmallPool : testing::Test {
    // Declared before the pool so that the buffer is destroyed after it; 32768 words of 8 bytes
    // make 262144 bytes.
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
    // The 32-bit word directly before the data belongs to the block's header and carries the
    // marker while the block is in use.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(p)[-1], BkMemoryManager::kAllocatedMarker);
}

TEST_F(SmallPool, FirstBlockDataIs32ByteAligned)
{
    void* p = pool.Malloc(100);
    // The vector promises no 32-byte boundary for its elements, so the pool itself has to place
    // the first block on one.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
}

TEST_F(SmallPool, NeighboursMergeInEitherOrder)
{
    for (int order = 0; order < 2; ++order) {
        SetUp();
        void* a = pool.Malloc(100);
        void* b = pool.Malloc(100);
        // Keeps the pair apart from the free tail. Without it, freeing b would join b to the tail
        // and the count below would be 1, not 2.
        void* guard = pool.Malloc(100);
        ASSERT_EQ(pool.FreeBlocks(), 1);
        // Order 0 frees b first, so a must merge with the block after it; order 1 frees a first,
        // so b must merge with the block before it.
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
    // The three are a, c and the tail, held apart by b and the guard. Freeing b then closes the
    // gap, leaving the merged block and the tail.
    EXPECT_EQ(pool.FreeBlocks(), 3);
    pool.Free(b);
    EXPECT_EQ(pool.FreeBlocks(), 2);
    // A 64-byte request plus its 8-byte header makes a 72-byte block, so the merged hole has 216
    // bytes and a request for 208 fits it exactly.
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
        // Starts over on the same buffer, which forgets the blocks the previous case left
        // allocated.
        SetUp();
        // With slack 16 this asks for 80 bytes and gets an 88-byte block; with slack 24 it asks
        // for 88 and gets 96.
        void* hole = pool.Malloc(72 + c.slack - 8);  // block of 72 + slack bytes
        void* guard = pool.Malloc(8);
        ASSERT_EQ(pool.BlockSizeOf(hole), 72u + c.slack);
        pool.Free(hole);
        void* p = pool.Malloc(64);  // needs a 72-byte block; best fit is the hole
        EXPECT_EQ(p, hole);
        // Taking 72 from the 88-byte hole would leave 16 bytes, too few for a block, so all 88 are
        // handed out. The 96-byte hole leaves 24 and is split.
        EXPECT_EQ(pool.BlockSizeOf(p), c.whole ? 72u + c.slack : 72u) << "slack " << c.slack;
        (void)guard;
    }
}

TEST_F(SmallPool, ExhaustionReturnsNullAndCountsMiss)
{
    // Asks for 1 MB from a pool of 256 KB, which no state of the free list could serve.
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
    // Takes the space directly after q, so that the next growth finds no free neighbour to absorb.
    char* blocker = static_cast<char*>(pool.Malloc(8));
    char* r = static_cast<char*>(pool.Realloc(q, 4000));
    EXPECT_NE(r, q) << "a used neighbour forces a move";
    EXPECT_EQ(r[0], 'x');
    EXPECT_EQ(r[99], 'x');
    // Read after the move, so the block that q gave back is already counted and the later rise
    // comes from shrinking alone.
    int freeBefore = pool.FreeBytes();
    char* s = static_cast<char*>(pool.Realloc(r, 100));
    EXPECT_EQ(s, r);
    EXPECT_GT(pool.FreeBytes(), freeBefore) << "shrinking returns the tail";
    // Requests of 100 and 104 bytes both need a 112-byte block once the header is added and the
    // sum rounded up to 8.
    EXPECT_EQ(pool.Realloc(s, 104), s) << "a change within the block keeps the pointer";
    (void)blocker;
}

TEST_F(SmallPool, ReallocGrowingByEightFromFreeNeighbourKeepsFreeList)
{
    // Growing the first block by exactly 8 bytes out of its free neighbour
    // puts the remainder's header where the neighbour kept its list link.
    void* first = pool.Malloc(104);
    void* middle = pool.Malloc(200);
    // Stops the freed middle block from merging with the tail, so the neighbour that first grows
    // into is exactly 208 bytes.
    void* last = pool.Malloc(8);
    pool.Free(middle);
    ASSERT_EQ(pool.Realloc(first, 112), first);
    EXPECT_EQ(pool.CheckConsistency(), "");
    // Needs a 160-byte block, which the 200 bytes left of the middle block can serve, so a damaged
    // remainder would show in where this lands.
    auto* p = static_cast<char*>(pool.Malloc(150));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p >= static_cast<char*>(first) + 112 || p + 150 <= static_cast<char*>(first))
        << "a later block must not lie inside the grown one";
    EXPECT_EQ(pool.CheckConsistency(), "");
    (void)last;
}

TEST_F(SmallPool, ReallocFailureKeepsOldBlock)
{
    char* p = static_cast<char*>(pool.Malloc(100));
    std::strcpy(p, "kept");
    pool.Malloc(8);
    // As with the standard realloc, a null result means the caller still owns the old block with
    // its contents.
    EXPECT_EQ(pool.Realloc(p, 1u << 20), nullptr);
    EXPECT_STREQ(p, "kept");
}

TEST_F(LargePool, SmallBlockLevelsBySize)
{
    struct Case {
        size_t request;
        // The cases sit on the limits: 64 is the last size of the first level, and 8192 the last
        // that the small-block area serves at all.
        bool small;
    } cases[] = {{0, true}, {64, true}, {65, true}, {8192, true}, {8193, false}};
    for (const Case& c : cases) {
        void* p = pool.Malloc(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(pool.IsSmallBlock(p), c.small) << c.request;
        // Empties the level again, since the distance checks below rely on two neighbouring slots
        // being free.
        pool.Free(p);
    }
    // Level 0 hands out 64-byte blocks, level 1 128-byte blocks, lowest index first.
    char* a = static_cast<char*>(pool.Malloc(64));
    char* b = static_cast<char*>(pool.Malloc(64));
    EXPECT_EQ(b - a, 64);
    char* c = static_cast<char*>(pool.Malloc(65));
    char* d = static_cast<char*>(pool.Malloc(65));
    // One byte over 64 moves the request up a level, so the slots lie 128 bytes apart.
    EXPECT_EQ(d - c, 128);
}

TEST_F(LargePool, FullLevelFallsBackToFreeList)
{
    std::vector<void*> taken;
    for (int i = 0; i < 2; ++i)  // level 7 holds two 8 KB blocks
        taken.push_back(pool.Malloc(8000));
    void* third = pool.Malloc(8000);
    EXPECT_FALSE(pool.IsSmallBlock(third));
    // The miss counts the full level, not a failed request: the free list still served the third
    // block.
    EXPECT_EQ(pool.SmallMisses(), 1);
    // Opens one slot in the level, so the next request of this size must go back to the area
    // instead of the free list.
    pool.Free(taken[0]);
    EXPECT_TRUE(pool.IsSmallBlock(pool.Malloc(8000)));
}

TEST_F(LargePool, ReleaseSmallBlocksReturnsArea)
{
    // The area is itself one allocated block of the pool, so releasing it has to raise this
    // figure.
    int before = pool.FreeBytes();
    pool.ReleaseSmallBlocks();
    EXPECT_FALSE(pool.HasSmallBlocks());
    EXPECT_GT(pool.FreeBytes(), before);
    EXPECT_FALSE(pool.IsSmallBlock(pool.Malloc(10)));
}

// A long seeded sequence of malloc, free and realloc on each pool layout,
// against a model of the live blocks: contents survive, blocks never overlap,
// data is aligned, a request refused really finds no free block big enough,
// and the pool's own invariants hold after every step.
TEST(PoolRandom, MatchesModelOnEveryLayout)
{
    struct Layout {
        const char* name;
        size_t bytes;
        uint32_t alignment;
    } layouts[] = {{"alignment 8", 512u << 10, 8},
                   {"alignment 16", 512u << 10, 16},
                   {"alignment 8, small blocks", 2u << 20, 8},
                   {"alignment 16, small blocks", 2u << 20, 16}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::vector<uint64_t> storage(layout.bytes / 8);
        BkMemoryManager pool;
        pool.Init(storage.data(), layout.bytes, layout.alignment);
        ASSERT_EQ(pool.HasSmallBlocks(), layout.bytes > 1048576);

        struct Live {
            size_t size;
            uint8_t fill;
        };
        std::map<uint8_t*, Live> live;
        // The four layouts add 8, 16, 10 and 18 to the base, so each gets its own sequence and a
        // failing step comes up again on the next run.
        std::mt19937 rng(20240611u + layout.alignment + uint32_t(layout.bytes >> 20));
        auto uniform = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
        auto pickSize = [&]() -> size_t {
            // Out of 100 draws about 45 stay within 128 bytes, 30 reach up to 9000, 20 up to 40000
            // and 5 up to 120000. The second band straddles the 8192-byte limit of the small
            // blocks.
            const size_t r = uniform(0, 99);
            if (r < 45)
                return uniform(0, 128);
            if (r < 75)
                return uniform(129, 9000);
            if (r < 95)
                return uniform(9001, 40000);
            return uniform(40001, 120000);
        };
        // The block size a request takes on the free list: at least 8 data bytes plus an 8-byte
        // header, rounded up to the alignment. For 0 bytes that is 16, for 100 bytes 112.
        auto needed = [&](size_t n) {
            const size_t step = layout.alignment;
            return ((std::max<size_t>(n, 8) + 8 + step - 1) / step) * step;
        };
        uint8_t nextFill = 1;
        // Checks a block the pool handed out and records it.
        auto take = [&](uint8_t* p, size_t n, const char* what) {
            // A failed ASSERT leaves just this lambda, not the test; the HasFatalFailure check in
            // the step loop is what ends the run.
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % layout.alignment, 0u) << what;
            ASSERT_TRUE(p >= pool.Bottom() && p + n <= pool.Top()) << what;
            // The map is ordered by address and its blocks are disjoint, so checking the nearest
            // one on each side is enough to rule out an overlap.
            auto after = live.lower_bound(p);
            if (after != live.end()) {
                ASSERT_LE(p + n, after->first) << what << " overlaps the next live block";
            }
            if (after != live.begin()) {
                auto before = std::prev(after);
                ASSERT_LE(before->first + before->second.size, p) << what << " overlaps the previous live block";
            }
            // The counter wraps from 255 to 0, and 0 is skipped so that zeroed memory cannot pass
            // for a block's contents.
            uint8_t fill = nextFill++;
            if (fill == 0)
                fill = nextFill++;
            std::memset(p, fill, n);
            live[p] = Live{n, fill};
        };
        auto intact = [&](uint8_t* p, size_t n, uint8_t fill) {
            for (size_t i = 0; i < n; ++i)
                if (p[i] != fill)
                    return false;
            return true;
        };
        auto anyLive = [&]() {
            auto it = live.begin();
            // Needs at least one live block, as size() - 1 would wrap on an empty map. The malloc
            // branch takes that case first.
            std::advance(it, long(uniform(0, live.size() - 1)));
            return it;
        };

        for (int step = 0; step < 30000; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const size_t r = uniform(0, 99);
            // Up to 120 live blocks the shares are 40 malloc, 35 free and 25 realloc in 100. Above
            // that they become 25, 65 and 10, which holds the number of live blocks down.
            const size_t freeBias = live.size() > 120 ? 30 : 0;
            if (live.empty() || r < 40 - freeBias / 2) {
                const size_t n = pickSize();
                auto* p = static_cast<uint8_t*>(pool.Malloc(n));
                if (p) {
                    take(p, n, "malloc");
                } else {
                    // FreeMem leaves out the header of the largest free block, so 8 is added
                    // before comparing it with a whole block size.
                    ASSERT_LT(size_t(pool.FreeMem()) + 8, needed(n)) << "refused a request a free block could serve";
                }
            } else if (r < 75 + freeBias / 2) {
                auto it = anyLive();
                ASSERT_TRUE(intact(it->first, it->second.size, it->second.fill)) << "free";
                pool.Free(it->first);
                live.erase(it);
            } else {
                auto it = anyLive();
                uint8_t* p = it->first;
                const Live old = it->second;
                size_t n;
                const size_t how = uniform(0, 3);
                // Gives a size from 24 below to 24 above the block size, around the point where
                // resizing in place splits or absorbs. The max keeps the unsigned subtraction from
                // wrapping: a 16-byte block with nothing added yields 0.
                if (how == 0 && !pool.IsSmallBlock(p))  // the block's size give or take a few steps
                    n = std::max<size_t>(pool.BlockSizeOf(p) + uniform(0, 48), 24) - 24;
                else if (how == 1)
                    n = old.size / 2;
                else
                    n = pickSize();
                auto* q = static_cast<uint8_t*>(pool.Realloc(p, n));
                if (!q) {
                    ASSERT_TRUE(intact(p, old.size, old.fill)) << "a refused realloc keeps the block";
                } else {
                    ASSERT_TRUE(intact(q, std::min(old.size, n), old.fill)) << "realloc keeps the data";
                    // The old entry must go before take runs: if q equals p, it would count as an
                    // overlap, and erasing it afterwards would drop the new record.
                    live.erase(p);
                    take(q, n, "realloc");
                }
            }
            if (HasFatalFailure())
                return;
            ASSERT_EQ(pool.CheckConsistency(), "");
            // Small blocks count here like any other, and the area that holds them adds one more.
            ASSERT_EQ(size_t(pool.AllocatedBlocks()), live.size() + (pool.HasSmallBlocks() ? 1 : 0));
        }
        for (auto& [p, block] : live) {
            ASSERT_TRUE(intact(p, block.size, block.fill));
            pool.Free(p);
        }
        EXPECT_EQ(pool.CheckConsistency(), "");
        EXPECT_EQ(pool.FreeBlocks(), 1) << "everything merges back into one block";
    }
}

// The dump, the free-memory figures and the reset walk or rewrite a pool
// that another thread may be changing: each holds the pool lock.
TEST(PoolLock, FiguresAndDumpsWhileAnotherThreadAllocates)
{
    std::vector<uint64_t> storage(65536);
    BkMemoryManager pool;
    pool.Init(storage.data(), storage.size() * 8);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::mt19937 rng(7);
        std::vector<void*> held;
        for (int i = 0; i < 200000; ++i) {
            // An empty list forces a malloc, which also keeps the modulo in the other branch from
            // dividing by zero; a list of 64 forces a free.
            if (held.size() < 64 && (held.empty() || rng() % 2)) {
                if (void* p = pool.Malloc(rng() % 2000))
                    held.push_back(p);
            } else {
                const size_t k = rng() % held.size();
                pool.Free(held[k]);
                // Fills the gap with the last pointer and shortens the list, which also works when
                // k is the last index.
                held[k] = held.back();
                held.pop_back();
            }
        }
        for (void* p : held)
            pool.Free(p);
        done = true;
    });
    // The dumps below would otherwise flood the test output.
    testing::internal::CaptureStdout();
    int64_t walks = 0;
    bool sane = true;
    while (!done && sane) {
        const int32_t total = pool.TotalFreeMem();
        const int32_t biggest = pool.FreeMem();
        // The signs are tested first, because a negative figure cast to size_t would become a huge
        // number.
        sane = total >= 0 && biggest >= 0 && size_t(total) <= storage.size() * 8 &&
               size_t(biggest) <= storage.size() * 8;
        if (++walks % 64 == 0)
            pool.DumpBlocks(true);
    }
    testing::internal::GetCapturedStdout();
    // Joined before the checks, so that the consistency walk sees a pool at rest, and because
    // destroying a thread that is still joinable ends the program.
    writer.join();
    EXPECT_TRUE(sane) << "a free-memory figure was read from a list being changed";
    EXPECT_EQ(pool.CheckConsistency(), "");
}

TEST(PoolLock, ScriptPoolResetWhileAnotherThreadReadsIt)
{
    std::atomic<bool> done{false};
    std::atomic<bool> sane{true};
    std::thread reader([&] {
        const size_t bytes = size_t(BkScriptPool().Top() - BkScriptPool().Bottom());
        // One comparison covers both kinds of bad figure, since a negative one turns into a huge
        // size_t.
        while (!done)
            if (size_t(BkScriptPool().TotalFreeMem()) > bytes)
                sane = false;
    });
    for (int i = 0; i < 5000; ++i) {
        // Sizes run from 9000 to 30000, all beyond the small blocks, so each request changes the
        // free list. The pointers are dropped because the reset discards the blocks.
        for (int k = 0; k < 8; ++k)
            BkPythonMalloc(size_t(k) * 3000 + 9000);
        BkResetPythonMemory();
    }
    done = true;
    reader.join();
    EXPECT_TRUE(sane);
    EXPECT_EQ(BkScriptPool().CheckConsistency(), "");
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
    // Counted while w is still live, so that its release shows as exactly one block fewer.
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
    // Joined before the pop, so this thread's selector is in force during the whole allocation; a
    // stack shared between threads would have sent the block to the world pool.
    t.join();
    BkPopAllocator();
    EXPECT_FALSE(BkWorldPool().Contains(other));
    BkFree(other);
}

TEST(EngineAllocator, WorldPoolBlocksAreAlignedForAnyObject)
{
    BkPushAllocator(1);
    std::vector<void*> blocks;
    // Four sizes lie beyond the 8192-byte limit and come from the free list, while 8 and 24 come
    // from small blocks, so both sources are checked.
    for (size_t n : {size_t(8200), size_t(8200), size_t(9000), size_t(10008), size_t(8), size_t(24)})
        blocks.push_back(BkMalloc(n));
    auto* object = new long double[600];  // beyond the small blocks
    BkPopAllocator();
    for (void* p : blocks) {
        ASSERT_TRUE(BkWorldPool().Contains(p));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u) << p;
    }
    // Shows that operator new follows the selector just as BkMalloc does.
    EXPECT_TRUE(BkWorldPool().Contains(object));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % alignof(std::max_align_t), 0u);
    delete[] object;
    for (void* p : blocks)
        BkFree(p);
}

// A level load that outgrows the world pool must not end the program in a
// bad_alloc nobody catches: objects then come from the heap, said once.
TEST(EngineAllocator, NewFallsBackToHeapWhenWorldPoolIsFull)
{
    std::vector<void*> filler;
    // Reserved up front so that recording a pointer allocates nothing while the pool is being
    // filled.
    filler.reserve(1u << 16);
    // Takes each size until it is refused, then halves it down to 16 bytes, so that even small
    // gaps are used up.
    for (size_t chunk = size_t(1) << 20; chunk >= 16; chunk /= 2)
        while (void* p = BkWorldPool().Malloc(chunk))
            filler.push_back(p);
    ASSERT_LT(filler.size(), filler.capacity());
    testing::internal::CaptureStdout();
    BkPushAllocator(1);
    char* first = nullptr;
    char* second = nullptr;
    EXPECT_NO_THROW(first = new char[100000]);
    EXPECT_NO_THROW(second = new char[3000]);
    const std::string said = testing::internal::GetCapturedStdout();
    BkPopAllocator();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(BkWorldPool().Contains(first));
    first[99999] = 'x';
    // Two objects are created on the full pool, but just one line may appear.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("RW BSP"), std::string::npos) << said;
    delete[] first;  // back to the heap, by address
    delete[] second;
    for (void* p : filler)
        BkWorldPool().Free(p);
    EXPECT_EQ(BkWorldPool().CheckConsistency(), "");
}

TEST(EngineAllocator, CallocZeroesPoolMemory)
{
    BkPushAllocator(1);
    auto* p = static_cast<unsigned char*>(BkMalloc(512));
    // Leaves a pattern behind in the freed block; the calloc of 16 times 32 asks for the same 512
    // bytes and must not hand the pattern back.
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
    // Measured right after a reset, because earlier tests may have left blocks in the shared pool.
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
    // Zero is expected although the 100-byte block is still live, so this line says nothing about
    // use in a summary.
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
    // Nothing has been allocated yet, so the ratios have zero totals beneath them; they must print
    // as 0.00 and 0.000, where an unguarded floating-point 0/0 would give nan.
    pool.PrintStats();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Max fragmentation            : 0.00 per cent\n"), std::string::npos);
    EXPECT_NE(out.find(" 0.000|"), std::string::npos);
    EXPECT_EQ(out.find("nan"), std::string::npos);
}

}  // namespace
