// The lock skills around the target weapon, driven as level scripts and the
// hero's lock states drive them: the locked aggregates and the legs of the
// locked wait, the turns to the target, the generic and wall lock waits, the
// strafes, back-pedal and locked walk, and the script-level lock moves. The
// target skill is a recording stand-in here (its own tests use a body).
#include "skillworld.h"

#include "recordingskill.h"

#include "kelockchangetargetweapon.h"
#include "kelockwaitadjustweapon.h"
#include "kesimplelockstrafeweapon.h"

#include "bkvector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using herotest::RecordingSkill;

// Shared helpers for driving lock skills on scripted characters. A test makes a character, adds
// skills through the script interface, fills the parameter slots with a script call or directly,
// and then steps the skill. Where MS_TARGET_WEAPON is needed it is a RecordingSkill, whose list of
// calls shows when the skill under test started, updated and left it.
struct LockSkills : skillworld::SkillWorld {
    GrSkillSet* SetOf(GrActor* actor) { return actor->GetSkillSet(); }
    // The actor is given by the name of its script variable, not by pointer, because the call is
    // assembled as script text. The configuration is a tuple in script syntax, so a single name
    // needs its trailing comma, as in ('A',).
    void Add(const char* actor, const char* skill, const char* configuration = "()")
    {
        Script((std::string("skills.NewAddSkill(") + actor + ", skills." + skill + ", " + configuration + ")\n")
                   .c_str());
    }
    // The lookup goes by the skill's own kName and the cast is unchecked, so Skill must be the
    // class registered under that name.
    template <class Skill>
    Skill* Find(GrActor* actor)
    {
        return static_cast<Skill*>(SetOf(actor)->FindSkill(Skill::kName));
    }
    static kit::V3d Slot(GrActor* actor, int slot)
    {
        const float* v = actor->GetSkillSet()->m_parameters.vectors[slot];
        return {v[0], v[1], v[2]};
    }
    // Degrees from +z on the ground plane, growing counter-clockwise: a character facing +z reads
    // 0 and one facing +x reads 90.
    static float Heading(GrActor* actor) { return BkAngleBetweenFlat({0, 0, 1}, Facing(actor), nullptr); }
    BkUInt32 Status(GrActor* actor) { return SetOf(actor)->m_status; }
};

}  // namespace

TEST_F(LockSkills, TheUnitsRegisterTheirSkillsFunctionsAndDocs)
{
    // The values are pinned because scripts see these constants as plain numbers. They are kept as
    // text since Repr returns the script's printed form.
    const std::pair<const char*, const char*> constants[] = {
        {"MS_TARGET_WEAPON", "17408"},
        {"MS_ERROR_TARGET_WEAPON_TARGET_UNREACHABLE", "2"},
        {"MS_LOCK_WAIT_WEAPON", "3072"},
        {"MS_LOCK_MOVE_WEAPON", "3073"},
        {"MS_LOCK_STRAFE_RIGHT_WEAPON", "3074"},
        {"MS_LOCK_STRAFE_LEFT_WEAPON", "3075"},
        {"MS_LOCK_BACK_PEDAL_WEAPON", "3076"},
        {"MS_WAIT_AGREGATE_LOCK_WEAPON", "19456"},
        {"MS_LOCK_CHANGE_TARGET_WEAPON", "1025"},
        {"MS_LOCK_ADJUST_TARGET_WEAPON", "1026"},
        {"MS_LOCK_WAIT_ADJUST_WEAPON", "1088"},
        {"MS_LOCK_BASIC_ROTATE_WEAPON", "7"},
        {"MS_MOVE_AGREGATE_LOCK_WEAPON", "19457"},
        {"MS_STRAFE_RIGHT_WEAPON", "19458"},
        {"MS_STRAFE_LEFT_WEAPON", "19459"},
        {"MS_BACK_PEDAL_WEAPON", "19460"},
        {"MS_SIMPLE_STRAFE_LOCK_WEAPON", "3078"},
        {"MS_SIMPLE_LOCK_MOVE_WEAPON", "3079"},
        {"MS_GENERIC_LOCK_WAIT_WEAPON", "52224"},
        {"MS_WALL_LOCK_LEFT_WAIT_WEAPON", "52288"},
        {"MS_WALL_LOCK_RIGHT_WAIT_WEAPON", "52289"},
    };
    for (const auto& [name, value] : constants)
        EXPECT_EQ(Repr(("skills." + std::string(name)).c_str()), value) << name;
    const char* undocumented = "'This function is not documented'";
    // Doc strings are compared letter for letter, with the quotes that repr puts around them, so
    // the spelling here has to match the registered text exactly.
    const char* targer = "'Targer X ,Y, Z, Speed, Distance, Is One Handed and Is Left'";
    const std::pair<const char*, const char*> docs[] = {
        {"TargetWeapon", undocumented},          {"LockWaitWeapon", undocumented},
        {"LockMoveWeapon", undocumented},        {"LockStrafeRightWeapon", undocumented},
        {"LockStrafeLeftWeapon", undocumented},  {"LockBackPedalWeapon", undocumented},
        {"WaitAgregateLockWeapon", undocumented}, {"LockChangeTargetWeapon", undocumented},
        {"LockAdjustTargetWeapon", undocumented}, {"LockWaitAdjustWeapon", undocumented},
        {"LockBasicRotateWeapon", undocumented}, {"MoveAgregateLockWeapon", undocumented},
        {"StrafeRightWeapon", undocumented},     {"StrafeLeftWeapon", undocumented},
        {"BackPedalWeapon", undocumented},       {"SimpleLockStrafeWeapon", targer},
        {"SimpleLockMoveWeapon", targer},        {"KeGenericLockWait", undocumented},
        {"KeWallLockLeftWaitWeapon", undocumented}, {"KeWallLockRightWaitWeapon", undocumented},
    };
    for (const auto& [name, doc] : docs)
        EXPECT_EQ(Repr(("skills." + std::string(name) + ".__doc__").c_str()), doc) << name;
}

