// A block allocator over one fixed buffer: boundary-tagged blocks on a free
// list with a bounded best-fit search, plus a bitmap area of small blocks in
// eight size levels for pools larger than 1 MB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class BkMemoryManager {
public:
    static constexpr uint32_t kAllocatedMarker = 0x98765432u;
    static constexpr int kSmallLevels = 8;
    static constexpr uint32_t kSmallAreaSize = 131072;
    static constexpr uint32_t kSmallLevelSize = 16384;
    static constexpr uint32_t kSmallMaxRequest = 8192;
    static constexpr int kHistogramClasses = 25;

    BkMemoryManager() = default;
    BkMemoryManager(const BkMemoryManager&) = delete;
    BkMemoryManager& operator=(const BkMemoryManager&) = delete;

    void Init(void* buffer, size_t size, uint32_t alignment = 8);
    // Releases everything at once: the manager starts again over its buffer
    // with its alignment, under the pool lock.
    void Reset();
    void* Malloc(size_t size);
    void* Realloc(void* p, size_t size);
    void Free(void* p);
    void ReleaseSmallBlocks();
    // Zeroes the counters, peaks and histogram; the blocks stay as they are.
    void ResetStatistics();
    void DumpBlocks(bool summaryOnly) const;
    void PrintStats() const;

    bool Contains(const void* p) const
    {
        return m_bottom && p >= static_cast<const void*>(m_bottom) && p < static_cast<const void*>(m_top);
    }
    uint8_t* Bottom() const { return m_bottom; }
    uint8_t* Top() const { return m_top; }

    // Sum of free block sizes less 8 bytes per free block.
    int32_t TotalFreeMem() const;
    // The biggest free block's size less 8.
    int32_t FreeMem() const;

    // Statistics, read by tests and the dump.
    int32_t AllocatedBlocks() const { return m_allocated; }
    int32_t FreeBlocks() const { return m_freeCount; }
    int32_t NormalMallocs() const { return m_normalCount; }
    int32_t NormalMisses() const { return m_normalMisses; }
    int32_t SmallMallocs() const { return m_smallCount; }
    int32_t SmallMisses() const { return m_smallMisses; }
    int32_t FreeBytes() const { return m_freeBytes; }
    int32_t HistogramCount(int sizeClass) const { return m_histogram[sizeClass]; }
    bool HasSmallBlocks() const { return m_smallStart != nullptr; }
    bool IsSmallBlock(const void* p) const
    {
        return m_smallStart && p >= static_cast<const void*>(m_smallStart) && p < static_cast<const void*>(m_smallEnd);
    }
    // Size in bytes (header included) of the block behind an allocation from the free list.
    uint32_t BlockSizeOf(const void* p) const;

    static int SizeClass(size_t n);

    // Walks the blocks and the free list under the pool lock and returns the
    // first broken invariant (sizes, links, boundary tags, counts, the
    // biggest free block), or an empty string when the pool is sound.
    std::string CheckConsistency() const;

private:
    // Block helpers: free-list links are 32-bit offsets from the buffer bottom.
    static constexpr uint32_t kNull = 0xFFFFFFFFu;
    static constexpr uint32_t kFreeBit = 2;
    static constexpr uint32_t kPrevFreeBit = 1;
    static constexpr uint32_t kSizeMask = 0x0FFFFFFCu;
    static constexpr uint32_t kMinSplit = 24;

    uint32_t& Word(uint8_t* b, int i) const { return reinterpret_cast<uint32_t*>(b)[i]; }
    uint32_t SizeOf(uint8_t* b) const { return Word(b, 0) & kSizeMask; }
    uint32_t Off(uint8_t* b) const { return b ? uint32_t(b - m_bottom) : kNull; }
    uint8_t* At(uint32_t off) const { return off == kNull ? nullptr : m_bottom + off; }
    uint8_t* NextFree(uint8_t* b) const { return At(Word(b, 1)); }
    uint8_t* PrevFree(uint8_t* b) const { return At(Word(b, 2)); }
    void SetNextFree(uint8_t* b, uint8_t* n) { Word(b, 1) = Off(n); }
    void SetPrevFree(uint8_t* b, uint8_t* p) { Word(b, 2) = Off(p); }
    void WriteFree(uint8_t* b, uint32_t size);
    void Unlink(uint8_t* b);
    // Puts newBlock in the free list between p and n (either may be null).
    void Relink(uint8_t* newBlock, uint8_t* p, uint8_t* n);
    void PushFront(uint8_t* b);
    void FindBiggest();
    uint32_t Needed(size_t n) const;
    void InitLocked(void* buffer, size_t size, uint32_t alignment);
    int32_t TotalFreeMemLocked() const;
    int32_t FreeMemLocked() const;
    void* MallocLocked(size_t n);
    void FreeLocked(void* p);
    void* SmallMalloc(size_t n);
    void SmallFree(void* p);
    void NoteAllocated();

    int32_t m_allocated = 0;
    int32_t m_normalCount = 0, m_normalMisses = 0;
    int32_t m_alignCount = 0, m_alignMisses = 0;
    int32_t m_smallCount = 0, m_smallMisses = 0;
    int32_t m_peakFree = 0, m_peakAllocated = 0;
    int32_t m_lowestFree = 0, m_freeBytes = 0;
    int32_t m_histogram[kHistogramClasses] = {};

    uint8_t* m_first = nullptr;
    uint8_t* m_freeHead = nullptr;
    uint8_t* m_sentinel = nullptr;
    uint8_t* m_bottom = nullptr;
    uint8_t* m_top = nullptr;
    uint32_t m_alignMask = 7;
    int32_t m_freeCount = 0;
    uint8_t* m_biggest = nullptr;
    uint32_t m_biggestSize = 0;

    uint8_t* m_smallStart = nullptr;
    uint8_t* m_smallEnd = nullptr;
    uint32_t m_smallBitmaps[kSmallLevels][8] = {};
};
