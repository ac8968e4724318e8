// The crate skills driven as the hero's crate states drive them: the snap in
// front of a crate face, and the push and pull walks that take their move
// when entered; their registration and script functions; the registration
// of the ladder and posture skills.
#include "skillworld.h"

#include "kenormalpreparepushpull.h"
#include "kenormalpullbox.h"
#include "kenormalpushbox.h"

#include "grskillset.h"

#include <cmath>
#include <string>

namespace {

// Drives the prepare, push and pull skills directly through their parameter slots, so that each
// walk can be checked frame by frame without the hero's states. A test adds a skill to a character
// by script, fills the vector and number slots, then steps the skill until it returns 0 and reads
// the place, facing and status. Slots have to be filled before the skill is entered, because the
// move is taken then; going through MS_DO_NOTHING makes the next step an entry again.
struct CrateSkills : skillworld::SkillWorld {
    GrSkillSet* SetOf(GrActor* actor) { return actor->GetSkillSet(); }
    // The configuration is pasted into the script as source text, so it must be a Python tuple
    // literal; the default is the empty tuple.
    void Add(const char* actor, const char* skill, const char* configuration = "()")
    {
        Script((std::string("skills.NewAddSkill(") + actor + ", skills." + skill + ", " + configuration + ")\n")
                   .c_str());
    }
    // The slots the hero's crate states write.
    static void Write(GrActor* actor, BkInt32 slot, const kit::V3d& v)
    {
        // The slot is written one component at a time, part 0 being x, 1 y and 2 z.
        for (BkInt32 k = 0; k < 3; ++k)
            KeSetSkillVectorPart(actor, slot, k, k == 0 ? v.x : k == 1 ? v.y : v.z);
    }
};

}  // namespace

TEST_F(CrateSkills, TheTraversalUnitsRegisterTheirSkillsCodesAndFunctions)
{
    // Values are compared as Python prints them, which is why the documentation strings carry
    // their inner quotes.
    const std::pair<const char*, const char*> constants[] = {
        {"skills.MS_NORMAL_PREPARE_PUSH_PULL", "1181697"},
        {"skills.MS_NORMAL_PUSH_BOX", "126800"},
        {"skills.MS_NORMAL_PULL_BOX", "192337"},
        {"skills.MS_ERROR_NORMAL_PREPARE_PUSH_PULL_NO_PLACE", "2"},
        {"skills.NormalPreparePushPull.__doc__", "'This function is not documented'"},
        {"skills.NormalPushBox.__doc__", "'This function is not documented'"},
        {"skills.NormalPullBox.__doc__", "'This function is not documented'"},
        {"skills.MS_START_CLIMB_LADDER", "126633"},
        {"skills.MS_START_GO_DOWN_LADDER", "126889"},
        {"skills.MS_LADDER_BOTTOM_QUIT", "12192539"},
        {"skills.MS_LADDER_TOP_QUIT", "762046"},
        {"skills.MS_LADDER_WAIT", "133120"},
        {"skills.MS_LADDER_CLIMB", "12192683"},
        {"skills.MS_LADDER_GO_DOWN", "12454827"},
        {"skills.MS_ERROR_LADDER_SKILL_PLAYANIM_INVALID", "2"},
        {"skills.MS_ERROR_LADDER_CLIMB_TOP_REACH", "2"},
        {"skills.MS_ERROR_LADDER_GO_DOWN_BOTTOM_REACH", "2"},
        {"skills.LadderWait.__doc__", "'This function is not documented'"},
        {"skills.MS_CROUCH", "49338"},
        {"skills.MS_RAISE", "49339"},
        {"skills.MS_STAND_CROUCHED", "49340"},
        {"skills.MS_CHARACTER_CODEPANEL", "11321566"},
    };
    for (const auto& [expression, value] : constants)
        EXPECT_EQ(Repr(expression), value) << expression;
}

