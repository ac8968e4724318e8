// The code panel input skills and their script functions: codes handed over
// in call order, argument errors, and a skill without a panel.
#include "scenarictest.h"

#include "actors/kesmallactors.h"
#include "skills/kecodepanelinput.h"

#include "codfile.h"
#include "textresources.h"

#include "grskillset.h"

#include <string>

namespace {

// Fixture with a code panel actor, "pad", that carries both input skills. Tests act through script
// lines, as a level would, and then look at the skill objects in C++ to see what the script
// functions stored.
struct CodePanelSkills : ScenaricTest {
    void SetUp() override
    {
        ScenaricTest::SetUp();
        Script("import skills\n"
               "pad = Actor()\n"
               "scenaric.CreateActor(pad, actors_type.KeCodePanelActor, None)\n"
               "skills.NewAddSkill(pad, skills.MS_CODEPANEL_TYPE1_INPUT, ())\n"
               "skills.NewAddSkill(pad, skills.MS_CODEPANEL_TYPE2_INPUT, ())\n");
    }
    GrSkillSet* Set() { return ActorOf("pad")->GetSkillSet(); }
    // The skill is looked up by name on each call, so a test sees its present state and holds no
    // pointer of its own.
    KeCodePanelType1InputMSState* Keypad()
    {
        return BkCast<KeCodePanelType1InputMSState>(Set()->FindSkill("MS_CODEPANEL_TYPE1_INPUT"));
    }
    KeCodePanelType2InputMSState* Grid()
    {
        return BkCast<KeCodePanelType2InputMSState>(Set()->FindSkill("MS_CODEPANEL_TYPE2_INPUT"));
    }
};

TEST_F(CodePanelSkills, AreRegisteredUnderTheirIdsAndFitOnlyCodePanelActors)
{
    EXPECT_EQ(Repr("skills.MS_CODEPANEL_TYPE1_INPUT"), "49374");
    EXPECT_EQ(Repr("skills.MS_CODEPANEL_TYPE2_INPUT"), "49375");
    ASSERT_NE(Keypad(), nullptr);
    ASSERT_NE(Grid(), nullptr);
    EXPECT_STREQ(Keypad()->GetClassRecord()->Name(), "KeCodePanelType1InputMSState");
    EXPECT_STREQ(Grid()->GetClassRecord()->Name(), "KeCodePanelType2InputMSState");
    // Adding a skill does not fetch its panel: there is no resource yet.
    EXPECT_EQ(Keypad()->GetResource(), nullptr);
    EXPECT_EQ(Keypad()->IsCompatible(ActorOf("pad")), 1);
    // An actor of another type, which both skills have to turn down.
    Script("door = Actor()\nscenaric.CreateActor(door, actors_type.GrDof, None)\n");
    EXPECT_EQ(Keypad()->IsCompatible(ActorOf("door")), 0);
    EXPECT_EQ(Grid()->IsCompatible(ActorOf("door")), 0);
}

TEST_F(CodePanelSkills, KeypadCodesOfTwoCallsAreKeptInCallOrder)
{
    Script("skills.KeCodePanelType1Input(pad, 'ID_ONE_COD', 2, ((0, 1, 2, 3, 4), (4, 3, 2, 1, 0)))\n"
           "skills.KeCodePanelType1Input(pad, 'ID_TWO_COD', 1, ((7, 7, 7, 7, 7),))\n");
    const auto& codes = Keypad()->m_validCodes;
    // The second call adds its code to the two already there instead of replacing them.
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes[0].Equals(KeCodeType1(0, 1, 2, 3, 4)), 1);
    EXPECT_EQ(codes[1].Equals(KeCodeType1(4, 3, 2, 1, 0)), 1);
    EXPECT_EQ(codes[2].Equals(KeCodeType1(7, 7, 7, 7, 7)), 1);
    // Unlike the codes, the panel's name is replaced: the last call decides it.
    EXPECT_EQ(Set()->m_parameters.strings[0], "ID_TWO_COD");
    EXPECT_NE(Set()->m_status & MS_PARAMETERS_CHANGED, 0u);
}

