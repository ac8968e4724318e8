// The generated skill frame and the locomotion skills (generic and collision
// moves, the walk and run, the wait, the normal move, the rotations), driven
// as a level script and the hero's states drive them: the script function or
// the slot setters write the parameters, the actor's skill set steps the
// skill by name once per frame.
#include "skillworld.h"

#include "recordingskill.h"

#include "kecollisionnormalmoveweapon.h"
#include "kecollisionnormalrotateweapon.h"
#include "kegenericmove.h"
#include "kenormalmoveweapon.h"
#include "kenormalrotateweapon.h"
#include "kenormalsimplerotate.h"
#include "kenormalwaitweapon.h"

#include "bkvector.h"
#include "grskillregistry.h"
#include "hero/vareksolvane.h"

#include <cmath>

namespace {

using skillworld::Soup;

struct Locomotion : skillworld::SkillWorld {
    GrSkillSet* SetOf(GrActor* actor) { return actor->GetSkillSet(); }
    template <class Skill>
    Skill* Find(GrActor* actor)
    {
        return static_cast<Skill*>(SetOf(actor)->FindSkill(Skill::kName));
    }
    // Adds the skill with the configuration through the script.
    void Add(const char* actor, const char* skill, const char* configuration = "()")
    {
        Script((std::string("skills.NewAddSkill(") + actor + ", skills." + skill + ", " + configuration + ")\n")
                   .c_str());
    }
    // A wall across x at `x`, 300 high, facing -x, on the floor.
    static Soup FloorAndWall(float x, float height = 300.0f)
    {
        Soup soup;
        soup.Floor(-2000, -2000, 2000, 2000, 0, 1);
        soup.Quad({x, 0, -1000}, {x, 0, 1000}, {x, height, 1000}, {x, height, -1000}, 0);
        return soup;
    }
    // The signed heading of the actor from +z, in degrees.
    static float Heading(GrActor* actor) { return BkAngleBetweenFlat({0, 0, 1}, Facing(actor), nullptr); }
};
}  // namespace

TEST_F(Locomotion, TheUnitsRegisterTheirSkillsErrorCodesAndFunctions)
{
    const std::pair<const char*, const char*> constants[] = {
        {"skills.MS_GENERIC_MOVE", "6145"},
        {"skills.MS_GENERIC_COLLISION_MOVE", "6400"},
        {"skills.MS_COLLISION_NORMAL_MOVE_WEAPON", "2304"},
        {"skills.MS_NORMAL_WAIT_WEAPON", "2048"},
        {"skills.MS_NORMAL_MOVE_WEAPON", "2049"},
        {"skills.MS_NORMAL_ROTATE_WEAPON", "2050"},
        {"skills.MS_COLLISION_NORMAL_ROTATE_WEAPON", "2305"},
        {"skills.MS_NORMAL_SIMPLE_ROTATE", "2056"},
        {"skills.MS_ERROR_GENERIC_MOVE_GROUND_HEIGHT_FAILED", "2"},
        {"skills.MS_ERROR_MOVE_WEAPON_OBSTACLE_DETECTED", "2"},
        {"skills.NormalSimpleRotate.__doc__", "'(tuple) makes the actor turning to the given point'"},
        {"skills.CollisionNormalMoveWeapon.__doc__", "'This function is not documented'"},
    };
    for (const auto& [expression, value] : constants)
        EXPECT_EQ(Repr(expression), value) << expression;
}

