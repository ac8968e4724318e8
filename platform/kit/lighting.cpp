// Packets from instance sources, per-vertex lighting and packet submission.
#include "kit/immediate.h"
#include "kit/packet.h"
#include "kit/renderstate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kit {

namespace {

void Transform3(const DeviceMatrix& m, const float in[3], float w, float out[3])
{
    for (int r = 0; r < 3; ++r)
        out[r] = m.m[r] * in[0] + m.m[4 + r] * in[1] + m.m[8 + r] * in[2] + m.m[12 + r] * w;
}

float Normalise(float v[3])
{
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l < 1e-6f) {
        v[0] = v[1] = v[2] = 0.0f;
        return 0.0f;
    }
    for (int i = 0; i < 3; ++i)
        v[i] /= l;
    return l;
}

}  // namespace

bool DeviceNormalMatrix(const DeviceMatrix& m, float n[3][3])
{
    // a[r][c] = element at row r, column c.
    float a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r][c] = m.m[c * 4 + r];
    float cof[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cof[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
        }
    float det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
    if (std::fabs(det) < 1e-12f)
        return false;
    // inverse transpose = cofactor matrix / det.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            n[r][c] = cof[r][c] / det;
    return true;
}

namespace {

PrimType MeshPrim(PrimType p) { return p == PrimType::None ? PrimType::TriList : p; }

// Clamps to 0..1; what is no number (a light of NaN colour or radius) counts
// as 0, so that no colour channel is made from it.
float Unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

}  // namespace

bool LightSampleIsNumbers(const LightSample& l)
{
    const float values[] = {l.colour[0],    l.colour[1],    l.colour[2],    l.position[0], l.position[1],
                            l.position[2],  l.direction[0], l.direction[1], l.direction[2], l.radius,
                            l.coneAngle};
    for (float v : values)
        if (std::isnan(v))
            return false;
    return true;
}

namespace {

// The three steps of per-vertex lighting for one vertex, shared by the
// packets' lighting nodes and LightVertices.

// PreLight: the prelit colour, black when lit and not prelit, else white.
void PreLightOne(uint32_t base, uint32_t flags, float rgb[3])
{
    const bool prelit = (flags & MeshStatePrelit) != 0;
    const bool lit = (flags & MeshStateLight) != 0;
    for (int k = 0; k < 3; ++k)
        rgb[k] = prelit ? float((base >> (16 - 8 * k)) & 255) / 255.0f : (lit ? 0.0f : 1.0f);
}

// What the lights of a draw need, worked out once per draw.
struct LightFrame {
    DeviceMatrix m;
    float nm[3][3];
    bool canLight = false;
    bool normals = false;
    float ambient = 1.0f, diffuse = 1.0f;
};

LightFrame MakeFrame(const DeviceMatrix* world, uint32_t flags, float ambient, float diffuse)
{
    LightFrame f;
    if (world)
        f.m = *world;
    f.canLight = DeviceNormalMatrix(f.m, f.nm);
    f.normals = (flags & MeshStateNormals) != 0;
    f.ambient = ambient;
    f.diffuse = diffuse;
    return f;
}

// One light as every vertex of a draw takes it: whether it lights at all
// (its values all numbers), its unit direction and its cone's cosine,
// worked out once for the draw rather than at each vertex.
struct PreparedLight {
    const LightSample* light = nullptr;
    bool numbers = false;
    float dir[3] = {0.0f, 0.0f, 0.0f};
    float cosCone = 1.0f;
};

PreparedLight PrepareLight(const LightSample& l)
{
    PreparedLight p;
    p.light = &l;
    p.numbers = LightSampleIsNumbers(l);
    for (int k = 0; k < 3; ++k)
        p.dir[k] = l.direction[k];
    Normalise(p.dir);
    if (l.type == 0x81 || l.type == 0x82)
        p.cosCone = std::cos(l.coneAngle * 3.14159265358979f / 180.0f);
    return p;
}

// The lights of a draw, prepared (storage kept from one draw to the next).
const std::vector<PreparedLight>& PrepareLights(const LightSample* lights, size_t count)
{
    static std::vector<PreparedLight> prepared;
    prepared.clear();
    for (size_t i = 0; i < count; ++i)
        prepared.push_back(PrepareLight(lights[i]));
    return prepared;
}

// One vertex as every light takes it: its normal carried by the draw's
// normal matrix and made unit, and its place in the world, each worked out
// when a light first needs it.
struct LitVertex {
    explicit LitVertex(const Im3DVertex& vertex) : v(vertex) {}
    const Im3DVertex& v;
    bool turned = false, noNormal = false, placed = false;
    float n[3] = {0.0f, 0.0f, 0.0f};
    float wp[3] = {0.0f, 0.0f, 0.0f};

