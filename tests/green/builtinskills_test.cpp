// The built-in skills on a degree-of-freedom actor in a scene, driven the way
// a level script drives them: the skill's script function sets the
// parameters, the actor's skill set changes to it once per frame.
#include "greentest.h"
#include "skillstandin.h"

#include "bkgametimer.h"
#include "bkstopwatch.h"
#include "grbuiltinskills.h"
#include "grdof.h"
#include "grskillset.h"
#include "grspy.h"
#include "wscene.h"

#include "kit/engine.h"
#include "kit/frame.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct BuiltinSkills : testing::Test {
    WScene* scene = nullptr;
    skilltest::FrameNode* node = nullptr;
    GrDof* door = nullptr;
    GrSkillSet* set = nullptr;
    BkGameTimer* clock = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(kit::Init(nullptr, 0));
        scene = new WScene();
        BkRefCounted::AddRef(scene);
        node = skilltest::FrameNode::Create();
        scene->GetRootNode()->SetScene(scene);
        scene->GetRootNode()->AddChild(node);
        door = new GrDof();
        BkRefCounted::AddRef(door);
        door->SetNode(node);
        GrSetNodeOwner(node, door);
        set = door->GetSkillSet();
        clock = BkGameTimer::Instance();
        clock->m_total = 0;
        StartBareStage();
        Script("import skills\nclass Door: pass\ndoor = Door()\n");
        ASSERT_EQ(GrLinkScriptObject(MainObject("door"), door), 1);
        Script("for id in (skills.MS_DOF_TRANSLATE, skills.MS_DOF_ROTATE, skills.MS_WASTING_TIME,"
               " skills.MS_NOTHING_TO_DO):\n"
               "    skills.NewAddSkill(door, id, ())\n");
    }
    void TearDown() override
    {
        GrSpy::GetInstance()->Shutdown();
        BkRefCounted::Release(door);
        BkRefCounted::Release(scene);
        kit::Terminate();
        clock->Reset();
    }
    // One frame of `seconds` of game time, then one step of the skill.
    BkInt32 Frame(const char* skill, float seconds)
    {
        clock->m_frameTime = seconds;
        clock->m_total += BkInt64(double(seconds) * double(BkCounterFrequency));
        return set->ChangeSkill(skill);
    }
    kit::V3d Position()
    {
        kit::V3d p;
        node->GetWorldPosition(&p);
        return p;
    }
};

TEST_F(BuiltinSkills, TranslateStopsWithinFiveUnitsOfItsDistance)
{
    Script("skills.DofTranslate(door, 0, 1, 0, 50, 200)\n");
    int moves = 0;
    while (Frame("MS_DOF_TRANSLATE", 0.02f) == 1) {
        ++moves;
        ASSERT_LT(moves, 1000);
    }
    EXPECT_EQ(moves, 196);
    EXPECT_FLOAT_EQ(Position().y, 196.0f) << "it has moved 196 units, not 200";
    EXPECT_NE(set->m_status & MS_SUCCEEDED, 0u);

    // The direction is one of the node's own frame: a door turned a quarter
    // about z moves along its turned y axis.
    node->GetFrame()->Rotate(kit::V3d{0, 0, 1}, 90.0f, kit::Combine::Postcombine);
    const kit::V3d axis = kit::V3dTransformVector(kit::V3d{0, 1, 0}, *node->GetFrame()->GetMatrix());
    const kit::V3d start = Position();
    Script("skills.DofTranslate(door, 0, 1, 0, 50, 20)\n");
    while (Frame("MS_DOF_TRANSLATE", 0.02f) == 1) {
    }
    const kit::V3d moved = Position() - start;
    EXPECT_NEAR(moved.x, axis.x * 16, 1e-3) << "16 moves: 20, 19, ... 5 remaining";
    EXPECT_NEAR(moved.y, axis.y * 16, 1e-3);
    EXPECT_GT(std::fabs(axis.x), 0.99f);

    // Values from a script that are not numbers never make the node's
    // position one.
    for (const char* call : {"skills.DofTranslate(door, float('nan'), 1, 0, 50, 200)\n",
                             "skills.DofTranslate(door, 0, float('inf'), 0, 50, 200)\n",
                             "skills.DofTranslate(door, 0, 1, 0, float('nan'), 200)\n",
                             "skills.DofTranslate(door, 0, 1, 0, float('inf'), 200)\n"}) {
        set->ChangeSkill("MS_DO_NOTHING");
        node->GetFrame()->SetIdentity();
        Script(call);
        for (int i = 0; i < 3 && Frame("MS_DOF_TRANSLATE", 0.02f) == 1; ++i) {
        }
        const kit::V3d p = Position();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << call;
    }
    // A distance that is not a number, or endless, given while the door
    // moves (Start again, the velocity kept): refused, the door stays put.
    for (const char* distance : {"float('nan')", "float('inf')", "float('-inf')"}) {
        set->ChangeSkill("MS_DO_NOTHING");
        node->GetFrame()->SetIdentity();
        Script("skills.DofTranslate(door, 0, 1, 0, 50, 200)\n");
        ASSERT_EQ(Frame("MS_DOF_TRANSLATE", 0.02f), 1);
        const kit::V3d before = Position();
        Script((std::string("skills.DofTranslate(door, 0, 1, 0, 50, ") + distance + ")\n").c_str());
        EXPECT_EQ(Frame("MS_DOF_TRANSLATE", 0.02f), 0) << distance << ": ends at once";
        const kit::V3d p = Position();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << distance;
        EXPECT_EQ(p, before) << distance;
    }
}

