/*
 * Keeps rasters in plain memory and turns draw calls into recorded fill steps. RasterCreate hangs
 * a storage block on the raster's deviceData, and the calls that take a raster look that block up
 * again through Find. BeginUpdate fixes the target and view, Draw converts vertices to clip space
 * with them and hands the result to m_fill, and Show records a copy of the finished image and
 * closes the frame's log. Because steps are filled late, code that frees or overwrites pixels a
 * step may use calls Release first, and code that reads drawn pixels flushes first.
 */
#include "gl/headless.h"

#include "gl/devicemath.h"
#include "kit/meshbuffers.h"
#include "kit/raster.h"
#include "kit/skin.h"

#include <cstring>
#include <utility>

namespace gl {

// RasterCreate sizes one of the three containers according to the raster's type. Later code tells
// the kinds apart by which container is not empty, not by reading type, so a raster must not gain
// a second one. Targets and textures hold raw pointers into these vectors, so resizing one in
// place would leave them dangling.
struct HeadlessDevice::Storage {
    int32_t type = 0;
    int32_t width = 0, height = 0;
    int32_t depthBits = 0;
    std::vector<uint8_t> rgba;                 // camera and camera-texture rasters
    std::vector<float> depth;                  // depth rasters
    std::vector<std::vector<uint8_t>> levels;  // texture rasters, RGBA per level
};

// The device's own copy of a mesh's arrays.
struct HeadlessDevice::MeshCopy {
    // Lets the device's destructor clear the buffers' deviceData. Mesh buffers that go away before
    // the device must therefore be given to ReleaseMesh first.
    kit::MeshBuffers* owner = nullptr;
    int32_t vertexCount = 0, targetCount = 0;
    std::vector<kit::V3d> positions, normals;
    std::vector<uint32_t> colours, indices;
    std::vector<kit::TexCoords> uv;
    std::vector<kit::SkinWeights> weights;
};

namespace {

// The order matters because modes are chosen by index. The three windowed modes take 0 to 2, and a
// full-screen mode sits at 3 + 2 * size + (1 for 32 bits), so 800x600 at 32 bits is 3 + 2 + 1 = 6.
std::vector<kit::VideoMode> DefaultModes()
{
    std::vector<kit::VideoMode> modes;
    for (int32_t depth : {32, 24, 16})
        modes.push_back({800, 600, depth, 0});
    for (auto [w, h] : {std::pair{640, 480}, std::pair{800, 600}, std::pair{1024, 768}})
        for (int32_t depth : {16, 32})
            modes.push_back({w, h, depth, kit::VideoModeFullScreen});
    return modes;
}

// Maps one byte of a packed ARGB colour to the range 0 to 1. For 0x80FF0000 a shift of 24 gives
// alpha 128 / 255, about 0.502, and a shift of 16 gives red 1.0.
float Channel(uint32_t argb, int shift) { return float((argb >> shift) & 0xFF) / 255.0f; }

}  // namespace

HeadlessDevice::HeadlessDevice() : m_modes(DefaultModes()) {}

// Clearing deviceData in the mesh buffers lets them outlive this device: the next device to draw
// them finds null and makes its own copy.
HeadlessDevice::~HeadlessDevice()
{
    for (Storage* s : m_storages)
        delete s;
    for (MeshCopy* m : m_meshes) {
        m->owner->deviceData = nullptr;
        delete m;
    }
}

bool HeadlessDevice::Open(void*)
{
    if (m_failOpen)
        return false;
    m_open = true;
    return true;
}

// Drops just the two life-cycle flags. Rasters, mesh copies and render states stay, and Start
// fails until Open has succeeded again.
void HeadlessDevice::Close()
{
    m_open = false;
    m_started = false;
}

bool HeadlessDevice::Start()
{
    if (m_failStart || !m_open)
        return false;
    m_started = true;
    return true;
}

void HeadlessDevice::Stop() { m_started = false; }

bool HeadlessDevice::GetVideoMode(int32_t index, kit::VideoMode& out) const
{
    if (index < 0 || index >= int32_t(m_modes.size()))
        return false;
    out = m_modes[size_t(index)];
    return true;
}

// Nothing is resized or redrawn here, but the new mode's colour depth decides which depth rasters
// RasterCreate refuses from now on.
bool HeadlessDevice::SetVideoMode(int32_t index)
{
    if (m_failSetMode || index < 0 || index >= int32_t(m_modes.size()))
        return false;
    m_currentMode = index;
    return true;
}

// An empty list is accepted: GetVideoMode then fails even for index 0, and RasterCreate falls back
// to a colour depth of 32.
void HeadlessDevice::SetVideoModes(std::vector<kit::VideoMode> modes)
{
    m_modes = std::move(modes);
    m_currentMode = 0;
}

void HeadlessDevice::ClearRefusals()
{
    m_refusedPairs.clear();
    m_failOpen = m_failStart = m_failSetMode = false;
    m_refuseUpdates = 0;
}

kit::DeviceIdentity HeadlessDevice::Identity() const
{
    kit::DeviceIdentity id;
    id.name = "headless";
    id.description = "Vantrel software device";
    id.versionHigh = 1;
    id.versionLow = 0;
    return id;
}

// The pointer is looked up in m_storages before it is followed, so a raster with no storage, or
// with storage this set does not hold, gives null. Callers treat null as a failed call or as
// nothing to do.
HeadlessDevice::Storage* HeadlessDevice::Find(const kit::Raster& raster) const
{
    Storage* s = static_cast<Storage*>(raster.deviceData);
    return s && m_storages.count(s) ? s : nullptr;
}

// Moving a vector keeps its buffer at the same address, so steps that recorded the pointer still
// find their data after the owner lets go. Memory no step uses is left in place, and a following
// assign can reuse it. The caller must refill or discard the vector afterwards, as it may now be
// empty.
template <typename T>
void HeadlessDevice::Release(std::vector<T>& memory)
{
    if (m_fill.Uses(memory.data())) {
        m_fill.Retire(std::move(memory));
        memory = {};
    }
}

bool HeadlessDevice::RasterCreate(kit::Raster& raster)
{
    int32_t type = raster.Type();
    // Refusal applies to depth rasters alone and depends on the current mode. With the pair (32,
    // 16) refused, a 16-bit depth raster fails in default mode 0, which has 32-bit colour, but is
    // made after SetVideoMode(2), which has 16-bit colour.
    if (type == kit::kRasterZBuffer) {
        kit::VideoMode mode;
        int32_t colourDepth = GetVideoMode(m_currentMode, mode) ? mode.depth : 32;
        if (m_refusedPairs.count({colourDepth, raster.Depth()}))
            return false;
    }
    auto* s = new Storage();
    s->type = type;
    s->width = raster.Width();
    s->height = raster.Height();
    s->depthBits = raster.Depth();
    size_t pixels = size_t(s->width) * size_t(s->height);
    // Texture levels start as empty vectors. Until level 0 is uploaded, RasterRead fails on the
    // texture and Draw finds no pixels in it.
    if (type == kit::kRasterZBuffer)
        s->depth.assign(pixels, 1.0f);
    else if (type == kit::kRasterCamera || type == kit::kRasterCameraTexture)
        s->rgba.assign(pixels * 4, 0);
    else
        s->levels.resize(size_t(raster.NumLevels()));
    m_storages.insert(s);
    raster.deviceData = s;
    return true;
}

void HeadlessDevice::RasterDestroy(kit::Raster& raster)
{
    Storage* s = Find(raster);
    if (!s)
        return;
    // The texture state holds a bare raster pointer that Draw follows, so it must not outlive the
    // raster.
    if (m_states.texture == &raster)
        m_states.texture = nullptr;
    // Steps recorded earlier may still draw into these pixels or sample them. Of the texture
    // levels, Draw uses level 0 alone, so the others can be freed directly.
    Release(s->rgba);
    Release(s->depth);
    if (!s->levels.empty())
        Release(s->levels[0]);
    m_storages.erase(s);
    delete s;
    raster.deviceData = nullptr;
}

// The source is tightly packed RGBA: a 64x64 level takes 64 * 64 * 4 = 16384 bytes. Level 0 is
// later read with the raster's own width and height, so it must be uploaded at that size. Camera
// and depth rasters have no levels and are refused.
bool HeadlessDevice::RasterUpload(kit::Raster& raster, int32_t level, const uint8_t* rgba, int32_t width,
                                  int32_t height)
{
    Storage* s = Find(raster);
    if (!s || level < 0 || size_t(level) >= s->levels.size() || !rgba)
        return false;
    // Draws already recorded must see the old image, so its memory goes to them before the new one
    // is written.
    if (level == 0)
        Release(s->levels[0]);
    s->levels[size_t(level)].assign(rgba, rgba + size_t(width) * size_t(height) * 4);
    ++m_rasterUploads;
    return true;
}

bool HeadlessDevice::RasterRead(const kit::Raster& raster, uint8_t* rgba, int32_t stride)
{
    Storage* s = Find(raster);
    if (!s || !rgba)
        return false;
    const std::vector<uint8_t>* src = &s->rgba;
    // Camera pixels may still be waiting in the record. Texture levels are written directly by
    // RasterUpload and need no flush.
    if (!s->rgba.empty())
        m_fill.Flush();
    else {
        if (s->levels.empty() || s->levels[0].empty())
            return false;
        src = &s->levels[0];
    }
    // The stride counts bytes and must be at least width * 4. With a width of 100 and a stride of
    // 512, 400 bytes are written in a row and the remaining 112 are left as they were.
    for (int32_t y = 0; y < s->height; ++y)
        std::memcpy(rgba + size_t(y) * size_t(stride), src->data() + size_t(y) * size_t(s->width) * 4,
                    size_t(s->width) * 4);
    return true;
}

// Resolves a target to raw pixel pointers and a viewport cut to the colour raster. A null colour
// pointer in the result means there is nothing to draw on; BeginUpdate and Clear both test for it.
SoftTarget HeadlessDevice::TargetOf(const kit::RenderTarget& target) const
{
    SoftTarget t;
    Storage* c = target.colour ? Find(*target.colour) : nullptr;
    Storage* d = target.depth ? Find(*target.depth) : nullptr;
    if (!c || c->rgba.empty())
        return t;
    t.colour = c->rgba.data();
    t.width = c->width;
    t.height = c->height;
    // A depth raster smaller than the colour raster is not used.
    if (d && !d->depth.empty() && d->width >= c->width && d->height >= c->height && d->width == c->width)
        t.depth = d->depth.data();
    t.vpX = std::max(0, target.x);
    t.vpY = std::max(0, target.y);
    // At x = 600 on a raster 640 wide, a target width of 200 is cut to 40.
    t.vpW = std::min(target.width, c->width - t.vpX);
    t.vpH = std::min(target.height, c->height - t.vpY);
    if (t.vpW <= 0 || t.vpH <= 0)
        t.colour = nullptr, t.depth = nullptr;
    return t;
}

void HeadlessDevice::Log(LogEntry&& entry)
{
    if (m_logging)
        m_log.Entries().push_back(std::move(entry));
}

bool HeadlessDevice::BeginUpdate(const kit::RenderTarget& target, const kit::ViewSetup& view)
{
    LogEntry e;
    e.kind = LogKind::BeginUpdate;
    e.raster = target.colour;
    // A nested update, a requested refusal or an unusable target all refuse the call, and the
    // attempt is logged either way. A positive count goes down on every call, whatever the cause:
    // a count of 2 refuses two calls and lets the third through. A count of -1 is never
    // decremented, so it refuses until it is reset.
    bool refuse = m_inUpdate || m_refuseUpdates != 0 || !TargetOf(target).colour;
    if (m_refuseUpdates > 0)
        --m_refuseUpdates;
    e.refused = refuse;
    Log(std::move(e));
    if (refuse)
        return false;
    m_inUpdate = true;
    // Draw scales 2D vertices by the size in m_target, while m_softTarget has the clipped viewport
    // and the raw pointers. The target's rasters must therefore stay alive until EndUpdate.
    m_target = target;
    m_view = view;
    m_softTarget = TargetOf(target);
    return true;
}

void HeadlessDevice::EndUpdate()
{
    if (!m_inUpdate)
        return;
    m_inUpdate = false;
    LogEntry e;
    e.kind = LogKind::EndUpdate;
    Log(std::move(e));
}

// Needs no open update, since it resolves the target itself.
bool HeadlessDevice::Clear(const kit::RenderTarget& target, uint32_t argb, int32_t flags)
{
    SoftTarget t = TargetOf(target);
    if (!t.colour)
        return false;
    LogEntry e;
    e.kind = LogKind::Clear;
    e.raster = target.colour;
    e.argb = argb;
    e.flags = flags;
    Log(std::move(e));
    // The depth raster may be taller than the colour raster, so its own height goes along.
    Storage* d = t.depth ? Find(*target.depth) : nullptr;
    m_fill.Clear(t, d ? d->height : 0, argb, flags);
    Recorded();
    return true;
}

bool HeadlessDevice::Show(const kit::Raster& raster, uint32_t flags)
{
    Storage* s = Find(raster);
    if (!s || s->rgba.empty())
        return false;
    ++m_showCount;
    // This records the copy, so m_shownPixels may lag behind until a flush; ShownPixels does that
    // flush before handing them out.
    m_fill.Copy(s->rgba.data(), s->rgba.size(), &m_shownPixels);
    // A frame shown: what it drew that nothing can read any more is dropped.
    m_fill.Prune();
    Recorded();
    m_shownWidth = s->width;
    m_shownHeight = s->height;
    LogEntry e;
    e.kind = LogKind::Show;
    e.raster = &raster;
    e.flags = int32_t(flags);
    Log(std::move(e));
    // Swapped, not moved: the next frame's log reuses the storage of the
    // last one, so a steady frame allocates nothing here.
    std::swap(m_shownLog, m_log);
    m_log.Clear();
    return true;
}

// States persist across updates and frames. A state not listed here changes nothing in m_states
// but still reaches the log, as does setting a value that is already in force.
void HeadlessDevice::SetState(kit::RenderState state, intptr_t value)
{
    switch (state) {
    case kit::rsTextureRaster: m_states.texture = reinterpret_cast<const kit::Raster*>(value); break;
    case kit::rsTextureAddressU: m_states.addressU = int32_t(value); break;
    case kit::rsTextureAddressV: m_states.addressV = int32_t(value); break;
    case kit::rsTextureFilter: m_states.filter = int32_t(value); break;
    case kit::rsSrcBlend: m_states.srcBlend = int32_t(value); break;
    case kit::rsDestBlend: m_states.destBlend = int32_t(value); break;
    case kit::rsZTestEnable: m_states.zTest = value != 0; break;
    case kit::rsZWriteEnable: m_states.zWrite = value != 0; break;
    case kit::rsVertexAlphaEnable: m_states.vertexAlpha = value != 0; break;
    case kit::rsCullMode: m_states.cull = int32_t(value); break;
    case kit::rsFogEnable: m_states.fogEnable = value != 0; break;
    case kit::rsFogType: m_states.fogType = int32_t(value); break;
    case kit::rsFogColour: m_states.fogColour = uint32_t(value); break;
    case kit::rsBorderColour: m_states.borderColour = uint32_t(value); break;
    default: break;
    }
    LogEntry e;
    e.kind = LogKind::State;
    e.state = state;
    e.value = value;
    Log(std::move(e));
}

void HeadlessDevice::SetStateReal(kit::RenderState state, float value)
{
    if (state == kit::rsFogDensity)
        m_states.fogDensity = value;
    LogEntry e;
    e.kind = LogKind::State;
    e.state = state;
    e.real = value;
    Log(std::move(e));
}

void HeadlessDevice::Draw3D(const kit::DrawCall& call) { Draw(call, false); }
void HeadlessDevice::Draw2D(const kit::DrawCall& call) { Draw(call, true); }

// Shared path of 2D and 3D draws: widen the indices, log the call, bring each vertex to clip
// space, then record the fill. Calls outside an update or without vertices are dropped and not
// logged.
void HeadlessDevice::Draw(const kit::DrawCall& call, bool is2D)
{
    if (!m_inUpdate || !call.vertices || call.numVertices <= 0)
        return;
    const int32_t n = call.numVertices;
    m_indices.clear();
    // An index size other than 4 is read as 16 bits. When m_indices stays empty, the fill gets a
    // null index pointer and the vertices are taken as not indexed.
    if (call.indices && call.numIndices > 0) {
        m_indices.resize(size_t(call.numIndices));
        for (int32_t i = 0; i < call.numIndices; ++i)
            m_indices[size_t(i)] = call.indexSize == 4 ? static_cast<const uint32_t*>(call.indices)[i]
                                                       : static_cast<const uint16_t*>(call.indices)[i];
    }

    LogEntry e;
    if (m_logging) {
        e.kind = LogKind::Draw;
        e.is2D = is2D;
        e.prim = call.prim;
        e.vertices.resize(size_t(n));
        e.indices = m_indices;
        e.states = m_states;
    }

    const bool textured = call.textured && m_states.texture;
    m_clip.resize(size_t(n));
    const kit::DeviceMatrix world = call.world ? *call.world : kit::DeviceMatrix{};
    const kit::DeviceMatrix modelView = Multiply(m_view.view, world);
    SoftRasteriser& r = m_raster;
    // Fog is switched off for 2D in a copy, so m_states and the logged states keep what the caller
    // set.
    DrawStates states = m_states;
    if (is2D)
        states.fogEnable = false;
    // Texture: level 0 of a texture raster, or a camera-texture raster's image.
    SoftTexture tex;
    if (textured) {
        if (Storage* s = Find(*m_states.texture)) {
            const std::vector<uint8_t>* px = !s->rgba.empty() ? &s->rgba
                                             : (!s->levels.empty() && !s->levels[0].empty() ? &s->levels[0] : nullptr);
            if (px) {
                tex.rgba = px->data();
                tex.width = s->width;
                tex.height = s->height;
            }
        }
    }
    // m_raster fills nothing here. It needs the states and fog range before the loop because
    // FogFactor is asked for each 3D vertex.
    r.SetStates(states, textured ? &tex : nullptr, m_view.fogStart, m_view.fogEnd);

    for (int32_t i = 0; i < n; ++i) {
        ClipVertex& c = m_clip[size_t(i)];
        uint32_t argb;
        float u, v;
        if (is2D) {
            const kit::Im2DVertex& s = static_cast<const kit::Im2DVertex*>(call.vertices)[i];
            // Undoes the perspective divide so that 2D vertices can share the clip-space path.
            // With x = 480 in a target 640 wide and rhw = 0.5, w is 2 and c.x is (1.5 - 1) * 2 =
            // 1; dividing by w gives 0.5, three quarters across. An rhw of zero or less counts as
            // w = 1.
            float w = s.rhw > 0.0f ? 1.0f / s.rhw : 1.0f;
            float vpW = float(m_target.width > 0 ? m_target.width : 1), vpH = float(m_target.height > 0 ? m_target.height : 1);
            c.x = (s.x / vpW * 2.0f - 1.0f) * w;
            c.y = (s.y / vpH * 2.0f - 1.0f) * w;
            c.z = (s.z * 2.0f - 1.0f) * w;
            c.w = w;
            c.fog = 1.0f;
            argb = s.argb;
            u = s.u;
            v = s.v;
            if (m_logging)
                e.vertices[size_t(i)] = {s.x, s.y, s.z, argb, u, v};
        } else {
            const kit::Im3DVertex& s = static_cast<const kit::Im3DVertex*>(call.vertices)[i];
            float view[4], clip[4];
            Transform(modelView, s.x, s.y, s.z, view);
            const kit::DeviceMatrix& p = m_view.projection;
            // The matrix is stored by columns: row k of column j is m[4 * j + k].
            for (int k = 0; k < 4; ++k)
                clip[k] = p.m[k] * view[0] + p.m[4 + k] * view[1] + p.m[8 + k] * view[2] + p.m[12 + k] * view[3];
            c.x = clip[0];
            c.y = clip[1];
            c.z = clip[2];
            c.w = clip[3];
            c.fog = r.FogFactor(view[2]);
            argb = s.argb;
            u = s.u;
            v = s.v;
            // 3D draws are logged in world space, 2D draws in the screen coordinates they came
            // with.
            if (m_logging) {
                float wp[4];
                Transform(world, s.x, s.y, s.z, wp);
                e.vertices[size_t(i)] = {wp[0], wp[1], wp[2], argb, u, v};
            }
        }
        // White leaves a texture's colours unchanged when multiplied in. The log entry above keeps
        // the vertex's own colour.
        if (!call.coloured)
            argb = 0xFFFFFFFFu;
        c.r = Channel(argb, 16);
        c.g = Channel(argb, 8);
        c.b = Channel(argb, 0);
        c.a = Channel(argb, 24);
        c.u = u;
        c.v = v;
    }
    if (m_logging)
        Log(std::move(e));
    if (m_rasterise) {
        // m_clip and m_indices are overwritten by the next draw, so a recorded step cannot rely on
        // them after this call.
        m_fill.Draw(m_softTarget, states, textured ? &tex : nullptr, m_view.fogStart, m_view.fogEnd, call.prim,
                    m_clip.data(), n, m_indices.empty() ? nullptr : m_indices.data(), int32_t(m_indices.size()));
        Recorded();
    }
}

// Flushing when more than half the budget survives the prune leaves room for new steps, so pruning
// is not repeated at nearly every one. With a 64 MB budget, 70 MB pruned to 20 MB stays recorded,
// but 70 MB pruned to 40 MB is filled.
void HeadlessDevice::Recorded()
{
    if (!m_deferred) {
        m_fill.Flush();
        return;
    }
    if (m_fill.PendingBytes() <= m_fillBudget)
        return;
    m_fill.Prune();
    if (m_fill.PendingBytes() > m_fillBudget / 2)
        m_fill.Flush();
}


void HeadlessDevice::SetDeferredFill(bool on)
{
    m_deferred = on;
    if (!on)
        m_fill.Flush();
}

// The reference is to the live member, which a later Show will overwrite; copy it to compare two
// frames.
const std::vector<uint8_t>& HeadlessDevice::ShownPixels()
{
    m_fill.Flush();
    return m_shownPixels;
}

void HeadlessDevice::DrawMesh(const kit::MeshDraw& draw)
{
    kit::MeshBuffers* b = draw.buffers;
    if (!m_inUpdate || !b)
        return;
    auto* copy = static_cast<MeshCopy*>(b->deviceData);
    // A pointer this device does not hold is replaced by a new copy, never followed.
    if (!copy || !m_meshes.count(copy)) {
        copy = new MeshCopy();
        copy->owner = b;
        m_meshes.insert(copy);
        b->deviceData = copy;
        // Any version other than the current one forces the upload below: at version 5 this stores
        // 4, the test sees a difference, and the upload sets it to 5. Arrays changed without a new
        // version go on being drawn from the old copy.
        b->deviceVersion = b->version - 1;
    }
    if (b->deviceVersion != b->version) {
        copy->vertexCount = b->vertexCount;
        copy->targetCount = b->targetCount;
        copy->positions.assign(b->positions.begin(), b->positions.end());
        copy->normals.assign(b->normals.begin(), b->normals.end());
        copy->colours.assign(b->colours.begin(), b->colours.end());
        copy->uv.assign(b->uv.begin(), b->uv.end());
        copy->weights.assign(b->weights.begin(), b->weights.end());
        copy->indices.assign(b->indices.begin(), b->indices.end());
        b->deviceVersion = b->version;
        ++m_meshUploads;
    }
    // These are views into the copy, with null standing for an array the mesh does not have.
    kit::MeshArrays a;
    a.vertexCount = copy->vertexCount;
    a.targetCount = copy->targetCount;
    a.positions = copy->positions.empty() ? nullptr : copy->positions.data();
    a.normals = copy->normals.empty() ? nullptr : copy->normals.data();
    a.colours = copy->colours.empty() ? nullptr : copy->colours.data();
    a.uv = copy->uv.empty() ? nullptr : copy->uv.data();
    a.weights = copy->weights.empty() ? nullptr : copy->weights.data();
    a.indices = copy->indices.empty() ? nullptr : copy->indices.data();
    a.indexCount = uint32_t(copy->indices.size());
    kit::DrawMeshOnCpu(*this, draw, a, m_meshScratch);
}

// Erasing from the set first means that a copy this device does not hold is not deleted. The link
// is cleared in either case, so the next DrawMesh starts afresh.
void HeadlessDevice::ReleaseMesh(kit::MeshBuffers& buffers)
{
    auto* copy = static_cast<MeshCopy*>(buffers.deviceData);
    if (copy && m_meshes.erase(copy))
        delete copy;
    buffers.deviceData = nullptr;
}

}  // namespace gl