TEST_F(CodePanelSkills, ArgumentErrorsRaiseAndKeepTheCodesBefore)
{
    // The call announces three codes but passes two. Both are stored before the missing third
    // raises the error, which is why two remain afterwards.
    EXPECT_EQ(ErrorOf("skills.KeCodePanelType1Input(pad, 'ID_P_COD', 3, ((1, 1, 1, 1, 1), (2, 2, 2, 2, 2)))"),
              "IndexError: KeCodePanelInput : invalid argument");
    EXPECT_EQ(Keypad()->m_validCodes.size(), 2u);
    // The codes have to come in a tuple; a list is refused even when the code in it is well
    // formed.
    EXPECT_EQ(ErrorOf("skills.KeCodePanelType1Input(pad, 'ID_P_COD', 1, [(1, 1, 1, 1, 1)])"),
              "IndexError: KeCodePanelInput : invalid argument");
    // A keypad code has five values, so one of three raises a TypeError instead of the IndexError
    // above.
    EXPECT_NE(ErrorOf("skills.KeCodePanelType1Input(pad, 'ID_P_COD', 1, ((1, 1, 1),))").find("TypeError"),
              std::string::npos);
    // The grid function takes its values twenty at a time. Two are refused, and nothing of them is
    // kept.
    EXPECT_NE(ErrorOf("skills.KeCodePanelType2Input(pad, 'ID_P_COD', (1, 2))").find("TypeError"),
              std::string::npos);
    EXPECT_TRUE(Grid()->m_validCode.IsEmpty());
    // An actor without the skill: the codes would have nowhere to go.
    Script("door = Actor()\nscenaric.CreateActor(door, actors_type.KeCodePanelActor, None)\n");
    // The arguments of both calls are well formed, so the error can only come from the actor's
    // lack of the skill.
    for (const char* call : {"skills.KeCodePanelType1Input(door, 'ID_P_COD', 1, ((1, 1, 1, 1, 1),))",
                             "skills.KeCodePanelType2Input(door, 'ID_P_COD', tuple(range(20)))"})
        EXPECT_EQ(ErrorOf(call), "TypeError: KeCodePanelInput : invalid argument") << call;
}

TEST_F(CodePanelSkills, TwoGridCallsMakeAFortyValueCode)
{
    // A script passes a long code in two calls of twenty values, and the second call appends to
    // the first.
    Script("skills.KeCodePanelType2Input(pad, 'ID_G_COD', tuple([1] * 20))\n"
           "skills.KeCodePanelType2Input(pad, 'ID_G_COD', tuple([2] * 20))\n");
    const std::vector<BkInt32>& values = Grid()->m_validCode.Values();
    ASSERT_EQ(values.size(), 40u);
    // Indices 19 and 20 are the seam between the two calls, which shows that the order is kept and
    // no value is lost or doubled.
    EXPECT_EQ(values[19], 1);
    EXPECT_EQ(values[20], 2);
    // Leaving drops the code.
    Grid()->Leave();
    EXPECT_TRUE(Grid()->m_validCode.IsEmpty());
}

TEST_F(CodePanelSkills, WithoutAPanelTheFirstUpdateFailsAndTheCodeStateStays)
{
    // Naming a panel that does not exist raises no error here; the failure shows only once the
    // skill runs.
    Script("skills.KeCodePanelType1Input(pad, 'ID_NO_SUCH_PANEL_COD', 1, ((1, 1, 1, 1, 1),))\n");
    const std::string out = CaptureOut([] { Script("skills.LoopSkill(pad, skills.MS_CODEPANEL_TYPE1_INPUT)\n"); });
    // One frame gives the skill its first update, in which it finds no panel and sets the failed
    // flag.
    Frames(1);
    EXPECT_EQ(Keypad()->GetResource(), nullptr);
    EXPECT_NE(Set()->m_status & MS_FAILED, 0u);
    // The script can see that no code was judged, since the state still reads -1.
    EXPECT_EQ(Repr("scenaric.GetCodeState(pad)"), "-1");
    (void)out;
}

TEST_F(CodePanelSkills, ASecondSkillAskingForAPanelInUseGetsNothing)
{
    frontendtest::TextResources files({});
    // Both actors are given this one panel id, so the two skills compete for the same resource.
    files.Set("ID_SHARED_GRID_COD", codfile::GridDescription(codfile::Grid()).Bytes());
    Script("other = Actor()\n"
           "scenaric.CreateActor(other, actors_type.KeCodePanelActor, None)\n"
           "skills.NewAddSkill(other, skills.MS_CODEPANEL_TYPE2_INPUT, ())\n"
           "for a in (pad, other):\n"
           "    skills.KeCodePanelType2Input(a, 'ID_SHARED_GRID_COD', tuple([1] * 20))\n");
    // The first skill has to start before the other one, because its living panel is what makes
    // the second request fail.
    CaptureOut([] { Script("skills.LoopSkill(pad, skills.MS_CODEPANEL_TYPE2_INPUT)\n"); });
    ASSERT_NE(Grid()->GetResource(), nullptr);
    ASSERT_NE(Grid()->GetResource()->GetPanel(), nullptr);
    // The first panel lives: the second skill's request is refused.
    const std::string out =
        CaptureOut([] { Script("skills.LoopSkill(other, skills.MS_CODEPANEL_TYPE2_INPUT)\n"); });
    // The refusal is reported when the second skill starts, while its failed flag is checked only
    // after a frame has run.
    EXPECT_NE(out.find("unable to copy ID_SHARED_GRID_COD"), std::string::npos) << out;
    auto* second =
        BkCast<KeCodePanelType2InputMSState>(ActorOf("other")->GetSkillSet()->FindSkill("MS_CODEPANEL_TYPE2_INPUT"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetResource(), nullptr);
    Frames(1);
    EXPECT_NE(ActorOf("other")->GetSkillSet()->m_status & MS_FAILED, 0u);
    // The refused request left the first panel whole, with all twenty of its key sprites.
    EXPECT_EQ(Grid()->GetResource()->GetPanel()->m_keySprites.size(), 20u);
}

}  // namespace
