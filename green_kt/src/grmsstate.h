// GrMSState: the base of every skill, one behaviour an actor can perform.
// One object exists per actor that may use the skill; the actor's skill set
// (grskillset.h) runs it.
//
// Protocol of Update: a running skill sets bit 0x1 of its owner's status word
// and returns 1; a skill that finished well sets 0x2 (MS_SUCCEEDED) and
// returns 0; a skill that failed stores its MS_ERROR_ code (numbered from 2
// within each skill) in the skill set's error code, sets 0x8 (MS_FAILED) and
// returns 0. Running, Succeeded and Failed below do exactly that.
#pragma once

#include "bkroot.h"
#include "grpyfwd.h"
#include "grskillclock.h"

class GrActor;
class GrSkillSet;

// Status bits of a skill set.
enum GrSkillStatus : BkUInt32 {
    MS_RUNNING = 0x1,
    MS_SUCCEEDED = 0x2,
    MS_FAILED = 0x8,
    MS_SWITCHED = 0x10,
    MS_PARAMETERS_CHANGED = 0x20,
    MS_INVALID_NAME = 0x80,
    MS_REPORT_INVALID_NAMES = 0x100,
};

class GrMSState : public BkRoot {
public:
    // An empty skill name; the actor is not counted (it outlives its skills).
    explicit GrMSState(GrActor* actor);
    ~GrMSState() override;

    // Reads the run-time parameters from the owner's skill set (called only
    // when they changed).
    virtual void Start() = 0;
    // 0; no skill overrides it.
    virtual BkInt32 Query() { return 0; }
    // Once after a successful Init.
    virtual void PostCreate() {}
    // The skill becomes the current one, and stops being it.
    virtual void Enter() = 0;
    virtual void Leave() = 0;
    // One step (see the protocol above).
    virtual BkInt32 Update() = 0;
    // Called with 0 on each foot-step event of the owner's animation.
    virtual void OnAnimEvent(BkInt32 event) {}
    // 1 when the skill may run on that actor.
    virtual BkInt32 IsCompatible(GrActor* actor) = 0;
    // The configuration given at creation; 0 refuses it (the skill is deleted).
    virtual BkInt32 Init(PyObject* configuration) { return 1; }

    void SetName(const BkString& name) { m_skillName = name; }
    const BkString& GetName() const { return m_skillName; }
    // The owner, or null once it has gone (GrSkillSet::DetachOwner).
    GrActor* GetActor() const { return m_actor; }
    void ForgetActor() { m_actor = nullptr; }
    // The owner's skill set, or null.
    GrSkillSet* GetSkillSet() const;

protected:
    // Sets 0x1 in the owner's status word; 1.
    BkInt32 Running();
    // Sets 0x2; 0.
    BkInt32 Succeeded();
    // Stores the code as the set's error code and sets 0x8; 0.
    BkInt32 Failed(BkInt32 errorCode);

public:
    // The frame clock of skills that need frame time (reset by their Start).
    GrSkillClock m_clock;

private:
    BkString m_skillName;
    GrActor* m_actor;
};

// MS_DO_NOTHING: the idle skill every skill set holds. Not in the registry;
// it runs for ever and fits any actor.
class GrDoNothingSkill : public GrMSState {
public:
    explicit GrDoNothingSkill(GrActor* actor) : GrMSState(actor) {}
    void Start() override {}
    void Enter() override {}
    void Leave() override {}
    BkInt32 Update() override { return Running(); }
    BkInt32 IsCompatible(GrActor* actor) override;
};

extern const char* const MS_DO_NOTHING;