// Checks the exact message of each refusal first, then that the refused calls left neither a skill
// nor a changed parameter behind.
TEST_F(CrateSkills, BadConfigurationsAndCallsRaiseAndWriteNothing)
{
    GrActor* w = Character("w", {0, 0, 0});
    // A script function counts the actor among its arguments, so (w, 1.0) is 2 given; a
    // configuration counts only the tuple's items. Some parsers report a name that differs from
    // the skill's: MS_LADDER_TOP_QUIT answers as LadderBottomQuitInit, and MS_RAISE as
    // KeCrouchMSState.
    const std::pair<const char*, const char*> cases[] = {
        {"skills.NewAddSkill(w, skills.MS_NORMAL_PUSH_BOX, ('WALK',))",
         "TypeError: NormalPushBoxInit() takes exactly 3 arguments (1 given)"},
        {"skills.NewAddSkill(w, skills.MS_NORMAL_PULL_BOX, 'WALK')", "TypeError: the skill configuration must be a tuple"},
        {"skills.NewAddSkill(w, skills.MS_LADDER_TOP_QUIT, ('ONE',))",
         "TypeError: LadderBottomQuitInit() takes exactly 2 arguments (1 given)"},
        {"skills.NewAddSkill(w, skills.MS_START_GO_DOWN_LADDER, ('ONE', 2))",
         "TypeError: KeStartGoDownLadderMSStateInit() argument 2 must be str, not int"},
        {"skills.NewAddSkill(w, skills.MS_RAISE, ())", "TypeError: KeCrouchMSState() takes exactly 1 argument (0 given)"},
        {"skills.NormalPreparePushPull(w, 1.0)", "TypeError: NormalPreparePushPull() takes exactly 6 arguments (2 given)"},
        {"skills.NormalPreparePushPull(None, 1, 2, 3, 4, 5)", "TypeError: This object is not an actor"},
        {"skills.NormalPullBox(w, 1)", "TypeError: NormalPullBox() takes exactly 1 argument (2 given)"},
        {"skills.NormalPushBox(w, 1, 0, 'z', 100)", "TypeError: must be real number, not str"},
        {"skills.LadderWait(w)", "TypeError: LadderWait() takes exactly 2 arguments (1 given)"},
    };
    for (const auto& [call, error] : cases)
        EXPECT_EQ(ErrorOf(call), error) << call;
    EXPECT_EQ(SetOf(w)->FindSkill("MS_NORMAL_PUSH_BOX"), nullptr);
    EXPECT_EQ(SetOf(w)->FindSkill("MS_LADDER_TOP_QUIT"), nullptr);
    // The push call with 'z' had two good components before the bad one, and even so the changed
    // flag stays down.
    EXPECT_EQ(SetOf(w)->m_status & MS_PARAMETERS_CHANGED, 0u);
    // The two functions that take no part of the move parse and write nothing.
    Script("skills.NormalPreparePushPull(w, 1, 2, 3, 4, 5)\nskills.NormalPullBox(w)\n");
    EXPECT_EQ(SetOf(w)->m_status & MS_PARAMETERS_CHANGED, 0u);
    EXPECT_EQ(SetOf(w)->m_parameters.vectors[0][0], 0.0f);
    // Both functions use number slot 0: the push puts its speed 75 there and the wait then
    // replaces it with 2.5, while the push's direction stays in vector slot 0.
    Script("skills.NormalPushBox(w, 1, 2, 3, 75)\nskills.LadderWait(w, 2.5)\n");
    EXPECT_NEAR_V3D(KeVectorSlot(SetOf(w)->m_parameters, 0), 1, 2, 3, 0.0f);
    EXPECT_EQ(SetOf(w)->m_parameters.numbers[0].real, 2.5f) << "the wait's duration after the push's speed";
}

