// The ladder climbed with a body lying at its top: the lookout knelt at
// places round the spot where getting off sets the hero down (50 beyond the
// ladder's top frame), at 10, 30 and 240 frames a second. From the ladder's
// foot the action key takes the hero on, up and off by the hero's own states:
// his node never jumps further in a frame than a walking step (the played
// animations carry it as they carry the body drawn), he ends clear of the
// lookout's body, and the up and the down arrows both walk him away.
// Before, the node stayed on the ladder while the body drawn climbed off it,
// then jumped 95 onto the platform at the end; the set-down was judged on
// the last pose's body, and with the lookout 40 west of the spot the hero
// ended 14 from its centre, where neither arrow moved him.
#include "hero/keherostateids.h"
#include "hero/states/keherostate.h"
#include "hero/vareksolvane.h"

#include "firstlevel.h"
#include "herotables.h"
#include "moduleattribute.h"
#include "stagerunner.h"

#include "grbodysweep.h"
#include "grcontactmove.h"
#include "grskillset.h"
#include "grstatemachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using firstlevel::Console;
using firstlevel::PositionOf;
using firstlevel::StateOf;
using herotest::BodyReach;
using herotest::FlatDistance;
using herotest::PlaceHero;
using stagetest::StageRunner;

}  // namespace

TEST(StageLadderLookout, ClimbedWithTheLookoutKneltAtItsTopTheHeroGetsOffClearOfItAndWalksAway)
{
    struct Place {
        const char* what;
        kit::V3d offset;  // from the set-down spot
    };
    const Place places[] = {
        {"40 west", {40.0f, 0.0f, 0.0f}},          {"60 west", {60.0f, 0.0f, 0.0f}},
        {"30 north-west", {30.0f, 0.0f, 30.0f}},   {"30 south-west", {30.0f, 0.0f, -30.0f}},
        {"45 north", {0.0f, 0.0f, 45.0f}},         {"45 south", {0.0f, 0.0f, -45.0f}},
    };
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    GrActor* lookout = stagetest::ModuleActor("mission01", "lookout");
    GrActor* ladder = nullptr;
    for (GrActor* actor : runner.Actors())
        if (actor->GetClassRecord() && std::string(actor->GetClassRecord()->Name()) == "KeLadderActor")
            ladder = actor;
    ASSERT_TRUE(lookout && ladder);
    const kit::V3d foot = PositionOf(ladder);
    // The ladder faces west, into the platform it leans on, 2 m high.
    const kit::V3d setDown = foot + kit::V3d{50.0f, 200.0f, 0.0f};
    Console("spy import mission01; scenaric.SetExecute(mission01.lookout, mission01.StaysDown); "
            "scenaric.NeedStateUpdate(mission01.lookout)");
    ASSERT_TRUE(runner.Step(2));
    for (int rate : {10, 30, 240})
        for (const Place& p : places) {
            // Every place at 30 frames a second; the first two at the others.
            if (rate != 30 && &p - places > 1)
                continue;
            SCOPED_TRACE(std::string(p.what) + " of the set-down spot, " + std::to_string(rate) + " frames a second");
            const double seconds = 1.0 / rate;
            // The lookout knelt there, facing away from the ladder (taken down
            // by a hero come up it), its pose held.
            hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
            PlaceHero(hero, {foot.x - 300.0f, 0.0f, foot.z}, {1.0f, 0.0f, 0.0f});
            PlaceHero(lookout, setDown + p.offset, {1.0f, 0.0f, 0.0f});
            GrSkillSet* watch = lookout->GetSkillSet();
            kehero::SetString0(lookout, "ID_VAREK_USTR_NEUTRALISED_ANM");
            for (int i = 0; i < 2 * rate && watch->ChangeSkill("MS_PLAYANIM") == 1; ++i)
                ASSERT_TRUE(runner.Step(1, seconds));
            const kit::V3d knelt = PositionOf(lookout);
            // The hero at the ladder's foot, where getting on places him (45
            // in front of it, facing it), and the action key.
            PlaceHero(hero, {foot.x - 45.0f, 0.0f, foot.z}, {1.0f, 0.0f, 0.0f});
            ASSERT_TRUE(runner.Step(rate / 2, seconds));
            runner.Press("VK_SPACE", 2);
            kit::V3d last = PositionOf(hero);
            float longest = 0.0f;
            bool on = false;
            for (int i = 0; i < 12 * rate; ++i) {
                ASSERT_TRUE(runner.Step(1, seconds));
                const BkUInt32 state = StateOf(hero);
                const kit::V3d now = PositionOf(hero);
                on = on || state == HEROSTATE_START_CLIMB_LADDER;
                if (on)
                    longest = std::max(longest, kit::V3dLength(now - last));
                last = now;
                if (on && state == HEROSTATE_NORMAL_WAIT_WEAPON)
                    break;
            }
            ASSERT_TRUE(on) << "the action key took the ladder";
            ASSERT_EQ(StateOf(hero), BkUInt32(HEROSTATE_NORMAL_WAIT_WEAPON));
            ASSERT_TRUE(runner.Step(2, seconds));
            const kit::V3d end = PositionOf(hero);
            // A walking step (150 a second) at most in a frame, with room for
            // the way out of a body.
            EXPECT_LE(longest, 150.0f / rate + 0.5f) << "the node jumped";
            EXPECT_NEAR(end.y, 200.0f, 1.0f) << "on the platform";
            EXPECT_LE(FlatDistance(knelt, PositionOf(lookout)), 0.5f) << "the lookout was pushed";
            EXPECT_GE(FlatDistance(end, knelt), BodyReach(hero) + BodyReach(lookout) - 1.0f)
                << "ended at " << end.x << ", " << end.z << " in the lookout's body";
            // Along the platform's edge (the camera held looking north), the
            // up arrow walks him north and the down arrow south: each more
            // than 10 in half a second, or towards the lookout up to it (met
            // head on, he stands against it).
            ASSERT_TRUE(runner.HoldCamera(end + kit::V3d{0.0f, 170.0f, -300.0f}, {0.0f, -0.3f, 1.0f}));
            for (const char* key : {"VK_UP", "VK_DOWN"}) {
                const kit::V3d from = PositionOf(hero);
                runner.Hold(key, runner.Frame(), runner.Frame() + rate / 2);
                ASSERT_TRUE(runner.Step(rate / 2 + 1, seconds));
                const float against = FlatDistance(PositionOf(hero), knelt) - BodyReach(hero) - BodyReach(lookout);
                EXPECT_TRUE(FlatDistance(from, PositionOf(hero)) > 10.0f || against < 1.0f)
                    << key << " from " << from.x << ", " << from.z << " to " << PositionOf(hero).x << ", "
                    << PositionOf(hero).z;
                ASSERT_TRUE(runner.Step(rate / 2, seconds));
            }
            ASSERT_TRUE(runner.CameraBehindHero());
        }
    EXPECT_EQ(runner.Printed().find("Traceback"), std::string::npos) << runner.Printed();
}
