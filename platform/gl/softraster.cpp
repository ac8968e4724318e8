/*
 * Draws clip-space triangles, lines and points into RGBA bytes and float depths held in memory it
 * does not own. SetTarget and SetStates come before Draw, which assembles primitives for Triangle,
 * Line and Point; these clip against six planes, project through ToScreen and pass covered pixels
 * to Fragment. From ToScreen on, attributes are carried divided by w so that they interpolate
 * linearly on the screen, and they are multiplied back per pixel. Fragment then tests depth,
 * textures, fogs, blends and stores. Clip y = -1 lands on the viewport's first row, since y is not
 * flipped.
 */
#include "gl/softraster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gl {

namespace {

// Has to equal the length of ScreenVertex::attr. The order r, g, b, a, u, v, fog is set in
// ToScreen and read by index in Fragment.
constexpr int kAttrs = 7;

float Byte(uint32_t v, int shift) { return float((v >> shift) & 0xFF) / 255.0f; }

// Adding 0.5 before the cut rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
uint8_t ToByte(float v)
{
    v = std::clamp(v, 0.0f, 1.0f);
    return uint8_t(v * 255.0f + 0.5f);
}

// The mip filters count as plain linear because a SoftTexture holds level 0 only; every other
// filter samples the nearest texel.
bool LinearFamily(int32_t filter)
{
    return filter == kit::FilterLinear || filter == kit::FilterLinearMipNearest || filter == kit::FilterLinearMipLinear;
}

// Clip-space planes: dot(plane, (x, y, z, w)) >= 0 is inside.
const float kPlanes[6][4] = {
    {1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1},
};

float PlaneDistance(const float* p, const ClipVertex& v) { return p[0] * v.x + p[1] * v.y + p[2] * v.z + p[3] * v.w; }

// Works before the division by w, where attributes are still linear along an edge, so a vertex
// made by clipping keeps perspective-correct values.
ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t)
{
    ClipVertex o;
    o.x = a.x + (b.x - a.x) * t;
    o.y = a.y + (b.y - a.y) * t;
    o.z = a.z + (b.z - a.z) * t;
    o.w = a.w + (b.w - a.w) * t;
    o.r = a.r + (b.r - a.r) * t;
    o.g = a.g + (b.g - a.g) * t;
    o.b = a.b + (b.b - a.b) * t;
    o.a = a.a + (b.a - a.a) * t;
    o.u = a.u + (b.u - a.u) * t;
    o.v = a.v + (b.v - a.v) * t;
    o.fog = a.fog + (b.fog - a.fog) * t;
    return o;
}

// Maps a texel index on one axis into 0..size-1. The size must be above zero, which m_textured
// ensures. When border is set, the returned 0 is only a filler and the caller takes the border
// colour.
int32_t Address(int32_t mode, int32_t i, int32_t size, bool& border)
{
    border = false;
    switch (mode) {
    case kit::AddressMirror: {
        int32_t period = size * 2;
        // The % operator keeps the sign of i, hence the second round. With size 4, i = -1 gives m
        // = 7 and texel 0, and i = 4 gives texel 3, so edge texels appear twice in a row.
        int32_t m = ((i % period) + period) % period;
        return m < size ? m : period - 1 - m;
    }
    case kit::AddressClamp:
        return std::clamp(i, 0, size - 1);
    case kit::AddressBorder:
        if (i < 0 || i >= size) {
            border = true;
            return 0;
        }
        return i;
    default:
        return ((i % size) + size) % size;
    }
}

}  // namespace

