/*
 * Runs the player's hero frame by frame: framing the locked target, finding a contextual
 * situation, updating the state machine, then applying water, god mode and the low-life call.
 * EvaluateState drives the frame, and the stages pass data through fields, chiefly m_situation,
 * which the classifiers fill and ForceState consults. God mode, the classifiers, the arrow reader
 * and the queued state classes sit at file level, shared by all heroes rather than held by one.
 * State classes must be queued before a hero is constructed, because the constructor builds its
 * states from that queue. Weapon changes go through SelectItem and SetObjectInHand, which keep the
 * current item, the inventory and the object in hand in step.
 */
#include "vareksolvane.h"

#include "keheropredicates.h"
#include "keherostateids.h"
#include "kelockreticle.h"
#include "states/keherostate.h"

#include "frontend/kefrontend.h"
#include "sfx/kedrinkwater.h"
#include "sfx/kefxresources.h"
#include "sfx/sfxvoicedeformation.h"

#include "bkcommand.h"
#include "bknumberargument.h"
#include "bkcontrolermanager.h"
#include "bkconvert.h"
#include "bkgametimer.h"
#include "bklink.h"
#include "bkprofilernodes.h"
#include "bkstopwatch.h"
#include "grinventory.h"
#include "grinventoryitem.h"
#include "grmsstate.h"
#include "grscripttables.h"
#include "grskillset.h"
#include "grspy.h"
#include "grspydispatch.h"
#include "grstatemachine.h"
#include "grweapon.h"
#include "pulistener.h"
#include "pusoundsource.h"
#include "w3dframe.h"
#include "w3dnode.h"
#include "w3dshadow.h"
#include "wcollision.h"
#include "wscene.h"

#include "kit/frame.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <climits>

BK_LINK_HOOK(vareksolvane)
BK_IMPLEMENT_CLASS(VarekSolvane, GrHeroActor)
GR_REGISTER_ACTOR_CLASS(VarekSolvane)

namespace {

// Process-wide, so a new hero finds the mode as the last one left it. A level below 1, such as the
// initial -1, means the hero's maximum life.
BkInt32 g_godMode = 0;
BkInt32 g_godLevel = -1;
VarekSolvane::SituationClassifier g_frontClassifier = nullptr;
VarekSolvane::SituationClassifier g_ladderClassifier = nullptr;
VarekSolvane::ArrowReader g_arrowReader = nullptr;

// The list is a local static, built on first use, so static initialisers in other source files can
// queue classes whatever order they run in.
std::vector<VarekSolvane::StateCreator>& StateClasses()
{
    static std::vector<VarekSolvane::StateCreator> classes;
    return classes;
}

BkInt64 Now()
{
    BkGameTimer* clock = BkGameTimer::Get();
    return clock ? clock->m_total : 0;
}

BkInt64 LastDelay()
{
    BkGameTimer* clock = BkGameTimer::Get();
    return clock ? clock->m_lastDelay : 0;
}

// Ticks to seconds; a frequency of 0 gives 0.0 instead of a division by zero.
double Seconds(BkInt64 ticks) { return BkCounterFrequency ? double(ticks) / double(BkCounterFrequency) : 0.0; }

BkInt32 Command(const char* name)
{
    BkControlerManager* manager = BkControlerManager::Get();
    return manager ? manager->GetCommand(name) : 0;
}


// What the contextual actions read of the hero.
BkInt32 HookNeutraliseBlocked(GrActor* actor)
{
    auto* hero = actor ? BkCast<GrHeroActor>(actor) : nullptr;
    return hero ? hero->m_gameWord1 : 0;
}

BkInt32 HookRefusesNeutralise(GrActor* actor)
{
    auto* hero = actor ? BkCast<GrHeroActor>(actor) : nullptr;
    return hero ? hero->IsLowLifeCallPending() : 0;
}

// Equipment items do not count here: 1 means that a plain inventory item is in hand.
BkInt32 HookHoldsInventoryItem(GrActor* actor)
{
    auto* hero = actor ? BkCast<GrHeroActor>(actor) : nullptr;
    GrInventoryItem* item = hero ? hero->GetCurrentItem() : nullptr;
    return item && !BkCast<EquipmentItem>(item) ? 1 : 0;
}

GrActor* HookObjectInHand(GrActor* actor)
{
    auto* hero = actor ? BkCast<GrHeroActor>(actor) : nullptr;
    return hero ? hero->GetObjectInHand() : nullptr;
}

BkInt32 HookHoldsContactWeapon(GrActor* actor)
{
    GrActor* held = HookObjectInHand(actor);
    return held && BkCast<GrWeaponContact>(held) ? 1 : 0;
}

// The entries are matched by position, so their order must follow GrContextHeroHooks. The
// constructor passes the table's address, hence the static lifetime.
const GrContextHeroHooks kContextHooks = {HookNeutraliseBlocked, HookRefusesNeutralise, HookHoldsInventoryItem,
                                          HookObjectInHand, HookHoldsContactWeapon};

// The scene's root node of the node, or null outside a scene.
W3dNode* SceneRoot(W3dNode* node)
{
    WScene* scene = node ? node->GetScene() : nullptr;
    return scene ? scene->GetRootNode() : nullptr;
}

// The node under `root`'s frame (out of any former parent first).
void PutUnder(W3dNode* root, W3dNode* node)
{
    // A node already under the root is left alone, so SetNode can run again without detaching and
    // re-adding it. Null arguments are accepted, which covers a shadow that could not be created.
    if (!root || !node || node->GetParent() == root)
        return;
    if (W3dNode* parent = node->GetParent())
        parent->RemoveChild(node);
    root->AddChild(node, root->GetFrame());
}

// An effect node the hero holds: off its parent and released.
template <class Effect>
void DropEffect(Effect*& effect)
{
    // The pointer is taken by reference and cleared at the end, so dropping the same effect twice
    // does nothing the second time.
    if (!effect)
        return;
    if (W3dNode* parent = effect->GetParent())
        parent->RemoveChild(effect);
    BkRefCounted::Release(effect);
    effect = nullptr;
}

void DropSound(Pu2dSoundSource*& source)
{
    PuReleaseSource(source);
    source = nullptr;
}

}  // namespace

