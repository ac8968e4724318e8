// The play-animation skills on the sample character in a running stage: the
// rewind of MS_PLAYANIM against MS_PLAYANIM_UNMOVE, and the run length and
// final placement of MS_MOVE_ROTATE_PLAYANIM at a relative speed.
#include "stagerunner.h"

#include "keplayanim.h"
#include "keplayanimunmove.h"

#include "bkvector.h"
#include "granimactor.h"
#include "grskillset.h"
#include "rdchanneldata.h"

#include <gtest/gtest.h>

namespace {

using stagetest::StageRunner;

const char* const kActorLevel =
    "import scenaric, actors_type, skills\n"
    "class Actor: pass\n"
    "w = Actor()\n"
    "scenaric.CreateActor(w, actors_type.GrAnimActor, lambda: 1)\n"
    "scenaric.SetModel(w, 'ID_VAREK_PRS')\n"
    "scenaric.SetPosition(w, vertex(1450.0, 0.0, 760.0))\n"
    "for s in (skills.MS_PLAYANIM, skills.MS_PLAYANIM_UNMOVE, skills.MS_MOVE_ROTATE_PLAYANIM):\n"
    "    skills.NewAddSkill(w, s, ())\n";

// The one animated actor of the stage with an animation controller.
GrActor* AnimatedActor(StageRunner& runner)
{
    for (GrActor* actor : runner.Actors())
        if (BkIsKindOf<GrAnimActor>(actor) && actor->GetAnimController())
            return actor;
    return nullptr;
}

// The time the channel's data was last set to; -1 without the channel.
float ChannelTime(GrActor* actor, BkUInt16 id)
{
    RdAnimChannelData* data = KeChannelData(actor, id);
    return data ? data->GetCurrentTime() : -1.0f;
}

void SetChannelTime(GrActor* actor, BkUInt16 id, float t)
{
    if (RdAnimChannelData* data = KeChannelData(actor, id))
        data->SetCurrentTime(t);
}

}  // namespace

TEST(StagePlayAnim, PlayAnimRewindsItsAnimationAndTheUnmoveGoesOnFromWhereItIs)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterScript("MISSION01_IN_W3DLEVEL", kActorLevel)) << runner.Printed();
    GrActor* w = AnimatedActor(runner);
    ASSERT_NE(w, nullptr) << runner.Printed();
    GrSkillSet* set = w->GetSkillSet();
    auto* play = static_cast<PlayAnimSkill*>(set->FindSkill("MS_PLAYANIM"));
    auto* unmove = static_cast<PlayAnimUnMoveSkill*>(set->FindSkill("MS_PLAYANIM_UNMOVE"));
    ASSERT_TRUE(play && unmove);

    SetSkillString0(w, "ID_VAREK_USTR_STAND_ANM");
    EXPECT_EQ(set->ChangeSkill("MS_PLAYANIM"), 1);
    ASSERT_NE(play->m_channelId, 0);
    runner.Step(15);
    // Again with the same name: the same channel, back to its beginning.
    SetChannelTime(w, play->m_channelId, 0.7f);
    const BkUInt16 channel = play->m_channelId;
    SetSkillString0(w, "ID_VAREK_USTR_STAND_ANM");
    EXPECT_EQ(set->ChangeSkill("MS_PLAYANIM"), 1);
    EXPECT_EQ(play->m_channelId, channel);
    EXPECT_EQ(ChannelTime(w, channel), 0.0f);
    // The unmove takes the same channel over where it is, with a new end.
    runner.Step(15);
    SetChannelTime(w, channel, 0.7f);
    const BkInt64 before = unmove->m_end;
    SetSkillString0(w, "ID_VAREK_USTR_STAND_ANM");
    EXPECT_EQ(set->ChangeSkill("MS_PLAYANIM_UNMOVE"), 1);
    EXPECT_EQ(unmove->m_channelId, channel);
    EXPECT_EQ(ChannelTime(w, channel), 0.7f) << "no rewind";
    EXPECT_GT(unmove->m_end, before);
    EXPECT_EQ(runner.Printed().find("Error"), std::string::npos) << runner.Printed();
}

TEST(StagePlayAnim, AtDoubleSpeedTheMoveRotateRunsHalfItsLengthAndEndsHalfItsDistanceAway)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterScript("MISSION01_IN_W3DLEVEL", kActorLevel)) << runner.Printed();
    GrActor* w = AnimatedActor(runner);
    ASSERT_NE(w, nullptr) << runner.Printed();
    GrSkillSet* set = w->GetSkillSet();
    kit::V3d start;
    w->GetPosition(&start);
    // The walk on the spot: 1 s, 150 a second forward.
    SetSkillString0(w, "ID_VAREK_USTR_STATIC_WALK_ANM");
    SetSkillValue0(w, intptr_t(0));
    SetSkillFloat0(w, 2.0f);
    SetSkillFloat1(w, 0.0f);
    SetSkillFloat2(w, 0.0f);
    int frames = 0;
    while (set->ChangeSkill("MS_MOVE_ROTATE_PLAYANIM") == 1 && frames < 100) {
        ++frames;
        runner.Step(1);
    }
    EXPECT_NEAR(frames, 15, 1) << "0.5 s of frames of 1/30 s";
    kit::V3d end;
    w->GetPosition(&end);
    EXPECT_NEAR(BkDistance(start, end), 75.0f, 0.01f);
}
