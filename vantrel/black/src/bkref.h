// Two-word references {object, handle} to root objects, tested before use
// because the object may be gone.
#pragma once

#include "bktypes.h"

class BkRoot;

class BkRef {
public:
    BkRef() = default;
    explicit BkRef(BkRoot* object);
    BkRef(const BkRef& other);
    BkRef& operator=(const BkRef& other);
    ~BkRef() { Release(); }

    void Assign(BkRoot* object);
    // 1 when the object still exists; otherwise releases and clears the reference.
    BkInt32 IsValid();
    void Release();

    BkRoot* Object() const { return m_object; }
    BkInt32 Handle() const { return m_handle; }
    // The object when it still exists, else null (clearing the reference).
    BkRoot* Get() { return IsValid() ? m_object : nullptr; }

private:
    BkRoot* m_object = nullptr;
    BkInt32 m_handle = 0;
};

// 1 when the reference's handle names a live object; no side effect.
BkInt32 BkHandleIsValid(const BkRef& ref);

class BkResourceRef {
public:
    BkString m_resourceId;
    BkRef m_ref;
};
