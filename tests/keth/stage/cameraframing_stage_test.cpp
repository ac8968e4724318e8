// When the game camera moves and what it frames, played by keys on the first
// level: after a stop the view turns no more than the follow's own catching
// up, whatever the automatic-camera preference; locked on, the target stands
// whole in the picture beside the hero from every side; the creature's chase
// keeps its head whole and the pillar on the sand out of the picture; the
// opening is a two-shot level with the two faces; and the hero's head shows
// which way he faces.
#include "camera/kecamera.h"
#include "camera/kecamerastateids.h"
#include "hero/keherostateids.h"

#include "cameraview.h"
#include "firstlevel.h"
#include "followingcamera.h"
#include "herotables.h"
#include "moduleattribute.h"
#include "picturepoint.h"
#include "stagenodes.h"
#include "stagerunner.h"

#include "granimactor.h"
#include "grmsstate.h"
#include "grskillset.h"
#include "grspy.h"
#include "grstatemachine.h"
#include "rdanimcontroller.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"
#include "w3dcamera.h"
#include "w3dobject.h"

#include "gl/headless.h"
#include "kit/atomic.h"
#include "kit/camerarender.h"
#include "kit/clump.h"
#include "kit/device.h"
#include "kit/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using stagetest::StageRunner;

constexpr float kDegrees = 180.0f / 3.14159265f;

float AngleBetween(const kit::V3d& a, const kit::V3d& b)
{
    const float la = cameraview::Length(a), lb = cameraview::Length(b);
    if (!(la > 0.0f) || !(lb > 0.0f))
        return 0.0f;
    return std::acos(std::clamp(cameraview::Dot(a, b) / (la * lb), -1.0f, 1.0f)) * kDegrees;
}

// The first level, the walker sent away and the sentry's talk done, played
// at 30 frames a second.
class CameraFraming : public stagetest::FollowingCameraStage {
protected:
    void SetUp() override
    {
        FollowingCameraStage::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        GrSpy::GetInstance()->RemoveActor(stagetest::ModuleActor("mission01", "walker"));
        ASSERT_EQ(runner.Spy()->RunScriptString("import mission01_play\nmission01_play.talk['done'] = True\n"), 1);
    }
    void TearDown() override
    {
        runner.Frontend()->GetPlayerData()->m_option = 0;
        runner.Leave();
    }

    int FramesOf(double s) const { return std::max(1, int(std::lround(s / seconds))); }
    kit::V3d Look() const { return camera->GetNode()->GetFrame()->GetLTM()->at; }
    kit::V3d Eye() const { return camera->GetNode()->GetFrame()->GetLTM()->pos; }
    std::string Skill() const
    {
        GrMSState* skill = camera->GetSkillSet() ? camera->GetSkillSet()->GetCurrent() : nullptr;
        return skill ? skill->GetName().c_str() : "no skill";
    }

    double seconds = StageRunner::kFrameSeconds;
};

// The same at a frame rate (the parameter).
class CameraAtRates : public CameraFraming, public testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        seconds = 1.0 / double(GetParam());
        CameraFraming::SetUp();
    }
};

