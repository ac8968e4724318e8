/*
 * Creates, finds, loads and frees reference-counted textures. Read goes from the current
 * dictionary to the image files, turns the image into a raster, wraps it with Create and lists the
 * result in that dictionary. Destroy is the way back: the last release unlinks the texture, runs
 * the plugin destructors and frees the raster.
 */
#include "kit/texture.h"

#include "kit/engine.h"
#include "kit/image.h"
#include "kit/imageraster.h"
#include "kit/raster.h"
#include "kit/texdict.h"

#include <cstring>
#include <new>

namespace kit {

namespace {
// Copies a name of up to 255 bytes; null gives an empty name. A longer one is refused before
// anything is written, so the old name stays.
bool CopyName(char* dst, const char* src)
{
    size_t n = src ? std::strlen(src) : 0;
    if (n >= size_t(kTextureNameCapacity))
        return false;
    if (n)
        std::memcpy(dst, src, n);
    dst[n] = '\0';
    return true;
}

// The image of a texture name, with the mask's intensity as alpha when the
// mask is given and found.
Image* ReadTextureImage(const char* name, const char* maskName)
{
    // The caller owns the image returned. A mask that is missing or does not fit is no failure:
    // the plain image is returned instead.
    Image* image = ImageReadNamed(name);
    if (!image || !maskName || !*maskName)
        return image;
    Image* mask = ImageReadNamed(maskName);
    if (!mask)
        return image;
    Image* masked = ImageMakeMasked(image, mask);
    mask->Destroy();
    if (!masked) {
        ReportError("texture \"%s\": mask \"%s\" is not the image's size", name, maskName);
        return image;
    }
    image->Destroy();
    return masked;
}
}  // namespace

Texture* Texture::Create(Raster* raster)
{
    Texture* t = new (std::nothrow) Texture;
    if (!t)
        return nullptr;
    t->m_raster = raster;
    if (!PluginAccess::Construct(ObjectKind::Texture, t)) {
        t->m_raster = nullptr;  // the caller keeps the raster of a failed creation
        delete t;
        return nullptr;
    }
    return t;
}

Texture* Texture::Read(const char* name, const char* maskName)
{
    // Checked up front, so the SetName and SetMaskName calls below cannot fail on length.
    if (!name || std::strlen(name) >= size_t(kTextureNameCapacity) ||
        (maskName && std::strlen(maskName) >= size_t(kTextureNameCapacity)))
        return nullptr;
    TexDictionary* dict = TexDictionary::Current();
    if (dict) {
        // Only the name is compared; a texture found this way may have been loaded with another
        // mask.
        if (Texture* found = dict->FindNamedTexture(name)) {
            found->AddRef();
            return found;
        }
    }
    Raster* raster = nullptr;
    if (ImageReadersRegistered()) {
        Image* image = ReadTextureImage(name, maskName);
        if (!image) {
            ReportError("texture \"%s\": no image of that name under \"%s\"", name, ImagePath());
            return nullptr;
        }
        raster = RasterFromImage(image);
        image->Destroy();
        if (!raster) {
            ReportError("texture \"%s\": no raster for its image", name);
            return nullptr;
        }
    }
    Texture* t = Create(raster);
    if (!t) {
        RasterDestroy(raster);
        return nullptr;
    }
    t->SetName(name);
    t->SetMaskName(maskName);
    // The dictionary adds its own reference, so a newly loaded texture is returned with a count of
    // 2.
    if (dict)
        dict->AddTexture(t);
    return t;
}

void Texture::Destroy()
{
    if (--m_refs > 0)
        return;
    // Still listed at the last release when ReleaseTextures gave up the dictionary's reference;
    // without unlinking, the list would keep a dangling pointer.
    if (m_dict)
        m_dict->Unlink(this);
    // Plugins are destructed while the raster and the names still exist.
    PluginAccess::Destruct(ObjectKind::Texture, this);
    if (m_raster)
        RasterDestroy(m_raster);
    delete this;
}

bool Texture::SetName(const char* name) { return CopyName(m_name, name); }
bool Texture::SetMaskName(const char* name) { return CopyName(m_mask, name); }

// Both axes get the same mode, so a refusal by the first means neither has changed.
bool Texture::SetAddressing(uint32_t mode) { return SetAddressingU(mode) && SetAddressingV(mode); }

bool Texture::SetAddressingU(uint32_t mode)
{
    if (mode > AddressBorder)
        return false;
    m_addressU = mode;
    return true;
}

bool Texture::SetAddressingV(uint32_t mode)
{
    if (mode > AddressBorder)
        return false;
    m_addressV = mode;
    return true;
}

}  // namespace kit
