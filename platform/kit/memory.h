// Every allocation of the kit goes through the memory functions given to
// kit::Init (the engine passes its own allocator); before that, and when none
// are given, the C library's malloc family.
#pragma once

#include <cstddef>
#include <new>

namespace kit {

struct MemoryFunctions {
    void* (*alloc)(size_t bytes) = nullptr;
    void (*free)(void* p) = nullptr;
    void* (*realloc)(void* p, size_t bytes) = nullptr;      // optional
    void* (*calloc)(size_t count, size_t size) = nullptr;   // optional
};

void* Malloc(size_t bytes);
void Free(void* p);
void* Realloc(void* p, size_t bytes);
void* Calloc(size_t count, size_t size);

// Base of the kit's object classes: `new (std::nothrow) T` allocates through the
// kit's memory functions and answers null when they fail.
struct Allocated {
    static void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return Malloc(bytes); }
    static void operator delete(void* p) noexcept { Free(p); }
    static void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
};

// A standard allocator over the kit's memory functions, for the kit's own
// containers.
template <class T>
struct Allocator {
    using value_type = T;
    Allocator() = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept {}
    T* allocate(size_t n)
    {
        void* p = Malloc(n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { Free(p); }
    template <class U>
    bool operator==(const Allocator<U>&) const noexcept { return true; }
};

}  // namespace kit
