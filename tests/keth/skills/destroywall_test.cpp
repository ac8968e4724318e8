// The destroy-wall skill over recording skills of the same character: its
// phases in order with what each finds in the slots, the break on the second
// generic marker of any actor (twice when posted twice), the console lines
// of the first and third markers, the target's kind test, leaving mid-way,
// phases whose skill the character lacks; its registration and script
// function; the hand after it as it was before.
#include "skillworld.h"

#include "recordingskill.h"

#include "kedestroywall.h"

#include "actors/kedestructivedecoration.h"
#include "hero/keequipment.h"
#include "hero/vareksolvane.h"

#include "storagebytes.h"
#include "weaponstandin.h"

#include "grskillset.h"
#include "rdeventhub.h"

#include <string>
#include <vector>

namespace {

using herotest::RecordingSkill;
using Outcome = RecordingSkill::Outcome;

constexpr const char* kTransport = "MS_TRANSPORT_COMPARED_TO_OBJECT_AND_ANIM";
constexpr const char* kChange = "MS_NORMAL_CHANGE_KNOWN_WEAPON";
constexpr const char* kPlay = "MS_PLAYANIM";

class DestroyWall : public skillworld::SkillWorld {
protected:
    void SetUp() override
    {
        SkillWorld::SetUp();
        RdDeleteEventHubs();
        hero = Character("h", {0, 0, 0});
        Script("skills.NewAddSkill(h, skills.MS_DESTROY_WALL, ('T_DESTROY_ANM',))\n");
        skill = static_cast<DestroyWallMSState*>(hero->GetSkillSet()->FindSkill("MS_DESTROY_WALL"));
        ASSERT_NE(skill, nullptr);
        pillar = new KeDestructivePillar();
        Keep(pillar, "p");
        GiveModel(pillar);
    }
    void TearDown() override
    {
        RdDeleteEventHubs();
        SkillWorld::TearDown();
    }
    // The actor kept to the end, with the script object `name`.
    void Keep(GrActor* actor, const char* name)
    {
        BkRefCounted::AddRef(actor);
        m_actors.push_back(actor);
        Script((std::string(name) + " = Actor()\n").c_str());
        EXPECT_EQ(GrLinkScriptObject(MainObject(name), actor), 1);
    }
    // A model in the scene for the actor (the model a break lets go).
    W3dNode* GiveModel(GrActor* actor)
    {
        actor->SetNode(skilltest::FrameNode::Create({0, 100, 0}, 50));
        m_scene->GetRootNode()->AddChild(actor->GetNode());
        return actor->GetNode();
    }
    // The three skills the phases run, running until told otherwise.
    void Delegates(bool transport = true, bool change = true, bool play = true)
    {
        walk = draw = anim = nullptr;
        if (transport)
            walk = RecordingSkill::InsertInto(hero, kTransport);
        if (change)
            draw = RecordingSkill::InsertInto(hero, kChange);
        if (play)
            anim = RecordingSkill::InsertInto(hero, kPlay);
    }
    BkInt32 Step() { return SkillWorld::Step(hero, "MS_DESTROY_WALL"); }
    // The skill's current delegate ends (succeeded or failed) at the next step.
    BkInt32 End(RecordingSkill* delegate, Outcome outcome = Outcome::Succeeded)
    {
        delegate->outcome = outcome;
        delegate->endOnce = true;
        return Step();
    }
    static void PostSecond(W3dAnimObject* from = nullptr) { RdEventPoster(from).PostVantrelSecond(); }
    static size_t Listeners()
    {
        size_t n = 0;
        if (auto* hub = RdVantrelFirstEventHub::Get())
            n += hub->GetObservers()->Count();
        if (auto* hub = RdVantrelSecondEventHub::Get())
            n += hub->GetObservers()->Count();
        if (auto* hub = RdVantrelThirdEventHub::Get())
            n += hub->GetObservers()->Count();
        return n;
    }

    GrActor* hero = nullptr;
    DestroyWallMSState* skill = nullptr;
    KeDestructivePillar* pillar = nullptr;
    RecordingSkill* walk = nullptr;
    RecordingSkill* draw = nullptr;
    RecordingSkill* anim = nullptr;
};

using Calls = std::vector<std::string>;

}  // namespace

