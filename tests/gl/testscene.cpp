#include "testscene.h"

#include "kit/device.h"
#include "kit/immediate.h"
#include "kit/packet.h"
#include "kit/pipeline.h"
#include "kit/projection.h"
#include "kit/renderstate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace testscene {

namespace {

constexpr int kGrid = 12;  // cells per side of the mesh

uint32_t Argb(int a, int r, int g, int b)
{
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

void Normalise(float v[3])
{
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0)
        for (int i = 0; i < 3; ++i)
            v[i] /= l;
}

void Cross(const float a[3], const float b[3], float o[3])
{
    o[0] = a[1] * b[2] - a[2] * b[1];
    o[1] = a[2] * b[0] - a[0] * b[2];
    o[2] = a[0] * b[1] - a[1] * b[0];
}

float Height(float x, float z) { return 0.6f * std::sin(x * 0.9f) * std::cos(z * 0.7f); }

struct Mesh {
    std::vector<float> positions, normals, uv;
    std::vector<uint32_t> indices;
    kit::DeviceMatrix turn;
    kit::Raster* raster = nullptr;
};

void BuildMesh(Mesh& m)
{
    const float size = 10.0f;
    for (int j = 0; j <= kGrid; ++j)
        for (int i = 0; i <= kGrid; ++i) {
            float x = -size / 2 + size * float(i) / kGrid;
            float z = -size / 2 + size * float(j) / kGrid;
            const float e = 0.01f;
            float dx[3] = {2 * e, Height(x + e, z) - Height(x - e, z), 0};
            float dz[3] = {0, Height(x, z + e) - Height(x, z - e), 2 * e};
            float n[3];
            Cross(dz, dx, n);
            Normalise(n);
            m.positions.insert(m.positions.end(), {x, Height(x, z), z});
            m.normals.insert(m.normals.end(), {n[0], n[1], n[2]});
            m.uv.insert(m.uv.end(), {2.0f * float(i) / kGrid, 2.0f * float(j) / kGrid});
        }
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            uint32_t a = uint32_t(j * (kGrid + 1) + i), b = a + 1, c = a + kGrid + 1, e = c + 1;
            // Counter-clockwise seen from above (the camera's side).
            m.indices.insert(m.indices.end(), {a, c, b, b, c, e});
        }
}

bool ReadMesh(void* object, kit::InstanceSource& out)
{
    const Mesh& m = *static_cast<const Mesh*>(object);
    out.vertexCount = int32_t(m.positions.size() / 3);
    out.positions = m.positions.data();
    out.normals = m.normals.data();
    out.uv = m.uv.data();
    out.flags = kit::MeshStateLight | kit::MeshStateNormals | kit::MeshStateTextured | kit::MeshStateModulateMaterialColor;
    out.prim = kit::PrimType::TriList;
    out.hasMatrix = true;
    out.objectToWorld = m.turn;
    kit::InstanceMesh mesh;
    mesh.indices = m.indices.data();
    mesh.indexCount = uint32_t(m.indices.size());
    mesh.colour[0] = 235, mesh.colour[1] = 220, mesh.colour[2] = 200, mesh.colour[3] = 255;
    mesh.raster = m.raster;
    mesh.filter = kit::FilterLinear;
    mesh.addressU = mesh.addressV = kit::AddressWrap;
    out.meshes = {mesh};
    return true;
}

