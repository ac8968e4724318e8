// The group scenes on a group actor of animated characters: the members'
// targets from the first member's placement and the animations' placements,
// the end with the first member to finish, the scene tuple's camera, counts
// and refused entries, two groups prepared side by side; and the takedown
// variant: the player's input cut and given back on every way out, the
// knife's trail, the camera's framing and its return to the follow.
#include "traversalrig.h"

#include "greentest.h"
#include "herorig.h"
#include "recordingskill.h"

#include "kegroupneutralisation.h"
#include "kegroupplayanim.h"
#include "keplayanim.h"
#include "ketransportandplayanim.h"
#include "skills/keinputhold.h"
#include "skills/keskillframe.h"

#include "camera/kecamerastateids.h"
#include "bkframe.h"
#include "grcamera.h"
#include "grskillset.h"
#include "grspy.h"
#include "grstatemachine.h"

#include "kit/matrix.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using traversaltest::FacingPlacement;

struct GroupScene : traversaltest::TraversalRig {
    void SetUp() override
    {
        TraversalRig::SetUp();
        StartBareStage();
        GrSpy::GetInstance()->SetScene(m_scene);
        Script("import skills\nclass Actor: pass\n");
        // Three parts whose placements differ: the first stands at its
        // origin, the second 100 to its right facing it, the third 100 in
        // front turned back.
        PlacedAnimation("T_A_ANM", 1.0f, FacingPlacement({0, 0, 1}, {0, 0, 0}));
        PlacedAnimation("T_B_ANM", 2.0f, FacingPlacement({-1, 0, 0}, {100, 0, 0}));
        PlacedAnimation("T_C_ANM", 2.0f, FacingPlacement({0, 0, -1}, {0, 0, 100}));
        group = Group("g");
    }
    void TearDown() override
    {
        for (GrGroupAnimActor* g : m_groups) {
            g->GetSkillSet()->ChangeSkill(MS_DO_NOTHING);
            BkRefCounted::Release(g);
        }
        m_groups.clear();
        GrSpy::GetInstance()->Shutdown();
        TraversalRig::TearDown();
    }
    void PlacedAnimation(const std::string& id, float seconds, const kit::Matrix& placement)
    {
        Animation(id, seconds, [&](animfiles::Animation& file) {
            file.withPlacement = true;
            file.placement = placement;
        });
    }
    // A group actor with its MS_PLAY_ANIM_GROUP, as the script `name`.
    GrGroupAnimActor* Group(const char* name, const char* skill = "MS_PLAY_ANIM_GROUP")
    {
        auto* g = new GrGroupAnimActor();
        BkRefCounted::AddRef(g);
        m_groups.push_back(g);
        Script((std::string(name) + " = Actor()\n").c_str());
        EXPECT_EQ(GrLinkScriptObject(MainObject(name), g), 1);
        Script(("skills.NewAddSkill(" + std::string(name) + ", skills." + skill + ", ())\n").c_str());
        return g;
    }
    // A character that can take part, as the script `name`.
    traversaltest::TraversalActor* Member(const char* name, const kit::V3d& at, bool canPlay = true)
    {
        traversaltest::TraversalActor* a = Actor(at);
        Script((std::string(name) + " = Actor()\n").c_str());
        EXPECT_EQ(GrLinkScriptObject(MainObject(name), a), 1);
        AddSkill<PlayAnimSkill>(a);
        if (canPlay)
            AddSkill<TransportAndPlayAnimSkill>(a);
        return a;
    }
    static kit::Matrix WorldOf(GrActor* a) { return *a->GetNode()->GetFrame()->GetLTM(); }
    static TransportAndPlayAnimSkill* Transport(GrActor* a)
    {
        return static_cast<TransportAndPlayAnimSkill*>(a->GetSkillSet()->FindSkill("MS_TRANSPORTANDPLAYANIM"));
    }
    BkInt32 StepGroup(GrGroupAnimActor* g, const char* skill = "MS_PLAY_ANIM_GROUP", BkInt64 ms = 100)
    {
        Frame(ms);
        return g->GetSkillSet()->ChangeSkill(skill);
    }

    GrGroupAnimActor* group = nullptr;
    std::vector<GrGroupAnimActor*> m_groups;
};