// Fills only the viewport rectangle, which must lie inside the raster because nothing is checked
// against its size.
void SoftClear(const SoftTarget& t, uint32_t argb, int32_t flags)
{
    // Reorders ARGB to the raster's RGBA bytes: 0xFF102030 is stored as 10 20 30 FF.
    const uint8_t px[4] = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
    for (int32_t y = t.vpY; y < t.vpY + t.vpH; ++y) {
        if ((flags & kit::kClearImage) && t.colour) {
            uint8_t* row = t.colour + (size_t(y) * size_t(t.width) + size_t(t.vpX)) * 4;
            for (int32_t x = 0; x < t.vpW; ++x)
                std::memcpy(row + size_t(x) * 4, px, 4);
        }
        if ((flags & kit::kClearZ) && t.depth)
            std::fill_n(t.depth + size_t(y) * size_t(t.width) + size_t(t.vpX), size_t(t.vpW), 1.0f);
    }
}

// Copies the texture's description but not its pixels, which must stay valid while drawing. A
// missing or empty texture turns texturing off, so Address never divides by a zero size.
void SoftRasteriser::SetStates(const DrawStates& states, const SoftTexture* texture, float fogStart, float fogEnd)
{
    m_states = states;
    m_textured = texture && texture->rgba && texture->width > 0 && texture->height > 0;
    m_texture = m_textured ? *texture : SoftTexture{};
    m_fogStart = fogStart;
    m_fogEnd = fogEnd;
}

// Returns 1 for no fog and 0 for fog alone. Drawing does not call this: Fragment uses the factor
// carried in ClipVertex::fog, so it has to be in the vertices before Draw.
float SoftRasteriser::FogFactor(float d) const
{
    if (!m_states.fogEnable)
        return 1.0f;
    switch (m_states.fogType) {
    case kit::FogExponential:
        return std::clamp(std::exp(-m_states.fogDensity * d), 0.0f, 1.0f);
    case kit::FogExponential2: {
        float k = m_states.fogDensity * d;
        return std::clamp(std::exp(-k * k), 0.0f, 1.0f);
    }
    default:
        // An empty or reversed range would divide by zero or turn the ramp round, so it becomes a
        // hard step at the fog end.
        if (m_fogEnd <= m_fogStart)
            return d < m_fogEnd ? 1.0f : 0.0f;
        // With start 5 and end 10, distance 7 gives 3 / 5 = 0.6.
        return std::clamp((m_fogEnd - d) / (m_fogEnd - m_fogStart), 0.0f, 1.0f);
    }
}

// With indices, count is unused and the indices are followed unchecked. Vertices left over after
// the last complete primitive are ignored.
void SoftRasteriser::Draw(kit::PrimType prim, const ClipVertex* v, int32_t count, const uint32_t* idx, int32_t n)
{
    auto at = [&](int32_t i) -> const ClipVertex& { return v[idx ? idx[i] : uint32_t(i)]; };
    int32_t total = idx ? n : count;
    switch (prim) {
    case kit::PrimType::TriList:
        for (int32_t i = 0; i + 2 < total; i += 3)
            Triangle(at(i), at(i + 1), at(i + 2));
        break;
    case kit::PrimType::TriStrip:
        for (int32_t i = 0; i + 2 < total; ++i) {
            // Every second strip triangle runs the other way round. Swapping its first two
            // vertices, as in (0,1,2), (2,1,3), keeps one winding, without which culling would
            // drop half the strip.
            if (i & 1)
                Triangle(at(i + 1), at(i), at(i + 2));
            else
                Triangle(at(i), at(i + 1), at(i + 2));
        }
        break;
    case kit::PrimType::TriFan:
        for (int32_t i = 1; i + 1 < total; ++i)
            Triangle(at(0), at(i), at(i + 1));
        break;
    case kit::PrimType::LineList:
        for (int32_t i = 0; i + 1 < total; i += 2)
            Line(at(i), at(i + 1));
        break;
    case kit::PrimType::PolyLine:
        for (int32_t i = 0; i + 1 < total; ++i)
            Line(at(i), at(i + 1));
        break;
    case kit::PrimType::PointList:
        for (int32_t i = 0; i < total; ++i)
            Point(at(i));
        break;
    default:
        break;
    }
}

