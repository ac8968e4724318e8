/*
 * Draws a caster's silhouette into a texture and lays it over the world triangles the light
 * reaches behind it. PreRender takes vertices from the frame pool, lets DrawSilhouette place the
 * camera and fill the raster, then lets FindReceivers walk the world, with ReceiverTriangle
 * copying suitable triangles into those vertices. Render blends them over the scene later in the
 * same frame. The caster's sphere, the frame's matrix and the vertex buffer pass between these
 * steps through members, so the order matters.
 */
#include "w3dshadow.h"

#include "bkframe.h"
#include "bklink.h"
#include "bkprofiler.h"
#include "w3drenderstate.h"
#include "w3dscenehooks.h"

#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/collision.h"
#include "kit/frame.h"
#include "kit/immediate.h"
#include "kit/raster.h"
#include "kit/world.h"

#include <cmath>
#include <cstring>
#include <new>

BK_LINK_HOOK(w3dshadow)

BK_IMPLEMENT_CLASS(W3dShadow, W3dFrame)

namespace {

// The two inner profilers run inside the span of the first, so its time in PreRender includes
// theirs.
BkProfiler g_profileShadow("W3DSHADOW");
BkProfiler g_profileSilhouette("W3DSHADOW1");
BkProfiler g_profileReceivers("W3DSHADOW2");

// Render-state values (docs/render-device.md).
constexpr intptr_t kBlendZero = 1;
constexpr intptr_t kBlendInvSrcColour = 4;
constexpr intptr_t kBlendSrcAlpha = 5;
constexpr intptr_t kBlendInvSrcAlpha = 6;
constexpr intptr_t kBlendInvDestColour = 10;
constexpr intptr_t kAddressClamp = 3;
constexpr intptr_t kFilterLinear = 2;

// Handed through the world walk as a void pointer: FindReceivers fills it, ReceiverTriangle reads
// it and advances the count.
struct ReceiverSearch {
    kit::V3d light;
    kit::Matrix projection;
    float intensity;
    unsigned char* vertices;
    BkInt32 limit;  // vertices
    BkInt32 count = 0;
};

// The grey of a vertex at depth w: intensity x (1 - w^2), 0 when negative.
BkUInt32 GreyArgb(float intensity, float w)
{
    // Intensity 150 at w = 0.5 gives 150 x 0.75 = 112.5, cut to 112. At w = 1 and beyond the
    // result is 0, so the shadow has faded out there.
    const float f = 1.0f - w * w;
    const float g = f > 0.0f ? intensity * f : 0.0f;
    // The clamp comes before the cast because converting a float too large for the integer type is
    // undefined in C++.
    const BkUInt32 byte = g >= 255.0f ? 255u : BkUInt32(g);  // truncated; NaN gives 0
    return byte << 24 | byte << 16 | byte << 8 | byte;
}

// Called for each triangle the box query reports. Returning the triangle continues the walk, even
// when it was rejected; returning null ends it.
kit::CollisionTriangle* ReceiverTriangle(const kit::Intersection*, kit::WorldSector*, kit::CollisionTriangle* t,
                                         float, void* data)
{
    auto* search = static_cast<ReceiverSearch*>(data);
    // Facing away from the light.
    if (kit::V3dDot(t->normal, search->light) > 0.0f)
        return t;
    kit::V3d moved[3], uvw[3];
    for (int i = 0; i < 3; ++i) {
        // Half a unit towards the light, so that the decal lies above the surface.
        moved[i] = t->vertices[i] - search->light * 0.5f;
        // The lifted position is projected, not the original one, so the texture coordinates
        // belong to the point that is really drawn.
        uvw[i] = kit::V3dTransformPoint(moved[i], search->projection);
    }
    // A triangle is dropped when its three corners lie beyond the same side. One that straddles an
    // edge, or surrounds the whole silhouette, is kept, so its coordinates may fall outside 0 to
    // 1.
    auto all = [&](auto test) { return test(uvw[0]) && test(uvw[1]) && test(uvw[2]); };
    if (all([](const kit::V3d& p) { return p.z < 0.45f; }) || all([](const kit::V3d& p) { return p.x < 0.0f; }) ||
        all([](const kit::V3d& p) { return p.x > 1.0f; }) || all([](const kit::V3d& p) { return p.y < 0.0f; }) ||
        all([](const kit::V3d& p) { return p.y > 1.0f; }))
        return t;
    // Tested before writing, so a triangle is stored whole or not at all and the buffer can't be
    // overrun.
    if (search->count + 3 > search->limit)
        return nullptr;
    for (int i = 0; i < 3; ++i) {
        kit::Im3DVertex v;
        v.x = moved[i].x;
        v.y = moved[i].y;
        v.z = moved[i].z;
        v.u = uvw[i].x;
        v.v = uvw[i].y;
        v.argb = GreyArgb(search->intensity, uvw[i].z);
        // The buffer is raw bytes here, so the finished vertex is copied in at its byte offset.
        std::memcpy(search->vertices + size_t(search->count) * sizeof(kit::Im3DVertex), &v, sizeof v);
        ++search->count;
    }
    // Stop once fewer than three free vertices would remain.
    return search->count > search->limit - 3 ? nullptr : t;
}

}  // namespace

