// The play-animation skills without animations: what they do with an
// animation the library cannot give, the relative speed and the blend
// split. Their motion with real animations is tested through the stage.
#include "skillworld.h"

#include "kemoverotateplayanim.h"
#include "keplayanim.h"
#include "keplayanimunmove.h"

namespace {

struct PlayAnimSkills : skillworld::SkillWorld {};

}  // namespace

TEST_F(PlayAnimSkills, AnAnimationTheLibraryCannotGiveFailsWithCodeTwo)
{
    GrActor* w = Character("w", {0, 0, 0});
    Script("for s in (skills.MS_PLAYANIM, skills.MS_PLAYANIM_UNMOVE, skills.MS_MOVE_ROTATE_PLAYANIM):\n"
           "    skills.NewAddSkill(w, s, ())\n");
    EXPECT_EQ(Repr("(skills.MS_PLAYANIM, skills.MS_PLAYANIM_UNMOVE, skills.MS_MOVE_ROTATE_PLAYANIM)"),
              "(4097, 65553, 49409)");
    EXPECT_EQ(Repr("(skills.MS_ERROR_PLAYANIM_INVALID_ANIM_NAME, skills.MS_ERROR_PLAYANIM_INVALID_SPEED, "
                   "skills.MS_ERROR_PLAYANIM_COLLISION_WITH_DYNAMIC_GEOMETRY, "
                   "skills.MS_ERROR_PLAYANIM_COLLISION_WITH_STATIC_GEOMETRY)"),
              "(2, 3, 4, 5)");
    EXPECT_EQ(ErrorOf("skills.PlayAnimUnMove(w, 5)"), "TypeError: PlayAnim() argument 2 must be str, not int");
    const std::pair<const char*, const char*> cases[] = {
        {"skills.PlayAnim(w, 'NO_SUCH_ANM')", "MS_PLAYANIM"},
        {"skills.PlayAnimUnMove(w, 'NO_SUCH_ANM')", "MS_PLAYANIM_UNMOVE"},
        {"skills.MoveRotatePlayAnim(w, 'NO_SUCH_ANM', 1, 1.0, 0.2, 0.2)", "MS_MOVE_ROTATE_PLAYANIM"},
    };
    for (const auto& [call, skill] : cases) {
        CaptureOut([&] { Script((std::string(call) + "\n").c_str()); });
        EXPECT_EQ(Step(w, skill), 0) << call;
        EXPECT_EQ(w->GetSkillSet()->m_status & MS_FAILED, BkUInt32(MS_FAILED)) << call;
        EXPECT_EQ(w->GetSkillSet()->m_error, MS_ERROR_PLAYANIM_INVALID_ANIM_NAME) << call;
        EXPECT_NEAR(Where(w).z, 0.0f, 1e-6f);
    }
}

TEST_F(PlayAnimSkills, RelativeSpeedsNearZeroCountAsOne)
{
    const std::pair<float, float> cases[] = {{2.0f, 2.0f},  {0.5f, 0.5f}, {0.02f, 0.02f}, {0.01f, 1.0f},
                                             {0.0f, 1.0f},  {-0.01f, 1.0f}, {-0.02f, 1.0f}, {-3.0f, 1.0f},
                                             {NAN, 1.0f}};
    for (const auto& [given, taken] : cases)
        EXPECT_EQ(MoveRotatePlayAnimSkill::RelativeSpeed(given), taken) << given;
}

TEST_F(PlayAnimSkills, TheBlendsSplitTheRun)
{
    const BkInt64 second = KeTicks(1.0);
    const struct {
        float in, out;
        double blendIn, blendOut;
    } cases[] = {
        {0.3f, 0.3f, 0.3, 0.3},  // both fit
        {0.8f, 0.8f, 0.5, 0.5},  // neither fits: halves
        {0.2f, 2.0f, 0.2, 0.8},  // the blend-in fits, the blend-out takes the rest
        {2.0f, 0.1f, 0.9, 0.1},  // the other way round
        // Blends from a script are taken within [0, run] first (not a
        // number, or infinite: none).
        {-10.0f, 0.3f, 0.0, 0.3},
        {0.3f, -10.0f, 0.3, 0.0},
        {1e30f, -1e30f, 1.0, 0.0},
        {-1e30f, 1e30f, 0.0, 1.0},
        {1e30f, 1e30f, 0.5, 0.5},
        {NAN, INFINITY, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        BkInt64 in = -1, out = -1;
        MoveRotatePlayAnimSkill::SplitBlends(second, c.in, c.out, &in, &out);
        EXPECT_NEAR(KeSeconds(in), c.blendIn, 1e-5) << c.in << " " << c.out;
        EXPECT_NEAR(KeSeconds(out), c.blendOut, 1e-5) << c.in << " " << c.out;
    }
}
