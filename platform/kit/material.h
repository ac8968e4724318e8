// Materials: colour, surface properties, texture and render pipeline, shared
// by reference between geometries.
#pragma once

#include "kit/memory.h"
#include "kit/plugin.h"
#include "kit/types.h"

namespace kit {

class Pipeline;
class Stream;
class Texture;

struct SurfaceProperties {
    float ambient = 1.0f;
    float specular = 1.0f;
    float diffuse = 1.0f;
};

class Material : public PluginHost, public Allocated {
public:
    // White, opaque, no texture, default pipeline; one reference.
    static Material* Create();
    // A new material with the same colour, surface properties, texture (one
    // more reference) and pipeline; plug-in data through the copy callbacks.
    Material* Clone() const;
    void AddRef() { ++m_refs; }
    // Releases one reference; the last one destroys the material (its plug-in
    // destructors run, its texture reference is released).
    void Destroy();
    int RefCount() const { return m_refs; }

    const Rgba& GetColor() const { return m_color; }
    void SetColor(const Rgba& c) { m_color = c; }
    const SurfaceProperties& GetSurfaceProperties() const { return m_surface; }
    void SetSurfaceProperties(const SurfaceProperties& s) { m_surface = s; }
    Texture* GetTexture() const { return m_texture; }
    // Takes a reference on the new texture and releases the old one.
    void SetTexture(Texture* texture);
    // Null means the kit's default material pipeline.
    Pipeline* GetPipeline() const { return m_pipeline; }
    void SetPipeline(Pipeline* pipeline) { m_pipeline = pipeline; }

    // Writes a material chunk (header included).
    bool StreamWrite(Stream* stream) const;
    // Reads a material whose chunk header has just been read (FindChunk or
    // ExpectChunk); null, and a reported error, on damaged data.
    static Material* StreamRead(Stream* stream);

private:
    Material() = default;
    ~Material() = default;

    Rgba m_color{255, 255, 255, 255};
    SurfaceProperties m_surface;
    Texture* m_texture = nullptr;
    Pipeline* m_pipeline = nullptr;
    int m_refs = 1;
};

}  // namespace kit
