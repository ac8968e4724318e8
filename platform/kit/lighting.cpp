// Packets from instance sources, per-vertex lighting and packet submission.
#include "kit/immediate.h"
#include "kit/packet.h"
#include "kit/renderstate.h"

#include <algorithm>
#include <cmath>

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

// The matrix that carries normals to world space: the inverse transpose of
// the upper 3x3 (rows of the result in n[0..2]). False when singular.
bool NormalMatrix(const DeviceMatrix& m, float n[3][3])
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

PrimType MeshPrim(PrimType p) { return p == PrimType::None ? PrimType::TriList : p; }

// Clamps to 0..1; what is no number (a light of NaN colour or radius) counts
// as 0, so that no colour channel is made from it.
float Unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// A light with a value that is no number (a NaN radius, colour, place or
// direction) lights nothing.
bool LightIsNumbers(const LightSample& l)
{
    const float values[] = {l.colour[0],    l.colour[1],    l.colour[2],    l.position[0], l.position[1],
                            l.position[2],  l.direction[0], l.direction[1], l.direction[2], l.radius,
                            l.coneAngle};
    for (float v : values)
        if (std::isnan(v))
            return false;
    return true;
}

}  // namespace

void InstancePackets(const InstanceSource& src, void* object, std::vector<Packet>& packets)
{
    if (src.vertexCount <= 0 || !src.positions)
        return;
    std::vector<int32_t> remap(size_t(src.vertexCount), -1);
    for (const InstanceMesh& mesh : src.meshes) {
        if (!mesh.indices || mesh.indexCount == 0)
            continue;
        bool valid = true;
        for (uint32_t i = 0; i < mesh.indexCount && valid; ++i)
            valid = mesh.indices[i] < uint32_t(src.vertexCount);
        if (!valid)
            continue;
        Packet p;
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
        p.indices.reserve(mesh.indexCount);
        std::fill(remap.begin(), remap.end(), -1);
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
        packets.push_back(std::move(p));
    }
}

void PreLightPacket(Packet& p)
{
    if (p.baseColours.size() != p.vertices.size()) {
        p.baseColours.resize(p.vertices.size());
        for (size_t i = 0; i < p.vertices.size(); ++i)
            p.baseColours[i] = p.vertices[i].argb;
    } else {
        for (size_t i = 0; i < p.vertices.size(); ++i)
            p.vertices[i].argb = p.baseColours[i];
    }
    const bool prelit = (p.mesh.flags & MeshStatePrelit) != 0;
    const bool lit = (p.mesh.flags & MeshStateLight) != 0;
    p.lighting.resize(p.vertices.size() * 3);
    for (size_t i = 0; i < p.vertices.size(); ++i) {
        uint32_t c = p.vertices[i].argb;
        for (int k = 0; k < 3; ++k) {
            float v = prelit ? float((c >> (16 - 8 * k)) & 255) / 255.0f : (lit ? 0.0f : 1.0f);
            p.lighting[i * 3 + size_t(k)] = v;
        }
    }
}

void AddLightsToPacket(Packet& p)
{
    if (!(p.mesh.flags & MeshStateLight) || !p.lights || p.lighting.size() != p.vertices.size() * 3)
        return;
    const bool normals = (p.mesh.flags & MeshStateNormals) != 0;
    DeviceMatrix identity;
    const DeviceMatrix& m = p.mesh.hasMatrix ? p.mesh.objectToWorld : identity;
    float nm[3][3];
    const bool canLight = NormalMatrix(m, nm);
    for (const LightSample& l : *p.lights) {
        if (!LightIsNumbers(l))
            continue;
        if (l.type == 2) {  // ambient
            for (size_t i = 0; i < p.vertices.size(); ++i)
                for (int k = 0; k < 3; ++k)
                    p.lighting[i * 3 + size_t(k)] += l.colour[k] * p.mesh.ambient;
            continue;
        }
        if (!normals || !canLight)
            continue;
        float dir[3] = {l.direction[0], l.direction[1], l.direction[2]};
        Normalise(dir);
        const float cosCone = std::cos(l.coneAngle * 3.14159265358979f / 180.0f);
        for (size_t i = 0; i < p.vertices.size(); ++i) {
            const Im3DVertex& v = p.vertices[i];
            const float on[3] = {v.nx, v.ny, v.nz};
            float n[3];
            for (int r = 0; r < 3; ++r)
                n[r] = nm[r][0] * on[0] + nm[r][1] * on[1] + nm[r][2] * on[2];
            if (Normalise(n) == 0.0f)
                continue;
            float amount = 0.0f;
            if (l.type == 1) {  // directional: shines along its direction
                amount = std::max(0.0f, -(n[0] * dir[0] + n[1] * dir[1] + n[2] * dir[2]));
            } else if (l.type == 0x80 || l.type == 0x81 || l.type == 0x82) {
                const float op[3] = {v.x, v.y, v.z};
                float wp[3];
                Transform3(m, op, 1.0f, wp);
                float toLight[3] = {l.position[0] - wp[0], l.position[1] - wp[1], l.position[2] - wp[2]};
                float d = Normalise(toLight);
                if (d <= 0.0f || d >= l.radius)
                    continue;
                amount = std::max(0.0f, n[0] * toLight[0] + n[1] * toLight[1] + n[2] * toLight[2]) * (1.0f - d / l.radius);
                if (l.type != 0x80) {
                    // Angle between the spot's axis and the way to the vertex.
                    float c = -(toLight[0] * dir[0] + toLight[1] * dir[1] + toLight[2] * dir[2]);
                    if (c < cosCone)
                        continue;
                    if (l.type == 0x82 && cosCone < 1.0f)
                        amount *= std::clamp((c - cosCone) / (1.0f - cosCone), 0.0f, 1.0f);
                }
            }
            if (!(amount > 0.0f))
                continue;  // none, or no number
            for (int k = 0; k < 3; ++k)
                p.lighting[i * 3 + size_t(k)] += l.colour[k] * amount * p.mesh.diffuse;
        }
    }
}

