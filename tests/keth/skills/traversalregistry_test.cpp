// The fly, jump, climb and dust skills as level scripts see them: their IDs
// and names in `skills`, their configurations and script functions, the
// functions' docs, and what bad tuples and arguments give.
#include "skillworld.h"

#include "kegenericfly.h"
#include "kenormaljumpdownweapon.h"
#include "kenormalmoveweaponindust.h"

#include <string>
#include <utility>

namespace {

// Adds nothing to its base and gives these tests their suite name. GoogleTest builds a fresh
// fixture object for each test, so each test that needs the actor `w` makes its own.
struct TraversalRegistry : skillworld::SkillWorld {};

}  // namespace

TEST_F(TraversalRegistry, TheSkillsAreRegisteredUnderTheirIds)
{
    // One Repr of a tuple checks five constants at once, so the numbers must stay in the order of
    // the names. The IDs don't follow that order: the NO_ANIM one is 67597 while the ROTATE one is
    // 6157.
    EXPECT_EQ(Repr("(skills.MS_GENERIC_FLY, skills.MS_SIMPLE_FLY, skills.MS_SIMPLE_FLY_TO_POINT, "
                   "skills.MS_SIMPLE_FLY_TO_POINT_NO_ANIM, skills.MS_SIMPLE_FLY_TO_POINT_ROTATE)"),
              "(6144, 6154, 67596, 67597, 6157)");
    // The three height IDs count down as the height goes up, 979474 for one height to 979472 for
    // three, while the two climbs count up from 61216.
    EXPECT_EQ(Repr("(skills.MS_NORMAL_JUMP_DOWN_WEAPON, skills.MS_NORMAL_JUMP_DOWN_ONE_HEIGHT_WEAPON, "
                   "skills.MS_NORMAL_JUMP_DOWN_TWO_HEIGHT_WEAPON, skills.MS_NORMAL_JUMP_DOWN_THREE_HEIGHT_WEAPON, "
                   "skills.MS_NORMAL_CLIMB_ONE_HEIGHT_WEAPON, skills.MS_NORMAL_CLIMB_TWO_HEIGHT_WEAPON)"),
              "(61218, 979474, 979473, 979472, 61216, 61217)");
    EXPECT_EQ(Repr("(skills.MS_NORMAL_MOVE_WEAPON_IN_DUST, skills.MS_NORMAL_ROTATE_WEAPON_IN_DUST, "
                   "skills.MS_NORMAL_WAIT_WEAPON_IN_DUST)"),
              "(10241, 10242, 6160)");
}

