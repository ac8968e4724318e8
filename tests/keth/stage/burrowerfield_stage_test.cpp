// The first level's sand field and its burrowing creature in the running
// game: the creature lurks under the sand until the hero walks into the
// field, then attacks once under the chase camera, its skills starting its
// sounds in the attack's order, and rests; the camera follows the hero again.
#include "actors/keburrower.h"
#include "camera/kecamera.h"
#include "camera/kecamerastateids.h"
#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"
#include "sfx/w3dburrowerparticles.h"
#include "sfx/w3dthunders.h"

#include "cameraview.h"
#include "firstlevel.h"
#include "moduleattribute.h"
#include "picturepoint.h"
#include "stagerunner.h"
#include "verbosediagnostics.h"

#include "bkcommand.h"
#include "grspy.h"
#include "grstatemachine.h"
#include "pusoundsource.h"
#include "rdanimcontroller.h"
#include "rdskeletoninstance.h"
#include "w3dnode.h"
#include "wbillboardbase.h"
#include "wscene.h"

#include "kit/camerarender.h"
#include "kit/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using stagetest::StageRunner;

// The creature's lair in the field (the level's BURROWER_LAIR mark) and the
// square it lurks round.
constexpr float kLairX = 600.0f, kLairZ = -9000.0f, kLurkLeg = 600.0f;
// The creature's head bone.
constexpr BkInt32 kHeadBone = 20;
// Time enough for the whole attack, in frames.
constexpr int kAttackFrames = 60 * 30;

KeBurrower* Creature(StageRunner& runner)
{
    for (GrActor* actor : runner.Actors())
        if (auto* creature = BkCast<KeBurrower>(actor))
            return creature;
    return nullptr;
}

bool Attacked()
{
    PyObject* attack = stagetest::ModuleAttribute("mission01_burrower", "attack");
    PyObject* done = attack && PyDict_Check(attack) ? PyDict_GetItemString(attack, "attacked") : nullptr;
    return done && PyObject_IsTrue(done);
}

BkUInt32 CameraState(StageRunner& runner)
{
    auto* camera = BkCast<KeCamera>(runner.Camera());
    GrStateMachine* machine = camera ? camera->GetStateMachine() : nullptr;
    GrState* state = machine ? machine->GetCurrentState() : nullptr;
    return state ? state->GetId() : 0;
}

// The world height of one of the creature's bones (-1e9 without it).
float BoneHeight(KeBurrower* creature, BkInt32 bone)
{
    RdAnimController* controller = creature->GetAnimController();
    RdSkeletonInstance* skeleton = controller ? controller->GetSkeletonInstance() : nullptr;
    kit::Frame* frame = skeleton ? skeleton->FindBoneFrame(bone) : nullptr;
    return frame ? frame->GetLTM()->pos.y : -1.0e9f;
}

TEST(BurrowerFieldStage, TheCreatureLurksUnderTheFieldUntilTheHeroComes)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    KeBurrower* creature = Creature(runner);
    ASSERT_NE(creature, nullptr) << runner.Printed();
    ASSERT_NE(creature->GetNode(), nullptr);
    EXPECT_EQ(creature->GetNode()->GetScene(), runner.Spy()->GetScene());
    // Its skeleton has the neck bones its sprays hang on and the chase
    // camera watches.
    constexpr BkInt32 kNeck3 = 118, kNeck4 = 119;
    EXPECT_GT(BoneHeight(creature, kNeck4), -1.0e8f);
    EXPECT_GT(BoneHeight(creature, kNeck3), -1.0e8f);

    ASSERT_TRUE(runner.Step(90));
    kit::V3d at{};
    creature->GetPosition(&at);
    EXPECT_NEAR(at.x, kLairX, kLurkLeg + 1.0f);
    EXPECT_NEAR(at.z, kLairZ, kLurkLeg + 1.0f);
    EXPECT_NEAR(at.y, 0.0f, 1.0f) << "on the field's sand";
    // Lurking, the whole body is under the sand and none of its effects runs.
    EXPECT_LT(BoneHeight(creature, kNeck4), -50.0f);
    auto* particles = BkCast<W3dBurrowerParticlesSet>(creature->GetParticles());
    ASSERT_NE(particles, nullptr);
    EXPECT_FALSE(particles->IsActive());
    for (int i = 0; i < KeBurrower::kSoundCount; ++i)
        EXPECT_EQ(creature->GetSound(KeBurrower::Sound(i))->m_playRequest, 0) << "sound " << i;
    EXPECT_FALSE(Attacked());
    runner.Leave();
}

