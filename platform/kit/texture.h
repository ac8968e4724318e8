// Textures as materials name them: a name, a mask name, filtering and
// addressing, a reference count and the raster that holds the pixels. A
// texture owns its raster (the last release destroys both) and belongs to at
// most one texture dictionary (texdict.h), which holds a reference of it.
#pragma once

#include "kit/memory.h"
#include "kit/plugin.h"

#include <cstdint>

namespace kit {

class Raster;
class TexDictionary;

// Filter modes, in the order of the values the engine prints.
enum : uint32_t {
    FilterNone = 0,
    FilterNearest = 1,
    FilterLinear = 2,
    FilterMipNearest = 3,
    FilterMipLinear = 4,
    FilterLinearMipNearest = 5,
    FilterLinearMipLinear = 6,
};

// Addressing modes.
enum : uint32_t {
    AddressNone = 0,
    AddressWrap = 1,
    AddressMirror = 2,
    AddressClamp = 3,
    AddressBorder = 4,
};

constexpr int kTextureNameCapacity = 256;  // names of up to 255 bytes

class Texture : public PluginHost, public Allocated {
public:
    // A texture on `raster` (may be null; the texture then owns it), one
    // reference held by the caller.
    static Texture* Create(Raster* raster);
    // Finds or loads a texture by name; the answer carries a reference for
    // the caller. The current dictionary is searched first; else the image of
    // that name is read from the image path (its alpha from the mask image
    // when a mask name is given and its image is found), made a texture and
    // added to the current dictionary, which takes a reference of its own. Null, with a reported line, when no
    // image is found. A kit without any image reader (tools, tests) makes a
    // texture of that name without a raster instead.
    static Texture* Read(const char* name, const char* maskName);

    void AddRef() { ++m_refs; }
    // Releases one reference; the last one frees the texture.
    void Destroy();
    int RefCount() const { return m_refs; }

    const char* Name() const { return m_name; }
    const char* MaskName() const { return m_mask; }
    bool SetName(const char* name);  // false when longer than 255 bytes
    bool SetMaskName(const char* name);
    uint32_t FilterMode() const { return m_filter; }
    void SetFilterMode(uint32_t mode) { m_filter = mode; }
    uint32_t AddressingU() const { return m_addressU; }
    uint32_t AddressingV() const { return m_addressV; }
    bool SetAddressing(uint32_t mode);  // both axes; false for an unknown mode
    bool SetAddressingU(uint32_t mode);
    bool SetAddressingV(uint32_t mode);
    Raster* GetRaster() const { return m_raster; }
    // The texture owns the new raster; the former one is the caller's again.
    void SetRaster(Raster* raster) { m_raster = raster; }
    // The dictionary the texture belongs to, or null.
    TexDictionary* GetDictionary() const { return m_dict; }

private:
    friend class TexDictionary;
    Texture() = default;
    ~Texture() = default;

    char m_name[kTextureNameCapacity] = {};
    char m_mask[kTextureNameCapacity] = {};
    uint32_t m_filter = FilterNearest;
    uint32_t m_addressU = AddressWrap;
    uint32_t m_addressV = AddressWrap;
    int m_refs = 1;
    Raster* m_raster = nullptr;
    TexDictionary* m_dict = nullptr;
    bool m_dictHeld = false;  // m_dict holds a reference of it
    Texture* m_dictPrev = nullptr;
    Texture* m_dictNext = nullptr;
};

}  // namespace kit
