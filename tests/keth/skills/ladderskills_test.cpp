// The ladder skills on an animated climber and a ladder 200 high: getting on
// and off placed against the ladder's frames and played through MS_PLAYANIM,
// the climbing and descending steps at the ladder speed with their ends, the
// wait, the set-downs, set_ladder_speed, and what they do without a ladder
// or without MS_PLAYANIM. The hero's weapon is put away and taken back at
// the moves' delays.
#include "../../red/animobject_fixture.h"
#include "expectv3d.h"
#include "herorig.h"
#include "laddernode.h"
#include "recordingskill.h"

#include "actors/kesmallactors.h"
#include "keladderbottomquit.h"
#include "keladderclimb.h"
#include "keladdergodown.h"
#include "keladdertopquit.h"
#include "keladderwait.h"
#include "keplayanim.h"
#include "kestartclimbladder.h"
#include "kestartgodownladder.h"
#include "skills/keladderskills.h"
#include "weapons/ktweaponskarn.h"

#include "bkcommand.h"
#include "granimactor.h"
#include "grskillset.h"
#include "wscene.h"

#include <string>

namespace {

using laddertest::Ladder;

// Output is captured around this one command only, so the returned text is exactly what it
// printed. The command's own return value goes to result when the caller passes a pointer and is
// dropped otherwise.
std::string RunLine(const std::string& line, BkInt32* result = nullptr)
{
    testing::internal::CaptureStdout();
    const BkInt32 r = BkCommandRegistry::Instance()->ExecuteLine(line.c_str());
    if (result)
        *result = r;
    return testing::internal::GetCapturedStdout();
}

// Fixture for the tests that drive ladder skills through a real skill set. Each test adds the
// skills it needs with Add, puts the climber somewhere with PlaceAt, and advances time only
// through Step, so every position and step count follows from the frame length it passes. The
// ladder is already in value slot 3 when a test body begins.
class LadderSkills : public redtest::AnimObjectFixture {
protected:
    void SetUp() override
    {
        AnimObjectFixture::SetUp();
        // The game counter's real frequency: a nanosecond a tick.
        BkCounterFrequency = 1000000000;
        // KeLadderSpeed is a global that the set_ladder_speed test changes, so it is saved here
        // and put back in TearDown; otherwise the 28.75 that other tests rely on would depend on
        // the order of the tests.
        m_savedSpeed = KeLadderSpeed;
        DescribeAnim("T_CLIMB_ANM", "T_BODY_SKL", 8, 1.0f, 0.0f);
        // Getting on starts 40 out from the ladder frame, along its facing.
        kit::Matrix placement = kit::MatrixIdentityValue();
        placement.pos = {0.0f, 0.0f, 40.0f};
        DescribePlacedAnim("T_ON_ANM", 1.0f, placement);
        animfiles::AnimObject object;
        object.skeleton = "T_BODY_SKL";
        object.models = {"T_BIG_MDL"};
        DescribeObject("T_CLIMBER_PRS", object);
        W3dAnimObject* body = Load("T_CLIMBER_PRS");
        ASSERT_NE(body, nullptr) << m_loadOutput;
        climber = new GrAnimActor();
        // The fixture holds its own reference to the climber, which TearDown gives back after the
        // node has been detached.
        BkRefCounted::AddRef(climber);
        m_scene.reset(new WScene());
        m_scene->GetRootNode()->SetScene(m_scene.get());
        climber->SetNode(body);
        m_scene->GetRootNode()->AddChild(body);
        // The moves on and off the ladder play their animation through this skill, so it has to be
        // in the set before any of them is stepped.
        auto* play = new PlayAnimSkill(climber);
        play->SetName(PlayAnimSkill::kName);
        Set()->InsertSkill(play);
        // The ladder stands at x = 100 while the climber's tests start at the origin or on the
        // ladder, so a wrong or missing placement shows at once in x.
        ladder = std::make_unique<Ladder>(kit::V3d{100.0f, 0.0f, 0.0f}, m_scene.get());
        GiveLadder(ladder->actor);
    }
    void TearDown() override
    {
        KeLadderSpeed = m_savedSpeed;
        // The order matters: the ladder was made with the scene and goes before it, and the body
        // is taken out of the scene and off the climber while both still exist.
        ladder.reset();
        m_scene->GetRootNode()->RemoveChild(climber->GetNode());
        climber->SetNode(nullptr);
        m_scene.reset();
        BkRefCounted::Release(climber);
        AnimObjectFixture::TearDown();
    }
    void DescribePlacedAnim(const std::string& id, float seconds, const kit::Matrix& placement)
    {
        kit::SkinAnimation* keys = redtest::StillAnimation(8, seconds);
        animfiles::Animation file;
        file.keys = keys;
        file.skeleton = "T_BODY_SKL";
        file.withPlacement = true;
        file.placement = placement;
        std::string bytes, error;
        EXPECT_TRUE(animfiles::AnimationBytes(file, &bytes, &error)) << error;
        // The description is in bytes by now, so the keys can be destroyed before Describe
        // registers it.
        keys->Destroy();
        Describe(id, bytes);
    }
    GrSkillSet* Set() { return climber->GetSkillSet(); }
    // Value slot 3, as the hero's ladder states write it once per visit
    // (the next step starts the skill).
    void GiveLadder(BkRoot* object) { SetSkillValue3(climber, object); }
    // A skill made as NewAddSkill makes it, with string slots 0 and 1.
    template <class Skill>
    Skill* Add(const char* s0, const char* s1 = "")
    {
        auto* skill = new Skill(climber);
        skill->SetName(Skill::kName);
        // The slots are filled before PostCreate because that is where a skill takes its
        // configuration from them. They belong to the whole set, so a later Add overwrites what an
        // earlier one left there.
        Set()->m_parameters.strings[0] = s0;
        Set()->m_parameters.strings[1] = s1;
        skill->PostCreate();
        Set()->InsertSkill(skill);
        return skill;
    }
    // One frame of `ms` then a step of the skill through the skill set.
    BkInt32 Step(const char* skill, BkInt64 ms = 100)
    {
        BkGameTimer* clock = BkGameTimer::Instance();
        // With a nanosecond a tick, the default 100 ms is 100 * 1000000 = 100000000 ticks. Total,
        // delay and frame time are all set from the same ms, so skills reading any of them see the
        // same frame.
        const BkInt64 ticks = ms * (BkCounterFrequency / 1000);
        clock->m_total += ticks;
        clock->m_lastDelay = ticks;
        clock->m_frameTime = float(ms) / 1000.0f;
        // Asking for the skill that is already current steps it again. The result is 1 while it
        // goes on and 0 once it has ended or failed.
        return Set()->ChangeSkill(skill);
    }
    kit::V3d Where()
    {
        kit::V3d p;
        climber->GetNode()->GetWorldPosition(&p);
        return p;
    }
    // Exactly there (a translation of the climber's root frame).
    void PlaceAt(const kit::V3d& p)
    {
        kit::Frame* frame = climber->GetNode()->GetFrame();
        // Replace sets the position outright instead of adding to the old one, so a case does not
        // depend on where the previous one left the climber.
        frame->Translate(p, kit::Combine::Replace);
        frame->UpdateObjects();
    }

