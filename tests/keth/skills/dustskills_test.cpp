// Wading through dust on an animated actor over floors of each logical
// material: the speed, the walking animation's rate and the turn scaled by
// the ground, the ground refused (surface word 4, holes), the unnormalised
// direction, the dust emitter attached once and switched on and off, and
// the wait set on the ground.
#include "traversalrig.h"

#include "kenormalmoveweaponindust.h"
#include "kenormalrotateweaponindust.h"
#include "kenormalwaitweaponindust.h"

#include "bkvector.h"
#include "rdchanneldata.h"

#include <cmath>

namespace {

struct DustSkills : traversaltest::TraversalRig {
    void SetUp() override
    {
        TraversalRig::SetUp();
        Animation("T_WADE_ANM", 1.0f, {0, 0, 100});
        Animation("T_IDLE_ANM", 1.0f);
    }
    // A floor whose triangles carry the word.
    void FloorOf(BkUInt32 word)
    {
        soup::Soup world;
        world.Floor(-2000, -2000, 2000, 2000, 0, word);
        Use(world);
    }
    static float Yaw(GrActor* a)
    {
        const kit::V3d at = Facing(a);
        return float(std::atan2(at.x, at.z) * 180.0 / 3.14159265358979323846);
    }
};

}  // namespace

TEST_F(DustSkills, TheGroundScalesTheSpeedTheAnimationAndTheTurn)
{
    const struct {
        BkUInt32 word;
        float factor;
    } cases[] = {
        {0, 1.0f}, {1, 0.3f}, {2, 0.2f}, {3, 0.1f}, {0x104, 1.0f},  // material 4 on a word other than 4
        {7, 1.0f},                                                   // not dust
    };
    for (const auto& c : cases) {
        FloorOf(c.word);
        GrActor* a = Actor({0, 0, 0});
        auto* wade = AddSkill<NormalMoveWeaponInDustSkill>(a, {{0, "T_WADE_ANM"}});
        WriteVector(a, 0, {1, 0, 0});
        WriteNumber(a, 0, 100.0f);
        ASSERT_EQ(Step(a, "MS_NORMAL_MOVE_WEAPON_IN_DUST"), 1) << c.word;
        ASSERT_EQ(Step(a, "MS_NORMAL_MOVE_WEAPON_IN_DUST"), 1) << c.word;
        // Two steps of 0.1 s at the scaled speed.
        EXPECT_NEAR(Where(a).x, 20.0f * c.factor, 1e-3f) << c.word;
        EXPECT_NEAR(wade->m_groundFactor, c.factor, 1e-6f) << c.word;
        RdAnimChannelData* data = a->GetAnimController()->GetAnimChannelData(wade->m_channelId);
        ASSERT_NE(data, nullptr) << c.word;
        EXPECT_NEAR(data->GetSpeedFactor(), c.factor, 1e-5f) << c.word;

        // The turn toward +x from +z: at most 48 degrees in 0.1 s, scaled.
        GrActor* r = Actor({0, 0, 0});
        AddSkill<NormalRotateWeaponInDustSkill>(r, {{0, "T_WADE_ANM"}});
        WriteVector(r, 0, {1, 0, 0});
        WriteNumber(r, 0, 100.0f);
        Step(r, "MS_NORMAL_ROTATE_WEAPON_IN_DUST");
        EXPECT_NEAR(std::fabs(Yaw(r)), 48.0f * c.factor, 1e-2f) << c.word;
    }
}

TEST_F(DustSkills, ASmallTurnIsTakenWholeTimesTheFactor)
{
    FloorOf(2);
    GrActor* r = Actor({0, 0, 0});
    AddSkill<NormalRotateWeaponInDustSkill>(r, {{0, "T_WADE_ANM"}});
    // 10 degrees off the facing, under 48 in 0.1 s.
    const double a = 10.0 * 3.14159265358979323846 / 180.0;
    WriteVector(r, 0, {float(std::sin(a)), 0, float(std::cos(a))});
    WriteNumber(r, 0, 0.0f);
    Step(r, "MS_NORMAL_ROTATE_WEAPON_IN_DUST");
    EXPECT_NEAR(std::fabs(Yaw(r)), 2.0f, 1e-2f);
}

