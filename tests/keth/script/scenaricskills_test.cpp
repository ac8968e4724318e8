// The generic skill functions of the module `skills`.
#include "scenarictest.h"

#include "script/kescenaric.h"

#include "grmsstate.h"
#include "grskillset.h"

#include <string>

namespace {

// Calls the skill functions from Python source text and checks their effect both in script and in
// the actor's GrSkillSet. SetUp leaves a script global `a` linked to an engine actor, and Set()
// looks up that actor's live set at each call. The id 0x7ee1 stands for a skill the actor lacks,
// so looping it goes through the invalid state and may print a report. Reports are limited by a
// countdown, so the tests read KeScenaricReportsLeft before they expect any report text.
struct SkillFunctions : ScenaricTest {
    void SetUp() override
    {
        // The base SetUp must run first: it imports scenaric and actors_type and defines Actor,
        // which this script uses.
        ScenaricTest::SetUp();
        Script("import skills\n"
               "a = Actor()\n"
               "scenaric.CreateActor(a, actors_type.GrDof, None)\n");
    }
    GrSkillSet* Set() { return ActorOf("a")->GetSkillSet(); }
    // Output of one LoopSkill of a skill the actor lacks.
    std::string InvalidLoop()
    {
        // The result stays in the script global `r`, so a test can read it after the capture.
        return CaptureOut([] { Script("r = skills.LoopSkill(a, 0x7ee1)\n"); });
    }
};

}  // namespace

TEST_F(SkillFunctions, TheFiveFunctionsAreInTheSkillsModule)
{
    for (const char* name : {"NewAddSkill", "LoopSkill", "GetSkillStatus", "GetSkillError", "GetChangingSkillId"})
        EXPECT_EQ(Repr((std::string("skills.") + name + ".__doc__").c_str()), "'This function is not documented'")
            << name;
}

TEST_F(SkillFunctions, ASecondSkillOfOneIdRaisesAndKeepsTheFirst)
{
    Script("skills.NewAddSkill(a, skills.MS_NOTHING_TO_DO, (a,))\n");
    // The pointer is kept to show that the very same state object survives the refused second
    // registration.
    GrMSState* first = Set()->FindSkill("MS_NOTHING_TO_DO");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ErrorOf("skills.NewAddSkill(a, skills.MS_NOTHING_TO_DO, (a,))"),
              "TypeError: ERROR :Trying to register 2 times the same skill");
    EXPECT_EQ(Set()->FindSkill("MS_NOTHING_TO_DO"), first);
    // A skill that cannot be made fails with a message naming the function.
    EXPECT_EQ(ErrorOf("skills.NewAddSkill(a, 0x7ee1, ())"), "TypeError: NewAddSkill failed");
    // The bad first arguments are None, a number, a string and an Actor() that was not passed to
    // CreateActor.
    for (const char* call : {"skills.NewAddSkill(None, skills.MS_NOTHING_TO_DO, ())", "skills.LoopSkill(5, 1)",
                             "skills.GetSkillStatus(Actor())", "skills.GetSkillError(None)",
                             "skills.GetChangingSkillId('a')"})
        EXPECT_EQ(ErrorOf(call), "TypeError: Actor is invalid") << call;
}

TEST_F(SkillFunctions, LoopingASkillTheActorLacksIsASuccessWithResultZero)
{
    // Starts from a nonzero error, so the 0 read below shows that the loop reset it.
    Set()->m_error = 5;
    const std::string printed = InvalidLoop();
    EXPECT_EQ(Repr("r"), "0");
    EXPECT_EQ(Repr("skills.GetSkillStatus(a) & 0x82"), "2");  // succeeded, the invalid bit cleared
    EXPECT_EQ(Repr("skills.GetSkillError(a)"), "0");
    // The countdown is read after the call: 0 still means this call was reported, below 0 that it
    // was silenced. 32481 is 0x7ee1 in decimal.
    if (KeScenaricReportsLeft() >= 0) {
        EXPECT_NE(printed.find("Actor class is Actor \nSkill PythonId is 32481\nskill Name is "
                               "No Skill register with this Id \n"),
                  std::string::npos)
            << printed;
        EXPECT_NE(printed.find("The invalid state has been exited immediately (SUCCESS,NO_ERROR) \n"),
                  std::string::npos);
    }
    EXPECT_EQ(Repr("skills.GetChangingSkillId(a)"), "0");  // no registered skill's name
}

TEST_F(SkillFunctions, TheEleventhReportSilencesItsSet)
{
    while (KeScenaricReportsLeft() > 0)
        InvalidLoop();
    ASSERT_EQ(KeScenaricReportsLeft(), 0);
    // At 0 the bit is still set; it is the next invalid request that clears it.
    EXPECT_NE(Set()->m_status & MS_REPORT_INVALID_NAMES, 0u);
    const char* const report = "An Invalid Skill state has been requested.";
    EXPECT_EQ(InvalidLoop().find(report), std::string::npos);  // the eleventh: silenced
    EXPECT_EQ(Set()->m_status & MS_REPORT_INVALID_NAMES, 0u);
    EXPECT_EQ(InvalidLoop(), "No skill correspond to this Id id");  // only the registry's own line
    // Another set keeps its own setting after the countdown ran out.
    Script("b = Actor()\nscenaric.CreateActor(b, actors_type.GrDof, None)\n");
    const std::string printed = CaptureOut([] { Script("skills.LoopSkill(b, 0x7ee1)\n"); });
    EXPECT_NE(printed.find(report), std::string::npos) << printed;
}