TEST_F(Locomotion, BadScriptInputRaisesAndLeavesNoSkillAndNoParameters)
{
    GrActor* w = Character("w", {0, 0, 0});
    const std::pair<const char*, const char*> cases[] = {
        // A configuration of the wrong shape: no skill is made.
        {"skills.NewAddSkill(w, skills.MS_NORMAL_WAIT_WEAPON, ('only one',))",
         "TypeError: NormalWaitWeaponInit() takes exactly 2 arguments (1 given)"},
        {"skills.NewAddSkill(w, skills.MS_NORMAL_WAIT_WEAPON, 'not a tuple')",
         "TypeError: the skill configuration must be a tuple"},
        {"skills.NewAddSkill(w, skills.MS_GENERIC_MOVE, ['a list'])",
         "TypeError: the skill configuration must be a tuple"},
        // Script functions with a first argument that is not an actor.
        {"skills.GenericMove(None, 1, 0, 0, 1, 0, 0, 100, 100)", "TypeError: This object is not an actor"},
        {"skills.NormalWaitWeapon(Actor(), 1.0, 'ID_X_ANM')", "TypeError: This object is not an actor"},
        {"skills.GenericMove(w, 'x', 0, 0, 1, 0, 0, 100, 100)", "TypeError: must be real number, not str"},
    };
    for (const auto& [call, error] : cases)
        EXPECT_EQ(ErrorOf(call), error) << call;
    EXPECT_EQ(SetOf(w)->FindSkill("MS_NORMAL_WAIT_WEAPON"), nullptr);
    EXPECT_EQ(SetOf(w)->FindSkill("MS_GENERIC_MOVE"), nullptr);
    EXPECT_EQ(SetOf(w)->m_status & MS_PARAMETERS_CHANGED, 0u) << "the refused calls wrote nothing";
    EXPECT_EQ(SetOf(w)->m_parameters.numbers[1].real, 0.0f);
    // Stepping the skill the actor lacks falls back to the idle skill.
    EXPECT_EQ(Repr("skills.LoopSkill(w, skills.MS_NORMAL_WAIT_WEAPON)"), "0");
}

TEST_F(Locomotion, TwoScriptCallsBeforeAStepGiveOneStartWithTheSecondValues)
{
    GrActor* w = Character("w", {0, 0, 0});
    Add("w", "MS_GENERIC_MOVE");
    Script("skills.GenericMove(w, 1, 0, 0, 1, 0, 0, 100, 1000)\n"
           "skills.GenericMove(w, 0, 0, 1, 0, 0, 1, 50, 1000)\n");
    EXPECT_EQ(Step(w, "MS_GENERIC_MOVE"), 1);
    EXPECT_NEAR_V3D(Where(w), 0, 0, 5, 1e-3f);
    EXPECT_FLOAT_EQ(Find<GenericMoveSkill>(w)->m_speed, 50.0f);
    EXPECT_FLOAT_EQ(Find<GenericMoveSkill>(w)->m_previousSpeed, 0.0f) << "one Start only";
}

TEST_F(Locomotion, SwitchingAwayAndBackLeavesAndEntersEachTime)
{
    GrActor* w = Character("w", {0, 0, 0});
    Add("w", "MS_NORMAL_WAIT_WEAPON", "('ID_A_ANM', 'ID_B_ANM')");
    auto* other = herotest::RecordingSkill::InsertInto(w, "MS_OTHER");
    Script("skills.NormalWaitWeapon(w, 100.0, 'ID_STAND_ANM')\n");
    EXPECT_EQ(Step(w, "MS_NORMAL_WAIT_WEAPON"), 1);
    EXPECT_EQ(Step(w, "MS_OTHER"), 1);
    // The wait's Enter puts the actor back on the ground: lift it meanwhile.
    w->GetNode()->SetWorldPosition({0, 30, 0});
    EXPECT_EQ(Step(w, "MS_NORMAL_WAIT_WEAPON"), 1);
    EXPECT_NEAR(Where(w).y, 0.0f, 1e-3f) << "re-entered";
    EXPECT_EQ(other->calls, (std::vector<std::string>{"Enter", "Update", "Leave"}));
    EXPECT_EQ(SetOf(w)->m_status & MS_SWITCHED, BkUInt32(MS_SWITCHED));
}

