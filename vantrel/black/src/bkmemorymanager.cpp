/*
 * Carves one buffer into blocks, each headed by 8 bytes: a size word with two flag bits, then the
 * allocated marker or, while free, the next-free link. Requests up to 8192 bytes try the bitmap
 * area first if the pool has one; whatever it cannot serve comes from the free list. Freeing
 * merges a block with its free neighbours, so no two free blocks lie side by side, and the flag
 * handling relies on that. Init must come first. The lock is not recursive, so code already
 * holding it calls the Locked variants.
 */
#include "bkmemorymanager.h"

#include "bklink.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

BK_LINK_HOOK(bkmemorymanager)

namespace {
// The one lock shared by every pool: the sound thread allocates too.
// Constant-initialised, so it exists before any static constructor allocates.
constinit std::mutex g_poolLock;
std::mutex& PoolLock() { return g_poolLock; }

int FloorLog2(size_t n)
{
    int l = 0;
    while (n > 1) {
        n >>= 1;
        ++l;
    }
    return l;
}

int CeilLog2(size_t n)
{
    int l = FloorLog2(n);
    return (size_t(1) << l) < n ? l + 1 : l;
}
}  // namespace

// Sizes below 16 share class 0, 16 to 31 fall in class 1, 100 in class 3, and everything from 2^27
// up in class 24.
int BkMemoryManager::SizeClass(size_t n)
{
    int l = n == 0 ? 0 : FloorLog2(n);
    if (l <= 3)
        return 0;
    if (l <= 27)
        return l - 3;
    return 24;
}

// Block size for a request: at least 8 data bytes plus the header, rounded up to the alignment.
// With alignment 16, 30 becomes 38 and then 48. The minimum of 16 just holds the size, two links
// and boundary tag of a free block. A result too big for the size field gives 0, which callers
// treat as unservable.
uint32_t BkMemoryManager::Needed(size_t n) const
{
    size_t need = (n < 8 ? 8 : n) + 8;
    need = (need + m_alignMask) & ~size_t(m_alignMask);
    return need > kSizeMask ? 0 : uint32_t(need);
}

// Leaves the links to the caller. The size repeated in the last word lets FreeLocked step back
// from the following block to this one. That following block, or the sentinel, must already have
// its header, since its flag is set in place.
void BkMemoryManager::WriteFree(uint8_t* b, uint32_t size)
{
    Word(b, 0) = size | kFreeBit;  // the block before a free block is never free
    Word(b + size - 4, 0) = size;
    uint8_t* next = b + size;
    Word(next, 0) |= kPrevFreeBit;
}

// The buffer stays the caller's; the manager never frees it.
void BkMemoryManager::Init(void* buffer, size_t size, uint32_t alignment)
{
    std::lock_guard<std::mutex> lock(PoolLock());
    InitLocked(buffer, size, alignment);
}

// Every address handed out before becomes invalid. The bounds are passed by value, so InitLocked
// can clear the members first.
void BkMemoryManager::Reset()
{
    std::lock_guard<std::mutex> lock(PoolLock());
    InitLocked(m_bottom, size_t(m_top - m_bottom), m_alignMask + 1);
}