void ExpectMatrix(const kit::Matrix& m, const kit::Matrix& want, const char* what)
{
    EXPECT_NEAR_V3D(m.pos, want.pos.x, want.pos.y, want.pos.z, 1e-2f);
    EXPECT_NEAR_V3D(m.at, want.at.x, want.at.y, want.at.z, 1e-3f);
    EXPECT_NEAR_V3D(m.right, want.right.x, want.right.y, want.right.z, 1e-3f);
    if (::testing::Test::HasFailure())
        ADD_FAILURE() << what;
}

}  // namespace

TEST_F(GroupScene, ThreeMembersAreCarriedToTheirPlacesRelativeToTheFirst)
{
    traversaltest::TraversalActor* a = Member("a", {500, 0, 300});
    // The first member faces +x: the reference turns with it.
    BkFrameTurnAtToward(a->GetNode()->GetFrame(), {1, 0, 0});
    traversaltest::TraversalActor* b = Member("b", {0, 0, 0});
    traversaltest::TraversalActor* c = Member("c", {-300, 0, 40});
    const kit::Matrix a0 = WorldOf(a);
    Script("skills.PlayAnimGroup(g, 3, ((g, 'UNUSED'), (a, 'T_A_ANM'), (b, 'T_B_ANM'), (c, 'T_C_ANM')), 0.5)\n");
    EXPECT_EQ(StepGroup(group), 1);
    ASSERT_EQ(group->GetMembers().size(), 3u);
    // R = the first animation's inverse placement times the first member's
    // matrix: the identity placement gives R = a's matrix, and each target
    // is its placement times R.
    ExpectMatrix(Transport(a)->m_target, a0, "the first member stays");
    ExpectMatrix(Transport(b)->m_target, FacingPlacement({0, 0, 1}, {500, 0, 200}), "b at its right, facing it");
    ExpectMatrix(Transport(c)->m_target, FacingPlacement({-1, 0, 0}, {600, 0, 300}), "c in front, turned back");
    // Every member left what it did, faded its animations over the blend and
    // glides for that long.
    for (traversaltest::TraversalActor* m : {a, b, c}) {
        EXPECT_EQ(m->GetSkillSet()->GetCurrent(), Transport(m));
        EXPECT_EQ(m->recorder->rampDowns, (std::vector<float>{0.5f}));
        EXPECT_EQ(Transport(m)->m_duration, KeTicks(0.5f));
    }
    // The first member does not move while the others glide.
    EXPECT_EQ(StepGroup(group, "MS_PLAY_ANIM_GROUP", 250), 1);
    EXPECT_NEAR_V3D(Where(a), 500, 0, 300, 1e-2f);
    EXPECT_NEAR_V3D(Where(b), 250, 0, 100, 1e-2f);
    // a's animation (1 s) ends first: the scene ends in that step, the
    // others' parts stay where they are.
    BkInt32 result = 1;
    int steps = 0;
    while (result == 1 && steps++ < 30)
        result = StepGroup(group, "MS_PLAY_ANIM_GROUP", 100);
    EXPECT_EQ(result, 0);
    EXPECT_NE(group->GetSkillSet()->m_status & MS_SUCCEEDED, 0u);
    EXPECT_EQ(Transport(b)->m_phase, 1);
    EXPECT_EQ(b->GetSkillSet()->GetCurrent(), Transport(b));
    // Left, the group lets its members go.
    group->GetSkillSet()->ChangeSkill(MS_DO_NOTHING);
    EXPECT_TRUE(group->GetMembers().empty());
    EXPECT_EQ(b->GetSkillSet()->GetCurrent(), Transport(b)) << "members keep their part until changed";
}

TEST_F(GroupScene, TheSceneTuplesCameraAndCounts)
{
    Member("a", {0, 0, 0});
    auto* camera = new GrCamera();
    BkRefCounted::AddRef(camera);
    Script("cam = Actor()\n");
    ASSERT_EQ(GrLinkScriptObject(MainObject("cam"), camera), 1);
    const struct {
        const char* call;
        const char* leader;  // the value slot 6 and the leader after a step
        size_t members;
    } cases[] = {
        {"skills.PlayAnimGroup(g, 1, ((cam, ''), (a, 'T_A_ANM')), 0.2)", "camera", 1},
        {"skills.PlayAnimGroup(g, 1, ((a, ''), (a, 'T_A_ANM')), 0.2)", "none", 1},
        // Only entry 0 read; entries past N are not read at all.
        {"skills.PlayAnimGroup(g, 0, ((cam, ''), 'not read'), 0.2)", "camera", 0},
    };
    for (const auto& c : cases) {
        group->GetSkillSet()->ChangeSkill(MS_DO_NOTHING);
        Script((std::string(c.call) + "\n").c_str());
        GrSkillValue& slot = group->GetSkillSet()->m_parameters.values[6];
        const bool hasCamera = std::string(c.leader) == "camera";
        EXPECT_EQ(slot.object.Get(), hasCamera ? camera : nullptr) << c.call;
        EXPECT_EQ(StepGroup(group), 1) << c.call;
        EXPECT_EQ(group->GetLeader(), hasCamera ? camera : nullptr) << c.call;
        EXPECT_EQ(group->GetMembers().size(), c.members) << c.call;
    }
    // No members: running for ever.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(StepGroup(group), 1);
    group->GetSkillSet()->ChangeSkill(MS_DO_NOTHING);
    EXPECT_EQ(group->GetLeader(), nullptr);
    BkRefCounted::Release(camera);
}