// With a maximum of 100, Set(130) stores 100 and Set(-5) stores 0.
void KeGauge::Set(BkInt32 newValue) { value = newValue < 0 ? 0 : newValue > maximum ? maximum : newValue; }

VarekSolvane::VarekSolvane()
{
    GrSetContextHeroHooks(&kContextHooks);
    // The refill clock starts at the present game time; left at 0, a hero created late in a game
    // would gain a unit on his first update.
    m_effects.lastRefill = float(Seconds(Now()));
    m_aimTarget = new KeVirtualTargetActor();
    BkRefCounted::AddRef(m_aimTarget);
    // The states must exist before SetState below can find the waiting state. Called from a
    // constructor, this runs this class's own version even if a derived class overrides it.
    BuildHeroStates();
    SetMaxHitPoints(1000);
    GetStateMachine()->SetState(kStateNormalWaitWeapon);
    m_equipment = new KeEquipment();
    BkRefCounted::AddRef(m_equipment);
    m_reticle = new KeLockReticle(this);
    // Creation may yield null, which is why the other users of m_shadow test it first.
    if ((m_shadow = W3dShadow::Create())) {
        BkRefCounted::AddRef(m_shadow);
        m_shadow->Setup(BkRef(), kit::V3d{0.0f, -2.0f, 1.0f}, 127, 300.0f, 150, 128);
    }
    m_lineQuery = new WLineQuery();
    m_aimTarget->SetNode(W3dFrame::Create());
}

VarekSolvane::~VarekSolvane()
{
    // The base version is named explicitly: the override would put a plain item back into the
    // inventory. It runs first, while the equipment is still held.
    GrHeroActor::SelectItem(nullptr);
    delete m_reticle;
    m_reticle = nullptr;
    GrHoldCounted(m_shadow, nullptr);
    GrHoldCounted(m_equipment, nullptr);
    delete m_lineQuery;
    m_lineQuery = nullptr;
    GrHoldCounted(m_aimTarget, nullptr);
    m_crate.Release();
    m_ladder.Release();
    DropSound(m_effects.drinkSound);
    DropEffect(m_effects.drinkEffect);
    DropEffect(m_effects.voiceEffect);
}

void VarekSolvane::SetNode(BkRoot* node)
{
    GrAnimActor::SetNode(node);
    W3dNode* own = GetNode();
    if (m_shadow)
        m_shadow->SetCaster(own ? BkRef(own) : BkRef());
    W3dNode* root = SceneRoot(own);
    // Outside a scene there is no root to join, so the method stops with the caster set but the
    // aim target not anchored.
    if (!root)
        return;
    PutUnder(root, m_shadow);
    PutUnder(root, m_aimTarget->GetNode());
    m_aimTarget->SetAnchor(this);
}

