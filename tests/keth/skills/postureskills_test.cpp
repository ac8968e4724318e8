// The posture and code-panel skills over a recording MS_PLAYANIM: what they
// hand it, how they end or restart when its animation ends or fails, and
// what they do on a character without one.
#include "skillworld.h"

#include "recordingskill.h"

#include "kecrouch.h"

#include "grskillset.h"

#include <string>
#include <vector>

namespace {

using Outcome = herotest::RecordingSkill::Outcome;
using Calls = std::vector<std::string>;

struct PostureSkills : skillworld::SkillWorld {
    GrSkillSet* SetOf(GrActor* actor) { return actor->GetSkillSet(); }
};

}  // namespace

TEST_F(PostureSkills, CrouchAndRaiseEndWithTheAnimationAndTheLoopsRestartItInTheSameStep)
{
    const struct {
        const char* skill;
        Outcome ending;
        BkInt32 result;  // of the step in which the animation ends
        BkUInt32 status;
        Calls calls;  // MS_PLAYANIM's over the entering step and that step
    } cases[] = {
        {"MS_CROUCH", Outcome::Succeeded, 0, MS_SUCCEEDED, {"Start", "Enter", "Update", "Update", "Leave"}},
        {"MS_RAISE", Outcome::Succeeded, 0, MS_SUCCEEDED, {"Start", "Enter", "Update", "Update", "Leave"}},
        // A failing animation ends the once-played two with its failure and bit 0x2.
        {"MS_CROUCH", Outcome::Failed, 0, MS_FAILED | MS_SUCCEEDED, {"Start", "Enter", "Update", "Update", "Leave"}},
        {"MS_STAND_CROUCHED", Outcome::Succeeded, 1, MS_SUCCEEDED,
         {"Start", "Enter", "Update", "Update", "Start", "Enter"}},
        {"MS_CHARACTER_CODEPANEL", Outcome::Failed, 1, MS_RUNNING | MS_FAILED,
         {"Start", "Enter", "Update", "Update", "Start", "Enter"}},
    };
    GrActor* w = Character("w", {0, 0, 0});
    Script("for s in (skills.MS_CROUCH, skills.MS_RAISE, skills.MS_STAND_CROUCHED, skills.MS_CHARACTER_CODEPANEL):\n"
           "    skills.NewAddSkill(w, s, ('ID_POSE_ANM',))\n");
    auto* play = herotest::RecordingSkill::InsertInto(w, "MS_PLAYANIM");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skill);
        SetOf(w)->ChangeSkill(MS_DO_NOTHING);
        SetOf(w)->m_parameters.strings[0] = "";
        play->calls.clear();
        play->outcome = Outcome::Running;
        EXPECT_EQ(Step(w, c.skill), 1);
        EXPECT_EQ(SetOf(w)->m_parameters.strings[0], "ID_POSE_ANM") << "the MS_PLAYANIM parameter";
        play->outcome = c.ending;
        play->endOnce = true;
        EXPECT_EQ(Step(w, c.skill), c.result);
        EXPECT_EQ(SetOf(w)->m_status & (MS_RUNNING | MS_SUCCEEDED | MS_FAILED), c.status);
        EXPECT_EQ(play->calls, c.calls);
    }
}

TEST_F(PostureSkills, WithoutMSPlayAnimTheyFail)
{
    GrActor* w = Character("w", {0, 0, 0});
    const char* skills[] = {"MS_CROUCH", "MS_RAISE", "MS_STAND_CROUCHED", "MS_CHARACTER_CODEPANEL"};
    for (const char* skill : skills) {
        SCOPED_TRACE(skill);
        Script((std::string("skills.NewAddSkill(w, skills.") + skill + ", ('ID_POSE_ANM',))\n").c_str());
        SetOf(w)->ChangeSkill(MS_DO_NOTHING);
        EXPECT_EQ(Step(w, skill), 0);
        EXPECT_EQ(SetOf(w)->m_status & MS_FAILED, BkUInt32(MS_FAILED));
        EXPECT_EQ(Step(w, skill), 0) << "at every step";
    }
}