TEST_F(GroupScene, ABadSceneRaisesAndWritesNothing)
{
    Member("a", {0, 0, 0});
    Member("b", {100, 0, 0});
    Script("plain = Actor()\n");
    Script("skills.PlayAnimGroup(g, 1, ((g, ''), (a, 'T_A_ANM')), 0.25)\n");
    const struct {
        const char* call;
        const char* error;
    } cases[] = {
        {"skills.PlayAnimGroup(g, 1, ((g, ''), (g, 'T_A_ANM')), 0.5)",
         "TypeError: PlayAnimGroup : entry 1 is not an animated actor"},
        {"skills.PlayAnimGroup(g, 2, ((g, ''), (a, 'T_A_ANM')), 0.5)", "IndexError: PlayAnimGroup : the scene has no entry 2"},
        {"skills.PlayAnimGroup(g, 3, ((g, ''), (a, 'T_A_ANM'), (b, 'T_B_ANM'), (a, 'T_C_ANM')), 0.5)",
         "ValueError: PlayAnimGroup : entry 3 names an actor already in the scene"},
        {"skills.PlayAnimGroup(g, -1, ((g, ''),), 0.5)", "ValueError: PlayAnimGroup : the member count must not be negative"},
        {"skills.PlayAnimGroup(g, 1, [(g, ''), (a, 'T_A_ANM')], 0.5)", "TypeError: PlayAnimGroup : the scene must be a tuple"},
        {"skills.PlayAnimGroup(g, 1, ((g, ''), a), 0.5)",
         "TypeError: PlayAnimGroup : entry 1 must be an (actor, animation) tuple"},
        {"skills.PlayAnimGroup(g, 1, ((g, ''), (a, 3)), 0.5)",
         "TypeError: PlayAnimGroupGetActorAndAnimationIteration() argument 2 must be str, not int"},
        {"skills.PlayAnimGroup(a, 0, ((g, ''),), 0.5)", "TypeError: PlayAnimGroup : the actor is not a group"},
        {"skills.PlayAnimGroup(plain, 0, ((g, ''),), 0.5)", "TypeError: This object is not an actor"},
        {"skills.PlayAnimGroup(g, 0, ((g, ''),))", "TypeError: PlayAnimGroup() takes exactly 4 arguments (3 given)"},
        {"skills.GroupNeutralise(g, 0, ((g, ''),), 0.5)",
         "TypeError: GroupNeutralise : the group has no MS_GROUP_NEUTRALISATION skill"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf(c.call), c.error) << c.call;
        // The first call's scene and parameters are intact.
        EXPECT_FLOAT_EQ(group->GetSkillSet()->m_parameters.numbers[0].real, 0.25f) << c.call;
        EXPECT_EQ(group->GetSkillSet()->m_parameters.values[2].word, 1) << c.call;
    }
    EXPECT_EQ(StepGroup(group), 1);
    ASSERT_EQ(group->GetMembers().size(), 1u);
    EXPECT_EQ(Transport(group->GetMembers()[0])->m_duration, KeTicks(0.25f));
}