BkInt32 VarekSolvane::EvaluateState()
{
    P_1_1_1_1_3_2_1_000_VAREK_EVAL_STATE.Start();
    // The lock reticle follows the locked target while a weapon is in hand.
    // The hero's own aim target (a point along his gun, locked when he sees
    // nothing to lock) is no target to frame: framed, it stood on the wall
    // before him as if something behind it were locked.
    P_1_1_1_1_3_2_1_2_000_EFFECTS.Start();
    if (BkCast<GrWeapon>(GetObjectInHand())) {
        // Releasing this local reference hands the reticle an empty target, while the hero's own
        // lock on the aim target stays.
        BkRef locked = GetLockedTarget();
        if (locked.Object() == m_aimTarget)
            locked.Release();
        m_reticle->Update(locked);
    }
    P_1_1_1_1_3_2_1_2_000_EFFECTS.Stop();

    // Life gone without a hit (the console's set_life, a script's
    // SetHitPoints) kills as a lethal hit does: a hero left walking, or
    // climbing on a ladder with the strips up, until the game-over screen
    // would be a dead man going about. A God's life comes back in this step.
    if (IsKilled() && !g_godMode) {
        // A hero already in the death state is left there; otherwise the state would be forced
        // again on every frame he lies dead.
        GrState* current = GetStateMachine()->GetCurrentState();
        if (!current || current->GetId() != kStateDie)
            ForceState(kStateDie);
    }

    PyObject* control = GetStateChange();
    // When a script callable steers the hero, the frame ends here: no classifier, state update,
    // water or low-life call runs. The reticle and the death check above have already been
    // handled. The outer profiler node must be stopped on this path too.
    if (control && control != Py_None) {
        P_1_1_1_1_3_2_1_000_VAREK_EVAL_STATE.Stop();
        return 0;
    }

    P_1_1_1_1_3_2_1_1_000_CONTEXTUAL.Start();
    m_situation = 0;
    GrState* state = GetStateMachine()->GetCurrentState();
    const BkUInt32 id = state ? state->GetId() : 0;
    if (id == kStateNormalWaitWeapon || id == kStateNormalMoveWeapon || id == kStateNormalRotateWeapon) {
        // The front classifier has priority; the ladder is looked for only when it reports 0. In
        // other states neither is asked and the situation stays 0.
        if (g_frontClassifier)
            m_situation = g_frontClassifier(this);
        if (m_situation == 0 && g_ladderClassifier)
            m_situation = g_ladderClassifier(this);
    }
    // Copied before the state machine runs, since states may write m_situation. The prompt below
    // then reflects what the classifiers found this frame.
    const BkInt32 situation = m_situation;
    P_1_1_1_1_3_2_1_1_000_CONTEXTUAL.Stop();

    P_1_1_1_1_3_2_1_3_000_UPDATES.Start();
    if (g_arrowReader)
        g_arrowReader(this);
    // The order matters: states run first, then the aim target is placed from the hero as they
    // left him, and water and life come last.
    GetStateMachine()->Update();
    m_aimTarget->UpdatePlacement();
    UpdateAfterStates();
    P_1_1_1_1_3_2_1_3_000_UPDATES.Stop();

    P_1_1_1_1_3_2_1_1_000_CONTEXTUAL.Start();
    GrSpy* spy = GrSpy::GetInstance();
    // Cleared each frame, so the prompt disappears as soon as the crate or ladder is no longer
    // found.
    spy->SetContextAction(0);
    // The crate he stands facing and the ladder in reach offer the action
    // (the HUD shows its prompt); only the ladder's situation is kept.
    if (situation == kSituationCrate || situation == kSituationLadder)
        spy->SetContextAction(kContextAction);
    // Ledge and drop situations last only for the state update. A ForceState to a climb or
    // jump-down state made after this point is refused unless m_situation is set again.
    if (situation != kSituationLadder)
        m_situation = 0;
    P_1_1_1_1_3_2_1_1_000_CONTEXTUAL.Stop();
    P_1_1_1_1_3_2_1_000_VAREK_EVAL_STATE.Stop();
    return 1;
}