bool SoftRasteriser::ToScreen(const ClipVertex& c, ScreenVertex& s) const
{
    // A vertex with a position that is no number (a NaN screen depth among
    // them) is dropped with its primitive.
    if (!(c.w > 0.0f) || !std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z) || !std::isfinite(c.w))
        return false;
    // The viewport mapping takes -1..1 to its full width: with vpX 0 and vpW 640, x / w = 0 lands
    // at 320. Depth goes to 0..1.
    float iw = 1.0f / c.w;
    s.x = float(m_target.vpX) + (c.x * iw + 1.0f) * 0.5f * float(m_target.vpW);
    s.y = float(m_target.vpY) + (c.y * iw + 1.0f) * 0.5f * float(m_target.vpH);
    s.z = std::clamp((c.z * iw + 1.0f) * 0.5f, 0.0f, 1.0f);
    s.invW = iw;
    const float a[kAttrs] = {c.r, c.g, c.b, c.a, c.u, c.v, c.fog};
    for (int i = 0; i < kAttrs; ++i)
        s.attr[i] = a[i] * iw;
    return true;
}

void SoftRasteriser::Triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c)
{
    if (!m_target.colour && !m_target.depth)
        return;
    // Wholly inside the clip volume: no clipping.
    bool inside = true;
    // A NaN distance compares false and so counts as inside; ToScreen then rejects the vertex.
    for (const float* plane : kPlanes)
        if (PlaneDistance(plane, a) < 0 || PlaneDistance(plane, b) < 0 || PlaneDistance(plane, c) < 0) {
            inside = false;
            break;
        }
    if (inside) {
        ScreenVertex sa, sb, sc;
        if (ToScreen(a, sa) && ToScreen(b, sb) && ToScreen(c, sc))
            RasterTriangle(sa, sb, sc);
        return;
    }
    // Sutherland-Hodgman against the six clip planes.
    ClipVertex bufA[12], bufB[12];
    // Each plane adds at most one vertex to a convex polygon, so a triangle ends with no more than
    // 3 + 6 = 9, within the 12 places.
    ClipVertex* in = bufA;
    ClipVertex* out = bufB;
    int32_t n = 3;
    in[0] = a;
    in[1] = b;
    in[2] = c;
    for (const float* plane : kPlanes) {
        int32_t m = 0;
        for (int32_t i = 0; i < n; ++i) {
            const ClipVertex& p = in[i];
            const ClipVertex& q = in[(i + 1) % n];
            float dp = PlaneDistance(plane, p), dq = PlaneDistance(plane, q);
            if (dp >= 0)
                out[m++] = p;
            // The edge crosses the plane where the distance reaches zero: dp = 3 and dq = -1 give
            // t = 0.75. The signs differ, so the divisor is not zero. A vertex exactly on the
            // plane may be emitted twice, which only yields a zero-area triangle that
            // RasterTriangle drops.
            if ((dp >= 0) != (dq >= 0) && m < 12)
                out[m++] = Lerp(p, q, dp / (dp - dq));
        }
        // After the swap, in holds the polygon clipped so far, also once the loop is done.
        std::swap(in, out);
        n = m;
        if (n < 3)
            return;
    }
    ScreenVertex s[12];
    for (int32_t i = 0; i < n; ++i)
        if (!ToScreen(in[i], s[i]))
            return;
    for (int32_t i = 1; i + 1 < n; ++i)
        RasterTriangle(s[0], s[i], s[i + 1]);
}