TEST_F(GroupScene, TwoGroupsPreparedBeforeEitherStepsKeepTheirOwnScenes)
{
    traversaltest::TraversalActor* a = Member("a", {0, 0, 0});
    traversaltest::TraversalActor* b = Member("b", {100, 0, 0});
    traversaltest::TraversalActor* c = Member("c", {200, 0, 0});
    GrGroupAnimActor* h = Group("h");
    Script("skills.PlayAnimGroup(g, 2, ((g, ''), (a, 'T_A_ANM'), (b, 'T_B_ANM')), 0.1)\n"
           "skills.PlayAnimGroup(h, 1, ((h, ''), (c, 'T_C_ANM')), 0.3)\n");
    EXPECT_EQ(StepGroup(group), 1);
    EXPECT_EQ(StepGroup(h), 1);
    EXPECT_EQ(group->GetMembers(), (std::vector<GrActor*>{a, b}));
    EXPECT_EQ(h->GetMembers(), (std::vector<GrActor*>{c}));
    EXPECT_EQ(a->GetSkillSet()->m_parameters.strings[0], "T_A_ANM");
    EXPECT_EQ(c->GetSkillSet()->m_parameters.strings[0], "T_C_ANM");
}

TEST_F(GroupScene, MembersThatCannotPlayOrDiedSitTheSceneOut)
{
    traversaltest::TraversalActor* a = Member("a", {0, 0, 0}, false);
    traversaltest::TraversalActor* b = Member("b", {100, 0, 0});
    Script("skills.PlayAnimGroup(g, 2, ((g, ''), (a, 'T_A_ANM'), (b, 'T_B_ANM')), 0.1)\n");
    EXPECT_EQ(StepGroup(group), 1);
    // a has no transport: its skill is left alone and never stepped.
    EXPECT_EQ(a->GetSkillSet()->GetCurrent()->GetName(), MS_DO_NOTHING);
    EXPECT_EQ(b->GetSkillSet()->GetCurrent(), Transport(b));
    group->GetSkillSet()->ChangeSkill(MS_DO_NOTHING);
    // A member gone before the scene starts leaves out its animation too.
    auto* gone = new GrAnimActor();
    BkRefCounted::AddRef(gone);
    Script("ghost = Actor()\n");
    ASSERT_EQ(GrLinkScriptObject(MainObject("ghost"), gone), 1);
    Script("skills.PlayAnimGroup(g, 2, ((g, ''), (ghost, 'T_A_ANM'), (b, 'T_B_ANM')), 0.1)\n");
    gone->Dispose();
    BkRefCounted::Release(gone);
    EXPECT_EQ(StepGroup(group), 1);
    EXPECT_EQ(group->GetMembers(), (std::vector<GrActor*>{b}));
    EXPECT_EQ(b->GetSkillSet()->m_parameters.strings[0], "T_B_ANM");
}

TEST_F(GroupScene, TheNextSceneCarriesMembersStillInTheLastOnesTransport)
{
    traversaltest::TraversalActor* a = Member("a", {0, 0, 0});
    traversaltest::TraversalActor* b = Member("b", {100, 0, 0});
    Script("skills.PlayAnimGroup(g, 2, ((g, ''), (a, 'T_A_ANM'), (b, 'T_B_ANM')), 0.1)\n");
    BkInt32 result = 1;
    int steps = 0;
    while (result == 1 && steps++ < 30)
        result = StepGroup(group, "MS_PLAY_ANIM_GROUP", 100);
    ASSERT_EQ(result, 0);
    group->GetSkillSet()->ChangeSkill(MS_DO_NOTHING);
    ASSERT_EQ(b->GetSkillSet()->GetCurrent(), Transport(b)) << "the members keep their part";
    // The next scene of the same members: b leaves the last scene's part
    // (back where that scene found it) and is carried to its new place.
    Script("skills.PlayAnimGroup(g, 2, ((g, ''), (a, 'T_A_ANM'), (b, 'T_C_ANM')), 0.5)\n");
    EXPECT_EQ(StepGroup(group), 1);
    ExpectMatrix(Transport(b)->m_target, FacingPlacement({0, 0, -1}, {0, 0, 100}), "b's new place");
    EXPECT_EQ(StepGroup(group, "MS_PLAY_ANIM_GROUP", 250), 1);
    EXPECT_NEAR_V3D(Where(b), 50, 0, 50, 1e-2f);
    EXPECT_NEAR_V3D(Where(a), 0, 0, 0, 1e-2f);
}

