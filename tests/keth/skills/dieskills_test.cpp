// The die and hit skills on an animated actor: the death's timing after its
// animation, the fade of everything else and the fixed bounding radius, the
// hit's blends from its markers, its ramps in and out; their registration,
// their script functions (which write nothing) and the characters they
// cannot serve.
#include "traversalrig.h"
#include "skillworld.h"

#include "recordingskill.h"

#include "kedie.h"
#include "kehit.h"
#include "keplayanim.h"

#include "grskillset.h"
#include "rdanim.h"
#include "rdchanneldata.h"

#include <string>
#include <vector>

namespace {

struct DieHitSkills : traversaltest::TraversalRig {
    void SetUp() override
    {
        TraversalRig::SetUp();
        // The upper body (for the hit) is the neck.
        DescribeSkeleton("T_WALK_SKL",
                         {{"DummyRootBone", "Root", "Pelvis", "Neck"}, true, {{"HIGH_PART", {"Neck"}}}});
        Animation("T_DIE_ANM", 2.0f);
        Animation("T_OTHER_ANM", 0.5f);
        // 1.0 s over 10 event frames: marker 3 at frame 1 (0.1 s), marker 8 at frame 6 (0.6 s).
        Marked("T_HIT_ANM", 1.0f, {{1, "RD_EV_LEFT_FOOT_APPROACHING"}, {6, "RD_EV_RIGHT_FOOT_APPROACHING"}});
        Marked("T_HIT_BARE_ANM", 1.5f, {});
        // Marker 8 at 0.9 s of a 0.5 s reaction (frame 9 of 5): nothing left to blend out.
        Marked("T_HIT_SHORT_ANM", 0.5f, {{9, "RD_EV_RIGHT_FOOT_APPROACHING"}}, 5);
    }
    void Marked(const std::string& id, float seconds, std::vector<animfiles::Event> events, uint32_t frames = 10)
    {
        Animation(id, seconds, [&](animfiles::Animation& file) {
            file.withEvents = true;
            file.eventFrames = frames;
            file.events = std::move(events);
        });
    }
    // The channel data of the ramp toward `target` that the controller holds.
    static RdChannelData* RampToward(GrActor* actor, RdChannelId target)
    {
        for (RdChannelId id = 1; id < 256; ++id)
            if (RdChannelData* data = actor->GetAnimController()->GetAnimChannelData(id))
                if (data->GetDestId() == target)
                    return data;
        return nullptr;
    }
};

}  // namespace

TEST_F(DieHitSkills, ADeathReturnsOneUntilASecondAfterItsAnimationEnded)
{
    traversaltest::TraversalActor* a = Actor({0, 0, 0});
    AddSkill<PlayAnimSkill>(a);
    AddSkill<DieSkill>(a, {{0, "T_DIE_ANM"}});
    // Another function's value in the slot, with the changed bit: the death
    // still plays its configured animation.
    a->GetSkillSet()->m_parameters.strings[0] = "T_OTHER_ANM";
    a->GetSkillSet()->m_status |= MS_PARAMETERS_CHANGED;
    BkInt64 elapsed = 0;
    BkInt32 result = 1;
    while (result == 1 && elapsed < 10000) {
        result = Step(a, "MS_DIE", 100);
        elapsed += 100;
    }
    EXPECT_EQ(result, 0);
    // 2.0 s of animation, then more than 1.0 s: the step at 3.1 s.
    EXPECT_NEAR(double(elapsed), 3100.0, 100.0);
    EXPECT_NE(a->GetSkillSet()->m_status & MS_SUCCEEDED, 0u);
    EXPECT_EQ(a->GetSkillSet()->m_status & MS_FAILED, 0u);
    EXPECT_EQ(a->recorder->rampDowns, (std::vector<float>{0.5f}));
    EXPECT_EQ(a->recorder->calls, (std::vector<std::string>{"start T_DIE_ANM 1"}));
    auto* body = BkCast<W3dAnimObject>(a->GetNode());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->HasForcedRadius(), 1);
    EXPECT_EQ(body->GetForcedRadius(), 400.0f);
    // Leaving it stops nothing: the radius stays on the body.
    a->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    EXPECT_EQ(body->HasForcedRadius(), 1);
}