TEST_F(LockSkills, TheScriptFunctionsFillTheirSlots)
{
    GrActor* w = Character("w", {0, 0, 0});
    // A reference to the live slots, so the checks after each script call see what that call wrote
    // and what it left alone.
    GrSkillParameters& p = SetOf(w)->m_parameters;
    struct Case {
        const char* call;
        int vectorSlot;
        kit::V3d vector;
        int secondSlot;
        kit::V3d second;
        float n0, n1;
        intptr_t w0;
    };
    // The order of the cases matters, since they share one actor and slots keep their values.
    // LockChangeTargetWeapon writes no second number, so the 10 expected there comes from the left
    // strafe before it, and SimpleLockStrafeWeapon leaves vector slot 2 alone, so 9, 8, 7 remain
    // from the change of target. The last number is cut towards zero: 1.9 gives 1 and -2.7 gives
    // -2.
    const Case cases[] = {
        {"skills.LockMoveWeapon(w, 1, 0, 0, 7, 8, 9, 300, 500, 1.0)", 0, {1, 0, 0}, 2, {7, 8, 9}, 300, 500, 1},
        {"skills.LockBackPedalWeapon(w, 0, 0, -1, 1, 2, 3, 200, 20000, 1.9)", 0, {0, 0, -1}, 2, {1, 2, 3}, 200,
         20000, 1},
        {"skills.LockStrafeRightWeapon(w, -1, 0, 0, 4, 5, 6, 300, 10, -2.7)", 0, {-1, 0, 0}, 2, {4, 5, 6}, 300, 10, -2},
        // The left strafe's first three numbers are kept, in vector slot 0 as
        // its siblings keep theirs.
        {"skills.LockStrafeLeftWeapon(w, 2, 0, 3, 4, 5, 6, 300, 10, 1.0)", 0, {2, 0, 3}, 2, {4, 5, 6}, 300, 10, 1},
        {"skills.LockChangeTargetWeapon(w, 1, 0, 0, 9, 8, 7, 250, 3.0)", 1, {1, 0, 0}, 2, {9, 8, 7}, 250, 10, 3},
        {"skills.SimpleLockStrafeWeapon(w, 5, 6, 7, 150, 400, 1, 0)", 3, {5, 6, 7}, 2, {9, 8, 7}, 150, 400, 1},
        // A number no integer holds is saturated, not undefined.
        {"skills.LockMoveWeapon(w, 1, 0, 0, 7, 8, 9, 300, 500, 1e300)", 0, {1, 0, 0}, 2, {7, 8, 9}, 300, 500,
         2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Script((std::string(c.call) + "\n").c_str());
        EXPECT_NEAR_V3D(Slot(w, c.vectorSlot), c.vector.x, c.vector.y, c.vector.z, 1e-6f);
        EXPECT_NEAR_V3D(Slot(w, c.secondSlot), c.second.x, c.second.y, c.second.z, 1e-6f);
        EXPECT_FLOAT_EQ(p.numbers[0].real, c.n0);
        EXPECT_FLOAT_EQ(p.numbers[1].real, c.n1);
        EXPECT_EQ(p.values[0].word, c.w0);
    }
    // Cleared first, since the last case left 2147483647 here; the 1 checked below can then only
    // come from the wait call itself.
    p.values[0].word = 0;
    Script("skills.LockWaitWeapon(w, 1, 2, 3, 2.5)\n");
    EXPECT_EQ(p.values[0].word, 1);
    EXPECT_FLOAT_EQ(p.numbers[0].real, 2.5f);
    p.values[0].word = 0;
    Script("skills.KeGenericLockWait(w, 3, 2, 1, 2.0)\n");
    EXPECT_EQ(p.values[0].word, 1);
    EXPECT_NEAR_V3D(Slot(w, 2), 3, 2, 1, 1e-6f);
    // The wall waits take the actor alone and write nothing.
    SetOf(w)->m_status = 0;
    EXPECT_EQ(Repr("skills.KeWallLockLeftWaitWeapon(w)"), "None");
    // The status was cleared just before, so a changed flag here could only have been raised by
    // the call.
    EXPECT_EQ(Status(w) & MS_PARAMETERS_CHANGED, 0u);
    EXPECT_EQ(ErrorOf("skills.KeWallLockRightWaitWeapon(None)"), "TypeError: This object is not an actor");
    // The count includes the actor, so ten arguments are the actor, two points, two numbers and
    // the last flag.
    EXPECT_EQ(ErrorOf("skills.LockMoveWeapon(w, 1, 0, 0, 7, 8, 9, 300, 500)"),
              "TypeError: LockMoveWeapon() takes exactly 10 arguments (9 given)");
}

TEST_F(LockSkills, AnAggregateStepsItsLegsThenTheTargetAndTheLegsDecide)
{
    struct Case {
        const char* aggregate;
        const char* legs;
    };
    const Case cases[] = {
        {"MS_LOCK_WAIT_WEAPON", "MS_WAIT_AGREGATE_LOCK_WEAPON"},
        {"MS_LOCK_MOVE_WEAPON", "MS_MOVE_AGREGATE_LOCK_WEAPON"},
        {"MS_LOCK_BACK_PEDAL_WEAPON", "MS_BACK_PEDAL_WEAPON"},
        {"MS_LOCK_STRAFE_LEFT_WEAPON", "MS_STRAFE_LEFT_WEAPON"},
        {"MS_LOCK_STRAFE_RIGHT_WEAPON", "MS_STRAFE_RIGHT_WEAPON"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aggregate);
        // Each case gets its own character, so the recorded calls start empty and no slot values
        // carry over from the previous aggregate.
        const std::string name = "w" + std::to_string(n++);
        GrActor* w = Character(name.c_str(), {0, 0, 0});
        RecordingSkill* legs = RecordingSkill::InsertInto(w, c.legs);
        RecordingSkill* target = RecordingSkill::InsertInto(w, "MS_TARGET_WEAPON");
        Add(name.c_str(), c.aggregate, "('ID_ANY_ANM',)");
        // The hero's strafe states write the look-at point into vector slot 3.
        SetOf(w)->m_parameters.vectors[3][0] = 40.0f;
        SetOf(w)->m_status |= MS_PARAMETERS_CHANGED;
        legs->outcome = RecordingSkill::Outcome::Succeeded;
        // A plain assignment drops every other bit, so the running and succeeded bits checked
        // below must come from this one step.
        SetOf(w)->m_status = MS_PARAMETERS_CHANGED;
        EXPECT_EQ(Step(w, c.aggregate), 0) << "the legs ended at their first step";
        const std::vector<std::string> once = {"Start", "Enter", "Update"};
        EXPECT_EQ(legs->calls, once);
        EXPECT_EQ(target->calls, once);
        // The target's running bit stays beside the legs' succeeded bit.
        EXPECT_EQ(Status(w) & (MS_RUNNING | MS_SUCCEEDED), BkUInt32(MS_RUNNING | MS_SUCCEEDED));
        // The strafes copy the look-at point from vector slot 3 to slot 2, where the target skill
        // finds its aim, so 40 shows up there. The other aggregates leave slot 2 at 0.
        const bool strafe = std::string(c.aggregate).find("STRAFE") != std::string::npos;
        EXPECT_FLOAT_EQ(SetOf(w)->m_parameters.vectors[2][0], strafe ? 40.0f : 0.0f)
            << "a strafe aims at its look-at point";
        legs->outcome = RecordingSkill::Outcome::Running;
        // The legs ended in the step before but the aggregate was not left, so with running legs
        // it simply goes on and returns 1.
        EXPECT_EQ(Step(w, c.aggregate), 1);
        // Leaving the aggregate has to leave both inner skills; otherwise the target skill would
        // stay entered after the lock ends.
        Step(w, "MS_DO_NOTHING");
        EXPECT_EQ(legs->calls.back(), "Leave");
        EXPECT_EQ(target->calls.back(), "Leave");
    }
}

TEST_F(LockSkills, AMissingLegSkillFailsAndAMissingTargetLetsTheLegsRunAlone)
{
    GrActor* a = Character("a", {0, 0, 0});
    RecordingSkill* target = RecordingSkill::InsertInto(a, "MS_TARGET_WEAPON");
    Add("a", "MS_LOCK_MOVE_WEAPON", "('ID_ANY_ANM',)");
    EXPECT_EQ(Step(a, "MS_LOCK_MOVE_WEAPON"), 0);
    EXPECT_EQ(Status(a) & MS_FAILED, BkUInt32(MS_FAILED));
    // The target was started and entered together with the aggregate, but the missing legs fail
    // the step before the target's turn, so it gets no Update.
    EXPECT_EQ(target->calls, (std::vector<std::string>{"Start", "Enter"}));

    GrActor* b = Character("b", {0, 0, 0});
    RecordingSkill* legs = RecordingSkill::InsertInto(b, "MS_STRAFE_LEFT_WEAPON");
    Add("b", "MS_LOCK_STRAFE_LEFT_WEAPON", "('ID_ANY_ANM',)");
    Script("skills.LockStrafeLeftWeapon(b, 1, 0, 0, 0, 0, 0, 300, 1000, 1.0)\n");
    EXPECT_EQ(Step(b, "MS_LOCK_STRAFE_LEFT_WEAPON"), 1);
    EXPECT_EQ(Status(b) & MS_FAILED, 0u);
    // The target is optional where the legs are not: the same steps reach the legs and the
    // aggregate keeps running without a failed bit.
    EXPECT_EQ(legs->calls, (std::vector<std::string>{"Start", "Enter", "Update"}));
}

TEST_F(LockSkills, TheLockedWaitEndsAfterItsTimeAndTheGenericWaitForwardsToTheTarget)
{
    // The legs of the locked wait with no time: running in the tick of its
    // Start, done at any later tick.
    GrActor* w = Character("w", {0, 0, 0});
    Add("w", "MS_WAIT_AGREGATE_LOCK_WEAPON", "('ID_ANY_ANM',)");
    Script("skills.WaitAgregateLockWeapon(w, 0.0)\n");
    // ChangeSkill is called directly so that the clock stands still. The end time equals the
    // present time, and the wait ends only when the clock is past it; 0.01 s later it is.
    EXPECT_EQ(SetOf(w)->ChangeSkill("MS_WAIT_AGREGATE_LOCK_WEAPON"), 1);
    EXPECT_EQ(Step(w, "MS_WAIT_AGREGATE_LOCK_WEAPON", 0.01f), 0);

    // KeGenericLockWait for 2.0 s: the first step after it returns 0 with the
    // succeeded bit and the target's running bit.
    GrActor* g = Character("g", {0, 0, 0});
    RecordingSkill* target = RecordingSkill::InsertInto(g, "MS_TARGET_WEAPON");
    Add("g", "MS_GENERIC_LOCK_WAIT_WEAPON", "('ID_ANY_ANM',)");
    Script("skills.KeGenericLockWait(g, 100, 0, 0, 2.0)\n");
    std::vector<BkInt32> results;
    // The first step starts the wait, so step five comes 4 * 0.5 = 2.0 s later, exactly on the
    // end, and still returns 1. Step six, at 2.5 s, returns 0.
    for (int k = 0; k < 6; ++k)
        results.push_back(Step(g, "MS_GENERIC_LOCK_WAIT_WEAPON", 0.5f));
    // Started at the first step: 2.0 s later it still waits, the step after ends.
    EXPECT_EQ(results, (std::vector<BkInt32>{1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(Status(g) & (MS_RUNNING | MS_SUCCEEDED), BkUInt32(MS_RUNNING | MS_SUCCEEDED));
    // Six updates for six steps: the target is still updated in the step that ends the wait, which
    // is why its running bit stands beside the succeeded one.
    EXPECT_EQ(target->calls, (std::vector<std::string>{"Start", "Enter", "Update", "Update", "Update", "Update",
                                                       "Update", "Update"}));

    // A wall lock wait entered again without parameters keeps its stale end.
    GrActor* h = Character("h", {0, 0, 0});
    RecordingSkill::InsertInto(h, "MS_TARGET_WEAPON");
    Add("h", "MS_WALL_LOCK_LEFT_WAIT_WEAPON", "('ID_ANY_ANM',)");
    // The time is written straight into the slot and flagged by hand, because the script functions
    // of the wall waits take no time and write nothing.
    SetOf(h)->m_parameters.numbers[0].real = 1.0f;
    SetOf(h)->m_status |= MS_PARAMETERS_CHANGED;
    EXPECT_EQ(Step(h, "MS_WALL_LOCK_LEFT_WAIT_WEAPON"), 1);
    // Two seconds pass while the skill is left, which puts the clock beyond the end set for 1.0 s.
    // No parameters are flagged before the next entry, so no new end is worked out and the first
    // step is already too late.
    Step(h, "MS_DO_NOTHING", 2.0f);
    EXPECT_EQ(Step(h, "MS_WALL_LOCK_LEFT_WAIT_WEAPON"), 0) << "the end of the earlier Start";
}

TEST_F(LockSkills, ChangeTargetTurnsAt360DegreesASecondAndEndsFacingTheTarget)
{
    GrActor* w = Character("w", {0, 0, 0});
    RecordingSkill* target = RecordingSkill::InsertInto(w, "MS_TARGET_WEAPON");
    Add("w", "MS_LOCK_CHANGE_TARGET_WEAPON", "('SLOW_POS', 'FAST_POS', 'SLOW_OTHER', 'FAST_OTHER')");
    // 90 degrees counter-clockwise: +x.
    Script("skills.LockChangeTargetWeapon(w, 0, 0, 0, 1000, 0, 0, 100, 1.0)\n");
    // At 360 degrees a second a frame of 1/30 s turns 12 degrees. Seven frames make 84, the eighth
    // turns only the 6 that are left, and the ninth finds nothing to turn and returns 0. Reaching
    // the heading and ending are therefore two separate steps.
    std::vector<float> turns;
    std::vector<BkInt32> results;
    float before = Heading(w);
    for (int k = 0; k < 9; ++k) {
        results.push_back(Step(w, "MS_LOCK_CHANGE_TARGET_WEAPON", 1.0f / 30.0f));
        turns.push_back(Heading(w) - before);
        before = Heading(w);
    }
    const std::vector<float> expected = {12, 12, 12, 12, 12, 12, 12, 6, 0};
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(turns[k], expected[k], 1e-3f) << k;
    EXPECT_EQ(results, (std::vector<BkInt32>{1, 1, 1, 1, 1, 1, 1, 1, 0}));
    // Nine updates for nine steps: the target skill is kept up to date during the turn and in the
    // final step too.
    EXPECT_EQ(std::count(target->calls.begin(), target->calls.end(), "Update"), 9);
    EXPECT_NEAR(Where(w).x, 0.0f, 1e-4f) << "turned in place";
}

TEST_F(LockSkills, TurnsEndOnTheAngleLeftNotOnAStepShorterThanATenthOfADegree)
{
    // Frames of 0.2 ms: 360 degrees a second turn 0.072 degree a step, yet
    // the turns go on until the target is within 0.1 degree.
    const struct {
        const char* skill;
        const char* configuration;
        const char* call;
    } turns[] = {
        {"MS_LOCK_CHANGE_TARGET_WEAPON", "('A', 'B', 'C', 'D')",
         "skills.LockChangeTargetWeapon(w, 0, 0, 0, 1000, 0, 0, 100, 1.0)\n"},
        {"MS_LOCK_BASIC_ROTATE_WEAPON", "('A', 'B')", "skills.LockBasicRotateWeapon(w, 1, 0, 0)\n"},
    };
    for (const auto& turn : turns) {
        const char* skill = turn.skill;
        SCOPED_TRACE(skill);
        GrActor* w = Character("w", {0, 0, 0});
        RecordingSkill::InsertInto(w, "MS_TARGET_WEAPON");
        Add("w", skill, turn.configuration);
        Script(turn.call);
        EXPECT_EQ(Step(w, skill, 0.0002f), 1);
        // One step is 360 * 0.0002 = 0.072 degrees, already below the 0.1 tolerance. A skill that
        // compared its step instead of the angle left would stop right here.
        EXPECT_NEAR(Heading(w), 0.072f, 1e-3f);
        int steps = 1;
        // The whole turn takes about 90 / 0.072 = 1250 steps, so the cap of 2000 leaves room and
        // still stops a turn that does not end.
        while (Step(w, skill, 0.0002f) == 1 && steps < 2000)
            ++steps;
        EXPECT_NEAR(Heading(w), 90.0f, 0.1f);
    }
}

TEST_F(LockSkills, ATargetOnTheSpotOrStraightAboveTurnsNothingAndGivesNoNaN)
{
    // In both calls the target has no horizontal distance from the character, so there is no
    // direction on the ground to turn to and normalising one would divide by zero.
    for (const char* call : {"skills.LockChangeTargetWeapon(w, 0, 0, 0, 0, 0, 0, 100, 1.0)\n",
                             "skills.LockChangeTargetWeapon(w, 0, 0, 0, 0, 500, 0, 100, 1.0)\n"}) {
        SCOPED_TRACE(call);
        GrActor* w = Character("w", {0, 0, 0});
        Add("w", "MS_LOCK_CHANGE_TARGET_WEAPON", "('A', 'B', 'C', 'D')");
        Script(call);
        EXPECT_EQ(Step(w, "MS_LOCK_CHANGE_TARGET_WEAPON"), 0);
        // This also catches a NaN, since a comparison with NaN is false and the check would fail.
        EXPECT_NEAR_V3D(Facing(w), 0, 0, 1, 1e-5f);
    }
}

TEST_F(LockSkills, TheWaitAdjustTurnsBackOnlyPastThirtyDegrees)
{
    struct Case {
        float off;  // degrees counter-clockwise of the facing
        bool turns;
    };
    // One case on each side of the 30 degree threshold, close enough that a wrong limit or a wrong
    // unit would flip one of them.
    for (const Case& c : {Case{29.0f, false}, Case{31.0f, true}}) {
        SCOPED_TRACE(c.off);
        GrActor* w = Character("w", {0, 0, 0});
        RecordingSkill::InsertInto(w, "MS_TARGET_WEAPON");
        Add("w", "MS_LOCK_WAIT_ADJUST_WEAPON", "('WAIT', 'TURN_POS', 'TURN_OTHER')");
        // The target is put 1000 away at the wanted angle from +z. For 31 degrees that is about x
        // = 515 and z = 857, counter-clockwise towards +x.
        const float r = c.off * 3.14159265f / 180.0f;
        Script(("skills.LockWaitAdjustWeapon(w, " + std::to_string(1000 * std::sin(r)) + ", 0, " +
                std::to_string(1000 * std::cos(r)) + ", 5.0)\n")
                   .c_str());
        // Ten steps of 0.05 s stay far below the 5.0 s of the wait, so every one must return 1,
        // whether the character is waiting or turning.
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(Step(w, "MS_LOCK_WAIT_ADJUST_WEAPON", 0.05f), 1);
        auto* skill = Find<LockWaitAdjustWeaponSkill>(w);
        // Past the threshold the turn covers the full 31 degrees to the target and does not stop
        // once it is back within 30.
        EXPECT_NEAR(Heading(w), c.turns ? c.off : 0.0f, 0.1f);
        EXPECT_EQ(skill->m_turning, 0) << "back to waiting once it faces the target";
        // Left and started again: a new end time, since Leave cleared it.
        const BkInt64 end = skill->m_end;
        Step(w, "MS_DO_NOTHING", 1.0f);
        EXPECT_EQ(skill->m_end, 0);
        // The new target lies straight ahead on +z and the call flags new parameters, so the
        // restart works out an end from the later clock.
        Script("skills.LockWaitAdjustWeapon(w, 0, 0, 1000, 5.0)\n");
        Step(w, "MS_LOCK_WAIT_ADJUST_WEAPON");
        EXPECT_GT(skill->m_end, end);
    }
}

TEST_F(LockSkills, TheStrafesAndBackPedalSetTheirDirectionsAndFacings)
{
    // Travel and facing are checked apart because these moves separate them: the back-pedal goes
    // along +z while facing -z, and a strafe looks at its point whatever way it goes.
    struct Case {
        const char* what;
        const char* skill;
        const char* call;
        kit::V3d moved;   // direction of travel after one step
        kit::V3d facing;
    };
    // The strafe calls take a direction, then a look-at point, then speed and distance. Several
    // cases leave a vector with no horizontal part, and each has its own fallback: a zero
    // direction uses the right axis, a vertical one uses +z, and a look-at point overhead gives a
    // facing of +x.
    const Case cases[] = {
        {"back-pedal", "MS_BACK_PEDAL_WEAPON", "skills.BackPedalWeapon(w, 0, 0, 1, 100, 1000)", {0, 0, 1},
         {0, 0, -1}},
        // The node's right axis is +x for a character facing +z (its left).
        {"left strafe, no direction: its right axis", "MS_STRAFE_LEFT_WEAPON",
         "skills.StrafeLeftWeapon(w, 0, 0, 0, 0, 0, 1000, 100, 1000)", {1, 0, 0}, {0, 0, 1}},
        {"right strafe, no direction: minus its right axis", "MS_STRAFE_RIGHT_WEAPON",
         "skills.StrafeRightWeapon(w, 0, 0, 0, 0, 0, 1000, 100, 1000)", {-1, 0, 0}, {0, 0, 1}},
        {"left strafe straight up: along +z", "MS_STRAFE_LEFT_WEAPON",
         "skills.StrafeLeftWeapon(w, 0, 5, 0, 1000, 0, 0, 100, 1000)", {0, 0, 1}, {1, 0, 0}},
        {"look-at point straight above: facing +x", "MS_STRAFE_RIGHT_WEAPON",
         "skills.StrafeRightWeapon(w, 0, 0, 1, 0, 500, 0, 100, 1000)", {0, 0, 1}, {1, 0, 0}},
        {"locked walk: the wanted direction as it is", "MS_MOVE_AGREGATE_LOCK_WEAPON",
         "skills.MoveAgregateLockWeapon(w, -1, 0, 0, 100, 1000)", {-1, 0, 0}, {-1, 0, 0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "w" + std::to_string(n++);
        GrActor* w = Character(name.c_str(), {0, 0, 0});
        // The calls in the table all name w, so that script variable is pointed at this case's own
        // character before they run.
        Script(("w = " + name + "\n").c_str());
        // The locked walk is configured with three animation names, the strafes and the back-pedal
        // with one.
        Add(name.c_str(), c.skill, std::string(c.skill) == "MS_MOVE_AGREGATE_LOCK_WEAPON" ? "('A', 'B', 'C')" : "('A',)");
        Script((std::string(c.call) + "\n").c_str());
        EXPECT_EQ(Step(w, c.skill, 0.1f), 1);
        const kit::V3d p = Where(w);
        // One step of 0.1 s at speed 100 covers 10, well short of the distance of 1000, so the
        // move is still running and the unit direction times 10 is the position.
        EXPECT_NEAR_V3D(p, c.moved.x * 10, 0, c.moved.z * 10, 1e-2f);
        EXPECT_NEAR_V3D(Facing(w), c.facing.x, c.facing.y, c.facing.z, 1e-4f);
    }
}

TEST_F(LockSkills, TheSimpleLockMovesGoBesideTowardsOrAwayFromTheTarget)
{
    // The flag chooses both the way to go and the animation: 1 plays the first configured name and
    // goes to +x or towards the target, 0 plays the second and goes the opposite way.
    struct Case {
        const char* what;
        const char* skill;
        kit::V3d target;
        int flag;
        kit::V3d way;
        const char* anim;
    };
    const Case cases[] = {
        {"strafe, flag 1", "MS_SIMPLE_STRAFE_LOCK_WEAPON", {0, 0, 1000}, 1, {1, 0, 0}, "FIRST"},
        {"strafe, flag 0", "MS_SIMPLE_STRAFE_LOCK_WEAPON", {0, 0, 1000}, 0, {-1, 0, 0}, "SECOND"},
        {"move, flag 1: towards", "MS_SIMPLE_LOCK_MOVE_WEAPON", {0, 0, 1000}, 1, {0, 0, 1}, "FIRST"},
        {"move, flag 0: away", "MS_SIMPLE_LOCK_MOVE_WEAPON", {0, 0, 1000}, 0, {0, 0, -1}, "SECOND"},
        // On the spot: its own facing stands for the direction to the target.
        {"strafe, target on the spot", "MS_SIMPLE_STRAFE_LOCK_WEAPON", {0, 0, 0}, 1, {1, 0, 0}, "FIRST"},
        {"move, target straight above", "MS_SIMPLE_LOCK_MOVE_WEAPON", {0, 800, 0}, 0, {0, 0, -1}, "SECOND"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "w" + std::to_string(n++);
        GrActor* w = Character(name.c_str(), {0, 0, 0});
        RecordingSkill* target = RecordingSkill::InsertInto(w, "MS_TARGET_WEAPON");
        Add(name.c_str(), c.skill, "('FIRST', 'SECOND')");
        char call[200];
        // For the first case this gives skills.SimpleLockStrafeWeapon(w0, 0, 0, 1000, 100, 50, 1,
        // 1). The last number is the flag from the table, and the 1 before it is the same in every
        // case.
        std::snprintf(call, sizeof call, "skills.%s(%s, %g, %g, %g, 100, 50, 1, %d)\n",
                      std::string(c.skill) == "MS_SIMPLE_LOCK_MOVE_WEAPON" ? "SimpleLockMoveWeapon"
                                                                           : "SimpleLockStrafeWeapon",
                      name.c_str(), c.target.x, c.target.y, c.target.z, c.flag);
        Script(call);
        std::vector<BkInt32> results;
        // Each step covers 10 of the 50, so five steps use up the distance and the sixth finds
        // none left and returns 0. The position below is thus exactly 50 along the way.
        for (int k = 0; k < 6; ++k)
            results.push_back(Step(w, c.skill, 0.1f));
        EXPECT_EQ(results, (std::vector<BkInt32>{1, 1, 1, 1, 1, 0})) << "50 at 100 a second";
        EXPECT_NEAR_V3D(Where(w), c.way.x * 50, 0, c.way.z * 50, 1e-2f);
        EXPECT_NEAR_V3D(Facing(w), 0, 0, 1, 1e-4f);  // it keeps facing the target
        // Both simple lock moves are moves to a point; the strafe is not the move.
        auto* skill = static_cast<NormalMoveToPointWeaponSkill*>(SetOf(w)->FindSkill(c.skill));
        EXPECT_EQ(skill->m_animName, c.anim);
        // The chosen animation must also stand in gait names 0 and 2, so the point move underneath
        // does not keep the name for the other flag there.
        EXPECT_EQ(skill->m_gaitNames[0], c.anim);
        EXPECT_EQ(skill->m_gaitNames[2], c.anim);
        EXPECT_EQ(target->calls.front(), "Start");
        // The target skill is updated in all six steps, the one that ends the move included.
        EXPECT_EQ(std::count(target->calls.begin(), target->calls.end(), "Update"), 6);
    }
}
