// A counted copy of a list of root objects: a walk over it survives any
// change that the objects' operations make to the list they came from (items
// added, removed or released), and none of them dies before the walk ends.
#pragma once

#include "bkroot.h"

#include <algorithm>
#include <vector>

template <class T>
class GrHeldSnapshot {
public:
    explicit GrHeldSnapshot(const std::vector<T*>& objects) : m_objects(objects)
    {
        for (T* object : m_objects)
            BkRefCounted::AddRef(object);
    }
    ~GrHeldSnapshot()
    {
        for (T* object : m_objects)
            BkRefCounted::Release(object);
    }
    GrHeldSnapshot(const GrHeldSnapshot&) = delete;
    GrHeldSnapshot& operator=(const GrHeldSnapshot&) = delete;

    const std::vector<T*>& Objects() const { return m_objects; }
    auto begin() const { return m_objects.begin(); }
    auto end() const { return m_objects.end(); }

private:
    std::vector<T*> m_objects;
};

// Runs `operation` on every object of `list` over a held copy, skipping the
// objects that an earlier operation of the same walk took out of the list.
template <class T, class Operation>
void GrForEachListed(const std::vector<T*>& list, Operation operation)
{
    GrHeldSnapshot<T> snapshot(list);
    for (T* object : snapshot)
        if (std::find(list.begin(), list.end(), object) != list.end())
            operation(object);
}
