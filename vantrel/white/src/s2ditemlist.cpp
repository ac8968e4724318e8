/*
 * Keeps 2D items in priority order and draws them between a set-up and a restore of the render
 * state. An item's own Attach and Detach decide whether it joins or leaves, and the list's
 * reference follows their result. Draw ends with depth writes and the depth test on, whatever they
 * were before, and leaves the filter and vertex alpha as it set them.
 */
#include "s2ditemlist.h"

#include "bklink.h"
#include "s2ditem.h"
#include "w3drenderstate.h"

#include "kit/camera.h"
#include "kit/texture.h"
#include "kit/toolkit2d.h"

#include <algorithm>

BK_LINK_HOOK(s2ditemlist)

S2dItemList::S2dItemList(kit::Camera* camera) : m_camera(camera) {}

S2dItemList::~S2dItemList()
{
    std::list<S2dItem*> items;
    // Emptied first, so that an item's Detach sees a list with nothing in it.
    items.swap(m_items);
    for (S2dItem* item : items)
        if (item->Detach(this))
            BkRefCounted::Release(item);
}

void S2dItemList::Insert(S2dItem* item)
{
    if (!item || !item->Attach(this))
        return;
    BkRefCounted::AddRef(item);
    auto it = m_items.begin();
    // The strict comparison stops at the first equal priority: a 5 put into 1, 5, 5 goes second.
    while (it != m_items.end() && (*it)->m_priority < item->m_priority)
        ++it;
    m_items.insert(it, item);
}

void S2dItemList::Remove(S2dItem* item)
{
    // An item of another list (or of none) is refused: its attached state and
    // reference belong to that list.
    if (!item || std::find(m_items.begin(), m_items.end(), item) == m_items.end() || !item->Detach(this))
        return;
    // Unlinked before the release, which may delete the item.
    m_items.remove(item);
    BkRefCounted::Release(item);
}

void S2dItemList::Draw()
{
    W3dSetRenderState(kit::rsZWriteEnable, 0);
    W3dSetRenderState(kit::rsZTestEnable, 0);
    W3dSetRenderState(kit::rsTextureFilter, kit::FilterLinear);
    W3dSetRenderState(kit::rsVertexAlphaEnable, 1);

    float aspect = 1.0f;
    if (m_camera) {
        kit::Toolkit2DSetDeviceCamera(m_camera);
        kit::Toolkit2DSetLayerDepth((m_camera->GetNearClip() + m_camera->GetFarClip()) * 0.5f);
        const kit::V2d& window = m_camera->GetViewWindow();
        // A view window of 0.8 by 0.6 scales x by about 1.333; a zero height keeps 1.
        if (window.y != 0.0f)
            aspect = window.x / window.y;
    }
    const bool pushed = kit::Toolkit2DCTMPush();
    kit::Toolkit2DCTMSetIdentity();
    kit::Toolkit2DCTMScale(aspect, 1.0f);

    for (S2dItem* item : m_items)
        if (item->m_visible)
            item->Draw();

    W3dSetRenderState(kit::rsZWriteEnable, 1);
    W3dSetRenderState(kit::rsZTestEnable, 1);
    if (pushed)
        kit::Toolkit2DCTMPop();
}
