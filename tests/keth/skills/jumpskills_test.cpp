// The jump-down and climb skills on an animated actor over worlds of
// triangles: the move ending exactly on the ground found at its end, the
// phases' blends, the fades when left, the landing sound, and the player's
// input, which always comes back.
#include "traversalrig.h"

#include "materialstandin.h"

#include "kenormalclimboneheightweapon.h"
#include "kenormalclimbtwoheightweapon.h"
#include "kenormaljumpdownoneheightweapon.h"
#include "kenormaljumpdownthreeheightweapon.h"
#include "kenormaljumpdowntwoheightweapon.h"
#include "kenormaljumpdownweapon.h"

#include "pusoundsource.h"
#include "rdchanneldata.h"
#include "wcollision.h"
#include "wcollisionset.h"

#include "kit/frame.h"
#include "kit/keyblock.h"
#include "skills/keinputhold.h"

#include <algorithm>
#include <cmath>

namespace {

class LandingMaterial : public materialtest::SilentMaterial {
public:
    explicit LandingMaterial(int* count) : m_count(count) {}
    void OnLand(GrActor*, const kit::V3d&, const kit::V3d&) override { ++*m_count; }

private:
    int* m_count;
};

struct JumpSkills : traversaltest::TraversalRig {
    void SetUp() override
    {
        TraversalRig::SetUp();
        m_controls = BkControlerManager::Instance();
        m_controls->m_inputDisabled = 0;
        KeInputHold::ReleaseAll();
        Animation("T_JUMP_START_ANM", 0.1f);
        Animation("T_JUMP_START_LONG_ANM", 0.3f);
        Animation("T_JUMP_ANM", 1.0f, {0, -140, 100});
        Animation("T_JUMP_END_ANM", 1.0f);
        Animation("T_CLIMB_ANM", 1.0f, {0, 120, 50});
        Animation("T_FLAT_ANM", 0.5f, {0, 0, 100});
        m_previousTable = GrGetLogicalMaterialTable();
        m_table = new GrLogicalMaterialTable();
        m_table->Register(1, new LandingMaterial(&m_landings));
        GrSetLogicalMaterialTable(m_table);
    }
    void TearDown() override
    {
        TraversalRig::TearDown();
        GrSetLogicalMaterialTable(m_previousTable);
        delete m_table;
        KeInputHold::ReleaseAll();
    }
    // The floor (word 1) with a ledge 150 high behind z = 20.
    void Ledge(float floorHeight = 0.0f)
    {
        soup::Soup world;
        world.Floor(-2000, -2000, 2000, 2000, floorHeight, 1);
        world.Box({-100, floorHeight, -200}, {100, 150, 20}, 1);
        Use(world);
    }
    NormalJumpDownSkill* Jumper(GrActor* a, const char* start = "T_JUMP_START_ANM", const char* jump = "T_JUMP_ANM")
    {
        return AddSkill<NormalJumpDownSkill>(a, {{0, jump}, {3, start}, {4, "T_JUMP_END_ANM"}});
    }
    // Steps the skill until it ends (at most `limit` steps); the steps taken.
    int Run(GrActor* a, const char* skill, int limit = 60)
    {
        int steps = 0;
        while (steps < limit && Step(a, skill))
            ++steps;
        return steps + 1;
    }
    static float Played(NormalJumpDownSkill* skill)
    {
        return skill->m_channelData->GetOwnKeyBlock()->GetTime();
    }
    BkInt32 InputOff() const { return m_controls->m_inputDisabled; }

    BkControlerManager* m_controls = nullptr;
    GrLogicalMaterialTable* m_previousTable = nullptr;
    GrLogicalMaterialTable* m_table = nullptr;
    int m_landings = 0;
};

}  // namespace