TEST_F(DieHitSkills, WithoutItsPlayAnimationSkillADeathFailsAndTouchesNothing)
{
    traversaltest::TraversalActor* a = Actor({0, 0, 0});
    AddSkill<DieSkill>(a, {{0, "T_DIE_ANM"}});
    EXPECT_EQ(Step(a, "MS_DIE"), 0);
    EXPECT_NE(a->GetSkillSet()->m_status & MS_FAILED, 0u);
    EXPECT_EQ(Step(a, "MS_DIE"), 0) << "at every step";
    EXPECT_TRUE(a->recorder->rampDowns.empty());
    EXPECT_EQ(BkCast<W3dAnimObject>(a->GetNode())->HasForcedRadius(), 0);
}

TEST_F(DieHitSkills, TheHitsBlendsComeFromItsMarkers)
{
    const BkInt64 none = RdAnim::kNoEventTime;
    const struct {
        const char* what;
        float duration;
        BkInt64 marker3, marker8;
        BkInt64 in, out;  // ms
    } cases[] = {
        {"both markers", 1.0f, 100, 600, 100, 400},
        {"no markers", 1.5f, none, none, 250, 500},
        {"marker 8 past the end", 0.5f, none, 900, 250, 0},
        {"no marker 8, shorter than a second", 0.6f, 50, none, 50, 0},
        {"marker 8 at the end", 1.0f, 0, 1000, 0, 0},
    };
    for (const auto& c : cases) {
        BkInt64 in = -1, out = -1;
        auto ticks = [none](BkInt64 ms) { return ms == none ? none : Ms(ms); };
        HitSkill::Blends(c.duration, ticks(c.marker3), ticks(c.marker8), &in, &out);
        EXPECT_EQ(in, Ms(c.in)) << c.what;
        EXPECT_EQ(out, Ms(c.out)) << c.what;
    }
    // Read from the animations themselves when the skill is made.
    const std::pair<const char*, std::pair<BkInt64, BkInt64>> made[] = {
        {"T_HIT_ANM", {100, 400}}, {"T_HIT_BARE_ANM", {250, 500}}, {"T_HIT_SHORT_ANM", {250, 0}}};
    traversaltest::TraversalActor* a = Actor({0, 0, 0});
    for (const auto& [name, blends] : made) {
        auto* hit = AddSkill<HitSkill>(a, {{0, name}});
        EXPECT_EQ(hit->m_animName, name);
        EXPECT_EQ(hit->m_blendIn, Ms(blends.first)) << name;
        EXPECT_EQ(hit->m_blendOut, Ms(blends.second)) << name;
    }
}

TEST_F(DieHitSkills, AHitSucceedsAtOnceAndRampsOutWhenLeftAfterItsMarker)
{
    traversaltest::TraversalActor* a = Actor({0, 0, 0});
    auto* hit = AddSkill<HitSkill>(a, {{0, "T_HIT_ANM"}});
    EXPECT_EQ(Step(a, "MS_HIT"), 0);
    EXPECT_NE(a->GetSkillSet()->m_status & MS_SUCCEEDED, 0u);
    EXPECT_EQ(a->recorder->calls, (std::vector<std::string>{"start T_HIT_ANM 2"}));
    const RdChannelId channel = hit->m_channelId;
    ASSERT_NE(channel, 0);
    ASSERT_EQ(a->recorder->ramps.size(), 1u);
    EXPECT_EQ(a->recorder->ramps[0].id, channel);
    EXPECT_EQ(a->recorder->ramps[0].to, 3.0f);
    EXPECT_EQ(a->recorder->ramps[0].ticks, Ms(100));
    // Stepped again it starts nothing new: the reaction plays on.
    EXPECT_EQ(Step(a, "MS_HIT"), 0);
    EXPECT_EQ(a->recorder->calls.size(), 1u);
    a->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    ASSERT_EQ(a->recorder->ramps.size(), 2u);
    EXPECT_EQ(a->recorder->ramps[1].id, channel);
    EXPECT_EQ(a->recorder->ramps[1].to, 0.0f);
    EXPECT_EQ(a->recorder->ramps[1].ticks, Ms(400));
    RdChannelData* ramp = RampToward(a, channel);
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp->PeekAwaitedEvents(), (std::vector<BkInt32>{8}));
}