TEST_F(BuiltinSkills, TranslateDistancesAgainstTheStep)
{
    const struct {
        float distance;
        std::vector<float> positions;  // after each update that moved
    } cases[] = {
        {12, {10}},  // 2 remain: the next update succeeds without moving
        {7, {7}},    // the one step lands exactly at the end
        {3, {}},     // below 5: success at once, no movement
        {-4, {}},
    };
    for (const auto& c : cases) {
        node->SetWorldPosition(kit::V3d{0, 0, 0});
        const std::string call = "skills.DofTranslate(door, 1, 0, 0, 100, " + std::to_string(c.distance) + ")\n";
        Script(call.c_str());
        std::vector<float> positions;
        while (Frame("MS_DOF_TRANSLATE", 0.1f) == 1)
            positions.push_back(Position().x);
        EXPECT_EQ(positions, c.positions) << c.distance;
        EXPECT_EQ(Position().x, c.positions.empty() ? 0.0f : c.positions.back()) << c.distance;
    }
}

// The angle turned about y, from the frame's at vector.
float TurnedAboutY(kit::Frame* frame)
{
    const kit::Matrix* m = frame->GetMatrix();
    return float(std::atan2(m->at.x, m->at.z) * 180.0 / M_PI);
}

TEST_F(BuiltinSkills, RotateReachesItsAngleExactlyOrTurnsForEver)
{
    const struct {
        float speed, angle;
        int frames;  // updates up to the one that succeeds; 0: never
    } cases[] = {
        {45, 90, 9},
        {-45, -90, 9},
        {45, -90, 0},
        {45, 0, 0},
    };
    for (const auto& c : cases) {
        node->GetFrame()->SetIdentity();
        const std::string call = "skills.DofRotate(door, 0, 1, 0, " + std::to_string(c.speed) + ", " +
                                 std::to_string(c.angle) + ")\n";
        Script(call.c_str());
        int frames = 0;
        bool done = false;
        while (!done && frames < 40) {
            ++frames;
            done = Frame("MS_DOF_ROTATE", 0.24f) == 0;
        }
        if (c.frames) {
            EXPECT_TRUE(done) << c.speed << " " << c.angle;
            EXPECT_EQ(frames, c.frames) << c.speed << " " << c.angle;
            EXPECT_NEAR(std::fabs(TurnedAboutY(node->GetFrame())), std::fabs(c.angle), 1e-3)
                << "the angle is reached exactly";
        } else {
            EXPECT_FALSE(done) << c.speed << " " << c.angle << ": turns for ever";
        }
        set->ChangeSkill("MS_DO_NOTHING");
    }
    // Speeds from a script that are not numbers never make the node's
    // matrix one: an endless speed reaches the angle at once, NaN turns
    // nothing.
    const struct {
        const char* speed;
        bool done;
    } odd[] = {{"float('inf')", true}, {"float('-inf')", false}, {"float('nan')", false}};
    for (const auto& c : odd) {
        node->GetFrame()->SetIdentity();
        Script((std::string("skills.DofRotate(door, 0, 1, 0, ") + c.speed + ", 90)\n").c_str());
        bool done = false;
        for (int i = 0; i < 3 && !done; ++i)
            done = Frame("MS_DOF_ROTATE", 0.24f) == 0;
        EXPECT_EQ(done, c.done) << c.speed;
        const kit::Matrix* m = node->GetFrame()->GetMatrix();
        ASSERT_TRUE(std::isfinite(m->at.x) && std::isfinite(m->at.z) && std::isfinite(m->right.x)) << c.speed;
        EXPECT_NEAR(TurnedAboutY(node->GetFrame()), c.done ? 90.0f : 0.0f, 1e-3) << c.speed;
        set->ChangeSkill("MS_DO_NOTHING");
    }
    // Axes that are no direction (an endless or NaN component) turn nothing.
    for (const char* axis : {"float('inf'), 0, 0", "0, float('-inf'), 0", "float('nan'), 1, 0"}) {
        node->GetFrame()->SetIdentity();
        Script((std::string("skills.DofRotate(door, ") + axis + ", 45, 90)\n").c_str());
        for (int i = 0; i < 3; ++i)
            Frame("MS_DOF_ROTATE", 0.24f);
        const kit::Matrix* m = node->GetFrame()->GetMatrix();
        ASSERT_TRUE(std::isfinite(m->at.x) && std::isfinite(m->at.z) && std::isfinite(m->right.x) &&
                    std::isfinite(m->up.y))
            << axis;
        EXPECT_NEAR(TurnedAboutY(node->GetFrame()), 0.0f, 1e-3) << axis;
        set->ChangeSkill("MS_DO_NOTHING");
    }
}

