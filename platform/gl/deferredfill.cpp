/*
 * Records clears, draws and copies as steps and carries them out in order when Flush runs.
 * Vertices, indices and states are copied on recording, but colour, depth and texture memory is
 * only pointed to and must last until then. An owner that is done with such memory can hand it
 * over through Retire instead of freeing it. Prune can run before Flush to drop steps whose
 * results nothing reads, along with retired memory that no remaining step needs.
 */
#include "gl/deferredfill.h"

#include <algorithm>
#include <cstring>

namespace gl {

void DeferredFill::Clear(const SoftTarget& target, int32_t depthRows, uint32_t argb, int32_t flags)
{
    Step s;
    s.kind = Kind::Clear;
    s.target = target;
    // Used by Prune alone, to tell whether a clear covers the whole depth buffer; SoftClear does
    // not get it.
    s.depthRows = depthRows;
    s.argb = argb;
    s.flags = flags;
    m_steps.push_back(s);
}

void DeferredFill::Draw(const SoftTarget& target, const DrawStates& states, const SoftTexture* texture,
                        float fogStart, float fogEnd, kit::PrimType prim, const ClipVertex* vertices, int32_t count,
                        const uint32_t* indices, int32_t indexCount)
{
    Step s;
    s.kind = Kind::Draw;
    s.target = target;
    s.states = states;
    s.textured = texture != nullptr;
    if (texture)
        s.texture = *texture;
    s.fogStart = fogStart;
    s.fogEnd = fogEnd;
    s.prim = prim;
    // Draws share two growing arrays and remember positions in them, since pointers would break
    // when an array reallocates.
    s.firstVertex = m_vertices.size();
    s.vertexCount = count;
    m_vertices.insert(m_vertices.end(), vertices, vertices + count);
    s.firstIndex = m_indices.size();
    // A count of 0 marks a draw without indices, for which Run passes a null pointer.
    s.indexCount = indices ? indexCount : 0;
    if (indices)
        m_indices.insert(m_indices.end(), indices, indices + indexCount);
    m_steps.push_back(s);
}

// The source is read when the step runs, so the copy shows what the steps recorded before it have
// drawn. `out` must live until then.
void DeferredFill::Copy(const uint8_t* colour, size_t bytes, std::vector<uint8_t>* out)
{
    Step s;
    s.kind = Kind::Copy;
    s.target.colour = const_cast<uint8_t*>(colour);
    s.bytes = bytes;
    s.out = out;
    m_steps.push_back(s);
}

// Compares start addresses, so a pointer into the middle of a block is not found. The vector a
// copy writes into is not looked at.
bool DeferredFill::Uses(const void* memory) const
{
    if (!memory)
        return false;
    for (const Step& s : m_steps)
        if (s.target.colour == memory || s.target.depth == memory || (s.textured && s.texture.rgba == memory))
            return true;
    return false;
}

void DeferredFill::Retire(std::vector<uint8_t>&& memory)
{
    // Counted before the move, which takes the capacity away from `memory`. The move keeps the
    // data's address, so recorded steps that point to it still work.
    m_retiredSize += memory.capacity();
    m_retiredBytes.push_back(std::move(memory));
}

void DeferredFill::Retire(std::vector<float>&& memory)
{
    m_retiredSize += memory.capacity() * sizeof(float);
    m_retiredFloats.push_back(std::move(memory));
}

size_t DeferredFill::PendingBytes() const
{
    return m_steps.size() * sizeof(Step) + m_vertices.size() * sizeof(ClipVertex) +
           m_indices.size() * sizeof(uint32_t) + m_retiredSize;
}

bool DeferredFill::Dead(const void* memory) const
{
    return std::find(m_dead.begin(), m_dead.end(), memory) != m_dead.end();
}

// Order in the list does not matter, so the last entry fills the gap. Only one entry is removed,
// which is why Prune adds a target's memory only when it is not listed yet.
void DeferredFill::Live(const void* memory)
{
    auto it = std::find(m_dead.begin(), m_dead.end(), memory);
    if (it != m_dead.end()) {
        *it = m_dead.back();
        m_dead.pop_back();
    }
}

void DeferredFill::Prune()
{
    // Backwards from the end, `m_dead` holds the memory whose present bytes
    // nothing reads: later steps overwrite all of it first, or it is retired.
    // A step that writes only such memory does nothing that can be seen.
    m_dead.clear();
    for (const auto& m : m_retiredBytes)
        m_dead.push_back(m.data());
    for (const auto& m : m_retiredFloats)
        m_dead.push_back(m.data());
    m_copiedInto.clear();
    m_keep.assign(m_steps.size(), 0);
    // For example, with a draw and then a full clear of the same colour memory and no depth, the
    // clear is met first and marks the colour dead, so the draw before it is dropped.
    for (size_t i = m_steps.size(); i-- > 0;) {
        const Step& s = m_steps[i];
        const SoftTarget& t = s.target;
        bool keep = false;
        switch (s.kind) {
        case Kind::Copy:
            // Only the last copy into a vector is seen.
            if (std::find(m_copiedInto.begin(), m_copiedInto.end(), s.out) == m_copiedInto.end()) {
                keep = true;
                // From here back, steps that write the copied memory matter again, even if a later
                // clear had made it dead.
                m_copiedInto.push_back(s.out);
                Live(t.colour);
            }
            break;
        case Kind::Clear: {
            const bool colour = (s.flags & kit::kClearImage) && t.colour;
            const bool depth = (s.flags & kit::kClearZ) && t.depth;
            keep = (colour && !Dead(t.colour)) || (depth && !Dead(t.depth));
            // A clear of part of the target leaves older pixels visible around it, so only one
            // that covers everything makes the earlier bytes dead.
            const bool wholeRows = t.vpX == 0 && t.vpY == 0 && t.vpW == t.width;
            if (keep && colour && wholeRows && t.vpH == t.height && !Dead(t.colour))
                m_dead.push_back(t.colour);
            if (keep && depth && wholeRows && t.vpH == s.depthRows && !Dead(t.depth))
                m_dead.push_back(t.depth);
            break;
        }
        case Kind::Draw:
            // One live target is enough to keep the draw, and depth counts only if it is written.
            // A draw is not assumed to cover its whole target, so it marks nothing dead.
            keep = (t.colour && !Dead(t.colour)) || (t.depth && s.states.zWrite && !Dead(t.depth));
            if (keep) {
                // What the draw reads: the colour it blends with, the depth
                // it tests against, its texture.
                if (s.states.vertexAlpha)
                    Live(t.colour);
                if (s.states.zTest)
                    Live(t.depth);
                if (s.textured)
                    Live(s.texture.rgba);
            }
            break;
        }
        m_keep[i] = keep;
    }

    // Compaction: the kept steps and their vertices and indices move to the
    // front, in order (each range moves down, never past a later one).
    size_t steps = 0, vertices = 0, indices = 0;
    for (size_t i = 0; i < m_steps.size(); ++i) {
        if (!m_keep[i])
            continue;
        Step s = m_steps[i];
        if (s.kind == Kind::Draw) {
            // If a dropped draw had the first 6 vertices, the next one's range moves from 6 down
            // to 0. The ranges can overlap, hence memmove.
            if (s.firstVertex != vertices)
                std::memmove(m_vertices.data() + vertices, m_vertices.data() + s.firstVertex,
                             size_t(s.vertexCount) * sizeof(ClipVertex));
            if (s.indexCount > 0 && s.firstIndex != indices)
                std::memmove(m_indices.data() + indices, m_indices.data() + s.firstIndex,
                             size_t(s.indexCount) * sizeof(uint32_t));
            s.firstVertex = vertices;
            s.firstIndex = indices;
            vertices += size_t(s.vertexCount);
            indices += size_t(s.indexCount);
        }
        m_steps[steps++] = s;
    }
    m_steps.resize(steps);
    m_vertices.resize(vertices);
    m_indices.resize(indices);

    // Retired memory no kept step uses is freed.
    auto unused = [this](const auto& m) { return !Uses(m.data()); };
    // Runs after the compaction, because Uses searches the steps that are left. Going backwards,
    // the last element that fills a gap has already been checked.
    auto freeUnused = [&](auto& list, size_t unit) {
        for (size_t i = list.size(); i-- > 0;)
            if (unused(list[i])) {
                m_retiredSize -= list[i].capacity() * unit;
                list[i] = std::move(list.back());
                list.pop_back();
            }
    };
    freeUnused(m_retiredBytes, 1);
    freeUnused(m_retiredFloats, sizeof(float));
}

void DeferredFill::Run(const Step& s)
{
    switch (s.kind) {
    case Kind::Clear:
        SoftClear(s.target, s.argb, s.flags);
        break;
    case Kind::Draw:
        m_raster.SetTarget(s.target);
        m_raster.SetStates(s.states, s.textured ? &s.texture : nullptr, s.fogStart, s.fogEnd);
        m_raster.Draw(s.prim, m_vertices.data() + s.firstVertex, s.vertexCount,
                      s.indexCount > 0 ? m_indices.data() + s.firstIndex : nullptr, s.indexCount);
        break;
    case Kind::Copy:
        // Sets the vector's size to `bytes` as well, whatever it held before.
        s.out->assign(s.target.colour, s.target.colour + s.bytes);
        break;
    }
}

void DeferredFill::Flush()
{
    for (const Step& s : m_steps)
        Run(s);
    // Retired memory is freed only after the last step has run, since steps may read or write it
    // until then.
    m_steps.clear();
    m_vertices.clear();
    m_indices.clear();
    m_retiredBytes.clear();
    m_retiredFloats.clear();
    m_retiredSize = 0;
}

}  // namespace gl
