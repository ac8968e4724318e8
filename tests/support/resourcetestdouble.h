// Test doubles of the resource types. ScopedResourceType puts a factory of
// the test's choosing in place of a tag's (any of the tags the modules
// register) and restores the original when it goes; FakeResource is a
// resource class that records how it is loaded, copied and saved, and can be
// told to fail.
#pragma once

#include "bkroot.h"
#include "bkstream.h"
#include "resourcemanager.h"

#include <string>

namespace bktest {

class ScopedResourceType {
public:
    ScopedResourceType(const char* tag, BkResourceCreate create) : m_tag(tag)
    {
        m_previous = ResourceManager::Instance()->ReplaceType(tag, create);
    }
    ~ScopedResourceType() { ResourceManager::Instance()->ReplaceType(m_tag.c_str(), m_previous); }
    ScopedResourceType(const ScopedResourceType&) = delete;
    ScopedResourceType& operator=(const ScopedResourceType&) = delete;

private:
    std::string m_tag;
    BkResourceCreate m_previous = nullptr;
};

// Loads the whole file as its bytes; saves them back. The counters and
// switches are shared by all instances and reset by Reset().
class FakeResource : public BkRoot {
public:
    static inline BkClassRecord s_classRecord{"FakeResource", &BkRoot::s_classRecord};
    const BkClassRecord* GetClassRecord() const override { return &s_classRecord; }

    static inline int loads = 0;
    static inline int clones = 0;
    static inline bool failLoad = false;
    static inline bool failClone = false;
    // Saving writes this many bytes and then fails (-1: no failure).
    static inline int failSaveAfter = -1;

    static void Reset()
    {
        loads = clones = 0;
        failLoad = failClone = false;
        failSaveAfter = -1;
    }
    static BkRoot* Create() { return new FakeResource(); }

    BkInt32 LoadResource(BkStream* stream, const char*) override
    {
        ++loads;
        char c;
        while (stream->ReadByte(c))
            bytes.push_back(c);
        return failLoad ? 0 : 1;
    }
    BkInt32 CloneInto(BkRoot* target) override
    {
        ++clones;
        if (failClone)
            return 0;
        static_cast<FakeResource*>(target)->bytes = bytes;
        return 1;
    }
    BkInt32 SaveResource(BkStream* stream) override
    {
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (failSaveAfter >= 0 && int(i) == failSaveAfter)
                return 0;
            if (!stream->WriteByte(bytes[i]))
                return 0;
        }
        return failSaveAfter >= 0 ? 0 : 1;
    }
    BkString GetTypeTag() const override { return "FAKE"; }

    std::string bytes;
};

}  // namespace bktest