TEST_F(CrateSkills, PreparingStandsFiftyOutFromTheFaceFacingItInOneStep)
{
    // The stand is the face point plus 50 times the normal: {0, 0, -75} with normal {0, 0, -1}
    // gives z = -75 - 50 = -125.
    const struct {
        kit::V3d normal, face, stand;
    } cases[] = {
        {{1, 0, 0}, {100, 0, 0}, {150, 0, 0}},
        {{0, 0, -1}, {0, 0, -75}, {0, 0, -125}},
        // A face point higher up lifts the character to it (no ground probe).
        {{0, 0, 1}, {10, 30, 75}, {10, 30, 125}},
    };
    GrActor* w = Character("w", {500, 0, 500});
    Add("w", "MS_NORMAL_PREPARE_PUSH_PULL");
    for (const auto& c : cases) {
        // Without leaving the skill first, the next case would keep the values of the previous
        // entry.
        SetOf(w)->ChangeSkill(MS_DO_NOTHING);
        Write(w, 0, c.normal);
        Write(w, 1, c.face);
        EXPECT_EQ(Step(w, "MS_NORMAL_PREPARE_PUSH_PULL"), 0);
        EXPECT_EQ(SetOf(w)->m_status & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
        EXPECT_NEAR_V3D(Where(w), c.stand.x, c.stand.y, c.stand.z, 1e-4f);
        EXPECT_NEAR_V3D(Facing(w), -c.normal.x, -c.normal.y, -c.normal.z, 1e-4f);
        // Stepped on, it places the character again at the entry's values.
        Write(w, 1, {900, 0, 900});
        // Moved away so that the check below proves a new placement, not just a character that
        // stayed put.
        w->GetNode()->SetWorldPosition({0, 0, 0});
        EXPECT_EQ(Step(w, "MS_NORMAL_PREPARE_PUSH_PULL"), 0);
        EXPECT_NEAR_V3D(Where(w), c.stand.x, c.stand.y, c.stand.z, 1e-4f);
    }
    // A face without a normal places without turning.
    SetOf(w)->ChangeSkill(MS_DO_NOTHING);
    const kit::V3d before = Facing(w);
    // With a zero normal the 50 units out vanish as well, so the character stands on the face
    // point itself.
    Write(w, 0, {0, 0, 0});
    Write(w, 1, {20, 0, 20});
    EXPECT_EQ(Step(w, "MS_NORMAL_PREPARE_PUSH_PULL"), 0);
    EXPECT_NEAR_V3D(Where(w), 20, 0, 20, 1e-4f);
    EXPECT_NEAR_V3D(Facing(w), before.x, before.y, before.z, 1e-5f);
}

TEST_F(CrateSkills, APullOfOneFiftyAtOneHundredTakesASecondAndAHalfFacingTheCrate)
{
    GrActor* w = Character("w", {0, 0, 0});
    Add("w", "MS_NORMAL_PULL_BOX", "('WALK', 'SECOND', 'RUN')");
    // The crate is ahead at +z; the hero walks back along -z.
    Write(w, 0, {0, 0, -1});
    SetSkillFloat0(w, 100.0f);
    SetSkillFloat1(w, 150.0f);
    // Starts at 1 for the step asserted below, so it counts the steps that returned 1; the one
    // that ends the pull is not included. The bound of 100 keeps a pull that never ends from
    // hanging the test.
    int steps = 1;
    ASSERT_EQ(Step(w, "MS_NORMAL_PULL_BOX"), 1);
    while (Step(w, "MS_NORMAL_PULL_BOX") == 1 && steps < 100)
        ++steps;
    EXPECT_EQ(steps, 15) << "1.5 s at 0.1 s a frame";
    EXPECT_EQ(SetOf(w)->m_status & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
    EXPECT_NEAR_V3D(Where(w), 0, 0, -150, 1e-3f);
    EXPECT_NEAR_V3D(Facing(w), 0, 0, 1, 1e-5f);
    // The test wrote only slot 0; the skill itself leaves the facing, the reverse of the move, in
    // vector slot 1.
    EXPECT_NEAR_V3D(KeVectorSlot(SetOf(w)->m_parameters, 1), 0, 0, 1, 0.0f);
    EXPECT_EQ(static_cast<NormalPullBoxSkill*>(SetOf(w)->FindSkill("MS_NORMAL_PULL_BOX"))->m_animName, "WALK");
}

TEST_F(CrateSkills, APushTakesItsMoveOnlyWhenEnteredAndRunsFromTwoHundred)
{
    GrActor* w = Character("w", {0, 0, 0});
    Add("w", "MS_NORMAL_PUSH_BOX", "('WALK', 'SECOND', 'RUN')");
    Script("skills.NormalPushBox(w, 0, 0, 1, 100)\n");
    // The script function takes a direction and a speed but no distance, so the distance goes into
    // number slot 1 separately.
    SetSkillFloat1(w, 150.0f);
    ASSERT_EQ(Step(w, "MS_NORMAL_PUSH_BOX"), 1);
    EXPECT_NEAR_V3D(Where(w), 0, 0, 10, 1e-3f);
    // A second call while pushing: nothing changes until the skill is entered again.
    Script("skills.NormalPushBox(w, 1, 0, 0, 300)\n");
    ASSERT_EQ(Step(w, "MS_NORMAL_PUSH_BOX"), 1);
    EXPECT_NEAR_V3D(Where(w), 0, 0, 20, 1e-3f);
    EXPECT_NEAR_V3D(Facing(w), 0, 0, 1, 1e-5f);
    // Entered again, it takes the new move, at a run.
    SetOf(w)->ChangeSkill(MS_DO_NOTHING);
    // Direction and speed are still those of the second call, so the first step covers 300 * 0.1 =
    // 30 along x from {0, 0, 20}.
    SetSkillFloat1(w, 150.0f);
    ASSERT_EQ(Step(w, "MS_NORMAL_PUSH_BOX"), 1);
    EXPECT_NEAR_V3D(Where(w), 30, 0, 20, 1e-3f);
    EXPECT_NEAR_V3D(Facing(w), 1, 0, 0, 1e-5f);
    auto* push = static_cast<NormalPushBoxSkill*>(SetOf(w)->FindSkill("MS_NORMAL_PUSH_BOX"));
    EXPECT_EQ(push->m_animName, "RUN");
    // An obstacle on the line 100 above the feet stops it with the move's code.
    skillworld::Soup soup;
    soup.Floor(-2000, -2000, 2000, 2000, 0, 1);
    // The wall stands at x = 50 and reaches up to 300. From x = 30 the next step of 30 would end
    // at 60, beyond it, and with 120 of the 150 still to go the push cannot be ending by its
    // distance.
    soup.Quad({50, 0, -1000}, {50, 0, 1000}, {50, 300, 1000}, {50, 300, -1000}, 0);
    Use(soup);
    EXPECT_EQ(Step(w, "MS_NORMAL_PUSH_BOX"), 0);
    EXPECT_EQ(SetOf(w)->m_error, 2);
    EXPECT_NEAR(Where(w).x, 30.0f, 1e-3f) << "kept its place";
}