void MeshLights(void*, std::vector<kit::LightSample>& out)
{
    kit::LightSample ambient;
    ambient.type = 2;
    ambient.colour[0] = ambient.colour[1] = ambient.colour[2] = 0.15f;
    kit::LightSample sun;
    sun.type = 1;
    float d[3] = {-0.4f, -1.0f, 0.5f};
    Normalise(d);
    std::copy(d, d + 3, sun.direction);
    sun.colour[0] = 0.45f, sun.colour[1] = 0.45f, sun.colour[2] = 0.4f;
    kit::LightSample lamp;  // a red point light over the left side
    lamp.type = 0x80;
    lamp.position[0] = 3.0f, lamp.position[1] = 1.5f, lamp.position[2] = -1.0f;
    lamp.colour[0] = 0.9f, lamp.colour[1] = 0.1f, lamp.colour[2] = 0.1f;
    lamp.radius = 5.0f;
    kit::LightSample spot;  // a soft spot straight down on the right side
    spot.type = 0x82;
    spot.position[0] = -2.5f, spot.position[1] = 4.0f, spot.position[2] = 1.0f;
    spot.direction[0] = 0, spot.direction[1] = -1, spot.direction[2] = 0;
    spot.colour[0] = 0.1f, spot.colour[1] = 0.6f, spot.colour[2] = 0.9f;
    spot.radius = 10.0f;
    spot.coneAngle = 35.0f;
    out = {ambient, sun, lamp, spot};
}

}  // namespace

bool Create(Targets& t, int32_t width, int32_t height)
{
    t.width = width;
    t.height = height;
    t.colour = kit::RasterCreate(width, height, 32, kit::kRasterCamera);
    t.depth = kit::RasterCreate(width, height, 24, kit::kRasterZBuffer);
    t.texture = kit::RasterCreate(16, 16, 32, kit::kRasterTexture);
    if (!t.colour || !t.depth || !t.texture)
        return false;
    std::vector<uint8_t> px(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = &px[size_t(y * 16 + x) * 4];
            // A soft check of warm and cool greys.
            float k = 0.5f + 0.5f * std::sin(float(x) * 0.8f) * std::cos(float(y) * 0.8f);
            p[0] = uint8_t(170 + 80 * k);
            p[1] = uint8_t(170 + 60 * k);
            p[2] = uint8_t(230 - 50 * k);
            p[3] = 255;
        }
    return kit::RasterWriteRgba(t.texture, px.data(), 16 * 4);
}

void Destroy(Targets& t)
{
    kit::RasterDestroy(t.texture);
    kit::RasterDestroy(t.depth);
    kit::RasterDestroy(t.colour);
    t = Targets{};
}