void BkMemoryManager::InitLocked(void* buffer, size_t size, uint32_t alignment)
{
    // Rounds the alignment up to a power of two, as the mask arithmetic needs: 12 becomes 16.
    uint32_t a = 8;
    while (a < alignment)
        a <<= 1;
    m_alignMask = a - 1;

    m_allocated = m_normalCount = m_normalMisses = m_alignCount = m_alignMisses = 0;
    m_smallCount = m_smallMisses = m_peakFree = m_peakAllocated = 0;
    std::memset(m_histogram, 0, sizeof(m_histogram));
    std::memset(m_smallBitmaps, 0, sizeof(m_smallBitmaps));
    m_smallStart = m_smallEnd = nullptr;
    m_bottom = m_top = m_first = m_freeHead = m_sentinel = m_biggest = nullptr;
    m_freeCount = 0;
    m_biggestSize = 0;
    m_freeBytes = m_lowestFree = 0;
    if (!buffer || size < 256)
        return;  // a manager without a buffer serves nothing
    m_bottom = static_cast<uint8_t*>(buffer);
    m_top = m_bottom + size;

    // First block: data 32-byte aligned.
    uintptr_t data = (reinterpret_cast<uintptr_t>(m_bottom) + 8 + 31) & ~uintptr_t(31);
    m_first = reinterpret_cast<uint8_t*>(data - 8);
    // End sentinel at the last position of the block grid (whole alignment
    // steps from the first block) at least 16 bytes before the end, so every
    // block size is a multiple of the alignment and every data address aligned.
    m_sentinel = m_first + ((size_t(m_top - m_first) - 16) & ~size_t(m_alignMask));
    // The sentinel looks like an allocated block, so merging stops at it. Its header has to be in
    // place before WriteFree sets the previous-free flag in it.
    Word(m_sentinel, 0) = 16;
    Word(m_sentinel, 1) = kAllocatedMarker;

    uint32_t freeSize = uint32_t(m_sentinel - m_first);
    WriteFree(m_first, freeSize);
    SetNextFree(m_first, nullptr);
    SetPrevFree(m_first, nullptr);
    m_freeHead = m_first;
    m_freeCount = 1;
    m_biggest = m_first;
    m_biggestSize = freeSize;
    m_freeBytes = int32_t(freeSize);
    m_lowestFree = m_freeBytes;

    // The small area is itself an ordinary block from the free list, so it counts as one allocated
    // block and one normal malloc.
    if (size > 1048576) {
        m_smallStart = static_cast<uint8_t*>(MallocLocked(kSmallAreaSize));
        if (m_smallStart) {
            m_smallEnd = m_smallStart + kSmallAreaSize;
            for (int level = 0; level < kSmallLevels; ++level) {
                // Each level splits its 16384 bytes evenly: 256 blocks of 64 bytes at level 0,
                // down to 2 of 8192 at level 7. A set bit means free, and a word's highest bit
                // stands for its lowest address.
                uint32_t blocks = kSmallLevelSize / (64u << level);
                for (uint32_t i = 0; i < blocks; ++i)
                    m_smallBitmaps[level][i / 32] |= 0x80000000u >> (i % 32);
            }
        }
    }
}

void BkMemoryManager::ResetStatistics()
{
    std::lock_guard<std::mutex> lock(PoolLock());
    m_normalCount = m_normalMisses = m_alignCount = m_alignMisses = 0;
    m_smallCount = m_smallMisses = 0;
    // The peaks restart from the present state, not from 0, because the blocks carry over.
    m_peakFree = m_freeCount;
    m_peakAllocated = m_allocated;
    m_lowestFree = m_freeBytes;
    std::memset(m_histogram, 0, sizeof(m_histogram));
}

// Changes the links only; the caller adjusts m_freeCount, the flags and m_biggest.
void BkMemoryManager::Unlink(uint8_t* b)
{
    uint8_t* n = NextFree(b);
    uint8_t* p = PrevFree(b);
    if (p)
        SetNextFree(p, n);
    else
        m_freeHead = n;
    if (n)
        SetPrevFree(n, p);
}

// Used to let a block take over another's place, so m_freeCount stays as it is.
void BkMemoryManager::Relink(uint8_t* newBlock, uint8_t* p, uint8_t* n)
{
    SetNextFree(newBlock, n);
    SetPrevFree(newBlock, p);
    if (p)
        SetNextFree(p, newBlock);
    else
        m_freeHead = newBlock;
    if (n)
        SetPrevFree(n, newBlock);
}

void BkMemoryManager::PushFront(uint8_t* b)
{
    SetNextFree(b, m_freeHead);
    SetPrevFree(b, nullptr);
    if (m_freeHead)
        SetPrevFree(m_freeHead, b);
    m_freeHead = b;
}

