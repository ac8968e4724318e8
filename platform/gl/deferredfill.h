// The headless device's deferred fill: clears, draws and shows are recorded
// with everything the software rasteriser will need (target, viewport,
// states, texture, fog range, clip-space vertices and indices) and filled
// only when something reads the pixels. Replaying the record in order gives
// the bytes an immediate fill gives, since the fill of each step reads only
// what the steps before it wrote and what the step recorded.
//
// A step names the memory it reads and writes by raw pointers (the colour
// bytes, the depth floats, a texture's level 0). That memory must stay as it
// was until the fill: the device hands memory it would free or overwrite to
// `Retire`, which keeps it until no recorded step refers to it.
#pragma once

#include "gl/softraster.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gl {

class DeferredFill {
public:
    // A clear of the target's viewport; `depthRows` is the number of rows of
    // the depth memory (so that a clear of all of it is known as such).
    void Clear(const SoftTarget& target, int32_t depthRows, uint32_t argb, int32_t flags);
    // A draw with the states and texture (null: untextured) it had.
    void Draw(const SoftTarget& target, const DrawStates& states, const SoftTexture* texture, float fogStart,
              float fogEnd, kit::PrimType prim, const ClipVertex* vertices, int32_t count, const uint32_t* indices,
              int32_t indexCount);
    // A copy of `bytes` bytes of the colour memory into `out`, as it stands
    // after the steps recorded before it (a raster shown).
    void Copy(const uint8_t* colour, size_t bytes, std::vector<uint8_t>* out);

    bool Pending() const { return !m_steps.empty(); }
    // Whether a recorded step reads or writes this memory.
    bool Uses(const void* memory) const;
    // Memory a recorded step may use, kept until no step does.
    void Retire(std::vector<uint8_t>&& memory);
    void Retire(std::vector<float>&& memory);

    // Drops the steps whose effect nothing can read any more: colour and
    // depth memory that later steps clear whole before reading it, memory
    // that was retired, copies that a later copy into the same vector
    // replaces. Retired memory no step uses is freed.
    void Prune();
    // Fills every recorded step, in order, and forgets them.
    void Flush();

    // Memory held by the record (steps, vertices, indices, retired memory).
    size_t PendingBytes() const;
    size_t StepCount() const { return m_steps.size(); }

private:
    enum class Kind : uint8_t { Clear, Draw, Copy };
    struct Step {
        Kind kind = Kind::Clear;
        SoftTarget target;
        int32_t depthRows = 0;
        // Clear
        uint32_t argb = 0;
        int32_t flags = 0;
        // Draw
        DrawStates states;
        SoftTexture texture;
        bool textured = false;
        float fogStart = 0.0f, fogEnd = 0.0f;
        kit::PrimType prim = kit::PrimType::None;
        size_t firstVertex = 0, firstIndex = 0;
        int32_t vertexCount = 0, indexCount = 0;
        // Copy
        size_t bytes = 0;
        std::vector<uint8_t>* out = nullptr;
    };
    bool Dead(const void* memory) const;
    void Live(const void* memory);
    void Run(const Step& step);

    std::vector<Step> m_steps;
    std::vector<ClipVertex> m_vertices;
    std::vector<uint32_t> m_indices;
    std::vector<std::vector<uint8_t>> m_retiredBytes;
    std::vector<std::vector<float>> m_retiredFloats;
    size_t m_retiredSize = 0;
    SoftRasteriser m_raster;
    // Prune's scratch, kept for its storage.
    std::vector<const void*> m_dead;
    std::vector<const std::vector<uint8_t>*> m_copiedInto;
    std::vector<uint8_t> m_keep;
};

}  // namespace gl
