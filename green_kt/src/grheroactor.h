// GrHeroActor: the base of the player's hero. An animated actor that also
// owns the hero state machine, the hero's inventory and objectives, and
// remembers the actor it has locked on to. While no script steers the hero,
// the scheduler's per-frame EvaluateState runs the state machine, whose
// states read the player's controls and start the hero's skills. The game's
// hero class derives from it, fills in its abstract operations and is the
// class scripts create.
#pragma once

#include "bkref.h"
#include "granimactor.h"

class GrHeroStateMachine;
class GrInventory;
class GrInventoryItem;
class GrObjectiveList;

class GrHeroActor : public GrAnimActor {
    BK_DECLARE_CLASS(GrHeroActor)
public:
    // The state machine, the objectives list and the inventory are the
    // hero's own; the ground probe reaches 25 units above and below, whatever
    // the frame time.
    GrHeroActor();
    // The state machine (with its states), the inventory, the objectives and
    // the locked target go, then the animated actor.
    ~GrHeroActor() override;

    // 0 while a script steers the hero (a state-change callable is set);
    // otherwise one step of the state machine, then PostEvaluateState, and 1.
    BkInt32 EvaluateState() override;
    // The game's hero adds its states to the machine.
    virtual void BuildHeroStates() = 0;
    // After each state machine step; nothing here.
    virtual void PostEvaluateState() {}
    // The item (null for none) becomes the current item and its first held
    // object goes in the hand; an item holding nothing, or no item, empties
    // the hand. SetObjectInHand's result.
    virtual BkInt32 SelectItem(GrInventoryItem* item);
    // A weapon chosen by name: none here, 0.
    virtual BkInt32 SelectWeapon(const char* name) { return 0; }
    // The game's hero's word that makes it refuse contextual neutralisation
    // while non-zero.
    virtual BkInt32 IsLowLifeCallPending() = 0;

    // A copy of the locked-target reference (test it before use: a target
    // that died reads as empty).
    BkRef GetLockedTarget() const { return m_lockedTarget; }
    // Replaces the locked target; an empty reference clears it.
    void SetLockedTarget(BkRef target);

    GrHeroStateMachine* GetStateMachine() const { return m_stateMachine; }
    GrObjectiveList* GetObjectives() const { return m_objectives; }
    // The hero's own inventory, made with the hero and released with it.
    GrInventory* GetInventory() const { return m_inventory; }
    // The item in use (held with a reference), set by SelectItem; null for
    // none.
    GrInventoryItem* GetCurrentItem() const { return m_currentItem; }

    // Words kept for the game's hero class: its posture (0 free, 1 against a
    // wall, 2 aiming), its speed, its stage result and whether it takes input
    // (the inventory screen clears it while it shows).
    BkInt32 m_gameWord1 = 0;
    float m_gameWord2 = 0.0f;
    BkInt32 m_gameStateWord = 0;
    BkInt32 m_inventoryScreenFlag = 1;

protected:
    // Holds the item (null for none) as the current item, the old one
    // released; the hand is not touched.
    void HoldCurrentItem(GrInventoryItem* item);

private:
    BkRef m_lockedTarget;
    GrHeroStateMachine* m_stateMachine = nullptr;  // owned
    GrObjectiveList* m_objectives = nullptr;       // owned
    GrInventory* m_inventory = nullptr;            // counted
    GrInventoryItem* m_currentItem = nullptr;      // counted
};
