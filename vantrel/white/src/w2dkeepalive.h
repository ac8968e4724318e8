// Keeps a root object alive across calls that may release it: callbacks of
// widgets and menus may close, remove or tear down the very object whose
// operation runs them. The object is held for the scope; when every other
// holder let it go meanwhile, it is deleted on leaving the scope. An object
// nobody held when the scope began (reference count 0) is left as it was.
#pragma once

#include "bkroot.h"

class W2dKeepAlive {
public:
    explicit W2dKeepAlive(BkRoot* object) : m_object(object), m_startCount(object ? object->m_refCount : 0)
    {
        if (m_object)
            BkRefCounted::AddRef(m_object);
    }
    ~W2dKeepAlive()
    {
        if (!m_object)
            return;
        if (--m_object->m_refCount <= 0 && m_startCount > 0)
            delete m_object;
    }
    W2dKeepAlive(const W2dKeepAlive&) = delete;
    W2dKeepAlive& operator=(const W2dKeepAlive&) = delete;

    // True when this scope is the object's last holder: leaving it deletes
    // the object.
    bool IsLastHolder() const { return m_object && m_object->m_refCount == 1 && m_startCount > 0; }

private:
    BkRoot* m_object;
    BkInt32 m_startCount;
};
