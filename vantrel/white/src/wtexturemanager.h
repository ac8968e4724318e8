// The texture manager: the textures the kit reads while it loads a clump,
// world or sky (gathered per resource in a texture context whose dictionary
// is kept in a per-machine dictionary file), the textures the engine asks
// for by resource ID (one default dictionary), precaching, and the image
// formats registered with the kit (BMP, PNG, and TIFF on libtiff).
#pragma once

#include "bktypes.h"

#include "kit/filebytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kit {
class Image;
class TexDictionary;
class Texture;
}  // namespace kit

class WTextureManager {
public:
    struct Context {
        kit::TexDictionary* dictionary = nullptr;  // owned; null while inheriting
        std::string outer;
        BkInt32 reEntered = 0;
        BkInt32 toSave = 0;
        BkInt32 active = 0;
        BkInt32 inherits = 0;
    };
    using ContextMap = std::unordered_map<std::string, Context>;

    // Created by the renderer's start-up; deleted by its exit clean-up.
    static WTextureManager* Instance();
    static WTextureManager* Get();

    WTextureManager();
    ~WTextureManager();
    WTextureManager(const WTextureManager&) = delete;
    WTextureManager& operator=(const WTextureManager&) = delete;

    BkInt32 Init();
    void Shutdown();

    // Load brackets: every load that makes the kit read textures is enclosed
    // in Start/Stop for its resource ID; brackets nest.
    void StartTextureLoad(const char* resourceId, BkInt32 inherit);
    void StartTextureLoadForSave(const char* resourceId);
    void StopTextureLoad(const char* resourceId);

    // A texture of the default dictionary by resource ID, with one more
    // reference; null when it cannot be read.
    kit::Texture* GetTexture(const char* resourceId);
    // The name of a default-dictionary texture; "" for any other.
    const char* GetTextureName(const kit::Texture* texture) const;

    BkInt32 Precache(const char* resourceId);
    void ReleasePrecached(const char* resourceId);
    void ReleaseAllPrecached();
    void CollectUnused();
    void CollectUnusedDictionaries();
    ContextMap& GetContexts();

    // Whether load brackets read and write the per-machine dictionary files
    // (on by default). Off, a new context always reads its textures' images,
    // as on a machine that has no dictionary yet, and saves nothing: a pak
    // build must capture the images, whatever this machine has cached.
    void SetDictionaryFilesUsed(BkInt32 used) { m_useDictionaryFiles = used; }
    BkInt32 DictionaryFilesUsed() const { return m_useDictionaryFiles; }

    // Names kept in a static buffer each, overwritten by the next call.
    const char* GetDictionaryFileName(const char* resourceId);
    const char* GetDictionaryFolder(const char* resourceId);

    // The hash of dictionary file names: h = 5h + c over signed bytes.
    static BkInt32 HashName(const std::string& text);
    // The extension of this machine's dictionary files (".%08x.ddx").
    const std::string& GetExtension() const { return m_extension; }
    const std::string& GetCurrentContext() const { return m_current; }
    const std::unordered_set<std::string>& GetPrecached() const { return m_precached; }
    kit::TexDictionary* GetDefaultDictionary() const { return m_defaultDictionary; }

private:
    void Enter(const std::string& id, Context& record);
    void Leave(Context& record);
    void WriteDictionary(const std::string& id, Context& record);
    void ReleaseOne(const std::string& id, bool always);

    std::unordered_set<std::string> m_precached;
    kit::TexDictionary* m_defaultDictionary = nullptr;
    ContextMap m_contexts;
    std::string m_current;
    std::string m_extension;
    BkInt32 m_useDictionaryFiles = 1;
};

// TIFF image handlers registered with the kit.
kit::Image* WReadTiffImage(const char* path);
bool WEncodeTiffImage(const kit::Image* image, kit::ByteBuffer* bytes);
// The TIFF reader on bytes in memory; `what` names the data in reported lines.
kit::Image* WDecodeTiffImage(const std::uint8_t* data, std::size_t size, const char* what);

// Writes an image file in the format of the path's extension among the
// registered ones (BMP, TIFF): the image is encoded in memory and replaces the
// file in one step, as saves do (bkreplacefile.h). False, with a line naming
// the path, when no format writes the extension or the file is not replaced.
bool WWriteImage(const kit::Image* image, const char* path);