void SoftRasteriser::RasterTriangle(const ScreenVertex& a, const ScreenVertex& b0, const ScreenVertex& c0)
{
    // Vertices snapped to 1/256 pixel; edge functions in exact integers, so
    // that a pixel on an edge shared by two triangles belongs to exactly one
    // of them (top-left rule).
    constexpr int kSub = 8;
    constexpr float kScale = float(1 << kSub);
    auto fix = [](float v) { return int64_t(std::llround(double(v) * kScale)); };
    if (!std::isfinite(a.x + a.y + b0.x + b0.y + c0.x + c0.y))
        return;
    int64_t ax = fix(a.x), ay = fix(a.y), bx = fix(b0.x), by = fix(b0.y), cx = fix(c0.x), cy = fix(c0.y);
    // Twice the signed area, in units of 1/256 pixel squared.
    int64_t area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    if (area == 0)
        return;
    // Raster y grows downwards: a positive area runs clockwise on the screen.
    if (m_states.cull == kit::CullClockwise && area > 0)
        return;
    if (m_states.cull == kit::CullCounterClockwise && area < 0)
        return;
    // From here on the area must be positive, so that inside means non-negative edge values. The
    // vertex pointers are swapped together with the coordinates, or the weights would go to the
    // wrong vertices.
    const ScreenVertex* pb = &b0;
    const ScreenVertex* pc = &c0;
    if (area < 0) {
        std::swap(pb, pc);
        std::swap(bx, cx);
        std::swap(by, cy);
        area = -area;
    }
    const ScreenVertex& b = *pb;
    const ScreenVertex& c = *pc;

    const int64_t one = int64_t(1) << kSub;
    // Clamping the box to the viewport is what keeps the writes in Fragment in bounds, as it has
    // no check of its own.
    int32_t x0 = std::max(m_target.vpX, int32_t(std::min({ax, bx, cx}) >> kSub));
    int32_t x1 = std::min(m_target.vpX + m_target.vpW - 1, int32_t(std::max({ax, bx, cx}) >> kSub));
    int32_t y0 = std::max(m_target.vpY, int32_t(std::min({ay, by, cy}) >> kSub));
    int32_t y1 = std::min(m_target.vpY + m_target.vpH - 1, int32_t(std::max({ay, by, cy}) >> kSub));
    if (x0 > x1 || y0 > y1)
        return;

    struct Edge {
        int64_t row;     // value at the current row's first pixel centre
        int64_t stepX;   // change per pixel to the right
        int64_t stepY;   // change per row down
        int64_t bias;    // 0 on top and left edges, -1 elsewhere
    };
    // The value is twice the area of the triangle formed by the edge and the pixel centre. Each
    // edge lies opposite the vertex it weights: e0 runs from b to c and weights a. The three
    // values add up to area at every pixel.
    auto edge = [&](int64_t px, int64_t py, int64_t qx, int64_t qy) {
        int64_t dx = qx - px, dy = qy - py;
        Edge e;
        int64_t cxp = (int64_t(x0) << kSub) + one / 2, cyp = (int64_t(y0) << kSub) + one / 2;
        e.row = dx * (cyp - py) - dy * (cxp - px);
        e.stepX = -dy * one;
        e.stepY = dx * one;
        // With y downwards and clockwise order, a top edge runs right and a left edge runs up. A
        // neighbouring triangle walks the shared edge the other way and gets the other bias, so a
        // centre exactly on it is drawn once.
        e.bias = ((dy == 0 && dx > 0) || dy < 0) ? 0 : -1;
        return e;
    };
    Edge e0 = edge(bx, by, cx, cy), e1 = edge(cx, cy, ax, ay), e2 = edge(ax, ay, bx, by);

    const double invArea = 1.0 / double(area);
    const bool depthTest = m_target.depth && m_states.zTest;
    float attr[kAttrs];
    // floor(n / d) for d > 0.
    auto floorDiv = [](int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); };
    for (int32_t y = y0; y <= y1; ++y) {
        // The span of the row inside all three edges: w + bias >= 0 for each.
        int64_t first = x0, last = x1;
        for (const Edge* e : {&e0, &e1, &e2}) {
            int64_t need = -e->bias - e->row;  // (x - x0) * stepX >= need
            // A positive step bounds the span on the left, rounded up: need 300 with step 256
            // gives x0 + 2. A negative step bounds it on the right, and a zero step either leaves
            // the row alone or empties it.
            if (e->stepX > 0)
                first = std::max(first, int64_t(x0) + floorDiv(need + e->stepX - 1, e->stepX));
            else if (e->stepX < 0)
                last = std::min(last, int64_t(x0) + floorDiv(-need, -e->stepX));
            else if (need > 0)
                last = first - 1;
        }
        const float* depthRow = m_target.depth ? m_target.depth + size_t(y) * size_t(m_target.width) : nullptr;
        int64_t w0 = e0.row + (first - x0) * e0.stepX, w1 = e1.row + (first - x0) * e1.stepX,
                w2 = e2.row + (first - x0) * e2.stepX;
        for (int32_t x = int32_t(first); x <= int32_t(last); ++x, w0 += e0.stepX, w1 += e1.stepX, w2 += e2.stepX) {
            float l0 = float(double(w0) * invArea), l1 = float(double(w1) * invArea), l2 = float(double(w2) * invArea);
            // Depth is already divided by w, so it is linear on the screen and needs no
            // correction.
            float z = l0 * a.z + l1 * b.z + l2 * c.z;
            // Skips the attribute work for hidden pixels; Fragment repeats the test for all
            // primitives. Equal depth passes.
            if (depthTest && z > depthRow[x])
                continue;
            // Interpolated 1/w turns the attributes back. Halfway between w = 1, u = 0 and w = 4,
            // u = 1, it is 0.625 and u / w is 0.125, so u is 0.2 and not 0.5.
            float iw = l0 * a.invW + l1 * b.invW + l2 * c.invW;
            float k = iw != 0.0f ? 1.0f / iw : 0.0f;
            for (int i = 0; i < kAttrs; ++i)
                attr[i] = (l0 * a.attr[i] + l1 * b.attr[i] + l2 * c.attr[i]) * k;
            Fragment(x, y, z, attr);
        }
        // Rows advance even when their span was empty, since the edge values are kept
        // incrementally.
        e0.row += e0.stepY;
        e1.row += e1.stepY;
        e2.row += e2.stepY;
    }
}

