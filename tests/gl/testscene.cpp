/*
 * Builds one fixed scene, renders it on whatever device is installed and turns the result into
 * bytes that can be compared or saved. Create fills a Targets, Draw renders into its rasters, Read
 * copies the colour raster out, and Destroy releases it all; Compare and WritePpm work on plain
 * RGBA vectors and need no device. Nothing in the scene is random, so two devices given the same
 * size and time get the same input. The lights reach the atomic pipeline through a callback that
 * finds the scene in a file-level pointer, so two threads must not draw at once.
 */
#include "testscene.h"

#include "kit/atomic.h"
#include "kit/atomicrender.h"
#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/clump.h"
#include "kit/device.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/light.h"
#include "kit/material.h"
#include "kit/texture.h"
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

// 12 cells need 13 x 13 = 169 vertices and give 12 x 12 x 2 = 288 triangles.
constexpr int kGrid = 12;  // cells per side of the mesh

uint32_t Argb(int a, int r, int g, int b)
{
    // Each component must lie in 0 to 255, since nothing masks it and a larger one would spill
    // into its neighbour. Argb(255, 40, 40, 80) gives 0xFF282850.
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

void Normalise(float v[3])
{
    // A zero vector is left as it is, which avoids a division by zero.
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0)
        for (int i = 0; i < 3; ++i)
            v[i] /= l;
}

void Cross(const float a[3], const float b[3], float o[3])
{
    // `o` must not be the same array as `a` or `b`: each component is written while the inputs are
    // still being read.
    o[0] = a[1] * b[2] - a[2] * b[1];
    o[1] = a[2] * b[0] - a[0] * b[2];
    o[2] = a[0] * b[1] - a[1] * b[0];
}

// Stays within -0.6 and 0.6. BuildMesh takes both the positions and the normals from it, so a
// change of shape keeps the two in step.
float Height(float x, float z) { return 0.6f * std::sin(x * 0.9f) * std::cos(z * 0.7f); }

// Read by SceneLights without a null check, so it has to be set before that callback is installed.
const Targets* g_scene = nullptr;

void SceneLights(void*, std::vector<kit::LightSample>& out)
{
    // A light for which no sample can be made is left out rather than passed on half filled.
    for (kit::Light* l : g_scene->lights) {
        kit::LightSample sample;
        if (kit::LightSampleFromLight(l, sample))
            out.push_back(sample);
    }
}

// A frame placed at `pos` whose at vector is `dir`.
kit::Frame* Placed(const float pos[3], const float dir[3])
{
    kit::Frame* f = kit::Frame::Create();
    kit::Matrix* m = f->GetMatrix();
    float at[3] = {dir[0], dir[1], dir[2]};
    Normalise(at);
    // World up, unless `dir` is nearly vertical: the cross product would then shrink towards zero
    // and leave no usable right vector. For the spot's (0, -1, 0) up becomes (1, 0, 0), giving
    // right (0, 0, -1) and realUp (1, 0, 0).
    float up[3] = {0, 1, 0};
    if (std::fabs(at[1]) > 0.99f)
        up[0] = 1, up[1] = 0;
    float right[3], realUp[3];
    Cross(up, at, right);
    Normalise(right);
    Cross(at, right, realUp);
    m->right = {right[0], right[1], right[2]};
    m->up = {realUp[0], realUp[1], realUp[2]};
    m->at = {at[0], at[1], at[2]};
    m->pos = {pos[0], pos[1], pos[2]};
    // The axes and position were written straight into the matrix, so both update calls come after
    // the last write.
    kit::MatrixUpdate(m);
    f->UpdateObjects();
    return f;
}

