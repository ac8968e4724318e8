// Texture dictionaries: named sets of textures. Textures read by name
// (Texture::Read, which materials in kit streams use) are looked for in the
// current dictionary first, then loaded from the image path and added to it.
//
// A dictionary holds no reference of its own: a texture belongs to at most
// one dictionary and leaves it when its last reference is released. Destroying
// a dictionary releases one reference of each texture it holds (the reference
// its reader or creator kept); the textures that other holders still use leave
// it and live on.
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
    // Appends a texture, taking it from its former dictionary. False for null.
    bool AddTexture(Texture* texture);
    // False when the texture is not in this dictionary.
    bool RemoveTexture(Texture* texture);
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