void VarekSolvane::OnHit(GrActor* sender, float damage, BkInt32 extra)
{
    // Whole points, truncated toward zero and saturating: not a number removes
    // nothing, a negative damage heals.
    SetHitPoints(BkSaturateToInt32(double(GetHitPoints()) - double(BkSaturateToInt32(damage))));
    if (GetHitPoints() <= 0) {
        ForceState(kStateDie);
        return;
    }
    GrState* state = GetStateMachine()->GetCurrentState();
    // The strike suppresses only the reaction; the damage has already been taken and death already
    // tested.
    if (state && state->GetId() == kStateNormalSkarnStrike)
        return;
    // A one-shot reaction beside the skill set's current skill.
    GrSkillSet* skills = GetSkillSet();
    GrMSState* reaction = skills ? skills->FindSkill("MS_HIT") : nullptr;
    if (!reaction)
        return;
    // The whole cycle runs within this call, so the reaction skill is entered and left without
    // becoming the current skill.
    reaction->Start();
    reaction->Enter();
    reaction->Update();
    reaction->Leave();
}

bool VarekSolvane::QueueStateClass(StateCreator create)
{
    // Null is ignored, yet the result is still true. Nothing filters duplicates: a class queued
    // twice gives each later hero two objects.
    if (create)
        StateClasses().push_back(create);
    return true;
}

void VarekSolvane::SetArrowReader(ArrowReader reader) { g_arrowReader = reader; }

void VarekSolvane::SetSituationClassifiers(SituationClassifier front, SituationClassifier ladder)
{
    g_frontClassifier = front;
    g_ladderClassifier = ladder;
}

void VarekSolvane::BuildHeroStates()
{
    for (StateCreator create : StateClasses())
        if (GrState* state = create())
            GetStateMachine()->AddState(state);
}

namespace {

// What a state that acts on the hero's surroundings needs ahead of him now
// ("" when it needs nothing, or has it): forced without it, the hero would
// go to a wall or over a drop seen somewhere else, long before.
const char* MissingSituation(VarekSolvane* hero, BkUInt32 id)
{
    // The wall is detected afresh at the time of the call, while drops and ledges rely on the
    // situation already stored. The result is never null, as ForceState dereferences it.
    const BkInt32 seen = hero->m_situation;
    switch (id) {
    case HEROSTATE_WALL_START_WEAPON:
        return KeHeroDetectWall(hero) ? "" : "wall";
    case HEROSTATE_NORMAL_JUMP_DOWN_WEAPON:
        return seen == KE_SITUATION_DROP_ONE || seen == KE_SITUATION_DROP_TWO || seen == KE_SITUATION_DROP_THREE
                   ? ""
                   : "drop";
    case HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON:
        return seen == KE_SITUATION_LEDGE_ONE ? "" : "ledge";
    case HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON:
        return seen == KE_SITUATION_LEDGE_TWO ? "" : "ledge";
    default:
        return "";
    }
}

}  // namespace

BkInt32 VarekSolvane::ForceState(BkUInt32 id)
{
    GrStateMachine* machine = GetStateMachine();
    GrState* entered = machine->FindState(id);
    if (!entered)
        return 0;
    // A state that is already current skips the situation test, so forcing it again is not refused
    // for want of a wall, drop or ledge.
    if (const char* missing = MissingSituation(this, id); *missing && entered != machine->GetCurrentState()) {
        std::printf("The hero has no %s ahead: state %u not forced\n", missing, unsigned(id));
        return 0;
    }
    GrState* left = machine->GetCurrentState();
    // Both states are re-armed before the switch. The casts give null for a missing current state
    // or one that is not a KeHeroState, and those are passed over.
    if (entered != left) {
        if (auto* state = dynamic_cast<KeHeroState*>(left))
            state->Rearm(this);
        if (auto* state = dynamic_cast<KeHeroState*>(entered))
            state->Rearm(this);
    }
    return machine->SetState(id);
}

void VarekSolvane::UpdateAfterStates()
{
    // Water comes first because drinking and god mode change the life that the low-life test then
    // reads.
    UpdateWater();
    UpdateLowLifeCall();
}

