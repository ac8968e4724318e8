// The situational cameras: the neutralisation camera's quadrant, direction
// order, variant draw, line-of-sight test and blocked fallback; the
// burrower-chase camera's following, its references to actors that go away,
// and its registration and script function.
#include "cameraworld.h"

#include "kecameraburrowerchase.h"
#include "kecameraneutralize.h"

#include "bkrandom.h"
#include "grskillregistry.h"

#include <string>
#include <vector>

namespace {

using cameraworld::Angles;

// The uniform generator's state that makes its next draw `r` (r in [0, 1),
// a multiple of 2^-23).
BkUInt32 StateBefore(float r)
{
    const BkUInt32 mantissa = BkUInt32(double(r) * double(1u << 23));
    // The multiplier's inverse modulo 2^32 by Newton's iteration.
    BkUInt32 inverse = 1664525u;
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - 1664525u * inverse;
    return (mantissa - 1013904223u) * inverse;
}

struct Neutralize : cameraworld::CameraWorld {
    void SetUp() override
    {
        CameraWorld::SetUp();
        Add("MS_CAMERA_NEUTRALIZE", "()");
        m_savedState = BkRandom::s_uniformState;
    }
    void TearDown() override
    {
        BkRandom::s_uniformState = m_savedState;
        CameraWorld::TearDown();
    }
    // The world: the floor, and a tall thin wall across each listed diagonal
    // (by the theta1 of a viewpoint around `kScene` from +z), 250 out.
    void Walls(const std::vector<float>& theta1s)
    {
        skillworld::Soup soup;
        soup.Floor(-2000, -2000, 2000, 2000, 0, 1);
        for (float t : theta1s) {
            const float sx = std::sin(t * 3.14159265f / 180.0f) > 0 ? 1.0f : -1.0f;
            const float sz = std::cos(t * 3.14159265f / 180.0f) > 0 ? 1.0f : -1.0f;
            // Covers the whole quarter beyond 250 on that diagonal.
            soup.Box({sx > 0 ? 250.0f : -1200.0f, -100, sz > 0 ? 100.0f : -1200.0f},
                     {sx > 0 ? 1200.0f : -250.0f, 1500, sz > 0 ? 1200.0f : -100.0f}, 1);
            soup.Box({sx > 0 ? 100.0f : -1200.0f, -100, sz > 0 ? 250.0f : -1200.0f},
                     {sx > 0 ? 1200.0f : -100.0f, 1500, sz > 0 ? 1200.0f : -250.0f}, 1);
        }
        Use(soup);
    }
    // The camera left on the side of theta1 around the scene, then one step
    // of the neutralisation camera.
    BkInt32 Frame(float fromTheta1)
    {
        Place(kScene, kForward, fromTheta1, 80, 300);
        Give(kScene, kForward);
        return Step(camera, "MS_CAMERA_NEUTRALIZE");
    }
    Angles Around(float height) { return AnglesAround(kScene + kit::V3d{0, height, 0}, kForward); }

