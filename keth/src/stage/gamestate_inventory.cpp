/*
 * Shows the hero's carried items by borrowing their own nodes instead of copying them. BuildMenu
 * makes a scene and camera, notes each node's parent and matrix in m_borrowed, then hangs the node
 * under the new root. Update draws the view and afterwards turns the models. TearDown reads
 * m_borrowed to undo the move, while m_savedCamera holds the renderer's former camera. Quit runs
 * TearDown, and so does the destructor if a scene or camera is left.
 */
#include "stage/gamestate_inventory.h"
#include "hud/kehudlinks.h"

#include "frontend/kefrontend.h"
#include "frontend/kescreens.h"

#include "bkcontrolermanager.h"
#include "bklink.h"
#include "gractor.h"
#include "grheroactor.h"
#include "grinventory.h"
#include "grinventoryitem.h"
#include "grspy.h"
#include "w2dtextlist.h"
#include "w3dcamera.h"
#include "w3dlevel.h"
#include "w3dlight.h"
#include "wrenderer.h"
#include "wscene.h"

#include "kit/frame.h"

BK_LINK_HOOK(gamestate_inventory)

namespace {

// Init pushes and Quit pops this same number, so the bar taken off is the one put on.
constexpr BkInt32 kBackBar = 2;

}  // namespace

GameState_Inventory::GameState_Inventory() : GameState("GAMESTATE_INVENTORY") {}

GameState_Inventory::~GameState_Inventory()
{
    PrintLifeCycle("INVENTORY DESTROYED !");
    // A screen deleted without leaving (the program's end) still gives the
    // models and the camera back and lets its scene go.
    if (m_scene || m_camera)
        TearDown();
    if (m_messageList)
        KeReleaseWidget(m_messageList);
    m_savedCamera.Release();
}

// Walks the inventory afresh at each call. Entries that are no item, or have no object or node,
// are skipped; without a hero or inventory the list is empty. The pointers carry no reference.
std::vector<W3dNode*> GameState_Inventory::ItemNodes()
{
    std::vector<W3dNode*> nodes;
    GrHeroActor* hero = KeHudHero();
    GrInventory* inventory = hero ? hero->GetInventory() : nullptr;
    if (!inventory)
        return nodes;
    for (GrInventoryEntry* entry : inventory->Entries()) {
        GrInventoryItem* item = entry ? entry->AsItem() : nullptr;
        GrActor* weapon = item ? item->GetObject() : nullptr;
        if (W3dNode* node = weapon ? weapon->GetNode() : nullptr)
            nodes.push_back(node);
    }
    return nodes;
}

BkInt32 GameState_Inventory::Init()
{
    PrintLifeCycle("INVENTORY INIT !");
    GameState::Init();
    if (BoardControl* boards = KeBoards())
        boards->PushTheme(kBackBar);
    KeCreateMessageList(m_messageList);
    return BuildMenu();
}

BkInt32 GameState_Inventory::BuildMenu()
{
    m_scene = new WScene();
    BkRefCounted::AddRef(m_scene);
    auto* level = new W3dLevel(kit::BBox{{kWorldSize, kWorldSize, kWorldSize}, {0.0f, 0.0f, 0.0f}});
    if (!level->GetWorld()) {
        // Nothing owns the level yet, so a reference is taken and dropped to free it. Clearing
        // m_scene keeps TearDown from releasing it again.
        BkRefCounted::AddRef(level);
        BkRefCounted::Release(level);
        BkRefCounted::Release(m_scene);
        m_scene = nullptr;
        return 0;
    }
    m_scene->SetLevel(level);
    W3dNode* root = m_scene->GetRootNode();

    WRenderer* renderer = WRenderer::Get();
    // Read before SetCurrentCamera below, or the screen's own camera would be saved as the one to
    // return to.
    m_savedCamera = renderer ? renderer->GetCurrentCamera() : BkRef();
    m_camera = W3dCamera::Create(renderer ? renderer->GetViewport() : nullptr, kit::Rgba{255, 0, 0, 255});
    if (m_camera) {
        BkRefCounted::AddRef(m_camera);
        root->AddChild(m_camera, root->GetFrame());
        if (W3dSpotLight* light = W3dSpotLight::Create()) {
            BkRefCounted::AddRef(light);
            m_camera->AddChild(light, m_camera->GetFrame());
            light->SetConeAngle(10.0f);
            light->SetRadius(400.0f);
            BkRefCounted::Release(light);
        }
        if (renderer)
            renderer->SetCurrentCamera(BkRef(m_camera));
    }

    // The models move into this scene for the screen's time; where they hung
    // is kept so that TearDown puts them back.
    for (W3dNode* node : ItemNodes()) {
        kit::Frame* frame = node->GetFrame();
        // Recorded before AddChild changes the parent, and before the visibility flag and the
        // frame are altered.
        m_borrowed.push_back({BkRef(node), BkRef(node->GetParent()), frame ? *frame->GetMatrix() : kit::Matrix{},
                              node->m_alwaysVisible});
        root->AddChild(node, root->GetFrame());
        node->m_alwaysVisible = 1;
        if (frame)
            frame->Translate(kit::V3d{0.0f, 0.0f, -kItemDistance}, kit::Combine::Precombine);
    }
    return 1;
}

