// The skill registry, the skill set's protocol and the skills' script side.
#include "greentest.h"
#include "materialstandin.h"
#include "skillstandin.h"

#include "grpython.h"
#include "grscripttables.h"
#include "grskillregistry.h"
#include "grskillset.h"
#include "grspy.h"
#include "grstatemachine.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One log shared by all recording skills, whichever set holds them, so the order of calls across
// two skills can be compared as one list. It outlives each test: the fixtures clear it in SetUp,
// and a test clears it again just before the steps it wants to compare.
std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

// Records its calls; runs for the number of updates its configuration gives
// ((n,), default 1) and then succeeds; a configuration of None is refused.
class RecordingSkill : public GrMSState {
public:
    using GrMSState::GrMSState;
    // The answer 0 refuses the skill, and the registry's CreateSkill then gives null. Any
    // configuration other than None is accepted: a null pointer or an empty tuple leaves m_length
    // at its default.
    BkInt32 Init(PyObject* configuration) override
    {
        if (configuration == Py_None)
            return 0;
        if (configuration && PyTuple_Check(configuration) && PyTuple_GET_SIZE(configuration) == 1)
            m_length = int(PyLong_AsLong(PyTuple_GET_ITEM(configuration, 0)));
        return 1;
    }
    // The name is logged before the hook runs, so whatever a hook triggers appears in the log
    // after the step that caused it. Enter and Leave keep the same order.
    void Start() override
    {
        Calls().push_back("start " + GetName());
        // Only Start resets the count. A skill that is entered again without a parameter change
        // goes on from where it stopped.
        m_steps = 0;
        Once(onStart);
    }
    void Enter() override
    {
        Calls().push_back("enter " + GetName());
        Once(onEnter);
    }
    void Leave() override
    {
        Calls().push_back("leave " + GetName());
        Once(onLeave);
    }
    BkInt32 Update() override
    {
        Calls().push_back("update " + GetName());
        // This hook replaces the counting: m_steps stays as it is and the hook's result is
        // returned unchanged. Unlike the other three hooks it stays set until a test removes it.
        if (onUpdate)
            return onUpdate(this);
        // The count is raised before the comparison. With length 1 the first update gives 1 < 1
        // and succeeds at once; with length 2 the first runs and the second succeeds. Later
        // updates succeed again, since the count only grows.
        return ++m_steps < m_length ? Running() : Succeeded();
    }
    // A skill built with a null actor answers 0 to everyone: a null argument fails the first test
    // and any other pointer differs from null.
    BkInt32 IsCompatible(GrActor* actor) override { return actor && actor == GetActor() ? 1 : 0; }
    // Lets an onUpdate hook, which is written outside the class, end its step through Failed with
    // an error code.
    BkInt32 Fail(BkInt32 code) { return Failed(code); }

    // The hooks are plain function pointers, so a lambda stored here cannot capture. It reaches
    // the set and the actor through self, and other data through static variables.
    BkInt32 (*onUpdate)(RecordingSkill* self) = nullptr;
    // Run once, by the next Start, Enter or Leave.
    void (*onStart)(RecordingSkill* self) = nullptr;
    void (*onEnter)(RecordingSkill* self) = nullptr;
    void (*onLeave)(RecordingSkill* self) = nullptr;
    int m_length = 1;
    int m_steps = 0;

private:
    // Takes the member by reference and clears it before the call. A hook that changes skills may
    // come back to the same step of this skill, and would otherwise run again inside itself.
    void Once(void (*&hook)(RecordingSkill*))
    {
        if (auto* run = hook) {
            hook = nullptr;
            run(this);
        }
    }
};

// Adds nothing but a type of its own. It is registered under an ID with the top bit set, which
// scripts read as a negative number.
class OtherRecordingSkill : public RecordingSkill {
    using RecordingSkill::RecordingSkill;
};

// On a wrong argument PyArg_ParseTuple has already set the Python exception, and returning null
// passes it on to the script.
PyObject* TestSpy(PyObject*, PyObject* args)
{
    int x = 0;
    if (!PyArg_ParseTuple(args, "i:TestSpy", &x))
        return nullptr;
    return PyLong_FromLong(2 * x);
}

