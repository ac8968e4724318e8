// The first level's armed play with the sample animations: the hero changes
// weapon with the bound key (the knife in hand a quarter of a second in, the
// change over at half the change animation's length), strikes the target
// dummy with the knife (one hit per strike, carried forward by the strike's
// velocity, the blade trail drawn behind the blade), and the guard walks its
// beat warily.
#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"
#include "sfx/kebladesfxnode.h"
#include "weapons/ktweaponskarn.h"

#include "herotables.h"
#include "moduleattribute.h"
#include "stagerunner.h"

#include "grmsstate.h"
#include "w3danimobject.h"
#include "grskillanim.h"
#include "grskillset.h"
#include "grstatemachine.h"
#include "rdanim.h"
#include "rdresourcedictionary.h"
#include "skills/keskillanims.h"
#include "skills/keskillframe.h"

#include "kehit.h"
#include "kenormalchangenextweapon.h"
#include "rdchanneldata.h"

#include "kit/skinanim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using stagetest::StageRunner;

// The dummy stands on the sand beyond the south gate, at (1000, 0, -150)
// facing east; the hero is put east of it, facing it, in reach of one lunge.
const kit::V3d kBeforeTheDummy{900.0f, 0.0f, -150.0f};

class ArmedStage : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
        hero = BkCast<VarekSolvane>(runner.Hero());
        ASSERT_NE(hero, nullptr) << runner.Printed();
        ASSERT_TRUE(runner.Step(2));
        herotest::PlaceHero(hero, kBeforeTheDummy, {1.0f, 0.0f, 0.0f});
        ASSERT_TRUE(runner.Step(2));
    }
    void TearDown() override { runner.Leave(); }

    BkUInt32 StateOf() const
    {
        GrState* state = hero->GetStateMachine() ? hero->GetStateMachine()->GetCurrentState() : nullptr;
        return state ? state->GetId() : 0;
    }
    long DummyHits()
    {
        PyObject* hits = stagetest::ModuleAttribute("mission01", "dummy_hits");
        PyObject* first = hits ? PyList_GetItem(hits, 0) : nullptr;
        return first ? PyLong_AsLong(first) : -1;
    }
    kit::V3d Where(GrActor* actor)
    {
        kit::V3d p;
        actor->GetNode()->GetWorldPosition(&p);
        return p;
    }
    // One change from the bound key: the frames (from the key's) until the
    // object in hand changed and until the change state was left; -1 when
    // it did not happen within a second.
    // Also the speed factor of the change animation's channel at the switch.
    struct Change {
        int switched = -1;
        int ended = -1;
        float factor = 0.0f;
    };
    Change ChangeWeapon()
    {
        Change change;
        GrActor* before = hero->GetObjectInHand();
        runner.Press("VK_C");
        for (int frame = 1; frame <= 30 && change.ended < 0; ++frame) {
            if (!runner.Step(1))
                break;
            if (change.switched < 0 && hero->GetObjectInHand() != before) {
                change.switched = frame;
                // The hero's states change with the next-weapon skill.
                auto* skill = static_cast<NormalChangeNextWeaponSkill*>(
                    hero->GetSkillSet()->FindSkill(NormalChangeNextWeaponSkill::kName));
                RdAnimChannelData* data = skill ? KeChannelData(hero, skill->m_channelId) : nullptr;
                change.factor = data ? data->GetSpeedFactor() : -1.0f;
            }
            if (frame > 1 && StateOf() != HEROSTATE_NORMAL_CHANGE_WEAPON)
                change.ended = frame;
        }
        return change;
    }
    // Changes until the knife is in hand (the equipment holds two weapons).
    bool ChangeToTheKnife()
    {
        for (int k = 0; k < 2 && !KtGetHeldSkarn(hero); ++k)
            if (ChangeWeapon().switched < 0)
                return false;
        return KtGetHeldSkarn(hero) != nullptr;
    }

    StageRunner runner;
    VarekSolvane* hero = nullptr;
};