    static constexpr kit::V3d kScene{0.0f, 200.0f, 0.0f};
    static constexpr kit::V3d kForward{0.0f, 0.0f, 1.0f};
    BkUInt32 m_savedState = 0;
};

TEST(NeutralizeTables, QuadrantsFollowTheSideOfTheCamera)
{
    const kit::V3d o{0, 0, 1};
    struct Case {
        kit::V3d v;
        int quadrant;
    } cases[] = {
        {{1, 0, -1}, 1}, {{-1, 0, -1}, 0}, {{1, 0, 1}, 2},  {{-1, 0, 1}, 3},
        // Level with the orientation counts as behind; straight ahead and
        // straight behind with no side fall on 2 and 0.
        {{1, 0, 0}, 1},  {{-1, 0, 0}, 0}, {{0, 0, 1}, 2},   {{0, 0, -1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v.x << "," << c.v.z);
        EXPECT_EQ(CameraNeutralizeSkill::QuadrantOf(o, c.v), c.quadrant);
    }
}

TEST(NeutralizeTables, DirectionsAreTriedInTheQuadrantsOrder)
{
    const int order[4][4] = {{3, 2, 1, 0}, {2, 3, 0, 1}, {1, 0, 3, 2}, {0, 1, 2, 3}};
    for (BkUInt8 q = 0; q < 4; ++q)
        for (int rank = 0; rank < 4; ++rank)
            EXPECT_EQ(CameraNeutralizeSkill::DirectionAt(q, rank), order[q][rank]) << int(q) << " " << rank;
}

TEST(NeutralizeTables, TheDrawPicksTheVariantWithBothBoundsInTheMiddleOne)
{
    const struct {
        float r;
        int variant;
    } cases[] = {{0.0f, 0}, {0.3999f, 0}, {0.4f, 1}, {0.5f, 1}, {0.6f, 1}, {0.6001f, 2}, {0.9999f, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(CameraNeutralizeSkill::VariantFor(c.r), c.variant) << c.r;
}

TEST_F(Neutralize, TheTwelveViewpointsHoldTheirAnglesDistancesAndHeights)
{
    auto* skill = Find<CameraNeutralizeSkill>("MS_CAMERA_NEUTRALIZE");
    ASSERT_NE(skill, nullptr);
    const float theta1[4] = {-135, 135, 45, -45};
    const float rows[3][3] = {{60, 440, 80}, {90, 430, 125}, {110, 450, 140}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            const KeCameraViewpoint& v = skill->m_viewpoints[i][j];
            EXPECT_EQ(v.theta1, theta1[i]);
            EXPECT_EQ(v.theta2, rows[j][0]);
            EXPECT_EQ(v.distance, rows[j][1]);
            EXPECT_EQ(v.height, rows[j][2]);
        }
}

TEST_F(Neutralize, FromThePositiveSideBehindEachBlockedDirectionGivesWayToTheNext)
{
    // Behind the scene on the positive side (quadrant 1): 2, 3, 0, 1.
    const struct {
        std::vector<float> blocked;
        float theta1;
    } cases[] = {
        {{}, 45.0f},
        {{45}, -45.0f},
        {{45, -45}, -135.0f},
        {{45, -45, -135}, 135.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theta1);
        Walls(c.blocked);
        // Every draw lands in the middle variant, whatever the tries.
        BkRandom::s_uniformState = StateBefore(0.5f);
        EXPECT_EQ(Frame(135.0f), 1);
        auto* skill = Find<CameraNeutralizeSkill>("MS_CAMERA_NEUTRALIZE");
        EXPECT_EQ(skill->m_quadrant, 1);
        // The chosen viewpoint's aim height is one of the three.
        const float height = skill->m_point.y - kScene.y;
        EXPECT_TRUE(height == 80.0f || height == 125.0f || height == 140.0f) << height;
        const Angles a = Around(height);
        EXPECT_NEAR(a.theta1, c.theta1, 0.1f);
        EXPECT_NEAR_V3D(camera->GetTargetPoint(), 0, kScene.y + height, 0, 0.01f);
    }
}

TEST_F(Neutralize, AMiddleDrawGivesTheMiddleVariant)
{
    Walls({});
    BkRandom::s_uniformState = StateBefore(0.5f);
    // In front on the negative side (quadrant 3): direction 0 first.
    Frame(-30.0f);
    const Angles a = Around(125.0f);
    EXPECT_NEAR(a.theta1, -135.0f, 0.1f);
    EXPECT_NEAR(a.theta2, 90.0f, 0.1f);
    EXPECT_NEAR(a.distance, 430.0f, 0.5f);
    EXPECT_EQ(Find<CameraNeutralizeSkill>("MS_CAMERA_NEUTRALIZE")->m_quadrant, 3);
}

TEST_F(Neutralize, EverythingBlockedFallsBackToTheFirstDirectionPulledIn)
{
    // Walls all round: no viewpoint sees the scene.
    Walls({45, -45, -135, 135});
    EXPECT_EQ(Frame(135.0f), 1);
    auto* skill = Find<CameraNeutralizeSkill>("MS_CAMERA_NEUTRALIZE");
    EXPECT_EQ(skill->m_fallbackHeight, 80.0f);
    EXPECT_NEAR_V3D(skill->m_point, 0, kScene.y + 80, 0, 0.01f);
    const Angles a = Around(80.0f);
    EXPECT_NEAR(a.theta1, 45.0f, 0.1f);
    EXPECT_NEAR(a.theta2, 60.0f, 0.5f);
    EXPECT_LT(a.distance, 440.0f) << "pulled in by the collision pass";
    // The node shows the pulled-in frame.
    kit::V3d shown{};
    camera->GetNode()->GetWorldPosition(&shown);
    EXPECT_NEAR_V3D(shown, CameraAt().x, CameraAt().y, CameraAt().z, 0.01f);
    // The view holds until the state changes skill.
    EXPECT_EQ(Step(camera, "MS_CAMERA_NEUTRALIZE"), 1);
    EXPECT_NE(Status() & MS_RUNNING, 0u);
}

TEST_F(Neutralize, OnAnotherActorTheSkillFails)
{
    GrActor* w = Character("w", {0, 0, 0});
    CaptureOut([this] { Add("MS_CAMERA_NEUTRALIZE", "()", "w"); });
    EXPECT_EQ(Step(w, "MS_CAMERA_NEUTRALIZE"), 0);
    EXPECT_EQ(w->GetSkillSet()->m_status & MS_FAILED, BkUInt32(MS_FAILED));
}

struct Chase : cameraworld::CameraWorld {
    void SetUp() override
    {
        CameraWorld::SetUp();
        // The ground well below the actors' reference points (at their
        // feet here): the line of sight starts clear of it.
        skillworld::Soup soup;
        soup.Floor(-2000, -2000, 2000, 2000, -200, 1);
        Use(soup);
        chased = Character("runner", {100, 0, 300});
        creature = Character("beast", {100, 0, 600});
        // Orientation +z, theta1 170 (behind, a little to one side), theta2
        // 80, distance 400.
        Add("MS_CAMERA_BURROWER_CHASE", "(0.0, 0.0, 1.0, 170.0, 80.0, 400.0)");
        Script("skills.CameraBurrowerChase(cam, runner, beast)\n");
    }
    // Lets the fixture's hold on an actor go: the actor is deleted.
    void Delete(GrActor* actor)
    {
        std::erase(m_actors, actor);
        Script((std::string("del ") + (actor == chased ? "runner" : "beast") + "\n").c_str());
        BkRefCounted::Release(actor);
    }
    CameraBurrowerChaseSkill* Skill() { return Find<CameraBurrowerChaseSkill>("MS_CAMERA_BURROWER_CHASE"); }
    GrActor* chased = nullptr;
    GrActor* creature = nullptr;
};

TEST_F(Chase, WithoutThePairFollowTheCameraAimsAtTheChasedActor)
{
    EXPECT_EQ(Step(camera, "MS_CAMERA_BURROWER_CHASE"), 1);
    EXPECT_NE(Status() & MS_RUNNING, 0u);
    EXPECT_NEAR_V3D(Skill()->m_point, 100, 0, 300, 0.01f);
    const Angles a = AnglesAround({100, 0, 300}, {0, 0, 1});
    EXPECT_NEAR(a.theta1, 170.0f, 0.1f);
    EXPECT_NEAR(a.theta2, 80.0f, 0.1f);
    EXPECT_NEAR(a.distance, 400.0f, 0.5f);
    EXPECT_NEAR_V3D(camera->GetTargetPoint(), 100, 0, 300, 0.01f);
    // It follows.
    chased->GetNode()->SetWorldPosition({150, 0, 350});
    Step(camera, "MS_CAMERA_BURROWER_CHASE");
    EXPECT_NEAR_V3D(Skill()->m_point, 150, 0, 350, 0.01f);
}

TEST_F(Chase, ANearlyVerticalOrientationBecomesForward)
{
    const kit::V3d up{0.005f, 1.0f, 0.0f};
    SetSkillVector1(camera, &up.x);
    SetSkillFloat1(camera, 70.0f);
    SetSkillFloat2(camera, 300.0f);
    Skill()->PostCreate();
    EXPECT_NEAR_V3D(Skill()->m_orientation, 0, 0, 1, 0.0f);
    EXPECT_EQ(Skill()->m_baseDistance, 300.0f);
    EXPECT_EQ(Skill()->m_baseTheta2, 70.0f);
    EXPECT_EQ(Skill()->m_chased.Object(), nullptr);
}

TEST_F(Chase, AnActorThatGoesAwayIsLetGoAndThePointStays)
{
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        if (which == 1) {
            camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
            chased = Character("runner", {100, 0, 300});
            Script("skills.CameraBurrowerChase(cam, runner, beast)\n");
        }
        Step(camera, "MS_CAMERA_BURROWER_CHASE");
        EXPECT_NEAR_V3D(Skill()->m_point, 100, 0, 300, 0.01f);
        Delete(which == 0 ? creature : chased);
        if (which == 0)
            creature = Character("beast", {0, 0, 0});  // a new object, not the old one
        EXPECT_EQ(Step(camera, "MS_CAMERA_BURROWER_CHASE"), 1);
        EXPECT_EQ(which == 0 ? Skill()->m_creature.Object() : Skill()->m_chased.Object(), nullptr);
        EXPECT_NEAR_V3D(Skill()->m_point, 100, 0, 300, 0.01f);  // the last point
        EXPECT_NEAR_V3D(camera->GetTargetPoint(), 100, 0, 300, 0.01f);
    }
}

TEST_F(Chase, LeavingLetsBothGoAndClearsThePoint)
{
    Step(camera, "MS_CAMERA_BURROWER_CHASE");
    camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    EXPECT_EQ(Skill()->m_chased.Object(), nullptr);
    EXPECT_EQ(Skill()->m_creature.Object(), nullptr);
    EXPECT_NEAR_V3D(Skill()->m_point, 0, 0, 0, 0.0f);
}

TEST_F(Chase, TheScriptFunctionRefusesWhatIsNotAnActorAndNamesTheTupleInItsMessages)
{
    Script("try:\n"
           "    skills.CameraBurrowerChase(cam, runner)\n"
           "except TypeError as e:\n"
           "    message = str(e)\n");
    EXPECT_NE(std::string(PyUnicode_AsUTF8(MainObject("message"))).find("DialogTupple"), std::string::npos);
    Script("try:\n"
           "    skills.CameraBurrowerChase(cam, runner, 3)\n"
           "except TypeError as e:\n"
           "    message = str(e)\n");
    EXPECT_EQ(std::string(PyUnicode_AsUTF8(MainObject("message"))), "This object is not an actor");
    // The pair written before stays.
    GrSkillParameters& p = camera->GetSkillSet()->m_parameters;
    EXPECT_EQ(p.values[6].object.Object(), chased);
    EXPECT_EQ(p.values[7].object.Object(), creature);
}

TEST_F(Chase, OnAnotherActorTheSkillFails)
{
    GrActor* w = Character("w", {0, 0, 0});
    CaptureOut([this] { Add("MS_CAMERA_BURROWER_CHASE", "(0.0, 0.0, 1.0, 0.0, 90.0, 300.0)", "w"); });
    EXPECT_EQ(Step(w, "MS_CAMERA_BURROWER_CHASE"), 0);
    EXPECT_EQ(w->GetSkillSet()->m_status & MS_FAILED, BkUInt32(MS_FAILED));
}

TEST_F(Chase, BothSkillsAreRegisteredWithTheirIdsAndTheChaseFunctionsDoc)
{
    GrSkillRegistry* registry = GrSkillRegistry::Instance();
    EXPECT_EQ(registry->GetSkillIdByName("MS_CAMERA_NEUTRALIZE"), 0x988au);
    EXPECT_EQ(registry->GetSkillIdByName("MS_CAMERA_BURROWER_CHASE"), 0xc8eu);
    Script("n = skills.MS_CAMERA_NEUTRALIZE\nc = skills.MS_CAMERA_BURROWER_CHASE\n"
           "doc = skills.CameraBurrowerChase.__doc__\n");
    EXPECT_EQ(PyLong_AsUnsignedLong(MainObject("n")), 0x988au);
    EXPECT_EQ(PyLong_AsUnsignedLong(MainObject("c")), 0xc8eu);
    EXPECT_EQ(std::string(PyUnicode_AsUTF8(MainObject("doc"))),
              "The Camera Which follows the given actor and burrower during burrower chase");
}

}  // namespace