// Registered with a null description, so that the method table and the script's __doc__ can be
// checked for that case.
PyObject* UndocumentedSpy(PyObject*, PyObject*) { Py_RETURN_NONE; }

// A Python expression and the exact text its value must have under repr, so one row can check
// several values as a tuple.
struct Case {
    const char* expression;
    const char* repr;
};

}  // namespace

// An actor class of the factory, for `actors_type`.
class TestKindActor : public skilltest::SkillActor {
public:
    static const BkInt32 s_kind;
};
GR_REGISTER_ACTOR_CLASS(TestKindActor)
GR_REGISTER_STATE_CONSTANT(TestHero, "HEROSTATE_TEST", 0x42)

GR_REGISTER_SKILL(RecordingSkill, 0x7E57, "MS_TEST_RECORD")
GR_REGISTER_SKILL(OtherRecordingSkill, 0xC0CAC01A, "MS_TEST_OTHER")
GR_REGISTER_SPY_FUNCTION(TestSpy, "TestSpy", "doubles a number")
GR_REGISTER_SPY_FUNCTION(UndocumentedSpy, "UndocumentedSpy", nullptr)
GR_REGISTER_SKILL_CONSTANT(TestFailed, "MS_ERROR_TEST_FAILED", 2)

namespace {

// A skill set on an actor outside any stage.
struct SkillSet : testing::Test {
    // The fixture holds one counted reference to the actor. The set is reached through the actor
    // and is not counted here, so it must not be used once the actor has gone.
    skilltest::SkillActor* actor = nullptr;
    GrSkillSet* set = nullptr;
    void SetUp() override
    {
        Calls().clear();
        actor = new skilltest::SkillActor();
        BkRefCounted::AddRef(actor);
        set = actor->GetSkillSet();
    }
    // A test that lets the actor go by itself sets the pointer to null first; releasing it here as
    // well would drop a reference the fixture no longer has.
    void TearDown() override
    {
        if (actor)
            BkRefCounted::Release(actor);
    }
    // The name is set before the insertion because the set looks skills up by name. The returned
    // pointer is for setting hooks and lengths; the tests do not release it.
    RecordingSkill* Add(const char* name, int length = 1)
    {
        auto* skill = new RecordingSkill(actor);
        skill->SetName(name);
        skill->m_length = length;
        set->InsertSkill(skill);
        return skill;
    }
};

TEST_F(SkillSet, AFreshSetIdlesOnTheSameDoNothingSkill)
{
    EXPECT_EQ(set->GetCurrent(), set->GetPrevious());
    EXPECT_EQ(set->GetCurrent()->GetName(), "MS_DO_NOTHING");
    EXPECT_EQ(set->m_status, BkUInt32(MS_REPORT_INVALID_NAMES));
    EXPECT_EQ(set->ChangeSkill("MS_DO_NOTHING"), 1);
    // The whole word is compared, so this also shows that MS_SWITCHED stays down when the current
    // skill is asked for again.
    EXPECT_EQ(set->m_status, BkUInt32(MS_REPORT_INVALID_NAMES | MS_RUNNING)) << "no switch, the idle skill runs";
}

TEST_F(SkillSet, ChangeSkillCallsLeaveStartEnterUpdateInThatOrder)
{
    // Length 3 keeps both skills running through all six rows. A counts 1 and 2, is started again
    // and counts 1, and reaches 2 on its return in the last row; B counts 1 and 2. No row reaches
    // 3, so each answer is 1.
    Add("A", 3);
    Add("B", 3);
    // The rows depend on their order: each one begins with the current skill that the row before
    // it left.
    struct Step {
        const char* name;
        bool setParameter;
        std::vector<std::string> calls;
        BkUInt32 switched;
    } steps[] = {
        {"A", false, {"enter A", "update A"}, MS_SWITCHED},
        {"A", false, {"update A"}, 0},
        {"A", true, {"start A", "update A"}, 0},          // restarted without Enter
        {"B", true, {"leave A", "start B", "enter B", "update B"}, MS_SWITCHED},
        {"B", false, {"update B"}, 0},
        {"A", false, {"leave B", "enter A", "update A"}, MS_SWITCHED},
    };
    for (const Step& step : steps) {
        Calls().clear();
        // The same number is written in both rows that set it, and Start follows both times:
        // writing a parameter counts as a change even when the value is equal.
        if (step.setParameter)
            SetSkillFloat0(actor, 1.0f);
        EXPECT_EQ(set->ChangeSkill(step.name), 1) << step.name;
        EXPECT_EQ(Calls(), step.calls) << step.name;
        EXPECT_EQ(set->m_status & MS_SWITCHED, step.switched) << step.name;
        // The bit is used up within the change that saw it, otherwise the next frame would start
        // the skill again.
        EXPECT_EQ(set->m_status & MS_PARAMETERS_CHANGED, 0u);
    }
    EXPECT_EQ(set->GetPrevious()->GetName(), "B");
}

TEST_F(SkillSet, StatusBitsAndTheErrorCode)
{
    // With length 1 the first update already succeeds, so ChangeSkill answers 0.
    RecordingSkill* a = Add("A", 1);
    EXPECT_EQ(set->ChangeSkill("A"), 0);
    EXPECT_EQ(set->m_status & (MS_RUNNING | MS_SUCCEEDED | MS_FAILED), BkUInt32(MS_SUCCEEDED));
    EXPECT_EQ(set->m_status & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED)) << "stays until the next change";
    // ChangeSkill answers 0 for a failure just as for a success. Only the status bits and m_error
    // tell the two apart.
    a->onUpdate = [](RecordingSkill* self) { return self->Fail(3); };
    EXPECT_EQ(set->ChangeSkill("A"), 0);
    EXPECT_EQ(set->m_status & (MS_RUNNING | MS_SUCCEEDED | MS_FAILED), BkUInt32(MS_FAILED));
    EXPECT_EQ(set->m_error, 3);
    a->onUpdate = nullptr;
    // The first update left the count at 1 and the failing hook did not touch it, so the next
    // update compares 2 < 5 and the skill runs.
    a->m_length = 5;
    EXPECT_EQ(set->ChangeSkill("A"), 1);
    EXPECT_EQ(set->m_error, 0) << "cleared before each update";
    EXPECT_EQ(set->m_status & (MS_RUNNING | MS_SUCCEEDED | MS_FAILED), BkUInt32(MS_RUNNING));
}