TEST_F(BuiltinSkills, WastingTimeRunsForItsDurationOfGameTime)
{
    Script("skills.GrWastingTime(door, 2.5)\n");
    EXPECT_EQ(set->ChangeSkill("MS_WASTING_TIME"), 1);
    int running = 0;
    while (Frame("MS_WASTING_TIME", 0.5f) == 1)
        ++running;
    EXPECT_EQ(running, 4) << "2.5 s in frames of 0.5 s";
    EXPECT_NE(set->m_status & MS_SUCCEEDED, 0u);

    // Durations beyond what the clock can count wait for ever, once the game
    // has been running a while (the end is not wrapped into the past).
    for (const char* duration : {"1e30", "float('inf')"}) {
        set->ChangeSkill("MS_DO_NOTHING");
        clock->m_total += BkInt64(100) * BkCounterFrequency;
        Script((std::string("skills.GrWastingTime(door, ") + duration + ")\n").c_str());
        EXPECT_EQ(set->ChangeSkill("MS_WASTING_TIME"), 1) << duration;
        EXPECT_EQ(Frame("MS_WASTING_TIME", 0.5f), 1) << duration;
    }
}

TEST_F(BuiltinSkills, NothingToDoSucceedsAtOnceAndItsFunctionChangesNothing)
{
    const BkUInt32 before = set->m_status;
    Script("skills.GrNothingToDo(door)\n");
    EXPECT_EQ(set->m_status, before);
    EXPECT_EQ(set->ChangeSkill("MS_NOTHING_TO_DO"), 0);
    EXPECT_EQ(set->ChangeSkill("MS_NOTHING_TO_DO"), 0);
    EXPECT_EQ(set->m_status & (MS_RUNNING | MS_SUCCEEDED), BkUInt32(MS_SUCCEEDED));
}

TEST_F(BuiltinSkills, DofSkillsFitOnlyDofs)
{
    skilltest::SkillActor walker;
    walker.m_refCount = 1;  // held by this test
    std::string out = CaptureOut([&] {
        walker.GetSkillSet()->InsertSkill(GrSkillRegistry::Instance()->CreateSkill(MS_DOF_ROTATE_ID, &walker, nullptr));
        walker.GetSkillSet()->InsertSkill(GrSkillRegistry::Instance()->CreateSkill(MS_WASTING_TIME_ID, &walker, nullptr));
    });
    EXPECT_EQ(out, "Trying to insert  a skill that is incompatible with actor type\n");
}

}  // namespace
