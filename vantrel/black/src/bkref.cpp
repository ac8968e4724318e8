/*
 * Keeps counted handles to root objects through the shared handle table. A reference that holds a
 * nonzero handle owns one count on it, which it gives back exactly once, on reassignment, on
 * release or when IsValid finds the object gone. The object pointer may dangle, so the handle is
 * what gets tested.
 */
#include "bkref.h"

#include "bkhandletable.h"
#include "bklink.h"
#include "bkroot.h"

BK_LINK_HOOK(bkref)

namespace {
BkInt32 CountedHandle(BkRoot* object)
{
    if (!object)
        return 0;
    BkHandleTable* table = BkHandleTable::Instance();
    // Objects get a handle only when first referenced; 0 means none.
    if (object->m_handle == 0)
        table->Register(object);
    table->AddRef(object->m_handle);
    return object->m_handle;
}
}  // namespace

BkRef::BkRef(BkRoot* object)
{
    m_handle = CountedHandle(object);
    m_object = object;
}

BkRef::BkRef(const BkRef& other) : m_object(other.m_object), m_handle(other.m_handle)
{
    if (m_object)
        BkHandleTable::Instance()->AddRef(m_handle);
}

BkRef& BkRef::operator=(const BkRef& other)
{
    if (this != &other) {
        // The new count is taken before the old one is dropped, so a handle shared by both sides
        // does not reach zero in between.
        if (other.m_object)
            BkHandleTable::Instance()->AddRef(other.m_handle);
        if (m_handle)
            BkHandleTable::Instance()->Release(m_handle);
        m_object = other.m_object;
        m_handle = other.m_handle;
    }
    return *this;
}

void BkRef::Assign(BkRoot* object)
{
    BkInt32 handle = CountedHandle(object);
    if (m_handle)
        BkHandleTable::Instance()->Release(m_handle);
    m_object = object;
    m_handle = handle;
}

BkInt32 BkRef::IsValid()
{
    if (m_handle && BkHandleTable::Instance()->Get(m_handle))
        return 1;
    // The object is gone, but this reference still owns a count on its handle.
    if (m_handle)
        BkHandleTable::Instance()->Release(m_handle);
    m_object = nullptr;
    m_handle = 0;
    return 0;
}

void BkRef::Release()
{
    // For a dead object IsValid has already given the count back, so releasing again here would
    // drop it twice.
    if (IsValid())
        BkHandleTable::Instance()->Release(m_handle);
    m_object = nullptr;
    m_handle = 0;
}

BkInt32 BkHandleIsValid(const BkRef& ref)
{
    return ref.Handle() && BkHandleTable::Instance()->Get(ref.Handle()) ? 1 : 0;
}