    GrAnimActor* climber = nullptr;
    std::unique_ptr<Ladder> ladder;

private:
    std::unique_ptr<WScene> m_scene;
    float m_savedSpeed = 0.0f;
};

}  // namespace

TEST_F(LadderSkills, GettingOnIsPlacedAgainstTheLadderFrameAndEndsWithTheAnimation)
{
    const struct {
        const char* name;
        float y;  // the ladder frame's height
    } cases[] = {{StartClimbLadderSkill::kName, 0.0f}, {StartGoDownLadderSkill::kName, 200.0f}};
    Add<StartClimbLadderSkill>("CONFIGURED", "T_ON_ANM");
    Add<StartGoDownLadderSkill>("CONFIGURED", "T_ON_ANM");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GiveLadder(ladder->actor);
        PlaceAt({0.0f, 0.0f, 0.0f});
        ASSERT_EQ(Step(c.name), 1) << c.name;
        // The ladder frame at (100, y, 0) and the animation's placement of 40 along z give (100,
        // y, 40), wherever the climber stood before.
        EXPECT_NEAR_V3D(Where(), 100.0f, c.y, 40.0f, 1e-3f);
        EXPECT_EQ(Set()->m_parameters.strings[0], "T_ON_ANM") << "the MS_PLAYANIM parameter";
        EXPECT_EQ(Set()->m_status & MS_PARAMETERS_CHANGED, 0u);
        // The count starts at 1 for the step already made above. Nine more steps run, up to 0.9 s
        // after the start, and the eleventh, at 1.0 s, returns 0. The cap of 50 keeps an animation
        // that does not end from hanging the test.
        int steps = 1;
        while (Step(c.name) == 1 && steps < 50)
            ++steps;
        EXPECT_EQ(steps, 10) << c.name << ": a second at 0.1 s a frame";
        EXPECT_EQ(Set()->m_status & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED)) << c.name;
        // Leaving resets the flags: the next use starts from its first step.
        Set()->ChangeSkill(MS_DO_NOTHING);
        auto* skill = static_cast<StartClimbLadderSkill*>(Set()->FindSkill(c.name));
        EXPECT_EQ(skill->m_firstStep, 1);
        EXPECT_EQ(skill->m_animFinished, 0);
        EXPECT_TRUE(kit::MatrixIsIdentity(skill->m_placement));
    }
}