TEST_F(ArmedStage, TheSampleAnimationsAreThereWithTheirLengthsAndVelocities)
{
    const struct {
        const char* name;
        double seconds;
        float forward;  // velocity along z
    } animations[] = {
        {"ID_VAREK_USTR_CHANGE_WEAPON_ANM", 1.0, 0.0f},
        {"ID_VAREK_USTR_SKARN_STRYKE_ANM", 1.0, 180.0f},
        {"ID_VAREK_USTR_SKARN_STRYKE_BACK_ANM", 0.9, 90.0f},
        {"ID_VAREK_USTR_WARY_WALK_ANM", 1.4, 100.0f},
    };
    for (const auto& a : animations) {
        RdAnim* anim = KeLibraryAnimation(a.name);
        ASSERT_NE(anim, nullptr) << a.name;
        EXPECT_NEAR(anim->GetAnimation()->Duration(), a.seconds, 1e-4) << a.name;
        EXPECT_FLOAT_EQ(anim->GetVelocity().z, a.forward) << a.name;
    }
    // The hero holds the skills, configured with them.
    GrSkillSet* set = hero->GetSkillSet();
    for (const char* skill : {"MS_NORMAL_CHANGE_WEAPON", "MS_NORMAL_CHANGE_KNOWN_WEAPON", "MS_NORMAL_CHANGE_NEXT_WEAPON",
                              "MS_NORMAL_WAIT_CHANGE_WEAPON", "MS_COLLISION_NORMAL_MOVE_CHANGE_WEAPON",
                              "MS_COLLISION_NORMAL_ROTATE_CHANGE_WEAPON", "MS_SKARN_STRIKE"})
        EXPECT_NE(set->FindSkill(skill), nullptr) << skill;
}

TEST_F(ArmedStage, TheChangeKeyChangesTheWeaponInHandAQuarterOfASecondInAndEndsAtHalfTheAnimation)
{
    ASSERT_EQ(hero->GetObjectInHand(), nullptr) << "the hero starts empty-handed";
    // Frames of a thirtieth of a second from the key's: the switch at the
    // first frame 0.25 s or more after it, the end 0.5 s (half of the 1 s
    // animation) after it, both changes alike.
    for (int change = 0; change < 2; ++change) {
        SCOPED_TRACE(change);
        GrActor* before = hero->GetObjectInHand();
        const Change c = ChangeWeapon();
        EXPECT_EQ(c.switched, 9) << runner.Printed();
        EXPECT_EQ(c.ended, 17);
        EXPECT_FLOAT_EQ(c.factor, 2.0f) << "the gesture plays at double speed";
        ASSERT_NE(hero->GetObjectInHand(), nullptr);
        EXPECT_NE(hero->GetObjectInHand(), before);
        EXPECT_EQ(hero->GetObjectInHand()->GetNode()->GetParent(), hero->GetNode()) << "held by the hero";
        ASSERT_TRUE(runner.Step(5));
    }
    // One of the two is the knife, which carries the real trail at its tip.
    if (!KtGetHeldSkarn(hero)) {
        ASSERT_GT(ChangeWeapon().switched, 0);
    }
    KtWeaponSkarn* knife = KtGetHeldSkarn(hero);
    ASSERT_NE(knife, nullptr);
    auto* trail = BkCast<KeBladeSfxNode>(knife->GetBladeTrail());
    ASSERT_NE(trail, nullptr);
    EXPECT_EQ(trail->GetParent(), knife->GetNode());
    EXPECT_EQ(runner.Printed().find("Error"), std::string::npos) << runner.Printed();
}

TEST_F(ArmedStage, TwoStrikesHitTheDummyTwiceAndCarryTheHeroForward)
{
    // The camera behind him, as after a walk there: the trail samples the
    // blade only while it is drawn.
    ASSERT_TRUE(runner.CameraBehindHero());
    ASSERT_TRUE(ChangeToTheKnife()) << runner.Printed();
    ASSERT_TRUE(runner.Step(20));
    ASSERT_EQ(DummyHits(), 0);
    KtWeaponSkarn* knife = KtGetHeldSkarn(hero);
    auto* trail = BkCast<KeBladeSfxNode>(knife->GetBladeTrail());
    ASSERT_NE(trail, nullptr);

    // One press, one strike: 0.43 s of the 1 s animation (it ends 0.57 s
    // early), 180 a second forward.
    const kit::V3d start = Where(hero);
    runner.Press("VK_S");
    ASSERT_TRUE(runner.Step(1));
    EXPECT_EQ(StateOf(), BkUInt32(HEROSTATE_NORMAL_SKARN_STRIKE));
    EXPECT_EQ(knife->GetStrikeFlag() + DummyHits(), 1) << "armed until it hits";
    int frames = 1;
    size_t mostSamples = 0;
    while (StateOf() == HEROSTATE_NORMAL_SKARN_STRIKE && frames < 60) {
        ASSERT_TRUE(runner.Step(1));
        mostSamples = std::max(mostSamples, trail->GetSampleCount());
        ++frames;
    }
    EXPECT_EQ(DummyHits(), 1) << runner.Printed();
    EXPECT_NEAR(frames / 30.0, 1.0 - 0.56666666, 2.0 / 30.0);
    // Up to the dummy, where his striking arm meets its body.
    const float moved = Where(hero).x - start.x;
    EXPECT_GT(moved, 30.0f);
    EXPECT_LT(moved, 90.0f);
    EXPECT_GT(mostSamples, 2u) << "the slash leaves a trail";
    EXPECT_EQ(knife->GetStrikeFlag(), 0) << "disarmed";

    // A second press: a second hit.
    herotest::PlaceHero(hero, kBeforeTheDummy, {1.0f, 0.0f, 0.0f});
    ASSERT_TRUE(runner.Step(5));
    runner.Press("VK_S");
    ASSERT_TRUE(runner.Step(30));
    EXPECT_EQ(DummyHits(), 2) << runner.Printed();
}

