// The wall looks and the turn-back on an animated body whose animations the
// library gives with chosen lengths: when each look ends, which animations
// play, and the turn-back's three moves (the game clock counts
// milliseconds).
#include "aimrig.h"

#include "kewallendlookleftweapon.h"
#include "kewallendlookrightweapon.h"
#include "kewalllookleftweapon.h"
#include "kewalllookrightweapon.h"
#include "kewallstartlookleftweapon.h"
#include "kewallstartlookrightweapon.h"
#include "keturnbackweapon.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class WallLooks : public aimtest::AimRig {
protected:
    void SetUp() override
    {
        AimRig::SetUp();
        DescribeAnim("T_LOOK_04_ANM", "T_AIM_SKL", 8, 0.4f, 0.0f);
        DescribeAnim("T_LOOK_1_ANM", "T_AIM_SKL", 8, 1.0f, 0.0f);
        DescribeAnim("T_FIRST_ANM", "T_AIM_SKL", 8, 0.25f, 0.0f);
        DescribeAnim("T_MIDDLE_ANM", "T_AIM_SKL", 8, 0.25f, 0.0f);
        DescribeAnim("T_LAST_ANM", "T_AIM_SKL", 8, 0.25f, 0.0f);
    }
    BkInt32 Step(const char* skill, BkInt64 ms = 50)
    {
        Frame(ms);
        return Set()->ChangeSkill(skill);
    }
    void WriteDuration(float seconds)
    {
        Set()->m_parameters.numbers[0].real = seconds;
        Set()->m_status |= MS_PARAMETERS_CHANGED;
    }
    // Steps until the skill answers 0 (at most `limit` steps); the number of
    // steps that answered 1.
    int RunOut(const char* skill, BkInt64 ms = 50, int limit = 100)
    {
        int running = 0;
        while (running < limit && Step(skill, ms))
            ++running;
        return running;
    }
    long Starts(const std::string& name)
    {
        return std::count(recorder->calls.begin(), recorder->calls.end(), "start " + name + " 1");
    }
};

}  // namespace

TEST_F(WallLooks, TheTransitionsEndTheirBlendBeforeTheAnimationDoes)
{
    const struct {
        const char* what;
        const char* skill;
        const char* anim;
        int running;  // steps of 50 ms answering 1
    } cases[] = {
        {"a start look of 0.4 s ends at its first update", "start", "T_LOOK_04_ANM", 0},
        {"a start look of 1 s runs up to 0.5 s after its entry", "start", "T_LOOK_1_ANM", 11},
        {"an end look of 1 s runs up to 0.75 s after its entry", "end", "T_LOOK_1_ANM", 16},
        {"an end look the library lacks ends at once", "end", "T_NO_SUCH_ANM", 0},
        {"a start look the library lacks ends at once", "start", "T_NO_SUCH_ANM", 0},
    };
    GrMSState* startLook = AddSkill<WallStartLookRightSkill>({{0, "T_LOOK_1_ANM"}});
    GrMSState* endLook = AddSkill<WallEndLookRightSkill>({{0, "T_LOOK_1_ANM"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool start = std::string(c.skill) == "start";
        // Made again with this animation.
        Set()->m_parameters.strings[0] = c.anim;
        (start ? startLook : endLook)->PostCreate();
        const char* name = start ? WallStartLookRightSkill::kName : WallEndLookRightSkill::kName;
        recorder->calls.clear();
        EXPECT_EQ(RunOut(name), c.running);
        EXPECT_NE(Set()->m_status & MS_SUCCEEDED, 0u);
        EXPECT_EQ(Set()->m_status & MS_FAILED, 0u);
        Step("MS_DO_NOTHING");
    }
}

TEST_F(WallLooks, TheLeftLookEndsAnEighthOfASecondEarlyAndTheRightOnTime)
{
    AddSkill<WallLookLeftWeaponSkill>({{0, "T_LOOK_1_ANM"}});
    AddSkill<WallLookRightWeaponSkill>({{0, "T_LOOK_1_ANM"}});
    // 0.1 s less the eighth: over before it starts.
    WriteDuration(0.1f);
    EXPECT_EQ(Step(WallLookLeftWeaponSkill::kName), 0);
    Step("MS_DO_NOTHING");
    // 1.0 s: runs up to 0.875 s after its start.
    WriteDuration(1.0f);
    EXPECT_EQ(RunOut(WallLookLeftWeaponSkill::kName, 125), 8);
    Step("MS_DO_NOTHING");
    // 2.0 s on the right: running up to 2.0 s after its start, then over.
    WriteDuration(2.0f);
    EXPECT_EQ(RunOut(WallLookRightWeaponSkill::kName, 100), 21);
    // Entered again without a new duration: the old end has passed.
    Step("MS_DO_NOTHING");
    EXPECT_EQ(Step(WallLookRightWeaponSkill::kName), 0);
    EXPECT_GE(Starts("T_LOOK_1_ANM"), 1);
}

TEST_F(WallLooks, TheTurnBackChainsItsThreeMovesAndEndsOnce)
{
    auto* turn = AddSkill<TurnBackSkill>({{1, "T_FIRST_ANM"}, {0, "T_MIDDLE_ANM"}, {2, "T_LAST_ANM"}});
    EXPECT_EQ(turn->m_firstName, "T_FIRST_ANM");
    EXPECT_EQ(turn->m_middleName, "T_MIDDLE_ANM");
    EXPECT_EQ(turn->m_lastName, "T_LAST_ANM");
    std::vector<BkInt32> results;
    std::vector<BkInt32> phases;
    for (int k = 0; k < 40; ++k) {
        results.push_back(Step(TurnBackSkill::kName));
        phases.push_back(turn->m_phase);
        if (!results.back())
            break;
    }
    EXPECT_EQ(std::count(results.begin(), results.end(), 0), 1);
    EXPECT_EQ(results.back(), 0);
    EXPECT_EQ(turn->m_phase, 0);
    EXPECT_EQ(Starts("T_FIRST_ANM"), 1);
    EXPECT_EQ(Starts("T_MIDDLE_ANM"), 1);
    EXPECT_EQ(Starts("T_LAST_ANM"), 1);
    // Each move of 0.25 s at 50 ms a step; the middle one is held for the
    // step in which the first ends.
    EXPECT_EQ(std::count(phases.begin(), phases.end(), 1), 5);
}

TEST_F(WallLooks, ATurnBackLeftInItsMiddleMoveRestartsThatMoveOnly)
{
    auto* turn = AddSkill<TurnBackSkill>({{1, "T_FIRST_ANM"}, {0, "T_MIDDLE_ANM"}, {2, "T_LAST_ANM"}});
    int guard = 0;
    while (turn->m_phase != 1 && guard++ < 20)
        Step(TurnBackSkill::kName);
    Step(TurnBackSkill::kName);
    ASSERT_EQ(turn->m_phase, 1);
    Step("MS_DO_NOTHING");
    EXPECT_EQ(turn->m_phase, 1);  // Leave keeps the phase
    EXPECT_EQ(turn->m_phaseStarted[1], 0);
    // The middle move runs its whole 0.25 s again.
    int middle = 0;
    while (Step(TurnBackSkill::kName) && turn->m_phase == 1)
        ++middle;
    EXPECT_EQ(middle, 5);
    EXPECT_EQ(Starts("T_FIRST_ANM"), 1);
    RunOut(TurnBackSkill::kName);
    EXPECT_EQ(Starts("T_LAST_ANM"), 1);
    EXPECT_EQ(turn->m_phase, 0);
}