// Every refused row runs against the same actor, so a skill left behind by a failed call would
// still be in its set when the lookups below run.
TEST_F(TraversalRegistry, ConfigurationsAreCheckedByTheirFormats)
{
    // The name `w` is what the scripts below use for the actor; the C++ side reaches the same
    // actor through m_actors.back().
    Character("w", {0, 0, 0});
    // Each pair holds the script text that follows `w, ` in the call and the whole error expected.
    // The parser names have no common pattern: some end in Init, some in MSState, the move in dust
    // in neither, and the ROTATE fly reports SimpleFlyToPointInit. In the last row the
    // configuration is no tuple at all, and the message names no parser.
    const std::pair<const char*, const char*> refused[] = {
        {"skills.MS_SIMPLE_FLY, ()", "TypeError: SimpleFlyInit() takes exactly 1 argument (0 given)"},
        {"skills.MS_SIMPLE_FLY_TO_POINT, (1,)", "TypeError: SimpleFlyToPointInit() argument 1 must be str, not int"},
        {"skills.MS_SIMPLE_FLY_TO_POINT_ROTATE, ('a', 'b')",
         "TypeError: SimpleFlyToPointInit() takes exactly 1 argument (2 given)"},
        {"skills.MS_NORMAL_JUMP_DOWN_WEAPON, ('a',)",
         "TypeError: NormalJumpDownWeaponMSState() takes exactly 3 arguments (1 given)"},
        {"skills.MS_NORMAL_JUMP_DOWN_ONE_HEIGHT_WEAPON, ('a',)",
         "TypeError: NormalJumpDownOneHeightWeaponInit() takes exactly 3 arguments (1 given)"},
        {"skills.MS_NORMAL_JUMP_DOWN_TWO_HEIGHT_WEAPON, ('a',)",
         "TypeError: NormalJumpDownTwoHeightWeaponInit() takes exactly 3 arguments (1 given)"},
        {"skills.MS_NORMAL_JUMP_DOWN_THREE_HEIGHT_WEAPON, ('a',)",
         "TypeError: NormalJumpDownTwoThreeHeightWeaponInit() takes exactly 3 arguments (1 given)"},
        {"skills.MS_NORMAL_CLIMB_ONE_HEIGHT_WEAPON, ('a',)",
         "TypeError: NormalClimbOneHeightWeaponMSState() takes exactly 3 arguments (1 given)"},
        {"skills.MS_NORMAL_CLIMB_TWO_HEIGHT_WEAPON, ('a',)",
         "TypeError: NormalClimbTwoHeightWeaponMSState() takes exactly 3 arguments (1 given)"},
        {"skills.MS_NORMAL_MOVE_WEAPON_IN_DUST, ()", "TypeError: KeNormalMoveWeaponInDust() takes exactly 1 argument (0 given)"},
        {"skills.MS_NORMAL_ROTATE_WEAPON_IN_DUST, ()",
         "TypeError: KeNormalRotateWeaponInDustInit() takes exactly 1 argument (0 given)"},
        {"skills.MS_NORMAL_WAIT_WEAPON_IN_DUST, ()",
         "TypeError: KeNormalWaitWeaponInDustInit() takes exactly 1 argument (0 given)"},
        {"skills.MS_GENERIC_FLY, 5", "TypeError: the skill configuration must be a tuple"},
    };
    for (const auto& [arguments, error] : refused) {
        // The first row, for example, becomes `skills.NewAddSkill(w, skills.MS_SIMPLE_FLY, ())`.
        // The joined string is a temporary that lives until the call has returned, so its c_str()
        // stays valid.
        EXPECT_EQ(ErrorOf((std::string("skills.NewAddSkill(w, ") + arguments + ")\n").c_str()), error) << arguments;
    }
    // Nothing was added: the names fall back to doing nothing.
    GrSkillSet* set = m_actors.back()->GetSkillSet();
    EXPECT_EQ(set->FindSkill("MS_SIMPLE_FLY"), nullptr);
    EXPECT_EQ(set->FindSkill("MS_NORMAL_JUMP_DOWN_WEAPON"), nullptr);
    // Accepted configurations land in their slots.
    Script("skills.NewAddSkill(w, skills.MS_NORMAL_CLIMB_TWO_HEIGHT_WEAPON, ('CLIMB', 'START', 'END'))\n"
           "skills.NewAddSkill(w, skills.MS_GENERIC_FLY, ())\n"
           "skills.NewAddSkill(w, skills.MS_NORMAL_MOVE_WEAPON_IN_DUST, ('WADE',))\n");
    // The climb is held by the same class as the jumps down. The static_cast is unchecked, so it
    // must match the class registered under this name.
    auto* climb = static_cast<NormalJumpDownSkill*>(set->FindSkill("MS_NORMAL_CLIMB_TWO_HEIGHT_WEAPON"));
    // Asserted rather than expected, since the next lines read through the pointer.
    ASSERT_NE(climb, nullptr);
    // The three strings differ so that a swapped slot shows: the tuple's order is the animation,
    // then its start, then its end.
    EXPECT_EQ(climb->m_animName, "CLIMB");
    EXPECT_EQ(climb->m_startAnimName, "START");
    EXPECT_EQ(climb->m_endAnimName, "END");
    // An empty tuple is a full configuration here, though MS_SIMPLE_FLY refuses the same one
    // above.
    EXPECT_NE(set->FindSkill("MS_GENERIC_FLY"), nullptr);
    auto* wade = static_cast<NormalMoveWeaponInDustSkill*>(set->FindSkill("MS_NORMAL_MOVE_WEAPON_IN_DUST"));
    ASSERT_NE(wade, nullptr);
    EXPECT_EQ(wade->m_animName, "WADE");
}