// A stop after a walk straight ahead, the camera behind the hero and nothing
// in the way (the walker, the lookout and the practice target sent away),
// on the courtyard's open ground, on the platform and at the foot of the
// steps, with the automatic-camera preference off and on: the view at the
// stop, and in the 3 s after it the largest turn from there. The follow's
// own catching up is the turn from the view at the stop to the line from
// its eye to his reference point once he stands still; the view turns no
// more than that (and a degree), and the eye moves no more than 10.
TEST_P(CameraAtRates, AfterAStopTheViewTurnsNoMoreThanTheFollowsOwnCatchingUp)
{
    for (const char* name : {"lookout", "practice"})
        GrSpy::GetInstance()->RemoveActor(stagetest::ModuleActor("mission01", name));
    ASSERT_TRUE(runner.Step(1, seconds));
    const kit::V3d north{0, 0, 1}, west{1, 0, 0}, south{0, 0, -1}, east{-1, 0, 0};
    struct Case {
        const char* place;
        kit::V3d at;
        std::vector<kit::V3d> headings;  // those with room for the camera behind him
    };
    const Case cases[] = {
        {"the courtyard's middle", {1150, 0, 620}, {north, west, south, east}},
        {"the courtyard's west", {1400, 0, 350}, {west, south, east}},
        {"the platform", {375, 200, 1225}, {north, west, east}},
        {"the foot of the steps", {650, 0, 880}, {north, west, south, east}},
    };
    float worstTurn = 0.0f, worstMove = 0.0f;
    std::string worst;
    for (const int automatic : {0, 1}) {
        runner.Frontend()->GetPlayerData()->m_option = automatic;
        for (const Case& c : cases)
            for (const kit::V3d& heading : c.headings) {
                herotest::PlaceHero(hero, c.at, heading);
                hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
                ASSERT_TRUE(runner.CameraBehindHero());
                ASSERT_TRUE(runner.Step(FramesOf(0.5), seconds));
                runner.Hold("VK_UP", runner.Frame(), runner.Frame() + FramesOf(0.6) - 1);
                ASSERT_TRUE(runner.Step(FramesOf(0.6), seconds));
                for (int n = 0; n < FramesOf(2.0) && firstlevel::StateOf(hero) != HEROSTATE_NORMAL_WAIT_WEAPON; ++n)
                    ASSERT_TRUE(runner.Step(1, seconds));
                const kit::V3d look = Look(), eye = Eye();
                float turn = 0.0f, moved = 0.0f;
                for (int i = 0; i < FramesOf(3.0); ++i) {
                    ASSERT_TRUE(runner.Step(1, seconds));
                    turn = std::max(turn, AngleBetween(look, Look()));
                    moved = std::max(moved, cameraview::Length(Eye() - eye));
                }
                const kit::V3d still = hero->GetNode()->GetReferenceFrame()->GetLTM()->pos;
                const float catching = AngleBetween(look, still - eye);
                char line[200];
                std::snprintf(line, sizeof line, "%s facing %s, the automatic camera %s: the view turned %.1f degrees "
                              "(the follow's catching up %.1f), the eye moved %.0f",
                              c.place, cameraview::Text(heading).c_str(), automatic ? "on" : "off", turn, catching,
                              moved);
                std::printf("%s\n", line);
                EXPECT_LE(turn, catching + 1.0f) << line;
                EXPECT_LE(moved, 10.0f) << line;
                if (turn - catching > worstTurn || moved > worstMove)
                    worst = line;
                worstTurn = std::max(worstTurn, turn - catching);
                worstMove = std::max(worstMove, moved);
            }
    }
    std::printf("after a stop at %d frames a second: the view turned at most %.1f degrees beyond the follow's "
                "catching up, the eye moved at most %.0f; the worst: %s\n",
                GetParam(), worstTurn, worstMove, worst.c_str());
}

