// VarekSolvane: the player's hero, the actor class behind every hero a level
// script creates. Each frame the scheduler evaluates it first: it looks for a
// contextual situation in front of it (a ledge, a drop, a crate, a ladder),
// runs its hero state machine, places its aim target and keeps its water
// gauge, the drinking and the low-life voice call. It owns its equipment, its
// projected shadow and an invisible aim target (KeVirtualTargetActor).
//
// The hero's words of GrHeroActor: m_gameWord1 is the posture (0 free, 1
// against a wall, 2 aiming), m_gameWord2 the ground speed, m_gameStateWord
// the stage result and m_inventoryScreenFlag whether it takes input.
#pragma once

#include "bkref.h"
#include "grheroactor.h"
#include "keequipment.h"
#include "kevirtualtargetactor.h"

#include "kit/types.h"

#include <vector>

class GrState;
class KeLockReticle;
class Pu2dSoundSource;
class W3dShadow;
class WLineQuery;

// A {maximum, value} pair: the water gauge.
struct KeGauge {
    BkInt32 maximum = 100;
    BkInt32 value = 100;
    // The value clamped to 0..maximum.
    void Set(BkInt32 newValue);
};

class SfxDrinkWater;
class W3dVoiceDeformation;

// The hero's water, its refill clock, the drinking sound and effect, and
// the voice's wave.
struct KeHeroEffects {
    KeGauge water;
    float refillPeriod = 3.0f;   // seconds per unit of water
    float lastRefill = 0.0f;     // game time of the last refill, in seconds
    Pu2dSoundSource* drinkSound = nullptr;  // counted
    SfxDrinkWater* drinkEffect = nullptr;   // counted, on the hero's node
    W3dVoiceDeformation* voiceEffect = nullptr;  // counted, on the hero's node
};

class VarekSolvane : public GrHeroActor {
    BK_DECLARE_CLASS(VarekSolvane)
public:
    static const BkInt32 s_kind;

    // Hero state ids the actor itself names.
    static constexpr BkUInt32 kStateNormalWaitWeapon = 1;
    static constexpr BkUInt32 kStateNormalMoveWeapon = 2;
    static constexpr BkUInt32 kStateNormalRotateWeapon = 3;
    static constexpr BkUInt32 kStateDie = 1638;
    static constexpr BkUInt32 kStateNormalSkarnStrike = 0xDE01;
    // Contextual situations of a crate faced within reach and of a ladder in
    // reach, and the contextual action both offer.
    static constexpr BkInt32 kSituationCrate = 6;
    static constexpr BkInt32 kSituationLadder = 7;
    static constexpr BkInt32 kContextAction = 513;
    static constexpr float kLowLifeRatio = 0.125f;
    static constexpr float kVoiceRadius = 1000.0f;

    // A hero state class: a new state object.
    using StateCreator = GrState* (*)();
    // A situation classifier: the situation found in front of the hero (0 none).
    using SituationClassifier = BkInt32 (*)(VarekSolvane* hero);

    // Life 1000 of 1000, a full water gauge, the states built and the
    // machine in the normal wait state (when that state exists), an empty
    // equipment, the shadow set up without a caster, the aim target's node.
    VarekSolvane();
    // The item in hand back, the shadow, the equipment, the aim target, the
    // drinking sound and the references let go, then the hero base.
    ~VarekSolvane() override;

    // The animated actor's node; the shadow's caster becomes the node and,
    // when the node is in a scene, the shadow and the aim target's node join
    // that scene's root and the aim target is anchored on the hero.
    void SetNode(BkRoot* node) override;
    // 0 while a state-change callable other than None steers the hero;
    // otherwise the frame's contextual situation, the state machine, the aim
    // target's placement, the water and the low-life call, then the
    // contextual action offered; 1.
    BkInt32 EvaluateState() override;
    // Life minus the damage (truncated toward zero, saturating; not a number
    // removes nothing, a negative damage heals); death at 0 or below, else
    // the one-shot hit reaction of the skill "MS_HIT" unless the knife strike
    // runs.
    void OnHit(GrActor* sender, float damage, BkInt32 extra) override;
    // One object of each queued hero state class added to the machine.
    void BuildHeroStates() override;
    // The state of that id made current past the rules (a lethal hit, a
    // script): when it differs from the current one, the state left and the
    // state entered are re-armed as built, since no exit of the rules ran.
    // 1 when a state has the id, else 0 and nothing changes.
    BkInt32 ForceState(BkUInt32 id);
    // The water and drinking, then the low-life voice call.
    virtual void UpdateAfterStates();
    // The item (null for none) becomes the item in hand; a plain inventory
    // item in hand goes back to the inventory first. TakeWeaponInHand's result.
    BkInt32 SelectItem(GrInventoryItem* item) override;
    // The weapon actor into the hand (null puts the weapon away): the item
    // in hand that does not hold it goes back, and the inventory's or the
    // equipment's next item holding it is taken. The animated actor's result.
    BkInt32 SetObjectInHand(GrActor* weapon) override;
    // The next usable weapon (empty name) or the weapon of that name; 1 when
    // found, 0 with a line in the HUD's log for a name the equipment lacks.
    BkInt32 SelectWeapon(const char* name) override;
    BkInt32 IsLowLifeCallPending() override { return m_lowLifeCallPending; }
    // Unused by the game; 5000.
    float GetHeroConstant() const { return 5000.0f; }
    // Kind 0 puts the weapon away, keeping its name for taking it back; any
    // other kind prints a line and answers 0.
    BkInt32 HoldWeaponKind(BkInt32 kind);

