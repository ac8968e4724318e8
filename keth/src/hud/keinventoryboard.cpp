/*
 * Runs the inventory screen: wipe bands, a selection frame and arrows drawn over the hero's
 * GrInventory. Update works only while the context action is kContextUse; CMD_ACTION opens a
 * closed board through Browse, or uses the current item of an open one through Use. Browse both
 * opens the board and steps through the items, and CloseBoard undoes the opening. Closed state is
 * held in m_closed and in the inventory's screen flag, which CloseBoard sets together. The sprites
 * enter the screen list on the first Browse and stay there, hidden or wiped empty, until the
 * destructor. The rest builds inventory actors and a console command that fills the inventory.
 */
#include "hud/keinventoryboard.h"
#include "hud/kehudlinks.h"

#include "frontend/kefrontend.h"
#include "weapons/ktfirearms.h"

#include "bkcommand.h"
#include "bkcontrolermanager.h"
#include "bklink.h"
#include "bkstopwatch.h"
#include "gractor.h"
#include "grheroactor.h"
#include "grinventory.h"
#include "grinventoryitem.h"
#include "grspy.h"
#include "resourcemanager.h"
#include "s2ditemlist.h"
#include "s2dsprite.h"
#include "s2dwipe.h"
#include "w3dnode.h"
#include "wrenderer.h"
#include "wscene.h"

#include "kit/frame.h"

#include <algorithm>
#include <cstdio>

BK_LINK_HOOK(keinventoryboard)

namespace {

constexpr BkInt32 kWipePriority = -100;
constexpr BkInt32 kSpritePriority = 100;

// Guards both directions: Browse inserts only what is not listed yet, and the destructor removes
// only what is.
bool Listed(S2dItemList* list, const S2dItem* item)
{
    const auto& items = list->Items();
    return std::find(items.begin(), items.end(), item) != items.end();
}

BkInt32 Command(const char* name)
{
    BkControlerManager* controls = BkControlerManager::Get();
    return controls ? controls->GetCommand(name) : 0;
}

// Takes the one reference that the destructor releases for each band and arrow.
template <class T>
T* Held(T* item)
{
    BkRefCounted::AddRef(item);
    return item;
}

void SetVisible(S2dItem* item, BkInt32 visible) { item->m_visible = visible; }

}  // namespace

KeInventoryBoard::KeInventoryBoard()
{
    const BkInt64 run = BkInt64(kWipeSeconds * double(BkCounterFrequency));
    // The 0.44 follows from a frame 0.12 wide: the left band covers 0 to 0.44, the frame 0.44 to
    // 0.56 and the right band 0.56 to 1.
    const float band = 0.5f - kFrameWidth / 2.0f;  // 0.44
    m_bandLeft = Held(new S2dWipe("ID_INVENTORY_UP_TEX", run, 11, 0.0f, 0.0f, band, kBandHeight, kWipePriority));
    m_bandRight =
        Held(new S2dWipe("ID_INVENTORY_UP_TEX", run, 8, 1.0f - band, 0.0f, band, kBandHeight, kWipePriority));
    m_selectionFrame = Held(new S2dWipe("ID_INVENTORY_UP_SELECTED_TEX", run, 2, band, 0.0f, kFrameWidth, kBandHeight,
                                        kWipePriority));
    m_bandBottom = Held(
        new S2dWipe("ID_INVENTORY_UP_TEX", run, 5, 0.0f, 1.0f - kBandHeight, 1.0f, kBandHeight, kWipePriority));
    m_leftArrow = Held(new S2dSprite("ID_INVENTORY_LEFT_ARROW_TEX", 0.0f, 0.0f, 0.1f, 0.1f, kSpritePriority));
    m_leftArrowOn = Held(new S2dSprite("ID_INVENTORY_LEFT_ARROW_ON_TEX", 0.0f, 0.0f, 0.1f, 0.1f, kSpritePriority));
    m_rightArrow = Held(new S2dSprite("ID_INVENTORY_RIGHT_ARROW_TEX", 0.9f, 0.0f, 0.1f, 0.1f, kSpritePriority));
    m_rightArrowOn = Held(new S2dSprite("ID_INVENTORY_RIGHT_ARROW_ON_TEX", 0.9f, 0.0f, 0.1f, 0.1f, kSpritePriority));
}

KeInventoryBoard::~KeInventoryBoard()
{
    if (!m_closed)
        if (GrHeroActor* hero = KeHudHero(); hero && hero->GetInventory())
            CloseBoard(hero);
    // This has to follow CloseBoard, which starts a click of its own.
    StopClick();
    S2dItemList* list = KeMainScreenList();
    for (S2dItem* item : {static_cast<S2dItem*>(m_bandLeft), static_cast<S2dItem*>(m_bandRight),
                          static_cast<S2dItem*>(m_selectionFrame), static_cast<S2dItem*>(m_bandBottom),
                          static_cast<S2dItem*>(m_leftArrow), static_cast<S2dItem*>(m_leftArrowOn),
                          static_cast<S2dItem*>(m_rightArrow), static_cast<S2dItem*>(m_rightArrowOn)}) {
        if (list && Listed(list, item))
            list->Remove(item);
        BkRefCounted::Release(item);
    }
}