TEST_F(SkillSet, AnUnknownNameFallsBackToDoNothing)
{
    Add("A", 5);
    set->ChangeSkill("A");
    Calls().clear();
    std::string out = CaptureOut([&] { EXPECT_EQ(set->ChangeSkill("MS_NOPE"), 1) << "the idle skill runs"; });
    EXPECT_EQ(out, "Invalid state name : MS_NOPE\n");
    // The idle skill is not a recording one, so A's Leave is the only entry although the idle
    // skill was updated as well.
    EXPECT_EQ(Calls(), std::vector<std::string>{"leave A"});
    EXPECT_EQ(set->GetCurrent()->GetName(), "MS_DO_NOTHING");
    EXPECT_NE(set->m_status & MS_INVALID_NAME, 0u);
    set->ChangeSkill("A");
    EXPECT_NE(set->m_status & MS_INVALID_NAME, 0u) << "only the caller clears it";
    // This bit governs only the message on the output, whereas MS_INVALID_NAME records that a name
    // was not found.
    set->m_status &= ~BkUInt32(MS_REPORT_INVALID_NAMES);
    out = CaptureOut([&] { set->ChangeSkill("MS_NOPE"); });
    EXPECT_EQ(out, "") << "reports stop with bit 0x100";
}

TEST_F(SkillSet, EachParameterChangeStartsTheSkillOnce)
{
    // Length 100 keeps A from finishing, so the log shows nothing but the effect of the parameter
    // changes.
    Add("A", 100);
    set->ChangeSkill("A");
    const float axis[3] = {0, 1, 0};
    // The change is kept as one status bit, not as a count, so several setters of different kinds
    // between two frames lead to a single Start.
    SetSkillFloat0(actor, 2.0f);
    SetSkillVector0(actor, axis);
    SetSkillString3(actor, "walk");
    SetSkillValue2(actor, intptr_t(7));
    set->AddLine("MS_CAMERA_DIALOG");
    EXPECT_EQ(set->Contains("MS_CAMERA_DIALOG"), 1);
    Calls().clear();
    // The first call finds the bit up and starts A again; the second finds it down and only
    // updates.
    set->ChangeSkill("A");
    set->ChangeSkill("A");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"start A", "update A", "update A"}));
    EXPECT_EQ(set->Contains("MS_CAMERA_DIALOG"), 0) << "the name list is emptied after Start";
    // The numbers, vectors, strings and values stay after Start, unlike the name list, so a skill
    // can go on reading them in later updates.
    const GrSkillParameters& p = set->m_parameters;
    EXPECT_EQ(p.numbers[0].real, 2.0f);
    EXPECT_EQ(p.vectors[0][1], 1.0f);
    EXPECT_EQ(p.strings[3], "walk");
    EXPECT_EQ(p.values[2].word, 7);
    EXPECT_EQ(GetSkillString0(actor), "");
}