kit::Clump* BuildMesh(kit::Texture* texture)
{
    const int side = kGrid + 1;
    kit::Geometry* g = kit::Geometry::Create(side * side, kGrid * kGrid * 2,
                                             kit::GeometryPositions | kit::GeometryNormals | kit::GeometryTextured
                                                 | kit::GeometryLight | kit::GeometryModulateMaterialColor);
    if (!g)
        return nullptr;
    g->Lock(kit::LockAll);
    kit::MorphTarget* t = g->GetMorphTarget(0);
    const float size = 10.0f;
    for (int j = 0; j <= kGrid; ++j)
        for (int i = 0; i <= kGrid; ++i) {
            // Row by row: v runs from 0 to 12 * 13 + 12 = 168, while x and z run from -5 to 5.
            int v = j * side + i;
            float x = -size / 2 + size * float(i) / kGrid;
            float z = -size / 2 + size * float(j) / kGrid;
            // Half the step of a central difference. dx and dz are the surface tangents along x
            // and z, and dz x dx in that order points up; swapped, the normals would face down and
            // the mesh would be lit from below.
            const float e = 0.01f;
            float dx[3] = {2 * e, Height(x + e, z) - Height(x - e, z), 0};
            float dz[3] = {0, Height(x, z + e) - Height(x, z - e), 2 * e};
            float n[3];
            Cross(dz, dx, n);
            Normalise(n);
            t->positions[v] = {x, Height(x, z), z};
            t->normals[v] = {n[0], n[1], n[2]};
            // Runs from 0 to 2, so the texture repeats twice each way and needs the wrap
            // addressing set in Create.
            g->GetTexCoords(1)[v] = {2.0f * float(i) / kGrid, 2.0f * float(j) / kGrid};
        }
    kit::Material* material = kit::Material::Create();
    material->SetColor({235, 220, 200, 255});
    material->SetTexture(texture);
    int tri = 0;
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            // The first cell has a = 0, b = 1, c = 13, e = 14 and gives the triangles 0, 13, 1 and
            // 1, 13, 14, which share the diagonal b-c. `tri` advances only in the material call,
            // so both calls of a pair address the same triangle.
            uint32_t a = uint32_t(j * side + i), b = a + 1, c = a + uint32_t(side), e = c + 1;
            // Counter-clockwise seen from above (the camera's side).
            g->SetTriangleVertexIndices(tri, a, c, b);
            g->SetTriangleMaterial(tri++, material);
            g->SetTriangleVertexIndices(tri, b, c, e);
            g->SetTriangleMaterial(tri++, material);
        }
    // Gives up the local hold only; the triangles go on using the material. The same goes for the
    // geometry once the atomic has it.
    material->Destroy();
    g->Unlock();
    kit::Clump* clump = kit::Clump::Create();
    kit::Frame* frame = kit::Frame::Create();
    clump->SetFrame(frame);
    kit::Atomic* atomic = kit::Atomic::Create();
    // Atomic and clump share one frame, so turning the clump's frame in Draw turns the mesh.
    atomic->SetFrame(frame)->SetGeometry(g);
    g->Destroy();
    clump->AddAtomic(atomic);
    return clump;
}

}  // namespace

bool Create(Targets& t, int32_t width, int32_t height)
{
    // A false return leaves the handles made so far in `t`, where Destroy finds them.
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
            // k lies between 0 and 1, so red stays in 170 to 250, green in 170 to 230 and blue in
            // 180 to 230, and no byte overflows.
            p[0] = uint8_t(170 + 80 * k);
            p[1] = uint8_t(170 + 60 * k);
            p[2] = uint8_t(230 - 50 * k);
            p[3] = 255;
        }
    if (!kit::RasterWriteRgba(t.texture, px.data(), 16 * 4))
        return false;
    kit::Texture* texture = kit::Texture::Create(t.texture);
    texture->SetFilterMode(kit::FilterLinear);
    texture->SetAddressing(kit::AddressWrap);
    t.clump = BuildMesh(texture);
    texture->Destroy();

    // Camera above and behind the mesh, looking at its centre.
    const float eye[3] = {0.0f, 4.0f, -9.0f}, look[3] = {0.0f, -3.5f, 9.0f};
    // Eye plus look is (0, 0.5, 0), just above the middle of the mesh.
    t.cameraFrame = Placed(eye, look);
    t.camera = kit::Camera::Create();
    t.camera->SetFrame(t.cameraFrame)->SetRaster(t.colour)->SetZRaster(t.depth);
    // The view window is 0.8 by 0.6 whatever the raster's size, so a target that is not 4:3
    // stretches the picture. The mesh centre is about 9.8 units away, between the fog distance of
    // 8 and the far clip of 20.
    t.camera->SetViewWindow({0.6f * 1.333333f, 0.6f})->SetNearClip(0.5f)->SetFarClip(20.0f)->SetFogDistance(8.0f);

    // Ambient, a low sun, a red point light over the left side and a soft
    // blue spot straight down on the right side.
    const int32_t types[4] = {kit::LightAmbient, kit::LightDirectional, kit::LightPoint, kit::LightSoftSpot};
    // The arrays run in parallel: entry i describes light i in each of them.
    const kit::RgbaReal colours[4] = {
        {0.15f, 0.15f, 0.15f, 1}, {0.45f, 0.45f, 0.4f, 1}, {0.9f, 0.1f, 0.1f, 1}, {0.1f, 0.6f, 0.9f, 1}};
    const float positions[4][3] = {{0, 0, 0}, {0, 0, 0}, {3.0f, 1.5f, -1.0f}, {-2.5f, 4.0f, 1.0f}};
    const float directions[4][3] = {{0, 0, 1}, {-0.4f, -1.0f, 0.5f}, {0, 0, 1}, {0, -1, 0}};
    for (int i = 0; i < 4; ++i) {
        t.lights[i] = kit::Light::Create(types[i]);
        t.lightFrames[i] = Placed(positions[i], directions[i]);
        t.lights[i]->SetFrame(t.lightFrames[i])->SetColor(colours[i]);
    }
    t.lights[2]->SetRadius(5.0f);
    t.lights[3]->SetRadius(10.0f)->SetConeAngle(35.0f);
    return t.clump != nullptr;
}