TEST(BurrowerFieldStage, TheHeroInTheFieldWakesTheCreatureWhichAttacksOnceUnderTheChaseCamera)
{
    stagetest::VerboseDiagnostics diagnostics;
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    KeBurrower* creature = Creature(runner);
    ASSERT_NE(creature, nullptr) << runner.Printed();
    ASSERT_TRUE(runner.Step(45));
    // The hero steps through the gate into the field, facing south.
    BkCommandRegistry::Instance()->ExecuteLine("spy scenaric.SetPosition(hero, vertex(600.0, 0.0, -600.0))");
    BkCommandRegistry::Instance()->ExecuteLine("spy scenaric.SetOrientation(hero, vertex(0.0, 0.0, -1.0))");

    std::vector<int> started;
    BkInt32 requested[KeBurrower::kSoundCount] = {};
    bool chased = false, reared = false, thundered = false, sprayed = false;
    for (int frame = 0; frame < kAttackFrames && !Attacked(); ++frame) {
        ASSERT_TRUE(runner.Step(1));
        for (int i = 0; i < KeBurrower::kSoundCount; ++i) {
            const BkInt32 now = creature->GetSound(KeBurrower::Sound(i))->m_playRequest;
            // The creature screams again 2 to 4 s after a scream ended, as
            // the shared random stream draws it (which the game time spent
            // before, in this process, moves on): a scream counts once.
            if (now && !requested[i] && !(i == KeBurrower::kScream && !started.empty() && started.back() == i))
                started.push_back(i);
            requested[i] = now;
        }
        chased = chased || CameraState(runner) == CAMERASTATE_BURROWER_CHASE;
        reared = reared || BoneHeight(creature, 119) > 800.0f;
        if (auto* thunders = BkCast<W3dThunders>(creature->GetLightning()))
            thundered = thundered || thunders->m_active;
        if (auto* particles = BkCast<W3dBurrowerParticlesSet>(creature->GetParticles()))
            sprayed = sprayed || particles->IsActive();
    }
    ASSERT_TRUE(Attacked()) << "sounds started: " << started.size() << "\n" << runner.TakePrinted();
    // Under the ground, out, over the sand with a scream, back into the sand,
    // under the ground again, the collapse.
    const std::vector<int> order = {KeBurrower::kMoveUnder, KeBurrower::kGetOut, KeBurrower::kMoveOver,
                                    KeBurrower::kScream,    KeBurrower::kGetIn,  KeBurrower::kMoveUnder,
                                    KeBurrower::kCollapse};
    EXPECT_EQ(started, order);
    EXPECT_TRUE(chased) << "the camera chased the hero";
    EXPECT_TRUE(reared) << "the creature's neck rose out of the sand";
    EXPECT_TRUE(thundered);
    EXPECT_TRUE(sprayed);
    // Over: the camera follows the hero again and the creature rests under
    // the sand.
    ASSERT_TRUE(runner.Step(30));
    EXPECT_NE(CameraState(runner), CAMERASTATE_BURROWER_CHASE);
    EXPECT_LT(BoneHeight(creature, 119), 0.0f);
    runner.Leave();
    const std::string printed = runner.TakePrinted();
    for (const char* line : {"the creature runs under the ground towards the hero", "the creature breaks out of the sand",
                             "the sand collapses over the creature", "the creature rests under the sand"})
        EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
    EXPECT_EQ(printed.find("Error"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Traceback"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("failed"), std::string::npos) << printed;
}

}  // namespace

namespace {

// Enters the first level, sends the hero into the field and steps until the
// attack reaches `until` (frames, at most kAttackFrames). The creature.
KeBurrower* EnterAndAttack(StageRunner& runner, const std::function<bool(KeBurrower*)>& until)
{
    if (!runner.EnterLevel("MISSION01_IN_LEVEL_CODE"))
        return nullptr;
    KeBurrower* creature = Creature(runner);
    if (!creature || !runner.Step(45))
        return nullptr;
    BkCommandRegistry::Instance()->ExecuteLine("spy scenaric.SetPosition(hero, vertex(600.0, 0.0, -600.0))");
    BkCommandRegistry::Instance()->ExecuteLine("spy scenaric.SetOrientation(hero, vertex(0.0, 0.0, -1.0))");
    for (int frame = 0; frame < kAttackFrames && !until(creature); ++frame)
        if (!runner.Step(1))
            return nullptr;
    return until(creature) ? creature : nullptr;
}

// What a freshly entered first level shows of the creature: lurking under
// the sand, its effects idle and silent, the camera on the hero.
void ExpectLurkingAsOnAFreshLevel(StageRunner& runner, const char* when)
{
    SCOPED_TRACE(when);
    KeBurrower* creature = Creature(runner);
    ASSERT_NE(creature, nullptr);
    EXPECT_LT(BoneHeight(creature, 119), -50.0f) << "the neck under the sand";
    EXPECT_NE(CameraState(runner), CAMERASTATE_BURROWER_CHASE);
    auto* particles = BkCast<W3dBurrowerParticlesSet>(creature->GetParticles());
    ASSERT_NE(particles, nullptr);
    EXPECT_FALSE(particles->IsActive());
    auto* thunders = BkCast<W3dThunders>(creature->GetLightning());
    ASSERT_NE(thunders, nullptr);
    EXPECT_FALSE(thunders->m_active);
    for (int i = 0; i < KeBurrower::kSoundCount; ++i)
        EXPECT_EQ(creature->GetSound(KeBurrower::Sound(i))->m_playRequest, 0) << "sound " << i;
    EXPECT_FALSE(Attacked());
}

std::string AttackPhase()
{
    PyObject* attack = stagetest::ModuleAttribute("mission01_burrower", "attack");
    PyObject* phase = attack && PyDict_Check(attack) ? PyDict_GetItemString(attack, "phase") : nullptr;
    return phase && PyUnicode_Check(phase) ? PyUnicode_AsUTF8(phase) : "";
}

// The first level entered again after a stage that ended mid-attack: the
// creature lurks as on a fresh level from the first frame on, and a few
// seconds later.
void ExpectTheLevelEnteredAgainFresh()
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(1));
    ExpectLurkingAsOnAFreshLevel(runner, "the first frames");
    ASSERT_TRUE(runner.Step(90));
    ExpectLurkingAsOnAFreshLevel(runner, "three seconds on");
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}