void VarekSolvane::UpdateWater()
{
    const float now = float(Seconds(Now()));
    // At most one unit is added per update, and the clock restarts from now: with a period of 3 s,
    // a gap of 10 s yields one unit, not three.
    if (now - m_effects.lastRefill >= m_effects.refillPeriod) {
        m_effects.lastRefill = now;
        // The test avoids overflowing the addition at INT_MAX; Set then applies the gauge's own
        // maximum.
        m_effects.water.Set(m_effects.water.value < INT_MAX ? m_effects.water.value + 1 : INT_MAX);
    }
    // This must precede the early return below, so that a God at 0 life is restored in the same
    // update. Level 50 pins life to 50, level 0 to the maximum.
    if (g_godMode)
        SetHitPoints(g_godLevel < 1 ? GetMaxHitPoints() : g_godLevel);
    if (GetHitPoints() < 1)
        return;
    // Strictly more than a fifth of the gauge is required: with a maximum of 100, a value of 20 is
    // refused and 21 allows a drink. Drink relies on this test and does not repeat it.
    if (Command("DRINK_WATER") && m_effects.water.value > 0.2f * float(m_effects.water.maximum) &&
        GetHitPoints() < GetMaxHitPoints())
        Drink();
    // The drinking effect follows the hero.
    W3dNode* node = GetNode();
    if (m_effects.drinkEffect && node) {
        kit::V3d position{};
        node->GetWorldPosition(&position);
        m_effects.drinkEffect->SetCentre(position.x, position.y, position.z);
    }
}

void VarekSolvane::Drink()
{
    // The previous drink's sound is released first, since the pointer is about to be overwritten.
    DropSound(m_effects.drinkSound);
    m_effects.drinkSound = new Pu2dSoundSource();
    BkRefCounted::AddRef(m_effects.drinkSound);
    m_effects.drinkSound->SetSound("ID_DRINK_WATER_S2DSB");
    m_effects.drinkSound->Start();
    KeFrontend* frontend = KeFrontend::Get();
    if (Pu2dListener* listener = frontend ? frontend->GetInterfaceSoundListener() : nullptr)
        listener->AttachSource(m_effects.drinkSound);
    // A drink trades a fifth of the water gauge for a tenth of maximum life: with maxima of 100
    // and 1000, water 21 becomes 1 and life 850 becomes 950. The caller's check keeps the water
    // from going below 0.
    SetHitPoints(BkSaturateToInt32(double(GetHitPoints()) + 0.1 * double(GetMaxHitPoints())));
    m_effects.water.value = BkInt32(double(m_effects.water.value) - 0.2 * double(m_effects.water.maximum));
    // The water drawn up around the hero: made once, started at every drink.
    W3dNode* node = GetNode();
    if (!m_effects.drinkEffect && node) {
        if (SfxDrinkWater* drink = SfxDrinkWater::Create()) {
            kit::V3d position{};
            node->GetWorldPosition(&position);
            drink->Setup(position, 25, 60.0f, 2.0f, SfxDrinkWater::kTexture, 0, 20.0f);
            BkRefCounted::AddRef(drink);
            node->AddChild(drink, node->GetFrame());
            m_effects.drinkEffect = drink;
        }
    }
    if (m_effects.drinkEffect)
        m_effects.drinkEffect->Start();
}

void VarekSolvane::PlayVoiceEffect(float amplitude)
{
    constexpr const char* kVoiceWave = "VO_WAVE_W3DVOICEMORPH";
    W3dNode* node = GetNode();
    // The wave is loaded once and kept, so the amplitude counts only on the call that creates it;
    // later calls just restart it. If loading fails, the next call tries again.
    if (!m_effects.voiceEffect && node) {
        // The hero's reference; the node takes its own.
        if (W3dVoiceDeformation* wave = KeFxLoaded<W3dVoiceDeformation>(kVoiceWave)) {
            node->AddChild(wave, node->GetFrame());
            wave->SetAmplitude(amplitude);
            wave->SetKeyDurations(0.3f);
            m_effects.voiceEffect = wave;
        }
    }
    if (W3dVoiceDeformation* wave = m_effects.voiceEffect) {
        wave->Start();
        wave->W3dMorphObject::Start(0.0f);
    }
}

