// Root objects: the base of every engine and game class, with a static class
// record per class (the system's type information), an intrusive reference
// count, a lazily assigned handle, a load state and a name.
//
// Declaring a class:
//     class W3dNode : public BkRoot {
//         BK_DECLARE_CLASS(W3dNode)
//     public:
//         ...
//     };
// and in its source file:
//     BK_IMPLEMENT_CLASS(W3dNode, BkRoot)
#pragma once

#include "bktypes.h"

class BkStream;

class BkClassRecord {
public:
    BkClassRecord(const char* name, const BkClassRecord* parent);
    ~BkClassRecord();
    BkClassRecord(const BkClassRecord&) = delete;
    BkClassRecord& operator=(const BkClassRecord&) = delete;

    const char* Name() const { return m_name; }
    const BkClassRecord* Parent() const { return m_parent; }
    // 1 when this record is `other` or one of its descendants.
    bool IsA(const BkClassRecord* other) const;

private:
    char* m_name;
    const BkClassRecord* m_parent;
};

#define BK_DECLARE_CLASS(Class)                                             \
public:                                                                     \
    static BkClassRecord s_classRecord;                                     \
    const BkClassRecord* GetClassRecord() const override { return &s_classRecord; }

#define BK_IMPLEMENT_CLASS(Class, Parent) \
    BkClassRecord Class::s_classRecord(#Class, &Parent::s_classRecord);

class BkRoot {
public:
    static BkClassRecord s_classRecord;

    BkRoot() = default;
    BkRoot(const BkRoot&) = delete;
    BkRoot& operator=(const BkRoot&) = delete;

    // Slot order of the operation table.
    virtual const BkClassRecord* GetClassRecord() const { return &s_classRecord; }
    virtual ~BkRoot();
    virtual BkInt32 CloneInto(BkRoot* target);
    virtual BkInt32 Load(BkStream* stream);
    virtual BkInt32 Save(BkStream* stream);
    virtual BkInt32 LoadResource(BkStream* stream, const char* resourceId);
    virtual BkInt32 SaveResource(BkStream* stream);
    virtual BkString GetTypeTag() const;
    // Run by BkRefCounted::Release when the last counted reference goes,
    // before any destructor: the object is still whole, so what it lets go
    // of (script objects whose finalisers call back into the engine) finds
    // it intact. References taken and dropped meanwhile do not delete it
    // under the call; one still held afterwards keeps it alive, and the next
    // last release runs this again.
    virtual void Dispose() {}

    static BkInt32 IsKindOf(const BkRoot* object, const BkClassRecord* record);

    BkInt32 m_refCount = 0;
    BkInt32 m_handle = 0;
    BkInt32 m_loadState = 0;  // 1 loading, 2 loaded
    BkString m_name;
    BkInt32 m_extra = 0;
};

// Kind test by class: BkIsKindOf<W3dNode>(obj).
template <class T>
inline bool BkIsKindOf(const BkRoot* object)
{
    return BkRoot::IsKindOf(object, &T::s_classRecord) != 0;
}

// Checked downcast through the class records: null when the object is not a T.
template <class T>
inline T* BkCast(BkRoot* object)
{
    return BkIsKindOf<T>(object) ? static_cast<T*>(object) : nullptr;
}

namespace BkRefCounted {
inline void AddRef(BkRoot* object) { ++object->m_refCount; }
// Count minus one; at 0 or below the object is disposed of (Dispose), then
// deleted unless the disposal left it held.
void Release(BkRoot* object);
}  // namespace BkRefCounted

// Returns the object when it is loaded (state 2); otherwise deletes it and returns null.
BkRoot* BkKeepIfLoaded(BkRoot* object);