TEST_F(GroupScene, ASceneGivenWhileOnePlaysReplacesIt)
{
    traversaltest::TraversalActor* a = Member("a", {0, 0, 0});
    traversaltest::TraversalActor* b = Member("b", {100, 0, 0});
    Script("skills.PlayAnimGroup(g, 2, ((g, ''), (a, 'T_A_ANM'), (b, 'T_B_ANM')), 0.1)\n");
    EXPECT_EQ(StepGroup(group), 1);
    // The script gives another scene before the first has ended: the group's
    // next step plays it, with its own members, parts and blend.
    Script("skills.PlayAnimGroup(g, 1, ((g, ''), (b, 'T_C_ANM')), 0.2)\n");
    EXPECT_EQ(StepGroup(group), 1);
    EXPECT_EQ(group->GetMembers(), (std::vector<GrActor*>{b}));
    EXPECT_EQ(b->GetSkillSet()->m_parameters.strings[0], "T_C_ANM");
    EXPECT_EQ(b->GetSkillSet()->GetCurrent(), Transport(b));
    EXPECT_EQ(Transport(b)->m_duration, KeTicks(0.2f));
    // b is the new scene's first member: it stays where it stands.
    ExpectMatrix(Transport(b)->m_target, WorldOf(b), "the new first member stays");
    // And the new scene ends with its part (2 s after its 0.2 s glide).
    BkInt32 result = 1;
    int steps = 0;
    while (result == 1 && steps++ < 40)
        result = StepGroup(group, "MS_PLAY_ANIM_GROUP", 100);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(a->GetSkillSet()->GetCurrent(), Transport(a)) << "the first scene's member keeps its part";
}

namespace {

// A camera state that does nothing, under an id.
class IdleState : public GrState {
public:
    explicit IdleState(BkUInt32 id) : GrState(id) {}
    BkInt32 Execute(GrActor*) override { return 1; }
    BkUInt32 NextState(GrActor*) override { return GetId(); }
};

struct Takedown : GroupScene {
    void SetUp() override
    {
        GroupScene::SetUp();
        takedown = Group("t", "MS_GROUP_NEUTRALISATION");
        camera = new GrCamera();
        BkRefCounted::AddRef(camera);
        Script("cam = Actor()\n");
        ASSERT_EQ(GrLinkScriptObject(MainObject("cam"), camera), 1);
        auto* machine = new GrCameraStateMachine(camera);
        machine->AddState(new IdleState(1));
        machine->AddState(new IdleState(CAMERASTATE_INIT_FOLLOW));
        machine->SetState(1);
        camera->SetStateMachine(machine);
        a = Member("a", {0, 0, 0});
        b = Member("b", {100, 0, 0});
        c = Member("c", {0, 0, 100});
        m_holds = KeInputHold::Count();
    }
    void TearDown() override
    {
        takedown->GetSkillSet()->ChangeSkill(MS_DO_NOTHING);
        BkRefCounted::Release(camera);
        GroupScene::TearDown();
    }
    GrGroupAnimActor* takedown = nullptr;
    GrCamera* camera = nullptr;
    traversaltest::TraversalActor *a = nullptr, *b = nullptr, *c = nullptr;
    BkInt32 m_holds = 0;
};

}  // namespace

TEST_F(Takedown, ThreeMembersPlayWithTheInputCutAndTheCameraFramingThem)
{
    herotest::RecordingSkill* framing = herotest::RecordingSkill::InsertInto(camera, "MS_CAMERA_NEUTRALIZE");
    // The second entry is not an animated actor (the group itself): it is
    // left out with its animation, and the pairing of the others holds.
    // So is an entry naming a member again: its first part stands.
    Script("skills.GroupNeutralise(t, 5, ((cam, ''), (a, 'T_A_ANM'), (t, 'T_C_ANM'), (b, 'T_B_ANM'),"
           " (a, 'T_B_ANM'), (c, 'T_C_ANM')), 0.2)\n");
    EXPECT_EQ(takedown->GetSkillSet()->m_parameters.values[2].word, 3);
    EXPECT_EQ(StepGroup(takedown, "MS_GROUP_NEUTRALISATION"), 1);
    EXPECT_EQ(takedown->GetMembers(), (std::vector<GrActor*>{a, b, c}));
    EXPECT_EQ(a->GetSkillSet()->m_parameters.strings[0], "T_A_ANM");
    EXPECT_EQ(b->GetSkillSet()->m_parameters.strings[0], "T_B_ANM");
    EXPECT_EQ(KeInputHold::Count(), m_holds + 1);
    // The camera was given the members' mean and the first member seen from
    // the second, and stepped into its framing.
    EXPECT_EQ(framing->calls, (std::vector<std::string>{"Start", "Enter", "Update"}));
    const GrSkillParameters& p = camera->GetSkillSet()->m_parameters;
    EXPECT_NEAR_V3D(KeVectorSlot(p, 0), 100.0f / 3.0f, 0, 100.0f / 3.0f, 1e-2f);
    EXPECT_NEAR_V3D(KeVectorSlot(p, 1), -1, 0, 0, 1e-3f);
    EXPECT_EQ(group->GetLeader(), nullptr);
    EXPECT_EQ(takedown->GetLeader(), camera);
    // Left early: the input comes back, the camera goes back to its follow.
    takedown->GetSkillSet()->ChangeSkill(MS_DO_NOTHING);
    EXPECT_EQ(KeInputHold::Count(), m_holds);
    EXPECT_EQ(camera->GetStateMachine()->GetCurrentState()->GetId(), CAMERASTATE_INIT_FOLLOW);
    EXPECT_EQ(takedown->GetLeader(), nullptr);
}