void PostLightPacket(Packet& p)
{
    if (p.lighting.size() != p.vertices.size() * 3)
        return;
    const bool modulate = (p.mesh.flags & MeshStateModulateMaterialColor) != 0;
    const bool prelit = (p.mesh.flags & MeshStatePrelit) != 0;
    for (size_t i = 0; i < p.vertices.size(); ++i) {
        uint32_t base = i < p.baseColours.size() ? p.baseColours[i] : p.vertices[i].argb;
        float rgba[4];
        for (int k = 0; k < 3; ++k)
            rgba[k] = Unit(p.lighting[i * 3 + size_t(k)]);
        rgba[3] = prelit ? float(base >> 24) / 255.0f : 1.0f;
        if (modulate)
            for (int k = 0; k < 4; ++k)
                rgba[k] *= float(p.mesh.colour[k]) / 255.0f;
        uint32_t out = 0;
        const int shifts[4] = {16, 8, 0, 24};
        for (int k = 0; k < 4; ++k)
            out |= uint32_t(rgba[k] * 255.0f + 0.5f) << shifts[k];
        p.vertices[i].argb = out;
    }
}

void LightPacket(Packet& p)
{
    PreLightPacket(p);
    AddLightsToPacket(p);
    PostLightPacket(p);
}

bool SubmitPacket(const Packet& p)
{
    if (!InRenderUpdate() || p.vertices.empty())
        return false;
    const bool textured = (p.mesh.flags & MeshStateTextured) && p.render.raster;
    RenderStateSet(rsTextureRaster, textured ? reinterpret_cast<intptr_t>(p.render.raster) : 0);
    if (textured) {
        RenderStateSet(rsTextureFilter, p.render.filter);
        RenderStateSet(rsTextureAddressU, p.render.addressU);
        RenderStateSet(rsTextureAddressV, p.render.addressV);
    }
    intptr_t oldAlpha = 0, oldSrc = 0, oldDest = 0;
    RenderStateGet(rsVertexAlphaEnable, oldAlpha);
    RenderStateGet(rsSrcBlend, oldSrc);
    RenderStateGet(rsDestBlend, oldDest);
    if (p.render.flags & RenderStateVertexAlpha)
        RenderStateSet(rsVertexAlphaEnable, 1);
    if (p.render.srcBlend)
        RenderStateSet(rsSrcBlend, p.render.srcBlend);
    if (p.render.destBlend)
        RenderStateSet(rsDestBlend, p.render.destBlend);

    DrawCall call;
    call.prim = p.mesh.prim;
    call.vertices = p.vertices.data();
    call.numVertices = int32_t(p.vertices.size());
    call.indices = p.indices.empty() ? nullptr : p.indices.data();
    call.numIndices = int32_t(p.indices.size());
    call.indexSize = 4;
    call.world = p.mesh.hasMatrix ? &p.mesh.objectToWorld : nullptr;
    call.textured = textured;
    bool ok = SubmitDraw3D(call);

    RenderStateSet(rsVertexAlphaEnable, oldAlpha);
    RenderStateSet(rsSrcBlend, oldSrc);
    RenderStateSet(rsDestBlend, oldDest);
    return ok;
}

}  // namespace kit