TEST_F(SkillSet, InsertionMessagesAndDuplicates)
{
    RecordingSkill* first = Add("A");
    auto* second = new RecordingSkill(actor);
    second->SetName("A");
    // The result is the skill that was passed in even though the name was taken. A caller that
    // needs to know which skill the set holds must ask FindSkill.
    std::string out = CaptureOut([&] { EXPECT_EQ(set->InsertSkill(second), second); });
    EXPECT_EQ(out, "ERROR: Skill Name already defined\n");
    EXPECT_EQ(set->FindSkill("A"), first) << "the stored skill stays";
    // Without an actor this skill answers 0 to IsCompatible. That leads to a message only, not to
    // a refusal.
    auto* stray = new RecordingSkill(nullptr);
    stray->SetName("C");
    out = CaptureOut([&] { set->InsertSkill(stray); });
    EXPECT_EQ(out, "Trying to insert  a skill that is incompatible with actor type\n");
    EXPECT_EQ(set->FindSkill("C"), stray) << "inserted all the same";
}

// Skills that change their own set, and an actor that goes during its own step.
TEST_F(SkillSet, StepsThatChangeTheirOwnSet)
{
    RecordingSkill* a = Add("A", 100);
    Add("B", 100);
    Add("C", 100);
    // A is in the middle of its update while the set moves on twice: after the change to B it is
    // the previous skill, after the change to C it is neither. The outer ChangeSkill still has to
    // come back through A's Update and must not put A back as the current skill.
    a->onUpdate = [](RecordingSkill* self) {
        GrSkillSet* s = self->GetSkillSet();
        s->ChangeSkill("B");
        s->ChangeSkill("C");  // A is neither current nor previous any more
        return BkInt32(1);
    };
    EXPECT_EQ(set->ChangeSkill("A"), 1);
    EXPECT_EQ(set->GetCurrent()->GetName(), "C");

    // The actor's last reference goes inside its skill's update.
    static skilltest::SkillActor* dying = nullptr;
    // A static variable, because the hook below cannot capture the fixture's pointer.
    dying = actor;
    // The hook drops the fixture's reference, so TearDown must find null here.
    actor = nullptr;
    auto* c = static_cast<RecordingSkill*>(set->FindSkill("C"));
    // The release ends the actor while C's Update is still on the stack. C hears Leave during that
    // release, which puts "leave C" after "update C" in the log, and must stay valid until its
    // hook returns. The answer 7 is one the protocol does not otherwise give here, so it shows
    // both that the actor pointer was cleared and that the result came through.
    c->onUpdate = [](RecordingSkill* self) {
        BkRefCounted::Release(dying);
        return BkInt32(self->GetActor() == nullptr ? 7 : 1);
    };
    Calls().clear();
    EXPECT_EQ(set->ChangeSkill("C"), 7) << "the skill forgot its gone actor";
    EXPECT_EQ(Calls(), (std::vector<std::string>{"update C", "leave C"}));
}

