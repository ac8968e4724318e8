// The creature's skills as level scripts see them: their IDs and names in
// `skills`, their configurations, the script functions' slots and docs, bad
// tuples and arguments, and the creature as their only actor.
#include "skillworld.h"

#include "keburrowermove.h"
#include "keburrowerwait.h"

#include "actors/keburrower.h"

#include <string>
#include <utility>

namespace {

// Adds nothing to SkillWorld; the name of its own groups these tests.
struct BurrowerRegistry : skillworld::SkillWorld {};

// One text for the eight move-type functions, as they take the same eight numbers after the actor.
// The single quotes inside belong to it because Repr returns the Python repr of the string.
constexpr const char* kMoveDoc =
    "'[dX,dY,dZ, oX,oY,oZ, SPEED, DIST] fly the actor along a direction dX, dY, dZ and according an orientation "
    "oX, oY, oZ with a SPEED in cm/s and along a distance DIST in cm'";

}  // namespace

TEST_F(BurrowerRegistry, TheNineSkillsAreRegisteredUnderTheirIdsWithTheirDocs)
{
    // Read as one tuple in a single script expression, so the names and their consecutive numbers,
    // 2064 to 2072, are checked together; scripts pass these ids to NewAddSkill.
    EXPECT_EQ(Repr("(skills.MS_BURROWER_WAIT, skills.MS_BURROWER_MOVE, skills.MS_BURROWER_MOVEUNDERGROUND, "
                   "skills.MS_BURROWER_GETOUTOFSAND, skills.MS_BURROWER_COLLAPSE, skills.MS_BURROWER_MOVEOVERSAND, "
                   "skills.MS_BURROWER_GETINTOSAND, skills.MS_BURROWER_DIVEAFTERGETOUT, "
                   "skills.MS_BURROWER_GETOUTOFSANDCURVED)"),
              "(2064, 2065, 2066, 2067, 2068, 2069, 2070, 2071, 2072)");
    for (const char* function :
         {"BurrowerMove", "BurrowerMoveUnderground", "BurrowerGetOutOfSand", "BurrowerCollapse", "BurrowerMoveOverSand",
          "BurrowerGetIntoSand", "BurrowerDiveAfterGetOut", "BurrowerGetOutOfSandCurved"})
        EXPECT_EQ(Repr((std::string("skills.") + function + ".__doc__").c_str()), kMoveDoc) << function;
    EXPECT_EQ(Repr("skills.BurrowerWait.__doc__"), "'( DelayTime) duration in second'");
}

TEST_F(BurrowerRegistry, ConfigurationsAndArgumentsAreCheckedAndLandInTheirSlots)
{
    Character<KeBurrower>("b", {0, 0, 0});
    // Each line must fail with exactly this Python error. The counts differ in what they count:
    // NewAddSkill's concern the configuration tuple, three entries, while BurrowerMoveOverSand's 9
    // include the actor, so b and seven numbers make 8.
    const std::pair<const char*, const char*> refused[] = {
        {"skills.NewAddSkill(b, skills.MS_BURROWER_MOVE, ('a',))",
         "TypeError: BurrowerMoveInit() takes exactly 3 arguments (1 given)"},
        {"skills.NewAddSkill(b, skills.MS_BURROWER_COLLAPSE, ('a', 'b', 'c'))",
         "TypeError: must be real number, not str"},
        {"skills.NewAddSkill(b, skills.MS_BURROWER_WAIT, ())",
         "TypeError: BurrowerWaitInit() takes exactly 3 arguments (0 given)"},
        {"skills.BurrowerMoveOverSand(b, 1, 0, 0, 0, 0, 1, 100)",
         "TypeError: BurrowerMoveOverSand() takes exactly 9 arguments (8 given)"},
        {"skills.BurrowerWait(b, 'long')", "TypeError: must be real number, not str"},
    };
    for (const auto& [line, error] : refused)
        EXPECT_EQ(ErrorOf(line), error) << line;
    GrSkillSet* set = m_actors.back()->GetSkillSet();
    // A refused configuration leaves no half-made skill behind in the set.
    EXPECT_EQ(set->FindSkill("MS_BURROWER_MOVE"), nullptr);
    Script("skills.NewAddSkill(b, skills.MS_BURROWER_MOVE, ('MOVE', 'SCREAM', 1.5))\n"
           "skills.NewAddSkill(b, skills.MS_BURROWER_WAIT, ('WAIT', 'OTHER', 0.5))\n"
           "skills.BurrowerGetIntoSand(b, 1, 2, 3, 4, 5, 6, 700, 800)\n");
    auto* move = static_cast<BurrowerMoveSkill*>(set->FindSkill("MS_BURROWER_MOVE"));
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->m_animName, "MOVE");
    EXPECT_EQ(move->m_screamAnimName, "SCREAM");
    EXPECT_EQ(move->m_screamLength, 0) << "no such animation: no scream";
    auto* wait = static_cast<BurrowerWaitSkill*>(set->FindSkill("MS_BURROWER_WAIT"));
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->m_animName, "WAIT");
    EXPECT_EQ(wait->m_secondAnimName, "OTHER");
    EXPECT_FLOAT_EQ(wait->m_animSpeed, 0.5f);
    // Any move-type function writes the slots every move-type skill reads.
    const auto& p = set->m_parameters;
    // The call passed 1 to 3 as direction, 4 to 6 as orientation, then speed 700 and distance 800.
    // It was BurrowerGetIntoSand, whose skill was not added to this creature; the slots are
    // written all the same.
    EXPECT_FLOAT_EQ(p.vectors[0][2], 3.0f);
    EXPECT_FLOAT_EQ(p.vectors[1][0], 4.0f);
    EXPECT_FLOAT_EQ(p.numbers[0].real, 700.0f);
    EXPECT_FLOAT_EQ(p.numbers[1].real, 800.0f);
    Script("skills.BurrowerWait(b, 2.5)\n");
    // Slot 0 held the speed 700 a moment ago; the wait reuses it for its delay, and p, being a
    // reference, shows the new value.
    EXPECT_FLOAT_EQ(p.numbers[0].real, 2.5f);
    // Only the creature takes them.
    GrActor* other = Character("o", {0, 0, 0});
    EXPECT_EQ(move->IsCompatible(other), 0);
    // The front actor is still b, as the new one was appended behind it.
    EXPECT_EQ(move->IsCompatible(m_actors.front()), 1);
}