TEST_F(DustSkills, SurfaceWordFourAndHolesAreRefused)
{
    soup::Soup world;
    world.Floor(-2000, -2000, 50, 2000, 0, 1);
    world.Floor(50, -2000, 100, 2000, 0, 4);
    // Nothing beyond x = 100 but a floor far below.
    world.Floor(100, -2000, 2000, 2000, -500, 1);
    Use(world);
    const float starts[] = {45.0f, 95.0f};
    for (float x : starts) {
        GrActor* a = Actor({x, 0, 0});
        AddSkill<NormalMoveWeaponInDustSkill>(a, {{0, "T_WADE_ANM"}});
        WriteVector(a, 0, {1, 0, 0});
        WriteNumber(a, 0, 100.0f);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(Step(a, "MS_NORMAL_MOVE_WEAPON_IN_DUST"), 1);
        // Stopped at the edge, still running.
        EXPECT_LT(Where(a).x, x + 5.0f) << x;
        EXPECT_NEAR(Where(a).y, 0.0f, 1e-4f) << x;
    }
}

TEST_F(DustSkills, OnlyTheHorizontalDirectionCountsUnnormalised)
{
    FloorOf(0);
    const std::pair<kit::V3d, float> cases[] = {{{1, 0, 0}, 10.0f}, {{2, 0, 0}, 20.0f}, {{1, 5, 0}, 10.0f}};
    for (const auto& [direction, moved] : cases) {
        GrActor* a = Actor({0, 0, 0});
        AddSkill<NormalMoveWeaponInDustSkill>(a, {{0, "T_WADE_ANM"}});
        WriteVector(a, 0, direction);
        WriteNumber(a, 0, 100.0f);
        Step(a, "MS_NORMAL_MOVE_WEAPON_IN_DUST");
        EXPECT_NEAR(Where(a).x, moved, 1e-3f);
        EXPECT_NEAR(Where(a).y, 0.0f, 1e-4f);
    }
}

TEST_F(DustSkills, TheDustEmitterIsAttachedOnceAndSwitchedOnAndOff)
{
    FloorOf(1);
    GrActor* a = Actor({0, 0, 0});
    auto* wade = AddSkill<NormalMoveWeaponInDustSkill>(a, {{0, "T_WADE_ANM"}});
    ASSERT_NE(wade->m_dust, nullptr);
    EXPECT_EQ(wade->m_dust->GetParent(), nullptr);
    const W3dSmokeEmitterParams& params = wade->m_dust->GetParameters();
    EXPECT_EQ(params.rate, 20.0f);
    EXPECT_NEAR_V3D(params.boxB, 50, 140, 50, 0);
    EXPECT_EQ(params.lifetime, Ms(400));
    EXPECT_EQ(params.size, 60.0f);
    EXPECT_EQ(params.growth, -40.0f);
    EXPECT_EQ(params.colourEnd.a, 0);
    WriteVector(a, 0, {0, 0, 1});
    WriteNumber(a, 0, 100.0f);
    for (int round = 0; round < 2; ++round) {
        Step(a, "MS_NORMAL_MOVE_WEAPON_IN_DUST");
        EXPECT_EQ(wade->m_dust->GetParent(), a->GetNode());
        EXPECT_EQ(wade->m_dust->m_emitting, 1);
        Step(a, "MS_DO_NOTHING");
        EXPECT_EQ(wade->m_dust->m_emitting, 0);
        EXPECT_EQ(wade->m_channelId, 0);
    }
    size_t dusts = 0;
    for (W3dNode* child : a->GetNode()->GetChildren())
        dusts += child == wade->m_dust ? 1 : 0;
    EXPECT_EQ(dusts, 1u);
}

TEST_F(DustSkills, TheWaitStandsOnTheGroundForEver)
{
    FloorOf(3);
    GrActor* a = Actor({0, 30, 0});
    auto* wait = AddSkill<NormalWaitWeaponInDustSkill>(a, {{0, "T_IDLE_ANM"}});
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(Step(a, "MS_NORMAL_WAIT_WEAPON_IN_DUST"), 1);
    EXPECT_NEAR(Where(a).y, 0.0f, 1e-3f);
    EXPECT_NE(wait->m_channelId, 0);
    Step(a, "MS_DO_NOTHING");
    EXPECT_EQ(wait->m_channelId, 0);
}