void VarekSolvane::UpdateLowLifeCall()
{
    m_lowLifeCallPending = 0;
    const BkInt32 maximum = GetMaxHitPoints();
    // At a maximum of 1000, life 126 is above the ratio and re-arms the call, while 125 is low. A
    // maximum of 0 or less leaves before the division matters.
    if (maximum <= 0 || float(GetHitPoints()) / float(maximum) > kLowLifeRatio) {
        m_lowLifeCallDone = 0;
        return;
    }
    // One call per spell of low life: the flag blocks further calls until life rises above the
    // ratio again.
    if (m_lowLifeCallDone)
        return;
    m_lowLifeCallPending = 1;
    GrSpy* spy = GrSpy::GetInstance();
    auto* hero = spy && spy->GetHero() ? BkCast<GrHeroActor>(spy->GetHero()) : nullptr;
    // While aiming (posture 2), or without the command, the call stays pending and is tried again
    // next frame.
    if (!Command("CMD_ACTION") || (hero && hero->m_gameWord1 == 2))
        return;
    // The wave shows when the resource exists; the enemies within reach hear
    // the call all the same.
    PlayVoiceEffect(1000.0f);
    spy->BroadcastEvent(this, kVoiceRadius, GR_EVENT_VOICE, HeroEnemyFamily);
    m_lowLifeCallDone = 1;
}

BkInt32 VarekSolvane::SelectItem(GrInventoryItem* item)
{
    GrInventoryItem* old = GetCurrentItem();
    // Equipment items are not returned to the inventory, as they belong to m_equipment. Selecting
    // the item already held adds nothing.
    if (old && old != item && !BkCast<EquipmentItem>(old))
        GetInventory()->Add(old);
    // The item is installed before the object, so SetObjectInHand sees a match and does not search
    // for another item.
    GrHeroActor::HoldCurrentItem(item);
    return SetObjectInHand(item ? item->GetObject() : nullptr);
}

BkInt32 VarekSolvane::SetObjectInHand(GrActor* weapon)
{
    // The name is copied now because the current item may be let go below, before it is known
    // whether anything replaces it.
    BkString remembered;
    bool hasRemembered = false;
    GrInventoryItem* item = GetCurrentItem();
    if (auto* equipped = item ? BkCast<EquipmentItem>(item) : nullptr; equipped && equipped->GetObject()) {
        remembered = equipped->GetName();
        hasRemembered = true;
    }
    if (item && item->GetObject() != weapon) {
        // A plain item enters the inventory before the hand lets go of it, while the hand's
        // reference still holds it.
        if (!BkCast<EquipmentItem>(item))
            GetInventory()->Add(item);
        HoldCurrentItem(nullptr);
    }
    if (!GetCurrentItem()) {
        GrInventoryItem* next = nullptr;
        // The inventory is searched before the equipment. Only an item taken from the inventory
        // carries a reference to release here; one from NextOfKind does not.
        if (weapon && (next = GetInventory()->TakeItemContaining(weapon))) {
            HoldCurrentItem(next);
            BkRefCounted::Release(next);  // the split's reference; the hand keeps its own
        } else if (weapon) {
            next = m_equipment->NextOfKind(weapon);
            if (next)
                HoldCurrentItem(next);
        }
        // Reached with a null weapon, or with one found in neither place: the hand is emptied, and
        // the name of the equipment put away is kept for taking it back.
        if (!next) {
            if (hasRemembered)
                m_weaponName = remembered;
            return GrAnimActor::SetObjectInHand(nullptr);
        }
        m_weaponName = next->GetName();
    }
    return GrAnimActor::SetObjectInHand(GetCurrentItem()->GetObject());
}

BkInt32 VarekSolvane::SelectWeapon(const char* name)
{
    const BkString wanted = name ? name : "";
    EquipmentItem* found = wanted.empty() ? m_equipment->NextWeapon() : m_equipment->SelectByName(wanted);
    if (!found) {
        if (!wanted.empty()) {
            if (KeFrontend* frontend = KeFrontend::Get())
                frontend->m_boardControl.Log("Weapon " + wanted + " isn't in your equipment.");
        }
        return 0;
    }
    SelectItem(found);
    // SelectItem has already made the item current, so the naming branch of SetObjectInHand is
    // skipped and the name is recorded here.
    if (!wanted.empty())
        m_weaponName = wanted;
    return 1;
}

BkInt32 VarekSolvane::HoldWeaponKind(BkInt32 kind)
{
    if (kind != 0) {
        std::printf("VarekSolvane : no weapon of kind %d to hold\n", kind);
        return 0;
    }
    SetObjectInHand(nullptr);
    return 1;
}