// Walks the whole list, so it runs only when the biggest block was used or cut, and after any
// remainder is linked in.
void BkMemoryManager::FindBiggest()
{
    m_biggest = nullptr;
    m_biggestSize = 0;
    for (uint8_t* b = m_freeHead; b; b = NextFree(b)) {
        if (SizeOf(b) > m_biggestSize) {
            m_biggest = b;
            m_biggestSize = SizeOf(b);
        }
    }
}

void BkMemoryManager::NoteAllocated()
{
    ++m_allocated;
    if (m_allocated > m_peakAllocated)
        m_peakAllocated = m_allocated;
}

// Picks the level of the next power of two: 100 bytes gives level 1 (128). A full level does not
// fall back on a larger one; null sends MallocLocked on to the free list.
void* BkMemoryManager::SmallMalloc(size_t n)
{
    int level = CeilLog2(n) - 6;
    if (level < 0)
        level = 0;
    uint32_t blocks = kSmallLevelSize / (64u << level);
    uint32_t words = (blocks + 31) / 32;
    for (uint32_t w = 0; w < words; ++w) {
        uint32_t bits = m_smallBitmaps[level][w];
        if (!bits)
            continue;
        // Bit 31 is the word's first block, so this hands out the lowest free address. Bit 29 in
        // word 1 is index 34.
        int bit = 31 - __builtin_clz(bits);  // highest set bit
        m_smallBitmaps[level][w] &= ~(1u << bit);
        uint32_t index = w * 32 + uint32_t(31 - bit);
        ++m_smallCount;
        NoteAllocated();
        return m_smallStart + level * kSmallLevelSize + index * (64u << level);
    }
    ++m_smallMisses;
    return nullptr;
}

// Small blocks have no header, so level and index come from the address alone: offset 16640 is
// level 1, then 256 / 128 gives index 2.
void BkMemoryManager::SmallFree(void* p)
{
    uint32_t off = uint32_t(static_cast<uint8_t*>(p) - m_smallStart);
    uint32_t level = off / kSmallLevelSize;
    uint32_t index = (off % kSmallLevelSize) / (64u << level);
    m_smallBitmaps[level][index / 32] |= 0x80000000u >> (index % 32);
    --m_allocated;
}

void* BkMemoryManager::Malloc(size_t n)
{
    std::lock_guard<std::mutex> lock(PoolLock());
    return MallocLocked(n);
}

void* BkMemoryManager::MallocLocked(size_t n)
{
    ++m_histogram[SizeClass(n)];
    if (m_smallStart && n <= kSmallMaxRequest) {
        if (void* p = SmallMalloc(n))
            return p;
    }
    uint32_t need = Needed(n);

    uint8_t* best = nullptr;
    uint32_t bestSize = 0xFFFFFFFFu;
    int32_t counter = 0;
    // Best fit with a bounded search: each better fit moves the counter halfway to the list's
    // length. With 100 free blocks and a first fit at position 10 it goes to 55, leaving at most
    // 44 more visits. While nothing fits, the whole list is searched.
    for (uint8_t* b = m_freeHead; b && counter < m_freeCount; b = NextFree(b), ++counter) {
        uint32_t s = SizeOf(b);
        if (need && s >= need && s < bestSize) {
            counter = (counter + m_freeCount) / 2;
            best = b;
            bestSize = s;
        }
    }
    if (!best) {
        ++m_normalMisses;
        return nullptr;
    }

    bool wasBiggest = m_biggest == best;
    // A remainder under 24 bytes stays inside the allocation: a need of 48 met by a free block of
    // 64 hands out all 64, and m_freeBytes drops by 64.
    if (bestSize - need < kMinSplit) {
        Unlink(best);
        --m_freeCount;
        Word(best + bestSize, 0) &= ~kPrevFreeBit;
        need = bestSize;
    } else {
        uint8_t* p = PrevFree(best);
        uint8_t* n = NextFree(best);
        uint8_t* rest = best + need;
        WriteFree(rest, bestSize - need);
        Relink(rest, p, n);
    }
    Word(best, 0) = need;  // allocated; the block before it is not free
    if (wasBiggest)
        FindBiggest();

    ++m_normalCount;
    m_freeBytes -= int32_t(need);
    if (m_freeBytes < m_lowestFree)
        m_lowestFree = m_freeBytes;
    NoteAllocated();
    if (m_freeCount > m_peakFree)
        m_peakFree = m_freeCount;
    Word(best, 1) = kAllocatedMarker;
    return best + 8;
}

