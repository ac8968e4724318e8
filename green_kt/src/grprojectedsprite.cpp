/*
 * Keeps an additive wipe in a camera's screen list over the projection of a world point.
 * SetPosition does the work for each update: view transform, window test, ray cast, then a fade
 * call only when m_fadedOut has to flip. The wipe does the drawing, and the destructor takes it
 * out of the list before giving up the item and then the camera.
 */
#include "grprojectedsprite.h"

#include "bkconvert.h"
#include "bklink.h"
#include "bkstopwatch.h"
#include "s2ditemlist.h"
#include "w3dcamera.h"
#include "w3drenderstate.h"
#include "wcollision.h"

#include "kit/camerarender.h"
#include "kit/device.h"
#include "kit/matrix.h"

BK_LINK_HOOK(grprojectedsprite)

GrProjectedSpriteItem::GrProjectedSpriteItem(const std::string& textureName, BkInt64 duration)
    : S2dWipe(textureName, duration, 0, 0.5f, 0.5f, 0.01f, 0.01f, -10000)
{
}

void GrProjectedSpriteItem::Draw()
{
    W3dSetRenderState(kit::rsSrcBlend, kit::BlendOne);
    W3dSetRenderState(kit::rsDestBlend, kit::BlendOne);
    S2dWipe::Draw();
    // Render state outlives this call: left at one, the blends would carry over to later draws
    // that set none.
    W3dSetRenderState(kit::rsSrcBlend, kit::BlendSrcAlpha);
    W3dSetRenderState(kit::rsDestBlend, kit::BlendInvSrcAlpha);
}

GrProjectedSprite::GrProjectedSprite(BkUInt32 colour, const char* textureName, float size, W3dCamera* camera)
    : m_camera(camera), m_colour(colour), m_size(size)
{
    if (m_camera)
        BkRefCounted::AddRef(m_camera);
    // 0.05 s in counter ticks: a frequency of 10,000,000 gives 500,000.
    const BkInt64 duration = BkSaturateToInt64(double(BkCounterFrequency) * 0.05);
    m_item = new GrProjectedSpriteItem(textureName ? textureName : "", duration);
    BkRefCounted::AddRef(m_item);
    if (S2dItemList* list = m_camera ? m_camera->GetScreenItems() : nullptr)
        list->Insert(m_item);
}

GrProjectedSprite::~GrProjectedSprite()
{
    if (S2dItemList* list = m_camera ? m_camera->GetScreenItems() : nullptr)
        list->Remove(m_item);
    BkRefCounted::Release(m_item);
    m_item = nullptr;
    if (m_camera)
        BkRefCounted::Release(m_camera);
    m_camera = nullptr;
}

void GrProjectedSprite::SetVisible(BkInt32 visible)
{
    if (m_visible && !visible)
        m_item->m_visible = 0;
    else if (!m_visible && visible)
        m_item->m_visible = 1;
    m_visible = visible;
}

void GrProjectedSprite::SetPosition(const kit::V3d& point)
{
    WScene* scene = m_camera ? m_camera->GetScene() : nullptr;
    if (!m_visible || !scene)
        return;
    kit::Matrix view;
    if (!kit::CameraGetViewMatrix(m_camera->GetKitCamera(), &view))
        return;
    const kit::V3d v = kit::V3dTransformPoint(point, view);
    m_depth = v.z;
    m_screenX = v.z != 0.0f ? v.x / v.z : 0.0f;
    m_screenY = v.z != 0.0f ? v.y / v.z : 0.0f;
    // With z positive, 0 < x < z is 0 < x/z < 1, so points behind the camera fail too. For v = (2,
    // 1, 4) the centre is (0.5, 0.25), and size 0.1 puts the corner at (0.45, 0.2).
    if (v.z > 0.0f && v.x > 0.0f && v.x < v.z && v.y > 0.0f && v.y < v.z) {
        m_item->SetRect(m_screenX - m_size * 0.5f, m_screenY - m_size * 0.5f, m_size, m_size);
        m_item->SetColours(m_colour, m_colour, m_colour, m_colour);
        kit::V3d eye;
        m_camera->GetWorldPosition(&eye);
        WRayHitInfo hit;
        W3dRayCastSegment(scene, eye, point, nullptr, nullptr, &hit, 0);
        if (hit.m_kind == WRayHitInfo::kNothing) {
            if (m_fadedOut) {
                m_item->StartToFull();
                m_fadedOut = 0;
            }
            return;
        }
    }
    // Reached when the point is outside the window or blocked. Outside, the item keeps its last
    // rectangle and fades there; the flag stops later calls from restarting the fade.
    if (!m_fadedOut) {
        m_item->StartToEmpty();
        m_fadedOut = 1;
    }
}