TEST_F(DestroyWall, ThePhasesRunInOrderAndTheModelGoesAtTheSecondMarker)
{
    Delegates();
    Script("skills.DestroyWall(h, 'BROKEN_ID', p)\n");
    EXPECT_EQ(Step(), 1);
    EXPECT_EQ(skill->GetPhase(), 1);
    EXPECT_EQ(skill->GetTarget(), pillar);
    EXPECT_EQ(skill->GetBrokenName(), "BROKEN_ID");
    // The walk: 500 per second, the walk animation, the destroy animation as
    // the reference, the pillar as the object.
    EXPECT_EQ(walk->calls, (Calls{"Start", "Enter", "Update"}));
    EXPECT_FLOAT_EQ(walk->numbersAtStart[0], 500.0f);
    EXPECT_EQ(walk->stringsAtStart[0], "ID_VAREK_USTR_STATIC_WALK_ANM");
    EXPECT_EQ(walk->stringsAtStart[1], "T_DESTROY_ANM");
    EXPECT_EQ(walk->objectsAtStart[3], pillar);
    EXPECT_EQ(Step(), 1);

    // Phase 2: a character without the Vexel gives the change no item.
    EXPECT_EQ(End(walk), 1);
    EXPECT_EQ(walk->calls.back(), "Leave");
    EXPECT_EQ(skill->GetPhase(), 2);
    EXPECT_EQ(draw->calls, (Calls{"Start", "Enter"}));
    EXPECT_EQ(draw->objectsAtStart[3], nullptr);
    // The steps that follow find the slots the set-ups wrote (the changed
    // bit raised): the target and the broken model's name stay the script's.
    EXPECT_EQ(Step(), 1);
    EXPECT_EQ(skill->GetTarget(), pillar);
    EXPECT_EQ(skill->GetBrokenName(), "BROKEN_ID");

    // Phase 3: the destroy animation; its second marker breaks the pillar.
    EXPECT_EQ(End(draw), 1);
    EXPECT_EQ(skill->GetPhase(), 3);
    EXPECT_EQ(anim->calls, (Calls{"Start", "Enter"}));
    EXPECT_EQ(anim->stringsAtStart[0], "T_DESTROY_ANM");
    W3dNode* intact = pillar->GetNode();
    BkRefCounted::AddRef(intact);
    EXPECT_EQ(Step(), 1);
    PostSecond(reinterpret_cast<W3dAnimObject*>(hero));
    EXPECT_EQ(intact->GetParent(), nullptr) << "the intact model left the scene";
    EXPECT_NE(pillar->GetNode(), intact);
    BkRefCounted::Release(intact);

    // Phase 4: the weapon of before (none) back, then success.
    EXPECT_EQ(End(anim), 1);
    EXPECT_EQ(skill->GetPhase(), 4);
    EXPECT_EQ(draw->calls, (Calls{"Start", "Enter", "Update", "Update", "Leave", "Start", "Enter"}));
    EXPECT_EQ(draw->objectsAtStart[3], nullptr);
    EXPECT_EQ(End(draw), 1);
    EXPECT_EQ(skill->GetPhase(), 5);
    EXPECT_EQ(Step(), 0);
    EXPECT_NE(hero->GetSkillSet()->m_status & MS_SUCCEEDED, 0u);
}

// The hero's hand after the scene is as it was before: empty again when it
// held nothing (the change back is given no weapon and takes none), left to
// the change back when it held a weapon. The recording changes take nothing:
// the hero draws the Vexel himself when the first one ends.
TEST_F(DestroyWall, AnEmptyHandBeforeIsEmptyAfter)
{
    storagetest::Held<weapontest::RecordingGun> vexel{new weapontest::RecordingGun()};
    storagetest::Held<weapontest::RecordingGun> pistol{new weapontest::RecordingGun()};
    for (bool armed : {false, true}) {
        SCOPED_TRACE(armed ? "the pistol in hand" : "nothing in hand");
        auto* v = Character<VarekSolvane>("v", {0, 0, 0});
        v->GetEquipment()->AddItem(vexel.get(), "Vexel", "ID_VEXEL_TEX");
        v->GetEquipment()->AddItem(pistol.get(), "PISTOL", "ID_PISTOL_TEX");
        if (armed) {
            ASSERT_EQ(v->SelectWeapon("PISTOL"), 1);
        }
        GrInventoryItem* before = v->GetCurrentItem();
        Script("skills.NewAddSkill(v, skills.MS_DESTROY_WALL, ('T_DESTROY_ANM',))\n"
               "skills.DestroyWall(v, 'BROKEN_ID', p)\n");
        hero = v;
        Delegates();
        Step();
        End(walk);
        ASSERT_EQ(v->SelectWeapon("Vexel"), 1);
        End(draw);
        End(anim);
        ASSERT_EQ(static_cast<DestroyWallMSState*>(v->GetSkillSet()->FindSkill("MS_DESTROY_WALL"))->GetPhase(), 4);
        EXPECT_EQ(draw->objectsAtStart[3], before);
        End(draw);
        EXPECT_EQ(Step(), 0);
        if (armed)
            EXPECT_NE(v->GetCurrentItem(), nullptr) << "the change back takes the weapon of before";
        else
            EXPECT_EQ(v->GetCurrentItem(), nullptr) << "the drawn Vexel is put away";
        v->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    }
}

