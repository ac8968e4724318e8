// A display list of 2D screen items in ascending priority, drawn with one kit
// camera. The list holds one reference on every item it links; among equal
// priorities the newest item comes first (drawn beneath the older ones).
#pragma once

#include "bktypes.h"

#include <list>

namespace kit {
class Camera;
}

class S2dItem;

class S2dItemList {
public:
    explicit S2dItemList(kit::Camera* camera);
    // Detaches every item and drops the list's reference of each one that
    // detached (deleting it at zero).
    ~S2dItemList();
    S2dItemList(const S2dItemList&) = delete;
    S2dItemList& operator=(const S2dItemList&) = delete;

    // Attaches and links the item; an item that refuses to attach is left
    // out and takes no reference.
    void Insert(S2dItem* item);
    // Detaches and unlinks the item, dropping one reference.
    void Remove(S2dItem* item);
    // Draws the visible items in list order over the camera's view.
    void Draw();

    kit::Camera* GetCamera() const { return m_camera; }
    const std::list<S2dItem*>& Items() const { return m_items; }

private:
    std::list<S2dItem*> m_items;
    kit::Camera* m_camera = nullptr;
};