void Destroy(Targets& t)
{
    // Users go before what they use: a light before its frame, the camera before its frame and
    // rasters, the clump before the texture's raster.
    for (int i = 0; i < 4; ++i) {
        if (t.lights[i])
            t.lights[i]->Destroy();
        if (t.lightFrames[i])
            t.lightFrames[i]->Destroy();
    }
    if (t.camera)
        t.camera->Destroy();
    if (t.cameraFrame)
        t.cameraFrame->Destroy();
    if (t.clump)
        t.clump->Destroy();
    kit::RasterDestroy(t.texture);
    kit::RasterDestroy(t.depth);
    kit::RasterDestroy(t.colour);
    t = Targets{};
}

// `time` is an angle in radians: the factor 57.29578 turns 1 into about 57.3 degrees. The rotation
// replaces the frame's transform instead of adding to it, so the same time gives the same picture
// however often the scene was drawn.
bool Draw(const Targets& t, float time)
{
    kit::RenderDevice* d = kit::Device();
    if (!d)
        return false;
    kit::RenderStatesReset();
    // The fog colour equals the clear colour, so distant parts of the mesh fade into the
    // background.
    const uint32_t background = Argb(255, 40, 40, 80);
    if (!kit::CameraClear(t.camera, kit::Rgba{40, 40, 80, 255}, kit::kClearImage | kit::kClearZ)
        || !kit::CameraBeginUpdate(t.camera))
        return false;

    // The mesh, drawn through the kit's atomic pipeline: lit per vertex,
    // textured and fogged.
    t.clump->GetFrame()->Rotate({0, 1, 0}, time * 57.29578f, kit::Combine::Replace);
    kit::RenderStateSet(kit::rsFogEnable, 1);
    kit::RenderStateSet(kit::rsFogType, kit::FogLinear);
    kit::RenderStateSet(kit::rsFogColour, background);
    g_scene = &t;
    kit::SetAtomicLightEnumerator(SceneLights);
    t.clump->Render();
    // Taken out again at once, so that no later atomic is lit from a Targets that may be gone by
    // then.
    kit::SetAtomicLightEnumerator(nullptr);

    // Lines: a box standing on the mesh.
    kit::RenderStateSet(kit::rsTextureRaster, 0);
    kit::Im3DVertex box[8];
    // The bits of i choose the corner: bit 0 is x, bit 1 is y, bit 2 is z. Corner 5 is (1.5, 0.5,
    // 1.5).
    for (int i = 0; i < 8; ++i) {
        box[i].x = (i & 1) ? 1.5f : -1.5f;
        box[i].y = (i & 2) ? 3.0f : 0.5f;
        box[i].z = (i & 4) ? 1.5f : -1.5f;
        box[i].argb = Argb(255, 255, 230, 40);
    }
    // Twelve edges as index pairs whose corners differ in one bit: four along x, four along y,
    // four along z.
    const uint16_t edges[24] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 1, 3, 4, 6, 5, 7, 0, 4, 1, 5, 2, 6, 3, 7};
    kit::Im3DTransform(box, 8, nullptr, kit::Im3DVertexRGBA);
    kit::Im3DRenderIndexedPrimitive(kit::PrimType::LineList, edges, 24);
    kit::Im3DEnd();
    // The box is still fogged; the quads that follow keep their plain colours.
    kit::RenderStateSet(kit::rsFogEnable, 0);

    // 2D quads over everything: an opaque one and a half-transparent one.
    kit::RenderStateSet(kit::rsZTestEnable, 0);
    kit::RenderStateSet(kit::rsVertexAlphaEnable, 1);
    auto quad = [&](float x0, float y0, float x1, float y1, uint32_t argb) {
        kit::Im2DVertex q[4];
        // Corners in strip order: top left, bottom left, top right, bottom right, as fractions of
        // the target. On a 160 pixel wide target 0.05 to 0.30 becomes 8 to 48.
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
    // Overlaps the red quad as well as the scene, so the blend is seen over both; it has to be
    // drawn second.
    quad(0.20f, 0.15f, 0.50f, 0.40f, Argb(128, 30, 60, 230));
    kit::RenderStateSet(kit::rsZTestEnable, 1);
    kit::CameraEndUpdate(t.camera);
    return true;
}

std::vector<uint8_t> Read(const Targets& t)
{
    std::vector<uint8_t> px(size_t(t.width) * size_t(t.height) * 4);
    // A refused read gives an empty vector, which Compare counts as no match.
    if (!kit::RasterReadRgba(t.colour, px.data(), t.width * 4))
        px.clear();
    return px;
}

Comparison Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t tolerance)
{
    Comparison c;
    // Images that can't be compared return matching 0 but also mismatched 0, so a caller has to
    // test `matching`.
    if (a.size() != b.size() || a.empty())
        return c;
    size_t n = a.size() / 4, good = 0;
    for (size_t i = 0; i < n; ++i) {
        // The largest difference over all four channels, alpha included, decides the pixel: with a
        // tolerance of 24, one channel off by 25 is enough to make it a mismatch.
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
    // P6 holds three bytes a pixel, so the loop below drops alpha.
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        std::fwrite(&rgba[i], 1, 3, f);
    // Closing flushes the buffered bytes, so a full disk may show up only here.
    return std::fclose(f) == 0;
}

}  // namespace testscene