void SoftRasteriser::Line(const ClipVertex& a, const ClipVertex& b)
{
    // Parametric clip against the six planes.
    float t0 = 0.0f, t1 = 1.0f;
    for (const float* plane : kPlanes) {
        float da = PlaneDistance(plane, a), db = PlaneDistance(plane, b);
        if (da < 0 && db < 0)
            return;
        // A start point outside moves t0 forward: da = -1 and db = 3 give 0.25. An end point
        // outside pulls t1 back in the same way.
        if (da < 0)
            t0 = std::max(t0, da / (da - db));
        else if (db < 0)
            t1 = std::min(t1, da / (da - db));
    }
    // The line misses the volume past a corner, though no single plane had both ends outside.
    if (t0 > t1)
        return;
    ScreenVertex sa, sb;
    if (!ToScreen(Lerp(a, b, t0), sa) || !ToScreen(Lerp(a, b, t1), sb))
        return;
    float dx = sb.x - sa.x, dy = sb.y - sa.y;
    // Stepping along the longer axis gives one fragment per step and leaves no gaps.
    bool xMajor = std::fabs(dx) >= std::fabs(dy);
    float start = xMajor ? sa.x : sa.y, end = xMajor ? sb.x : sb.y;
    float len = end - start;
    if (len == 0.0f)
        return;
    // One fragment per pixel column (or row) whose centre the line crosses,
    // the end point left out so that joined segments draw their joint once.
    int32_t i0 = int32_t(std::floor(std::min(start, end))) - 1;
    int32_t i1 = int32_t(std::ceil(std::max(start, end))) + 1;
    float attr[kAttrs];
    for (int32_t i = i0; i <= i1; ++i) {
        // From 10.2 to 13.5 the centres 10.5, 11.5 and 12.5 are drawn, while 13.5 gives t = 1 and
        // is left to the next segment. The loop range is one wider on both sides, and this test
        // decides.
        float t = (float(i) + 0.5f - start) / len;
        if (t < 0.0f || t >= 1.0f)
            continue;
        float px = xMajor ? float(i) + 0.5f : sa.x + dx * t;
        float py = xMajor ? sa.y + dy * t : float(i) + 0.5f;
        int32_t x = int32_t(std::floor(px)), y = int32_t(std::floor(py));
        // Still needed after clipping: x = w is inside the volume but maps to the column just past
        // the viewport.
        if (x < m_target.vpX || y < m_target.vpY || x >= m_target.vpX + m_target.vpW || y >= m_target.vpY + m_target.vpH)
            continue;
        float iw = sa.invW + (sb.invW - sa.invW) * t;
        float k = iw != 0.0f ? 1.0f / iw : 0.0f;
        for (int j = 0; j < kAttrs; ++j)
            attr[j] = (sa.attr[j] + (sb.attr[j] - sa.attr[j]) * t) * k;
        Fragment(x, y, sa.z + (sb.z - sa.z) * t, attr);
    }
}