    // 1 while a live locked target is in range, and for 1 s of game time
    // after it left it; 0 (the reference cleared) without one.
    BkInt32 HasTarget();
    // The aim target locked, made active and aimed along the hero's (or a
    // firearm's) facing; 1.
    BkInt32 LockAimTarget();
    KeVirtualTargetActor* GetAimTarget() { return m_aimTarget; }
    BkString GetWeaponName() const { return m_weaponName; }
    void EnableShadow(BkInt32 on);
    void SetShadowDirection(const kit::V3d& direction);
    // Remembers when the collision move was last blocked.
    void PushTimeStamp();

    KeEquipment* GetEquipment() const { return m_equipment; }
    W3dShadow* GetShadow() const { return m_shadow; }
    KeLockReticle* GetReticle() const { return m_reticle; }
    KeHeroEffects& Effects() { return m_effects; }
    BkInt32 GetSituation() const { return m_situation; }
    BkInt64 GetPreviousTimeStamp() const { return m_previousTimeStamp; }
    BkInt64 GetLastTimeStamp() const { return m_lastTimeStamp; }
    WLineQuery* GetLineQuery() const { return m_lineQuery; }

    // Queues a hero state class for every hero built from then on; true, for
    // a static initialiser.
    static bool QueueStateClass(StateCreator create);
    // The ledge, drop and crate classifier and the ladder classifier that
    // EvaluateState asks in the normal locomotion states (null: none).
    static void SetSituationClassifiers(SituationClassifier front, SituationClassifier ladder);
    // What EvaluateState reads the arrows through once a frame before the
    // state machine runs (null: nothing), so that the frame they are read in
    // sees every press and release, also in frames whose states ask nothing
    // of them.
    using ArrowReader = void (*)(VarekSolvane* hero);
    static void SetArrowReader(ArrowReader reader);

    // God mode: process-wide, it survives stages. While on, the hero's life
    // is pinned every frame to the level (to the maximum below 1).
    static void SetGodMode(BkInt32 on, BkInt32 level);
    static BkInt32 IsGodMode();
    static BkInt32 GetGodLevel();
    // God mode off and its level -1, as at start-up (for tests).
    static void ResetGodMode();

    // Fields the situation classifiers and the states read and write.
    BkInt32 m_situation = 0;
    BkInt32 m_lastSituation = 0;
    BkInt64 m_situationAge = 0;
    BkRef m_crate;
    BkRef m_ladder;
    BkInt32 m_ladderAtTop = 0;
    kit::V3d m_contextTarget{0.0f, 0.0f, 0.0f};
    kit::V3d m_contextDirection{0.0f, 0.0f, 0.0f};

private:
    void UpdateWater();
    void Drink();
    // The voice's wave on the hero's node, given the threshold, and started.
    void PlayVoiceEffect(float amplitude);
    void UpdateLowLifeCall();

    KeHeroEffects m_effects;
    KeEquipment* m_equipment = nullptr;          // counted
    W3dShadow* m_shadow = nullptr;               // counted
    KeLockReticle* m_reticle = nullptr;          // owned
    BkString m_weaponName;
    BkInt32 m_lowLifeCallPending = 0;
    BkInt32 m_lowLifeCallDone = 0;
    BkInt64 m_targetGraceDeadline = 0;
    BkInt64 m_lastTargetTest = 0;
    WLineQuery* m_lineQuery = nullptr;           // owned
    BkInt64 m_previousTimeStamp = 0;
    BkInt64 m_lastTimeStamp = 0;
    KeVirtualTargetActor* m_aimTarget = nullptr; // counted
};

// The scheduler's hero's life over its maximum; 0 without a hero, with a
// maximum of 0 or a negative value.
float KeGetHeroLifeRatio();
