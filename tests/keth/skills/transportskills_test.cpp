// The transport skills on an animated actor standing on a floor: the walk to
// a placement at a speed (no speed, no distance, halfway, a second Start, a
// step before any Start), the timed glide followed by the animation (halfway
// in position and orientation, no time at all, no target, no MS_PLAYANIM,
// the way back when left), and the walk to a placement taken from an object
// and a reference animation (the target, a missing object or delegate, a
// walk left before its end).
#include "traversalrig.h"

#include "recordingskill.h"
#include "skillstandin.h"

#include "keplayanim.h"
#include "ketransport.h"
#include "ketransportandplayanim.h"
#include "ketransportcomparedtoobjectandanim.h"
#include "skills/keskillframe.h"

#include "bkframe.h"
#include "grskillset.h"

#include "kit/matrix.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using traversaltest::FacingPlacement;

struct TransportSkills : traversaltest::TraversalRig {
    void SetUp() override
    {
        TraversalRig::SetUp();
        soup::Soup floor;
        floor.Floor(-2000, -2000, 2000, 2000, 0, 1);
        Use(floor);
        Animation("T_WALK_ANM", 1.0f);
        Animation("T_GREET_ANM", 1.0f);
        // Stand 100 in front of the object (along its at), turned to face it.
        Animation("T_FACE_ANM", 1.0f, [](animfiles::Animation& file) {
            file.withPlacement = true;
            file.placement = FacingPlacement({0, 0, -1}, {0, 0, 100});
        });
    }
    // MS_TRANSPORT's parameters: the walk, the speed and the target.
    static void Walk(GrActor* actor, float speed, const kit::Matrix& target)
    {
        actor->GetSkillSet()->m_parameters.strings[0] = "T_WALK_ANM";
        WriteNumber(actor, 0, speed);
        WriteVector(actor, 0, target.pos);
        WriteVector(actor, 1, target.at);
        WriteVector(actor, 2, target.up);
        WriteVector(actor, 3, target.right);
    }
    static void Glide(GrActor* actor, const char* animation, float seconds)
    {
        actor->GetSkillSet()->m_parameters.strings[0] = animation;
        WriteNumber(actor, 0, seconds);
    }
    static GrSkillSet* Set(GrActor* actor) { return actor->GetSkillSet(); }
    void TearDown() override
    {
        for (GrActor* actor : m_keep) {
            actor->SetNode(nullptr);
            BkRefCounted::Release(actor);
        }
        m_keep.clear();
        TraversalRig::TearDown();
    }
    std::vector<GrActor*> m_keep;
};

}  // namespace

TEST_F(TransportSkills, TheWalkToAPlacementByItsSpeed)
{
    const kit::Matrix west = FacingPlacement({1, 0, 0}, {100, 0, 0});
    const struct {
        const char* what;
        float speed;
        kit::Matrix target;
        BkInt32 first;       // the first step's result
        BkInt64 ms;          // after this much time
        BkInt32 result;      // the next step's result
        kit::V3d where;      // the actor is here
        kit::V3d facing;     // facing this way
    } cases[] = {
        // No speed: for ever, and the actor stays at t = 0.
        {"no speed", 0.0f, west, 1, 500, 1, {0, 0, 0}, {0, 0, 1}},
        // Target where it stands: duration 0, there at once.
        {"no distance", 100.0f, FacingPlacement({1, 0, 0}, {0, 0, 0}), 0, 100, 0, {0, 0, 0}, {1, 0, 0}},
        // Halfway at half the time, turned halfway.
        {"halfway", 100.0f, west, 1, 500, 1, {50, 0, 0}, {std::sqrt(0.5f), 0, std::sqrt(0.5f)}},
        {"arrived", 100.0f, west, 1, 1000, 0, {100, 0, 0}, {1, 0, 0}},
        // Given in the air: the time counts the whole distance, the walk
        // stays on the ground.
        {"target above the floor", 100.0f, FacingPlacement({1, 0, 0}, {100, 50, 0}), 1, 1000, 1, {89.44f, 0, 0},
         {0.98627f, 0, 0.16505f}},
    };
    for (const auto& c : cases) {
        traversaltest::TraversalActor* a = Actor({0, 0, 0});
        AddSkill<TransportSkill>(a);
        Walk(a, c.speed, c.target);
        EXPECT_EQ(Step(a, "MS_TRANSPORT", 0), c.first) << c.what;
        EXPECT_EQ(Step(a, "MS_TRANSPORT", c.ms), c.result) << c.what;
        EXPECT_NEAR_V3D(Where(a), c.where.x, c.where.y, c.where.z, 0.05f);
        EXPECT_NEAR_V3D(Facing(a), c.facing.x, c.facing.y, c.facing.z, 1e-3f);
        EXPECT_EQ(a->recorder->calls, (std::vector<std::string>{"start T_WALK_ANM 1"})) << c.what;
        // Left, the walk stops within a millisecond.
        Set(a)->ChangeSkill("MS_DO_NOTHING");
        ASSERT_FALSE(a->recorder->ramps.empty());
        EXPECT_EQ(a->recorder->ramps.back().to, 0.0f);
        EXPECT_EQ(a->recorder->ramps.back().ticks, KeTicks(0.001));
    }
}

