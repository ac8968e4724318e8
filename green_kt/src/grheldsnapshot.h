// A counted copy of a list of root objects: a walk over it survives any
// change that the objects' operations make to the list they came from (items
// added, removed or released), and none of them dies before the walk ends.
#pragma once

#include "bkroot.h"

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
