/*
 * Hands out kit textures in two ways: single ones by resource ID from a default dictionary, and
 * sets gathered in a dictionary per resource between StartTextureLoad and StopTextureLoad, which
 * can be kept in files. An open bracket that does not inherit makes its dictionary and image
 * folder the kit's current ones, and closing it goes back to the enclosing bracket. Closed
 * dictionaries list textures without holding them, so emptied records are swept at later calls.
 * Precaching adds references that keep textures alive in between. Init must run first, and
 * Shutdown while the kit still runs. The last part reads and writes TIFF images in memory.
 */
#include "wtexturemanager.h"

#include "bkcallbacks.h"
#include "bkclassidregistry.h"
#include "bkfile.h"
#include "bklink.h"
#include "bkreplacefile.h"
#include "bkroot.h"
#include "resourcemanager.h"
#include "wrenderer.h"

#include "kit/engine.h"
#include "kit/filebytes.h"
#include "kit/image.h"
#include "kit/imageraster.h"
#include "kit/raster.h"
#include "kit/stream.h"
#include "kit/texdict.h"
#include "kit/texture.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

BK_LINK_HOOK(wtexturemanager)

BK_REGISTER_CLASS_ID(WTextureManager, BkClassId::WTextureManager)

namespace {

constexpr size_t kBucketHint = 100;

// Texture callbacks of the kit's dictionary walk.
kit::Texture* AddRefCallback(kit::Texture* texture, void*)
{
    texture->AddRef();
    return texture;
}

// Destroy gives up one reference, so the texture may be gone, and out of its dictionary, once this
// returns.
kit::Texture* ReleaseCallback(kit::Texture* texture, void*)
{
    texture->Destroy();
    return texture;
}

// No dictionary counts as empty, which lets the sweep drop a closed record that never had one of
// its own.
int TextureCount(const kit::TexDictionary* dictionary) { return dictionary ? dictionary->Count() : 0; }

void AddRefAll(kit::TexDictionary* dictionary)
{
    if (dictionary)
        dictionary->ForAllTextures(AddRefCallback, nullptr);
}

void ReleaseAll(kit::TexDictionary* dictionary)
{
    if (dictionary)
        dictionary->ForAllTextures(ReleaseCallback, nullptr);
}

// Takes the caller's pointer by reference and nulls it, so a second call on the same record does
// nothing.
void DestroyDictionary(kit::TexDictionary*& dictionary)
{
    if (dictionary)
        dictionary->Destroy();
    dictionary = nullptr;
}

}  // namespace

WTextureManager* WTextureManager::Instance() { return BkSingleton<WTextureManager>::Instance(); }
WTextureManager* WTextureManager::Get() { return BkSingleton<WTextureManager>::Get(); }

WTextureManager::WTextureManager()
{
    m_precached.reserve(kBucketHint);
    m_contexts.reserve(kBucketHint);
}

// The records go with the map; their dictionaries are the kit's, which may
// already have ended, so they are not destroyed here (Shutdown does that).
WTextureManager::~WTextureManager() = default;

// Example: "ab" gives 97, then 5 x 97 + 98 = 583. The sum wraps as unsigned and is returned as
// signed, so it can be negative. Dictionary file names contain this value, so a change to the
// formula means that existing files are no longer found.
BkInt32 WTextureManager::HashName(const std::string& text)
{
    BkUInt32 h = 0;
    for (char c : text)
        h = 5u * h + BkUInt32(BkInt32(static_cast<signed char>(c)));
    return BkInt32(h);
}

