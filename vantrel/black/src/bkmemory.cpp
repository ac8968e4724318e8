#include "bkmemory.h"

#include "bkcallbacks.h"
#include "bkcommand.h"
#include "bkhandletable.h"
#include "bklink.h"
#include "bkmemorymanager.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

BK_LINK_HOOK(bkmemory)

namespace {

constexpr size_t kDefaultPoolSize = 64u << 20;  // holds the sample game's data on 64-bit
constexpr size_t kMaxPoolSize = 0x0FFFFFF0u;      // block sizes are 28-bit fields

BkMemoryManager g_scriptPool;
BkMemoryManager g_worldPool;
void* g_scriptBuffer = nullptr;
void* g_worldBuffer = nullptr;
bool g_scriptExhaustedSaid = false;
bool g_scriptPinned = false;
// Pool blocks are aligned as malloc's are: the interpreter stores any type in
// script blocks, and world blocks hold C++ objects, which operator new must
// align for any fundamental type.
constexpr uint32_t kScriptAlignment = 16;
constexpr uint32_t kWorldAlignment = 16;
bool g_worldExhaustedSaid = false;
bool g_worldFallbackSaid = false;

// The allocator-selector stack belongs to the thread that pushes: other
// threads (the sound thread) always allocate from the heap.
struct SelectorStack {
    BkInt32* data;
    int size;
    int capacity;
};
thread_local SelectorStack t_selectors = {nullptr, 0, 0};

bool WorldSelected()
{
    return t_selectors.size > 0 && t_selectors.data[t_selectors.size - 1] != 0;
}

size_t PoolSizeFromEnv(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return kDefaultPoolSize;
    char* end = nullptr;
    unsigned long long n = std::strtoull(v, &end, 10);
    if (end == v || n < 2u * 1048576u)
        return kDefaultPoolSize;
    return n > kMaxPoolSize ? kMaxPoolSize : size_t(n);
}

void SayExhausted(bool& said, const char* pool, size_t size)
{
    if (said)
        return;
    said = true;
    std::printf("memory pool %s exhausted (request of %zu bytes); raise its size setting\n", pool, size);
}

void ShutdownMemory()
{
    g_scriptPool.ReleaseSmallBlocks();
    g_worldPool.ReleaseSmallBlocks();
    // Later frees of pool addresses must not reach a released buffer: the pools forget it first.
    void* script = g_scriptBuffer;
    void* world = g_worldBuffer;
    g_scriptPool.Init(nullptr, 0);
    g_worldPool.Init(nullptr, 0);
    g_scriptBuffer = g_worldBuffer = nullptr;
    std::free(script);
    std::free(world);
}

// The first static initialiser of the program: the pools, their release at
// exit, and the handle table, before any other static object.
struct FirstInitialiser {
    FirstInitialiser()
    {
        BkInitMemoryManagers(33554432, BkDefaultScriptPoolSize(), BkDefaultWorldPoolSize());
        std::atexit(ShutdownMemory);
        // Creating the exit list registers its runner after the pools' release,
        // so every clean-up callback runs while the pools still exist.
        ExitCallbackList::Instance();
        BkHandleTable::Instance();
    }
};
__attribute__((init_priority(101))) FirstInitialiser g_firstInitialiser;

}  // namespace

size_t BkDefaultScriptPoolSize() { return PoolSizeFromEnv("VANTREL_SCRIPT_POOL_SIZE"); }
size_t BkDefaultWorldPoolSize() { return PoolSizeFromEnv("VANTREL_WORLD_POOL_SIZE"); }

BkMemoryManager& BkScriptPool() { return g_scriptPool; }
BkMemoryManager& BkWorldPool() { return g_worldPool; }

BkInt32 BkInitMemoryManagers(size_t, size_t scriptPoolSize, size_t worldPoolSize)
{
    void* script = std::malloc(scriptPoolSize);
    void* world = std::malloc(worldPoolSize);
    if (!script || !world) {
        std::free(script);
        std::free(world);
        return 0;
    }
    g_scriptBuffer = script;
    g_worldBuffer = world;
    g_scriptPool.Init(script, scriptPoolSize, kScriptAlignment);
    g_worldPool.Init(world, worldPoolSize, kWorldAlignment);
    return 1;
}

void* BkMalloc(size_t size)
{
    if (WorldSelected()) {
        void* p = g_worldPool.Malloc(size);
        if (!p)
            SayExhausted(g_worldExhaustedSaid, "RW BSP", size);
        return p;
    }
    return std::malloc(size);
}

void* BkCalloc(size_t count, size_t size)
{
    if (WorldSelected()) {
        if (size && count > SIZE_MAX / size)
            return nullptr;
        void* p = BkMalloc(count * size);
        if (p)
            std::memset(p, 0, count * size);
        return p;
    }
    return std::calloc(count, size);
}

void BkFree(void* p)
{
    if (!p)
        return;
    if (g_worldPool.Contains(p))
        g_worldPool.Free(p);
    else
        std::free(p);
}

