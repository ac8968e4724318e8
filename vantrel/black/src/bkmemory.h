// The engine allocator: the run-time heap by default, the world pool while the
// calling thread's allocator-selector stack has a non-zero top, and the script
// pool that is the embedded interpreter's whole heap.
#pragma once

#include "bktypes.h"

#include <cstddef>

class BkMemoryManager;

void* BkMalloc(size_t size);
void* BkCalloc(size_t count, size_t size);
void BkFree(void* p);
void* BkRealloc(void* p, size_t size);

void BkPushAllocator(BkInt32 selector);
void BkPopAllocator();
// Depth of the calling thread's selector stack.
int BkAllocatorDepth();

// The script pool's blocks are 16-byte aligned, as the C library's are. Frees
// and reallocations of addresses outside the pool (after its release at exit)
// are ignored.
void* BkPythonMalloc(size_t size);
void* BkPythonRealloc(void* p, size_t size);
void BkPythonFree(void* p);
// Discards every script allocation at once and re-initialises the script pool,
// unless the pool is pinned: then only its statistics are reset.
void BkResetPythonMemory();
// Pins the script pool for the rest of the process: the embedded interpreter
// keeps state in it that outlives any stage (and even its own finalisation),
// so from its first start no reset may wipe the pool under it.
void BkPinPythonMemory();
BkBool BkPythonMemoryPinned();

// Takes both pool buffers from the heap; 0 when one cannot be had.
BkInt32 BkInitMemoryManagers(size_t firstSize, size_t scriptPoolSize, size_t worldPoolSize);

// kind: 0 all, 1 heap, 2 script pool, 3 world pool.
void BkDumpMemory(BkInt32 kind, BkBool summaryOnly);

BkMemoryManager& BkScriptPool();
BkMemoryManager& BkWorldPool();

// Pool sizes: VANTREL_SCRIPT_POOL_SIZE and VANTREL_WORLD_POOL_SIZE in the
// process environment (bytes), read once before the pools are made.
size_t BkDefaultScriptPoolSize();
size_t BkDefaultWorldPoolSize();
