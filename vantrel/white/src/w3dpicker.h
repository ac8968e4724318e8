// The picker: selects scene nodes with the mouse for the developer tools.
// Each frame in which the input command DO_PICK fires, the cursor is cast
// through the picking camera's viewport into its scene; the node owning the
// nearest atomic under it joins the picked nodes, and a click on nothing
// empties them. The scene debug commands work on the picked nodes.
//
// Entries are checked references: a picked node that is destroyed drops out
// of the list the next time it is walked, without being touched. One
// instance, made by the renderer's start-up and deleted at exit.
#pragma once

#include "bkref.h"
#include "bkroot.h"

#include <vector>

class W3dNode;

class W3dPicker : public BkRoot {
public:
    using PickedNodes = std::vector<BkRef>;

    // Created on first use, with its deletion in the exit callback list.
    static W3dPicker* Instance();
    static W3dPicker* Get();
    // The exit clean-up: deletes the instance.
    static void Destroy();

    W3dPicker() = default;
    ~W3dPicker() override;

    // The pick position at the centre of the screen (integer halves of the
    // application's screen size).
    void CenterPickPosition();
    // The camera node whose viewport and kit camera pick.
    void SetCamera(BkRef camera);
    BkRef& GetCamera() { return m_camera; }
    // The picked nodes, oldest first, after dropping the entries whose node
    // is gone. Callers test each entry again before use.
    PickedNodes& GetPickedNodes();
    // 1 when the node is already picked; otherwise appends it, marks it
    // picked and answers 0.
    BkInt32 AddPickedNode(W3dNode* node);
    // Clears the picked flag of every live entry and empties the list.
    void ClearPickedNodes();
    // A header, then each live picked node's dump.
    void DumpPickedNodes();
    // Makes `position` (pixels) relative to the camera's viewport and answers
    // 1 when it lies inside it.
    BkInt32 IsInViewport(float position[2]);
    // The frame's step: every picked node shows its selection; then, when
    // DO_PICK fired, the node under the cursor is picked (nothing under it
    // empties the list).
    void Update();
    // The pick itself at a client position (pixels from the window's top
    // left), as Update does once DO_PICK fired.
    void PickAt(float x, float y);

    const float* GetPickPosition() const { return m_pickPosition; }

private:
    // Drops the entries whose node no longer exists.
    void DropInvalid();

    BkRef m_camera;
    PickedNodes m_picked;
    float m_pickPosition[2] = {0.0f, 0.0f};
};
