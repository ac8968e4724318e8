// The `scenaric` functions of combat, items, objectives and the HUD: hit
// points, ammunition and shots, the hero's inventory, equipment and hand,
// the mission objectives and their board, the HUD's log and timer, and the
// code panels' code state.
#include "script/kescenaric.h"

#include "script/kescenaricfunctions.h"

#include "actors/kesmallactors.h"
#include "frontend/kefrontend.h"
#include "hero/keequipment.h"
#include "hero/vareksolvane.h"
#include "hud/keobjectivesboard.h"
#include "stage/kestage.h"

#include "bklink.h"
#include "bkref.h"
#include "bkvector.h"
#include "gractor.h"
#include "granimactor.h"
#include "grheroactor.h"
#include "grinventory.h"
#include "grinventoryitem.h"
#include "grobjective.h"
#include "grspy.h"
#include "grweapon.h"
#include "resourcemanager.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <cstdio>
#include <string>

BK_LINK_HOOK(kescenariccombat)

namespace {

GrHeroActor* Hero() { return BkCast<GrHeroActor>(GrSpy::GetInstance()->GetHero()); }

KeEquipment* Equipment()
{
    auto* hero = BkCast<VarekSolvane>(GrSpy::GetInstance()->GetHero());
    return hero ? hero->GetEquipment() : nullptr;
}

GrInventory* Inventory()
{
    GrHeroActor* hero = Hero();
    return hero ? hero->GetInventory() : nullptr;
}

BoardControl* Board()
{
    KeFrontend* frontend = KeFrontend::Get();
    return frontend ? &frontend->m_boardControl : nullptr;
}

// Parses (actor, int); the actor checked.
GrActor* ParseActorAndInt(PyObject* args, const char* format, int* value)
{
    PyObject* object;
    if (!PyArg_ParseTuple(args, format, &object, value))
        return nullptr;
    return KeScriptActor(object);
}

// A shooting weapon in the argument, or null without an error of its own
// (an empty link too): the caller then fails naming itself.
GrWeaponShoot* ShootingWeapon(PyObject* object)
{
    GrActor* actor = GrActorOfScriptObject(object);
    return actor ? BkCast<GrWeaponShoot>(actor) : nullptr;
}

// Parses one text and hands it to `run`.
template <class Run>
PyObject* OnText(PyObject* args, const char* format, Run run)
{
    const char* text;
    if (!PyArg_ParseTuple(args, format, &text))
        return nullptr;
    return run(text);
}

// An objective's title as a line of the log: without the line feed or NUL
// the file ended it with.
std::string DisplayText(const GrObjective* objective)
{
    std::string text = objective->GetTitle().c_str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

}  // namespace

// --- hit points and weapons --------------------------------------------------

PyObject* ScGetHitPoints(PyObject* args, const char* format)
{
    PyObject* object;
    if (!PyArg_ParseTuple(args, format, &object))
        return nullptr;
    if (object == Py_None)
        return KeScriptTypeError("Actor is None");
    GrActor* actor = KeScriptActor(object);
    return actor ? PyLong_FromLong(actor->GetHitPoints()) : nullptr;
}

PyObject* ScSetHitPoints(PyObject* args, const char* format)
{
    int value;
    GrActor* actor = ParseActorAndInt(args, format, &value);
    if (!actor)
        return nullptr;
    actor->SetHitPoints(value);  // no more than the maximum
    return KeScriptNone();
}

PyObject* ScGetMaxHitPoints(PyObject* args, const char* format)
{
    GrActor* actor = KeParseActor(args, format);
    return actor ? PyLong_FromLong(actor->GetMaxHitPoints()) : nullptr;
}

PyObject* ScSetMaxHitPoints(PyObject* args, const char* format)
{
    int value;
    GrActor* actor = ParseActorAndInt(args, format, &value);
    // A maximum is a size: below 0 an actor would be born dead.
    if (!actor || !KeScriptNumberWithin(value, 0.0, INT32_MAX, "SetMaxHitPoints", "the maximum"))
        return nullptr;
    actor->SetMaxHitPoints(value);
    return KeScriptNone();
}

PyObject* ScGetNumAmmo(PyObject* args, const char* format)
{
    PyObject* object;
    if (!PyArg_ParseTuple(args, format, &object))
        return nullptr;
    GrWeaponShoot* weapon = ShootingWeapon(object);
    return weapon ? PyLong_FromLong(weapon->GetAmmunition()) : nullptr;
}

PyObject* ScSetNumAmmo(PyObject* args, const char* format)
{
    PyObject* object;
    int count;
    if (!PyArg_ParseTuple(args, format, &object, &count))
        return nullptr;
    GrWeaponShoot* weapon = ShootingWeapon(object);
    if (!weapon)
        return nullptr;
    if (count >= 0)
        weapon->SetAmmunition(count);  // a negative count is ignored
    return KeScriptNone();
}

PyObject* ScShoot(PyObject* args, const char* format)
{
    PyObject* object;
    float first, second;
    if (!PyArg_ParseTuple(args, format, &object, &first, &second))
        return nullptr;
    GrActor* actor = GrActorOfScriptObject(object);
    // Shooting and area weapons fire their own way; any other actor cannot.
    GrWeapon* weapon = actor && (BkCast<GrWeaponShoot>(actor) || BkCast<GrWeaponArea>(actor)) ? BkCast<GrWeapon>(actor)
                                                                                               : nullptr;
    if (!weapon)
        return KeScriptTypeError("An invalid weapon try to shoot");
    // The damage, and the spread (degrees) or the blast's radius: sizes.
    if (!KeScriptNumberWithin(first, 0.0, kBkWorldRange, "Shoot", "the damage") ||
        !KeScriptNumberWithin(second, 0.0, kBkWorldRange, "Shoot", BkCast<GrWeaponArea>(weapon) ? "the radius" : "the spread"))
        return nullptr;
    GrActorHold hold(weapon);
    weapon->Shoot(first, second);
    return KeScriptNone();
}

// --- inventory and equipment -------------------------------------------------

PyObject* ScAddToInventory(PyObject* args, const char* format)
{
    PyObject* unused;
    const char* name;
    if (!PyArg_ParseTuple(args, format, &unused, &name))
        return nullptr;
    if (GrInventory* inventory = Inventory()) {
        auto* item = new GrInventoryItem(nullptr, name);
        BkRefCounted::AddRef(item);
        inventory->Add(item);  // merged into an item of that name when there is one
        BkRefCounted::Release(item);
    }
    return KeScriptNone();
}

PyObject* ScRemoveFromInventory(PyObject* args, const char* format)
{
    return OnText(args, format, [](const char* name) {
        if (GrInventory* inventory = Inventory())
            inventory->Remove(name);
        return KeScriptNone();
    });
}

PyObject* ScAddToEquipment(PyObject* args, const char* format)
{
    PyObject* object;
    const char* name;
    const char* icon;
    if (!PyArg_ParseTuple(args, format, &object, &name, &icon))
        return nullptr;
    GrActor* actor = KeScriptActor(object);
    if (!actor)
        return nullptr;
    if (KeEquipment* equipment = Equipment())
        equipment->AddItem(actor, name, icon);
    return KeScriptNone();
}

PyObject* ScRemoveFromEquipment(PyObject* args, const char* format)
{
    return OnText(args, format, [](const char* name) {
        KeEquipment* equipment = Equipment();
        if (!equipment)
            return KeScriptNone();
        auto* hero = BkCast<VarekSolvane>(GrSpy::GetInstance()->GetHero());
        EquipmentItem* found = equipment->FindByName(name);
        GrActor* held = hero->GetObjectInHand();
        GrInventoryItem* current = hero->GetCurrentItem();
        // What the hero holds is put away before its item goes.
        if (held && found && (found->GetObject() == held || (current && current->GetName() == BkString(name))))
            hero->SetObjectInHand(nullptr);
        equipment->Remove(name);
        return KeScriptNone();
    });
}

PyObject* ScIsItemInInventory(PyObject* args, const char* format)
{
    return OnText(args, format, [](const char* name) {
        GrInventory* inventory = Inventory();
        return KeScriptBool(inventory && inventory->Contains(name));
    });
}

PyObject* ScIsItemInEquipment(PyObject* args, const char* format)
{
    return OnText(args, format, [](const char* name) {
        KeEquipment* equipment = Equipment();
        return KeScriptBool(equipment && equipment->Contains(name));
    });
}

PyObject* ScSetObjectInHand(PyObject* args, const char* format)
{
    PyObject* holderObject;
    PyObject* object;
    if (!PyArg_ParseTuple(args, format, &holderObject, &object))
        return nullptr;
    GrActor* holderActor = GrActorOfScriptObject(holderObject);
    auto* holder = holderActor ? BkCast<GrAnimActor>(holderActor) : nullptr;
    if (!holder)
        return KeScriptTypeError("SetObjectInHand : trouble when attach object");
    GrActor* held = nullptr;
    if (object != Py_None) {
        held = KeScriptActor(object);
        if (!held)
            return nullptr;
    }
    GrActorHold hold(holder);
    if (!holder->SetObjectInHand(held) && held)
        return KeScriptTypeError("SetObjectInHand : trouble when attach object");
    return KeScriptNone();
}

// --- objectives and the HUD --------------------------------------------------

PyObject* ScAddObjective(PyObject* args, const char* format)
{
    const char* id;
    if (!PyArg_ParseTuple(args, format, &id))
        return nullptr;
    GrHeroActor* hero = Hero();
    GrObjectiveList* list = hero ? hero->GetObjectives() : nullptr;
    if (!list)
        return KeScriptNone();
    BkRoot* resource = ResourceManager::Instance()->GetLoadedResource(id);
    if (!resource)
        return KeScriptNone();  // no objective of that ID: nothing added
    // The call's own reference: a load the list does not take goes with it.
    BkRefCounted::AddRef(resource);
    auto* objective = BkCast<GrObjective>(resource);
    const bool listed = objective && list->Find(objective->GetObjectiveName());
    if (objective && !listed)
        list->Add(objective);
    BkRefCounted::Release(resource);
    if (listed)
        return nullptr;  // already listed: fails naming itself
    return KeScriptNone();
}

PyObject* ScSetObjectiveComplete(PyObject* args, const char* format)
{
    return OnText(args, format, [](const char* name) {
        GrHeroActor* hero = Hero();
        GrObjectiveList* list = hero ? hero->GetObjectives() : nullptr;
        if (!list)
            return KeScriptNone();
        // The objective stays listed, complete: the objectives board shows
        // it greyed. Completing it again, or what is not listed, does nothing.
        GrObjective* objective = list->Find(name);
        if (!objective || objective->GetState() == GrObjective::kComplete)
            return KeScriptNone();
        if (objective->HasTexts()) {
            const std::string message = DisplayText(objective) + " DONE.";
            std::printf("Msg : %s\n", message.c_str());
            if (BoardControl* board = Board())
                board->Log(message.c_str());
        }
        objective->SetState(GrObjective::kComplete);
        return KeScriptNone();
    });
}

PyObject* ScSetObjectivesTitle(PyObject* args, const char* format)
{
    return OnText(args, format, [](const char* title) {
        BkRef hold;
        KeStage* stage = KeRunningStage(hold);
        if (KeObjectivesBoard* board = stage ? stage->GetObjectivesBoard() : nullptr)
            board->SetTitle(title);
        return KeScriptNone();
    });
}

PyObject* ScLogMessage(PyObject* args, const char* format)
{
    return OnText(args, format, [](const char* text) {
        if (BoardControl* board = Board())
            board->Log(text);
        return KeScriptNone();
    });
}

PyObject* ScSetBoarcontrolTimerValue(PyObject* args, const char* format)
{
    float seconds;
    // Below zero hides the timer.
    if (!PyArg_ParseTuple(args, format, &seconds) ||
        !KeScriptNumberWithin(seconds, -kBkWorldRange, kBkWorldRange, "SetBoarcontrolTimerValue", "the time"))
        return nullptr;
    if (BoardControl* board = Board())
        board->SetTimerValue(seconds);
    return KeScriptNone();
}

PyObject* ScSetBoarcontrolTimerBlink(PyObject* args, const char* format)
{
    int flag;
    if (!PyArg_ParseTuple(args, format, &flag))
        return nullptr;
    if (BoardControl* board = Board())
        board->SetTimerBlink(flag == 1 ? 1 : 0);  // only 1 starts it
    return KeScriptNone();
}

PyObject* ScGetCodeState(PyObject* args, const char* format)
{
    GrActor* actor = KeParseActor(args, format);
    if (!actor)
        return nullptr;
    auto* panel = BkCast<KeCodePanelActor>(actor);
    return PyLong_FromLong(panel ? panel->GetCodeState() : 0);  // another actor's is 0
}
