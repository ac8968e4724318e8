// The free camera in the first level, flown by keys at the frame rates a
// player's machine runs: one tap of B brings it back behind the hero from
// wherever it flew, and held keys never carry it out of the level's box or
// into its walls.
#include "camera/kecamera.h"
#include "camera/kecamerastateids.h"
#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"

#include "cameraview.h"
#include "firstlevel.h"
#include "ratedfirstlevel.h"

#include "grstatemachine.h"
#include "w3dnode.h"
#include "w3dscenehooks.h"
#include "wscene.h"

#include "kit/frame.h"
#include "kit/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using firstlevel::StateOf;
using stagetest::StageRunner;

// How far behind the hero the camera stands: the cosine between his flat
// facing and the flat way from him to the eye (-1 right behind).
float Behind(KeCamera* camera, GrActor* hero)
{
    kit::V3d eye{};
    camera->GetFramePosition(&eye);
    const kit::Matrix* m = hero->GetNode()->GetReferenceFrame()->GetLTM();
    const float dx = eye.x - m->pos.x, dz = eye.z - m->pos.z;
    return (dx * m->at.x + dz * m->at.z) / (std::hypot(dx, dz) * std::hypot(m->at.x, m->at.z));
}

class FreeCamera : public stagetest::RatedFirstLevel {
protected:
    void SetUp() override
    {
        RatedFirstLevel::SetUp();
        camera = BkCast<KeCamera>(runner.Camera());
        ASSERT_NE(camera, nullptr);
    }
    // F held a moment, then each key held for its seconds in turn, F let go
    // after the first.
    void Fly(const std::vector<std::pair<const char*, double>>& keys, const std::function<void()>& eachFrame)
    {
        runner.Hold("VK_F", runner.Frame(), runner.Frame() + Frames(0.5) - 1);
        ASSERT_TRUE(runner.Step(Frames(0.5), seconds));
        ASSERT_EQ(StateOf(camera), CAMERASTATE_FLY);
        for (const auto& [key, held] : keys) {
            runner.Hold(key, runner.Frame(), runner.Frame() + Frames(held) - 1);
            for (int i = 0; i < Frames(held) + 2; ++i) {
                ASSERT_TRUE(runner.Step(1, seconds));
                eachFrame();
            }
        }
    }

    KeCamera* camera = nullptr;
};

// From the start mark, the gate, the middle of the courtyard and before the
// building: F, keypad 9 held 2 s (up along the camera's own up axis, which
// leans forward as it looks down at the hero), keypad 8 held 1.5 s, then one
// tap of B. The eye stays out of every
// solid and within the level's box (its top is the walls' top) all the
// while, and the one tap puts it back behind the hero.
TEST_P(FreeCamera, NineHeldKeepsItInTheLevelAndOneTapOfBBringsItBack)
{
    WScene* scene = hero->GetNode()->GetScene();
    const kit::BBox box = W3dGetSceneKitWorld(scene)->GetBoundingBox();
    const struct {
        const char* what;
        kit::V3d at, facing;
    } places[] = {{"the start mark", {300.0f, 0.0f, 150.0f}, {0.0f, 0.0f, 1.0f}},
                  {"in the gate", {600.0f, 0.0f, 40.0f}, {0.0f, 0.0f, 1.0f}},
                  {"the middle of the courtyard", {1000.0f, 0.0f, 500.0f}, {0.0f, 0.0f, 1.0f}},
                  {"before the building's south wall, facing away from it", {1560.0f, 0.0f, 750.0f},
                   {-0.2f, 0.0f, -0.98f}}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.what);
        Stand(place.at, place.facing);
        int faults = 0;
        std::string first;
        Fly({{"VK_NUMPAD9", 2.0}, {"VK_NUMPAD8", 1.5}}, [&] {
            kit::V3d eye{};
            camera->GetFramePosition(&eye);
            std::string fault = cameraview::EyeFault(camera, hero);
            if (fault.empty() && !(eye.x > box.inf.x && eye.x < box.sup.x && eye.y > box.inf.y &&
                                   eye.y < box.sup.y && eye.z > box.inf.z && eye.z < box.sup.z))
                fault = "the eye " + cameraview::Text(eye) + " left the level's box";
            if (!fault.empty() && faults++ == 0)
                first = fault;
        });
        EXPECT_EQ(faults, 0) << first;
        runner.TapWithinFrame("VK_B");
        ASSERT_TRUE(runner.Step(1, seconds));
        EXPECT_NE(StateOf(camera), CAMERASTATE_FLY);
        ASSERT_TRUE(runner.Step(Frames(1.0), seconds));
        EXPECT_LT(Behind(camera, hero), -0.99f);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FreeCamera, testing::Values(10, 30), FreeCamera::RateName);

}  // namespace