// The validity flag isn't tested here; a node lacking its camera or a raster is still returned,
// and PreRender then leaves early.
W3dShadow* W3dShadow::Create()
{
    W3dShadow* node = new (std::nothrow) W3dShadow();
    if (!node)
        return nullptr;
    if (!node->m_frame || !node->Init()) {
        delete node;
        return nullptr;
    }
    return node;
}

W3dShadow::W3dShadow()
{
    m_renderPass = 1;
    m_camera = kit::Camera::Create();
    // The size is still the field's default at this point, because Setup can't run before
    // construction ends.
    m_shadowRaster = kit::RasterCreate(m_rasterSize, m_rasterSize, 32, kit::kRasterCameraTexture);
    // The depth the device offers, 24 bits first.
    for (int32_t depth : {24, 16, 32})
        if (!m_zRaster)
            m_zRaster = kit::RasterCreate(m_rasterSize, m_rasterSize, depth, kit::kRasterZBuffer);
    // The camera shares the node's own frame, so moving the node moves the view. DrawSilhouette
    // and FindReceivers both depend on that.
    if (m_camera) {
        m_camera->SetProjection(kit::Projection::Parallel);
        if (m_frame)
            m_camera->SetFrame(m_frame);
        m_camera->SetRaster(m_shadowRaster);
        m_camera->SetZRaster(m_zRaster);
    }
    m_valid = m_camera && m_shadowRaster && m_zRaster && m_frame ? 1 : 0;
}

W3dShadow::~W3dShadow()
{
    // The camera leaves its world and lets go of the node's frame before it is destroyed, and it
    // goes before the rasters it renders into.
    if (m_camera) {
        if (kit::World* world = m_camera->GetWorld())
            world->RemoveCamera(m_camera);
        m_camera->SetFrame(nullptr);
        m_camera->Destroy();
        m_camera = nullptr;
    }
    if (m_shadowRaster)
        kit::RasterDestroy(m_shadowRaster);
    if (m_zRaster)
        kit::RasterDestroy(m_zRaster);
    m_shadowRaster = m_zRaster = nullptr;
    m_caster.Release();
}

// A new raster size doesn't remake the rasters, but zero or less makes DrawSilhouette give up. A
// triangle limit below 1 leaves PreRender without vertices.
void W3dShadow::Setup(BkRef caster, const kit::V3d& lightDirection, BkUInt8 intensity, float projectionDepth,
                      BkInt32 maxTriangles, BkInt32 rasterSize)
{
    SetCaster(caster);
    SetLightDirection(lightDirection);
    m_intensity = intensity;
    m_projectionDepth = projectionDepth;
    m_maxTriangles = maxTriangles;
    m_rasterSize = rasterSize;
    m_enabled = 1;
}

void W3dShadow::SetCaster(BkRef caster) { m_caster = caster; }

void W3dShadow::SetLightDirection(const kit::V3d& direction) { kit::V3dNormalize(&m_lightDirection, direction); }

W3dNode* W3dShadow::GetCaster() { return BkCast<W3dNode>(m_caster.Get()); }

// Neither PreRender nor Render tests the enabled flag; it takes effect through the visible flag
// set here.
void W3dShadow::Update() { m_visible = m_enabled; }

void W3dShadow::AddToWorld()
{
    if (kit::World* world = W3dGetSceneKitWorld(GetScene()); world && m_camera)
        world->AddCamera(m_camera);
}

// Asks the camera which world it is in instead of asking the scene, so removal doesn't depend on
// the scene's current world.
void W3dShadow::RemoveFromWorld()
{
    if (m_camera)
        if (kit::World* world = m_camera->GetWorld())
            world->RemoveCamera(m_camera);
}