TEST_F(SkillSet, AChangeFromInsideLeaveStartOrEnterIsTheOneThatCounts)
{
    // A's Leave, B's Start or B's Enter changes to C while A changes to B:
    // the nested change runs the protocol for C once, and the outer one
    // answers its result and runs no step of its own after it.
    auto toC = [](RecordingSkill* self) { self->GetSkillSet()->ChangeSkill("C"); };
    // In the "leave" row B is left without having been entered: it is already the current skill
    // when A's Leave runs, so the nested change to C has to leave it.
    const struct {
        const char* where;
        bool parametersChanged;
        std::vector<std::string> calls;
    } cases[] = {
        {"leave", false, {"leave A", "leave B", "enter C", "update C"}},
        {"start", true, {"leave A", "start B", "leave B", "start C", "enter C", "update C"}},
        {"enter", false, {"leave A", "enter B", "leave B", "enter C", "update C"}},
    };
    for (const auto& c : cases) {
        // Each case needs a new actor and set. This pair releases the actor made by the last
        // SetUp, and the framework's own TearDown releases the one made in the last round.
        TearDown();
        SetUp();
        RecordingSkill* a = Add("A", 100);
        RecordingSkill* b = Add("B", 100);
        Add("C", 1);  // succeeds at its first update: the answer is 0
        // A becomes current before the hooks are set, so this change cannot use one up.
        set->ChangeSkill("A");
        Calls().clear();
        // Comparing with a std::string compares the text; two char pointers would be compared by
        // address.
        if (c.where == std::string("leave"))
            a->onLeave = toC;
        else if (c.where == std::string("start"))
            b->onStart = toC;
        else
            b->onEnter = toC;
        // B's Start runs only with this bit up. The bit is still up while Start runs, so the
        // nested change calls C's Start too, and it must be down once the outer change has
        // returned.
        if (c.parametersChanged)
            set->m_status |= MS_PARAMETERS_CHANGED;
        // B has length 100 and would answer 1, so a 0 can only have come from C.
        EXPECT_EQ(set->ChangeSkill("B"), 0) << c.where << ": C's answer";
        EXPECT_EQ(Calls(), c.calls) << c.where;
        EXPECT_EQ(set->GetCurrent()->GetName(), "C") << c.where;
        EXPECT_EQ(set->GetPrevious()->GetName(), "B") << c.where;
        EXPECT_NE(set->m_status & MS_SUCCEEDED, 0u) << c.where << ": C's status stands";
        EXPECT_EQ(set->m_status & MS_PARAMETERS_CHANGED, 0u) << c.where;
        // The next frame runs C alone.
        Calls().clear();
        // No Leave, Start or Enter may be left over from the interrupted change to B.
        set->ChangeSkill("C");
        EXPECT_EQ(Calls(), std::vector<std::string>{"update C"}) << c.where;
    }
}

// The registry outside a stage: the lists and the method table.
struct Registry : testing::Test {
    // There is one registry for the whole program, so whatever a test leaves in it is seen by the
    // next test.
    GrSkillRegistry* registry = GrSkillRegistry::Instance();
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running on top of foreign entries.
        ASSERT_EQ(registry->SkillCount(), 0u) << "no stage is open";
        registry->RegistrationList().CallAll();
    }
    // Without this the next CallAll would find the skill IDs taken, which ends the program.
    void TearDown() override { registry->ClearSkills(); }
};

TEST_F(Registry, LookupsAndTheirMessages)
{
    EXPECT_EQ(registry->GetSkillIdByName("MS_TEST_RECORD"), 0x7E57u);
    EXPECT_EQ(*registry->GetSkillNameById(0xC0CAC01A), "MS_TEST_OTHER");
    EXPECT_EQ(*registry->GetSkillNameById(0x1751), "MS_DOF_TRANSLATE");
    // The messages carry no line break, so the three calls give one run-on text. Its endings
    // "name", "id" and "number" tell which lookup failed.
    std::string out = CaptureOut([&] {
        EXPECT_EQ(registry->GetSkillIdByName("MS_SUCCEEDED"), 0u) << "status constants are not skills";
        EXPECT_EQ(registry->GetSkillNameById(0x1234), nullptr);
        EXPECT_EQ(registry->CreateSkill(0x1234, nullptr, nullptr), nullptr);
    });
    EXPECT_EQ(out, "No skill correspond to this Id nameNo skill correspond to this Id id"
                   "No skill correspond to this Id number");
    // The ID is known here, but RecordingSkill::Init refuses None. Null therefore has two causes,
    // and only the unknown ID prints a message.
    out = CaptureOut([&] { EXPECT_EQ(registry->CreateSkill(0x7E57, nullptr, Py_None), nullptr); });
    EXPECT_EQ(out, "") << "a refused configuration prints nothing";
}