TEST_F(Takedown, NoNeutralisationCameraFramesNothingAndEveryWayOutGivesTheInputBack)
{
    Script("skills.GroupNeutralise(t, 0, ((cam, ''),), 0.2)\n");
    EXPECT_EQ(takedown->GetSkillSet()->m_parameters.values[6].object.Get(), camera) << "n = 0 keeps the camera";
    EXPECT_EQ(StepGroup(takedown, "MS_GROUP_NEUTRALISATION"), 1);
    EXPECT_EQ(camera->GetSkillSet()->GetCurrent()->GetName(), MS_DO_NOTHING);
    EXPECT_EQ(KeInputHold::Count(), m_holds + 1);
    // The group actor destroyed mid-takedown: its skills leave with it.
    takedown->GetSkillSet()->ChangeSkill(MS_DO_NOTHING);
    Script("skills.GroupNeutralise(t, 1, ((cam, ''), (a, 'T_A_ANM')), 0.2)\n");
    EXPECT_EQ(StepGroup(takedown, "MS_GROUP_NEUTRALISATION"), 1);
    EXPECT_EQ(KeInputHold::Count(), m_holds + 1);
    m_groups.erase(std::find(m_groups.begin(), m_groups.end(), takedown));
    BkRefCounted::Release(takedown);
    Script("t = None\n");
    EXPECT_EQ(KeInputHold::Count(), m_holds);
    takedown = Group("t", "MS_GROUP_NEUTRALISATION");
    // The stage's end lets go of every hold.
    Script("skills.GroupNeutralise(t, 1, ((cam, ''), (a, 'T_A_ANM')), 0.2)\n");
    EXPECT_EQ(StepGroup(takedown, "MS_GROUP_NEUTRALISATION"), 1);
    KeInputHold::ReleaseAll();
    EXPECT_EQ(KeInputHold::Count(), 0);
}

namespace {

struct TakedownKnife : herotest::HeroRig {
    void SetUp() override
    {
        HeroRig::SetUp();
        StartBareStage();
        GrSpy::GetInstance()->SetHero(hero);
        group = new GrGroupAnimActor();
        BkRefCounted::AddRef(group);
        skill = new GroupNeutralisationSkill(group);
        skill->SetName(GroupNeutralisationSkill::kName);
        group->GetSkillSet()->InsertSkill(skill);
    }
    void TearDown() override
    {
        group->GetSkillSet()->ChangeSkill(MS_DO_NOTHING);
        BkRefCounted::Release(group);
        GrSpy::GetInstance()->SetHero(nullptr);
        GrSpy::GetInstance()->Shutdown();
        HeroRig::TearDown();
    }
    // The hero alone in the scene.
    void Play()
    {
        std::vector<BkRef> members{BkRef(hero)};
        skill->Prepare(std::move(members), {"ID_NO_SUCH_ANM"});
        SetSkillValue2(group, intptr_t(1));
        EXPECT_EQ(group->GetSkillSet()->ChangeSkill(GroupNeutralisationSkill::kName), 1);
    }
    GrGroupAnimActor* group = nullptr;
    GroupNeutralisationSkill* skill = nullptr;
};

}  // namespace

