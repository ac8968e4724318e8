// The first level played by keys with what the player sees of the hero
// measured in every frame (tests/support/drawnsight.h): the fixture of the
// camera's sight runs. Keys are held as a player holds them: the arrows keep
// the meaning they had when the first of them went down, and are let go for
// a frame and pressed again once the camera has turned well away from that;
// walks follow way points by the arrows, chosen again about every 0.13 s.
// Never linked into the program.
#pragma once

#include "camera/kecamera.h"
#include "camera/kecamerastateids.h"
#include "hero/keherostateids.h"
#include "skills/keinputhold.h"

#include "arrowsteer.h"
#include "drawnsight.h"
#include "firstlevel.h"
#include "followingcamera.h"
#include "herotables.h"
#include "moduleattribute.h"
#include "stagerunner.h"
#include "verbosediagnostics.h"

#include "grcontactmove.h"
#include "grspy.h"
#include "grstatemachine.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace stagetest {

// The first level played by keys at a frame rate (SetRate), each frame
// measured.
class SightStage : public stagetest::FollowingCameraStage {
protected:
    // The runs read the level script's progress lines ("the level is
    // complete", "a guard is neutralised").
    VerboseDiagnostics diagnostics;

    void SetUp() override
    {
        FollowingCameraStage::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(measure.Usable()) << "the stage tests run on the headless device";
    }
    void SetRate(int framesASecond)
    {
        rate = framesASecond;
        seconds = 1.0 / double(framesASecond);
        // The arrows are chosen again about every 0.13 s, as a player's hand
        // (and the steered runs) changes them.
        steerFrames = std::max(1, int(std::lround(0.4 / 3.0 / seconds)));
    }

    int FramesOf(double s) const { return std::max(1, int(std::lround(s / seconds))); }

    // One frame with `keys` held, measured. Held arrows keep the meaning the
    // first of them had when it went down while any stays held (the arrows
    // are chosen in that frame): where the camera has turned by more than 20
    // degrees since then, every key is let go for a frame first, as a player
    // lets go and presses them again for the picture he sees (and a cut, which
    // gives them their meaning afresh, is followed). Keys held without an
    // arrow mean the same whatever the camera does and stay down (E held
    // to let go of a lock was let go and pressed afresh as the lock camera
    // turned, and its delay started again).
    //
    // While a skill holds the input (a climb, a jump) the game reads no key:
    // the keys of before the hold stand for it, and once it ends the frame
    // is kept while one of them is held still.
    void Frame(const std::vector<const char*>& keys = {})
    {
        // A level that is gone (the hero killed, or walked to its end) has no
        // frame to play.
        if (HasFatalFailure() || runner.Camera() != camera || runner.Hero() != hero)
            return;
        const bool holding = KeInputHold::Count() > 0;
        if (!holding && HasArrow(keys) && HasArrow(lastKeys)) {
            const kit::V3d look = Look();
            const float turned = std::fabs(std::atan2(look.x * pressedLook.z - look.z * pressedLook.x,
                                                      look.x * pressedLook.x + look.z * pressedLook.z));
            if (turned > 20.0f * 3.14159265f / 180.0f) {
                Frame();
                if (HasFatalFailure())
                    return;
            }
        }
        if (!holding) {
            const bool kept = std::any_of(keys.begin(), keys.end(), [&](const char* key) {
                return std::find(lastKeys.begin(), lastKeys.end(), key) != lastKeys.end();
            });
            if (!keys.empty() && !kept)
                pressedLook = Look();
            lastKeys = keys;
        }
        for (const char* key : keys)
            runner.Hold(key, runner.Frame(), runner.Frame());
        if (HasFatalFailure())
            return;
        measure.BeforeFrame();
        ASSERT_TRUE(runner.Step(1, seconds));
        // Until the level ends (its camera and hero go with it).
        if (runner.Camera() != camera || runner.Hero() != hero) {
            ASSERT_TRUE(Printed("the level is complete")) << "the hero is gone (" << leg << ")";
            return;
        }
        const drawnsight::Seen seen = measure.AfterFrame(camera, hero);
        // SIGHT_TRACE=<words>: each frame of the legs whose name holds them.
        if (std::getenv("SIGHT_TRACE") && leg.find(std::getenv("SIGHT_TRACE")) != std::string::npos)
            std::printf("TRACE %s %d hero %s (%x%s) camera %x, its point %s: %s\n", leg.c_str(), frame,
                        cameraview::Text(Where()).c_str(), firstlevel::StateOf(hero),
                        GrIsMoveBlocked(hero, {0.0f, 0.0f, 0.0f}, 0.0f) ? ", his body in the level" : "",
                        firstlevel::StateOf(camera),
                        cameraview::Text(camera->GetTargetPoint()).c_str(), seen.Text().c_str());
        lastSeen = seen;
        tally.Count(seen, seconds, leg, frame++);
    }
    static bool HasArrow(const std::vector<const char*>& keys)
    {
        return std::any_of(keys.begin(), keys.end(), [](const char* key) {
            const std::string name = key;
            return name == "VK_LEFT" || name == "VK_RIGHT" || name == "VK_UP" || name == "VK_DOWN";
        });
    }
    void Wait(double s)
    {
        for (int i = 0; i < FramesOf(s) && !HasFatalFailure(); ++i)
            Frame();
    }
    void Held(const std::vector<const char*>& keys, double s)
    {
        for (int i = 0; i < FramesOf(s) && !HasFatalFailure(); ++i)
            Frame(keys);
    }
    void Tap(const char* key, double after)
    {
        Frame({key});
        Wait(after);
    }
    void Leg(const std::string& name)
    {
        leg = name;
        frame = 0;
    }

