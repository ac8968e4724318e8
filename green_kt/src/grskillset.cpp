/*
 * Runs an actor's skills as a small state machine in which one skill is current and the one before
 * it is remembered. Functions outside the class write parameters into the actor's set and raise a
 * status bit, and the next ChangeSkill hands them to the chosen skill through Start. ChangeSkill
 * may be re-entered from the skills it calls, so it holds references across those calls and
 * compares the current skill afterwards. The name map, the current pointer and the previous
 * pointer each own a separate reference.
 */
#include "grskillset.h"

#include "bklink.h"
#include "bkprofilernodes.h"
#include "bkprofiler.h"
#include "gractor.h"

#include <cstdio>
#include <cstring>

BK_LINK_HOOK(grskillset)

namespace {

// Holds a counted object across a call that may drop the holder's reference.
class Hold {
public:
    explicit Hold(BkRoot* object) : m_object(object)
    {
        if (m_object)
            BkRefCounted::AddRef(m_object);
    }
    ~Hold()
    {
        if (m_object)
            BkRefCounted::Release(m_object);
    }
    // A copy would release the same reference twice.
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    BkRoot* m_object;
};

}  // namespace

// The idle skill ends up with three references: one from InsertSkill for the map, one as current
// and one as previous. The name must be set before InsertSkill, which uses it as the key.
GrSkillSet::GrSkillSet(GrActor* owner) : m_owner(owner)
{
    auto* idle = new GrDoNothingSkill(owner);
    idle->SetName(MS_DO_NOTHING);
    InsertSkill(idle);
    BkRefCounted::AddRef(idle);
    m_current = idle;
    BkRefCounted::AddRef(idle);
    m_previous = idle;
    m_status = MS_REPORT_INVALID_NAMES;
}

GrSkillSet::~GrSkillSet()
{
    // The current skill leaves; nothing holds this set any more, so the calls
    // below cannot reach it through a reference of their own.
    ChangeSkill(MS_DO_NOTHING);
    // The members are emptied before the releases, so code reached from a skill's destructor finds
    // no pointer here to a skill being freed.
    GrMSState* previous = m_previous;
    GrMSState* current = m_current;
    m_previous = m_current = nullptr;
    BkRefCounted::Release(previous);
    BkRefCounted::Release(current);
    decltype(m_skills) skills;
    skills.swap(m_skills);
    for (auto& entry : skills)
        BkRefCounted::Release(entry.second);
    std::vector<GrMSState*> unstored;
    unstored.swap(m_unstored);
    for (GrMSState* skill : unstored)
        BkRefCounted::Release(skill);
}

void GrSkillSet::DetachOwner()
{
    if (!m_owner)
        return;
    ChangeSkill(MS_DO_NOTHING);
    m_owner = nullptr;
    // Skills inserted under a duplicate name are not in the map, so both containers must be
    // walked.
    for (auto& entry : m_skills)
        entry.second->ForgetActor();
    for (GrMSState* skill : m_unstored)
        skill->ForgetActor();
}

// The returned pointer is the caller's own argument, not an extra reference. A skill inserted
// under a taken name is kept alive but cannot be reached by FindSkill or ChangeSkill.
GrMSState* GrSkillSet::InsertSkill(GrMSState* skill)
{
    if (!skill)
        return nullptr;
    const bool present = m_skills.count(skill->GetName()) != 0;
    if (present)
        std::printf("ERROR: Skill Name already defined\n");
    if (!skill->IsCompatible(m_owner))
        std::printf("Trying to insert  a skill that is incompatible with actor type\n");
    BkRefCounted::AddRef(skill);
    if (present)
        m_unstored.push_back(skill);  // kept until the set goes, as the stored skills are
    else
        m_skills[skill->GetName()] = skill;
    return skill;
}

GrMSState* GrSkillSet::FindSkill(std::string_view name) const
{
    auto it = m_skills.find(name);
    return it == m_skills.end() ? nullptr : it->second;
}