TEST_F(DestroyWall, AFailingPhaseMovesOnLikeASuccess)
{
    Delegates();
    Script("skills.DestroyWall(h, 'BROKEN_ID', p)\n");
    Step();
    for (auto [delegate, next] : {std::pair{walk, 2}, std::pair{draw, 3}, std::pair{anim, 4}, std::pair{draw, 5}}) {
        EXPECT_EQ(End(delegate, Outcome::Failed), 1);
        EXPECT_EQ(skill->GetPhase(), next);
    }
    EXPECT_EQ(Step(), 0);
    EXPECT_NE(hero->GetSkillSet()->m_status & MS_SUCCEEDED, 0u);
}

TEST_F(DestroyWall, ASecondMarkerOfAnyActorBreaksTheTargetEachTime)
{
    Delegates();
    Script("skills.DestroyWall(h, 'BROKEN_ID', p)\n");
    Step();
    ASSERT_EQ(skill->GetPhase(), 1);
    // Another actor's animation, while the hero still walks: at once.
    W3dNode* first = pillar->GetNode();
    BkRefCounted::AddRef(first);
    PostSecond(reinterpret_cast<W3dAnimObject*>(pillar));
    EXPECT_EQ(first->GetParent(), nullptr);
    EXPECT_EQ(first->m_refCount, 1) << "the actor's and the scene's references went";
    BkRefCounted::Release(first);
    // A second marker: the replacement again, with the same name.
    W3dNode* second = GiveModel(pillar);
    BkRefCounted::AddRef(second);
    PostSecond();
    EXPECT_EQ(second->GetParent(), nullptr);
    EXPECT_EQ(skill->GetBrokenName(), "BROKEN_ID");
    BkRefCounted::Release(second);
}

TEST_F(DestroyWall, TheFirstAndThirdMarkersOnlyPrintTheirLines)
{
    Delegates();
    Script("skills.DestroyWall(h, 'BROKEN_ID', p)\n");
    Step();
    W3dNode* model = pillar->GetNode();
    testing::internal::CaptureStdout();
    RdEventPoster(nullptr).PostVantrelFirst();
    RdEventPoster(nullptr).PostVantrelThird();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1st\n3rd\n");
    EXPECT_EQ(pillar->GetNode(), model);
    EXPECT_EQ(model->GetParent(), m_scene->GetRootNode());
}

TEST_F(DestroyWall, LeavingMidWayLeavesTheDelegateAndKeepsNothing)
{
    Delegates();
    Script("skills.DestroyWall(h, 'BROKEN_ID', p)\n");
    Step();
    End(walk);
    End(draw);
    ASSERT_EQ(skill->GetPhase(), 3);
    EXPECT_EQ(Listeners(), 3u);
    hero->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    EXPECT_EQ(anim->calls.back(), "Leave");
    EXPECT_EQ(Listeners(), 0u);
    EXPECT_EQ(skill->GetTarget(), nullptr);
    EXPECT_EQ(skill->GetPhase(), 0);
    // A marker after leaving touches nothing.
    W3dNode* model = pillar->GetNode();
    PostSecond();
    EXPECT_EQ(pillar->GetNode(), model);
}

TEST_F(DestroyWall, AnObjectThatIsNotDestructibleIsNoTarget)
{
    Delegates();
    GrActor* other = Character("o", {300, 0, 0});
    W3dNode* model = other->GetNode();
    Script("skills.DestroyWall(h, 'BROKEN_ID', o)\n");
    Step();
    EXPECT_EQ(skill->GetTarget(), nullptr);
    EXPECT_EQ(walk->objectsAtStart[3], nullptr);
    PostSecond();  // no target: the break is skipped
    EXPECT_EQ(other->GetNode(), model);
    // SetTarget's own kind test.
    skill->SetTarget(pillar);
    EXPECT_EQ(skill->GetTarget(), pillar);
    skill->SetTarget(other);
    EXPECT_EQ(skill->GetTarget(), nullptr);
    skill->SetTarget(nullptr);
    EXPECT_EQ(skill->GetTarget(), nullptr);
}

