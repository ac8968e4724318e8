/*
 * Turns a textual resource ID into an object, and an object back into its file. The part of the ID
 * after the last underscore picks a create function in m_factories, while the whole ID finds the
 * file in m_descriptions, so both must be filled before a file resource is requested. GetResource
 * reads a file once and records the object in m_loaded; while that object lives, later requests
 * are cloned from it. Saving goes through a temporary file that replaces the old one. Lock files,
 * kept in a folder of their own, hold a four-byte flag.
 */
#include "resourcemanager.h"
#include "resourcefailure.h"

#include "bkcallbacks.h"
#include "bkenvironment.h"
#include "bkfile.h"
#include "bklink.h"
#include "bkreplacefile.h"
#include "bkroot.h"
#include "bkstream.h"
#include "bktokenizer.h"
#include "host/files.h"
#include "kit/kitio.h"

#include <cstdio>
#include <cstring>

BK_LINK_HOOK(resourcemanager)

namespace {

// A null pointer becomes empty text here, since building a string_view from null is undefined.
std::string_view View(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// Description paths use '\' (data written on Windows) or '/'.
size_t LastSeparator(const BkString& path) { return path.find_last_of("\\/"); }

// Set by the loader running in GetResource when it told why it refused.
bool g_failureTold = false;

}  // namespace

// Takes effect for the load in progress: GetResource clears the flag just before LoadResource, so
// an old call cannot silence a later failure.
void ResourceFailureTold() { g_failureTold = true; }

ResourceManager* ResourceManager::Instance() { return BkSingleton<ResourceManager>::Instance(); }

ResourceManager* ResourceManager::Get() { return BkSingleton<ResourceManager>::Get(); }

ResourceManager::ResourceManager()
{
    m_factories.reserve(kInitialEntries);
    m_loaded.reserve(kInitialEntries);
    m_descriptions.reserve(kInitialEntries);
}

ResourceManager::~ResourceManager() = default;  // releases every loaded reference

void ResourceManager::Init() { m_initialised = 1; }

// Answers 1 once the file is opened, even if none of its lines gave a description. Entries from
// earlier files stay unless an ID is repeated.
BkInt32 ResourceManager::LoadDescriptions(const char* fileName)
{
    BkTokenizer tokenizer(fileName);
    if (!tokenizer.IsOpened())
        return 0;
    ReadDescriptions(tokenizer);
    return 1;
}

void ResourceManager::ReadDescriptions(BkTokenizer& tokenizer)
{
    while (tokenizer.NextLine()) {
        // A description is exactly ID, path and start offset; other lines are skipped without a
        // message. A path with blanks needs quotes to remain one token.
        if (tokenizer.GetTokenCount() != 3)
            continue;
        const char* id = tokenizer.GetToken(0);
        // The tokenizer already drops plain comments; this catches a first token whose '#' stood
        // inside quotes or parentheses.
        if (id[0] == '#')
            continue;
        SetDescription(id, tokenizer.GetToken(1), BkTextToInt32(tokenizer.GetToken(2)));
    }
}

// Replaces an earlier registration of the tag, unlike RegisterType. Here b goes into the last
// field of Factory, where RegisterTypeEx2 puts it in the one before.
void ResourceManager::RegisterTypeEx(const char* tag, BkResourceCreate create, intptr_t a, intptr_t b)
{
    m_factories[BkString(View(tag))] = Factory{create, a, 0, b};
}

void ResourceManager::RegisterTypeEx2(const char* tag, BkResourceCreate create, intptr_t a, intptr_t b)
{
    m_factories[BkString(View(tag))] = Factory{create, a, b, 0};
}

// The last description of an ID wins. An object already loaded is unaffected, and GetResource goes
// on cloning it while it lives.
void ResourceManager::SetDescription(const char* id, const char* filePath, BkInt32 startOffset)
{
    Description& d = m_descriptions[BkString(View(id))];
    d.filePath = View(filePath);
    d.startOffset = startOffset;
}

void ResourceManager::RemoveDescription(const char* id)
{
    auto found = m_descriptions.find(View(id));
    if (found != m_descriptions.end())
        m_descriptions.erase(found);
}

// The pointer leads into m_descriptions, so it must not be used after its entry is removed; copy
// what has to outlast other calls.
const ResourceManager::Description* ResourceManager::FindDescription(const char* id) const
{
    auto it = m_descriptions.find(View(id));
    return it == m_descriptions.end() ? nullptr : &it->second;
}

BkString ResourceManager::GetFilePath(const char* id)
{
    const Description* d = FindDescription(id);
    return d ? d->filePath : BkString();
}

BkString ResourceManager::GetFileName(const char* id)
{
    const BkString path = GetFilePath(id);
    const size_t s = LastSeparator(path);
    return s == BkString::npos ? path : path.substr(s + 1);
}

// The separator stays on the result: "data\text\a.txt" gives "data\text\", and a bare "a.txt"
// gives ".\". A directory and GetFileName's answer can thus be joined directly.
BkString ResourceManager::GetDirectory(const char* id)
{
    const BkString path = GetFilePath(id);
    const size_t s = LastSeparator(path);
    return s == BkString::npos ? BkString(".\\") : path.substr(0, s + 1);
}

// On success the file stands at the resource's start offset and the caller has to close it.
BkFileRecord* ResourceManager::OpenResourceFile(const char* id)
{
    const Description* d = FindDescription(id);
    if (!d)
        return nullptr;
    BkFileRecord* file = BkFOpen(d->filePath.c_str(), "rb");
    if (file && d->startOffset != 0 && BkFSeek(file, long(d->startOffset), SEEK_SET) != 0) {
        // An offset outside the file names no data of this resource.
        BkFClose(file);
        return nullptr;
    }
    return file;
}

BkString ResourceManager::ReadStringFromKitStream(kit::StreamIO* stream)
{
    BkString text;
    if (!stream)
        return text;
    char c;
    for (;;) {
        // Data that ends before the NUL gives an empty string, not the part read so far, so
        // callers cannot tell it from a stored empty text.
        if (stream->Read(&c, 1) != 1)
            return BkString();
        if (c == '\0')
            return text;
        text.push_back(c);
    }
}

BkString ResourceManager::ReadStringFromFile(BkFileRecord* file)
{
    BkString text;
    if (!file)
        return text;
    char c;
    for (;;) {
        if (BkFRead(&c, 1, 1, file) != 1)
            return BkString();
        if (c == '\0')
            return text;
        text.push_back(c);
    }
}

BkInt32 ResourceManager::WriteStringToKitStream(kit::StreamIO* stream, const BkString& text)
{
    if (!stream)
        return 0;
    // The NUL is written too, because the readers stop at it; a text with a NUL inside would read
    // back cut short.
    const size_t n = text.size() + 1;
    return stream->Write(text.c_str(), n) == n ? 1 : 0;
}

BkInt32 ResourceManager::WriteStringToFile(BkFileRecord* file, const BkString& text)
{
    if (!file)
        return 0;
    const size_t n = text.size() + 1;
    return BkFWrite(text.c_str(), 1, n, file) == n ? 1 : 0;
}

// Matches what the two writers put out: "abc" takes 4 bytes, an empty text 1.
BkInt32 ResourceManager::StringStoredSize(const BkString& text) { return BkInt32(text.size() + 1); }

void ResourceManager::RegisterType(const char* tag, BkResourceCreate create)
{
    // try_emplace keeps an existing entry, so the first registration of a tag stands and a
    // repeated one is ignored.
    m_factories.try_emplace(BkString(View(tag)), Factory{create, 0, 0, 0});
}

// A null create removes the type. The answer is the former create function, which can be passed
// back later to restore it, though the extra values of RegisterTypeEx come back as 0.
BkResourceCreate ResourceManager::ReplaceType(const char* tag, BkResourceCreate create)
{
    BkResourceCreate previous = FindType(tag);
    if (create)
        m_factories[BkString(View(tag))] = Factory{create, 0, 0, 0};
    else if (auto it = m_factories.find(View(tag)); it != m_factories.end())
        m_factories.erase(it);
    return previous;
}

BkResourceCreate ResourceManager::FindType(const char* tag) const
{
    auto it = m_factories.find(View(tag));
    return it == m_factories.end() ? nullptr : it->second.create;
}

// "hero_big_TXT" has the tag "TXT" and the base name "hero_big". Without an underscore both are
// the whole ID.
BkString ResourceManager::GetTypeTag(const char* id)
{
    const std::string_view s = View(id);
    const size_t u = s.rfind('_');
    return BkString(u == std::string_view::npos ? s : s.substr(u + 1));
}

BkString ResourceManager::GetBaseName(const char* id)
{
    const std::string_view s = View(id);
    const size_t u = s.rfind('_');
    return BkString(u == std::string_view::npos ? s : s.substr(0, u));
}

// Null means an unknown tag or a failed create. Later failures still answer the object, with
// m_loadState left at 1 instead of 2, so callers must check the state or use GetLoadedResource.
BkRoot* ResourceManager::GetResource(const char* idText)
{
    const BkString id(View(idText));
    const BkString tag = GetTypeTag(id.c_str());
    BkResourceCreate create = FindType(tag.c_str());
    if (!create) {
        std::printf("ResourceManager : no resource type %s for %s\n", tag.c_str(), id.c_str());
        return nullptr;
    }
    BkRoot* object = create();
    if (!object) {
        std::printf("ResourceManager : unable to create %s\n", id.c_str());
        return nullptr;
    }
    object->m_loadState = 1;
    object->m_name = id;

    // "_TAG": an object of the tag's class that needs no file.
    if (GetBaseName(id.c_str()).empty()) {
        // "_TXT" ends here, while a plain "TXT" is its own base name and goes on to need a
        // description.
        object->m_loadState = 2;
        return object;
    }

    // A live loaded object of the ID is copied; a dead one's entry is dropped.
    auto loaded = m_loaded.find(id);
    if (loaded != m_loaded.end() && !loaded->second.m_ref.IsValid()) {
        m_loaded.erase(loaded);
        // Erasing made the iterator invalid; it is set to end so that the next test falls through
        // to a fresh load.
        loaded = m_loaded.end();
    }
    if (loaded != m_loaded.end()) {
        // The copy is not entered in m_loaded, which keeps pointing at the object read from the
        // file.
        if (loaded->second.m_ref.Object()->CloneInto(object))
            object->m_loadState = 2;
        else
            std::printf("ResourceManager : unable to copy %s\n", id.c_str());
        return object;
    }

    const Description* d = FindDescription(id.c_str());
    if (!d) {
        std::printf("ResourceManager : no description for %s\n", id.c_str());
        return object;
    }
    // The path is copied: loading may add descriptions.
    const BkString path = d->filePath;
    BkFileStream stream;
    if (!stream.Open(path.c_str(), "rb")) {
        std::printf("ResourceManager : unable to open %s for %s\n", path.c_str(), id.c_str());
        return object;
    }
    g_failureTold = false;
    // A failed Close counts as a failed load. The entry is made only after both succeed, so a
    // half-read object never becomes the source of copies.
    if (object->LoadResource(&stream, id.c_str()) && stream.Close()) {
        BkResourceRef& entry = m_loaded[id];
        entry.m_resourceId = id;
        entry.m_ref.Assign(object);
        object->m_loadState = 2;
        return object;
    }
    if (!g_failureTold)
        std::printf("ResourceManager : unable to load %s from %s\n", id.c_str(), path.c_str());
    g_failureTold = false;
    return object;
}

BkRoot* ResourceManager::GetLoadedResource(const char* id) { return BkKeepIfLoaded(GetResource(id)); }

// A null or empty ID means the object's own name. All checks come before the temporary file is
// created, so a refusal leaves the disk untouched.
BkInt32 ResourceManager::SaveResource(BkRoot* object, const char* idText)
{
    if (!object)
        return 0;
    const BkString id = idText && *idText ? BkString(idText) : object->m_name;
    const BkString tag = GetTypeTag(id.c_str());
    if (tag.empty() || GetBaseName(id.c_str()).empty())
        return 0;
    BkResourceCreate create = FindType(tag.c_str());
    if (!create)
        return 0;
    // The tag must create objects of the saved object's class.
    BkRoot* probe = create();
    if (!probe)
        return 0;
    const bool sameClass = std::strcmp(probe->GetClassRecord()->Name(), object->GetClassRecord()->Name()) == 0;
    // Deleted before the result is tested, so that both outcomes free the probe.
    delete probe;
    if (!sameClass)
        return 0;
    const Description* d = FindDescription(id.c_str());
    if (!d)
        return 0;
    if (d->startOffset != 0) {
        // The file holds other data before this resource: writing it whole would destroy that.
        std::printf("ResourceManager : %s starts at offset %d of %s, which it shares: not saved\n", id.c_str(),
                    int(d->startOffset), d->filePath.c_str());
        return 0;
    }
    // Copied because d leads into m_descriptions, and the path is needed again after the object's
    // own SaveResource has run.
    const BkString path = d->filePath;
    BkString temp;
    BkFileStream stream;
    if (!stream.FileDevice().Adopt(BkCreateReplacement(path.c_str(), temp), true)) {
        BkDiscardReplacement(temp.c_str());
        std::printf("ResourceManager : unable to write beside %s: %s not saved\n", path.c_str(), id.c_str());
        return 0;
    }
    BkInt32 ok = object->SaveResource(&stream);
    // The data is synced while the file is still open, and before the replacement can take the old
    // file's place.
    ok = ok && BkSyncFileRecord(stream.GetFileRecord());
    // Close stands on the left so that it runs even when ok is already 0; the temporary file is
    // then closed before it is discarded or committed.
    ok = stream.Close() && ok;
    if (!ok) {
        BkDiscardReplacement(temp.c_str());
        std::printf("ResourceManager : %s not saved, %s left as it was\n", id.c_str(), path.c_str());
        return 0;
    }
    if (!BkCommitReplacement(temp.c_str(), path.c_str())) {
        std::printf("ResourceManager : unable to replace %s: %s not saved\n", path.c_str(), id.c_str());
        return 0;
    }
    return 1;
}

// Says that a description exists, not that its file does or that its tag is registered.
BkInt32 ResourceManager::HasResource(const char* id) const { return FindDescription(id) ? 1 : 0; }

BkInt32 ResourceManager::SetLockingFlagsPath(const char* path)
{
    // The path is put before file names as it stands, so it must end in a separator: "locks/"
    // gives "locks/a.lck", but "locks" gives "locksa.lck".
    m_lockingPath = View(path);
    // Cleared first, so a folder that fails the probe leaves locking off: LockFileName then
    // answers empty and the lock calls 0.
    m_lockingValid = 0;
    // Lock files are always on the disk, never in a pak. The probe is a new
    // file of its own ("test.tmp." and six random characters), made
    // exclusively, so that nothing already in the folder is opened or
    // followed; it is removed at once.
    host::File probe;
    std::string made;
    if (probe.CreateTemporary((m_lockingPath + "test").c_str(), made)) {
        probe.Close();
        host::DeleteFile(made.c_str());
        m_lockingValid = 1;
        return 1;
    }
    std::printf("Invalid Resource Manager Locking Flags Path \n Change it in your ini file\n");
    return 0;
}

BkString ResourceManager::LockFileName(const char* id)
{
    if (!m_lockingValid || !FindDescription(id))
        return BkString();
    // The lock's name comes from the described file, not the ID, so IDs that share a file share
    // its lock. The last extension is cut: "a.b.txt" becomes "a.b.lck".
    BkString base = GetFileName(id);
    const size_t dot = base.rfind('.');
    if (dot != BkString::npos)
        base.resize(dot);
    return m_lockingPath + base + ".lck";
}

BkInt32 ResourceManager::WriteLock(const char* id, BkInt32 value)
{
    const BkString name = LockFileName(id);
    if (name.empty())
        return 0;
    // Replaced as a save is: never written through a link or into a FIFO,
    // and whole or not at all.
    const unsigned char bytes[4] = {BkUInt8(value), BkUInt8(value >> 8), BkUInt8(value >> 16), BkUInt8(value >> 24)};
    // The bytes run from lowest to highest whatever the machine's own order; a value of 1 is
    // stored as 1, 0, 0, 0.
    return BkReplaceFileBytes(name.c_str(), bytes, sizeof bytes);
}

BkInt32 ResourceManager::LockResource(const char* id) { return WriteLock(id, 1); }

// Unlocking stores 0 and leaves the lock file in place.
BkInt32 ResourceManager::UnlockResource(const char* id) { return WriteLock(id, 0); }

// Answers the stored value, non-zero when locked. A missing or short file, an unknown ID or an
// invalid locking path all read as unlocked.
BkInt32 ResourceManager::IsResourceLocked(const char* id)
{
    const BkString name = LockFileName(id);
    if (name.empty())
        return 0;
    // Only a regular file is a lock file: whatever else stands at its name (a
    // FIFO, a device, a folder) is neither waited on nor read.
    host::File file;
    unsigned char bytes[4];
    if (!file.Open(name.c_str(), host::File::Mode::ReadRegular) || file.Read(bytes, 4) != 4)
        return 0;
    // Widened to unsigned first, since shifting a high byte by 24 as an int could run into the
    // sign bit.
    return BkInt32(BkUInt32(bytes[0]) | BkUInt32(bytes[1]) << 8 | BkUInt32(bytes[2]) << 16 |
                   BkUInt32(bytes[3]) << 24);
}

// Gives a writable, NUL-terminated copy independent of text. An empty text still yields one byte,
// so data() points at a valid string.
std::vector<char> BkMakeCharBuffer(const BkString& text)
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return buffer;
}