TEST_F(TraversalRegistry, ScriptFunctionsWriteTheirSlots)
{
    GrActor* w = Character("w", {0, 0, 0});
    // A reference to the live parameters, so each script call shows in `p` at once. Nothing is
    // reset between the calls, so each call passes values unlike those the one before it left in
    // the same slots.
    GrSkillParameters& p = w->GetSkillSet()->m_parameters;
    // Eight numbers after the actor: 1 to 3 go to vector slot 0, 4 to 6 to vector slot 1, then 7
    // and 8 to the first two number slots. Small whole numbers are exact as floats, so the
    // tolerance can be 0.
    EXPECT_EQ(Repr("skills.GenericFly(w, 1, 2, 3, 4, 5, 6, 7, 8)"), "None");
    EXPECT_NEAR_V3D(KeVectorSlot(p, 0), 1, 2, 3, 0);
    EXPECT_NEAR_V3D(KeVectorSlot(p, 1), 4, 5, 6, 0);
    EXPECT_EQ(p.numbers[0].real, 7.0f);
    EXPECT_EQ(p.numbers[1].real, 8.0f);
    EXPECT_EQ(Repr("skills.SimpleFlyToPointRotate(w, 9, 8, 7, 6, 5, 4, 3)"), "None");
    EXPECT_NEAR_V3D(KeVectorSlot(p, 0), 9, 8, 7, 0);
    EXPECT_NEAR_V3D(KeVectorSlot(p, 1), 6, 5, 4, 0);
    EXPECT_EQ(p.numbers[0].real, 3.0f);
    // Four numbers fill vector slot 0 and number slot 0; whole numbers from the script are taken
    // as reals.
    EXPECT_EQ(Repr("skills.KeNormalRotateWeaponInDust(w, -1, 0, 2, 150)"), "None");
    EXPECT_NEAR_V3D(KeVectorSlot(p, 0), -1, 0, 2, 0);
    EXPECT_EQ(p.numbers[0].real, 150.0f);
    // Two names, one function: the parser names the first in its messages.
    EXPECT_EQ(ErrorOf("skills.SimpleFlyToPointNoAnim(w, 1, 2)"),
              "TypeError: SimpleFlyToPoint() takes exactly 5 arguments (3 given)");
    // The actor counts as an argument: `w` and three numbers make the 4 given.
    EXPECT_EQ(ErrorOf("skills.NormalJumpDownWeapon(w, 1, 2, 3)"),
              "TypeError: NormalJumpDownWeapon() takes exactly 5 arguments (4 given)");
    // The count is right here, so the call gets as far as the first argument, which is a number
    // and not an actor.
    EXPECT_EQ(ErrorOf("skills.NormalClimbTwoHeightWeapon(5, 1, 2, 3, 4)"), "TypeError: This object is not an actor");
    EXPECT_EQ(ErrorOf("skills.KeNormalMoveWeaponInDust(w, 'a', 0, 0, 0)"),
              "TypeError: must be real number, not str");
}

TEST_F(TraversalRegistry, TheFunctionsCarryTheirDocs)
{
    const std::pair<const char*, const char*> docs[] = {
        {"GenericFly",
         "[dX,dY,dZ, oX,oY,oZ, SPEED, DIST] fly the actor along a direction dX, dY, dZ and according an orientation oX, "
         "oY, oZ with a SPEED in cm/s and along a distance DIST in cm"},
        {"SimpleFly",
         "[dX,dY,dZ, oX,oY,oZ, SPEED, DIST] fly the actor along a direction dX, dY, dZ with a SPEED in cm/s and along a "
         "distance DIST in cm"},
        {"SimpleFlyToPoint", "[X,Y,Z, SPEED] fly to a given POINT X, Y, Z with a given SPEED"},
        {"SimpleFlyToPointNoAnim", "[X,Y,Z, SPEED] fly to a given POINT X, Y, Z with a given SPEED"},
        {"SimpleFlyToPointRotate", "[X,Y,Z, SPEED] fly to a given POINT X, Y, Z with a given SPEED"},
        {"NormalJumpDownWeapon", "This function is not documented"},
        {"NormalClimbTwoHeightWeapon", "This function is not documented"},
        {"KeNormalMoveWeaponInDust", "This function is not documented"},
        {"KeNormalRotateWeaponInDust", "This function is not documented"},
    };
    // Repr puts single quotes around a string, hence the quotes added to the expected text. That
    // holds while no doc contains a quote, a backslash or a line break, which Repr would write
    // differently.
    for (const auto& [name, doc] : docs)
        EXPECT_EQ(Repr((std::string("skills.") + name + ".__doc__").c_str()), std::string("'") + doc + "'") << name;
}