TEST_F(Registry, TheMethodTableHasEveryFunctionOnceInNameOrder)
{
    // The count is read first because BuildMethodTable takes the functions out of the registry.
    const size_t functions = registry->SpyFunctionCount();
    std::shared_ptr<GrMethodTable> table = registry->BuildMethodTable();
    EXPECT_EQ(registry->SpyFunctionCount(), 0u);
    // An ASSERT, since the loops below index the entries by this count.
    ASSERT_EQ(table->FunctionCount(), functions);
    const PyMethodDef* entries = table->Entries();
    // Strictly less for each neighbouring pair proves both the order and that no name comes twice.
    for (size_t i = 1; i < functions; ++i)
        EXPECT_LT(std::string(entries[i - 1].ml_name), std::string(entries[i].ml_name));
    // Python finds the end of a method table by an entry whose name is null.
    EXPECT_EQ(entries[functions].ml_name, nullptr);
    EXPECT_EQ(entries[functions].ml_meth, nullptr);
    for (size_t i = 0; i < functions; ++i) {
        const std::string name = entries[i].ml_name;
        EXPECT_EQ(entries[i].ml_flags, METH_VARARGS);
        // A null description stays null and reads as None in Python. It is not replaced by the
        // text that DofTranslate carries.
        if (name == "UndocumentedSpy") {
            EXPECT_EQ(entries[i].ml_doc, nullptr);
        } else if (name == "DofTranslate") {
            EXPECT_STREQ(entries[i].ml_doc, "This function is not documented");
        } else if (name == "GrWastingTime") {
            EXPECT_STREQ(entries[i].ml_doc, " {time} : actor waste time");
        }
    }
    EXPECT_EQ(registry->BuildMethodTable()->FunctionCount(), 0u) << "a second build has only the end entry";
}

TEST(LogicalMaterials, SlotsAreCheckedAndOwned)
{
    // Counts its own destruction in the test's variable, which shows who deletes a handler and
    // when.
    struct Handler : materialtest::SilentMaterial {
        int* deaths;
        explicit Handler(int* d) : deaths(d) {}
        ~Handler() override { ++*deaths; }
    };
    int deaths = 0;
    auto* table = new GrLogicalMaterialTable();
    auto* kept = new Handler(&deaths);
    EXPECT_EQ(table->Register(5, kept), 1);
    std::string out = CaptureOut([&] {
        // Register takes ownership even when it answers 0: the refused handler is deleted inside
        // the call, so the caller must not touch it afterwards.
        EXPECT_EQ(table->Register(5, new Handler(&deaths)), 0);
        EXPECT_EQ(table->Register(256, new Handler(&deaths)), 0);
        EXPECT_EQ(table->Register(-1, new Handler(&deaths)), 0);
    });
    EXPECT_EQ(out, "Error when trying to register  logical material \n slot 5 is not empty\n"
                   "Error when trying to register logical material \n slot 256 does not exist\n"
                   "Error when trying to register logical material \n slot -1 does not exist\n");
    EXPECT_EQ(deaths, 3) << "refused handlers are not leaked";
    EXPECT_EQ(table->Get(5), kept);
    // Clear deletes the handler in slot 5 but keeps the slots, so the same number can be
    // registered again.
    table->Clear();
    EXPECT_EQ(table->Get(5), nullptr);
    EXPECT_EQ(table->Register(5, new Handler(&deaths)), 1) << "the slots stay";
    delete table;
    // Three refused handlers, one deleted by Clear and one deleted with the table make five.
    EXPECT_EQ(deaths, 5);
}

using RegistryDeathTest = Registry;

