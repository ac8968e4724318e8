/*
 * Joins a kit camera and its frame to a viewport's rasters, and keeps the node's own copies of the
 * window, clear colour and fog settings. View window and fog distance go to the kit camera as soon
 * as they are set. The other fog settings are only stored and reach the render states when
 * ApplyFog runs, so it must run after a change and before drawing. The rasters remain the
 * viewport's: the camera detaches them and does not destroy them.
 */
#include "w3dcamera.h"

#include "s2ditemlist.h"

#include "bklink.h"
#include "w3drenderstate.h"
#include "w3dscenehooks.h"
#include "wviewport.h"

#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/device.h"
#include "kit/frame.h"
#include "kit/world.h"

#include <new>

BK_LINK_HOOK(w3dcamera)

BK_IMPLEMENT_CLASS(W3dCamera, W3dNode)

W3dCamera* W3dCamera::Create(WViewport* viewport, kit::Rgba clearColour)
{
    W3dCamera* camera = new (std::nothrow) W3dCamera(viewport, clearColour);
    if (!camera)
        return nullptr;
    if (!camera->m_camera || !camera->Init()) {
        delete camera;
        return nullptr;
    }
    return camera;
}

// Fog starts in the clear colour; a later SetClearColour does not change it.
W3dCamera::W3dCamera(WViewport* viewport, kit::Rgba clearColour)
    : m_viewport(viewport), m_clearColour(clearColour), m_fogColour(W3dPackArgb(clearColour))
{
    if (m_viewport)
        BkRefCounted::AddRef(m_viewport);
    m_camera = kit::Camera::Create();
    kit::Frame* frame = kit::Frame::Create();
    // With either half missing both are destroyed, and the null m_camera is what tells Create that
    // construction failed.
    if (!m_camera || !frame) {
        if (m_camera)
            m_camera->Destroy();
        if (frame)
            frame->Destroy();
        m_camera = nullptr;
        return;
    }
    m_camera->SetFrame(frame);
    if (m_viewport) {
        m_camera->SetRaster(m_viewport->GetRaster());
        m_camera->SetZRaster(m_viewport->GetDepthRaster());
    }
    m_camera->SetViewWindow({m_viewWindow[0] * kAspect, m_viewWindow[1]});
    m_camera->SetFogDistance(m_fogDistance);
}

W3dCamera::~W3dCamera()
{
    // The list was built on m_camera, so it goes while that camera still exists.
    if (m_screenItems) {
        delete m_screenItems;
        m_screenItems = nullptr;
    }
    RemoveAllChildren();
    // This must come before the viewport is released, since the release may take the rasters with
    // it.
    if (m_camera && m_camera->GetRaster())
        kit::CameraClear(m_camera, m_clearColour, kit::kClearImage | kit::kClearZ);
    if (m_viewport) {
        BkRefCounted::Release(m_viewport);
        m_viewport = nullptr;
    }
    if (m_camera) {
        // The rasters were the viewport's.
        m_camera->SetRaster(nullptr);
        m_camera->SetZRaster(nullptr);
        // The frame is reached through the kit camera, so it has to be destroyed first.
        if (kit::Frame* frame = m_camera->GetFrame())
            frame->Destroy();
        m_camera->Destroy();
    }
}

kit::Frame* W3dCamera::GetFrame() { return m_camera ? m_camera->GetFrame() : nullptr; }

BkInt32 W3dCamera::ForAllFrames(W3dNodeFrameCallback callback, void* data)
{
    return callback(this, GetFrame(), data) ? 1 : 0;
}

void W3dCamera::AddToWorld()
{
    if (kit::World* world = W3dGetSceneKitWorld(GetScene()))
        world->AddCamera(m_camera);
}

void W3dCamera::RemoveFromWorld()
{
    // The kit camera is asked for its world instead of the scene, so removal still works if the
    // node's scene has changed, and does nothing when the camera is in no world.
    if (kit::World* world = m_camera ? m_camera->GetWorld() : nullptr)
        world->RemoveCamera(m_camera);
}

void W3dCamera::InitCollision()
{
    WCollisionSet& set = GetCollisionSet();
    // Clearing first lets a repeated call rebuild the set; without a frame it stays empty.
    set.Clear();
    kit::Frame* frame = GetFrame();
    if (!frame)
        return;
    set.AddVisibilityFrame(frame);
    set.m_frames[0] = frame;
    set.m_frames[1] = frame;
    set.SetRootVolume(new WCollisionVolume(frame, kit::Sphere{m_sphere.center, 15.0f}));
}

void W3dCamera::SetViewWindow(float width, float height)
{
    m_viewWindow[0] = width;
    m_viewWindow[1] = height;
    // A window of 0.6 by 0.6 reaches the kit camera as about 0.8 by 0.6, while GetViewWindow still
    // gives 0.6 by 0.6.
    if (m_camera)
        m_camera->SetViewWindow({width * kAspect, height});
}

void W3dCamera::GetViewWindow(float* width, float* height) const
{
    if (width)
        *width = m_viewWindow[0];
    if (height)
        *height = m_viewWindow[1];
}

void W3dCamera::Clear()
{
    if (m_camera)
        kit::CameraClear(m_camera, m_clearColour, kit::kClearImage | kit::kClearZ);
}

S2dItemList* W3dCamera::GetScreenItems()
{
    // After a failed allocation the pointer is still null, so the next call tries again.
    if (!m_screenItems)
        m_screenItems = new (std::nothrow) S2dItemList(m_camera);
    return m_screenItems;
}

void W3dCamera::DrawScreenItems()
{
    if (m_screenItems)
        m_screenItems->Draw();
}

// Red 255, green 128, blue 0 with alpha 255 is stored as 0xFFFF8000.
void W3dCamera::SetFogColour(kit::Rgba colour) { m_fogColour = W3dPackArgb(colour); }

void W3dCamera::SetFogDistance(float distance)
{
    m_fogDistance = distance;
    if (m_camera)
        m_camera->SetFogDistance(distance);
}

void W3dCamera::ApplyFog()
{
    // With fog off the other fog states keep their old values, which is why they are all set again
    // below when it is on.
    if (!m_fogEnabled) {
        W3dSetRenderState(kit::rsFogEnable, 0);
        return;
    }
    W3dSetRenderState(kit::rsFogEnable, 1);
    W3dSetRenderState(kit::rsFogType, m_fogType);
    if (m_fogType == 2 || m_fogType == 3)
        W3dSetRenderStateReal(kit::rsFogDensity, m_fogDensity);
    W3dSetRenderState(kit::rsFogColour, intptr_t(m_fogColour));
}