void BkMemoryManager::Free(void* p)
{
    if (!p)
        return;
    std::lock_guard<std::mutex> lock(PoolLock());
    FreeLocked(p);
}

// Expects the lock held and an address this pool returned. Merges with whichever neighbours are
// free: 32 bytes between free blocks of 48 and 64 become one block of 144 starting at the first.
void BkMemoryManager::FreeLocked(void* p)
{
    if (IsSmallBlock(p)) {
        SmallFree(p);
        return;
    }
    uint8_t* b = static_cast<uint8_t*>(p) - 8;
    uint32_t size = SizeOf(b);
    --m_allocated;
    m_freeBytes += int32_t(size);

    uint8_t* next = b + size;
    bool nextFree = (Word(next, 0) & kFreeBit) != 0;
    uint8_t* merged = b;
    uint32_t mergedSize = size;

    // Only with this flag set is the word before b a boundary tag; otherwise it is the neighbour's
    // data. The block before keeps its place in the list, so only next has to leave it.
    if (Word(b, 0) & kPrevFreeBit) {
        uint32_t prevSize = Word(b - 4, 0);
        uint8_t* prev = b - prevSize;
        merged = prev;
        mergedSize = prevSize + size;
        if (nextFree) {
            mergedSize += SizeOf(next);
            Unlink(next);
            --m_freeCount;
        }
    } else if (nextFree) {
        mergedSize = size + SizeOf(next);
        Relink(b, PrevFree(next), NextFree(next));
    } else {
        PushFront(b);
        ++m_freeCount;
    }
    if (m_freeCount > m_peakFree)
        m_peakFree = m_freeCount;
    WriteFree(merged, mergedSize);
    // m_biggest must not go on pointing at next, now inside the merged block. If the block before
    // was the biggest, the merged one is larger and the first test catches it.
    if (mergedSize > m_biggestSize || m_biggest == next) {
        m_biggest = merged;
        m_biggestSize = mergedSize;
    }
}