    // False when the normal is none (a zero normal lights nothing).
    bool Normal(const LightFrame& f)
    {
        if (!turned) {
            turned = true;
            const float on[3] = {v.nx, v.ny, v.nz};
            for (int r = 0; r < 3; ++r)
                n[r] = f.nm[r][0] * on[0] + f.nm[r][1] * on[1] + f.nm[r][2] * on[2];
            noNormal = Normalise(n) == 0.0f;
        }
        return !noNormal;
    }
    const float* Place(const LightFrame& f)
    {
        if (!placed) {
            placed = true;
            const float op[3] = {v.x, v.y, v.z};
            Transform3(f.m, op, 1.0f, wp);
        }
        return wp;
    }
};

// Light: one light's contribution to one vertex, added to rgb.
void AddLightOne(const PreparedLight& p, const LightFrame& f, LitVertex& v, float rgb[3])
{
    if (!p.numbers)
        return;
    const LightSample& l = *p.light;
    if (l.type == 2) {  // ambient
        for (int k = 0; k < 3; ++k)
            rgb[k] += l.colour[k] * f.ambient;
        return;
    }
    if (!f.normals || !f.canLight)
        return;
    const float* dir = p.dir;
    if (!v.Normal(f))
        return;
    const float* n = v.n;
    float amount = 0.0f;
    if (l.type == 1) {  // directional: shines along its direction
        amount = std::max(0.0f, -(n[0] * dir[0] + n[1] * dir[1] + n[2] * dir[2]));
    } else if (l.type == 0x80 || l.type == 0x81 || l.type == 0x82) {
        const float* wp = v.Place(f);
        float toLight[3] = {l.position[0] - wp[0], l.position[1] - wp[1], l.position[2] - wp[2]};
        float d = Normalise(toLight);
        if (d <= 0.0f || d >= l.radius)
            return;
        amount = std::max(0.0f, n[0] * toLight[0] + n[1] * toLight[1] + n[2] * toLight[2]) * (1.0f - d / l.radius);
        if (l.type != 0x80) {
            const float cosCone = p.cosCone;
            // Angle between the spot's axis and the way to the vertex.
            float c = -(toLight[0] * dir[0] + toLight[1] * dir[1] + toLight[2] * dir[2]);
            if (c < cosCone)
                return;
            if (l.type == 0x82 && cosCone < 1.0f)
                amount *= std::clamp((c - cosCone) / (1.0f - cosCone), 0.0f, 1.0f);
        }
    }
    if (!(amount > 0.0f))
        return;  // none, or no number
    for (int k = 0; k < 3; ++k)
        rgb[k] += l.colour[k] * amount * f.diffuse;
}

// PostLight: clamped, the prelit alpha (opaque when not prelit), times the
// material colour with the modulate flag; packed ARGB.
uint32_t PostLightOne(const float light[3], uint32_t base, uint32_t flags, const uint8_t colour[4])
{
    const bool modulate = (flags & MeshStateModulateMaterialColor) != 0;
    const bool prelit = (flags & MeshStatePrelit) != 0;
    float rgba[4];
    for (int k = 0; k < 3; ++k)
        rgba[k] = Unit(light[k]);
    rgba[3] = prelit ? float(base >> 24) / 255.0f : 1.0f;
    if (modulate)
        for (int k = 0; k < 4; ++k)
            rgba[k] *= float(colour[k]) / 255.0f;
    uint32_t out = 0;
    const int shifts[4] = {16, 8, 0, 24};
    for (int k = 0; k < 4; ++k)
        out |= uint32_t(rgba[k] * 255.0f + 0.5f) << shifts[k];
    return out;
}

// Storage of packet expansion, kept from one packet to the next.
std::vector<int32_t>& ExpandScratch()
{
    static std::vector<int32_t> v;
    return v;
}

}  // namespace

void PacketReset(Packet& p)
{
    p.clusters = 0;
    p.mesh = MeshStateCluster{};
    p.render = RenderStateCluster{};
    p.resident = MeshDraw{};
    p.expanded = false;
    p.vertices.clear();
    p.indices.clear();
    p.lights = nullptr;
    p.lighting.clear();
    p.baseColours.clear();
    p.object = nullptr;
}