BkInt32 WTextureManager::Init()
{
    // The renderer must have its machine hash by now, because the extension is made from it here.
    // Without a renderer the hash is 0 and the extension is .00000000.ddx.
    const WRenderer* renderer = WRenderer::Get();
    const BkUInt32 machine = renderer ? renderer->GetMachineIdHash() : 0u;
    char extension[32];
    std::snprintf(extension, sizeof extension, ".%08x.ddx", unsigned(machine));
    m_extension = extension;
    std::printf("WTEXTUREMANAGER INFO - machine id = %08x\n", unsigned(machine));
    std::printf("WTEXTUREMANAGER INFO - texture dictionaries will have extension %s\n", m_extension.c_str());

    if (!kit::RegisterImageFormat("bmp", kit::ImageReadBmp, kit::ImageEncodeBmp))
        return 0;
    if (!kit::RegisterImageFormat("tif", WReadTiffImage, WEncodeTiffImage))
        return 0;
    // No encoder is given, so PNG images are registered for reading only.
    if (!kit::RegisterImageFormat("png", kit::ImageReadPng, nullptr))
        return 0;

    // A repeated Init keeps the dictionary, and with it the textures that users still hold.
    if (!m_defaultDictionary)
        m_defaultDictionary = kit::TexDictionary::Create();
    if (!m_defaultDictionary)
        return 0;
    m_current.clear();
    return 1;
}

void WTextureManager::Shutdown()
{
    // Precache references are not given back here. ReleaseAllPrecached finds its textures through
    // these dictionaries, so it has to run before this.
    CollectUnusedDictionaries();
    DestroyDictionary(m_defaultDictionary);
    while (!m_contexts.empty()) {
        auto it = m_contexts.begin();
        // Unlike the sweep, this destroys the dictionary even if its bracket is open or textures
        // are still listed.
        DestroyDictionary(it->second.dictionary);
        m_contexts.erase(it);
    }
    m_current.clear();
}

const char* WTextureManager::GetDictionaryFileName(const char* resourceId)
{
    // The result points into this one string and holds until the next call; a caller that needs it
    // longer must copy it.
    static std::string name;
    ResourceManager* resources = ResourceManager::Instance();
    const char* id = resourceId ? resourceId : "";
    const BkString directory = resources ? resources->GetDirectory(id) : BkString();
    BkString file = resources ? resources->GetFileName(id) : BkString();
    const size_t dot = file.rfind('.');
    if (dot != BkString::npos)
        file.resize(dot);
    else if (!file.empty())
        file.pop_back();
    // The hash of the directory comes first, so that files of the same name in different folders
    // get different dictionaries. With directory "ab", file "hero.x" and a machine hash of 0 the
    // name is 583hero.00000000.ddx.
    name = std::to_string(HashName(directory)) + file + m_extension;
    return name.c_str();
}

const char* WTextureManager::GetDictionaryFolder(const char* resourceId)
{
    static std::string folder;
    ResourceManager* resources = ResourceManager::Instance();
    // The directory is joined as it stands, so it has to bring its own trailing separator.
    folder = (resources ? resources->GetDirectory(resourceId ? resourceId : "") : BkString()) + "textures\\";
    return folder.c_str();
}

void WTextureManager::Enter(const std::string& id, Context& record)
{
    // An inheriting bracket leaves the kit's dictionary and image folder alone, so textures read
    // inside it land in the enclosing bracket's dictionary.
    if (!record.inherits) {
        kit::TexDictionary::SetCurrent(record.dictionary);
        kit::SetImagePath(GetDictionaryFolder(id.c_str()));
    }
    // Saved before m_current is replaced; Leave follows these IDs outwards to find what to
    // restore.
    record.outer = m_current;
    m_current = id;
    record.active = 1;
}

