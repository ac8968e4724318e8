/*
 * Turns a recorded draw log into what a test reads: a draw's vertices with the indices resolved,
 * the entries of one kind, or text for a failure message. The functions leave the entries
 * unchanged and keep the order in which they stand. The text names rasters and textures by
 * address, so it can differ from run to run.
 */
#include "gl/drawlog.h"

#include <cstdio>

namespace gl {

std::vector<LoggedVertex> LogEntry::Ordered() const
{
    // Without indices the vertices already stand in primitive order and are copied as they are.
    if (indices.empty())
        return vertices;
    std::vector<LoggedVertex> out;
    out.reserve(indices.size());
    // An index past the vertices is skipped, so the result can be shorter than the index list:
    // indices 0, 1, 7 over three vertices give two.
    for (uint32_t i : indices)
        if (i < vertices.size())
            out.push_back(vertices[i]);
    return out;
}

// The pointers aim into m_entries: they hold only until the log grows or is cleared.
std::vector<const LogEntry*> DrawLog::OfKind(LogKind kind) const
{
    std::vector<const LogEntry*> out;
    for (const LogEntry& e : m_entries)
        if (e.kind == kind)
            out.push_back(&e);
    return out;
}

const char* PrimTypeName(kit::PrimType prim)
{
    switch (prim) {
    case kit::PrimType::LineList: return "linelist";
    case kit::PrimType::PolyLine: return "polyline";
    case kit::PrimType::TriList: return "trilist";
    case kit::PrimType::TriStrip: return "tristrip";
    case kit::PrimType::TriFan: return "trifan";
    case kit::PrimType::PointList: return "pointlist";
    default: return "none";
    }
}

std::string DrawLog::Describe() const
{
    std::string out;
    char line[160];
    for (const LogEntry& e : m_entries) {
        switch (e.kind) {
        case LogKind::State:
            if (e.state == kit::rsFogDensity)
                std::snprintf(line, sizeof line, "state %d = %g\n", int(e.state), double(e.real));
            else
                std::snprintf(line, sizeof line, "state %d = %lld\n", int(e.state), static_cast<long long>(e.value));
            break;
        case LogKind::Clear:
            std::snprintf(line, sizeof line, "clear %p argb %08x flags %d\n", static_cast<const void*>(e.raster),
                          unsigned(e.argb), int(e.flags));
            break;
        case LogKind::BeginUpdate:
            std::snprintf(line, sizeof line, "begin update %p%s\n", static_cast<const void*>(e.raster),
                          e.refused ? " refused" : "");
            break;
        case LogKind::EndUpdate:
            std::snprintf(line, sizeof line, "end update\n");
            break;
        case LogKind::Draw:
            std::snprintf(line, sizeof line, "draw %s %s vertices %zu indices %zu texture %p\n", e.is2D ? "2d" : "3d",
                          PrimTypeName(e.prim), e.vertices.size(), e.indices.size(),
                          static_cast<const void*>(e.states.texture));
            break;
        case LogKind::Show:
            std::snprintf(line, sizeof line, "show %p flags %d\n", static_cast<const void*>(e.raster), int(e.flags));
            break;
        }
        out += line;
    }
    return out;
}

}  // namespace gl