TEST_F(JumpSkills, TheJumpEndsExactlyOnTheGroundBelowItsEnd)
{
    Ledge();
    GrActor* a = Actor({0, 150, 0});
    NormalJumpDownSkill* jump = Jumper(a);
    ASSERT_EQ(Step(a, "MS_NORMAL_JUMP_DOWN_WEAPON"), 1);
    // The ground is 10 below the animation's end (0, 10, 100): the jump falls
    // 150 a second instead of 140.
    EXPECT_NEAR(jump->m_jumpVelocity.y, -150.0f, 1e-3f);
    EXPECT_NEAR(jump->m_jumpVelocity.z, 100.0f, 1e-3f);
    EXPECT_NEAR(jump->m_arrivalHeight, 0.0f, 1e-4f);
    EXPECT_EQ(jump->m_material, 1);
    EXPECT_EQ(InputOff(), 1);
    Run(a, "MS_NORMAL_JUMP_DOWN_WEAPON");
    EXPECT_EQ(a->GetSkillSet()->m_status & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
    EXPECT_NEAR(Where(a).y, 0.0f, 1e-3f);
    EXPECT_NEAR(Where(a).z, 100.0f, 1.0f);
    // Success comes 0.25 s into the end animation, which plays on.
    EXPECT_EQ(jump->m_phase, 2);
    EXPECT_GE(Played(jump), 0.25f);
    EXPECT_LT(Played(jump), 0.4f);
    // The input is still off until the skill is left.
    EXPECT_EQ(InputOff(), 1);
    Step(a, "MS_DO_NOTHING");
    EXPECT_EQ(InputOff(), 0);
    // The whole move is played as three phases after the fade of the rest.
    EXPECT_EQ(m_recorders.back()->calls, (std::vector<std::string>{"start T_JUMP_START_ANM 1", "start T_JUMP_ANM 1",
                                                                   "start T_JUMP_END_ANM 1"}));
    EXPECT_EQ(m_recorders.back()->rampDowns, (std::vector<float>{0.1f}));
}

// The way runs straight from the ledge's top to the landing and cuts its
// rim: over the ledge the body keeps to its top, and drops onto the way once
// past the rim, landing where it would. (Taken straight, it came down into
// the ledge: at a fine frame rate the ledge's edges then held it there.)
TEST_F(JumpSkills, OverTheLedgeTheJumpKeepsToItsTopUntilPastTheRim)
{
    Ledge();
    GrActor* a = Actor({0, 150, 0});
    Jumper(a);
    float lowestOver = 1.0e9f;
    for (int i = 0; i < 60 && Step(a, "MS_NORMAL_JUMP_DOWN_WEAPON"); ++i)
        if (Where(a).z < 20.0f)
            lowestOver = std::min(lowestOver, Where(a).y);
    EXPECT_GE(lowestOver, 150.0f - 1e-3f);
    EXPECT_NEAR(Where(a).y, 0.0f, 1e-3f);
    EXPECT_NEAR(Where(a).z, 100.0f, 1.0f);
}

TEST_F(JumpSkills, GroundFartherThanTwentyFromTheEndCorrectsNothing)
{
    Ledge(-100.0f);
    GrActor* a = Actor({0, 150, 0});
    NormalJumpDownSkill* jump = Jumper(a);
    Step(a, "MS_NORMAL_JUMP_DOWN_WEAPON");
    EXPECT_NEAR(jump->m_jumpVelocity.y, -140.0f, 1e-3f);
    EXPECT_NEAR(jump->m_arrivalHeight, 10.0f, 1e-3f);
    Run(a, "MS_NORMAL_JUMP_DOWN_WEAPON");
    // Pinned at the end point's height.
    EXPECT_NEAR(Where(a).y, 10.0f, 1e-3f);
}

TEST_F(JumpSkills, StartAnimationsBlendOverTheirLengthUpToAnEighth)
{
    const std::pair<const char*, BkInt64> cases[] = {{"T_JUMP_START_ANM", 100}, {"T_JUMP_START_LONG_ANM", 125}};
    for (const auto& [start, ticks] : cases) {
        Ledge();
        GrActor* a = Actor({0, 150, 0});
        Jumper(a, start);
        Step(a, "MS_NORMAL_JUMP_DOWN_WEAPON");
        const auto& ramps = m_recorders.back()->ramps;
        ASSERT_FALSE(ramps.empty()) << start;
        EXPECT_NEAR(double(ramps.back().ticks), double(Ms(ticks)), 2.0) << start;
        EXPECT_EQ(ramps.back().to, 1.0f) << start;
    }
}

TEST_F(JumpSkills, LeftHalfwayThroughTheJumpItsAnimationFadesOverWhatIsLeft)
{
    Ledge();
    GrActor* a = Actor({0, 150, 0});
    NormalJumpDownSkill* jump = Jumper(a, "NO_SUCH_START_ANM");
    // No start animation: the jump begins at the first step.
    ASSERT_EQ(Step(a, "MS_NORMAL_JUMP_DOWN_WEAPON"), 1);
    ASSERT_EQ(jump->m_phase, 1);
    for (int k = 0; k < 5; ++k)
        Step(a, "MS_NORMAL_JUMP_DOWN_WEAPON");
    ASSERT_EQ(jump->m_phase, 1);
    const float t = Played(jump);
    EXPECT_NEAR(t, 0.5f, 0.11f);
    Step(a, "MS_DO_NOTHING", 0);
    const auto& ramps = m_recorders.back()->ramps;
    ASSERT_FALSE(ramps.empty());
    EXPECT_EQ(ramps.back().to, 0.0f);
    EXPECT_NEAR(double(ramps.back().ticks), (1.0 - t) * double(BkCounterFrequency), double(Ms(1)));
    EXPECT_EQ(InputOff(), 0);
    EXPECT_EQ(jump->m_channelData, nullptr);
}

TEST_F(JumpSkills, TheLandingSoundComesOnMarkersAfterTheStartOnly)
{
    Ledge();
    GrActor* a = Actor({0, 150, 0});
    NormalJumpDownSkill* jump = Jumper(a, "T_JUMP_START_LONG_ANM");
    Step(a, "MS_NORMAL_JUMP_DOWN_WEAPON");
    ASSERT_EQ(jump->m_phase, 0);
    jump->OnAnimEvent(0);
    EXPECT_EQ(m_landings, 0);
    // The start sound waits for the jump.
    ASSERT_NE(jump->m_startSound, nullptr);
    EXPECT_EQ(jump->m_startSound->m_playRequest, 0);
    while (jump->m_phase == 0)
        Step(a, "MS_NORMAL_JUMP_DOWN_WEAPON");
    EXPECT_EQ(jump->m_startSound->m_playRequest, 1);
    jump->OnAnimEvent(1);
    EXPECT_EQ(m_landings, 0);
    jump->OnAnimEvent(0);
    EXPECT_EQ(m_landings, 1);
}

TEST_F(JumpSkills, TheClimbRisesOntoTheLedgeAndStaysThere)
{
    soup::Soup world;
    world.Floor(-2000, -2000, 2000, 2000, 0, 2);
    world.Box({-100, 0, 20}, {100, 100, 300}, 1);
    Use(world);
    GrActor* a = Actor({0, 0, 0});
    auto* climb = AddSkill<NormalClimbSkill>(a, {{0, "T_CLIMB_ANM"}, {3, "T_JUMP_START_ANM"}, {4, "T_JUMP_END_ANM"}});
    Step(a, "MS_NORMAL_CLIMB_ONE_HEIGHT_WEAPON");
    EXPECT_NEAR(climb->m_jumpVelocity.y, 100.0f, 1e-3f);
    EXPECT_EQ(m_recorders.back()->rampDowns, (std::vector<float>{0.1f, 0.05f}));
    Run(a, "MS_NORMAL_CLIMB_ONE_HEIGHT_WEAPON");
    EXPECT_EQ(a->GetSkillSet()->m_status & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
    EXPECT_NEAR(Where(a).y, 100.0f, 1e-3f);
    EXPECT_NEAR(Where(a).z, 50.0f, 1.0f);
    // Climbs make no landing sound.
    climb->OnAnimEvent(0);
    EXPECT_EQ(m_landings, 0);
}

// A move whose end has no ground at its height (past the side of the top
// it climbed, inside a lower ledge it jumps into) is cut back along its way
// to the farthest end that has, and ends exactly on it: the first ground
// met from above there is where the body stands. Before, the climbs ended
// at their end's height in the air past the top's edge and the jump inside
// the lower ledge, on the floor under it.
TEST_F(JumpSkills, AMoveWhoseEndHasNoGroundLandsWhereItsWayStillHas)
{
    struct Case {
        const char* what;
        kit::V3d lo, hi;  // the box the move meets
        float turn;       // the actor's facing, in degrees from +z towards +x
        kit::V3d start;
        bool climb;
        float height;   // where it lands
        float x, z;     // on the near side of these (its ground ends there)
    };
    const Case cases[] = {
        {"a climb past the top's far edge", {-100, 0, 20}, {100, 100, 42}, 0.0f, {0, 0, 0}, true, 100.0f, 100.0f,
         42.0f},
        {"a climb turned past the top's side edge", {-100, 0, 5}, {12, 100, 300}, 30.0f, {0, 0, 0}, true, 100.0f, 12.0f,
         300.0f},
        {"a jump into a lower ledge", {-100, 0, 80}, {100, 60, 200}, 0.0f, {0, 150, 0}, false, 0.0f, 100.0f, 80.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        soup::Soup world;
        world.Floor(-2000, -2000, 2000, 2000, 0, 1);
        if (!c.climb)
            world.Box({-100, 0, -200}, {100, 150, 20}, 1);  // the ledge the jump leaves
        world.Box(c.lo, c.hi, 1);
        Use(world);
        GrActor* a = Actor(c.start);
        kit::Frame* frame = a->GetNode()->GetFrame();
        frame->Rotate({0.0f, 1.0f, 0.0f}, c.turn, kit::Combine::Replace);
        frame->Translate(c.start, kit::Combine::Postcombine);
        const char* skill = c.climb ? "MS_NORMAL_CLIMB_ONE_HEIGHT_WEAPON" : "MS_NORMAL_JUMP_DOWN_WEAPON";
        if (c.climb)
            AddSkill<NormalClimbSkill>(a, {{0, "T_CLIMB_ANM"}, {3, "T_JUMP_START_ANM"}, {4, "T_JUMP_END_ANM"}});
        else
            Jumper(a);
        Run(a, skill);
        const kit::V3d p = Where(a);
        EXPECT_NEAR(p.y, c.height, 1e-3f);
        EXPECT_LT(p.x, c.x);
        EXPECT_LT(p.z, c.z);
        // Still well along its way.
        EXPECT_GT(std::hypot(p.x - c.start.x, p.z - c.start.z), 10.0f);
        float ground = -1.0f;
        ASSERT_TRUE(W3dGetGroundHeightCached(m_scene, {p.x, 1000.0f, p.z}, 0.0f, -2000.0f, &ground, nullptr, nullptr,
                                             true));
        EXPECT_NEAR(ground, p.y, 1e-3f);
    }
}

TEST_F(JumpSkills, AWayTooLongToMeasureIsSearchedForGroundInAFewTriesAtMost)
{
    // Ways along the ground far beyond the level, or too long to measure
    // (their length overflows): the search for ground along them ends, and
    // nothing there lands, so the way is not cut back. Before, the search
    // stepped back 5 at a time, for ever once 5 no longer added to its
    // count (or to an endless length).
    const float ways[][2] = {{0.0f, 3.0e8f}, {0.0f, 1.0e30f}, {3.0e38f, 3.0e38f}};
    int n = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way[1]);
        const std::string name = "T_FAR" + std::to_string(n++) + "_ANM";
        Animation(name, 1.0f, {way[0], -140, way[1]});
        Ledge();
        GrActor* a = Actor({0, 150, 0});
        NormalJumpDownSkill* jump = Jumper(a, "T_JUMP_START_ANM", name.c_str());
        Step(a, "MS_NORMAL_JUMP_DOWN_WEAPON");
        EXPECT_NEAR(jump->m_jumpVelocity.y, -140.0f, 1e-3f);
        EXPECT_EQ(jump->m_jumpVelocity.x, way[0]);
        EXPECT_EQ(jump->m_jumpVelocity.z, way[1]);
    }
}

TEST_F(JumpSkills, AFlatMoveIsPinnedAtTheArrivalHeight)
{
    soup::Soup world;
    world.Floor(-2000, -2000, 2000, 2000, 0, 1);
    Use(world);
    GrActor* a = Actor({0, 0, 0});
    Jumper(a, "T_JUMP_START_ANM", "T_FLAT_ANM");
    Run(a, "MS_NORMAL_JUMP_DOWN_WEAPON");
    const kit::V3d p = Where(a);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_NEAR(p.y, 0.0f, 1e-4f);
}

TEST_F(JumpSkills, MissingAnimationsEndTheirPhases)
{
    Ledge();
    GrActor* a = Actor({0, 150, 0});
    AddSkill<NormalJumpDownSkill>(a, {{0, "NO_JUMP_ANM"}, {3, "NO_START_ANM"}, {4, "NO_END_ANM"}});
    // All three phases end in the first step.
    EXPECT_EQ(Step(a, "MS_NORMAL_JUMP_DOWN_WEAPON"), 0);
    EXPECT_EQ(a->GetSkillSet()->m_status & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
    EXPECT_NEAR_V3D(Where(a), 0, 150, 0, 1e-4f);
    Step(a, "MS_DO_NOTHING");
    EXPECT_EQ(InputOff(), 0);
}

TEST_F(JumpSkills, TheInputAlwaysComesBack)
{
    // Left mid-jump.
    Ledge();
    GrActor* a = Actor({0, 150, 0});
    Jumper(a);
    Step(a, "MS_NORMAL_JUMP_DOWN_WEAPON");
    Step(a, "MS_NORMAL_JUMP_DOWN_WEAPON");
    EXPECT_EQ(InputOff(), 1);
    Step(a, "MS_DO_NOTHING");
    EXPECT_EQ(InputOff(), 0);

    // Two jumpers: the input comes back when the second lets go.
    GrActor* b = Actor({300, 150, 0});
    GrActor* c = Actor({-300, 150, 0});
    Jumper(b);
    Jumper(c);
    Step(b, "MS_NORMAL_JUMP_DOWN_WEAPON");
    Step(c, "MS_NORMAL_JUMP_DOWN_WEAPON");
    Step(b, "MS_DO_NOTHING");
    EXPECT_EQ(InputOff(), 1);
    Step(c, "MS_DO_NOTHING");
    EXPECT_EQ(InputOff(), 0);

    // The stage ends mid-jump; the skill goes afterwards.
    GrActor* d = Actor({0, 150, 300});
    NormalJumpDownSkill* jump = Jumper(d);
    Step(d, "MS_NORMAL_JUMP_DOWN_WEAPON");
    EXPECT_EQ(InputOff(), 1);
    KeInputHold::ReleaseAll();
    EXPECT_EQ(InputOff(), 0);
    // A new hold taken since is not given back by the spent one.
    KeInputHold other;
    other.Take();
    jump->Leave();
    EXPECT_EQ(InputOff(), 1);
    other.Release();
    EXPECT_EQ(InputOff(), 0);
}

TEST_F(JumpSkills, ADestroyedJumperGivesTheInputBack)
{
    Ledge();
    GrActor* a = Actor({0, 150, 0});
    auto* jump = new NormalJumpDownSkill(a);
    jump->SetName(NormalJumpDownSkill::kName);
    BkRefCounted::AddRef(jump);
    jump->PostCreate();
    jump->Enter();
    EXPECT_EQ(InputOff(), 1);
    BkRefCounted::Release(jump);
    EXPECT_EQ(InputOff(), 0);
}

// A jump whose way a wall cuts short lands on the ground under where it
// stops, whatever the ground at the end of its whole way: lower (the whole
// way ends on a block beyond the wall) or higher (a block stands before the
// wall). Before, the way came down to the height the landing had at the end
// of the whole way: the body stood 15 up in the air before the wall, in
// the first case.
TEST_F(JumpSkills, AJumpCutShortByAWallLandsOnTheGroundWhereItStops)
{
    struct Case {
        const char* what;
        float beyond;  // the height of the ground beyond the wall, where the whole way ends
        float before;  // the height of the ground before the wall, where the body stops
    };
    const Case cases[] = {{"onto lower ground", 15.0f, 0.0f}, {"onto higher ground", 0.0f, 40.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        soup::Soup world;
        world.Floor(-2000, -2000, 2000, 2000, 0, 1);
        world.Box({-100, 0, -200}, {100, 150, 20}, 1);  // the ledge the jump leaves
        if (c.beyond > 0.0f)
            world.Box({-100, 0, 80}, {100, c.beyond, 300}, 1);
        if (c.before > 0.0f)
            world.Box({-100, 0, 20}, {100, c.before, 60}, 1);
        world.Box({-300, 0, 60}, {300, 300, 80}, 1);  // the wall
        Use(world);
        GrActor* a = Actor({0, 150, 0});
        // A body as the sample character's: 200 tall, its trunk 22 wide.
        kit::Frame* frame = a->GetNode()->GetFrame();
        auto* root = new WCollisionVolume(frame, kit::Sphere{{0.0f, 100.0f, 0.0f}, 100.0f});
        root->AddChild(new WCollisionVolume(frame, kit::Sphere{{0.0f, 100.0f, 0.0f}, 22.0f}));
        a->GetNode()->GetCollisionSet().SetRootVolume(root);
        Jumper(a);
        Run(a, "MS_NORMAL_JUMP_DOWN_WEAPON");
        const kit::V3d p = Where(a);
        EXPECT_LT(p.z, 60.0f);
        EXPECT_NEAR(p.y, c.before, 1e-3f) << "at z " << p.z;
    }
}