TEST_F(LadderSkills, GettingOffSetsTheClimberDownBeyondTheLadderEndsOnLeaving)
{
    // The two set-downs lie on opposite sides of the ladder: 50 towards -z at its foot, and 50
    // towards +z at its top height of 200.
    const struct {
        const char* name;
        kit::V3d at;
    } cases[] = {{LadderBottomQuitSkill::kName, {100.0f, 0.0f, -50.0f}},
                 {LadderTopQuitSkill::kName, {100.0f, 200.0f, 50.0f}}};
    Add<LadderBottomQuitSkill>("CONFIGURED", "T_ON_ANM");
    Add<LadderTopQuitSkill>("CONFIGURED", "T_ON_ANM");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GiveLadder(ladder->actor);
        ASSERT_EQ(Step(c.name), 1) << c.name;
        // The animation is cut off after one frame, which shows that the set-down belongs to
        // leaving the skill and not to the animation reaching its end.
        Set()->ChangeSkill(MS_DO_NOTHING);
        EXPECT_NEAR_V3D(Where(), c.at.x, c.at.y, c.at.z, 1e-3f);
    }
}

TEST_F(LadderSkills, ClimbingStepsFortyFiveToFiftyAndStartsAFreshStepAfterEach)
{
    Add<LadderClimbSkill>("T_CLIMB_ANM");
    PlaceAt({100.0f, 10.0f, 40.0f});
    EXPECT_FLOAT_EQ(KeLadderSpeed, 28.75f);
    // A frame climbs 28.75 * 0.1 = 2.875. Only 16 or 17 such frames fit the bounds below: 46 or
    // 48.875, while 15 give 43.125 and 18 give 51.75.
    int steps = 0;
    while (Step(LadderClimbSkill::kName) == 1 && steps < 100)
        ++steps;
    EXPECT_EQ(Set()->m_status & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
    const float climbed = Where().y - 10.0f;
    EXPECT_GE(climbed, 45.0f);
    EXPECT_LE(climbed, 50.0f);
    EXPECT_NEAR(Where().x, 100.0f, 1e-4f) << "straight up the ladder";
    auto* skill = static_cast<LadderClimbSkill*>(Set()->FindSkill(LadderClimbSkill::kName));
    // The distance is restored as the step ends, without the skill being left, so the next call
    // can carry on climbing straight away.
    EXPECT_FLOAT_EQ(skill->m_remaining, 50.0f) << "set up again";
    // The next step of the script goes on up.
    EXPECT_EQ(Step(LadderClimbSkill::kName), 1);
    EXPECT_GT(Where().y, 10.0f + climbed);
}

TEST_F(LadderSkills, TheEndsOfTheLadderStopTheStepsWithTheirCodes)
{
    Add<LadderClimbSkill>("T_CLIMB_ANM");
    Add<LadderGoDownSkill>("T_CLIMB_ANM");
    // Both limits are strict comparisons: standing exactly on the end still moves a whole frame of
    // 2.875, even past the ladder, and only a position already beyond it is refused.
    const struct {
        const char* skill;
        float y;
        BkInt32 result;
        float moved;  // along y in the step
    } cases[] = {
        {LadderClimbSkill::kName, 200.0f, 1, 2.875f},        // exactly at the top: on
        {LadderClimbSkill::kName, 200.01f, 0, 0.0f},         // above it: the top is reached
        {LadderGoDownSkill::kName, 0.0f, 1, -2.875f},        // exactly at the bottom: on
        {LadderGoDownSkill::kName, -0.01f, 0, 0.0f},         // below it
    };
    for (const auto& c : cases) {
        // Leaving the previous skill and clearing the error make each case start fresh; a code of
        // 2 from one case would otherwise satisfy the next.
        Set()->ChangeSkill(MS_DO_NOTHING);
        Set()->m_error = 0;
        GiveLadder(ladder->actor);
        PlaceAt({100.0f, c.y, 40.0f});
        EXPECT_EQ(Step(c.skill), c.result) << c.skill << " " << c.y;
        EXPECT_NEAR(Where().y, c.y + c.moved, 1e-3f) << c.skill << " " << c.y;
        if (c.result == 0) {
            EXPECT_EQ(Set()->m_status & MS_FAILED, BkUInt32(MS_FAILED));
            EXPECT_EQ(Set()->m_error, 2);
        }
    }
    // Both ends share the value 2, so the code alone does not tell top from bottom; a reader of
    // m_error must also know which skill ran.
    EXPECT_EQ(MS_ERROR_LADDER_CLIMB_TOP_REACH, 2);
    EXPECT_EQ(MS_ERROR_LADDER_GO_DOWN_BOTTOM_REACH, 2);
}

TEST_F(LadderSkills, SetLadderSpeedTakesOneNumberAndZeroNeverEndsAStep)
{
    BkInt32 result = -1;
    std::string out = RunLine("set_ladder_speed", &result);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test and leaves room for further text after the message.
    EXPECT_EQ(out.rfind("setting state failed\n", 0), 0u) << out;
    EXPECT_FLOAT_EQ(KeLadderSpeed, 28.75f);
    out = RunLine("set_ladder_speed 1 2");
    EXPECT_EQ(out.rfind("setting state failed\n", 0), 0u) << out;
    out = RunLine("set_ladder_speed nan");
    EXPECT_EQ(out.rfind("set_ladder_speed: nan is not a number from -1000 to 1000\n"
                        "setting state failed\n",
                        0),
              0u)
        << out;
    EXPECT_FLOAT_EQ(KeLadderSpeed, 28.75f) << "a speed that is no number is refused";
    EXPECT_EQ(RunLine("set_ladder_speed 40"), "setting state successful\n");
    EXPECT_FLOAT_EQ(KeLadderSpeed, 40.0f);
    EXPECT_EQ(RunLine("set_ladder_speed 0"), "setting state successful\n");
    Add<LadderClimbSkill>("T_CLIMB_ANM");
    PlaceAt({100.0f, 10.0f, 40.0f});
    // At speed 0 each frame takes 0 off the remaining distance, so 100 frames, ten seconds, leave
    // the step running with its full 50.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(Step(LadderClimbSkill::kName), 1) << i;
    EXPECT_NEAR(Where().y, 10.0f, 1e-6f);
    EXPECT_FLOAT_EQ(static_cast<LadderClimbSkill*>(Set()->FindSkill(LadderClimbSkill::kName))->m_remaining, 50.0f);
}

TEST_F(LadderSkills, TheWaitHoldsForItsTimeAndANegativeOneEndsAtTheFirstStep)
{
    Add<LadderWaitSkill>("T_CLIMB_ANM");
    Set()->m_parameters.numbers[0].real = 0.5f;
    Set()->m_status |= MS_PARAMETERS_CHANGED;
    int steps = 0;
    // The wait starts at the first step. The sixth is exactly 0.5 s later and still holds, and the
    // seventh, at 0.6 s, ends it.
    while (Step(LadderWaitSkill::kName) == 1 && steps < 50)
        ++steps;
    EXPECT_EQ(steps, 6) << "over 0.5 s at 0.1 s a frame, and the step at its end";
    EXPECT_EQ(Set()->m_status & (MS_RUNNING | MS_SUCCEEDED | MS_FAILED), BkUInt32(MS_SUCCEEDED));
    Set()->ChangeSkill(MS_DO_NOTHING);
    Set()->m_parameters.numbers[0].real = -1.0f;
    Set()->m_status |= MS_PARAMETERS_CHANGED;
    EXPECT_EQ(Step(LadderWaitSkill::kName), 0);
}

TEST_F(LadderSkills, WithoutALadderOrMSPlayAnimTheMovesFail)
{
    Add<StartClimbLadderSkill>("CONFIGURED", "T_ON_ANM");
    Add<LadderClimbSkill>("T_CLIMB_ANM");
    Add<LadderTopQuitSkill>("CONFIGURED", "T_ON_ANM");
    // A value slot that holds no ladder (the climber itself).
    GiveLadder(climber);
    const char* moves[] = {StartClimbLadderSkill::kName, LadderClimbSkill::kName, LadderTopQuitSkill::kName};
    for (const char* move : moves) {
        SCOPED_TRACE(move);
        // The origin is far from any ladder position, so the check after leaving also proves that
        // the top quit sets nobody down when it has no ladder.
        PlaceAt({0.0f, 0.0f, 0.0f});
        GiveLadder(climber);
        EXPECT_EQ(Step(move), 0) << move;
        EXPECT_EQ(Set()->m_status & MS_FAILED, BkUInt32(MS_FAILED)) << move;
        // A missing ladder fails with no code, which keeps it apart from the code 2 that marks an
        // end of the ladder.
        EXPECT_EQ(Set()->m_error, 0) << move;
        Set()->ChangeSkill(MS_DO_NOTHING);
        EXPECT_NEAR_V3D(Where(), 0.0f, 0.0f, 0.0f, 1e-6f);
    }
    // A climbing animation that does not start fails the step without a code.
    GiveLadder(ladder->actor);
    Add<LadderGoDownSkill>("NO_SUCH_ANM");
    PlaceAt({100.0f, 100.0f, 40.0f});
    EXPECT_EQ(Step(LadderGoDownSkill::kName), 0);
    EXPECT_EQ(Set()->m_error, 0);
    EXPECT_NEAR(Where().y, 100.0f, 1e-6f);
    // A climber without MS_PLAYANIM: code 2 at every step.
    auto* bare = new GrAnimActor();
    BkRefCounted::AddRef(bare);
    auto* start = new StartClimbLadderSkill(bare);
    start->SetName(StartClimbLadderSkill::kName);
    bare->GetSkillSet()->InsertSkill(start);
    SetSkillValue3(bare, ladder->actor);
    // The second round shows that the failure repeats and that the first attempt does not leave
    // the skill looking started.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(bare->GetSkillSet()->ChangeSkill(StartClimbLadderSkill::kName), 0);
        EXPECT_EQ(bare->GetSkillSet()->m_error, MS_ERROR_LADDER_SKILL_PLAYANIM_INVALID);
    }
    BkRefCounted::Release(bare);
}