// Null goes to Malloc before the lock is taken, as Malloc takes it itself. A size of 0 does not
// free: a small block stays allocated. On failure null comes back and the old block is untouched.
void* BkMemoryManager::Realloc(void* p, size_t n)
{
    if (!p)
        return Malloc(n);
    std::lock_guard<std::mutex> lock(PoolLock());
    // A small block always moves, even when the new size would fit where it is.
    if (IsSmallBlock(p)) {
        uint32_t off = uint32_t(static_cast<uint8_t*>(p) - m_smallStart);
        size_t oldSize = size_t(64u) << (off / kSmallLevelSize);
        void* q = MallocLocked(n);
        if (!q)
            return nullptr;
        std::memcpy(q, p, oldSize < n ? oldSize : n);
        FreeLocked(p);
        return q;
    }
    uint8_t* b = static_cast<uint8_t*>(p) - 8;
    uint32_t size = SizeOf(b);
    uint32_t need = Needed(n);
    if (need == 0)
        return nullptr;
    if (need > size) {
        uint8_t* next = b + size;
        uint32_t extra = need - size;
        // Grows in place from the free block behind. Size 32 needing 48 beside a free 64 takes 16
        // and leaves 48 free; beside a free 32 only 16 would remain, below the split limit, so the
        // block becomes 64.
        if ((Word(next, 0) & kFreeBit) && SizeOf(next) >= extra) {
            uint32_t nsize = SizeOf(next);
            uint32_t remainder = nsize - extra;
            bool wasBiggest = m_biggest == next;
            if (remainder >= kMinSplit) {
                // The links are read before the remainder's header is
                // written: growing by 8 bytes puts that header on the
                // neighbour's previous-free link.
                uint8_t* p = PrevFree(next);
                uint8_t* n = NextFree(next);
                uint8_t* rest = b + need;
                WriteFree(rest, remainder);
                Relink(rest, p, n);
                if (wasBiggest)
                    FindBiggest();
            } else {
                Unlink(next);
                --m_freeCount;
                Word(next + nsize, 0) &= ~kPrevFreeBit;
                need = size + nsize;
                if (wasBiggest)
                    FindBiggest();
            }
            m_freeBytes -= int32_t(need - size);
            if (m_freeBytes < m_lowestFree)
                m_lowestFree = m_freeBytes;
            // Unlike in a fresh allocation, the block before b may be free, so its flag has to
            // survive.
            Word(b, 0) = need | (Word(b, 0) & kPrevFreeBit);
            return p;
        }
        // The old block is freed only after the copy, so both must fit in the pool at once.
        void* q = MallocLocked(n);
        if (!q)
            return nullptr;
        std::memcpy(q, p, size - 8 < n ? size - 8 : n);
        FreeLocked(p);
        return q;
    }
    // Sizes go in steps of at least 8, so a tail of more than 8 has the 16 bytes a free block
    // needs. A leftover of 8 stays in the block.
    if (size - need > 8) {
        // Split off the tail as an allocated block and free it, so it merges with its neighbour.
        uint8_t* tail = b + need;
        Word(tail, 0) = size - need;
        Word(tail, 1) = kAllocatedMarker;
        Word(b, 0) = need | (Word(b, 0) & kPrevFreeBit);
        // Balances the decrement in FreeLocked; b itself is still allocated.
        NoteAllocated();
        FreeLocked(tail + 8);
    }
    return p;
}

// Callers must be done with every small block, since the whole area returns to the free list.
// Later requests of any size come from there until Init or Reset.
void BkMemoryManager::ReleaseSmallBlocks()
{
    std::lock_guard<std::mutex> lock(PoolLock());
    if (!m_smallStart)
        return;
    uint8_t* area = m_smallStart;
    // Cleared before the free, or IsSmallBlock would take the area's own address for its first
    // small block and only set a bit.
    m_smallStart = m_smallEnd = nullptr;
    std::memset(m_smallBitmaps, 0, sizeof(m_smallBitmaps));
    FreeLocked(area);
}

uint32_t BkMemoryManager::BlockSizeOf(const void* p) const
{
    return SizeOf(const_cast<uint8_t*>(static_cast<const uint8_t*>(p)) - 8);
}

int32_t BkMemoryManager::TotalFreeMem() const
{
    std::lock_guard<std::mutex> lock(PoolLock());
    return TotalFreeMemLocked();
}

int32_t BkMemoryManager::FreeMem() const
{
    std::lock_guard<std::mutex> lock(PoolLock());
    return FreeMemLocked();
}

int32_t BkMemoryManager::TotalFreeMemLocked() const
{
    int64_t total = 0;
    for (uint8_t* b = m_freeHead; b; b = NextFree(b))
        total += int64_t(SizeOf(b)) - 8;
    return int32_t(total);
}

int32_t BkMemoryManager::FreeMemLocked() const
{
    return m_biggest ? int32_t(m_biggestSize) - 8 : 0;
}