void WTextureManager::StartTextureLoad(const char* resourceId, BkInt32 inherit)
{
    if (!resourceId)
        return;
    CollectUnusedDictionaries();
    // With no bracket open there is nothing to inherit from, so the new one gets a dictionary of
    // its own.
    if (m_current.empty())
        inherit = 0;
    const std::string id(resourceId);
    auto found = m_contexts.find(id);
    // A known ID keeps its record and dictionary. The sweep has just run, so the record is either
    // open or still lists textures.
    if (found != m_contexts.end()) {
        found->second.reEntered = 1;
        found->second.inherits = inherit;
        Enter(id, found->second);
        return;
    }

    Context record;
    record.inherits = inherit;
    if (!inherit) {
        BkFileRecord* file = m_useDictionaryFiles ? BkFOpen(GetDictionaryFileName(resourceId), "rb") : nullptr;
        if (file) {
            std::unique_ptr<kit::StreamIO> io(BkNewRecordStreamIO(file));
            if (io) {
                // The stream reads through io, and io reads from the file. They are taken down in
                // reverse: the stream at the end of this block, then io, then the file.
                kit::Stream stream(io.get(), kit::StreamAccess::Read);
                uint32_t size = 0;
                uint32_t version = 0;
                // A file without a dictionary chunk leaves the dictionary null, and a new one is
                // made below as if there were no file.
                if (stream.FindChunk(kit::ChunkTexDictionary, &size, &version)) {
                    record.dictionary = kit::TexDictionary::StreamRead(&stream);
                    if (!record.dictionary)
                        std::printf("WTEXTUREMANAGER WARNING: unable to read texture dictionary for %s\n", resourceId);
                }
            }
            io.reset();
            BkFClose(file);
        }
        if (record.dictionary) {
            record.toSave = 0;
        } else {
            std::printf("WTEXTUREMANAGER INFO: generating texture dictionary for %s\n", resourceId);
            record.dictionary = kit::TexDictionary::Create();
            // Marks the new dictionary for writing; StopTextureLoad does that once the textures
            // are in it.
            record.toSave = 1;
        }
    }
    auto inserted = m_contexts.emplace(id, std::move(record)).first;
    // Enter gets the record inside the map, not the local one, because the active flag and the
    // outer ID must be there when the bracket is closed.
    Enter(id, inserted->second);
}

void WTextureManager::StartTextureLoadForSave(const char* resourceId)
{
    if (!resourceId)
        return;
    StartTextureLoad(resourceId, 1);
    auto found = m_contexts.find(resourceId);
    // Marks the record even when its dictionary was just read from a file, so that file is written
    // again. StopTextureLoad looks at the mark only for a record that does not inherit.
    if (found != m_contexts.end())
        found->second.toSave = 1;
}

void WTextureManager::Leave(Context& record)
{
    record.active = 0;
    // The nearest enclosing context with a dictionary of its own. A context
    // entered again inside itself is its own outer context, so the walk is
    // bounded by the number of records.
    auto outer = m_contexts.find(record.outer);
    size_t steps = 0;
    while (outer != m_contexts.end() && outer->second.inherits && steps++ <= m_contexts.size())
        outer = m_contexts.find(outer->second.outer);
    // Example: A has its own dictionary, B inside it inherits, and C inside B has its own. Leaving
    // C steps over B and makes A's dictionary, folder and ID current, which is where B's textures
    // go as well.
    if (outer != m_contexts.end() && !outer->second.inherits) {
        kit::TexDictionary::SetCurrent(outer->second.dictionary);
        kit::SetImagePath(GetDictionaryFolder(outer->first.c_str()));
        m_current = outer->first;
    } else {
        // No enclosing bracket has a dictionary, so the kit is left without a current one. The
        // image folder is not reset here.
        kit::TexDictionary::SetCurrent(nullptr);
        m_current.clear();
    }
}

// The dictionary goes to a temporary file renamed over the old one only when
// everything was written, so a failed write never leaves a damaged file.
void WTextureManager::WriteDictionary(const std::string& id, Context& record)
{
    // Cleared before the write, so a failed one is not tried again at the next stop unless the
    // record is marked once more.
    record.toSave = 0;
    // A copy, since the returned pointer is into a string that the next call overwrites.
    const std::string path = GetDictionaryFileName(id.c_str());
    const bool ok = BkReplaceFileThroughKitStream(path.c_str(), [&](kit::Stream* stream) {
        // A missing dictionary counts as a failed write, so the old file stays.
        return record.dictionary && record.dictionary->StreamWrite(stream);
    });
    if (ok)
        std::printf("WTEXTUREMANAGER INFO: writing texture dictionary for %s\n", id.c_str());
    else
        std::printf("WTEXTUREMANAGER SEVERE WARNING: unable to write texture dictionary for %s\n", id.c_str());
}

