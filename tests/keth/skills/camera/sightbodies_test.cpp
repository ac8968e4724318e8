// What the camera's eye keeps clear of among other characters' bodies: an
// upright capsule as tall as his root sphere and 0.4 of its radius wide, for
// the room round the eye as for its lines of sight.
#include "cameraworld.h"

#include "hero/vareksolvane.h"

#include <cmath>

namespace {

// The followed hero's point, his feet at the origin.
const kit::V3d kPoint{0, 100, 0};

struct SightBodies : cameraworld::CameraWorld {
    VarekSolvane* hero = nullptr;
    void SetUp() override
    {
        CameraWorld::SetUp();
        hero = Character<VarekSolvane>("hero", {0, 0, 0});
        camera->SetTarget(BkRef(hero));
        m_spy->SetHero(hero);
    }
    void TearDown() override
    {
        m_spy->SetHero(nullptr);
        CameraWorld::TearDown();
    }
};

// A guard (root sphere 86 about his middle, 60 above his feet) and the
// creature (2700) standing 300 to the hero's side: an eye that far from the
// axis of the body, at his middle's height, with a clear line to the hero's
// point, has its room clear of him once it stands more than the capsule's
// half width and the eye's room (35) off the axis, though well inside his
// root sphere; nearer, it has not.
TEST_F(SightBodies, AnEyeBesideABodyHasRoomByItsCapsuleNotItsRootSphere)
{
    const struct {
        const char* what;
        float radius;       // the root sphere's
        float off;          // the eye from the body's axis
        bool clear;
    } cases[] = {
        {"a guard, 80 off", 86.0f, 80.0f, true},
        {"a guard, 60 off", 86.0f, 60.0f, false},
        {"the creature, 1200 off", 2700.0f, 1200.0f, true},
        {"the creature, 1050 off", 2700.0f, 1050.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GrActor* body = Character("guard", {300, 0, 0}, c.radius);
        m_spy->AddActor(body);
        // Beside him, across the way from the hero, at his middle's height.
        const kit::V3d eye{300.0f, 60.0f, -c.off};
        EXPECT_EQ(camera->IsViewClear(kPoint, eye), c.clear ? 1 : 0);
        body->GetNode()->GetCollisionSet().SetEnabled(0);
        EXPECT_EQ(camera->IsViewClear(kPoint, eye), 1) << "without the body";
    }
}

}  // namespace
