// A recording skill: a skill put straight into an actor's skill set under any
// MS_ name (never registered, so it never clashes with a real skill), that
// records the calls it gets and the skill parameter slots it finds at Start,
// and answers the outcome a test scripts (running, succeeded, or failed with
// a code). Never linked into the program.
#pragma once

#include "gractor.h"
#include "grmsstate.h"
#include "grskillset.h"

#include <iterator>
#include <string>
#include <vector>

namespace herotest {

class RecordingSkill : public GrMSState {
public:
    enum class Outcome { Running, Succeeded, Failed };

    // Inserted into the actor's skill set under the name; the set holds it.
    // Null when the actor has no skill set.
    static RecordingSkill* InsertInto(GrActor* actor, const char* name)
    {
        GrSkillSet* set = actor ? actor->GetSkillSet() : nullptr;
        if (!set)
            return nullptr;
        auto* skill = new RecordingSkill(actor);
        skill->SetName(name);
        set->InsertSkill(skill);
        return skill;
    }

    explicit RecordingSkill(GrActor* actor) : GrMSState(actor) {}

    void Start() override
    {
        calls.push_back("Start");
        if (GrSkillSet* set = GetSkillSet()) {
            numbersAtStart.clear();
            for (const GrSkillNumber& number : set->m_parameters.numbers)
                numbersAtStart.push_back(number.real);
            stringsAtStart.assign(std::begin(set->m_parameters.strings), std::end(set->m_parameters.strings));
            objectsAtStart.clear();
            for (GrSkillValue& value : set->m_parameters.values)
                objectsAtStart.push_back(value.object.Get());
        }
    }
    void Enter() override { calls.push_back("Enter"); }
    void Leave() override { calls.push_back("Leave"); }
    BkInt32 Update() override
    {
        calls.push_back("Update");
        const Outcome now = outcome;
        ended = now != Outcome::Running;
        // An outcome that ends the skill once: running again from then on.
        if (endOnce)
            outcome = Outcome::Running;
        switch (now) {
        case Outcome::Running:
            return Running();
        case Outcome::Succeeded:
            return Succeeded();
        case Outcome::Failed:
            break;
        }
        return Failed(errorCode);
    }
    BkInt32 IsCompatible(GrActor*) override { return 1; }

    // The calls in order ("Start", "Enter", "Update", "Leave").
    std::vector<std::string> calls;
    std::vector<float> numbersAtStart;  // the number slots read as reals
    std::vector<BkString> stringsAtStart;
    std::vector<BkRoot*> objectsAtStart;  // the value slots' objects (null: none or gone)
    Outcome outcome = Outcome::Running;
    BkInt32 errorCode = 2;
    // When set, an end (succeeded or failed) is answered to one update only.
    bool endOnce = false;
    // Whether the last update ended the skill.
    bool ended = false;
};

}  // namespace herotest