void WTextureManager::StopTextureLoad(const char* resourceId)
{
    auto found = resourceId ? m_contexts.find(resourceId) : m_contexts.end();
    // An unknown ID and a bracket that is already closed are both refused, so a second stop in a
    // row changes nothing but prints the warning.
    if (found == m_contexts.end() || found->second.active != 1) {
        std::printf("WTEXTUREMANAGER SEVERE WARNING: StopTextureLoad called without matching StartTextureLoad for %s\n",
                    resourceId ? resourceId : "");
        return;
    }
    Context& record = found->second;
    // Must come first: it makes another dictionary current, and the code below may destroy this
    // one.
    Leave(record);

    // An inheriting record has a dictionary with textures only if it was opened on its own
    // earlier. It is then kept for its users; otherwise the record goes.
    if (record.inherits) {
        if (TextureCount(record.dictionary) > 0)
            return;
        DestroyDictionary(record.dictionary);
        m_contexts.erase(found);
        return;
    }
    // An empty dictionary is dropped without being written, so a bracket that read no textures
    // leaves no file.
    if (TextureCount(record.dictionary) == 0) {
        DestroyDictionary(record.dictionary);
        m_contexts.erase(found);
        return;
    }
    // The write has to come before ReleaseTextures below, which may let go of the last reference
    // of a texture and so take it out of what is written.
    if (record.toSave) {
        if (m_useDictionaryFiles)
            WriteDictionary(found->first, record);
        else
            record.toSave = 0;
    }
    // The dictionary's reference of each texture goes (the reader's, or the
    // one it took when a texture was read by name): the textures live as long
    // as materials or precaches hold them, and leave it at their last release.
    // Textures of earlier brackets have let go already, so a bracket entered
    // again keeps everything it had.
    record.dictionary->ReleaseTextures();
}

void WTextureManager::CollectUnusedDictionaries()
{
    for (auto it = m_contexts.begin(); it != m_contexts.end();) {
        Context& record = it->second;
        // An open bracket may be empty because nothing has been read into it yet, so it is kept. A
        // closed one with no textures left has no users.
        if (record.active || TextureCount(record.dictionary) > 0) {
            ++it;
            continue;
        }
        DestroyDictionary(record.dictionary);
        // Erasing invalidates the iterator, so the walk goes on from the one that erase returns.
        it = m_contexts.erase(it);
    }
}

void WTextureManager::CollectUnused() { CollectUnusedDictionaries(); }

WTextureManager::ContextMap& WTextureManager::GetContexts()
{
    // Swept first, so the caller sees only records that are open or still list textures.
    CollectUnusedDictionaries();
    return m_contexts;
}

kit::Texture* WTextureManager::GetTexture(const char* resourceId)
{
    if (!resourceId || !m_defaultDictionary)
        return nullptr;
    // The caller owns one reference of the result, whether found or newly made, and gives it back
    // with Destroy. Finding by name adds none, hence the AddRef.
    if (kit::Texture* texture = m_defaultDictionary->FindNamedTexture(resourceId)) {
        texture->AddRef();
        return texture;
    }
    // The resource's path is whole: the image is read without an image
    // folder, and the folder of a texture bracket this call may be in the
    // middle of (a material's environment map) is given back at once.
    ResourceManager* resources = ResourceManager::Instance();
    const BkString path = resources ? resources->GetFilePath(resourceId) : BkString();
    // A copy of the path, because the next line changes the kit's own.
    const std::string bracketFolder = kit::ImagePath();
    kit::SetImagePath(nullptr);
    kit::Image* image = path.empty() ? nullptr : kit::ImageRead(path.c_str());
    // Put back before the image is tested, so the early return below also leaves the bracket's
    // folder in place.
    kit::SetImagePath(bracketFolder.c_str());
    if (!image)
        return nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    int32_t format = 0;
    kit::Raster* raster = nullptr;
    // If no raster format fits, raster stays null and the failure is handled once, below, together
    // with the others.
    if (kit::ImageFindRasterFormat(image, kit::kRasterTexture, &width, &height, &depth, &format))
        raster = kit::RasterCreate(width, height, depth, kit::kRasterTexture | format);
    if (raster && !kit::RasterSetFromImage(raster, image)) {
        kit::RasterDestroy(raster);
        raster = nullptr;
    }
    kit::Texture* texture = raster ? kit::Texture::Create(raster) : nullptr;
    // Until a texture exists the raster belongs to this method and has to be destroyed here;
    // afterwards it goes with the texture.
    if (!texture) {
        if (raster)
            kit::RasterDestroy(raster);
        image->Destroy();
        return nullptr;
    }
    texture->SetFilterMode(kit::FilterLinear);
    // The resource ID is the name that FindNamedTexture looks for, so the next request for the ID
    // finds this texture.
    texture->SetName(resourceId);
    // The default dictionary lists its textures without holding them: each
    // lives as long as its users hold it.
    m_defaultDictionary->AddTexture(texture);
    m_defaultDictionary->ReleaseTextures();
    image->Destroy();
    return texture;
}

