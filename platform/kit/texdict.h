// Texture dictionaries: named sets of textures. Textures read by name
// (Texture::Read, which materials in kit streams use) are looked for in the
// current dictionary first, then loaded from the image path and added to it.
//
// A texture belongs to at most one dictionary, which holds a reference of it
// from the moment it is added (the reader's and Texture::Read's textures
// alike): the caller of AddTexture keeps its own reference. Removing a texture,
// or destroying the dictionary, releases the dictionary's reference; textures
// that other holders still use live on outside it. ReleaseTextures lets go of
// the dictionary's references while keeping the textures listed: each then
// stays findable for as long as others hold it and leaves the dictionary at
// its last release.
//
// The stream form (chunk 0x16) keeps each texture's raster in the kit's
// native raster format: every level's pixels as the kit stores them, so
// reading needs no conversion. docs/kit.md gives the layout.
#pragma once

#include "kit/memory.h"

#include <cstdint>

namespace kit {

class Stream;
class Texture;

class TexDictionary : public Allocated {
public:
    static TexDictionary* Create();
    // See above; a current dictionary stops being current.
    void Destroy();

    // The current dictionary; may be none.
    static TexDictionary* Current();
    static void SetCurrent(TexDictionary* dictionary);

    // The first texture of that name (byte for byte), or null. No reference
    // is added.
    Texture* FindNamedTexture(const char* name) const;
    // Appends a texture and takes a reference of it, taking it from its
    // former dictionary. False for null.
    bool AddTexture(Texture* texture);
    // Takes the texture out, releasing the dictionary's reference (the last
    // one destroys it). False when the texture is not in this dictionary.
    bool RemoveTexture(Texture* texture);
    // Releases the dictionary's reference of every texture it holds; the
    // textures stay listed until their last release (see above).
    void ReleaseTextures();
    // Calls `callback` for each texture in order until it answers null; the
    // callback may release or remove the texture it is given.
    using TextureCallback = Texture* (*)(Texture* texture, void* data);
    void ForAllTextures(TextureCallback callback, void* data);
    int Count() const { return m_count; }

    // Writes the dictionary chunk (header included).
    bool StreamWrite(Stream* stream) const;
    // Reads a dictionary chunk's payload, the caller having found the chunk
    // (FindChunk). Null, with one reported line, on bad data; nothing read is
    // kept then.
    static TexDictionary* StreamRead(Stream* stream);

    // Dictionaries alive (for leak checks).
    static int LiveCount();

private:
    friend class Texture;
    TexDictionary() = default;
    ~TexDictionary() = default;
    void Unlink(Texture* texture);

    Texture* m_first = nullptr;
    Texture* m_last = nullptr;
    int m_count = 0;
};

}  // namespace kit
