// The stage's inventory board: where the hero can use an item (the
// scheduler's contextual action "use", 512), the action command opens it
// over the hero's inventory, the left and right commands browse the items
// (shown in 3D by the inventory itself), the action command again puts the
// selected item in the hero's hand and "INVENTORY_QUIT" closes it. The board
// adds the bands, the selection frame, the arrows and the click, and keeps
// the hero still while it is open.
#pragma once

#include "bkroot.h"

class GrActor;
class GrHeroActor;
class Pu2dSoundSource;
class S2dItem;
class S2dSprite;
class S2dWipe;

class KeInventoryBoard : public BkRoot {
public:
    static constexpr BkInt32 kContextUse = 512;
    static constexpr float kBandHeight = 0.1f;
    static constexpr float kFrameWidth = 0.12f;
    static constexpr double kWipeSeconds = 0.5;
    static constexpr const char* kClickSound = "ID_INVENTORY_S2DSB";

    // The eight items, in no screen list yet; closed.
    KeInventoryBoard();
    // Closed when open with a hero that has an inventory; the click stopped
    // and released; the items off the screen and released.
    ~KeInventoryBoard() override;
    KeInventoryBoard(const KeInventoryBoard&) = delete;
    KeInventoryBoard& operator=(const KeInventoryBoard&) = delete;

    // The frame's step (the stage calls it while the strips are not in):
    // 1 when the board was handled to the end without quitting, else 0.
    BkInt32 Update();
    // The hero takes input again and an open board closes: 1 then, else 0
    // (0 as well without a hero).
    BkInt32 Close();

    BkInt32 IsClosed() const { return m_closed; }
    // The eight items: the bands left, right and bottom, the selection
    // frame, then the arrows left, left lit, right, right lit.
    S2dWipe* GetBandLeft() const { return m_bandLeft; }
    S2dWipe* GetBandRight() const { return m_bandRight; }
    S2dWipe* GetSelectionFrame() const { return m_selectionFrame; }
    S2dWipe* GetBandBottom() const { return m_bandBottom; }
    S2dSprite* GetLeftArrow() const { return m_leftArrow; }
    S2dSprite* GetLeftArrowOn() const { return m_leftArrowOn; }
    S2dSprite* GetRightArrow() const { return m_rightArrow; }
    S2dSprite* GetRightArrowOn() const { return m_rightArrowOn; }
    Pu2dSoundSource* GetClick() const { return m_click; }

protected:
    // The click on the interface listener, the previous one stopped.
    virtual void Click();

private:
    // Opens the board when it is closed and steps the display and the arrows.
    void Browse(GrHeroActor* hero);
    // The action command in an open board: the current item into the hand.
    void Use(GrHeroActor* hero);
    // Closes an open board of a hero with an inventory.
    void CloseBoard(GrHeroActor* hero);
    void StopClick();

    S2dWipe* m_bandLeft = nullptr;        // one reference each
    S2dWipe* m_bandRight = nullptr;
    S2dWipe* m_selectionFrame = nullptr;
    S2dWipe* m_bandBottom = nullptr;
    S2dSprite* m_leftArrow = nullptr;
    S2dSprite* m_leftArrowOn = nullptr;
    S2dSprite* m_rightArrow = nullptr;
    S2dSprite* m_rightArrowOn = nullptr;
    Pu2dSoundSource* m_click = nullptr;  // one reference
    BkInt32 m_closed = 1;
};

// A pistol actor (`KtWeaponVexel`) named after the item, its node the loaded
// object resource, hung under the scheduler scene's root (when there is a
// scene) and flattened to (1, 0.2, 1). Null, with a printed line and the
// actor released, when the object has no model.
GrActor* MakeInventoryWeapon(const BkString& itemName, const BkString& objectId);