void W3dShadow::PreRender()
{
    // Each way out of this method has to stop the profiler again.
    g_profileShadow.Start();
    // Nothing of last frame's survives: the vertices were the pool's.
    m_vertices = nullptr;
    m_vertexCount = 0;
    if (!m_valid) {
        g_profileShadow.Stop();
        return;
    }
    W3dNode* caster = GetCaster();
    // A shadow can't cast itself: DrawSilhouette would call this object's own Render. The
    // reference is released, so a new caster must be set before anything is drawn again.
    if (!caster || caster == this) {
        m_caster.Release();
        g_profileShadow.Stop();
        return;
    }
    // Worked out in 64 bits: 200 triangles need 600 vertices, while 800,000,000 would need
    // 2,400,000,000 and is refused. Passing this test also means the 32-bit product in
    // FindReceivers can't overflow.
    const long long wanted = 3LL * m_maxTriangles;
    void* vertices = wanted >= 3 && wanted <= 0x7FFFFFFF ? W3dAllocFrameVertices(BkUInt32(wanted)) : nullptr;
    if (vertices) {
        m_vertices = vertices;
        g_profileSilhouette.Start();
        const bool drawn = DrawSilhouette();
        g_profileSilhouette.Stop();
        if (drawn) {
            g_profileReceivers.Start();
            FindReceivers();
            g_profileReceivers.Stop();
        }
    }
    g_profileShadow.Stop();
}

bool W3dShadow::DrawSilhouette()
{
    W3dNode* caster = GetCaster();
    if (!caster)
        return false;
    // Kept in a member because FindReceivers sizes its projection and search box from the same
    // sphere.
    m_casterSphere = caster->UpdateWorldBoundingSphere();
    const float r = m_casterSphere.radius;
    // The projection divides by the radius and the raster size: a caster
    // without size, or no raster, casts nothing this frame.
    if (!(r > 0.0f) || !std::isfinite(r) || m_rasterSize <= 0 || !(r + m_projectionDepth > 0.0f) ||
        kit::V3dLength(m_lightDirection) == 0.0f)
        return false;

    const kit::V3d& light = m_lightDirection;
    // With r = 10 the camera sits 11 units before the centre, so the sphere spans depths 1 to 21,
    // inside the clip range 0.01 to 22.
    SetWorldPosition(m_casterSphere.center - light * (1.1f * r));
    BkFrameSetAtDirection(m_frame, light);
    m_camera->SetFarClip(2.2f * r);
    m_camera->SetNearClip(0.001f * r);
    m_camera->SetViewWindow(kit::V2d{1.15f * r, 1.15f * r});

    // Clearing the image is enough, since depth testing and writing are switched off for both
    // draws below.
    kit::CameraClear(m_camera, m_clearColour, kit::kClearImage);
    if (!kit::CameraBeginUpdate(m_camera))
        return false;
    // The caster multiplies the white image by zero: a black silhouette.
    // Vertex alpha makes the device blend.
    W3dSetRenderState(kit::rsZWriteEnable, 0);
    W3dSetRenderState(kit::rsZTestEnable, 0);
    W3dSetRenderState(kit::rsVertexAlphaEnable, 1);
    W3dSetRenderState(kit::rsSrcBlend, kBlendZero);
    W3dSetRenderState(kit::rsDestBlend, kBlendZero);
    caster->Render();
    W3dSetRenderState(kit::rsSrcBlend, kBlendSrcAlpha);
    W3dSetRenderState(kit::rsDestBlend, kBlendInvSrcAlpha);

    // A white quad over the whole image inverts it: white silhouette on black.
    const float w = float(kit::RasterLevelWidth(*m_shadowRaster, 0));
    const float h = float(kit::RasterLevelHeight(*m_shadowRaster, 0));
    const float z = kit::Im2DGetNearScreenZ();
    const float rhw = kit::Im2DRecipZ(m_camera->GetNearClip());
    kit::Im2DVertex quad[4];
    const float corners[4][2] = {{0.0f, 0.0f}, {0.0f, h}, {w, 0.0f}, {w, h}};
    for (int i = 0; i < 4; ++i) {
        quad[i].x = corners[i][0];
        quad[i].y = corners[i][1];
        quad[i].z = z;
        quad[i].rhw = rhw;
        quad[i].argb = 0xFFFFFFFFu;
    }
    // Without this the quad would be drawn with whatever texture the caster set last.
    W3dSetRenderState(kit::rsTextureRaster, 0);
    W3dSetRenderState(kit::rsVertexAlphaEnable, 1);
    W3dSetRenderState(kit::rsDestBlend, kBlendZero);
    // The result is white x (1 - destination): the white background becomes 0 and the black
    // silhouette becomes 1.
    W3dSetRenderState(kit::rsSrcBlend, kBlendInvDestColour);
    kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, quad, 4);
    // The usual depth and blend states go back before the update ends, so later drawing doesn't
    // inherit the inversion.
    W3dSetRenderState(kit::rsZTestEnable, 1);
    W3dSetRenderState(kit::rsSrcBlend, kBlendSrcAlpha);
    W3dSetRenderState(kit::rsDestBlend, kBlendInvSrcAlpha);
    W3dSetRenderState(kit::rsZWriteEnable, 1);
    kit::CameraEndUpdate(m_camera);
    return true;
}

