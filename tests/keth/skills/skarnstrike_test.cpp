// The knife strike driven through the skill set: how many strikes a request
// gives, and the knife armed and disarmed. Strike animations the library
// cannot give end at once, so each step ends one strike.
#include "skillworld.h"

#include "herostandin.h"

#include "keskarnstrike.h"

#include "weapons/ktweaponskarn.h"

namespace {

struct SkarnStrike : skillworld::SkillWorld {
    GrSkillSet* SetOf(GrActor* actor) { return actor->GetSkillSet(); }
    SkarnStrikeSkill* Skill(GrActor* actor)
    {
        return static_cast<SkarnStrikeSkill*>(SetOf(actor)->FindSkill(SkarnStrikeSkill::kName));
    }
    // Adds the strike and requests `strikes` through value slot 2.
    void Request(GrActor* actor, const char* name, intptr_t strikes)
    {
        Script((std::string("skills.NewAddSkill(") + name +
                ", skills.MS_SKARN_STRIKE, ('ID_NO_SUCH_STRIKE_ANM',))\n")
                   .c_str());
        SetOf(actor)->m_parameters.values[2].word = strikes;
        SetOf(actor)->m_status |= MS_PARAMETERS_CHANGED;
    }
};

}  // namespace

TEST_F(SkarnStrike, TheSkillAndItsFunctionAreRegistered)
{
    EXPECT_EQ(Repr("skills.MS_SKARN_STRIKE"), "262683");
    GrActor* w = Character("w", {0, 0, 0});
    // Anything goes, nothing is stored.
    EXPECT_EQ(Repr("skills.KeSkarnStrike(w, 1, 'x', None)"), "None");
    EXPECT_EQ(Repr("skills.KeSkarnStrike()"), "None");
    EXPECT_EQ(SetOf(w)->m_status & MS_PARAMETERS_CHANGED, 0u);
    EXPECT_EQ(ErrorOf("skills.NewAddSkill(w, skills.MS_SKARN_STRIKE, ())"),
              "TypeError: KeSkarnStrikeMSState() takes exactly 1 argument (0 given)");
}

TEST_F(SkarnStrike, RequestsGiveOneOrTwoStrikesAndNoneStrikesOnAndOn)
{
    const struct {
        intptr_t requested;
        std::vector<BkInt32> results;  // one per step
    } cases[] = {
        {1, {0}},
        {2, {1, 0}},
        {3, {1, 0}},  // limited to two
        {-4, {1, 1, 1}},  // a negative request adds nothing
        {0, {1, 1, 1, 1, 1, 1}},  // nothing remaining: strikes on until another skill takes over
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "w" + std::to_string(n++);
        GrActor* w = Character(name.c_str(), {0, 0, 0});
        Request(w, name.c_str(), c.requested);
        std::vector<BkInt32> results;
        for (size_t k = 0; k < c.results.size(); ++k)
            results.push_back(Step(w, "MS_SKARN_STRIKE"));
        EXPECT_EQ(results, c.results) << c.requested;
        // Leaving clears the count.
        Step(w, "MS_DO_NOTHING");
        EXPECT_EQ(Skill(w)->m_remaining, 0) << c.requested;
    }
}

TEST_F(SkarnStrike, TheBackStrikeAlternatesWithTheFirst)
{
    GrActor* w = Character("w", {0, 0, 0});
    Request(w, "w", 0);
    std::vector<BkInt32> which;
    for (int k = 0; k < 5; ++k) {
        Step(w, "MS_SKARN_STRIKE");
        which.push_back(Skill(w)->m_which);
    }
    EXPECT_EQ(Skill(w)->m_secondName, "ID_VAREK_USTR_SKARN_STRYKE_BACK_ANM");
    EXPECT_EQ(which, (std::vector<BkInt32>{1, 0, 1, 0, 1}));
}

TEST_F(SkarnStrike, AHeroWithoutAKnifeStrikesAllTheSame)
{
    auto* bare = Character<stagetest::StandInHero>("b", {0, 0, 0});
    ASSERT_EQ(KtGetHeldSkarn(bare), nullptr);
    Request(bare, "b", 2);
    EXPECT_EQ(Step(bare, "MS_SKARN_STRIKE"), 1);
    EXPECT_EQ(Step(bare, "MS_SKARN_STRIKE"), 0);
}