// Locked on the practice target or the guard from every side (at 30 frames a
// second): the hero put 3.2 m from it on eight bearings, facing it, the
// camera behind him, the pistol drawn and Q pressed. In every frame of the
// 2.5 s after the lock in which the lock camera holds its view, the target
// is whole inside the picture (its feet, the top of its head, its middle
// and 30 to either side) and the hero's middle in it in all but 1 % of the
// frames, the guard calm or fighting; where the clear-eye pass brought the
// eye within 2 m of the hero, where both do not fit whole, the target's
// middle and his are in the picture in nine frames of ten.
TEST_F(CameraFraming, LockedTheTargetIsWholeInThePictureBesideTheHeroFromEverySide)
{
    GrActor* practice = stagetest::ModuleActor("mission01", "practice");
    GrActor* guard = stagetest::ModuleActor("mission01", "guard");
    ASSERT_NE(practice, nullptr);
    ASSERT_NE(guard, nullptr);
    runner.Press("VK_C");
    ASSERT_TRUE(runner.Step(FramesOf(0.9), seconds));
    const kit::V3d centre{1300.0f, 0.0f, 520.0f};
    struct Case {
        const char* what;
        bool guardLocked, fighting;
    };
    const Case cases[] = {{"the practice target", false, false}, {"the guard, calm", true, false},
                          {"the guard, fighting", true, true}};
    int frames = 0, framed = 0, lockedCases = 0, cramped = 0, crampedShown = 0;
    std::string first, firstCramped;
    for (const Case& c : cases) {
        // The other one out of the way, in room B.
        const std::string moved = c.guardLocked ? "mission01.practice" : "mission01.guard";
        firstlevel::Console("spy import mission01; scenaric.SetPosition(" + moved + ", vertex(1700.0, 4.0, 1150.0))");
        for (int bearing = 0; bearing < 8; ++bearing) {
            GrActor* target = c.guardLocked ? guard : practice;
            runner.Hold("VK_E", runner.Frame(), runner.Frame() + FramesOf(0.3) - 1);
            ASSERT_TRUE(runner.Step(FramesOf(0.5), seconds));
            firstlevel::Console("spy import mission01; mission01.guard_state['provoked'] = " +
                                std::string(c.fighting ? "scenaric.GetGameTime()" : "None"));
            if (c.guardLocked)
                firstlevel::Console("spy import mission01; scenaric.SetPosition(mission01.guard, vertex(1300.0, 0.0, "
                                    "520.0))");
            const float a = float(bearing) * 45.0f / kDegrees;
            const kit::V3d at = centre + kit::V3d{std::sin(a), 0.0f, std::cos(a)} * 320.0f;
            herotest::PlaceHero(hero, at, centre - at);
            hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
            ASSERT_TRUE(runner.CameraBehindHero());
            ASSERT_TRUE(runner.Step(FramesOf(0.5), seconds));
            // Q, and again after a moment while nothing is locked, as a
            // player presses it.
            for (int press = 0; press < 2 && hero->GetLockedTarget().Get() != target; ++press) {
                runner.Press("VK_Q");
                ASSERT_TRUE(runner.Step(FramesOf(0.8), seconds));
            }
            // Only what the hero sees is locked: from south of the practice
            // target, the camera behind him by the courtyard's south wall, Q
            // may find nothing.
            if (hero->GetLockedTarget().Get() != target) {
                std::printf("  %s from bearing %d: not locked\n", c.what, bearing * 45);
                continue;
            }
            ++lockedCases;
            int caseFrames = 0, caseFramed = 0;
            for (int i = 0; i < FramesOf(2.5); ++i) {
                ASSERT_TRUE(runner.Step(1, seconds));
                if (firstlevel::StateOf(camera) != CAMERASTATE_LOCK)
                    continue;
                auto* view = BkCast<W3dCamera>(camera->GetNode());
                // An eye the clear-eye pass brought within 2 m of the hero
                // (by the building, the stone pillar) has no room for both
                // whole: there the target's middle and his are in the
                // picture.
                if (cameraview::Length(Eye() - cameraview::Body(hero).center) < 200.0f) {
                    ++cramped;
                    const bool both = picturepoint::Picture(view, cameraview::Body(target).center).Inside() &&
                                      picturepoint::Picture(view, cameraview::Body(hero).center).Inside();
                    crampedShown += both;
                    if (!both && firstCramped.empty())
                        firstCramped = std::string(c.what) + " from bearing " + std::to_string(bearing * 45) +
                                       ", the eye " + cameraview::Text(Eye());
                    continue;
                }
                // The target whole: its feet, the top of its head (185 up) and
                // its middle 30 to either side across the picture.
                const kit::V3d feet = firstlevel::PositionOf(target);
                const kit::V3d middle = cameraview::Body(target).center;
                const kit::V3d across = view->GetFrame()->GetLTM()->right * 30.0f;
                bool whole = true;
                for (const kit::V3d& p : {feet, feet + kit::V3d{0.0f, 185.0f, 0.0f}, middle - across, middle + across})
                    whole = whole && picturepoint::Picture(view, p).Inside();
                const picturepoint::InPicture t = picturepoint::Picture(view, middle);
                const picturepoint::InPicture h = picturepoint::Picture(view, cameraview::Body(hero).center);
                ++caseFrames;
                caseFramed += whole && h.Inside();
                if ((!whole || !h.Inside()) && first.empty()) {
                    char text[240];
                    std::snprintf(text, sizeof text,
                                  "%s from bearing %d: the target's middle at (%.2f, %.2f) of the picture, %s, the "
                                  "hero's at (%.2f, %.2f); the eye %s in %s",
                                  c.what, bearing * 45, t.across, t.up, whole ? "whole" : "cut", h.across, h.up,
                                  cameraview::Text(Eye()).c_str(), Skill().c_str());
                    first = text;
                }
            }
            std::printf("  %s from bearing %d: %d of %d frames framed\n", c.what, bearing * 45, caseFramed,
                        caseFrames);
            frames += caseFrames;
            framed += caseFramed;
        }
    }
    std::printf("locked: the target whole and the hero in the picture in %d of %d frames%s%s; with the eye within "
                "2 m of him, the target's middle and his in it in %d of %d%s%s\n",
                framed, frames, first.empty() ? "" : " (the first not: ", first.empty() ? "" : (first + ")").c_str(),
                crampedShown, cramped, firstCramped.empty() ? "" : "; the first not: ", firstCramped.c_str());
    EXPECT_GE(lockedCases, 20);
    EXPECT_LE((frames - framed) * 100, frames) << first;
    EXPECT_GE(crampedShown * 10, cramped * 9) << firstCramped;
}