void BkMemoryManager::DumpBlocks(bool summaryOnly) const
{
    std::lock_guard<std::mutex> lock(PoolLock());
    std::printf("Allocated blocks\n");
    std::printf("----------------\n");
    int32_t count = 0;
    int64_t used = 0, real = 0;
    if (!summaryOnly) {
        // The small area shows as a single block, whatever is in use inside it.
        for (uint8_t* b = m_first; b && b < m_sentinel; b += SizeOf(b)) {
            if (Word(b, 0) & kFreeBit)
                continue;
            std::printf("  %#010" PRIxPTR " - size %#010x\n", reinterpret_cast<uintptr_t>(b + 8), SizeOf(b) - 8);
            ++count;
            used += SizeOf(b) - 8;
            real += SizeOf(b);
        }
    }
    std::printf("\ntotal number of blocks                              = %d\n", count);
    std::printf("mem used (computed)                                 = %d\n", int32_t(used));
    std::printf("real mem used (computed - header size is %03d bytes) = %d\n", 8, int32_t(real));
    std::printf("free mem (as reported by MMGetTotalFreeMem)         = %d\n", TotalFreeMemLocked());
    std::printf("biggest free block (as reported by MMGetFreeMem)    = %d\n\n", FreeMemLocked());
    if (!summaryOnly) {
        std::printf("Free blocks\n");
        std::printf("-----------\n");
        int32_t freeCount = 0;
        for (uint8_t* b = m_freeHead; b; b = NextFree(b)) {
            std::printf("  %#010" PRIxPTR " - size %#010x\n", reinterpret_cast<uintptr_t>(b + 8), SizeOf(b));
            ++freeCount;
        }
        std::printf("total number of free blocks = %d\n", freeCount);
    }
}

void BkMemoryManager::PrintStats() const
{
    std::lock_guard<std::mutex> lock(PoolLock());
    std::printf("     Normal malloc count          : %d \n", m_normalCount);
    std::printf("     Align malloc count           : %d \n", m_alignCount);
    std::printf("     Prealloc malloc count        : %d \n", m_smallCount);
    std::printf("     Normal missed malloc count   : %d \n", m_normalMisses);
    std::printf("     Align missed malloc count    : %d \n", m_alignMisses);
    // Small misses are left out, since each went on to the free list and was counted there as a
    // malloc or a miss.
    std::printf("                         TOTAL    : %d \n",
                m_normalCount + m_alignCount + m_smallCount + m_normalMisses + m_alignMisses);
    std::printf("     Prealloc missed malloc count : %d \n", m_smallMisses);
    std::printf("     Max free block count         : %d \n", m_peakFree);
    double frag = m_peakAllocated ? 200.0 * m_peakFree / m_peakAllocated : 0.0;
    std::printf("     Max fragmentation            : %3.2f per cent\n", frag);
    std::printf("     Unused memory                : %d bytes\n", m_lowestFree);

    int64_t total = 0;
    for (int c = 0; c < 24; ++c)
        total += m_histogram[c];
    for (int i = 0; i < 12; ++i) {
        int64_t row = int64_t(m_histogram[2 * i]) + m_histogram[2 * i + 1];
        // The factor 49.9 keeps the bar index below 50: a share of 0.5 gives 24.95, hence 25
        // dashes, and an empty row still shows one.
        double e = total ? 49.9 * double(row) / double(total) : 0.0;
        std::printf(" %.3f|", e / 49.9);
        char bar[51];
        int whole = int(e);
        for (int j = 0; j < 50; ++j)
            bar[j] = j <= whole ? '-' : ' ';
        bar[50] = 0;
        std::printf("%s", bar);
        if (i == 0)
            std::printf(" 0 - 2^%d ", 5);
        else
            std::printf(" 2^%d - 2^%d ", 2 * i + 3, 2 * i + 5);
        std::printf("\n");
    }
}

