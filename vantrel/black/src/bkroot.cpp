/*
 * Implements the class records, the default operations and the lifetime of root objects. Kind
 * tests climb the chain of parent records and compare addresses, not names. Release lets Dispose
 * run on the whole object before the destructor, and the destructor then invalidates the handle,
 * which is how outstanding references learn that the object is gone.
 */
#include "bkroot.h"

#include "bkhandletable.h"
#include "bklink.h"
#include "bkmemory.h"

#include <cstring>

BK_LINK_HOOK(bkroot)

BkClassRecord BkRoot::s_classRecord("BkRoot", nullptr);

BkClassRecord::BkClassRecord(const char* name, const BkClassRecord* parent)
    : m_name(nullptr), m_parent(parent)
{
    size_t n = std::strlen(name);
    // The record owns a copy of the name; m_name stays null when the allocation fails.
    m_name = static_cast<char*>(BkMalloc(n + 1));
    if (m_name)
        std::memcpy(m_name, name, n + 1);
}

BkClassRecord::~BkClassRecord()
{
    BkFree(m_name);
    m_name = nullptr;
}

bool BkClassRecord::IsA(const BkClassRecord* other) const
{
    for (const BkClassRecord* r = this; r; r = r->m_parent)
        if (r == other)
            return true;
    return false;
}

BkRoot::~BkRoot()
{
    // Objects that were never given a handle skip the table.
    if (m_handle)
        BkHandleTable::Instance()->Invalidate(m_handle);
}

BkInt32 BkRoot::CloneInto(BkRoot*) { return 0; }
BkInt32 BkRoot::Load(BkStream*) { return 0; }
BkInt32 BkRoot::Save(BkStream*) { return 0; }
BkInt32 BkRoot::LoadResource(BkStream*, const char*) { return 0; }
BkInt32 BkRoot::SaveResource(BkStream*) { return 0; }
BkString BkRoot::GetTypeTag() const { return BkString(); }

BkInt32 BkRoot::IsKindOf(const BkRoot* object, const BkClassRecord* record)
{
    if (!object)
        return 0;
    return object->GetClassRecord()->IsA(record) ? 1 : 0;
}

void BkRefCounted::Release(BkRoot* object)
{
    if (!object || --object->m_refCount > 0)
        return;
    // The disposal holds the object for its length (a count of 0 or below
    // is kept aside and given back after).
    const BkInt32 left = object->m_refCount;
    // With a count of 1, a reference taken and dropped inside Dispose goes 1, 2, 1 and does not
    // start a second disposal.
    object->m_refCount = 1;
    object->Dispose();
    // Takes the temporary 1 off again. With left = 0 and one reference kept by Dispose, the count
    // is 2 + 0 - 1 = 1 and the object lives on.
    object->m_refCount += left - 1;
    if (object->m_refCount <= 0)
        delete object;
}

BkRoot* BkKeepIfLoaded(BkRoot* object)
{
    if (!object)
        return nullptr;
    if (object->m_loadState == 2)
        return object;
    // Deletes directly, without looking at the count or running Dispose, so nobody else may hold
    // the object.
    delete object;
    return nullptr;
}