// The middle of the sample character's head (its ball, 8 above the head
// bone and 2 ahead of it) and the ball's radius.
constexpr float kHeadRadius = 11.0f;
kit::V3d HeadOf(GrActor* actor)
{
    const kit::Matrix* m = firstlevel::BoneOf(actor, "Head")->GetLTM();
    return m->pos + m->up * 8.0f + m->at * 2.0f;
}

// The opening's two-shot, as the level plays it: in each frame of the
// scene once the guard has been carried before the hero (0.5 s), both heads
// whole inside the picture and the eye at about their eyes' height (within
// 40 of the mean of the two heads' middles).
TEST(CameraOpening, TheTwoShotIsTakenAtEyeHeightWithBothHeadsWhole)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE", false)) << runner.Printed();
    ASSERT_TRUE(runner.Step(2));
    GrActor* hero = runner.Hero();
    GrActor* guard = stagetest::ModuleActor("mission01", "guard");
    auto* camera = BkCast<KeCamera>(runner.Camera());
    ASSERT_TRUE(hero && guard && camera) << runner.Printed();
    int frames = 0, whole = 0, level = 0;
    std::string first;
    for (int i = 0; i < StageRunner::kOpeningFrames && StageRunner::OpeningPlays(); ++i) {
        ASSERT_TRUE(runner.Step(1));
        if (i < 18)
            continue;
        auto* view = BkCast<W3dCamera>(camera->GetNode());
        const kit::V3d eye = view->GetFrame()->GetLTM()->pos;
        const kit::V3d heads[2] = {HeadOf(hero), HeadOf(guard)};
        bool both = true;
        for (const kit::V3d& head : heads)
            both = both && kit::CameraFrustumTestSphere(view->GetKitCamera(), kit::Sphere{head, kHeadRadius + 8.0f}) == 2;
        const float height = 0.5f * (heads[0].y + heads[1].y);
        const bool atEyes = std::fabs(eye.y - height) <= 40.0f;
        ++frames;
        whole += both;
        level += atEyes;
        if ((!both || !atEyes) && first.empty())
            first = "frame " + std::to_string(i) + ": the eye " + cameraview::Text(eye) + " looking along " +
                    cameraview::Text(view->GetFrame()->GetLTM()->at * 100.0f) + ", the heads " +
                    cameraview::Text(heads[0]) + " and " + cameraview::Text(heads[1]) + (both ? "" : ", cut");
    }
    std::printf("the opening: both heads whole in %d of %d frames, the eye at their height in %d%s%s\n", whole,
                frames, level, first.empty() ? "" : "; the first not: ", first.c_str());
    EXPECT_GT(frames, 20);
    EXPECT_EQ(whole, frames) << first;
    EXPECT_EQ(level, frames) << first;
    runner.Leave();
}