void* BkRealloc(void* p, size_t size)
{
    if (p && g_worldPool.Contains(p))
        return g_worldPool.Realloc(p, size);
    return std::realloc(p, size);
}

void BkPushAllocator(BkInt32 selector)
{
    SelectorStack& s = t_selectors;
    if (s.size == s.capacity) {
        int cap = s.capacity ? s.capacity * 2 : 16;
        auto* grown = static_cast<BkInt32*>(std::realloc(s.data, sizeof(BkInt32) * size_t(cap)));
        if (!grown)
            std::abort();
        s.data = grown;
        s.capacity = cap;
    }
    s.data[s.size++] = selector;
}

void BkPopAllocator()
{
    if (t_selectors.size > 0)
        --t_selectors.size;
}

int BkAllocatorDepth() { return t_selectors.size; }

void* BkPythonMalloc(size_t size)
{
    void* p = g_scriptPool.Malloc(size);
    if (!p)
        SayExhausted(g_scriptExhaustedSaid, "PYTHON", size);
    return p;
}

void* BkPythonRealloc(void* p, size_t size)
{
    if (p && !g_scriptPool.Contains(p))
        return nullptr;
    void* q = g_scriptPool.Realloc(p, size);
    if (!q)
        SayExhausted(g_scriptExhaustedSaid, "PYTHON", size);
    return q;
}

void BkPythonFree(void* p)
{
    if (p && g_scriptPool.Contains(p))
        g_scriptPool.Free(p);
}

void BkResetPythonMemory()
{
    if (g_scriptPinned) {
        g_scriptPool.ResetStatistics();
        return;
    }
    g_scriptPool.Reset();
}

void BkPinPythonMemory() { g_scriptPinned = true; }
BkBool BkPythonMemoryPinned() { return g_scriptPinned ? 1 : 0; }

namespace {
void DashLine() { std::printf("\n--------------------------------------------------------------\n\n"); }

void DumpPool(const char* heading, const BkMemoryManager& pool, bool summary)
{
    std::printf("%s", heading);
    std::printf("bottom %#010" PRIxPTR "\n", reinterpret_cast<uintptr_t>(pool.Bottom()));
    std::printf("top    %#010" PRIxPTR "\n\n", reinterpret_cast<uintptr_t>(pool.Top()));
    std::printf("memory dump:\n");
    std::printf("------------\n\n");
    pool.DumpBlocks(summary);
    std::printf("\nmemory manager stats:\n");
    std::printf("---------------------\n\n");
    pool.PrintStats();
}
}  // namespace

void BkDumpMemory(BkInt32 kind, BkBool summaryOnly)
{
    DashLine();
    std::printf("start of memory dump\n");
    DashLine();
    if (kind == 0 || kind == 1) {
        std::printf("default memory allocation uses standart heap - no info to dump\n");
        DashLine();
    }
    if (kind == 0 || kind == 2) {
        DumpPool("python memory allocation uses a memory manager\n", g_scriptPool, summaryOnly != 0);
        DashLine();
    }
    if (kind == 0 || kind == 3)
        DumpPool("RW BSP memory allocation uses a memory manager\n", g_worldPool, summaryOnly != 0);
    DashLine();
    std::printf("end of memory dump\n");
    DashLine();
}

BK_COMMAND(CmdDumpMemory, "dumpmemory",
           "dumps memory info. args are: ALL (default) / DEFAULT / PYTHON / RWBSP to select the manager to wiew, "
           "then a filter if needed")
{
    BkInt32 kind = 0;
    if (args.Count() >= 2) {
        const BkString& w = args[1];
        if (w == "ALL")
            kind = 0;
        else if (w == "DEFAULT")
            kind = 1;
        else if (w == "PYTHON")
            kind = 2;
        else if (w == "RWBSP")
            kind = 3;
        else
            return 0;
    }
    BkDumpMemory(kind, args.Count() >= 3 ? 1 : 0);
    return 1;
}

namespace {
// The program's objects come from the engine allocator. Nothing catches a
// failed new in the middle of a level load, so an object the exhausted world
// pool cannot hold comes from the heap instead (one line says so the first
// time); frees go by address, so it is returned to the heap.
void* NewObject(size_t size)
{
    if (size == 0)
        size = 1;
    if (WorldSelected()) {
        if (void* p = g_worldPool.Malloc(size))
            return p;
        if (!g_worldFallbackSaid) {
            g_worldFallbackSaid = true;
            std::printf("memory pool RW BSP exhausted (request of %zu bytes): objects are taken from the heap; "
                        "raise its size setting\n",
                        size);
        }
    }
    return std::malloc(size);
}
}  // namespace

void* operator new(size_t size)
{
    if (void* p = NewObject(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size)
{
    if (void* p = NewObject(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return NewObject(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return NewObject(size); }
void operator delete(void* p) noexcept { BkFree(p); }
void operator delete[](void* p) noexcept { BkFree(p); }
void operator delete(void* p, size_t) noexcept { BkFree(p); }
void operator delete[](void* p, size_t) noexcept { BkFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { BkFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { BkFree(p); }