bool InstancePacket(const InstanceSource& src, size_t meshIndex, void* object, Packet& p, std::vector<int32_t>& remap)
{
    if (meshIndex >= src.meshes.size())
        return false;
    const InstanceMesh& mesh = src.meshes[meshIndex];
    p.clusters = PacketMeshState | PacketRenderState | PacketObjVertices | PacketIndices;
    p.object = object;
    p.mesh.material = mesh.material;
    p.mesh.flags = src.flags;
    p.mesh.hasMatrix = src.hasMatrix;
    p.mesh.objectToWorld = src.objectToWorld;
    std::copy(mesh.colour, mesh.colour + 4, p.mesh.colour);
    p.mesh.ambient = mesh.ambient;
    p.mesh.diffuse = mesh.diffuse;
    p.mesh.specular = mesh.specular;
    p.mesh.prim = MeshPrim(src.prim);
    p.render.raster = (src.flags & MeshStateTextured) ? mesh.raster : nullptr;
    p.render.filter = mesh.filter;
    p.render.addressU = mesh.addressU;
    p.render.addressV = mesh.addressV;

    if (src.buffers) {
        const MeshBuffers& b = *src.buffers;
        if (mesh.part < 0 || mesh.part >= int32_t(b.parts.size()) || b.parts[size_t(mesh.part)].indexCount == 0)
            return false;
        p.resident.buffers = src.buffers;
        p.resident.part = mesh.part;
        p.resident.morphStart = src.morphStart;
        p.resident.morphEnd = src.morphEnd;
        p.resident.morphPosition = src.morphPosition;
        p.resident.skinning = src.skinning;
        p.resident.boneCount = src.boneCount;
        return true;
    }

    // A source of arrays: the vertices the mesh uses are copied.
    if (src.vertexCount <= 0 || !src.positions || !mesh.indices || mesh.indexCount == 0)
        return false;
    for (uint32_t i = 0; i < mesh.indexCount; ++i)
        if (mesh.indices[i] >= uint32_t(src.vertexCount))
            return false;
    p.expanded = true;
    remap.assign(size_t(src.vertexCount), -1);
    p.indices.reserve(mesh.indexCount);
    for (uint32_t i = 0; i < mesh.indexCount; ++i) {
        uint32_t v = mesh.indices[i];
        if (remap[v] < 0) {
            remap[v] = int32_t(p.vertices.size());
            Im3DVertex out;
            out.x = src.positions[v * 3];
            out.y = src.positions[v * 3 + 1];
            out.z = src.positions[v * 3 + 2];
            if (src.normals) {
                out.nx = src.normals[v * 3];
                out.ny = src.normals[v * 3 + 1];
                out.nz = src.normals[v * 3 + 2];
            }
            if (src.uv) {
                out.u = src.uv[v * 2];
                out.v = src.uv[v * 2 + 1];
            }
            if (src.prelit) {
                const uint8_t* c = src.prelit + size_t(v) * 4;
                out.argb = uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
            } else {
                out.argb = 0xFFFFFFFFu;
            }
            p.vertices.push_back(out);
        }
        p.indices.push_back(uint32_t(remap[v]));
    }
    return true;
}

bool PacketExpand(Packet& p)
{
    if (!p.expanded && p.resident.buffers) {
        p.expanded = true;
        if (!ExpandMesh(p.resident, ArraysOf(*p.resident.buffers), p.vertices, p.indices, ExpandScratch())) {
            p.vertices.clear();
            p.indices.clear();
        }
    }
    return !p.vertices.empty();
}

void PreLightPacket(Packet& p)
{
    PacketExpand(p);
    if (p.baseColours.size() != p.vertices.size()) {
        p.baseColours.resize(p.vertices.size());
        for (size_t i = 0; i < p.vertices.size(); ++i)
            p.baseColours[i] = p.vertices[i].argb;
    } else {
        for (size_t i = 0; i < p.vertices.size(); ++i)
            p.vertices[i].argb = p.baseColours[i];
    }
    p.lighting.resize(p.vertices.size() * 3);
    for (size_t i = 0; i < p.vertices.size(); ++i)
        PreLightOne(p.vertices[i].argb, p.mesh.flags, &p.lighting[i * 3]);
}

void AddLightsToPacket(Packet& p)
{
    PacketExpand(p);
    if (!(p.mesh.flags & MeshStateLight) || !p.lights || p.lighting.size() != p.vertices.size() * 3)
        return;
    const LightFrame f = MakeFrame(p.mesh.hasMatrix ? &p.mesh.objectToWorld : nullptr, p.mesh.flags, p.mesh.ambient,
                                   p.mesh.diffuse);
    const std::vector<PreparedLight>& lights = PrepareLights(p.lights->data(), p.lights->size());
    // Each vertex takes the lights in their order, as one light after
    // another over all the vertices would give it.
    for (size_t i = 0; i < p.vertices.size(); ++i) {
        LitVertex v(p.vertices[i]);
        for (const PreparedLight& l : lights)
            AddLightOne(l, f, v, &p.lighting[i * 3]);
    }
}

void PostLightPacket(Packet& p)
{
    PacketExpand(p);
    if (p.lighting.size() != p.vertices.size() * 3)
        return;
    for (size_t i = 0; i < p.vertices.size(); ++i) {
        uint32_t base = i < p.baseColours.size() ? p.baseColours[i] : p.vertices[i].argb;
        p.vertices[i].argb = PostLightOne(&p.lighting[i * 3], base, p.mesh.flags, p.mesh.colour);
    }
}

