// The headless device's draw log: every call that reaches the device, in
// order, for tests to read. See docs/render-device.md.
#pragma once

#include "gl/softraster.h"
#include "kit/device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gl {

enum class LogKind {
    State,        // a render state changed: state, value (real for fog density)
    Clear,        // a raster cleared: raster, argb, flags
    BeginUpdate,  // a camera update began (or was refused: refused = true)
    EndUpdate,
    Draw,         // a primitive: is2D, prim, vertices, indices, texture, states
    Show,         // a camera raster shown: raster, flags
};

// A logged vertex: world-space position for 3D draws (after the draw's
// object-to-world matrix), raster pixels and screen depth for 2D draws.
struct LoggedVertex {
    float x = 0, y = 0, z = 0;
    uint32_t argb = 0;
    float u = 0, v = 0;
};

struct LogEntry {
    LogKind kind = LogKind::State;
    // State
    kit::RenderState state = kit::rsNone;
    intptr_t value = 0;
    float real = 0.0f;
    // Clear, Show, BeginUpdate (the colour raster)
    const kit::Raster* raster = nullptr;
    uint32_t argb = 0;
    int32_t flags = 0;
    bool refused = false;
    // Draw
    bool is2D = false;
    kit::PrimType prim = kit::PrimType::None;
    std::vector<LoggedVertex> vertices;
    std::vector<uint32_t> indices;  // empty for non-indexed draws
    DrawStates states;              // the states the draw used

    // The draw's vertices in primitive order (through the indices).
    std::vector<LoggedVertex> Ordered() const;
};

class DrawLog {
public:
    const std::vector<LogEntry>& Entries() const { return m_entries; }
    std::vector<LogEntry>& Entries() { return m_entries; }
    size_t Size() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    const LogEntry& operator[](size_t i) const { return m_entries[i]; }
    void Clear() { m_entries.clear(); }

    // Entries of one kind, in order.
    std::vector<const LogEntry*> OfKind(LogKind kind) const;
    std::vector<const LogEntry*> Draws() const { return OfKind(LogKind::Draw); }
    // One line per entry, for test failure messages.
    std::string Describe() const;

private:
    std::vector<LogEntry> m_entries;
};

const char* PrimTypeName(kit::PrimType prim);

}  // namespace gl