TEST_F(DieHitSkills, AHitWhoseReactionIsGoneOrCannotStartRampsNothing)
{
    traversaltest::TraversalActor* a = Actor({0, 0, 0});
    auto* missing = AddSkill<HitSkill>(a, {{0, "NO_SUCH_ANM"}});
    EXPECT_EQ(missing->m_blendIn, 0);
    EXPECT_EQ(Step(a, "MS_HIT"), 0);
    a->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    EXPECT_TRUE(a->recorder->ramps.empty());
    // The reaction's channel stopped before the skill is left: the ramp-out
    // finds no channel and nothing waits for a marker.
    traversaltest::TraversalActor* b = Actor({100, 0, 0});
    auto* hit = AddSkill<HitSkill>(b, {{0, "T_HIT_SHORT_ANM"}});
    EXPECT_EQ(Step(b, "MS_HIT"), 0);
    ASSERT_NE(hit->m_channelId, 0);
    b->GetAnimController()->StopChannel(hit->m_channelId);
    Step(b, "MS_HIT");
    b->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    ASSERT_EQ(b->recorder->ramps.size(), 2u);
    EXPECT_EQ(b->recorder->ramps[1].ticks, 0);
}

namespace {

struct DieHitScripts : skillworld::SkillWorld {};

}  // namespace

TEST_F(DieHitScripts, RegistrationAndFunctionsThatWriteNothing)
{
    const std::pair<const char*, const char*> constants[] = {
        {"skills.MS_DIE", "32769"},
        {"skills.MS_HIT", "32770"},
        {"skills.Die.__doc__", "'This function is not documented'"},
        {"skills.GrHit.__doc__", "' {no data} : actor has been hit'"},
    };
    for (const auto& [expression, value] : constants)
        EXPECT_EQ(Repr(expression), value) << expression;
    GrActor* w = Character("w", {0, 0, 0});
    Script("skills.NewAddSkill(w, skills.MS_DIE, ('ID_DEATH_ANM',))\n"
           "skills.NewAddSkill(w, skills.MS_HIT, ('ID_HIT_ANM',))\n");
    GrSkillSet* set = w->GetSkillSet();
    set->m_parameters.strings[0] = "KEPT";
    set->m_status = 0;
    EXPECT_EQ(Repr("(skills.Die(w), skills.GrHit(w))"), "(None, None)");
    EXPECT_EQ(set->m_parameters.strings[0], "KEPT");
    EXPECT_EQ(set->m_status & MS_PARAMETERS_CHANGED, 0u);
    const std::pair<const char*, const char*> errors[] = {
        {"skills.Die(w, 'ID_DEATH_ANM')", "TypeError: Die() takes exactly 1 argument (2 given)"},
        {"skills.GrHit()", "TypeError: GrHit() takes exactly 1 argument (0 given)"},
        {"skills.NewAddSkill(v, skills.MS_DIE, ())", "TypeError: DieInit() takes exactly 1 argument (0 given)"},
        {"skills.NewAddSkill(v, skills.MS_HIT, (3,))",
         "TypeError: GrHitMSState() argument 1 must be str, not int"},
    };
    // A fresh character for each: a skill is added once to a set.
    for (const auto& [call, error] : errors) {
        Character("v", {0, 0, 0});
        EXPECT_EQ(ErrorOf(call), error) << call;
    }
}

TEST_F(DieHitScripts, ADeathOnABodyThatIsNotAnimatedFails)
{
    GrActor* w = Character("w", {0, 0, 0});
    Script("skills.NewAddSkill(w, skills.MS_DIE, ('ID_DEATH_ANM',))\n");
    auto* play = herotest::RecordingSkill::InsertInto(w, "MS_PLAYANIM");
    EXPECT_EQ(Step(w, "MS_DIE"), 0);
    EXPECT_NE(w->GetSkillSet()->m_status & MS_FAILED, 0u);
    EXPECT_TRUE(play->calls.empty());
}