TEST_F(TransportSkills, AWalkStartedAgainWalksToTheNewTargetWithOneChannel)
{
    traversaltest::TraversalActor* a = Actor({0, 0, 0});
    auto* walk = AddSkill<TransportSkill>(a);
    Walk(a, 100.0f, FacingPlacement({1, 0, 0}, {100, 0, 0}));
    EXPECT_EQ(Step(a, "MS_TRANSPORT", 0), 1);
    EXPECT_EQ(Step(a, "MS_TRANSPORT", 500), 1);
    // New parameters mid-walk: a fresh run from where it stands; the first
    // run's matrices are freed (the sanitizer runs see any leak).
    Walk(a, 100.0f, FacingPlacement({0, 0, 1}, {50, 0, 100}));
    EXPECT_EQ(Step(a, "MS_TRANSPORT", 0), 1);
    EXPECT_NE(walk->m_target, nullptr);
    EXPECT_EQ(Step(a, "MS_TRANSPORT", 1000), 0);
    EXPECT_NEAR_V3D(Where(a), 50, 0, 100, 0.05f);
    // The walk's channel was ramped again, not started twice.
    EXPECT_EQ(a->recorder->calls.size(), 1u);
    EXPECT_NE(walk->m_channelId, 0);
    Set(a)->ChangeSkill("MS_DO_NOTHING");
    EXPECT_EQ(walk->m_target, nullptr);
    EXPECT_EQ(walk->m_start, nullptr);
    EXPECT_EQ(walk->m_interpolator, nullptr);
}

TEST_F(TransportSkills, AWalkSteppedBeforeAnyStartFails)
{
    traversaltest::TraversalActor* a = Actor({10, 0, 20});
    AddSkill<TransportSkill>(a);
    Set(a)->m_status &= ~BkUInt32(MS_PARAMETERS_CHANGED);
    EXPECT_EQ(Step(a, "MS_TRANSPORT"), 0);
    EXPECT_NE(Set(a)->m_status & MS_FAILED, 0u);
    EXPECT_NEAR_V3D(Where(a), 10, 0, 20, 1e-3f);
}

TEST_F(TransportSkills, TheGlideIsHalfwayInPositionAndTurnHalfwayThrough)
{
    traversaltest::TraversalActor* a = Actor({0, 0, 0});
    AddSkill<PlayAnimSkill>(a);
    auto* glide = AddSkill<TransportAndPlayAnimSkill>(a);
    glide->SetTarget(FacingPlacement({1, 0, 0}, {200, 40, 100}));
    Glide(a, "T_GREET_ANM", 1.0f);
    EXPECT_EQ(Step(a, "MS_TRANSPORTANDPLAYANIM", 0), 1);
    EXPECT_EQ(Step(a, "MS_TRANSPORTANDPLAYANIM", 500), 1);
    // Straight through the air: no ground test.
    EXPECT_NEAR_V3D(Where(a), 100, 20, 50, 1e-2f);
    EXPECT_NEAR_V3D(Facing(a), std::sqrt(0.5f), 0, std::sqrt(0.5f), 1e-3f);
    EXPECT_TRUE(a->recorder->calls.empty()) << "nothing plays during the glide";
    EXPECT_EQ(Step(a, "MS_TRANSPORTANDPLAYANIM", 500), 1);
    EXPECT_NEAR_V3D(Where(a), 200, 40, 100, 1e-2f);
    EXPECT_EQ(a->recorder->calls, (std::vector<std::string>{"start T_GREET_ANM 1"}));
    // Then MS_PLAYANIM's own end.
    BkInt32 result = 1;
    for (int i = 0; i < 20 && result == 1; ++i)
        result = Step(a, "MS_TRANSPORTANDPLAYANIM", 100);
    EXPECT_EQ(result, 0);
    EXPECT_NE(Set(a)->m_status & MS_SUCCEEDED, 0u);
    // Left, the actor is put back where it stood when the glide began.
    Set(a)->ChangeSkill("MS_DO_NOTHING");
    EXPECT_NEAR_V3D(Where(a), 0, 0, 0, 1e-3f);
    EXPECT_NEAR_V3D(Facing(a), 0, 0, 1, 1e-3f);
}