// An actor takes its pose for its collision volumes whether a camera drew it
// or not: the dummy is given a fresh model that never enters the drawn
// world, so nothing draws it, and the knife still meets it.
TEST_F(ArmedStage, TheKnifeHitsADummyThatNoCameraDraws)
{
    ASSERT_TRUE(ChangeToTheKnife()) << runner.Printed();
    GrActor* dummy = stagetest::ModuleActor("mission01", "dummy");
    ASSERT_NE(dummy, nullptr);
    ASSERT_EQ(runner.Spy()->RunScriptString("import mission01, scenaric, skills\n"
                                            "d = mission01.dummy\n"
                                            "scenaric.SetModel(d, 'ID_TARGET_DUMMY_PRS')\n"
                                            "scenaric.SetPosition(d, vertex(*mission01.DUMMY_PLACE))\n"
                                            "scenaric.SetOrientation(d, vertex(-1.0, 0.0, 0.0))\n"
                                            "skills.NormalWaitWeapon(d, 1.0e9, mission01.DUMMY_POSE)\n"),
              1)
        << runner.Printed();
    W3dNode* body = dummy->GetNode();
    ASSERT_NE(body, nullptr);
    body->RemoveFromWorld();
    herotest::PlaceHero(hero, kBeforeTheDummy, {1.0f, 0.0f, 0.0f});
    ASSERT_TRUE(runner.Step(20));
    ASSERT_EQ(DummyHits(), 0);

    runner.Press("VK_S");
    bool drawn = false;
    for (int frame = 0; frame < 30; ++frame) {
        ASSERT_TRUE(runner.Step(1));
        drawn = drawn || body->m_visible;
    }
    EXPECT_FALSE(drawn) << "the dummy stays undrawn";
    EXPECT_EQ(DummyHits(), 1) << runner.Printed();
}

// The guard and the dummy carry their death and hit, made from the sample
// animations: the hit's blends come from its markers 3 and 8 (0.1 s in,
// 0.8 s less 0.4 s out).
TEST_F(ArmedStage, TheGuardAndTheDummyCanDieAndBeHit)
{
    for (const char* name : {"guard", "dummy"}) {
        SCOPED_TRACE(name);
        GrActor* actor = stagetest::ModuleActor("mission01", name);
        ASSERT_NE(actor, nullptr);
        GrSkillSet* set = actor->GetSkillSet();
        ASSERT_NE(set, nullptr);
        EXPECT_NE(set->FindSkill("MS_PLAYANIM"), nullptr);
        EXPECT_NE(set->FindSkill("MS_DIE"), nullptr);
        auto* hit = dynamic_cast<HitSkill*>(set->FindSkill("MS_HIT"));
        ASSERT_NE(hit, nullptr);
        EXPECT_NEAR(KeSeconds(hit->m_blendIn), 0.1, 1e-3);
        EXPECT_NEAR(KeSeconds(hit->m_blendOut), 0.4, 1e-3);
    }
    // Stepped once, the dummy's death has started: the fall plays through
    // its MS_PLAYANIM and its body keeps a bounding radius of 400.
    GrActor* dummy = stagetest::ModuleActor("mission01", "dummy");
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->GetSkillSet()->ChangeSkill("MS_DIE"), 1);
    auto* body = BkCast<W3dAnimObject>(dummy->GetNode());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->HasForcedRadius(), 1);
    EXPECT_EQ(body->GetForcedRadius(), 400.0f);
}

TEST_F(ArmedStage, TheGuardWalksItsBeatWarily)
{
    GrActor* guard = stagetest::ModuleActor("mission01", "guard");
    ASSERT_NE(guard, nullptr);
    const kit::V3d start = Where(guard);
    EXPECT_NEAR(start.x, 1150.0f, 1.0f);
    // Turned to the west mark, it walks there at 120 a second.
    ASSERT_TRUE(runner.Step(90));
    const kit::V3d later = Where(guard);
    EXPECT_GT(later.x, start.x + 100.0f) << runner.Printed();
    EXPECT_NEAR(later.z, 100.0f, 5.0f);
    GrMSState* current = guard->GetSkillSet()->GetCurrent();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetName(), "MS_NORMAL_MOVE_TO_POINT_SUSPICIOUS_WEAPON");
}

}  // namespace