void KeInventoryBoard::StopClick()
{
    if (!m_click)
        return;
    KeStopInterfaceSound(m_click);
    m_click = nullptr;
}

void KeInventoryBoard::Click()
{
    StopClick();
    m_click = KePlayInterfaceSound(kClickSound);
}

BkInt32 KeInventoryBoard::Update()
{
    GrHeroActor* hero = KeHudHero();
    if (!hero)
        return 0;
    // The pointer needs no test here: KeHudHero found the hero through this same instance.
    GrSpy* spy = GrSpy::GetInstance();
    if (spy->GetContextAction() != kContextUse)
        return 0;
    if (Command("CMD_ACTION")) {
        // Using an item also closes the board, so the frame ends here. On a closed board the same
        // command falls through to Browse, which opens it.
        if (!m_closed) {
            Use(hero);
            return 0;
        }
        Browse(hero);
    }
    GrInventory* inventory = hero->GetInventory();
    // The screen flag is 1 after CloseBoard and 0 after Browse has opened the board, so a closed
    // board stops here and ignores the left, right and quit commands.
    if (!inventory || inventory->GetScreenFlag())
        return 0;
    Browse(hero);
    if (Command("INVENTORY_QUIT")) {
        hero->m_inventoryScreenFlag = 1;
        CloseBoard(hero);
        return 0;
    }
    return 1;
}

void KeInventoryBoard::Browse(GrHeroActor* hero)
{
    GrInventory* inventory = hero->GetInventory();
    if (!inventory || inventory->IsEmpty())
        return;
    if (S2dItemList* list = KeMainScreenList()) {
        for (S2dItem* item : {static_cast<S2dItem*>(m_bandLeft), static_cast<S2dItem*>(m_bandRight),
                              static_cast<S2dItem*>(m_selectionFrame), static_cast<S2dItem*>(m_bandBottom),
                              static_cast<S2dItem*>(m_leftArrow), static_cast<S2dItem*>(m_leftArrowOn),
                              static_cast<S2dItem*>(m_rightArrow), static_cast<S2dItem*>(m_rightArrowOn)}) {
            if (!Listed(list, item)) {
                // Items enter the list hidden, so nothing is drawn until the opening step below
                // makes them visible and starts the wipes.
                SetVisible(item, 0);
                list->Insert(item);
            }
        }
    }
    hero->m_inventoryScreenFlag = 0;
    inventory->SetScreenFlag(0);
    // Only the call that finds the inventory hidden plays the opening; later calls go straight to
    // the stepping, so the wipes and the click are not restarted every frame.
    if (!inventory->IsShown()) {
        for (S2dItem* item : {static_cast<S2dItem*>(m_bandLeft), static_cast<S2dItem*>(m_bandRight),
                              static_cast<S2dItem*>(m_selectionFrame), static_cast<S2dItem*>(m_bandBottom),
                              static_cast<S2dItem*>(m_leftArrow), static_cast<S2dItem*>(m_leftArrowOn),
                              static_cast<S2dItem*>(m_rightArrow), static_cast<S2dItem*>(m_rightArrowOn)})
            SetVisible(item, 1);
        for (S2dWipe* wipe : {m_bandLeft, m_bandRight, m_selectionFrame, m_bandBottom})
            wipe->StartToFull();
        Click();
        inventory->Show();
        m_closed = 0;
    }
    inventory->Update();
    // Left is tested first and returns, so when both commands arrive in one frame only left counts
    // and the right arrows keep their last look.
    if (Command("INVENTORY_LEFT")) {
        Click();
        inventory->Previous();
        SetVisible(m_leftArrow, 0);
        SetVisible(m_leftArrowOn, 1);
        return;
    }
    // The plain arrow and its ON version occupy the same rectangle, so they are switched as a
    // pair.
    SetVisible(m_leftArrow, 1);
    SetVisible(m_leftArrowOn, 0);
    if (Command("INVENTORY_RIGHT")) {
        Click();
        inventory->Next();
        SetVisible(m_rightArrow, 0);
        SetVisible(m_rightArrowOn, 1);
        return;
    }
    SetVisible(m_rightArrow, 1);
    SetVisible(m_rightArrowOn, 0);
}