void SoftRasteriser::Point(const ClipVertex& p)
{
    for (const float* plane : kPlanes)
        if (PlaneDistance(plane, p) < 0)
            return;
    ScreenVertex s;
    if (!ToScreen(p, s))
        return;
    int32_t x = int32_t(std::floor(s.x)), y = int32_t(std::floor(s.y));
    if (x < m_target.vpX || y < m_target.vpY || x >= m_target.vpX + m_target.vpW || y >= m_target.vpY + m_target.vpH)
        return;
    float attr[kAttrs];
    for (int j = 0; j < kAttrs; ++j)
        attr[j] = s.attr[j] / s.invW;
    Fragment(x, y, s.z, attr);
}

// Takes indices outside the texture and applies the address modes. Border on either axis gives the
// border colour, read as ARGB.
void SoftRasteriser::Texel(int32_t x, int32_t y, float* out) const
{
    bool bx, by;
    int32_t tx = Address(m_states.addressU, x, m_texture.width, bx);
    int32_t ty = Address(m_states.addressV, y, m_texture.height, by);
    if (bx || by) {
        uint32_t c = m_states.borderColour;
        out[0] = Byte(c, 16);
        out[1] = Byte(c, 8);
        out[2] = Byte(c, 0);
        out[3] = Byte(c, 24);
        return;
    }
    const uint8_t* p = m_texture.rgba + (size_t(ty) * size_t(m_texture.width) + size_t(tx)) * 4;
    for (int i = 0; i < 4; ++i)
        out[i] = float(p[i]) / 255.0f;
}

namespace {
// A texel coordinate as an integer: coordinates far outside the texture (where
// float steps are wider than a texel anyway) are held at +-2^24, and a
// coordinate that is no number counts as 0.
int32_t TexelIndex(float f)
{
    // The limit keeps the conversion within int32_t and leaves room for the + 1 in Sample.
    constexpr float kLimit = 16777216.0f;
    if (!(f == f))
        return 0;
    return int32_t(std::floor(std::clamp(f, -kLimit, kLimit)));
}
}  // namespace

void SoftRasteriser::Sample(float u, float v, float* out) const
{
    float fx = u * float(m_texture.width), fy = v * float(m_texture.height);
    if (!std::isfinite(fx) || !std::isfinite(fy)) {
        fx = std::isfinite(fx) ? fx : 0.0f;
        fy = std::isfinite(fy) ? fy : 0.0f;
    }
    if (!LinearFamily(m_states.filter)) {
        Texel(TexelIndex(fx), TexelIndex(fy), out);
        return;
    }
    // Texel centres lie at +0.5, so the shift puts them on whole numbers. With width 4, u = 0.5
    // becomes 1.5 and mixes texels 1 and 2 equally.
    fx -= 0.5f;
    fy -= 0.5f;
    int32_t x0 = TexelIndex(fx), y0 = TexelIndex(fy);
    // The clamp matters when TexelIndex has held the index at its limit and the difference is no
    // longer a fraction.
    float ax = std::clamp(fx - float(x0), 0.0f, 1.0f), ay = std::clamp(fy - float(y0), 0.0f, 1.0f);
    float t00[4], t10[4], t01[4], t11[4];
    // Each neighbour is addressed by itself, so wrapping at x0 = -1 blends the last column with
    // the first.
    Texel(x0, y0, t00);
    Texel(x0 + 1, y0, t10);
    Texel(x0, y0 + 1, t01);
    Texel(x0 + 1, y0 + 1, t11);
    for (int i = 0; i < 4; ++i) {
        float top = t00[i] + (t10[i] - t00[i]) * ax;
        float bottom = t01[i] + (t11[i] - t01[i]) * ax;
        out[i] = top + (bottom - top) * ay;
    }
}