// EXPECT_EXIT runs each statement in a child process, so the failing calls leave this process and
// its registry as they were.
TEST_F(RegistryDeathTest, ConflictingRegistrationsEndTheProgram)
{
    // The list run twice without a clean-up: the first skill finds its ID taken.
    EXPECT_EXIT(registry->RegistrationList().CallAll(), testing::ExitedWithCode(1),
                "You have 2 skills with similar ID");
    // GetSkillIdByName answers 0 for an unknown name, so a skill with ID 0 could not be told from
    // a missing one.
    EXPECT_EXIT(registry->RegisterSkill(0, "MS_ZERO", nullptr, __FILE__, __LINE__), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(registry->RegisterSkill(0x7E57, "MS_AGAIN", nullptr, __FILE__, __LINE__),
                testing::ExitedWithCode(1), "You have 2 skills with similar ID");
    // A spy function whose name is taken ends the program with the same text as a skill whose ID
    // is taken.
    EXPECT_EXIT(registry->RegisterSpyFunction(TestSpy, "TestSpy", nullptr, __FILE__, __LINE__),
                testing::ExitedWithCode(1), "You have 2 skills with similar ID");
}

TEST_F(Registry, ASecondNameUnderAnotherIdIsReachableByIdOnly)
{
    // Only the ID has to be unique. A repeated name is accepted under a new ID, and the lookup by
    // name keeps the first one.
    registry->RegisterSkill(0x7E59, "MS_TEST_RECORD", nullptr, __FILE__, __LINE__);
    EXPECT_EQ(registry->GetSkillIdByName("MS_TEST_RECORD"), 0x7E57u);
    EXPECT_EQ(*registry->GetSkillNameById(0x7E59), "MS_TEST_RECORD");
}

// The skills' script side, in a stage.
struct SkillScripts : testing::Test {
    skilltest::SkillActor* actor = nullptr;
    void SetUp() override
    {
        Calls().clear();
        StartBareStage();
        actor = new skilltest::SkillActor();
        BkRefCounted::AddRef(actor);
        // The objects are instances of a script class because the link to an actor needs a place
        // on the object. Only guard is linked; stranger stays without an actor.
        Script("import skills, event, family, states, actors_type, resource\n"
               "class Guard: pass\n"
               "guard = Guard()\n"
               "stranger = Guard()\n");
        ASSERT_EQ(GrLinkScriptObject(MainObject("guard"), actor), 1);
    }
    void TearDown() override
    {
        BkRefCounted::Release(actor);
        // Closes the stage, so that the Registry tests find no skills left over.
        GrSpy::GetInstance()->Shutdown();
    }
};

TEST_F(SkillScripts, TheSystemModulesAndTheirConstants)
{
    // The numbers follow from the registrations above: 0x7E57 is 32343, 0x42 is 66, and 0xC0CAC01A
    // is 3234512922, which less 2^32 gives -1060454374. The row on resource checks that the
    // stage's module is found under that name and not the one of Python's standard library, which
    // has getrusage.
    const Case cases[] = {
        {"skills.MS_SUCCEEDED, skills.MS_FAILED", "(2, 8)"},
        {"skills.MS_TEST_RECORD, skills.MS_DOF_TRANSLATE, skills.MS_ERROR_TEST_FAILED", "(32343, 5969, 2)"},
        {"skills.MS_TEST_OTHER", "-1060454374"},  // exported as a signed 32-bit value
        {"skills.TestSpy(21), skills.TestSpy.__doc__, skills.UndocumentedSpy.__doc__", "(42, 'doubles a number', None)"},
        {"event.hit, event.fell, event.timer4, event.contextNeutralise", "(10, 6, 259, 515)"},
        {"len(vars(event)) - len([n for n in vars(event) if n.startswith('__')]), 9 in vars(event).values()",
         "(20, False)"},
        {"family.UndefinedFamily, family.HeroFamily, family.HeroEnemyFamily, family.HeroWeaponFamily",
         "(0, 1, 4, 16)"},
        {"states.HEROSTATE_TEST", "66"},
        {"actors_type.TestKindActor > 0", "True"},
        {"resource is __import__('sys').modules['resource'], hasattr(resource, 'getrusage')", "(True, False)"},
        {"type(__import__('sys').modules['location']).__name__", "'module'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Repr(c.expression), c.repr) << c.expression;
    EXPECT_NE(GrSpy::GetInstance()->GetSkillsModule(), nullptr);
    // PyImport_AddModule gives the module already listed under the name, so equal pointers mean
    // that scripts import the very same object.
    EXPECT_EQ(GrSpy::GetInstance()->GetStatesModule(), PyImport_AddModule("states"));
}

TEST_F(SkillScripts, ARegisteredSkillDrivenFromAScript)
{
    // The tuple (2,) reaches Init and sets the length to 2: the first loop runs (1), the second
    // succeeds (0). No parameter is set, so the log holds no Start.
    Script("skills.NewAddSkill(guard, skills.MS_TEST_RECORD, (2,))\n"
           "steps = [skills.LoopSkill(guard, skills.MS_TEST_RECORD) for i in range(2)]\n"
           "status = skills.GetSkillStatus(guard)\n");
    EXPECT_EQ(Repr("steps, status & 0x2, skills.GetSkillError(guard)"), "([1, 0], 2, 0)");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"enter MS_TEST_RECORD", "update MS_TEST_RECORD",
                                                 "update MS_TEST_RECORD"}));
    EXPECT_EQ(ErrorOf("skills.NewAddSkill(guard, skills.MS_TEST_RECORD, ())"),
              "TypeError: ERROR :Trying to register 2 times the same skill");
    EXPECT_EQ(ErrorOf("skills.NewAddSkill(stranger, skills.MS_TEST_RECORD, ())"),
              "TypeError: This object is not an actor");
    EXPECT_EQ(ErrorOf("skills.GrWastingTime(stranger, 1.0)"), "TypeError: This object is not an actor");
    EXPECT_EQ(ErrorOf("skills.GrNothingToDo(42)"), "TypeError: This object is not an actor");
    // rfind from position 0 matches only at the beginning, so this checks the exception's type and
    // leaves its wording open.
    EXPECT_EQ(ErrorOf("skills.DofTranslate(guard, 1, 2)").rfind("TypeError: ", 0), 0u);
    // A skill the actor does not have ends at once as a success.
    EXPECT_EQ(Repr("skills.LoopSkill(guard, skills.MS_TEST_OTHER), skills.GetSkillStatus(guard) & 0x82"), "(0, 2)");
}

