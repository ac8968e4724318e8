// GrSkillSet: the skills an actor has been given, keyed by their MS_ names,
// the current and the previous skill, the status word scripts and states
// read, and the block of run-time parameters that script functions, states
// and other skills write before a skill starts. Once per frame the actor's
// update calls ChangeSkill with a name: that one call leaves the old skill,
// starts the new one with the latest parameters and updates it.
#pragma once

#include "bkref.h"
#include "bkroot.h"
#include "grmsstate.h"

#include <map>
#include <string_view>
#include <vector>

class GrActor;

// A value slot: a word (integer or flags), or a checked reference to an
// engine object that may die before the skill reads it.
struct GrSkillValue {
    intptr_t word = 0;
    BkRef object;
};

// A numeric slot: a real or an integer, as the skill defines.
union GrSkillNumber {
    float real;
    BkInt32 integer;
};

struct GrSkillParameters {
    static constexpr int kNumbers = 8;
    static constexpr int kVectors = 5;
    static constexpr int kStrings = 12;
    static constexpr int kValues = 8;
    GrSkillNumber numbers[kNumbers] = {};
    float vectors[kVectors][3] = {};
    BkString strings[kStrings];
    GrSkillValue values[kValues];
};

class GrSkillSet : public BkRoot {
public:
    // Holds an MS_DO_NOTHING skill for the owner, current and previous; bit
    // 0x100 set.
    explicit GrSkillSet(GrActor* owner);
    // ChangeSkill(MS_DO_NOTHING), so that the current skill's Leave runs, then
    // every skill is released.
    ~GrSkillSet() override;

    // Stores the skill under its name (unless the name is present: the stored
    // skill stays) and keeps a reference on it; prints "ERROR: Skill Name
    // already defined\n" for a name present and "Trying to insert  a skill that
    // is incompatible with actor type\n" for a skill whose IsCompatible(owner)
    // is 0 (inserted all the same). Returns the skill.
    GrMSState* InsertSkill(GrMSState* skill);
    GrMSState* FindSkill(std::string_view name) const;
    // The per-frame step; the current skill's Update result (1 running, 0
    // ended). A name the set does not hold falls back to MS_DO_NOTHING, sets
    // 0x80 and, while 0x100 is set, prints "Invalid state name : %s\n".
    // A skill's Leave, Start or Enter that changes the current skill (a
    // nested ChangeSkill) ends this call: it answers the nested call's
    // result and runs none of its own later steps.
    BkInt32 ChangeSkill(std::string_view name);

    // The owner is going: the current skill leaves (ChangeSkill of
    // MS_DO_NOTHING) while the owner is still whole, then the set and every
    // skill forget it. An actor that owns a skill set calls this from its
    // destructor, since the set may outlive it (a step in progress holds it).
    void DetachOwner();

    void AddLine(const BkString& line) { m_lines.push_back(line); }
    BkInt32 Contains(const BkString& line) const;

    // The changing-skill name of the actor's skill set (kept empty: nothing
    // assigns it), or null without a skill set.
    static BkString* GetChangingSkillName(GrActor* actor);
    // The foot-step point of the actor's skill set (three reals), or null.
    static float* GetFootStepPoint(GrActor* actor);

    GrMSState* GetCurrent() const { return m_current; }
    GrMSState* GetPrevious() const { return m_previous; }
    GrActor* GetOwner() const { return m_owner; }
    const std::map<BkString, GrMSState*, std::less<>>& Skills() const { return m_skills; }
    const std::vector<BkString>& Lines() const { return m_lines; }

    BkUInt32 m_status = 0;
    BkInt32 m_error = 0;
    GrSkillParameters m_parameters;
    BkString m_changingSkillName;
    float m_footStepPoint[3] = {0.0f, 0.0f, 0.0f};

private:
    // One reference each; found by any kind of string (no copy of the name).
    std::map<BkString, GrMSState*, std::less<>> m_skills;
    std::vector<GrMSState*> m_unstored;       // inserted under a name already present
    GrMSState* m_current = nullptr;           // counted, never null
    GrMSState* m_previous = nullptr;          // counted, never null
    GrActor* m_owner;
    BkInt32 m_lastResult = 0;                 // what the last ChangeSkill answered
    std::vector<BkString> m_lines;
};

// Parameter setters: store the value in one slot of the actor's skill set
// and set bit 0x20 (nothing without a skill set).
#define GR_SKILL_SETTER(family, index, type) void SetSkill##family##index(GrActor* actor, type value);
#define GR_SKILL_SETTERS_8(family, type)                                                                   \
    GR_SKILL_SETTER(family, 0, type) GR_SKILL_SETTER(family, 1, type) GR_SKILL_SETTER(family, 2, type)     \
    GR_SKILL_SETTER(family, 3, type) GR_SKILL_SETTER(family, 4, type) GR_SKILL_SETTER(family, 5, type)     \
    GR_SKILL_SETTER(family, 6, type) GR_SKILL_SETTER(family, 7, type)
GR_SKILL_SETTERS_8(Float, float)
GR_SKILL_SETTERS_8(Value, intptr_t)
GR_SKILL_SETTERS_8(Value, BkRoot*)
GR_SKILL_SETTER(Vector, 0, const float*)
GR_SKILL_SETTER(Vector, 1, const float*)
GR_SKILL_SETTER(Vector, 2, const float*)
GR_SKILL_SETTER(Vector, 3, const float*)
GR_SKILL_SETTER(Vector, 4, const float*)
GR_SKILL_SETTERS_8(String, const BkString&)
GR_SKILL_SETTER(String, 8, const BkString&)
GR_SKILL_SETTER(String, 9, const BkString&)
GR_SKILL_SETTER(String, 10, const BkString&)
GR_SKILL_SETTER(String, 11, const BkString&)
#undef GR_SKILL_SETTERS_8
#undef GR_SKILL_SETTER

// A copy of string slot 0 ("" without a skill set).
BkString GetSkillString0(GrActor* actor);