// x and y must already lie inside the viewport. A fragment that returns early changes neither
// colour nor depth.
void SoftRasteriser::Fragment(int32_t x, int32_t y, float z, const float* attr)
{
    size_t index = size_t(y) * size_t(m_target.width) + size_t(x);
    if (m_target.depth && m_states.zTest && z > m_target.depth[index])
        return;
    float s[4] = {attr[0], attr[1], attr[2], attr[3]};
    if (m_textured) {
        float t[4];
        Sample(attr[4], attr[5], t);
        for (int i = 0; i < 4; ++i)
            s[i] *= t[i];
    }
    // Fog comes after texturing and leaves alpha alone. A factor of 0.25 keeps a quarter of the
    // colour.
    float fog = std::clamp(attr[6], 0.0f, 1.0f);
    if (fog < 1.0f) {
        const uint32_t fc = m_states.fogColour;
        const float f[3] = {Byte(fc, 16), Byte(fc, 8), Byte(fc, 0)};
        for (int i = 0; i < 3; ++i)
            s[i] = f[i] + (s[i] - f[i]) * fog;
    }
    for (float& c : s)
        c = std::clamp(c, 0.0f, 1.0f);
    // Returning before the depth write keeps fully transparent texels from hiding what is drawn
    // behind them later.
    if (m_states.vertexAlpha && s[3] <= 0.0f)
        return;
    if (m_target.colour) {
        uint8_t* p = m_target.colour + index * 4;
        if (m_states.vertexAlpha) {
            // The old pixel is copied first because the loop below overwrites p channel by channel
            // while factors may still need its alpha.
            const float d[4] = {float(p[0]) / 255.0f, float(p[1]) / 255.0f, float(p[2]) / 255.0f, float(p[3]) / 255.0f};
            auto factor = [&](int32_t f, int ch) -> float {
                switch (f) {
                case kit::BlendZero: return 0.0f;
                case kit::BlendOne: return 1.0f;
                case kit::BlendSrcColour: return s[ch];
                case kit::BlendInvSrcColour: return 1.0f - s[ch];
                case kit::BlendSrcAlpha: return s[3];
                case kit::BlendInvSrcAlpha: return 1.0f - s[3];
                case kit::BlendDestAlpha: return d[3];
                case kit::BlendInvDestAlpha: return 1.0f - d[3];
                case kit::BlendDestColour: return d[ch];
                case kit::BlendInvDestColour: return 1.0f - d[ch];
                case kit::BlendSrcAlphaSat: return ch == 3 ? 1.0f : std::min(s[3], 1.0f - d[3]);
                default: return ch == 3 ? 1.0f : 0.0f;
                }
            };
            // Alpha is blended with the same factors as colour. Source 1.0 at alpha 0.25 over
            // black, with source alpha and its inverse, stores 64.
            for (int ch = 0; ch < 4; ++ch)
                p[ch] = ToByte(s[ch] * factor(m_states.srcBlend, ch) + d[ch] * factor(m_states.destBlend, ch));
        } else {
            for (int ch = 0; ch < 4; ++ch)
                p[ch] = ToByte(s[ch]);
        }
    }
    // Does not depend on zTest: with the test off, z replaces whatever depth was there, nearer or
    // farther.
    if (m_target.depth && m_states.zWrite)
        m_target.depth[index] = z;
}

}  // namespace gl
