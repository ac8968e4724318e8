/*
 * Draws filled rectangles and text as textured quads through the immediate-mode interface. Brush
 * supplies colours, texture and texture coordinates, while Path and Font produce the corners. Both
 * end in Toolkit2DDrawQuads, which applies the current transform, maps to pixels and submits
 * triangles in batches. The camera, layer depth, transform stack and vertex buffers sit in one
 * shared state and the quad lists in one shared scratch, so draws must not overlap. Drawing works
 * only inside a render update with a render target set.
 */
#include "kit/toolkit2d.h"

#include "kit/camera.h"
#include "kit/font.h"
#include "kit/immediate.h"
#include "kit/raster.h"
#include "kit/renderstate.h"
#include "kit/texture.h"

#include <cstring>
#include <new>
#include <vector>

namespace kit {

namespace {

constexpr int kMaxCtmDepth = 32;
// Quads drawn by one immediate-mode call (16-bit indices).
constexpr int kQuadsPerBatch = 1024;

// The camera is a borrowed pointer. `depth` counts the saved transforms and is also the index of
// the next free slot; `ctm` itself is not on the stack.
struct Toolkit2DState {
    bool open = false;
    Camera* camera = nullptr;
    float layerDepth = 1.0f;
    Matrix2d ctm;
    Matrix2d stack[kMaxCtmDepth];
    int depth = 0;
    std::vector<Im2DVertex> vertices;
    std::vector<uint16_t> indices;
};

Toolkit2DState& Tk()
{
    static Toolkit2DState state;
    return state;
}

uint32_t PackArgb(const Rgba& c)
{
    // Alpha goes in the top byte: a = 255, r = 255, g = b = 0 gives 0xFFFF0000.
    return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
}

// Appends triangle (i, j, k) so that it runs counter-clockwise on the screen
// (front-facing whatever the transform's orientation).
void TkTriangle(std::vector<uint16_t>& out, const Im2DVertex* v, uint16_t i, uint16_t j, uint16_t k)
{
    // With y pointing down, a positive cross product means clockwise. Points (0,0), (10,0), (0,10)
    // give 10 * 10 - 0 * 0 = 100, so they are stored as i, k, j. A mirroring transform flips the
    // sign, which is why the order is decided for each triangle.
    float cross = (v[j].x - v[i].x) * (v[k].y - v[i].y) - (v[j].y - v[i].y) * (v[k].x - v[i].x);
    out.push_back(i);
    if (cross > 0.0f) {  // clockwise with y down: swap
        out.push_back(k);
        out.push_back(j);
    } else {
        out.push_back(j);
        out.push_back(k);
    }
}

}  // namespace

// Opening again without a close is allowed and starts afresh with an identity transform and an
// empty stack. The layer starts halfway between the clip planes: near 1 and far 101 give 51.
bool Toolkit2DOpen(Camera* camera)
{
    if (!camera)
        return false;
    Toolkit2DState& s = Tk();
    s.open = true;
    s.camera = camera;
    s.layerDepth = (camera->GetNearClip() + camera->GetFarClip()) * 0.5f;
    s.ctm = Matrix2d();
    s.depth = 0;
    return true;
}

// The layer depth keeps its last value until the next open sets it, and the scratch lists of the
// draws are not touched.
void Toolkit2DClose()
{
    Toolkit2DState& s = Tk();
    s.open = false;
    s.camera = nullptr;
    s.depth = 0;
    s.ctm = Matrix2d();
    s.vertices = {};
    s.indices = {};
}

bool Toolkit2DIsOpen() { return Tk().open; }
void Toolkit2DSetDeviceCamera(Camera* camera) { Tk().camera = camera; }
Camera* Toolkit2DGetDeviceCamera() { return Tk().camera; }
void Toolkit2DSetLayerDepth(float depth) { Tk().layerDepth = depth; }
float Toolkit2DGetLayerDepth() { return Tk().layerDepth; }

// The device is 1 unit high and as wide as its aspect ratio. A view window of 0.8 by 0.6 gives
// about 1.33; without a usable camera, a 1280 by 720 target gives about 1.78. With neither, the
// device is a unit square.
V2d Toolkit2DDeviceExtent()
{
    const Toolkit2DState& s = Tk();
    if (s.camera && s.camera->GetViewWindow().y > 0.0f)
        return {s.camera->GetViewWindow().x / s.camera->GetViewWindow().y, 1.0f};
    const RenderTarget* target = CurrentRenderTarget();
    if (target && target->height > 0)
        return {float(target->width) / float(target->height), 1.0f};
    return {1.0f, 1.0f};
}

bool Toolkit2DCTMPush()
{
    Toolkit2DState& s = Tk();
    // A full stack refuses the 33rd push and leaves the transform alone. A caller that ignores
    // this and still pops would restore an outer level's transform.
    if (s.depth == kMaxCtmDepth)
        return false;
    s.stack[s.depth++] = s.ctm;
    return true;
}

bool Toolkit2DCTMPop()
{
    Toolkit2DState& s = Tk();
    if (s.depth == 0)
        return false;
    s.ctm = s.stack[--s.depth];
    return true;
}

void Toolkit2DCTMSetIdentity() { Tk().ctm = Matrix2d(); }

// Multiplies into the current transform, so calls add up: sx of 2 and then 3 leaves a and b six
// times as large. To undo it, push before and pop after.
void Toolkit2DCTMScale(float sx, float sy)
{
    Matrix2d& m = Tk().ctm;
    m.a *= sx;
    m.b *= sx;
    m.c *= sy;
    m.d *= sy;
}

const Matrix2d& Toolkit2DCTM() { return Tk().ctm; }

// Expects four corners and four texture coordinates per quad, indexed by the Corner constants. The
// four colours are shared by all quads of the call. True when at least one batch was drawn.
bool Toolkit2DDrawQuads(const V2d* corners, const TexCoords* uvs, int quadCount, const Rgba colours[4],
                        Texture* texture)
{
    const RenderTarget* target = CurrentRenderTarget();
    if (!target || quadCount <= 0 || !InRenderUpdate())
        return false;
    Toolkit2DState& s = Tk();
    const V2d extent = Toolkit2DDeviceExtent();
    // Scales device units to pixels; y is flipped further down because it points up here and down
    // on the target. On a target 480 high, y = 0.25 becomes (1 - 0.25) * 480 = 360.
    const float sx = float(target->width) / extent.x;
    const float sy = float(target->height);
    const float z = Im2DScreenZ(s.layerDepth);
    const float rhw = Im2DRecipZ(s.layerDepth);
    uint32_t argb[4];
    for (int i = 0; i < 4; ++i)
        argb[i] = PackArgb(colours[i]);

    Raster* raster = texture ? texture->GetRaster() : nullptr;
    // Set even when null, so that an untextured draw does not pick up the texture of the one
    // before. These states are not put back afterwards.
    RenderStateSet(rsTextureRaster, reinterpret_cast<intptr_t>(raster));
    if (raster) {
        RenderStateSet(rsTextureFilter, intptr_t(texture->FilterMode()));
        RenderStateSet(rsTextureAddressU, intptr_t(texture->AddressingU()));
        RenderStateSet(rsTextureAddressV, intptr_t(texture->AddressingV()));
    }
    bool drawn = false;
    for (int first = 0; first < quadCount; first += kQuadsPerBatch) {
        // 2500 quads are drawn as 1024, 1024 and 452.
        const int n = quadCount - first < kQuadsPerBatch ? quadCount - first : kQuadsPerBatch;
        s.vertices.resize(size_t(n) * 4);
        s.indices.clear();
        for (int q = 0; q < n; ++q) {
            Im2DVertex* v = &s.vertices[size_t(q) * 4];
            for (int c = 0; c < 4; ++c) {
                const V2d p = s.ctm.Apply(corners[size_t(first + q) * 4 + size_t(c)]);
                v[c].x = p.x * sx;
                v[c].y = (1.0f - p.y) * sy;
                v[c].z = z;
                v[c].rhw = rhw;
                v[c].argb = argb[c];
                v[c].u = uvs[size_t(first + q) * 4 + size_t(c)].u;
                v[c].v = uvs[size_t(first + q) * 4 + size_t(c)].v;
            }
            // Indices count from the start of the batch. The highest is 1023 * 4 + 3 = 4095, well
            // within 16 bits.
            const uint16_t base = uint16_t(q * 4);
            // Two triangles: top-left, bottom-left, top-right and top-right,
            // bottom-left, bottom-right.
            TkTriangle(s.indices, s.vertices.data(), uint16_t(base + CornerTopLeft), uint16_t(base + CornerBottomLeft),
                       uint16_t(base + CornerTopRight));
            TkTriangle(s.indices, s.vertices.data(), uint16_t(base + CornerTopRight),
                       uint16_t(base + CornerBottomLeft), uint16_t(base + CornerBottomRight));
        }
        // The call stands to the left of `|| drawn` so that it runs for each batch; the other way
        // round, the first success would skip the rest.
        drawn = Im2DRenderIndexedPrimitive(PrimType::TriList, s.vertices.data(), int32_t(s.vertices.size()),
                                           s.indices.data(), int32_t(s.indices.size())) || drawn;
    }
    return drawn;
}

// A new brush is white and shows the whole texture. v grows downwards, so the bottom corners have
// v = 1.
Brush* Brush::Create()
{
    Brush* b = new (std::nothrow) Brush;
    if (!b)
        return nullptr;
    b->SetColour({255, 255, 255, 255});
    b->m_uvs[CornerBottomLeft] = {0.0f, 1.0f};
    b->m_uvs[CornerBottomRight] = {1.0f, 1.0f};
    b->m_uvs[CornerTopRight] = {1.0f, 0.0f};
    b->m_uvs[CornerTopLeft] = {0.0f, 0.0f};
    return b;
}

void Brush::Destroy()
{
    // Gives back the brush's reference to its texture before the memory goes.
    SetTexture(nullptr);
    delete this;
}

void Brush::SetColours(const Rgba corners[4])
{
    for (int i = 0; i < 4; ++i)
        m_colours[i] = corners[i];
}

void Brush::SetColour(const Rgba& colour)
{
    for (Rgba& c : m_colours)
        c = colour;
}

void Brush::SetUVs(const TexCoords corners[4])
{
    for (int i = 0; i < 4; ++i)
        m_uvs[i] = corners[i];
}

void Brush::SetTexture(Texture* texture)
{
    if (texture == m_texture)
        return;
    // The brush holds its own reference, so the caller may release the texture after setting it.
    if (texture)
        texture->AddRef();
    if (m_texture)
        m_texture->Destroy();
    m_texture = texture;
}

Path* Path::Create() { return new (std::nothrow) Path; }

Path::~Path() { Free(m_rects); }

void Path::Destroy() { delete this; }

Path* Path::Rect(float x, float y, float width, float height)
{
    // Capacity grows 4, 8, 16 and so on. If the allocation fails, the path keeps its rectangles
    // and null is returned, so a chained call must check the result before going on.
    if (m_count == m_capacity) {
        int capacity = m_capacity ? m_capacity * 2 : 4;
        Quad* grown = static_cast<Quad*>(Malloc(size_t(capacity) * sizeof(Quad)));
        if (!grown)
            return nullptr;
        if (m_count)
            std::memcpy(grown, m_rects, size_t(m_count) * sizeof(Quad));
        Free(m_rects);
        m_rects = grown;
        m_capacity = capacity;
    }
    m_rects[m_count++] = {x, y, width, height};
    return this;
}

Path* Path::Empty()
{
    // Only the count is reset; the storage stays for the next rectangles.
    m_count = 0;
    return this;
}

namespace {
// What a 2D draw builds before handing its quads over: kept from one draw to
// the next (sized, never shrunk), so that steady frames allocate nothing.
// Draws run on the rendering thread only, one at a time.
struct DrawScratch {
    std::vector<V2d> corners;
    std::vector<TexCoords> uvs;
    // Kept apart from the corners because TkDrawGlyphs reads this list while it fills the other
    // two.
    std::vector<PlacedGlyph> glyphs;
};
DrawScratch& Scratch()
{
    static DrawScratch scratch;
    return scratch;
}
}  // namespace

// (x, y) is a rectangle's bottom-left corner, with y pointing up. Each rectangle gets the brush's
// full set of coordinates and colours, so a texture or gradient starts anew on each instead of
// spanning the path. An empty path draws nothing and returns false.
bool Path::Fill(Brush* brush) const
{
    if (!brush || m_count == 0)
        return false;
    std::vector<V2d>& corners = Scratch().corners;
    std::vector<TexCoords>& uvs = Scratch().uvs;
    corners.resize(size_t(m_count) * 4);
    uvs.resize(size_t(m_count) * 4);
    for (int i = 0; i < m_count; ++i) {
        const Quad& q = m_rects[i];
        V2d* c = &corners[size_t(i) * 4];
        c[CornerBottomLeft] = {q.x, q.y};
        c[CornerBottomRight] = {q.x + q.w, q.y};
        c[CornerTopRight] = {q.x + q.w, q.y + q.h};
        c[CornerTopLeft] = {q.x, q.y + q.h};
        for (int k = 0; k < 4; ++k)
            uvs[size_t(i) * 4 + size_t(k)] = brush->UV(k);
    }
    Rgba colours[4];
    for (int k = 0; k < 4; ++k)
        colours[k] = brush->Colour(k);
    return Toolkit2DDrawQuads(corners.data(), uvs.data(), m_count, colours, brush->GetTexture());
}

// Fonts draw their glyph quads here, with the brush's colours and the font's
// texture.
namespace {
// Takes only the colours from the brush; its texture and coordinates are ignored in favour of the
// font's. A gradient runs over each glyph separately.
bool TkDrawGlyphs(const std::vector<PlacedGlyph>& glyphs, Brush* brush, Texture* texture)
{
    if (glyphs.empty() || !brush)
        return false;
    std::vector<V2d>& corners = Scratch().corners;
    std::vector<TexCoords>& uvs = Scratch().uvs;
    corners.resize(glyphs.size() * 4);
    uvs.resize(glyphs.size() * 4);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const PlacedGlyph& g = glyphs[i];
        V2d* c = &corners[i * 4];
        TexCoords* t = &uvs[i * 4];
        c[CornerBottomLeft] = {g.x0, g.y0};
        c[CornerBottomRight] = {g.x1, g.y0};
        c[CornerTopRight] = {g.x1, g.y1};
        c[CornerTopLeft] = {g.x0, g.y1};
        t[CornerBottomLeft] = {g.u0, g.v1};
        t[CornerBottomRight] = {g.u1, g.v1};
        t[CornerTopRight] = {g.u1, g.v0};
        t[CornerTopLeft] = {g.u0, g.v0};
    }
    Rgba colours[4];
    for (int k = 0; k < 4; ++k)
        colours[k] = brush->Colour(k);
    return Toolkit2DDrawQuads(corners.data(), uvs.data(), int(glyphs.size()), colours, texture);
}
}  // namespace

bool Font::Show(const char* text, float height, const V2d& anchor, Brush* brush) const
{
    std::vector<PlacedGlyph>& glyphs = Scratch().glyphs;
    // Drops the glyphs of the previous draw, which share this list.
    glyphs.clear();
    LayoutShow(text, height, anchor, &glyphs);
    return TkDrawGlyphs(glyphs, brush, m_texture);
}

const char* Font::Flow(const char* text, float height, const Rect2d& box, Justify justify, Brush* brush) const
{
    std::vector<PlacedGlyph>& glyphs = Scratch().glyphs;
    glyphs.clear();
    const char* rest = LayoutFlow(text, height, box, justify, &glyphs);
    // The result is ignored on purpose of the return value: the remaining text depends on the
    // layout alone, so it is returned even when a null brush means nothing is drawn.
    TkDrawGlyphs(glyphs, brush, m_texture);
    return rest;
}

}  // namespace kit