// The hero's face: drawn 3.5 m from him, as far as the follow camera stands,
// 10 degrees above his head, from before him and from behind him, his head
// shows clearly otherwise: the share of its pixels of skin (reddish: red
// above blue by more than 25) differs by at least 0.3.
TEST(CameraOpening, TheHerosHeadShowsWhichWayHeFaces)
{
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    auto* device = dynamic_cast<gl::HeadlessDevice*>(kit::Device());
    ASSERT_NE(device, nullptr);
    const kit::V3d at{1400.0f, 0.0f, 450.0f};
    float skin[2] = {0.0f, 0.0f};
    const char* sides[2] = {"before him", "behind him"};
    StageRunner::Rasterise(true);
    for (int side = 0; side < 2; ++side) {
        herotest::PlaceHero(hero, at, {0.0f, 0.0f, 1.0f});
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.Step(5));
        const kit::V3d head = HeadOf(hero);
        // 3.5 m off, 10 degrees above the head.
        const float along = side == 0 ? 345.0f : -345.0f;
        const kit::V3d eye = head + kit::V3d{0.0f, 61.0f, along};
        ASSERT_TRUE(runner.HoldCamera(eye, head - eye));
        ASSERT_TRUE(runner.Step(1));
        auto* view = BkCast<W3dCamera>(runner.Camera()->GetNode());
        const picturepoint::InPicture middle = picturepoint::Picture(view, head);
        const picturepoint::InPicture rim = picturepoint::Picture(view, head + kit::V3d{kHeadRadius, 0.0f, 0.0f});
        const std::vector<uint8_t>& pixels = device->ShownPixels();
        const int width = device->ShownWidth(), height = device->ShownHeight();
        const float cx = (middle.across + 1.0f) * 0.5f * float(width), cy = (1.0f - middle.up) * 0.5f * float(height);
        const float r = 0.8f * std::fabs(rim.across - middle.across) * 0.5f * float(width);
        ASSERT_GT(r, 4.0f) << "the head is drawn " << r << " pixels wide";
        int count = 0, reddish = 0;
        long sum[3] = {0, 0, 0};
        for (int y = int(cy - r); y <= int(cy + r); ++y)
            for (int x = int(cx - r); x <= int(cx + r); ++x) {
                if (x < 0 || y < 0 || x >= width || y >= height || std::hypot(x - cx, y - cy) > r)
                    continue;
                const uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
                ++count;
                reddish += int(p[0]) - int(p[2]) > 25;
                for (int k = 0; k < 3; ++k)
                    sum[k] += p[k];
            }
        ASSERT_GT(count, 0);
        skin[side] = float(reddish) / float(count);
        std::printf("the hero's head from %s: %d pixels, %.0f %% of skin, mean colour %ld %ld %ld\n", sides[side], count, 100.0f * skin[side], sum[0] / count, sum[1] / count, sum[2] / count);
    }
    StageRunner::Rasterise(false);
    EXPECT_GE(skin[0] - skin[1], 0.3f) << "before him " << skin[0] << ", behind him " << skin[1];
    runner.Leave();
}