const char* WTextureManager::GetTextureName(const kit::Texture* texture) const
{
    // Only textures of the default dictionary are named by resource ID, so those of a bracket give
    // the empty string. The result is never null.
    if (texture && m_defaultDictionary && texture->GetDictionary() == m_defaultDictionary)
        return texture->Name();
    return "";
}

BkInt32 WTextureManager::Precache(const char* resourceId)
{
    if (!resourceId)
        return 0;
    CollectUnusedDictionaries();
    const std::string id(resourceId);
    if (ResourceManager::GetTypeTag(resourceId) == "TEX") {
        // The reference that GetTexture returns is not given back: it is the precache's own, and
        // ReleaseOne destroys it later.
        if (!GetTexture(resourceId))
            return 0;
    } else if (auto found = m_contexts.find(id); found != m_contexts.end()) {
        AddRefAll(found->second.dictionary);
    } else {
        // Opening the bracket may already bring in the textures from a dictionary file. If another
        // bracket is open, this one inherits and reads no file.
        StartTextureLoad(resourceId, 1);
        auto started = m_contexts.find(id);
        kit::TexDictionary* dictionary = started != m_contexts.end() ? started->second.dictionary : nullptr;
        if (TextureCount(dictionary) > 0) {
            // Taken before the stop, which releases the dictionary's own references and would
            // otherwise let these textures go at once.
            AddRefAll(dictionary);
            StopTextureLoad(resourceId);
        } else {
            // The bracket brought no textures, so it is closed before the resource itself is
            // loaded.
            StopTextureLoad(resourceId);
            ResourceManager* resources = ResourceManager::Instance();
            BkRoot* object = resources ? resources->GetLoadedResource(resourceId) : nullptr;
            if (!object)
                return 0;
            // The references are taken while the loaded object still exists, since deleting it
            // below may release the textures it uses.
            if (auto loaded = m_contexts.find(id); loaded != m_contexts.end())
                AddRefAll(loaded->second.dictionary);
            // Nobody holds the object, so it was loaded only for its textures and is deleted here.
            if (object->m_refCount < 1)
                delete object;
        }
    }
    m_precached.insert(id);
    return 1;
}

// Releases the precache references of an ID. `always` takes the ID out of the
// set even when its textures have gone (shutdown must not spin on it).
void WTextureManager::ReleaseOne(const std::string& id, bool always)
{
    CollectUnusedDictionaries();
    if (m_precached.find(id) == m_precached.end()) {
        std::printf("WTEXTUREMANAGER SEVERE WARNING: trying to improperly release precached texture for %s - release "
                    "ignored\n",
                    id.c_str());
        return;
    }
    bool release = true;
    if (ResourceManager::GetTypeTag(id.c_str()) == "TEX") {
        kit::Texture* texture = m_defaultDictionary ? m_defaultDictionary->FindNamedTexture(id.c_str()) : nullptr;
        if (!texture) {
            std::printf("WTEXTUREMANAGER SEVERE WARNING: precached texture has disappeared for %s\n", id.c_str());
            release = false;
        } else {
            // The lookup by name added no reference, so this gives back the one that Precache
            // kept.
            texture->Destroy();
        }
    } else {
        auto found = m_contexts.find(id);
        if (found == m_contexts.end()) {
            std::printf("WTEXTUREMANAGER SEVERE WARNING: precached textures have disappeared for %s\n", id.c_str());
            release = false;
        } else {
            ReleaseAll(found->second.dictionary);
        }
    }
    // When the textures have gone and always is false, the ID stays in the set, and a later
    // release of it prints the warning again.
    if (release || always)
        m_precached.erase(id);
}