std::string BkMemoryManager::CheckConsistency() const
{
    std::lock_guard<std::mutex> lock(PoolLock());
    if (!m_bottom)
        return std::string();
    char why[160];
    auto fail = [&](const char* what, const uint8_t* block) {
        std::snprintf(why, sizeof why, "%s (block at offset %td)", what, block ? block - m_bottom : ptrdiff_t(-1));
        return std::string(why);
    };
    const uint32_t step = m_alignMask + 1;

    // The blocks, first to sentinel.
    int32_t freeBlocks = 0, usedBlocks = 0;
    int64_t freeBytes = 0;
    uint32_t biggest = 0;
    bool previousFree = false;
    uint8_t* b = m_first;
    while (b < m_sentinel) {
        const uint32_t size = SizeOf(b);
        const uint32_t word = Word(b, 0);
        // Checked before stepping: a size of 0 would keep the walk in place forever, and one past
        // the sentinel would lead it out of the pool.
        if (size < 16 || size % step != 0)
            return fail("block size is not a multiple of the alignment of at least 16", b);
        if (size > uint32_t(m_sentinel - b))
            return fail("block runs past the end sentinel", b);
        if (((word & kPrevFreeBit) != 0) != previousFree)
            return fail("previous-free bit disagrees with the block before", b);
        const bool isFree = (word & kFreeBit) != 0;
        if (isFree) {
            if (previousFree)
                return fail("two free blocks side by side", b);
            if (Word(b + size - 4, 0) != size)
                return fail("free block's boundary tag differs from its size", b);
            ++freeBlocks;
            freeBytes += size;
            biggest = size > biggest ? size : biggest;
        } else {
            if (Word(b, 1) != kAllocatedMarker)
                return fail("allocated block lost its marker", b);
            if (reinterpret_cast<uintptr_t>(b + 8) % step != 0)
                return fail("allocated data is not aligned", b);
            ++usedBlocks;
        }
        previousFree = isFree;
        b += size;
    }
    if (b != m_sentinel)
        return fail("blocks do not end at the sentinel", b);
    if (((Word(m_sentinel, 0) & kPrevFreeBit) != 0) != previousFree)
        return fail("sentinel's previous-free bit disagrees with the last block", m_sentinel);

    // The free list: every entry a free block, links both ways, no cycle.
    int32_t listed = 0;
    uint8_t* previous = nullptr;
    for (uint8_t* f = m_freeHead; f; previous = f, f = NextFree(f)) {
        // Ends the walk on a cycle, which would otherwise never reach null.
        if (++listed > freeBlocks)
            return fail("free list holds more entries than there are free blocks", f);
        if (f < m_first || f >= m_sentinel || !(Word(f, 0) & kFreeBit))
            return fail("free list entry is not a free block", f);
        if (PrevFree(f) != previous)
            return fail("free list previous link is wrong", f);
    }
    if (listed != freeBlocks || m_freeCount != freeBlocks)
        return fail("free block count differs from the free list", nullptr);
    if (m_freeBytes != freeBytes)
        return fail("free byte count differs from the free blocks", nullptr);
    // Compares sizes, not addresses, because several blocks may share the biggest size.
    if (m_biggestSize != biggest || (biggest && (!m_biggest || SizeOf(m_biggest) != biggest ||
                                                 !(Word(m_biggest, 0) & kFreeBit))))
        return fail("biggest free block is not the biggest", m_biggest);

    // Small blocks in use count as allocated blocks too.
    int32_t smallUsed = 0;
    if (m_smallStart) {
        for (int level = 0; level < kSmallLevels; ++level) {
            const uint32_t blocks = kSmallLevelSize / (64u << level);
            for (uint32_t w = 0; w * 32 < blocks; ++w) {
                // Clear bits are blocks in use, but level 7 has only 2 valid bits in its word, so
                // the others must not count.
                const uint32_t inWord = blocks - w * 32 < 32 ? blocks - w * 32 : 32;
                smallUsed += int32_t(inWord) - __builtin_popcount(m_smallBitmaps[level][w]);
            }
        }
    }
    // The small area itself is among usedBlocks, as MallocLocked counted it in m_allocated.
    if (m_allocated != usedBlocks + smallUsed)
        return fail("allocated block count differs from the blocks in use", nullptr);
    return std::string();
}
