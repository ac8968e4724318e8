#include "kit/texture.h"

#include <cstring>
#include <new>

namespace kit {

namespace {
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
}  // namespace

Texture* Texture::Create(Raster* raster)
{
    Texture* t = new (std::nothrow) Texture;
    if (!t)
        return nullptr;
    t->m_raster = raster;
    if (!PluginAccess::Construct(ObjectKind::Texture, t)) {
        delete t;
        return nullptr;
    }
    return t;
}

Texture* Texture::Read(const char* name, const char* maskName)
{
    Texture* t = Create(nullptr);
    if (!t)
        return nullptr;
    if (!t->SetName(name) || !t->SetMaskName(maskName)) {
        t->Destroy();
        return nullptr;
    }
    return t;
}

void Texture::Destroy()
{
    if (--m_refs > 0)
        return;
    PluginAccess::Destruct(ObjectKind::Texture, this);
    delete this;
}

bool Texture::SetName(const char* name) { return CopyName(m_name, name); }
bool Texture::SetMaskName(const char* name) { return CopyName(m_mask, name); }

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