void WTextureManager::ReleasePrecached(const char* resourceId)
{
    ReleaseOne(resourceId ? resourceId : "", false);
}

void WTextureManager::ReleaseAllPrecached()
{
    while (!m_precached.empty()) {
        // A copy, because ReleaseOne erases the element while still using the ID.
        const std::string id = *m_precached.begin();
        ReleaseOne(id, true);
        m_precached.erase(id);
    }
}

// ---------------------------------------------------------------------------
// TIFF images on libtiff, read from and written to memory so that images come
// through the kit's file interface (and so from paks) like the kit's own.

namespace {

// The largest TIFF file that is read, 2 to the power 30 bytes.
constexpr size_t kMaxTiffFile = size_t(1) << 30;

// A file in memory for libtiff's client interface.
struct TiffMemory {
    kit::ByteBuffer* out = nullptr;  // writing: the file is made straight in the caller's buffer
    const uint8_t* data = nullptr;   // reading: the caller's bytes
    size_t size = 0;
    size_t position = 0;
    std::string error;
};

tmsize_t TiffRead(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* m = static_cast<TiffMemory*>(handle);
    // The position may lie past the end after a seek. Testing that first keeps size - position
    // below from wrapping.
    if (count <= 0 || m->position >= m->size)
        return 0;
    // A read across the end is cut short: with size 10, position 8 and count 4 it gives 2 bytes.
    const size_t n = std::min(size_t(count), m->size - m->position);
    // While writing, bytes already written are read back from the output buffer.
    std::memcpy(buffer, (m->out ? m->out->data() : m->data) + m->position, n);
    m->position += n;
    return tmsize_t(n);
}

tmsize_t TiffWrite(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* m = static_cast<TiffMemory*>(handle);
    if (!m->out || count < 0)
        return -1;
    const size_t end = m->position + size_t(count);
    // Only a write past the end grows the buffer. With 100 bytes there, 4 bytes at position 4
    // replace what was there and the size stays 100.
    if (end > m->out->size())
        m->out->resize(end);
    std::memcpy(m->out->data() + m->position, buffer, size_t(count));
    m->position = end;
    m->size = std::max(m->size, end);
    return count;
}

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* m = static_cast<TiffMemory*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = m->position;
    else if (whence == SEEK_END)
        base = m->size;
    const uint64_t to = base + offset;
    // The sum is unsigned, so one that wraps comes out below base and is refused, as is a position
    // above 2 to the power 40. The position is then left unchanged.
    if (to < base || to > (uint64_t(1) << 40))
        return toff_t(-1);
    // While writing, a seek past the end grows the file at once. While reading it just moves the
    // position, and TiffRead then returns 0.
    if (m->out && to > m->out->size())
        m->out->resize(size_t(to));
    if (m->out)
        m->size = std::max(m->size, size_t(to));
    m->position = size_t(to);
    return to;
}

// There is nothing to close: the bytes belong to the caller, and the TiffMemory is a local of the
// function that opened it.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TiffMemory*>(handle)->size; }
// Returning 0 tells libtiff that the file cannot be mapped, so it reads through TiffRead instead.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

// libtiff's messages of one file are kept (the first error) rather than
// printed on standard error.
int TiffError(TIFF*, void* user, const char*, const char* format, va_list args)
{
    auto* m = static_cast<TiffMemory*>(user);
    if (m->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        m->error = text;
    }
    // A non-zero result tells libtiff that the message has been dealt with, so its global handler
    // is not called.
    return 1;
}

int TiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* TiffOpen(TiffMemory* memory, const char* name, const char* mode)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    // The handlers are set for this file alone, with its TiffMemory as user data, so messages of
    // different files do not mix. The memory must outlive the returned TIFF.
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffError, memory);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarning, memory);
    TIFF* tif = TIFFClientOpenExt(name, mode, memory, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                                  TiffUnmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

kit::Image* Refuse(TIFF* tif, kit::Image* image, const char* what, const char* why)
{
    // Reported before anything is closed. Both the image and the TIFF may be null, so this serves
    // as the exit of every check in the decoder after opening.
    kit::ReportError("TIFF \"%s\": %s", what, why);
    if (image)
        image->Destroy();
    if (tif)
        TIFFClose(tif);
    return nullptr;
}

}  // namespace

kit::Image* WDecodeTiffImage(const uint8_t* data, size_t size, const char* what)
{
    if (!what)
        what = "";
    TiffMemory memory;
    memory.data = data;
    // Null data counts as an empty file, which fails to open and is reported like any other.
    memory.size = data ? size : 0;
    TIFF* tif = TiffOpen(&memory, what, "r");
    if (!tif) {
        kit::ReportError("TIFF \"%s\": %s", what, memory.error.empty() ? "not a TIFF file" : memory.error.c_str());
        return nullptr;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samples = 1;
    uint16_t bits = 1;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        return Refuse(tif, nullptr, what, "no image size");
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);

    // Only what is read correctly below is accepted.
    if (width < 1 || height < 1 || width > uint32_t(kit::kMaxImageSide) || height > uint32_t(kit::kMaxImageSide))
        return Refuse(tif, nullptr, what, "image size out of range");
    if (bits != 8)
        return Refuse(tif, nullptr, what, "samples are not of 8 bits");
    // With separate planes a scanline would hold one channel, while the loop below expects the
    // samples of a pixel side by side.
    if (planar != PLANARCONFIG_CONTIG)
        return Refuse(tif, nullptr, what, "samples are not stored contiguously");
    if (samples < 1 || samples > 4)
        return Refuse(tif, nullptr, what, "not 1 to 4 samples a pixel");
    const size_t rowBytes = size_t(width) * samples;
    const uint64_t scanline = uint64_t(TIFFScanlineSize64(tif));
    // The loop below reads rowBytes from each scanline, for example 300 for 100 pixels of 3
    // samples, so a shorter one is refused. A longer one is fine, as the rest is ignored.
    if (scanline < rowBytes)
        return Refuse(tif, nullptr, what, "scanline size does not fit the image");

    kit::Image* image = nullptr;
    // Three or four samples become 32-bit pixels. One or two become 8-bit palette indices, which
    // need a colour map in the file, so a grey image without one is refused.
    if (samples >= 3) {
        image = kit::Image::Create(int32_t(width), int32_t(height), 32);
        if (!image || !image->AllocatePixels())
            return Refuse(tif, image, what, "out of memory");
    } else {
        uint16_t* red = nullptr;
        uint16_t* green = nullptr;
        uint16_t* blue = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
            return Refuse(tif, nullptr, what, "no colour map");
        image = kit::Image::Create(int32_t(width), int32_t(height), 8);
        if (!image || !image->AllocatePixels())
            return Refuse(tif, image, what, "out of memory");
        kit::Rgba* palette = image->Palette();
        // Samples are of 8 bits, so the map has 256 entries. Its 16-bit values are scaled to 8
        // bits and rounded down: 65535 becomes 255 and 32768 becomes 127.
        for (int i = 0; i < 256; ++i)
            palette[i] = kit::Rgba{uint8_t(uint32_t(red[i]) * 255 / 65535), uint8_t(uint32_t(green[i]) * 255 / 65535),
                                   uint8_t(uint32_t(blue[i]) * 255 / 65535), 255};
    }

    // Rows are read top-left only; another orientation leaves the pixels zero.
    if (orientation == ORIENTATION_TOPLEFT) {
        // Sized by libtiff's scanline, not by rowBytes, because TIFFReadScanline fills the whole
        // of it.
        std::vector<uint8_t> row(static_cast<size_t>(scanline));
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tif, row.data(), y, 0) != 1)
                return Refuse(tif, image, what, memory.error.empty() ? "scanline unreadable" : memory.error.c_str());
            uint8_t* out = image->Row(int32_t(y));
            const uint8_t* in = row.data();
            for (uint32_t x = 0; x < width; ++x, in += samples) {
                switch (samples) {
                // With two samples the first is the index and the second is skipped, since in
                // moves on by the sample count.
                case 1:
                case 2:
                    *out++ = in[0];
                    break;
                case 3:
                    *out++ = in[0];
                    *out++ = in[1];
                    *out++ = in[2];
                    *out++ = 255;
                    // Three samples carry no alpha, so the pixel is made opaque.
                    break;
                default:
                    std::memcpy(out, in, 4);
                    out += 4;
                    break;
                }
            }
        }
    }
    TIFFClose(tif);
    return image;
}

