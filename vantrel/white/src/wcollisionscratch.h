// Working lists of the collision queries and set walks, one per nesting
// depth: a walk takes the next free list for as long as it runs, so a walk
// started while another one runs never touches the outer one's list, and
// steady calls allocate nothing once the lists have grown.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class WCollisionVolume;

namespace wcollision {

template <class T>
class ScratchStack {
public:
    T& Acquire()
    {
        if (m_depth == m_items.size())
            m_items.push_back(std::make_unique<T>());
        return *m_items[m_depth++];
    }
    void Release() { --m_depth; }

private:
    std::vector<std::unique_ptr<T>> m_items;
    size_t m_depth = 0;
};

template <class T>
class Lease {
public:
    explicit Lease(ScratchStack<T>& stack) : m_stack(stack), m_item(stack.Acquire()) {}
    ~Lease() { m_stack.Release(); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    T& operator*() { return m_item; }
    T* operator->() { return &m_item; }

private:
    ScratchStack<T>& m_stack;
    T& m_item;
};

// The volume lists of the tree walks (set tests, FindVolumeOfAtomic).
ScratchStack<std::vector<WCollisionVolume*>>& VolumeLists();

}  // namespace wcollision