TEST_F(TransportSkills, GlideEdges)
{
    const struct {
        const char* what;
        bool target;     // a group wrote a target
        bool playAnim;   // the actor has MS_PLAYANIM
        float seconds;
        BkInt32 first;   // the first step's result
        kit::V3d where;  // after it
        std::vector<std::string> calls;
    } cases[] = {
        {"no time: on the target and playing at once", true, true, 0.0f, 1, {300, 0, 0}, {"start T_GREET_ANM 1"}},
        {"a negative time is no time", true, true, -2.0f, 1, {300, 0, 0}, {"start T_GREET_ANM 1"}},
        {"no target: plays where it stands", false, true, 0.0f, 1, {0, 0, 0}, {"start T_GREET_ANM 1"}},
        {"no MS_PLAYANIM: fails and moves nothing", true, false, 0.0f, 0, {0, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        traversaltest::TraversalActor* a = Actor({0, 0, 0});
        if (c.playAnim)
            AddSkill<PlayAnimSkill>(a);
        auto* glide = AddSkill<TransportAndPlayAnimSkill>(a);
        if (c.target)
            glide->SetTarget(FacingPlacement({0, 0, 1}, {300, 0, 0}));
        Glide(a, "T_GREET_ANM", c.seconds);
        EXPECT_EQ(Step(a, "MS_TRANSPORTANDPLAYANIM", 0), c.first) << c.what;
        if (!c.playAnim) {
            EXPECT_NE(Set(a)->m_status & MS_FAILED, 0u) << c.what;
        }
        EXPECT_NEAR_V3D(Where(a), c.where.x, c.where.y, c.where.z, 1e-3f);
        EXPECT_EQ(a->recorder->calls, c.calls) << c.what;
        Set(a)->ChangeSkill("MS_DO_NOTHING");
    }
    // A target is for one run: switched to again without one, the actor
    // stays where it stands.
    traversaltest::TraversalActor* b = Actor({0, 0, 0});
    AddSkill<PlayAnimSkill>(b);
    AddSkill<TransportAndPlayAnimSkill>(b)->SetTarget(FacingPlacement({0, 0, 1}, {300, 0, 0}));
    Glide(b, "T_GREET_ANM", 0.0f);
    Step(b, "MS_TRANSPORTANDPLAYANIM", 0);
    Set(b)->ChangeSkill("MS_DO_NOTHING");
    b->GetNode()->SetWorldPosition({20, 0, 0});
    Glide(b, "T_GREET_ANM", 0.0f);
    Step(b, "MS_TRANSPORTANDPLAYANIM", 0);
    EXPECT_NEAR_V3D(Where(b), 20, 0, 0, 1e-3f);
}

TEST_F(TransportSkills, TheWalkComparedToAnObjectGoesWhereTheReferenceAnimationSays)
{
    traversaltest::TraversalActor* wall = Actor({500, 0, 0});
    // The object faces -x: 100 in front of it is (400, 0, 0), facing +x.
    BkFrameTurnAtToward(wall->GetNode()->GetFrame(), {-1, 0, 0});
    traversaltest::TraversalActor* a = Actor({0, 0, 0});
    AddSkill<TransportSkill>(a);
    auto* compared = AddSkill<TransportComparedSkill>(a);
    Set(a)->m_parameters.strings[0] = "T_WALK_ANM";
    Set(a)->m_parameters.strings[1] = "T_FACE_ANM";
    SetSkillValue3(a, static_cast<BkRoot*>(wall));
    WriteNumber(a, 0, 400.0f);
    EXPECT_EQ(Step(a, "MS_TRANSPORT_COMPARED_TO_OBJECT_AND_ANIM", 0), 1);
    const GrSkillParameters& p = Set(a)->m_parameters;
    EXPECT_NEAR_V3D(KeVectorSlot(p, 0), 400, 0, 0, 1e-3f);
    EXPECT_NEAR_V3D(KeVectorSlot(p, 1), 1, 0, 0, 1e-3f);
    EXPECT_EQ(Step(a, "MS_TRANSPORT_COMPARED_TO_OBJECT_AND_ANIM", 500), 1);
    EXPECT_NEAR_V3D(Where(a), 200, 0, 0, 0.05f);
    EXPECT_EQ(Step(a, "MS_TRANSPORT_COMPARED_TO_OBJECT_AND_ANIM", 600), 0);
    EXPECT_NE(Set(a)->m_status & MS_SUCCEEDED, 0u);
    EXPECT_NEAR_V3D(Where(a), 400, 0, 0, 0.05f);
    EXPECT_NEAR_V3D(Facing(a), 1, 0, 0, 1e-3f);
    // Arrived, the walk was left (its channel stopped) and the skill keeps
    // succeeding.
    EXPECT_EQ(a->recorder->ramps.back().to, 0.0f);
    EXPECT_EQ(Step(a, "MS_TRANSPORT_COMPARED_TO_OBJECT_AND_ANIM"), 0);
    EXPECT_EQ(compared->m_delegateRunning, 0);
}

TEST_F(TransportSkills, TheWalkComparedFailsWithoutObjectOrDelegateAndLeavesItsDelegate)
{
    const struct {
        const char* what;
        bool object, objectDies, delegate, reference;
    } failing[] = {
        {"no object", false, false, true, true},
        {"the object died before the walk", true, true, true, true},
        {"no MS_TRANSPORT", true, false, false, true},
        {"no reference animation", true, false, true, false},
    };
    for (const auto& c : failing) {
        traversaltest::TraversalActor* a = Actor({0, 0, 0});
        if (c.delegate)
            AddSkill<TransportSkill>(a);
        AddSkill<TransportComparedSkill>(a);
        Set(a)->m_parameters.strings[0] = "T_WALK_ANM";
        Set(a)->m_parameters.strings[1] = c.reference ? "T_FACE_ANM" : "NO_SUCH_ANM";
        if (c.object) {
            auto* box = new GrAnimActor();
            BkRefCounted::AddRef(box);
            auto* node = skilltest::FrameNode::Create({0, 0, 0}, 10);
            box->SetNode(node);
            SetSkillValue3(a, static_cast<BkRoot*>(box));
            if (!c.objectDies)
                m_keep.push_back(box);
            else
                BkRefCounted::Release(box);
        }
        WriteNumber(a, 0, 100.0f);
        EXPECT_EQ(Step(a, "MS_TRANSPORT_COMPARED_TO_OBJECT_AND_ANIM"), 0) << c.what;
        EXPECT_NE(Set(a)->m_status & MS_FAILED, 0u) << c.what;
        EXPECT_NEAR_V3D(Where(a), 0, 0, 0, 1e-3f);
        EXPECT_TRUE(a->recorder->calls.empty()) << c.what;
    }
    // Left before the end, the walk is left too: its channel stops and its
    // matrices are freed.
    traversaltest::TraversalActor* wall = Actor({500, 0, 0});
    traversaltest::TraversalActor* a = Actor({0, 0, 0});
    auto* walk = AddSkill<TransportSkill>(a);
    AddSkill<TransportComparedSkill>(a);
    Set(a)->m_parameters.strings[0] = "T_WALK_ANM";
    Set(a)->m_parameters.strings[1] = "T_FACE_ANM";
    SetSkillValue3(a, static_cast<BkRoot*>(wall));
    WriteNumber(a, 0, 100.0f);
    EXPECT_EQ(Step(a, "MS_TRANSPORT_COMPARED_TO_OBJECT_AND_ANIM"), 1);
    ASSERT_NE(walk->m_target, nullptr);
    Set(a)->ChangeSkill("MS_DO_NOTHING");
    EXPECT_EQ(walk->m_target, nullptr);
    EXPECT_EQ(a->recorder->ramps.back().to, 0.0f);
    EXPECT_EQ(a->recorder->ramps.back().ticks, KeTicks(0.001));
}
