// The inventory screen state: the hero's inventory items as turning 3D
// models in a scene of their own, seen through the screen's own camera, with
// the button bar Back. The stage's camera becomes the renderer's again and
// every item's model goes back where it hung when the screen ends.
#pragma once

#include "frontend/gamestate.h"

#include "bkref.h"

#include "kit/matrix.h"

#include <vector>

class W2dTextList;
class W3dCamera;
class W3dNode;
class WScene;

class GameState_Inventory : public GameState {
public:
    static constexpr float kWorldSize = 1000.0f;
    static constexpr float kItemDistance = 100.0f;
    static constexpr float kTurnDegrees = 5.0f;

    GameState_Inventory();
    // Prints its line, undoes a view still built (TearDown) and lets go of
    // the saved camera.
    ~GameState_Inventory() override;

    // Its line, the Back bar, the message list, then BuildMenu's answer.
    BkInt32 Init() override;
    // TearDown, the message list, the Back bar, its line.
    BkInt32 Quit() override;
    // Its line; the screen drawn through the current camera; each item's
    // model turned 5 degrees; "BACK" asks for the card screen. 1.
    BkInt32 Update() override;
    // The scene with an empty 1000-unit world, its camera (clear colour red)
    // with a spot light, made the renderer's camera, and the hero's items'
    // models 100 units ahead. 0 when no scene or level could be made.
    BkInt32 BuildMenu() override;
    // The stage's camera back, the items' models back under their parents,
    // the camera and the scene released. 1.
    virtual BkInt32 TearDown();

    WScene* GetScene() const { return m_scene; }
    W3dCamera* GetCamera() const { return m_camera; }

private:
    // Where an item's model hung before the screen took it.
    struct Borrowed {
        BkRef node;
        BkRef parent;
        kit::Matrix placement;  // the model's frame before
        BkInt32 alwaysVisible = 0;
    };
    // The models of the scheduler hero's inventory items, in container order.
    static std::vector<W3dNode*> ItemNodes();

    W2dTextList* m_messageList = nullptr;  // one reference
    WScene* m_scene = nullptr;             // one reference
    BkRef m_savedCamera;
    W3dCamera* m_camera = nullptr;         // one reference
    std::vector<Borrowed> m_borrowed;
};