// With A current and P previous, ChangeSkill("B") releases P, makes A previous and B current, then
// calls A's Leave, B's Start if parameters changed, B's Enter and B's Update. The same call on the
// next frame clears MS_SWITCHED and runs only Update, preceded by Start if a setter was used in
// between.
BkInt32 GrSkillSet::ChangeSkill(std::string_view name)
{
    // Timed as a whole; a nested change does not restart or stop the watch.
    const bool timing = !P_1_1_1_1_3_1_000_SKILLS.m_stopwatch.m_running;
    if (timing)
        P_1_1_1_1_3_1_000_SKILLS.Start();
    // The skills' calls may drop this set (an actor that goes) or switch its
    // skills again: both stay alive until the step is over.
    const bool counted = m_refCount > 0;
    // During destruction the count is 0, and the matching Release would bring it back to 0 a
    // second time.
    if (counted)
        BkRefCounted::AddRef(this);

    BkInt32 result = 0;
    bool fellBack = false;
    // Set when a callback changed the current skill: the nested change did
    // the whole protocol for the skill it chose.
    bool changedUnder = false;
    if (name == m_current->GetName()) {
        m_status &= ~BkUInt32(MS_SWITCHED);
    } else if (GrMSState* found = FindSkill(name)) {
        GrMSState* previous = m_previous;
        // The reference held by m_current moves to m_previous, so only the found skill needs a new
        // one.
        m_previous = m_current;
        BkRefCounted::AddRef(found);
        m_current = found;
        m_status |= MS_SWITCHED;
        GrMSState* leaving = m_previous;
        // A nested change inside Leave pushes this skill out of m_previous, so the extra reference
        // keeps it until Leave returns.
        Hold left(leaving);
        BkRefCounted::Release(previous);
        leaving->Leave();
        changedUnder = m_current != found;
    } else {
        if (m_status & MS_REPORT_INVALID_NAMES)
            std::printf("Invalid state name : %.*s\n", int(name.size()), name.data());
        m_status |= MS_INVALID_NAME;
        fellBack = true;
    }

    if (changedUnder) {
        // If A's Leave switches to C while this call was moving to B, the nested call has already
        // updated C. Its answer, say 1, is passed on and B is never entered by this call.
        result = m_lastResult;
    } else if (fellBack) {
        // The test stops endless recursion when the idle skill itself is not found.
        result = name == MS_DO_NOTHING ? 0 : ChangeSkill(MS_DO_NOTHING);
    } else {
        GrMSState* current = m_current;
        Hold running(current);
        if (m_status & MS_PARAMETERS_CHANGED) {
            current->Start();
            changedUnder = m_current != current;
            if (!changedUnder) {
                // The bit is still set while Start runs, so a nested change also starts the skill
                // it picks. Lines added before or during Start are dropped with it.
                m_status &= ~BkUInt32(MS_PARAMETERS_CHANGED);
                m_lines.clear();
            }
        }
        if (!changedUnder && (m_status & MS_SWITCHED)) {
            current->Enter();
            changedUnder = m_current != current;
        }
        if (changedUnder) {
            result = m_lastResult;
        } else {
            // Cleared just before Update, so the error and outcome bits read afterwards come from
            // this Update and not from Start or Enter.
            m_error = 0;
            m_status &= ~BkUInt32(MS_RUNNING | MS_SUCCEEDED | MS_FAILED);
            result = current->Update();
        }
    }
    m_lastResult = result;

    // This may delete the set, so the result is kept in a local and no member is touched below.
    if (counted)
        BkRefCounted::Release(this);
    if (timing && P_1_1_1_1_3_1_000_SKILLS.m_stopwatch.m_running)
        P_1_1_1_1_3_1_000_SKILLS.Stop();
    return result;
}

BkInt32 GrSkillSet::Contains(const BkString& line) const
{
    for (const BkString& l : m_lines) {
        if (l == line)
            return 1;
    }
    return 0;
}

// The pointer leads into the set itself and is valid only while the set lives.
BkString* GrSkillSet::GetChangingSkillName(GrActor* actor)
{
    GrSkillSet* set = actor ? actor->GetSkillSet() : nullptr;
    return set ? &set->m_changingSkillName : nullptr;
}