// The neck bone read for the first time on the level entered again (a bone
// frame made on request) stands where the pose puts it, under the sand.
TEST(BurrowerFieldStage, ALevelLeftWhileTheCreatureRearsIsEnteredAgainAsFresh)
{
    {
        StageRunner runner;
        KeBurrower* creature = EnterAndAttack(runner, [&](KeBurrower* c) {
            return BoneHeight(c, 119) > 800.0f && CameraState(runner) == CAMERASTATE_BURROWER_CHASE;
        });
        ASSERT_NE(creature, nullptr) << runner.TakePrinted();
        runner.Leave();
    }
    ExpectTheLevelEnteredAgainFresh();
}

// The stage left in a phase of the attack with its effects live: the
// thunders, the bobbing bulge and the move-under sound; the rolling ring;
// the collapse's shakes and sound.
class BurrowerFieldLeftMidAttack : public testing::TestWithParam<const char*> {};

TEST_P(BurrowerFieldLeftMidAttack, TheLevelIsEnteredAgainAsFresh)
{
    const std::string phase = GetParam();
    {
        StageRunner runner;
        KeBurrower* creature = EnterAndAttack(runner, [&](KeBurrower*) { return AttackPhase() == phase; });
        ASSERT_NE(creature, nullptr) << runner.TakePrinted();
        ASSERT_TRUE(runner.Step(15));
        EXPECT_EQ(AttackPhase(), phase);
        runner.Leave();
        EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
    }
    ExpectTheLevelEnteredAgainFresh();
}

INSTANTIATE_TEST_SUITE_P(Phases, BurrowerFieldLeftMidAttack,
                         testing::Values("MS_BURROWER_MOVEUNDERGROUND", "MS_BURROWER_DIVEAFTERGETOUT",
                                         "MS_BURROWER_COLLAPSE"));

// The hero killed while the creature runs at him under the chase camera:
// he dies, the attack goes on, the stage ends in the game-over screen as any
// death does, and the level is fresh when entered again.
TEST(BurrowerFieldStage, TheHeroKilledDuringTheAttackDiesAndTheGameIsOver)
{
    {
        StageRunner runner;
        ASSERT_NE(EnterAndAttack(runner, [&](KeBurrower*) { return AttackPhase() == "MS_BURROWER_MOVEUNDERGROUND"; }),
                  nullptr)
            << runner.TakePrinted();
        ASSERT_TRUE(runner.Step(10));
        auto* hero = BkCast<VarekSolvane>(runner.Hero());
        ASSERT_NE(hero, nullptr);
        hero->OnHit(nullptr, float(hero->GetHitPoints()) + 1.0f, 0);
        ASSERT_TRUE(runner.Step(1));
        EXPECT_EQ(hero->GetStateMachine()->GetCurrentState()->GetId(), HEROSTATE_DIE);
        for (int frame = 0; frame < kAttackFrames && runner.StateName() == "GAMESTATE_STAGE"; ++frame)
            ASSERT_TRUE(runner.Step(1));
        EXPECT_EQ(runner.StateName(), "GAMESTATE_GAMEOVER");
        runner.Leave();
        const std::string printed = runner.TakePrinted();
        EXPECT_EQ(printed.find("Error"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("Traceback"), std::string::npos) << printed;
    }
    ExpectTheLevelEnteredAgainFresh();
}

}  // namespace