TEST_F(SkillScripts, ADeadActorIsNoActor)
{
    auto* other = new skilltest::SkillActor();
    BkRefCounted::AddRef(other);
    ASSERT_EQ(GrLinkScriptObject(MainObject("stranger"), other), 1);
    // 256 is 0x100, the status of a fresh set with only its message bit up.
    EXPECT_EQ(Repr("skills.GetSkillStatus(stranger)"), "256");
    // The script object lives on after its actor. The link must not lead to the dead actor, and
    // the object counts as unlinked again.
    BkRefCounted::Release(other);
    EXPECT_EQ(ErrorOf("skills.GetSkillStatus(stranger)"), "TypeError: This object is not an actor");
    // With empty __slots__ an instance has no attribute dictionary, so it cannot take the link:
    // the call answers 0 and leaves a Python exception for TakeError to fetch.
    Script("class Slotted:\n    __slots__ = ()\nslotted = Slotted()\n");
    EXPECT_EQ(GrLinkScriptObject(MainObject("slotted"), actor), 0);
    EXPECT_EQ(TakeError().rfind("TypeError: ", 0), 0u);
}

// The method table of one stage stays valid for its functions after the
// stage ends, while the next stage builds its own.
TEST_F(SkillScripts, MethodTablesOfEarlierStagesLiveAsLongAsTheirFunctions)
{
    // The os module outlives the stage, so it keeps the function object alive across Shutdown.
    // Such an object points into its method table and holds no copy, so a table freed with its
    // stage would leave it dangling.
    Script("import os\nos.kept_spy = skills.TestSpy\n");
    GrSpy::GetInstance()->Shutdown();
    EXPECT_EQ(GrSkillRegistry::Instance()->GetMethodTable(), nullptr);
    StartBareStage();
    // The call uses the function pointer and __name__ uses the name, both read from the earlier
    // stage's table.
    EXPECT_EQ(Repr("__import__('os').kept_spy(5), __import__('os').kept_spy.__name__"), "(10, 'TestSpy')");
    EXPECT_EQ(Repr("__import__('skills').TestSpy(6)"), "12");
    // Drops the last hold on the old function, so nothing of this test stays behind in os.
    Script("del __import__('os').kept_spy\n");
}

}  // namespace
