/*
 * Manages the life, copying and chunk format of reference-counted materials. Create hands out one
 * reference, and Clone and StreamRead build on it, so a new object has its plug-in data
 * constructed before its fields are filled. Destroy gives a reference back and is also the cleanup
 * when a later step fails. StreamWrite and StreamRead must agree on one order: data chunk, texture
 * chunk if flagged, then plug-in extension. The pipeline is not among the streamed fields, so
 * StreamRead itself leaves it null.
 */
#include "kit/material.h"

#include "kit/chunkscope.h"
#include "kit/engine.h"
#include "kit/stream.h"
#include "kit/texture.h"

#include <new>

namespace kit {

Material* Material::Create()
{
    Material* m = new (std::nothrow) Material;
    if (!m)
        return nullptr;
    if (!PluginAccess::Construct(ObjectKind::Material, m)) {
        // Plain delete, not Destroy: Destroy would run the plug-in destructors although plug-in
        // construction did not succeed.
        delete m;
        return nullptr;
    }
    return m;
}

Material* Material::Clone() const
{
    Material* m = Create();
    if (!m)
        return nullptr;
    m->m_color = m_color;
    m->m_surface = m_surface;
    m->m_pipeline = m_pipeline;
    // Goes through SetTexture so that the clone holds its own texture reference; the pipeline
    // pointer above is copied without a count.
    m->SetTexture(m_texture);
    if (!PluginAccess::Copy(ObjectKind::Material, m, this)) {
        m->Destroy();
        return nullptr;
    }
    return m;
}

void Material::Destroy()
{
    // After Create and one AddRef the count is 2: the first Destroy leaves 1 and returns, the
    // second reaches 0 and frees the material.
    if (--m_refs > 0)
        return;
    // Runs while the texture is still held, so plug-in destructors see a complete material.
    PluginAccess::Destruct(ObjectKind::Material, this);
    if (m_texture)
        m_texture->Destroy();
    delete this;
}

void Material::SetTexture(Texture* texture)
{
    // The new texture is referenced before the old one is released; otherwise setting the same
    // texture again could free it while it is still needed.
    if (texture)
        texture->AddRef();
    if (m_texture)
        m_texture->Destroy();
    m_texture = texture;
}

bool Material::StreamWrite(Stream* stream) const
{
    // Collects the whole payload first; the target stream is used only by the final Emit, so a
    // failure in an earlier step writes nothing to it.
    ChunkBuilder chunk;
    Stream& s = chunk.Payload();
    {
        ChunkBuilder data;
        Stream& d = data.Payload();
        uint8_t color[4] = {m_color.r, m_color.g, m_color.b, m_color.a};
        bool ok = d.Write(color, 4) == 4 && d.WriteReal(m_surface.ambient) && d.WriteReal(m_surface.specular) &&
                  d.WriteReal(m_surface.diffuse) && d.WriteUInt32(m_texture ? 1 : 0);
        if (!ok || !data.Emit(&s, ChunkData))
            return false;
    }
    if (m_texture) {
        ChunkBuilder tex;
        Stream& t = tex.Payload();
        bool ok = t.WriteUInt32(m_texture->FilterMode()) && t.WriteUInt32(m_texture->AddressingU()) &&
                  t.WriteUInt32(m_texture->AddressingV()) && t.WriteString(m_texture->Name()) &&
                  t.WriteString(m_texture->MaskName());
        if (!ok || !tex.Emit(&s, ChunkTexture))
            return false;
    }
    if (!PluginAccess::WriteExtension(ObjectKind::Material, &s, this))
        return false;
    return chunk.Emit(stream, ChunkMaterial);
}

Material* Material::StreamRead(Stream* stream)
{
    FoundChunkScope scope(stream, ChunkMaterial);
    if (!scope.Ok())
        return nullptr;
    uint8_t color[4];
    SurfaceProperties surface;
    uint32_t textured = 0;
    {
        ChunkScope data(stream, ChunkData);
        if (!data.Ok() || !stream->ReadExact(color, 4) || !stream->ReadReal(&surface.ambient) ||
            !stream->ReadReal(&surface.specular) || !stream->ReadReal(&surface.diffuse) ||
            !stream->ReadUInt32(&textured)) {
            ReportError("kit stream: damaged material");
            return nullptr;
        }
        // Checked before Create, so this failure has no material to release.
        const float factors[3] = {surface.ambient, surface.specular, surface.diffuse};
        if (!RealsFinite(factors, 3)) {
            ReportError("kit stream: material with a surface property that is no number");
            return nullptr;
        }
    }
    Material* m = Create();
    if (!m)
        return nullptr;
    m->m_color = {color[0], color[1], color[2], color[3]};
    m->m_surface = surface;
    if (textured) {
        ChunkScope tex(stream, ChunkTexture);
        uint32_t filter, addressU, addressV;
        char name[kTextureNameCapacity];
        char mask[kTextureNameCapacity];
        if (!tex.Ok() || !stream->ReadUInt32(&filter) || !stream->ReadUInt32(&addressU) ||
            !stream->ReadUInt32(&addressV) || !stream->ReadString(name, sizeof name) ||
            !stream->ReadString(mask, sizeof mask)) {
            ReportError("kit stream: damaged texture reference of a material");
            m->Destroy();
            return nullptr;
        }
        // A texture that cannot be found leaves the material untextured, as a
        // missing texture does everywhere else.
        if (Texture* t = Texture::Read(name, mask)) {
            t->SetFilterMode(filter);
            t->SetAddressingU(addressU);
            t->SetAddressingV(addressV);
            m->SetTexture(t);
            t->Destroy();  // the material holds its own reference
        }
    }
    if (!PluginAccess::ReadExtension(ObjectKind::Material, stream, m)) {
        m->Destroy();
        return nullptr;
    }
    return m;
}

}  // namespace kit
