// Animation resource libraries: caches in front of the resource manager that
// map a resource ID to one loaded resource of one type (skeletons "SKL",
// animations "ANM", models "MDL"), each held with one reference and handed
// out by ID until the library is cleared. The library set routes an ID to
// the library of its type tag and keeps every other resource itself.
//
// The three libraries are singletons made at the front end's start-up (or by
// the set's constructor when missing); each registers its deletion in the
// exit list. A failed load is not remembered: the next request tries again.
#pragma once

#include "bkcallbacks.h"
#include "bkroot.h"

#include <functional>
#include <string_view>
#include <unordered_map>

class RdResourceDictionary : public BkRoot {
public:
    RdResourceDictionary();
    // Releases every held resource.
    ~RdResourceDictionary() override;

    // The entry's slot for the ID (the caller reads the resource from it), or
    // null when the ID is absent.
    virtual BkRoot** Find(const BkString& id);
    // The resource for the ID, loaded and stored when absent; null when the
    // ID's type tag is not the held tag (a dictionary that holds any tag
    // checks none) or the load fails. No reference is added for the caller.
    virtual BkRoot* Acquire(const BkString& id);
    // 0 when absent; otherwise releases the resource, erases the entry, 1.
    virtual BkInt32 Remove(const BkString& id);
    // Releases every resource and empties the dictionary.
    virtual void Clear();
    // The type tag of the resources held; empty for one that holds any.
    virtual BkString GetHeldTypeTag() const;
    // Acquire by default.
    virtual BkRoot* Add(const BkString& id);
    // Stores the resource (one reference taken) unless the ID is present;
    // the entry's slot.
    virtual BkRoot** Insert(const BkString& id, BkRoot* resource);
    // The resource manager's fully loaded resource for the ID, or null.
    virtual BkRoot* Load(const BkString& id);

    size_t Count() const { return m_entries.size(); }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<BkString, BkRoot*, Hash, std::equal_to<>> m_entries;
};

// A dictionary singleton: Instance creates it on first call (registering its
// deletion in the exit list), Get only reads, DestroyInstance deletes it and
// clears the pointer (a later Instance creates a new one).
template <class Self>
class RdLibrarySingleton : public RdResourceDictionary {
public:
    static Self* Instance()
    {
        if (!s_instance) {
            s_instance = new Self();
            if (ExitCallbackList* exits = ExitCallbackList::Instance())
                exits->Add(&DestroyInstance);
        }
        return s_instance;
    }
    static Self* Get() { return s_instance; }
    static void DestroyInstance()
    {
        Self* library = s_instance;
        s_instance = nullptr;
        delete library;
    }

private:
    static inline Self* s_instance = nullptr;
};

class RdSkeletonLibrary : public RdLibrarySingleton<RdSkeletonLibrary> {
public:
    BkString GetHeldTypeTag() const override;
};

class RdAnimLibrary : public RdLibrarySingleton<RdAnimLibrary> {
public:
    BkString GetHeldTypeTag() const override;
};

class RdModelLibrary : public RdLibrarySingleton<RdModelLibrary> {
public:
    BkString GetHeldTypeTag() const override;
};

class RdResourceLibrarySet : public RdLibrarySingleton<RdResourceLibrarySet> {
public:
    // Creates the animation, model and skeleton libraries that do not exist
    // yet, in this order.
    RdResourceLibrarySet();

    // Routes the ID to the animation, model or skeleton library whose tag
    // equals the ID's type tag (asked in this order); any other ID is
    // acquired into the set itself.
    BkRoot* Add(const BkString& id) override;
};

// Start-up: creates the animation, model and skeleton libraries that do not
// exist yet, in this order.
void RdCreateResourceLibraries();