TEST_F(TakedownKnife, TheKnifesTrailIsLongMeanwhileAndGetsItsModeBack)
{
    auto* knife = new KtWeaponSkarn();
    BkRefCounted::AddRef(knife);
    TakeKnife(knife);
    for (BkInt32 mode : {0, 1}) {
        knife->SetTrailMode(mode);
        Machine()->SetState(HEROSTATE_NORMAL_MOVE_WEAPON);
        Play();
        EXPECT_EQ(knife->GetTrailMode(), 2);
        group->GetSkillSet()->ChangeSkill(MS_DO_NOTHING);
        EXPECT_EQ(knife->GetTrailMode(), mode) << "even when it was 0";
        // The hero member is back in its normal wait.
        EXPECT_EQ(Current(), HEROSTATE_NORMAL_WAIT_WEAPON);
    }
    // A hero without the knife in hand is left untouched.
    hero->SelectItem(nullptr);
    knife->SetTrailMode(1);
    Play();
    EXPECT_EQ(knife->GetTrailMode(), 1);
    group->GetSkillSet()->ChangeSkill(MS_DO_NOTHING);
    EXPECT_EQ(knife->GetTrailMode(), 1);
    BkRefCounted::Release(knife);
}

TEST_F(TakedownKnife, AHeroKilledDuringTheSceneStaysDeadWhenItEnds)
{
    const BkInt32 holds = KeInputHold::Count();
    Machine()->SetState(HEROSTATE_NORMAL_MOVE_WEAPON);
    Play();
    hero->OnHit(nullptr, float(hero->GetHitPoints()) + 1.0f, 0);
    ASSERT_EQ(Current(), HEROSTATE_DIE);
    group->GetSkillSet()->ChangeSkill(MS_DO_NOTHING);
    EXPECT_EQ(Current(), HEROSTATE_DIE) << "the scene's end does not stand the dead hero up";
    EXPECT_EQ(KeInputHold::Count(), holds) << "the input is given back all the same";
}

TEST_F(GroupScene, RegistrationAndTheTransportsScriptFunctions)
{
    const std::pair<const char*, const char*> constants[] = {
        {"skills.MS_TRANSPORTANDPLAYANIM", "6152"},
        {"skills.MS_TRANSPORT", "6153"},
        {"skills.MS_TRANSPORT_COMPARED_TO_OBJECT_AND_ANIM", "10521"},
        {"skills.MS_PLAY_ANIM_GROUP", "8193"},
        {"skills.MS_GROUP_NEUTRALISATION", "8210"},
        {"skills.TransportAndPlayAnim.__doc__", "'[AnimationID SPEED] Play AnimationName at a given SPEED '"},
        {"skills.TransportComparedToObjectAndAnim.__doc__", "'This function is not documented'"},
        {"skills.PlayAnimGroup.__doc__", "'(tuple) Play on N actors, N differents anims'"},
        {"skills.GroupNeutralise.__doc__", "'(tuple) Play on N actors, N differents anims'"},
        {"hasattr(skills, 'Transport')", "False"},
    };
    for (const auto& [expression, value] : constants)
        EXPECT_EQ(Repr(expression), value) << expression;
    traversaltest::TraversalActor* a = Member("a", {0, 0, 0});
    traversaltest::TraversalActor* wall = Member("wall", {300, 0, 0});
    Script("skills.TransportAndPlayAnim(a, 'T_A_ANM', 1.5)\n");
    EXPECT_EQ(a->GetSkillSet()->m_parameters.strings[0], "T_A_ANM");
    EXPECT_FLOAT_EQ(a->GetSkillSet()->m_parameters.numbers[0].real, 1.5f);
    Script("skills.TransportComparedToObjectAndAnim(a, 'T_B_ANM', 250.0, 'T_C_ANM', wall)\n");
    const GrSkillParameters& p = a->GetSkillSet()->m_parameters;
    EXPECT_EQ(p.strings[0], "T_B_ANM");
    EXPECT_EQ(p.strings[1], "T_C_ANM");
    EXPECT_FLOAT_EQ(p.numbers[0].real, 250.0f);
    EXPECT_EQ(BkRef(p.values[3].object).Get(), wall);
    const std::pair<const char*, const char*> errors[] = {
        {"skills.TransportAndPlayAnim(a, 3, 1.0)", "TypeError: SimpleFlyToPoint() argument 2 must be str, not int"},
        {"skills.TransportComparedToObjectAndAnim(a, 'W', 1.0, 'R', 3)", "TypeError: This object is not an actor"},
    };
    for (const auto& [call, error] : errors)
        EXPECT_EQ(ErrorOf(call), error) << call;
    EXPECT_EQ(p.strings[0], "T_B_ANM") << "a refused call writes nothing";
}
