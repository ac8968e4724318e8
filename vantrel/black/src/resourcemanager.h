// The resource manager: game data is named by resource IDs, upper-case names
// whose text after the last '_' is a type tag (ID_LIFE_TEX, LEVEL04_TEST_GRASTAR).
// The manager maps each tag to a factory, each ID to the file that holds it
// (from the description files resource.dat and then locale.dat), loads a
// resource by creating the object and letting it read itself from a file
// stream, and serves later requests for a loaded ID by copying the live
// object (CloneInto) instead of reading the file again.
//
// A class that can be loaded as a resource registers its tag beside its
// definition, in its source file:
//     BK_REGISTER_RESOURCE_TYPE(BkText, "TXT")
// (or BK_REGISTER_RESOURCE_FACTORY(ident, "TAG", createFunction) when the
// object needs more than its default constructor).
#pragma once

#include "bkref.h"
#include "bktypes.h"

#include <cstdint>
#include <functional>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kit {
class StreamIO;
}
class BkRoot;
class BkTokenizer;
struct BkFileRecord;

// Creates a new, empty object of a resource type (null on failure).
using BkResourceCreate = BkRoot* (*)();

class ResourceManager {
public:
    // A factory entry: the create function and three words that only the two
    // extra registration operations fill (nothing reads them).
    struct Factory {
        BkResourceCreate create = nullptr;
        intptr_t word1 = 0;
        intptr_t word2 = 0;
        intptr_t word3 = 0;
    };
    struct Description {
        BkString filePath;
        BkInt32 startOffset = 0;
    };

    // The manager, created on first use (its clean-up runs at exit).
    static ResourceManager* Instance();
    // The manager if it exists, without creating it.
    static ResourceManager* Get();

    ResourceManager();
    virtual ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // Operation table, in slot order.
    virtual void Init();
    // Reads a description file through the pak-aware layer: every line of
    // exactly three tokens whose first token does not begin with '#' sets
    // (ID, file path, start offset). 0 when the file does not open (silently).
    virtual BkInt32 LoadDescriptions(const char* fileName);
    virtual void RegisterTypeEx(const char* tag, BkResourceCreate create, intptr_t a, intptr_t b);
    virtual void RegisterTypeEx2(const char* tag, BkResourceCreate create, intptr_t a, intptr_t b);
    virtual void SetDescription(const char* id, const char* filePath, BkInt32 startOffset);
    // Forgets the ID's description (nothing when it has none): the ID is no
    // longer a resource of the game.
    void RemoveDescription(const char* id);
    // The description's file path; "" when the ID has none.
    virtual BkString GetFilePath(const char* id);
    // The file path's last component (the whole path without a separator).
    virtual BkString GetFileName(const char* id);
    // The file path up to and including its last separator; ".\" without one.
    virtual BkString GetDirectory(const char* id);
    // The resource's file opened "rb" and positioned at its start offset;
    // null when the ID has no description or the file does not open.
    virtual BkFileRecord* OpenResourceFile(const char* id);
    // NUL-terminated strings of kit plug-ins: the text before the NUL, or ""
    // when the stream ends first.
    virtual BkString ReadStringFromKitStream(kit::StreamIO* stream);
    virtual BkString ReadStringFromFile(BkFileRecord* file);
    // Writes the text and its NUL; 1 when every byte was written.
    virtual BkInt32 WriteStringToKitStream(kit::StreamIO* stream, const BkString& text);
    virtual BkInt32 WriteStringToFile(BkFileRecord* file, const BkString& text);
    // The bytes the two writers above store: length + 1.
    virtual BkInt32 StringStoredSize(const BkString& text);

    // Registers the factory of a tag; a tag registered again keeps its first entry.
    void RegisterType(const char* tag, BkResourceCreate create);
    // Test seam: puts `create` in place of the tag's factory (null removes the
    // tag) and returns the factory it replaced (null when there was none).
    BkResourceCreate ReplaceType(const char* tag, BkResourceCreate create);
    BkResourceCreate FindType(const char* tag) const;

    // The text after the last '_' (the whole ID without one).
    static BkString GetTypeTag(const char* id);
    // The text before the last '_' (the whole ID without one).
    static BkString GetBaseName(const char* id);

    // A new object for the ID: null for an unknown tag or a failing factory;
    // load state 2 when loaded or copied, 1 when that failed.
    BkRoot* GetResource(const char* id);
    // GetResource, keeping only a loaded object (others are deleted): the
    // object or null.
    BkRoot* GetLoadedResource(const char* id);
    // Saves the object into its resource's file (an empty ID stands for the
    // object's name). The file is written beside the original as
    // "<path>.tmp" and renamed over it only when everything was written.
    BkInt32 SaveResource(BkRoot* object, const char* id);
    BkInt32 HasResource(const char* id) const;

    // Lock flags shared by running copies of the program (advisory).
    BkInt32 SetLockingFlagsPath(const char* path);
    BkInt32 LockResource(const char* id);
    BkInt32 UnlockResource(const char* id);
    BkInt32 IsResourceLocked(const char* id);
    // The lock file of the ID ("" without a valid locking path or description).
    BkString LockFileName(const char* id);

    // The description lines of an open tokenizer (LoadDescriptions' body).
    void ReadDescriptions(BkTokenizer& tokenizer);

    BkInt32 IsInitialised() const { return m_initialised; }
    const Description* FindDescription(const char* id) const;
    size_t DescriptionCount() const { return m_descriptions.size(); }
    // Calls `visit` with every described resource ID, in the table's order.
    template <class Visit>
    void ForEachDescribedId(Visit visit) const
    {
        for (const auto& entry : m_descriptions)
            visit(entry.first);
    }
    size_t LoadedCount() const { return m_loaded.size(); }
    const BkString& LockingPath() const { return m_lockingPath; }
    BkInt32 LockingPathValid() const { return m_lockingValid; }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    template <class V>
    using Map = std::unordered_map<BkString, V, Hash, std::equal_to<>>;

    static constexpr size_t kInitialEntries = 100;

    BkInt32 WriteLock(const char* id, BkInt32 value);

    BkInt32 m_initialised = 0;
    Map<Factory> m_factories;
    Map<BkResourceRef> m_loaded;
    Map<Description> m_descriptions;
    BkString m_lockingPath;
    BkInt32 m_lockingValid = 0;
};

// A writable copy of the text and its NUL, for kit calls that take
// non-constant text.
std::vector<char> BkMakeCharBuffer(const BkString& text);

#define BK_REGISTER_RESOURCE_FACTORY(ident, tag, create)                                           \
    [[maybe_unused]] static const bool BkResourceTypeRegistered_##ident = [] {                     \
        if (ResourceManager* manager = ResourceManager::Instance())                                \
            manager->RegisterType((tag), (create));                                               \
        return true;                                                                              \
    }();

#define BK_REGISTER_RESOURCE_TYPE(Class, tag)                                                      \
    static BkRoot* BkCreateResource_##Class() { return new (std::nothrow) Class(); }               \
    BK_REGISTER_RESOURCE_FACTORY(Class, tag, &BkCreateResource_##Class)