namespace {

using picturepoint::InPicture;

InPicture Picture(KeCamera* camera, const kit::V3d& point)
{
    return picturepoint::Picture(BkCast<W3dCamera>(camera->GetNode()), point);
}

// The phases in which the creature's head comes out of the sand: the rise,
// the crossing before the hero and the dive, then the rise under the
// lightning and the way back into the sand.
const std::set<std::string> kDrawnHeadPhases = {"MS_BURROWER_GETOUTOFSAND", "MS_BURROWER_MOVEOVERSAND",
                                                "MS_BURROWER_DIVEAFTERGETOUT", "MS_BURROWER_GETOUTOFSANDCURVED",
                                                "MS_BURROWER_GETINTOSAND"};

// The sphere that holds the creature's head as drawn (its ball, the crest
// and the jaw): the head's collision sphere in the creature's description,
// radius 150 about (0, 10, 30) in the head bone's frame.
kit::Sphere HeadSphere(kit::Frame* bone)
{
    const kit::Matrix* m = bone->GetLTM();
    return {m->pos + m->up * 10.0f + m->at * 30.0f, 150.0f};
}

// The storm's mode while the creature crosses and after: its strikes far off.
constexpr BkInt32 kFarMode = 4;

// A strike the camera shows: the middle of its bolt in the picture, and the
// bolt's face turned to the camera (edge on, it shows nothing).
bool StrikeSeen(KeCamera* camera, WBillboardBase* bolt)
{
    const kit::Matrix* m = bolt->GetFrame()->GetLTM();
    kit::V3d face = m->at;
    const kit::V3d look = BkCast<W3dCamera>(camera->GetNode())->GetFrame()->GetLTM()->at;
    return Picture(camera, m->pos).Inside() && kit::V3dNormalize(&face, face) > 0.0f &&
           kit::V3dDot(face, look) < -0.95f;
}

// The chase camera over the creature's attack, entered as a player enters
// it: the hero walks by keys from the courtyard through the gate into the
// field, the level wakes the creature and starts the chase. In nine frames
// in ten at least, the creature's head (its bone; the picture keeps room
// for the rest of it) and the hero's middle are both in the picture. The
// creature reared 11 m high some 20 m off does not fit the rules' placement
// about the hero alone (the aim lifted a twelfth of the neck's height): its
// head went out of the top of the picture, and out of its side as it
// crossed. The lightning that strikes about the creature while it runs under
// the ground is in the picture at times, facing the camera, and so is the
// storm its crossing starts (the strikes while the storm is in its far
// mode), which strikes ahead of the creature: in the world's axes it fell 50
// to 60 m north of it, behind the hero and the camera that looks south at it.
TEST(BurrowerFieldStage, TheChaseCameraKeepsTheCreaturesHeadAndTheHeroInThePicture)
{
    struct Case {
        const char* what;
        std::vector<const char*> keys;  // held from 3.3 s into the chase for 10 s
        int rate;                       // frames a second
    };
    const Case cases[] = {{"standing where he came in", {}, 30},
                          {"walking on towards the creature", {"VK_UP"}, 30},
                          {"running at it at 10 frames a second", {"VK_UP", "VK_SHIFT"}, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double seconds = 1.0 / c.rate;
        const auto framesOf = [&](double s) { return int(std::lround(s * c.rate)); };
        StageRunner runner;
        ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
        KeBurrower* creature = Creature(runner);
        ASSERT_NE(creature, nullptr);
        ASSERT_TRUE(runner.Step(framesOf(1.5), seconds));
        GrSpy::GetInstance()->RemoveActor(stagetest::ModuleActor("mission01", "walker"));
        // Before the gate in the courtyard's south wall, facing it.
        BkCommandRegistry::Instance()->ExecuteLine("spy scenaric.SetPosition(hero, vertex(600.0, 0.0, 150.0))");
        BkCommandRegistry::Instance()->ExecuteLine("spy scenaric.SetOrientation(hero, vertex(0.0, 0.0, -1.0))");
        ASSERT_TRUE(runner.CameraBehindHero());
        ASSERT_TRUE(runner.Step(2, seconds));
        runner.Hold("VK_UP", runner.Frame(), runner.Frame() + framesOf(4.0) - 1);
        for (int frame = 0; frame < framesOf(10.0) && CameraState(runner) != CAMERASTATE_BURROWER_CHASE; ++frame)
            ASSERT_TRUE(runner.Step(1, seconds));
        ASSERT_EQ(CameraState(runner), CAMERASTATE_BURROWER_CHASE) << runner.TakePrinted();
        for (const char* key : c.keys)
            runner.Hold(key, runner.Frame() + framesOf(3.3), runner.Frame() + framesOf(13.3) - 1);
        auto* camera = BkCast<KeCamera>(runner.Camera());
        int frames = 0, framed = 0, strikes = 0, strikesSeen = 0, crossing = 0, crossingSeen = 0;
        int headFrames = 0, headFramed = 0;
        std::string first, firstHead;
        for (; frames < framesOf(60.0) && !Attacked(); ++frames) {
            ASSERT_TRUE(runner.Step(1, seconds));
            kit::Frame* head = creature->GetAnimController()->GetSkeletonInstance()->FindBoneFrame(kHeadBone);
            ASSERT_NE(head, nullptr);
            const InPicture seen = Picture(camera, head->GetLTM()->pos);
            const InPicture hero = Picture(camera, cameraview::Body(runner.Hero()).center);
            // Out of the sand in the rise, the crossing and the dive: the
            // whole head in the picture.
            const kit::Sphere sphere = HeadSphere(head);
            if (kDrawnHeadPhases.count(AttackPhase()) && sphere.center.y + sphere.radius > 0.0f) {
                ++headFrames;
                const bool whole =
                    kit::CameraFrustumTestSphere(BkCast<W3dCamera>(camera->GetNode())->GetKitCamera(), sphere) == 2;
                headFramed += whole;
                if (!whole && firstHead.empty())
                    firstHead = "first at frame " + std::to_string(frames) + " in " + AttackPhase() +
                                ": the head's sphere about " + cameraview::Text(sphere.center) + " (across " +
                                std::to_string(Picture(camera, sphere.center).across) + ", up " +
                                std::to_string(Picture(camera, sphere.center).up) + "), the eye at " +
                                cameraview::Text(firstlevel::PositionOf(camera));
            }
            if (seen.Inside() && hero.Inside())
                ++framed;
            else if (first.empty())
                first = "first at frame " + std::to_string(frames) + " in " + AttackPhase() + ": the head at (" +
                        std::to_string(seen.across) + ", " + std::to_string(seen.up) + "), the hero at (" +
                        std::to_string(hero.across) + ", " + std::to_string(hero.up) + ")";
            auto* thunders = BkCast<W3dThunders>(creature->GetLightning());
            bool struck = false, inside = false;
            for (int i = 0; thunders && thunders->m_active && i < 2; ++i) {
                const W3dThunders::Lightning& lightning = thunders->GetLightning(i);
                if (lightning.visible && lightning.billboard) {
                    struck = true;
                    inside = inside || StrikeSeen(camera, lightning.billboard);
                }
            }
            strikes += struck;
            strikesSeen += inside;
            if (thunders && (thunders->GetMode() & 0xFF) == kFarMode) {
                crossing += struck;
                crossingSeen += inside;
            }
        }
        ASSERT_TRUE(Attacked()) << runner.TakePrinted();
        std::printf("[ %s ] the head and the hero in the picture in %d of %d frames; a strike in it in %d of %d, "
                    "of the crossing's storm in %d of %d\n",
                    c.what, framed, frames, strikesSeen, strikes, crossingSeen, crossing);
        std::printf("[ %s ] the creature's whole head in the picture in %d of %d frames of its rise, crossing "
                    "and dive out of the sand\n",
                    c.what, headFramed, headFrames);
        EXPECT_GE(framed * 10, frames * 9) << first;
        EXPECT_GT(headFrames, 0);
        EXPECT_GE(headFramed * 10, headFrames * 9) << firstHead;
        EXPECT_GT(strikesSeen, 0);
        EXPECT_GT(crossing, 0) << "the crossing's storm struck";
        EXPECT_GT(crossingSeen, 0) << "of " << crossing << " frames with a strike of the crossing's storm";
        runner.Leave();
        EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
    }
}

}  // namespace