void KeInventoryBoard::CloseBoard(GrHeroActor* hero)
{
    GrInventory* inventory = hero->GetInventory();
    // A second call does nothing, which keeps the click and the wipes from starting again. The
    // hero's own flag is not touched here; Update, Use and Close set it themselves.
    if (!inventory || m_closed)
        return;
    inventory->SetScreenFlag(1);
    Click();
    m_closed = 1;
    // The arrows have no wipe and vanish at once, while the bands stay visible so that their wipe
    // to empty can be seen.
    for (S2dSprite* arrow : {m_leftArrow, m_leftArrowOn, m_rightArrow, m_rightArrowOn})
        SetVisible(arrow, 0);
    for (S2dWipe* wipe : {m_bandLeft, m_bandRight, m_selectionFrame, m_bandBottom})
        wipe->StartToEmpty();
    inventory->Hide();
}

void KeInventoryBoard::Use(GrHeroActor* hero)
{
    hero->m_inventoryScreenFlag = 1;
    CloseBoard(hero);
    GrInventory* inventory = hero->GetInventory();
    // The split item comes with a reference that belongs to this method, released once the hero
    // has been given the item. Null means there was nothing to use.
    GrInventoryItem* item = inventory ? inventory->SplitCurrent() : nullptr;
    if (!item)
        return;
    hero->SelectItem(item);
    BkRefCounted::Release(item);
}

BkInt32 KeInventoryBoard::Close()
{
    GrHeroActor* hero = KeHudHero();
    if (!hero)
        return 0;
    // The hero's flag is set even when the board turns out to be closed already and the result is
    // 0.
    hero->m_inventoryScreenFlag = 1;
    if (!hero->GetInventory() || m_closed)
        return 0;
    CloseBoard(hero);
    return 1;
}

// Whatever the object, the actor is a KtWeaponVexel; only its name and model vary. The caller
// receives one reference and must release it, or gets null when the resource gave the actor no
// node.
GrActor* MakeInventoryWeapon(const BkString& itemName, const BkString& objectId)
{
    auto* actor = new KtWeaponVexel();
    BkRefCounted::AddRef(actor);
    actor->m_name = itemName;
    // A resource that is not a model is not kept by the actor and goes at once.
    GrSetNodeFromResource(actor, objectId.c_str());
    W3dNode* node = actor->GetNode();
    if (!node) {
        std::printf("Ressource inexistante (%s, %d)\n", "inventory", 564);
        BkRefCounted::Release(actor);
        return nullptr;
    }
    GrSpy* spy = GrSpy::GetInstance();
    WScene* scene = spy ? spy->GetScene() : nullptr;
    if (scene && scene->GetRootNode())
        scene->GetRootNode()->AddChild(node);
    // Flattens the model to a fifth of its height along y and leaves x and z as they are.
    if (kit::Frame* frame = node->GetFrame())
        frame->Scale(kit::V3d{1.0f, 0.2f, 1.0f}, kit::Combine::Precombine);
    return actor;
}

BK_COMMAND(CmdInventoryFill, "inventory_fill", "Fill the inventory")
{
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* actor = spy ? spy->GetHero() : nullptr;
    GrHeroActor* hero = actor ? BkCast<GrHeroActor>(actor) : nullptr;
    GrInventory* inventory = hero ? hero->GetInventory() : nullptr;
    if (!inventory)
        return 1;
    // Each pair is the item's name and its model's resource. They differ only for
    // FLINGUE_W3DOBJECT, which takes the WEAPON_VEXEL_W3DOBJECT model.
    static const char* const kItems[][2] = {
        {"ID_FUSIL_W3DOBJECT", "ID_FUSIL_W3DOBJECT"},
        {"ID_FUSIL_PERFORANT_W3DOBJECT", "ID_FUSIL_PERFORANT_W3DOBJECT"},
        {"ID_GUN_LASER_W3DOBJECT", "ID_GUN_LASER_W3DOBJECT"},
        {"KASP_BROUILLEUR_W3DOBJECT", "KASP_BROUILLEUR_W3DOBJECT"},
        {"ID_TOLVEK_W3DOBJECT", "ID_TOLVEK_W3DOBJECT"},
        {"KASP_EXPLOSIF_W3DOBJECT", "KASP_EXPLOSIF_W3DOBJECT"},
        {"FLINGUE_W3DOBJECT", "WEAPON_VEXEL_W3DOBJECT"},
        {"ID_PASS_W3DOBJECT", "ID_PASS_W3DOBJECT"},
        {"ID_EXPLOSIVE_W3DOBJECT", "ID_EXPLOSIVE_W3DOBJECT"},
    };
    for (const auto& [name, object] : kItems) {
        GrActor* weapon = MakeInventoryWeapon(name, object);
        // When the model could not be loaded, weapon is null and the item is still added under its
        // name.
        auto* item = new GrInventoryItem(weapon, name);
        BkRefCounted::AddRef(item);
        inventory->Add(item);
        // The loop gives up its own references to the item and the weapon, so both live on only
        // through other holders.
        BkRefCounted::Release(item);
        if (weapon)
            BkRefCounted::Release(weapon);
    }
    return 1;
}