    kit::V3d Where() const { return firstlevel::PositionOf(hero); }
    kit::V3d Facing() const { return hero->GetNode()->GetReferenceFrame()->GetLTM()->at; }
    // The way the camera looks.
    kit::V3d Look() const { return camera->GetNode()->GetFrame()->GetLTM()->at; }

    // The arrows that lead along (dx, dz) with the camera looking along its
    // look (while arrows are held, its look when the first of them went
    // down, which they keep): the eight ways 45 degrees apart
    // counter-clockwise from the look, a way between two walked by holding
    // each in turn for its share.
    std::vector<const char*> ArrowsTowards(float dx, float dz)
    {
        return ArrowsAlong(dx, dz, HasArrow(lastKeys) ? pressedLook : Look(), &dither);
    }

    // Along the way points by the arrows, each stretch followed a metre ahead
    // of the hero's foot on it; the last point within `within`.
    void Walk(const std::string& name, const std::vector<std::pair<float, float>>& route, float within = 30.0f,
              double patience = 12.0)
    {
        Leg(name);
        kit::V3d from = Where();
        std::vector<const char*> keys;
        for (size_t i = 0; i < route.size(); ++i) {
            const auto [x, z] = route[i];
            const float reach = i + 1 == route.size() ? within : 2.0f * within;
            const float lx = x - from.x, lz = z - from.z;
            const float length = std::fmax(std::hypot(lx, lz), 1.0f);
            dither = 0.0f;
            for (int n = 0;; ++n) {
                ASSERT_LT(n * seconds, patience) << name << ": the hero stands at " << cameraview::Text(Where())
                                                 << " facing " << cameraview::Text(Facing() * 100.0f)
                                                 << ", the camera looking along " << cameraview::Text(Look() * 100.0f);
                const kit::V3d h = Where();
                const float d = std::hypot(x - h.x, z - h.z);
                if (d <= reach)
                    break;
                const float t = (h.x - from.x) * lx / length + (h.z - from.z) * lz / length + 100.0f;
                float ax = x, az = z;
                if (t < length && d >= 100.0f) {
                    ax = from.x + lx / length * std::fmax(t, 0.0f);
                    az = from.z + lz / length * std::fmax(t, 0.0f);
                }
                if (n % steerFrames == 0)
                    keys = ArrowsTowards(ax - h.x, az - h.z);
                Frame(keys);
                if (HasFatalFailure())
                    return;
            }
            from = {x, 0.0f, z};
        }
    }
    // Towards an actor until within `distance` of it.
    void CloseIn(const std::string& name, GrActor* actor, float distance)
    {
        Leg(name);
        std::vector<const char*> keys;
        for (int n = 0;; ++n) {
            ASSERT_LT(n * seconds, 15.0) << name;
            const kit::V3d h = Where(), a = firstlevel::PositionOf(actor);
            if (std::hypot(a.x - h.x, a.z - h.z) <= distance)
                break;
            if (n % steerFrames == 0)
                keys = ArrowsTowards(a.x - h.x, a.z - h.z);
            Frame(keys);
            if (HasFatalFailure())
                return;
        }
    }
    void Face(float x, float z)
    {
        for (int i = 0; i < FramesOf(0.3) && !HasFatalFailure(); ++i) {
            const kit::V3d h = Where();
            Frame(ArrowsTowards(x - h.x, z - h.z));
        }
    }
    bool Printed(const std::string& text) { return runner.Printed().find(text) != std::string::npos; }

    // The hero placed, waiting, the camera behind him; the walker sent away.
    void StartAt(const kit::V3d& at, const kit::V3d& facing)
    {
        herotest::PlaceHero(hero, at, facing);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.CameraBehindHero());
        ASSERT_TRUE(runner.Step(FramesOf(0.2), seconds));
    }
    void SendTheWalkerAway() { GrSpy::GetInstance()->RemoveActor(stagetest::ModuleActor("mission01", "walker")); }

    void Report(const char* what)
    {
        std::printf("%s at %d frames a second: %s\n", what, rate, tally.Text().c_str());
        EXPECT_LE(tally.PoorShare(), 0.01) << what << ": " << tally.Text();
        EXPECT_EQ(tally.hidden, 0) << what << ": " << tally.Text();
        EXPECT_LE(tally.longestSeconds, 0.5 + 1e-6) << what << ": " << tally.Text();
        EXPECT_EQ(tally.outsideLevel, 0) << what << ": " << tally.Text();
        EXPECT_GT(tally.frames, 0);
    }

    drawnsight::Measure measure;
    drawnsight::Tally tally;
    // What the last frame showed.
    drawnsight::Seen lastSeen;
    int rate = 30;
    double seconds = stagetest::StageRunner::kFrameSeconds;
    int steerFrames = 4;
    std::string leg;
    int frame = 0;
    float dither = 0.0f;
    // The keys of the last frame, and the camera's look when the first arrow
    // of those went down.
    std::vector<const char*> lastKeys;
    kit::V3d pressedLook{0.0f, 0.0f, 1.0f};
};

}  // namespace stagetest