kit::Image* WReadTiffImage(const char* path)
{
    kit::ByteBuffer bytes;
    // A file that cannot be read, or is above the limit, gives null without a TIFF message from
    // here.
    if (!path || !kit::ReadFileBytes(path, "rb", kMaxTiffFile, &bytes))
        return nullptr;
    return WDecodeTiffImage(bytes.data(), bytes.size(), path);
}

bool WEncodeTiffImage(const kit::Image* image, kit::ByteBuffer* bytes)
{
    bytes->clear();
    // The buffer was cleared first, so here and at the other failures the caller gets no bytes
    // along with false.
    if (!image || !image->Pixels())
        return false;
    TiffMemory memory;
    memory.out = bytes;
    TIFF* tif = TiffOpen(&memory, "image", "w");
    if (!tif) {
        kit::ReportError("TIFF: the image cannot be encoded");
        return false;
    }
    const uint32_t width = uint32_t(image->Width());
    const uint32_t height = uint32_t(image->Height());
    // Up to 8 bits the pixels are written as indices with a colour map. Deeper images are taken as
    // 4 bytes a pixel and written as RGB, so their alpha is lost.
    const bool palettised = image->Depth() <= 8;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, palettised ? 1 : 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, palettised ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_RGB);
    // The whole image goes into one strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    std::vector<uint8_t> row;
    if (palettised) {
        std::vector<uint16_t> red(256), green(256), blue(256);
        const kit::Rgba* palette = image->Palette();
        for (int i = 0; palette && i < 256; ++i) {
            // 255 x 257 is 65535, so the full 8-bit range maps onto the full 16-bit one, and the
            // scaling in WDecodeTiffImage gives back the same value. Without a palette the map
            // stays all zero.
            red[size_t(i)] = uint16_t(palette[i].r * 257);
            green[size_t(i)] = uint16_t(palette[i].g * 257);
            blue[size_t(i)] = uint16_t(palette[i].b * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    } else {
        row.resize(size_t(width) * 3);
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = image->Row(int32_t(y));
        void* line = const_cast<uint8_t*>(in);  // libtiff only reads it
        if (!palettised) {
            for (uint32_t x = 0; x < width; ++x) {
                row[size_t(x) * 3 + 0] = in[size_t(x) * 4 + 0];
                row[size_t(x) * 3 + 1] = in[size_t(x) * 4 + 1];
                row[size_t(x) * 3 + 2] = in[size_t(x) * 4 + 2];
            }
            line = row.data();
        }
        if (TIFFWriteScanline(tif, line, y, 0) != 1) {
            // Closed before the buffer is cleared, because closing can still write into it.
            TIFFClose(tif);
            bytes->clear();
            kit::ReportError("TIFF: a scanline cannot be encoded");
            return false;
        }
    }
    TIFFClose(tif);
    // Closing writes out what libtiff still holds, so an error may first appear then; this test
    // has to come after TIFFClose.
    if (!memory.error.empty()) {
        bytes->clear();
        kit::ReportError("TIFF: the image cannot be encoded (%s)", memory.error.c_str());
        return false;
    }
    return true;
}

bool WWriteImage(const kit::Image* image, const char* path)
{
    kit::ByteBuffer bytes;
    // The image is encoded completely in memory first, so when encoding fails the file at the path
    // is not touched.
    return kit::ImageEncode(image, path, &bytes) && BkReplaceFileBytes(path, bytes.data(), bytes.size());
}