// The creature's chase on the sand, entered as a player enters it: through
// the gate by keys, the level wakes the creature and the chase camera takes
// over. From the head's rise out of the sand to its dive, the creature's
// head (the sphere that holds it as drawn: its ball, the crest and the jaw,
// radius 150 about (0, 10, 30) in the head bone's frame) is wholly inside
// the picture in nine frames of ten, at least 70 % of his height from his
// feet to the top of his head is in it in every frame, and the stone pillar
// on the sand is in the picture in none: standing where he came in, walking
// on towards the creature, and gone a few steps aside along the wall. Where
// he stays by the courtyard's wall the eye, held against it, does not climb
// it while the creature rears (the framing lowers the eye to look up at
// it): raised up the wall, the eye could not hold the reared head and him
// both.
TEST_P(CameraAtRates, TheChaseFramesTheCreaturesWholeHeadAndLeavesThePillarOut)
{
    const char* kRise = "MS_BURROWER_GETOUTOFSAND";
    const char* kDive = "MS_BURROWER_DIVEAFTERGETOUT";
    auto phase = [] {
        PyObject* attack = stagetest::ModuleAttribute("mission01_burrower", "attack");
        PyObject* p = attack && PyDict_Check(attack) ? PyDict_GetItemString(attack, "phase") : nullptr;
        return std::string(p && PyUnicode_Check(p) ? PyUnicode_AsUTF8(p) : "");
    };
    auto chasing = [&] {
        GrState* state = camera->GetStateMachine()->GetCurrentState();
        return state && state->GetId() == CAMERASTATE_BURROWER_CHASE;
    };
    GrActor* creature = nullptr;
    for (GrActor* actor : runner.Actors())
        if (firstlevel::BoneOf(actor, "Neck_4") && firstlevel::BoneOf(actor, "Head") && actor != hero &&
            BkCast<GrAnimActor>(actor) && std::string(actor->GetClassRecord()->Name()) == "KeBurrower")
            creature = actor;
    ASSERT_NE(creature, nullptr);
    // The pillar on the sand: its drawn atomics.
    std::vector<kit::Atomic*> pillar;
    std::function<void(W3dNode*)> find = [&](W3dNode* node) {
        if (auto* object = BkCast<W3dObject>(node); object && object->GetClump()) {
            kit::V3d at;
            object->GetWorldPosition(&at);
            if (std::string(object->m_name.c_str()) == "MISSION01_PILLAR_W3DCOLLIDEABLEOBJECT" && at.z < 0.0f)
                for (int i = 0; i < object->GetClump()->AtomicCount(); ++i)
                    if (kit::Atomic* atomic = object->GetClump()->GetAtomic(i); atomic->GetFlags() & kit::AtomicRender)
                        pillar.push_back(atomic);
        }
        for (W3dNode* child : node->GetChildren())
            find(child);
    };
    find(stagetest::StageRoot());
    ASSERT_FALSE(pillar.empty()) << "a pillar stands on the sand";
    struct Case {
        const char* what;
        const char* key;  // held from 3.3 s into the chase
        double held;
        bool byTheWall;  // he stays by the courtyard's wall
    };
    const Case cases[] = {{"standing where he came in", "", 0.0, true},
                          {"walking on towards the creature", "VK_UP", 10.0, false},
                          {"gone a few steps aside along the wall", "VK_RIGHT", 1.5, true}};
    for (const Case& c : cases) {
        runner.Leave();
        ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
        ASSERT_TRUE(runner.Step(2, seconds));
        camera = BkCast<KeCamera>(runner.Camera());
        hero = BkCast<VarekSolvane>(runner.Hero());
        creature = nullptr;
        for (GrActor* actor : runner.Actors())
            if (std::string(actor->GetClassRecord()->Name()) == "KeBurrower")
                creature = actor;
        ASSERT_NE(creature, nullptr);
        pillar.clear();
        find(stagetest::StageRoot());
        GrSpy::GetInstance()->RemoveActor(stagetest::ModuleActor("mission01", "walker"));
        herotest::PlaceHero(hero, {600.0f, 0.0f, 150.0f}, {0.0f, 0.0f, -1.0f});
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.CameraBehindHero());
        ASSERT_TRUE(runner.Step(2, seconds));
        runner.Hold("VK_UP", runner.Frame(), runner.Frame() + FramesOf(4.0) - 1);
        for (int i = 0; i < FramesOf(10.0) && !chasing(); ++i)
            ASSERT_TRUE(runner.Step(1, seconds));
        ASSERT_TRUE(chasing()) << c.what;
        if (*c.key)
            runner.Hold(c.key, runner.Frame() + FramesOf(3.3), runner.Frame() + FramesOf(3.3 + c.held) - 1);
        int frames = 0, whole = 0, pillarFrames = 0, chaseFrames = 0;
        bool risen = false;
        // The eye's height above his feet at the head's rise, and the most
        // it climbs above that until the dive.
        float risenEye = 0.0f, climbed = 0.0f;
        // The least share of his height in the picture from the rise to the
        // dive.
        float leastOfHim = 1.0f;
        std::string first;
        for (int i = 0; i < FramesOf(40.0); ++i) {
            ASSERT_TRUE(runner.Step(1, seconds));
            const std::string now = phase();
            if (now == kRise)
                risen = true;
            if (risen && now != kRise && now != "MS_BURROWER_MOVEOVERSAND" && now != kDive)
                break;
            auto* view = BkCast<W3dCamera>(camera->GetNode());
            ++chaseFrames;
            pillarFrames += std::any_of(pillar.begin(), pillar.end(), [&](kit::Atomic* a) {
                return kit::CameraFrustumTestSphere(view->GetKitCamera(), a->GetWorldBoundingSphere()) != 0;
            });
            if (!risen)
                continue;
            const kit::Matrix* m = firstlevel::BoneOf(creature, "Head")->GetLTM();
            const kit::Sphere head{m->pos + m->up * 10.0f + m->at * 30.0f, 150.0f};
            if (head.center.y + head.radius <= 0.0f)
                continue;
            ++frames;
            kit::V3d feet{};
            hero->GetNode()->GetWorldPosition(&feet);
            if (frames == 1)
                risenEye = Eye().y - feet.y;
            climbed = std::max(climbed, Eye().y - feet.y - risenEye);
            const bool in = kit::CameraFrustumTestSphere(view->GetKitCamera(), head) == 2;
            whole += in;
            // How much of him, from his feet to the top of his head, is in the
            // picture.
            const kit::Sphere body = hero->GetNode()->GetCollisionSet().GetRootVolume()->GetWorldSphere();
            const kit::V3d top = body.center + kit::V3d{0.0f, 0.9f * body.radius, 0.0f};
            int shown = 0;
            for (int k = 0; k <= 20; ++k)
                shown += picturepoint::Picture(view, feet + (top - feet) * (float(k) / 20.0f)).Inside();
            leastOfHim = std::min(leastOfHim, float(shown) / 21.0f);
            if (!in && first.empty()) {
                const picturepoint::InPicture p = picturepoint::Picture(view, head.center);
                first = "frame " + std::to_string(i) + " in " + now + ": the head about " +
                        cameraview::Text(head.center) + " at (" + std::to_string(p.across) + ", " +
                        std::to_string(p.up) + "), the eye " + cameraview::Text(Eye());
            }
        }
        std::printf("the chase, %s, at %d frames a second: the head whole in %d of %d frames from its rise to its "
                    "dive, of him at least %.0f %% of his height; the pillar in the picture in %d of %d; the eye %.0f "
                    "above his feet at the rise, climbing %.0f above that%s%s\n",
                    c.what, GetParam(), whole, frames, 100.0f * leastOfHim, pillarFrames, chaseFrames, risenEye,
                    climbed, first.empty() ? "" : "; first cut: ", first.c_str());
        EXPECT_GT(frames, 0) << c.what;
        EXPECT_GE(leastOfHim, 0.7f) << c.what;
        EXPECT_GE(whole * 10, frames * 9) << c.what << ": " << first;
        if (c.byTheWall) {
            EXPECT_LE(climbed, 10.0f) << c.what;
        }
        EXPECT_EQ(pillarFrames, 0) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(FramesASecond, CameraAtRates, testing::Values(10, 30, 240),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