float* GrSkillSet::GetFootStepPoint(GrActor* actor)
{
    GrSkillSet* set = actor ? actor->GetSkillSet() : nullptr;
    return set ? set->m_footStepPoint : nullptr;
}

namespace {

// Raises the bit before the caller writes, so the next ChangeSkill calls Start even when the skill
// stays the same.
GrSkillParameters* ParametersOf(GrActor* actor)
{
    GrSkillSet* set = actor ? actor->GetSkillSet() : nullptr;
    if (!set)
        return nullptr;
    set->m_status |= MS_PARAMETERS_CHANGED;
    return &set->m_parameters;
}

}  // namespace

#define GR_FLOAT_SETTER(index)                                  \
    void SetSkillFloat##index(GrActor* actor, float value)      \
    {                                                           \
        if (GrSkillParameters* p = ParametersOf(actor))         \
            p->numbers[index].real = value;                     \
    }
// A slot holds either a word or an object: each overload resets the other half, so no stale value
// remains.
#define GR_VALUE_SETTERS(index)                                 \
    void SetSkillValue##index(GrActor* actor, intptr_t value)   \
    {                                                           \
        if (GrSkillParameters* p = ParametersOf(actor)) {       \
            p->values[index].word = value;                      \
            p->values[index].object.Release();                  \
        }                                                       \
    }                                                           \
    void SetSkillValue##index(GrActor* actor, BkRoot* value)    \
    {                                                           \
        if (GrSkillParameters* p = ParametersOf(actor)) {       \
            p->values[index].word = 0;                          \
            p->values[index].object.Assign(value);              \
        }                                                       \
    }
// A null vector leaves the slot as it was but still raises the parameters bit.
#define GR_VECTOR_SETTER(index)                                         \
    void SetSkillVector##index(GrActor* actor, const float* value)      \
    {                                                                   \
        if (GrSkillParameters* p = ParametersOf(actor)) {               \
            if (value)                                                  \
                std::memcpy(p->vectors[index], value, sizeof(float) * 3); \
        }                                                               \
    }
#define GR_STRING_SETTER(index)                                          \
    void SetSkillString##index(GrActor* actor, const BkString& value)    \
    {                                                                    \
        if (GrSkillParameters* p = ParametersOf(actor))                  \
            p->strings[index] = value;                                   \
    }

// The indices must stay below kNumbers, kValues, kVectors and kStrings, since the setters do no
// bounds check.
GR_FLOAT_SETTER(0) GR_FLOAT_SETTER(1) GR_FLOAT_SETTER(2) GR_FLOAT_SETTER(3)
GR_FLOAT_SETTER(4) GR_FLOAT_SETTER(5) GR_FLOAT_SETTER(6) GR_FLOAT_SETTER(7)
GR_VALUE_SETTERS(0) GR_VALUE_SETTERS(1) GR_VALUE_SETTERS(2) GR_VALUE_SETTERS(3)
GR_VALUE_SETTERS(4) GR_VALUE_SETTERS(5) GR_VALUE_SETTERS(6) GR_VALUE_SETTERS(7)
GR_VECTOR_SETTER(0) GR_VECTOR_SETTER(1) GR_VECTOR_SETTER(2) GR_VECTOR_SETTER(3) GR_VECTOR_SETTER(4)
GR_STRING_SETTER(0) GR_STRING_SETTER(1) GR_STRING_SETTER(2) GR_STRING_SETTER(3)
GR_STRING_SETTER(4) GR_STRING_SETTER(5) GR_STRING_SETTER(6) GR_STRING_SETTER(7)
GR_STRING_SETTER(8) GR_STRING_SETTER(9) GR_STRING_SETTER(10) GR_STRING_SETTER(11)

BkString GetSkillString0(GrActor* actor)
{
    GrSkillSet* set = actor ? actor->GetSkillSet() : nullptr;
    return set ? set->m_parameters.strings[0] : BkString();
}