void W3dShadow::FindReceivers()
{
    kit::World* world = W3dGetSceneKitWorld(GetScene());
    const float r = m_casterSphere.radius;
    ReceiverSearch search;
    search.light = m_lightDirection;
    // The inverse of the camera frame's matrix takes world points into camera space, which relies
    // on DrawSilhouette having placed the frame this frame.
    if (!world || !kit::MatrixInvert(&search.projection, *m_frame->GetLTM()))
        return;
    // Texture coordinates across the caster's sphere, depth 0 at the camera
    // and 1 at radius + projection depth.
    kit::MatrixScale(&search.projection, kit::V3d{-0.5f / r, -0.5f / r, 1.0f / (r + m_projectionDepth)},
                     kit::Combine::Postcombine);
    // Moves the centre to 0.5. With r = 10, a camera-space x of 10 scales to -0.5 and ends at 0,
    // while -10 ends at 1.
    kit::MatrixTranslate(&search.projection, kit::V3d{0.5f, 0.5f, 0.0f}, kit::Combine::Postcombine);
    search.intensity = float(m_intensity);
    search.vertices = static_cast<unsigned char*>(m_vertices);
    search.limit = 3 * m_maxTriangles;

    kit::Intersection box;
    box.type = kit::IntersectionType::Box;
    const kit::V3d& c = m_casterSphere.center;
    box.box.inf = kit::V3d{c.x - r, c.y - r, c.z - r};
    box.box.sup = kit::V3d{c.x + r, c.y + r, c.z + r};
    // Signed per axis, so each component below extends just the side of the box the light travels
    // towards.
    const float reach[3] = {m_projectionDepth * m_lightDirection.x, m_projectionDepth * m_lightDirection.y,
                            m_projectionDepth * m_lightDirection.z};
    float* inf[3] = {&box.box.inf.x, &box.box.inf.y, &box.box.inf.z};
    float* sup[3] = {&box.box.sup.x, &box.box.sup.y, &box.box.sup.z};
    const float* light[3] = {&m_lightDirection.x, &m_lightDirection.y, &m_lightDirection.z};
    for (int axis = 0; axis < 3; ++axis) {
        // For light (0, -1, 0), depth 300, r = 10 and a centre at y = 50, the bottom drops from 40
        // to -260 and the top stays at 60. A zero component adds nothing.
        if (*light[axis] > 0.0f)
            *sup[axis] += reach[axis];
        else
            *inf[axis] += reach[axis];
    }
    world->ForAllIntersections(box, ReceiverTriangle, &search);
    m_vertexCount = search.count;
}

void W3dShadow::Render()
{
    // The vertices belong to the frame pool, so this relies on PreRender having run in the same
    // frame.
    if (!m_vertices || m_vertexCount <= 0)
        return;
    g_profileShadow.Start();
    W3dSetRenderState(kit::rsTextureRaster, reinterpret_cast<intptr_t>(m_shadowRaster));
    // Kept triangles can reach outside the texture; clamping stops the silhouette from repeating
    // across them.
    W3dSetRenderState(kit::rsTextureAddress, kAddressClamp);
    W3dSetRenderState(kit::rsVertexAlphaEnable, 1);
    W3dSetRenderState(kit::rsTextureFilter, kFilterLinear);
    // The ground is multiplied by 1 - source. Full silhouette with grey 112 leaves about 56
    // percent of the ground's colour; black texels leave it unchanged.
    W3dSetRenderState(kit::rsSrcBlend, kBlendZero);
    W3dSetRenderState(kit::rsDestBlend, kBlendInvSrcColour);
    // The end call is paired with a successful transform, so it stays inside the branch.
    if (kit::Im3DTransform(static_cast<kit::Im3DVertex*>(m_vertices), m_vertexCount, nullptr, kit::Im3DVertexUV)) {
        kit::Im3DRenderPrimitive(kit::PrimType::TriList);
        kit::Im3DEnd();
    }
    W3dSetRenderState(kit::rsSrcBlend, kBlendSrcAlpha);
    W3dSetRenderState(kit::rsDestBlend, kBlendInvSrcAlpha);
    g_profileShadow.Stop();
}