BkInt32 GameState_Inventory::Update()
{
    PrintLifeCycle("INVENTORY UPDATE !");
    // Drawing comes before the turning below, so a turn shows in the next frame.
    if (WRenderer* renderer = WRenderer::Get()) {
        renderer->ClearScreen();
        renderer->RenderCamera();
        renderer->ShowScreen();
    }
    GrHeroActor* hero = KeHudHero();
    if (hero && hero->GetInventory()) {
        for (W3dNode* node : ItemNodes()) {
            node->m_alwaysVisible = 1;
            // The step is per update, not per second: at 5 degrees, 72 updates make a full turn.
            if (kit::Frame* frame = node->GetFrame())
                frame->Rotate(kit::V3d{0.0f, 1.0f, 0.0f}, kTurnDegrees, kit::Combine::Precombine);
        }
        BkControlerManager* controls = BkControlerManager::Get();
        if (controls && controls->GetCommand("BACK"))
            ChangeState("GAMESTATE_MCSELECTION");
    }
    return 1;
}

BkInt32 GameState_Inventory::TearDown()
{
    // The renderer gets its camera back before m_camera is released further down.
    if (WRenderer* renderer = WRenderer::Get())
        renderer->SetCurrentCamera(m_savedCamera);
    // Each model back under the parent it had, where that parent still
    // exists, placed as it was.
    for (Borrowed& borrowed : m_borrowed) {
        auto* node = borrowed.node.IsValid() ? static_cast<W3dNode*>(borrowed.node.Object()) : nullptr;
        if (!node)
            continue;
        // Replace drops the 100-unit shift and all the turns together: after 10 updates, 50
        // degrees go without being counted back.
        if (kit::Frame* frame = node->GetFrame())
            frame->Transform(borrowed.placement, kit::Combine::Replace);
        node->m_alwaysVisible = borrowed.alwaysVisible;
        W3dNode* parent = borrowed.parent.IsValid() ? static_cast<W3dNode*>(borrowed.parent.Object()) : nullptr;
        // With its parent gone, the model is still taken out of this screen's root, so it does not
        // stay in a scene about to be released.
        if (parent)
            parent->AddChild(node, parent->GetFrame());
        else if (W3dNode* now = node->GetParent())
            now->RemoveChild(node);
    }
    m_borrowed.clear();
    if (m_camera) {
        if (W3dNode* parent = m_camera->GetParent())
            parent->RemoveChild(m_camera);
        BkRefCounted::Release(m_camera);
        m_camera = nullptr;
    }
    if (m_scene) {
        BkRefCounted::Release(m_scene);
        m_scene = nullptr;
    }
    return 1;
}

BkInt32 GameState_Inventory::Quit()
{
    TearDown();
    KeReleaseWidget(m_messageList);
    if (BoardControl* boards = KeBoards())
        boards->PopTheme(kBackBar);
    PrintLifeCycle("INVENTORY QUIT !");
    return 1;
}