void LightPacket(Packet& p)
{
    PreLightPacket(p);
    AddLightsToPacket(p);
    PostLightPacket(p);
}

void LightVertices(const MeshLighting& lighting, const DeviceMatrix* world, const Im3DVertex* in,
                   const uint32_t* base, int32_t count, Im3DVertex* out)
{
    const LightFrame f = MakeFrame(world, lighting.flags, lighting.ambient, lighting.diffuse);
    const bool lit = (lighting.flags & MeshStateLight) && lighting.lights;
    const std::vector<PreparedLight>& lights =
        PrepareLights(lighting.lights, lit && lighting.lightCount > 0 ? size_t(lighting.lightCount) : 0);
    for (int32_t i = 0; i < count; ++i) {
        float rgb[3];
        PreLightOne(base[i], lighting.flags, rgb);
        LitVertex v(in[i]);
        for (const PreparedLight& l : lights)
            AddLightOne(l, f, v, rgb);
        out[i] = in[i];
        out[i].argb = PostLightOne(rgb, base[i], lighting.flags, lighting.colour);
    }
}

namespace {

// The packet's render states around its draw: texture, filter, addressing,
// and vertex alpha and blends when the packet asks for them (restored by
// the caller with the values saved here).
struct PacketStates {
    intptr_t alpha = 0, src = 0, dest = 0;
    bool textured = false;
};

PacketStates ApplyPacketStates(const Packet& p)
{
    PacketStates s;
    s.textured = (p.mesh.flags & MeshStateTextured) && p.render.raster;
    RenderStateSet(rsTextureRaster, s.textured ? reinterpret_cast<intptr_t>(p.render.raster) : 0);
    if (s.textured) {
        RenderStateSet(rsTextureFilter, p.render.filter);
        RenderStateSet(rsTextureAddressU, p.render.addressU);
        RenderStateSet(rsTextureAddressV, p.render.addressV);
    }
    RenderStateGet(rsVertexAlphaEnable, s.alpha);
    RenderStateGet(rsSrcBlend, s.src);
    RenderStateGet(rsDestBlend, s.dest);
    if (p.render.flags & RenderStateVertexAlpha)
        RenderStateSet(rsVertexAlphaEnable, 1);
    if (p.render.srcBlend)
        RenderStateSet(rsSrcBlend, p.render.srcBlend);
    if (p.render.destBlend)
        RenderStateSet(rsDestBlend, p.render.destBlend);
    return s;
}

void RestorePacketStates(const PacketStates& s)
{
    RenderStateSet(rsVertexAlphaEnable, s.alpha);
    RenderStateSet(rsSrcBlend, s.src);
    RenderStateSet(rsDestBlend, s.dest);
}

bool Submit(const Packet& p, const MeshLighting* lighting)
{
    const bool resident = p.resident.buffers && !p.expanded;
    RenderDevice* device = Device();
    if (!InRenderUpdate() || !device || (!resident && p.vertices.empty()))
        return false;
    const PacketStates states = ApplyPacketStates(p);
    bool ok;
    if (resident) {
        MeshDraw d = p.resident;
        d.world = p.mesh.hasMatrix ? &p.mesh.objectToWorld : nullptr;
        d.textured = states.textured;
        d.lighting = lighting;
        device->DrawMesh(d);
        ok = true;
    } else {
        DrawCall call;
        call.prim = p.mesh.prim;
        call.vertices = p.vertices.data();
        call.numVertices = int32_t(p.vertices.size());
        call.indices = p.indices.empty() ? nullptr : p.indices.data();
        call.numIndices = int32_t(p.indices.size());
        call.indexSize = 4;
        call.world = p.mesh.hasMatrix ? &p.mesh.objectToWorld : nullptr;
        call.textured = states.textured;
        ok = SubmitDraw3D(call);
    }
    RestorePacketStates(states);
    return ok;
}

}  // namespace

bool SubmitPacket(const Packet& p) { return Submit(p, nullptr); }

bool SubmitPacketWithLight(Packet& p)
{
    const int32_t lights = p.lights ? int32_t(p.lights->size()) : 0;
    if (p.resident.buffers && !p.expanded && lights <= kMaxDeviceLights) {
        MeshLighting l;
        l.flags = p.mesh.flags;
        std::copy(p.mesh.colour, p.mesh.colour + 4, l.colour);
        l.ambient = p.mesh.ambient;
        l.diffuse = p.mesh.diffuse;
        l.lights = lights ? p.lights->data() : nullptr;
        l.lightCount = lights;
        return Submit(p, &l);
    }
    LightPacket(p);
    return Submit(p, nullptr);
}

}  // namespace kit