// The hero's weapon on the ladder: away 0.7 s into getting on at the bottom,
// back 4.9 s into getting off at the top.
struct LadderHero : herotest::HeroRig {};

TEST_F(LadderHero, TheWeaponGoesAwayOnTheWayUpAndComesBackOnTheWayOff)
{
    auto* knife = new KtWeaponSkarn();
    BkRefCounted::AddRef(knife);
    TakeKnife(knife);
    ASSERT_EQ(hero->GetObjectInHand(), knife);
    herotest::RecordingSkill* play = herotest::RecordingSkill::InsertInto(hero, "MS_PLAYANIM");
    ASSERT_NE(play, nullptr);
    Ladder ladder({0.0f, 0.0f, 0.0f}, Scene());
    Set()->m_parameters.values[3].object.Assign(ladder.actor);
    Set()->m_parameters.strings[1] = "T_ON_ANM";
    // Drives one skill by hand, without a skill set, and looks at the hand shortly before and
    // shortly after the delay. Both times count from Start, so the second frame is only the
    // difference, 750 - 650 = 100 ms. The parameter type also accepts the top quit, which derives
    // from StartClimbLadderSkill.
    auto run = [&](StartClimbLadderSkill* skill, BkInt64 beforeMs, BkInt64 afterMs, GrActor* before, GrActor* after) {
        BkRefCounted::AddRef(skill);
        skill->PostCreate();
        skill->Start();
        skill->Enter();
        Frame(beforeMs);
        EXPECT_EQ(skill->Update(), 1);
        EXPECT_EQ(hero->GetObjectInHand(), before);
        Frame(afterMs - beforeMs);
        EXPECT_EQ(skill->Update(), 1);
        EXPECT_EQ(hero->GetObjectInHand(), after);
        skill->Leave();
        BkRefCounted::Release(skill);
    };
    run(new StartClimbLadderSkill(hero), 650, 750, knife, nullptr);
    EXPECT_EQ(hero->GetWeaponName(), "Skarn") << "kept for the way back";
    // This run depends on the first: the hand is empty because the knife was put away there, and
    // the remembered weapon is what comes back.
    run(new LadderTopQuitSkill(hero), 4850, 4950, nullptr, knife);
    EXPECT_EQ(play->calls.front(), "Start");
    // The hand is emptied before the test gives up its own reference to the knife.
    hero->SetObjectInHand(nullptr);
    BkRefCounted::Release(knife);
}