BkInt32 VarekSolvane::HasTarget()
{
    BkRef target = GetLockedTarget();
    auto* actor = static_cast<GrActor*>(target.Get());
    if (!actor) {
        SetLockedTarget(BkRef());
        return 0;
    }
    // A lockable target returns before m_lastTargetTest is touched, so the first test after it
    // becomes unavailable shows a gap longer than a frame.
    if (actor->IsLockable())
        return 1;
    const BkInt64 now = Now();
    const BkInt64 previous = m_lastTargetTest;
    m_lastTargetTest = now;
    // With 1000 ticks per second, a last delay of 16 and the previous failed test at 10000, a test
    // at 12000 opens a grace period until 13000. The next at 12016 is consecutive and just
    // compares with that deadline, so this must be called every frame while the target is
    // unavailable.
    if (previous + LastDelay() < now) {
        // The previous call was not in the previous frame: the target has
        // just become unavailable, and stays locked for one second.
        m_targetGraceDeadline = now + BkCounterFrequency;
        return 1;
    }
    return now <= m_targetGraceDeadline ? 1 : 0;
}

BkInt32 VarekSolvane::LockAimTarget()
{
    if (!m_aimTarget)
        return 0;
    SetLockedTarget(BkRef(m_aimTarget));
    m_aimTarget->SetActive(1);
    kit::V3d direction{0.0f, 0.0f, 1.0f};
    GrActor* held = GetObjectInHand();
    W3dNode* heldNode = held && BkCast<GrWeaponShoot>(held) ? held->GetNode() : nullptr;
    kit::Frame* heldFrame = heldNode ? heldNode->GetFrame() : nullptr;
    if (heldFrame) {
        const kit::V3d& at = heldFrame->GetLTM()->at;
        // The gun's axis is negated and flattened: (0.6, 0.3, -0.8) gives (-0.6, 0, 0.8). A nearly
        // vertical gun has no usable horizontal part to normalise, so the default +z direction
        // stays.
        if (std::fabs(at.x) > 0.01f || std::fabs(at.z) > 0.01f) {
            const kit::V3d flat{-at.x, 0.0f, -at.z};
            kit::V3dNormalize(&direction, flat);
        }
    } else if (W3dNode* node = GetNode()) {
        node->GetWorldAt(&direction);
    }
    m_aimTarget->SetDirection(direction);
    // Placed at once, so the target is in position before the next EvaluateState.
    m_aimTarget->UpdatePlacement();
    return 1;
}

void VarekSolvane::EnableShadow(BkInt32 on)
{
    if (m_shadow)
        m_shadow->SetEnabled(on);
}

void VarekSolvane::SetShadowDirection(const kit::V3d& direction)
{
    if (m_shadow)
        m_shadow->SetLightDirection(direction);
}

void VarekSolvane::PushTimeStamp()
{
    // The older stamp must be saved before it is overwritten; together the two fields hold the
    // last two stamps.
    m_previousTimeStamp = m_lastTimeStamp;
    m_lastTimeStamp = Now();
}

void VarekSolvane::SetGodMode(BkInt32 on, BkInt32 level)
{
    g_godMode = on ? 1 : 0;
    g_godLevel = level;
}

BkInt32 VarekSolvane::IsGodMode() { return g_godMode; }
BkInt32 VarekSolvane::GetGodLevel() { return g_godLevel; }
void VarekSolvane::ResetGodMode() { SetGodMode(0, -1); }

float KeGetHeroLifeRatio()
{
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* hero = spy ? spy->GetHero() : nullptr;
    if (!hero)
        return 0.0f;
    const BkInt32 life = hero->GetHitPoints();
    const BkInt32 maximum = hero->GetMaxHitPoints();
    // The maximum of 0 is caught before the division. Life 250 of 1000 gives 0.25; the ratio is
    // not capped at 1 here.
    if (maximum == 0 || life < 0 || maximum < 0)
        return 0.0f;
    return float(life) / float(maximum);
}

BK_COMMAND(CmdGod, "God", "Hero is ... a God : God <LifeLevel>")
{
    // The count includes the command's own name, so "God 300" has two and pins life to 300. An
    // unreadable level returns 0 and leaves the mode as it was.
    if (args.Count() == 2) {
        BkInt32 level = 0;
        if (!BkReadInt32Argument(args, 1, INT32_MIN, INT32_MAX, &level))
            return 0;
        VarekSolvane::SetGodMode(1, level);
        std::printf("God mode ON\n");
        return 1;
    }
    // Any other argument count toggles the mode, with level -1 selecting maximum life.
    VarekSolvane::SetGodMode(!VarekSolvane::IsGodMode(), -1);
    std::printf(VarekSolvane::IsGodMode() ? "God mode ON\n" : "God mode OFF\n");
    return 1;
}