bool Draw(const Targets& t, float time)
{
    kit::RenderDevice* d = kit::Device();
    if (!d)
        return false;
    kit::RenderStatesReset();
    const uint32_t background = Argb(255, 40, 40, 80);
    kit::RenderTarget target{t.colour, t.depth, 0, 0, t.width, t.height};
    if (!d->Clear(target, background, kit::kClearImage | kit::kClearZ))
        return false;

    // Camera above and behind the mesh, looking at its centre.
    kit::CameraPlacement cam;
    const float eye[3] = {0.0f, 4.0f, -9.0f};
    float at[3] = {-eye[0], -eye[1] + 0.5f, -eye[2]};
    Normalise(at);
    const float worldUp[3] = {0, 1, 0};
    float right[3], up[3];
    Cross(worldUp, at, right);
    Normalise(right);
    Cross(at, right, up);
    for (int i = 0; i < 3; ++i) {
        cam.right[i] = right[i];
        cam.up[i] = up[i];
        cam.at[i] = at[i];
        cam.pos[i] = eye[i];
    }
    kit::CameraLens lens;
    lens.windowW = 0.6f * 1.333333f;
    lens.windowH = 0.6f;
    lens.nearClip = 0.5f;
    lens.farClip = 20.0f;
    lens.fogDistance = 8.0f;
    kit::ViewSetup view;
    if (!kit::MakeViewSetup(cam, lens, view) || !kit::BeginRenderUpdate(target, view, false))
        return false;

    // The mesh: a wavy grid drawn through the kit's atomic pipeline, lit per
    // vertex by ambient, directional, point and soft spot lights, textured
    // and fogged.
    static Mesh mesh;
    if (mesh.positions.empty())
        BuildMesh(mesh);
    float c = std::cos(time), s = std::sin(time);
    mesh.turn = kit::DeviceMatrix{};
    mesh.turn.m[0] = c;
    mesh.turn.m[2] = -s;
    mesh.turn.m[8] = s;
    mesh.turn.m[10] = c;
    mesh.raster = t.texture;
    kit::SetAtomicInstanceReader(ReadMesh);
    kit::SetAtomicLightEnumerator(MeshLights);
    kit::RenderStateSet(kit::rsFogEnable, 1);
    kit::RenderStateSet(kit::rsFogType, kit::FogLinear);
    kit::RenderStateSet(kit::rsFogColour, background);
    bool drawn = kit::PipelineExecute(kit::DefaultAtomicPipeline(), &mesh);
    kit::SetAtomicInstanceReader(nullptr);
    kit::SetAtomicLightEnumerator(nullptr);
    if (!drawn) {
        kit::EndRenderUpdate();
        return false;
    }

    // Lines: a box standing on the mesh.
    kit::RenderStateSet(kit::rsTextureRaster, 0);
    kit::Im3DVertex box[8];
    for (int i = 0; i < 8; ++i) {
        box[i].x = (i & 1) ? 1.5f : -1.5f;
        box[i].y = (i & 2) ? 3.0f : 0.5f;
        box[i].z = (i & 4) ? 1.5f : -1.5f;
        box[i].argb = Argb(255, 255, 230, 40);
    }
    const uint16_t edges[24] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 1, 3, 4, 6, 5, 7, 0, 4, 1, 5, 2, 6, 3, 7};
    kit::Im3DTransform(box, 8, nullptr, kit::Im3DVertexRGBA);
    kit::Im3DRenderIndexedPrimitive(kit::PrimType::LineList, edges, 24);
    kit::Im3DEnd();
    kit::RenderStateSet(kit::rsFogEnable, 0);

    // 2D quads over everything: an opaque one and a half-transparent one.
    kit::RenderStateSet(kit::rsZTestEnable, 0);
    kit::RenderStateSet(kit::rsVertexAlphaEnable, 1);
    auto quad = [&](float x0, float y0, float x1, float y1, uint32_t argb) {
        kit::Im2DVertex q[4];
        const float xs[4] = {x0, x0, x1, x1}, ys[4] = {y0, y1, y0, y1};
        for (int i = 0; i < 4; ++i) {
            q[i].x = xs[i] * float(t.width);
            q[i].y = ys[i] * float(t.height);
            q[i].z = kit::Im2DGetNearScreenZ();
            q[i].argb = argb;
        }
        kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4);
    };
    quad(0.05f, 0.05f, 0.30f, 0.25f, Argb(255, 220, 30, 30));
    quad(0.20f, 0.15f, 0.50f, 0.40f, Argb(128, 30, 60, 230));
    kit::RenderStateSet(kit::rsZTestEnable, 1);
    kit::EndRenderUpdate();
    return true;
}

std::vector<uint8_t> Read(const Targets& t)
{
    std::vector<uint8_t> px(size_t(t.width) * size_t(t.height) * 4);
    if (!kit::RasterReadRgba(t.colour, px.data(), t.width * 4))
        px.clear();
    return px;
}

Comparison Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t tolerance)
{
    Comparison c;
    if (a.size() != b.size() || a.empty())
        return c;
    size_t n = a.size() / 4, good = 0;
    for (size_t i = 0; i < n; ++i) {
        int32_t worst = 0;
        for (int k = 0; k < 4; ++k)
            worst = std::max(worst, std::abs(int32_t(a[i * 4 + size_t(k)]) - int32_t(b[i * 4 + size_t(k)])));
        c.worst = std::max(c.worst, worst);
        if (worst <= tolerance)
            ++good;
        else
            ++c.mismatched;
    }
    c.matching = double(good) / double(n);
    return c;
}

bool WritePpm(const char* path, const std::vector<uint8_t>& rgba, int32_t width, int32_t height)
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        std::fwrite(&rgba[i], 1, 3, f);
    return std::fclose(f) == 0;
}

}  // namespace testscene