TEST_F(DestroyWall, APhaseWhoseSkillIsMissingIsSkipped)
{
    const struct {
        const char* what;
        bool transport, change, play;
        BkInt32 phaseAfterEnter;
        const char* printed;
    } cases[] = {
        {"no transport", false, true, true, 2,
         "MS_DESTROY_WALL: no MS_TRANSPORT_COMPARED_TO_OBJECT_AND_ANIM, phase 1 skipped\n"},
        {"no change", true, false, true, 1, ""},
        {"nothing", false, false, false, 5,
         "MS_DESTROY_WALL: no MS_TRANSPORT_COMPARED_TO_OBJECT_AND_ANIM, phase 1 skipped\n"
         "MS_DESTROY_WALL: no MS_NORMAL_CHANGE_KNOWN_WEAPON, phase 2 skipped\n"
         "MS_DESTROY_WALL: no MS_PLAYANIM, phase 3 skipped\n"
         "MS_DESTROY_WALL: no MS_NORMAL_CHANGE_KNOWN_WEAPON, phase 4 skipped\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hero = Character("h", {0, 0, 0});
        Script("skills.NewAddSkill(h, skills.MS_DESTROY_WALL, ('T_DESTROY_ANM',))\n"
               "skills.DestroyWall(h, 'BROKEN_ID', p)\n");
        skill = static_cast<DestroyWallMSState*>(hero->GetSkillSet()->FindSkill("MS_DESTROY_WALL"));
        Delegates(c.transport, c.change, c.play);
        testing::internal::CaptureStdout();
        const BkInt32 result = Step();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(skill->GetPhase(), c.phaseAfterEnter);
        EXPECT_EQ(result, c.phaseAfterEnter == 5 ? 0 : 1);
        if (c.transport && !c.change) {
            // The walk ends: straight to the animation.
            testing::internal::CaptureStdout();
            End(walk);
            EXPECT_EQ(skill->GetPhase(), 3);
            EXPECT_EQ(testing::internal::GetCapturedStdout(),
                      "MS_DESTROY_WALL: no MS_NORMAL_CHANGE_KNOWN_WEAPON, phase 2 skipped\n");
            testing::internal::CaptureStdout();
            EXPECT_EQ(End(anim), 1);
            EXPECT_EQ(skill->GetPhase(), 5);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(Step(), 0);
        }
        hero->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
        EXPECT_EQ(Listeners(), 0u);
    }
}

TEST_F(DestroyWall, RegistrationClassRecordAndScriptFunction)
{
    const std::pair<const char*, const char*> constants[] = {
        {"skills.MS_DESTROY_WALL", "12078"},
        {"skills.DestroyWall.__doc__", "'This function is not documented'"},
    };
    for (const auto& [expression, value] : constants)
        EXPECT_EQ(Repr(expression), value) << expression;
    EXPECT_STREQ(skill->GetClassRecord()->Name(), "DestroyWallMSState");
    EXPECT_TRUE(BkIsKindOf<DestroyWallMSState>(skill));
    EXPECT_FALSE(BkIsKindOf<DestroyWallMSState>(pillar));
    // The function writes the name and the object, with the changed bit.
    GrSkillSet* set = hero->GetSkillSet();
    set->m_status = 0;
    EXPECT_EQ(Repr("skills.DestroyWall(h, 'BROKEN_ID', p)"), "None");
    EXPECT_EQ(set->m_parameters.strings[0], "BROKEN_ID");
    EXPECT_EQ(set->m_parameters.values[3].object.Get(), pillar);
    EXPECT_NE(set->m_status & MS_PARAMETERS_CHANGED, 0u);
    const std::pair<const char*, const char*> errors[] = {
        {"skills.DestroyWall(h, 'BROKEN_ID')",
         "TypeError: DestroyWallMSState() takes exactly 3 arguments (2 given)"},
        {"skills.NewAddSkill(v, skills.MS_DESTROY_WALL, ())",
         "TypeError: DestroyWallMSState() takes exactly 1 argument (0 given)"},
    };
    for (const auto& [call, error] : errors) {
        Character("v", {0, 0, 0});
        EXPECT_EQ(ErrorOf(call), error) << call;
    }
    // Refused, nothing was written.
    EXPECT_EQ(set->m_parameters.strings[0], "BROKEN_ID");
}