TEST_F(Locomotion, TheGenericMoveKeepsItsDistanceSpeedAndDirection)
{
    struct Case {
        const char* what;
        kit::V3d direction;
        float speed, distance;
        int steps;
        kit::V3d end;
        BkInt32 lastResult;
    } cases[] = {
        {"4.9 ends at once", {1, 0, 0}, 100, 4.9f, 1, {0, 0, 0}, 0},
        {"a negative speed is 1", {1, 0, 0}, -5, 100, 1, {0.1f, 0, 0}, 1},
        {"straight up moves along +z", {0, 1, 0}, 100, 100, 1, {0, 0, 10}, 1},
        {"a negative distance ends at once", {1, 0, 0}, 100, -3, 1, {0, 0, 0}, 0},
        {"the last step lands on the distance", {1, 0, 0}, 100, 25, 3, {25, 0, 0}, 1},
        {"then it succeeds", {1, 0, 0}, 100, 25, 4, {25, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GrActor* w = Character("w", {0, 0, 0});
        Add("w", "MS_GENERIC_MOVE");
        SetSkillVector0(w, &c.direction.x);
        SetSkillVector1(w, &c.direction.x);
        SetSkillFloat0(w, c.speed);
        SetSkillFloat1(w, c.distance);
        BkInt32 result = -1;
        for (int i = 0; i < c.steps; ++i)
            result = Step(w, "MS_GENERIC_MOVE");
        EXPECT_EQ(result, c.lastResult);
        EXPECT_NEAR_V3D(Where(w), c.end.x, c.end.y, c.end.z, 1e-3f);
        EXPECT_EQ(SetOf(w)->m_status & (MS_RUNNING | MS_SUCCEEDED | MS_FAILED),
                  BkUInt32(c.lastResult ? MS_RUNNING : MS_SUCCEEDED));
    }
}

TEST_F(Locomotion, AMoveOffTheGroundFailsWithCodeTwoAndStaysAndAZeroVelocityEndsInPlace)
{
    GrActor* w = Character("w", {1995, 0, 0});
    Add("w", "MS_GENERIC_MOVE");
    Script("skills.GenericMove(w, 1, 0, 0, 1, 0, 0, 100, 1000)\n");
    EXPECT_EQ(Step(w, "MS_GENERIC_MOVE"), 0);
    EXPECT_EQ(SetOf(w)->m_status & MS_FAILED, BkUInt32(MS_FAILED));
    EXPECT_EQ(SetOf(w)->m_error, MS_ERROR_GENERIC_MOVE_GROUND_HEIGHT_FAILED);
    EXPECT_NEAR_V3D(Where(w), 1995, 0, 0, 1e-3f);
    // The next step tries again with the same velocity.
    EXPECT_EQ(Step(w, "MS_GENERIC_MOVE"), 0);
    EXPECT_EQ(SetOf(w)->m_error, 2);

    // A velocity zeroed by a wall, on the last step: the actor stays in place
    // (no NaN) and the distance ends.
    GenericMoveSkill* move = Find<GenericMoveSkill>(w);
    w->GetNode()->SetWorldPosition({0, 0, 0});
    move->m_velocity = {0, 0, 0};
    move->m_remaining = 6.0f;
    EXPECT_EQ(Step(w, "MS_GENERIC_MOVE"), 1);
    EXPECT_NEAR_V3D(Where(w), 0, 0, 0, 1e-6f);
    EXPECT_EQ(move->m_remaining, 0.0f);
    EXPECT_EQ(Step(w, "MS_GENERIC_MOVE"), 0);
}

TEST_F(Locomotion, WalkingStraightIntoAWallTouchesAndStillEndsAfterItsTime)
{
    Use(FloorAndWall(100));
    GrActor* w = Character("w", {50, 0, 0});
    Add("w", "MS_GENERIC_COLLISION_MOVE", "('ID_WALK_ANM',)");
    Script("skills.GenericCollisionMove(w, 1, 0, 0, 1, 0, 0, 200, 400)\n");
    auto* move = static_cast<CollisionMoveSkill*>(SetOf(w)->FindSkill("MS_GENERIC_COLLISION_MOVE"));
    // The first step measures from Enter: the frame's own delta.
    m_clock->m_frameTime = 0.1f;
    EXPECT_EQ(SetOf(w)->ChangeSkill("MS_GENERIC_COLLISION_MOVE"), 1);
    // Up to the wall: its body (40 about it) touching the wall at 100.
    EXPECT_EQ(move->m_touching, 1);
    EXPECT_EQ(move->m_moving, 1) << "the step went up to the wall";
    EXPECT_NEAR(Where(w).x, 60.0f, 0.1f);
    EXPECT_NEAR(move->m_velocity.x, 10.0f / 0.1f, 1.0f);
    // Then the step into the wall is nothing: it stands there, the velocity
    // zeroed for the rest of the move.
    EXPECT_EQ(Step(w, "MS_GENERIC_COLLISION_MOVE"), 1);
    EXPECT_EQ(move->m_touching, 1);
    EXPECT_EQ(move->m_moving, 0);
    EXPECT_NEAR(Where(w).x, 60.0f, 0.1f);
    // The planned distance ends after 400 / 200 s whatever the wall did.
    int steps = 2;
    while (Step(w, "MS_GENERIC_COLLISION_MOVE") == 1 && steps < 100)
        ++steps;
    EXPECT_EQ(steps, 20);
    EXPECT_EQ(SetOf(w)->m_status & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
    EXPECT_LT(Where(w).x, 60.0f);
}

TEST_F(Locomotion, TheHeroSlidingAlongAWallHasBothContactsAndStampsItsTime)
{
    Use(FloorAndWall(100));
    auto* hero = Character<VarekSolvane>("hero", {55, 0, 0});
    Add("hero", "MS_COLLISION_NORMAL_MOVE_WEAPON", "('ID_WALK_ANM', 'ID_JOG_ANM', 'ID_RUN_ANM')");
    auto* walk = Find<CollisionNormalMoveWeaponSkill>(hero);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(SetOf(hero)->m_parameters.numbers[0].real, 0.0f) << "Init zeroes the speed and distance";
    // As the hero's walking state does: the parameters again every frame.
    for (int i = 0; i < 3; ++i) {
        Script("skills.CollisionNormalMoveWeapon(hero, 1, 0, 1, 200, 1000)\n");
        EXPECT_EQ(Step(hero, "MS_COLLISION_NORMAL_MOVE_WEAPON"), 1);
        EXPECT_EQ(walk->HasBothContacts(), 1) << i;
        EXPECT_EQ(hero->GetLastTimeStamp(), m_clock->m_total) << i;
    }
    EXPECT_GT(Where(hero).z, 1.0f) << "it slides along the wall";
    EXPECT_LT(Where(hero).x, 60.0f);
    // The character faces where it goes.
    EXPECT_NEAR(Heading(hero), 45.0f, 0.5f);
}

TEST_F(Locomotion, TheGaitsSwitchAtTheirSpeeds)
{
    GrActor* w = Character("w", {0, 0, 0});
    Add("w", "MS_COLLISION_NORMAL_MOVE_WEAPON", "('WALK', 'JOG', 'RUN')");
    Add("w", "MS_NORMAL_MOVE_WEAPON", "('WALK', 'SECOND', 'RUN')");
    auto* collision = Find<CollisionNormalMoveWeaponSkill>(w);
    auto* normal = Find<NormalMoveWeaponSkill>(w);
    const struct {
        float speed;
        const char* collisionGait;
        const char* normalGait;
    } cases[] = {{0, "WALK", "WALK"},       {199.9f, "WALK", "WALK"}, {200, "WALK", "RUN"},
                 {200.1f, "JOG", "RUN"},    {384.9f, "JOG", "RUN"},   {385, "RUN", "RUN"}};
    for (const auto& c : cases) {
        collision->m_speed = normal->m_speed = c.speed;
        collision->ChooseMoveAnimation();
        normal->ChooseMoveAnimation();
        EXPECT_EQ(collision->m_animName, c.collisionGait) << c.speed;
        EXPECT_EQ(normal->m_animName, c.normalGait) << c.speed;
        // Choosing the same again is no change.
        EXPECT_EQ(collision->ChooseMoveAnimation(), 0);
    }
}

TEST_F(Locomotion, TheNormalMoveStopsAtAWallAtItsLineButNotAtALowOne)
{
    struct Case {
        float wallHeight;
        BkInt32 result;
        float x;
    } cases[] = {{50, 1, 105}, {150, 0, 95}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wallHeight);
        Soup soup;
        soup.Floor(-2000, -2000, 2000, 2000, 0, 1);
        soup.Box({100, 0, -500}, {400, c.wallHeight, 500}, 0);
        Use(soup);
        GrActor* w = Character("w", {95, 0, 0});
        Add("w", "MS_NORMAL_MOVE_WEAPON", "('WALK', 'SECOND', 'RUN')");
        Script("skills.NormalMoveWeapon(w, 1, 0, 0, 100, 500)\n");
        EXPECT_EQ(Step(w, "MS_NORMAL_MOVE_WEAPON"), c.result);
        EXPECT_NEAR(Where(w).x, c.x, 1e-3f);
        if (!c.result) {
            EXPECT_EQ(SetOf(w)->m_error, MS_ERROR_MOVE_WEAPON_OBSTACLE_DETECTED);
            EXPECT_EQ(SetOf(w)->m_status & MS_FAILED, BkUInt32(MS_FAILED));
        }
    }
}

TEST_F(Locomotion, WaitsOfNoTimeAndOfTheHerosRestEndAsTheyShould)
{
    GrActor* w = Character("w", {0, 0, 0});
    Add("w", "MS_NORMAL_WAIT_WEAPON", "('A', 'B')");
    EXPECT_EQ(SetOf(w)->m_parameters.strings[1], "A");
    EXPECT_EQ(SetOf(w)->m_parameters.strings[2], "B");
    // 0 s: the step at the Start's time runs; the first later one succeeds.
    Script("skills.NormalWaitWeapon(w, 0.0, 'ID_VAREK_USTR_STAND_ANM')\n");
    EXPECT_EQ(SetOf(w)->ChangeSkill("MS_NORMAL_WAIT_WEAPON"), 1);
    EXPECT_EQ(Find<NormalWaitWeaponSkill>(w)->m_animName, "ID_VAREK_USTR_STAND_ANM");
    EXPECT_EQ(Step(w, "MS_NORMAL_WAIT_WEAPON", 0.001f), 0);
    // The hero's rest (1e12 s as a single-precision number) never ends by itself.
    SetSkillFloat0(w, 1.0e12f);
    SetSkillString0(w, "ID_VAREK_USTR_STAND_ANM");
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(Step(w, "MS_NORMAL_WAIT_WEAPON", 0.3f), 1) << i;
    EXPECT_GT(Find<NormalWaitWeaponSkill>(w)->m_end, m_clock->m_total);
}

TEST_F(Locomotion, FootstepsPlayTheWalkingStepBelowTwoHundredAndTheRunningStepFromIt)
{
    struct Recorder : GrLogicalMaterialHandler {
        std::vector<std::string>* log;
        explicit Recorder(std::vector<std::string>* l) : log(l) {}
        void OnWalkStep(GrActor*, const kit::V3d&, const kit::V3d&) override { log->push_back("walk"); }
        void OnRunStep(GrActor*, const kit::V3d&, const kit::V3d&) override { log->push_back("run"); }
        void OnLand(GrActor*, const kit::V3d&, const kit::V3d&) override {}
        void OnHeroFall(GrActor*, const kit::V3d&, const kit::V3d&) override {}
        void OnEnemyFall(GrActor*, const kit::V3d&, const kit::V3d&) override {}
        void OnMissileImpact(GrActor*, const kit::V3d&, const kit::V3d&) override {}
    };
    std::vector<std::string> log;
    GrLogicalMaterialTable* saved = GrGetLogicalMaterialTable();
    auto* table = new GrLogicalMaterialTable();
    GrSetLogicalMaterialTable(table);
    table->Register(1, new Recorder(&log));

    GrActor* w = Character("w", {0, 0, 0});
    Add("w", "MS_COLLISION_NORMAL_MOVE_WEAPON", "('WALK', 'JOG', 'RUN')");
    auto* walk = Find<CollisionNormalMoveWeaponSkill>(w);
    float* foot = GrSkillSet::GetFootStepPoint(w);
    foot[0] = 10, foot[1] = 5, foot[2] = 10;
    const struct {
        float speed;
        BkInt32 kind;
        const char* heard;
    } cases[] = {{199.9f, 0, "walk"}, {200.0f, 0, "run"}, {500.0f, 1, ""}};
    for (const auto& c : cases) {
        log.clear();
        walk->m_speed = c.speed;
        walk->OnAnimEvent(c.kind);
        EXPECT_EQ(log.empty() ? "" : log[0], std::string(c.heard)) << c.speed;
    }
    // Above a hole: nothing, and nothing fails.
    log.clear();
    foot[0] = 5000;
    walk->OnAnimEvent(0);
    EXPECT_TRUE(log.empty());
    GrSetLogicalMaterialTable(saved);
    delete table;
}

TEST_F(Locomotion, TurnClassesAndSpeedBandsPickTheTwelveAnimations)
{
    const struct {
        float speed, angle;
        BkInt32 slot;
    } cases[] = {{100, 180, 2},  {100, -135, 3}, {100, 0, 1},     {100, 90, 0},    {100, 134.9f, 0},
                 {200, 90, 0},   {200.1f, -10, 5}, {385, 135, 6}, {385.1f, -170, 11}, {600, 1, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(NormalRotateWeaponSkill::ChooseTurnAnimation(c.speed, c.angle), c.slot)
            << c.speed << " " << c.angle;
}

TEST_F(Locomotion, TheRotationsTurnAtTheirRates)
{
    Use(FloorAndWall(100));
    GrActor* w = Character("w", {0, 0, 0});
    const char* twelve = "tuple('TURN%d' % i for i in range(12))";
    Add("w", "MS_COLLISION_NORMAL_ROTATE_WEAPON", twelve);
    Add("w", "MS_NORMAL_ROTATE_WEAPON", twelve);
    Add("w", "MS_NORMAL_SIMPLE_ROTATE", "('TURN',)");
    EXPECT_EQ(SetOf(w)->m_parameters.strings[11], "TURN11");

    // The hero's turn: 480 degrees a second, towards +x, walking at 0.
    Script("skills.CollisionNormalRotateWeapon(w, 1, 0, 0, 0)\n");
    EXPECT_EQ(Step(w, "MS_COLLISION_NORMAL_ROTATE_WEAPON"), 1);
    EXPECT_NEAR(Heading(w), 48.0f, 0.05f);
    EXPECT_EQ(Step(w, "MS_COLLISION_NORMAL_ROTATE_WEAPON"), 1);
    EXPECT_NEAR(Heading(w), 90.0f, 0.05f);
    EXPECT_EQ(Step(w, "MS_COLLISION_NORMAL_ROTATE_WEAPON"), 0);
    EXPECT_NEAR_V3D(Where(w), 0, 0, 0, 1e-3f);

    // Walking into the wall while turning: the heading changes, the forward
    // move is held back.
    w->GetNode()->SetWorldPosition({58, 0, 0});
    Script("skills.CollisionNormalRotateWeapon(w, 1, 0, -1, 300)\n");
    EXPECT_EQ(Step(w, "MS_COLLISION_NORMAL_ROTATE_WEAPON"), 1);
    EXPECT_NEAR(Heading(w), 90.0f + 45.0f, 0.05f);
    EXPECT_LT(Where(w).x, 60.0f);

    // The plain rotate turns one degree a second.
    const float before = Heading(w);
    Script("skills.NormalRotateWeapon(w, -1, 0, 0, 0)\n");
    EXPECT_EQ(Step(w, "MS_NORMAL_ROTATE_WEAPON"), 1);
    EXPECT_NEAR(std::fabs(Heading(w) - before), 0.1f, 0.01f);
}

TEST_F(Locomotion, TheSimpleRotateEndsWithinOneDegreeOfItsHeadingWhateverItsStep)
{
    GrActor* w = Character("w", {0, 0, 0});
    Add("w", "MS_NORMAL_SIMPLE_ROTATE", "('TURN',)");
    const struct {
        const char* call;
        BkInt32 result;
        float heading;
    } cases[] = {
        {"skills.NormalSimpleRotate(w, 0, 0, 0, 90)", 0, 0},       // its own position: keeps the heading
        {"skills.NormalSimpleRotate(w, 100, 0, 0, 9)", 1, 0.9f},   // 0.9 degree a step: it still turns
        {"skills.NormalSimpleRotate(w, 100, 0, 0, 90)", 1, 9.9f},  // 9 degrees a step
        {"skills.NormalSimpleRotate(w, -100, 0, 0, 90)", 1, 0.9f}, // back the other way
        {"skills.NormalSimpleRotate(w, 0, 0, 100, 90)", 0, 0.9f},  // 0.9 degree to go: done
    };
    for (const auto& c : cases) {
        Script((std::string(c.call) + "\n").c_str());
        EXPECT_EQ(Step(w, "MS_NORMAL_SIMPLE_ROTATE"), c.result) << c.call;
        EXPECT_NEAR(Heading(w), c.heading, 0.05f) << c.call;
    }
    // A rate that turns nothing can never bring the turn home: it ends at
    // once without turning, at any frame rate.
    for (const char* call :
         {"skills.NormalSimpleRotate(w, 100, 0, 0, 0)\n", "skills.NormalSimpleRotate(w, 100, 0, 0, -90)\n"}) {
        for (const float fps : {10.0f, 30.0f, 60.0f, 144.0f, 240.0f}) {
            Script(call);
            EXPECT_EQ(Step(w, "MS_NORMAL_SIMPLE_ROTATE", 1.0f / fps), 0) << call << fps;
            EXPECT_NEAR(Heading(w), 0.9f, 0.05f) << call << fps;
        }
    }
}
