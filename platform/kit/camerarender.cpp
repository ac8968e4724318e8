/*
 * Turns a camera's frame, lens values and rasters into the plain structures the device layer
 * takes, and uses them to run updates, clears and presents. CameraGetViewSetup joins placement and
 * lens; CameraBeginUpdate adds the target and opens the device update. One shared current-camera
 * pointer records who began it, so an update has to be ended with the same camera.
 */
#include "kit/camerarender.h"

#include "kit/camera.h"
#include "kit/device.h"
#include "kit/frame.h"
#include "kit/immediate.h"
#include "kit/raster.h"

namespace kit {

namespace {

Camera*& Current()
{
    static Camera* current = nullptr;
    return current;
}

bool Placement(Camera* c, CameraPlacement& p)
{
    Frame* f = c ? c->GetFrame() : nullptr;
    if (!f)
        return false;
    const Matrix* m = f->GetLTM();
    const V3d* rows[4] = {&m->right, &m->up, &m->at, &m->pos};
    float* outs[4] = {p.right, p.up, p.at, p.pos};
    for (int i = 0; i < 4; ++i) {
        outs[i][0] = rows[i]->x;
        outs[i][1] = rows[i]->y;
        outs[i][2] = rows[i]->z;
    }
    return true;
}

CameraLens Lens(const Camera* c)
{
    CameraLens lens;
    lens.windowW = c->GetViewWindow().x;
    lens.windowH = c->GetViewWindow().y;
    lens.offsetX = c->GetViewOffset().x;
    lens.offsetY = c->GetViewOffset().y;
    lens.nearClip = c->GetNearClip();
    lens.farClip = c->GetFarClip();
    lens.fogDistance = c->GetFogDistance();
    lens.parallel = c->GetProjection() == Projection::Parallel;
    return lens;
}

bool Target(const Camera* c, RenderTarget& t)
{
    Raster* r = c->GetRaster();
    if (!r || r->Width() <= 0 || r->Height() <= 0)
        return false;
    t.colour = r->Parent();
    t.depth = c->GetZRaster() ? c->GetZRaster()->Parent() : nullptr;
    t.x = r->OffsetX();
    t.y = r->OffsetY();
    t.width = r->Width();
    t.height = r->Height();
    return true;
}

}  // namespace

bool CameraGetViewSetup(Camera* camera, ViewSetup& out)
{
    CameraPlacement p;
    return camera && Placement(camera, p) && MakeViewSetup(p, Lens(camera), out);
}

bool CameraBeginUpdate(Camera* camera)
{
    if (!camera || InRenderUpdate())
        return false;
    RenderTarget target;
    ViewSetup view;
    if (!Target(camera, target) || !CameraGetViewSetup(camera, view))
        return false;
    if (!BeginRenderUpdate(target, view, camera->GetProjection() == Projection::Parallel))
        return false;
    // Set only after the device has accepted, so a refused begin leaves no camera for
    // CameraEndUpdate to match.
    Current() = camera;
    return true;
}

void CameraEndUpdate(Camera* camera)
{
    if (!camera || Current() != camera)
        return;
    EndRenderUpdate();
    Current() = nullptr;
}

Camera* CameraCurrent() { return InRenderUpdate() ? Current() : nullptr; }

bool CameraClear(Camera* camera, const Rgba& colour, int32_t flags)
{
    RenderTarget target;
    RenderDevice* d = Device();
    if (!camera || !d || !Target(camera, target) || (flags & (kClearImage | kClearZ)) == 0)
        return false;
    // Packed with alpha in the top byte: a 255, r 16, g 32, b 48 gives 0xFF102030.
    uint32_t argb = uint32_t(colour.a) << 24 | uint32_t(colour.r) << 16 | uint32_t(colour.g) << 8 | colour.b;
    return d->Clear(target, argb, flags & (kClearImage | kClearZ));
}

bool CameraShowRaster(Camera* camera, uint32_t flags)
{
    RenderDevice* d = Device();
    if (!camera || !d || !camera->GetRaster())
        return false;
    return d->Show(*camera->GetRaster()->Parent(), flags);
}

bool CameraGetViewMatrix(Camera* camera, Matrix* out)
{
    if (!camera || !out || !camera->GetFrame())
        return false;
    Matrix inverse;
    if (!MatrixInvert(&inverse, *camera->GetFrame()->GetLTM()))
        return false;
    // Camera space (x right, y up, z at) to (v.x, v.y, v.z).
    const float w = camera->GetViewWindow().x, h = camera->GetViewWindow().y;
    const float ox = camera->GetViewOffset().x, oy = camera->GetViewOffset().y;
    // Written as a negated test so that NaN is refused along with zero and negative sizes, before
    // the divisions below.
    if (!(w > 0.0f) || !(h > 0.0f))
        return false;
    Matrix screen = MatrixIdentityValue();
    // Negative because the camera's right vector points to the left of the screen. In perspective
    // with w = 1 and no offset, x = 1 at z = 1 gives -0.5 + 0.5 = 0, the left edge, and x = -1
    // gives 1.
    screen.right = {-1.0f / (2.0f * w), 0.0f, 0.0f};
    screen.up = {0.0f, -1.0f / (2.0f * h), 0.0f};
    // A parallel view drops depth, so the centring term sits in pos; in perspective it sits in at,
    // is scaled by z, and comes out right after the division by v.z.
    if (camera->GetProjection() == Projection::Parallel) {
        screen.at = {0.0f, 0.0f, 0.0f};
        screen.pos = {0.5f + ox / (2.0f * w), 0.5f + oy / (2.0f * h), 1.0f};
    } else {
        screen.at = {0.5f + ox / (2.0f * w), 0.5f + oy / (2.0f * h), 1.0f};
        screen.pos = {0.0f, 0.0f, 0.0f};
    }
    MatrixUpdate(&screen);
    MatrixMultiply(out, inverse, screen);
    return true;
}

int CameraFrustumTestSphere(Camera* camera, const Sphere& sphere)
{
    ViewSetup view;
    // A camera without a usable view gives the same 0 as a sphere outside the frustum.
    if (!CameraGetViewSetup(camera, view))
        return 0;
    Frustum f = MakeFrustum(view);
    const float c[3] = {sphere.center.x, sphere.center.y, sphere.center.z};
    return FrustumTestSphere(f, c, sphere.radius);
}

}  // namespace kit
