// The hold cameras and the lock transition: the side from which the locked
// target shows, the lock camera's eased distance and view, the wall shift
// command, and the holds' places around the point the state gives them.
#include "cameraworld.h"

#include "kecamerainterpolatelock.h"
#include "kecameralock.h"

#include "camera/kecameracommands.h"
#include "camera/kecamerastates.h"
#include "hero/vareksolvane.h"

#include "bkcommand.h"
#include "w3dcamera.h"
#include "w3dnode.h"
#include "wcollisionset.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <cmath>
#include <string>

namespace {

using cameraworld::Angles;

const kit::V3d kPoint{0, 100, 0};
const kit::V3d kNorth{0, 0, 1};

// The camera behind a hero above the origin (seen from -z), his foe 500 ahead
// and 200 to one side: on -x the side test's cross product is positive.
struct Holds : cameraworld::CameraWorld {
    VarekSolvane* hero = nullptr;
    void SetUp() override
    {
        CameraWorld::SetUp();
        Add("MS_CAMERA_INTERPOLATE_LOCK", "(30.0, 80.0, 300.0, 90.0, 200.0)");
        Add("MS_CAMERA_LOCK", "(30.0, 80.0, 400.0)");
        Add("MS_CAMERA_WALL", "(20.0, 70.0, 250.0)");
        Add("MS_CAMERA_INIT_WALL", "(-20.0, 75.0, 260.0)");
        Add("MS_CAMERA_LADDER", "(10.0, 60.0, 300.0)");
        Add("MS_CAMERA_JUMP", "(0.0, 85.0, 350.0)");
        Add("MS_CAMERA_CLIMB", "(-10.0, 95.0, 280.0)");
        hero = Character<VarekSolvane>("hero", {0, 50, 0});
        hero->SetMaxHitPoints(100);
        camera->SetTarget(BkRef(hero));
        m_spy->SetHero(hero);
    }
    void TearDown() override
    {
        m_spy->SetHero(nullptr);
        KeCameraWallShift = {0, 0, 0};
        CameraWorld::TearDown();
    }
    // A foe on the side x (0 for none), in the hero's sight, locked by him.
    void Foe(float x)
    {
        if (x == 0.0f) {
            hero->SetLockedTarget(BkRef());
            return;
        }
        GrActor* foe = Character("foe", {x, 50, 500});
        foe->m_lockable = 1;
        foe->SetMaxHitPoints(10);
        ASSERT_EQ(foe->IsLockable(), 1);
        hero->SetLockedTarget(BkRef(foe));
    }
    kit::V3d FoeAt()
    {
        BkRef target = hero->GetLockedTarget();
        kit::V3d p{};
        static_cast<GrActor*>(target.Get())->GetNode()->GetWorldPosition(&p);
        return p;
    }
    using CameraWorld::Give;
    void Give(const kit::V3d& point = kPoint) { Give(point, kNorth); }
    // How nearly the camera looks at a point (1: straight at it).
    float Facing(const kit::V3d& p)
    {
        kit::V3d to = p - CameraAt();
        const float n = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
        const kit::V3d at = CameraLooks();
        return (to.x * at.x + to.y * at.y + to.z * at.z) / n;
    }
    // Whether the hero's body (his root collision sphere) stands wholly in
    // the picture.
    bool HeroWhole()
    {
        WCollisionVolume* root = hero->GetNode()->GetCollisionSet().GetRootVolume();
        return root && InPicture(root->GetWorldSphere());
    }
    // Whether a sphere stands wholly in the picture.
    bool InPicture(const kit::Sphere& body)
    {
        auto* view = BkCast<W3dCamera>(camera->GetNode());
        if (!view)
            return false;
        float w = 0.0f, h = 0.0f;
        view->GetViewWindow(&w, &h);
        w *= W3dCamera::kAspect;
        const kit::Matrix* m = camera->GetWorkingFrame()->GetLTM();
        const kit::V3d d = body.center - m->pos;
        auto dot = [](const kit::V3d& a, const kit::V3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
        const float ahead = dot(d, m->at), across = std::fabs(dot(d, m->right)), high = std::fabs(dot(d, m->up));
        return across + body.radius * std::sqrt(1.0f + w * w) <= w * ahead &&
               high + body.radius * std::sqrt(1.0f + h * h) <= h * ahead;
    }
    std::string Command(const char* line)
    {
        testing::internal::CaptureStdout();
        BkCommandRegistry::Instance()->ExecuteLine(line);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(Holds, TheLockTransitionSwingsToTheSideFromWhichTheTargetShows)
{
    const struct {
        const char* what;
        float foe;
        intptr_t sideMode, forcedSide;
        float theta1;
    } cases[] = {
        {"target on the positive side", -200, 0, 0, -30},
        {"target on the other side", 200, 0, 0, 30},
        {"side mode 1, forced side 0", 200, 1, 0, -30},
        {"side mode 1, forced side 1", -200, 1, 1, 30},
        {"no target", 0, 0, 0, -30},
    };
    auto* lock = Find<InterpolateLockSkill>("MS_CAMERA_INTERPOLATE_LOCK");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Foe(c.foe);
        Place(kPoint, kNorth, 180, 80, 300);
        Give();
        SetSkillValue0(camera, c.forcedSide);
        SetSkillValue1(camera, c.sideMode);
        int steps = 1;
        while (Step(camera, "MS_CAMERA_INTERPOLATE_LOCK") == 1 && steps < 60) {
            Give();
            ++steps;
        }
        EXPECT_LT(steps, 60);
        EXPECT_EQ(Status() & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
        EXPECT_FLOAT_EQ(lock->m_finalTheta1, c.theta1);
        const Angles a = AnglesAround(kPoint, kNorth);
        EXPECT_NEAR(a.theta1, c.theta1, 0.11f);
        EXPECT_NEAR(a.distance, 300.0f, 0.5f);
        // The view goes to the target as far as the hero stays whole in the
        // picture (from 30 degrees the eye stands ahead of him, the target
        // beyond: he is kept), to the point without one.
        if (c.foe != 0.0f)
            EXPECT_TRUE(HeroWhole());
        else
            EXPECT_GT(Facing(kPoint), 0.999f);
        camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    }
}

TEST_F(Holds, TheLockCameraEasesItsDistanceAndKeepsTheTargetInView)
{
    Foe(-200);
    const struct {
        float from, to;
    } cases[] = {{1000, 955}, {300, 320}, {400, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        Place(kPoint, kNorth, -30, 80, c.from);
        Give();
        EXPECT_EQ(Step(camera, "MS_CAMERA_LOCK"), 1);
        EXPECT_EQ(Status() & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
        const Angles a = AnglesAround(kPoint, kNorth);
        EXPECT_NEAR(a.distance, c.to, 0.05f);
        EXPECT_NEAR(a.theta1, -30.0f, 0.02f);
        EXPECT_NEAR(a.theta2, 80.0f, 0.02f);
        // At the target as far as the hero stays whole in the picture: from
        // 1000 out both fit; nearer, the eye ahead of him, he is kept.
        EXPECT_TRUE(HeroWhole());
        if (c.from > 900.0f) {
            EXPECT_GT(Facing(FoeAt()), 0.999f);
        }
        camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    }
}

TEST_F(Holds, TheLockCameraTakesItsSideOnEntryAndTheLockStateReadsIt)
{
    auto* lock = Find<LockCameraSkill>("MS_CAMERA_LOCK");
    const struct {
        float foe, theta1;
    } cases[] = {{-200, -30}, {200, 30}, {0, -30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.foe);
        Foe(c.foe);
        Place(kPoint, kNorth, 180, 80, 400);
        Give();
        EXPECT_EQ(Step(camera, "MS_CAMERA_LOCK"), 1);
        EXPECT_FLOAT_EQ(lock->m_theta1, c.theta1);
        EXPECT_NEAR(AnglesAround(kPoint, kNorth).theta1, c.theta1, 0.02f);
        ASSERT_NE(KeCameraGetSideAngleReader(), nullptr);
        EXPECT_FLOAT_EQ(KeCameraGetSideAngleReader()(lock), c.theta1);
        if (c.foe == 0.0f) {
            EXPECT_GT(Facing(kPoint), 0.999f) << "without a target the view turns to the point";
        }
        // The side is kept while the skill runs, whatever the target does.
        Foe(-c.foe);
        Give();
        EXPECT_EQ(Step(camera, "MS_CAMERA_LOCK"), 1);
        EXPECT_FLOAT_EQ(lock->m_theta1, c.theta1);
        camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    }
}

// The lock camera configured nearly right behind the hero (170), his foe
// straight ahead: from there his back hides it. The camera turns towards
// the side it stands on, at most 180 degrees a second, until the foe shows
// 60 beside him at his depth (the nearer the foe, the farther round), and
// stays there; the side angle the lock state reads stays the configured
// one.
struct LockBehind : Holds {
    void SetUp() override
    {
        CameraWorld::SetUp();
        Add("MS_CAMERA_LOCK", "(170.0, 80.0, 300.0)");
        hero = Character<VarekSolvane>("hero", {0, 50, 0});
        hero->SetMaxHitPoints(100);
        camera->SetTarget(BkRef(hero));
        m_spy->SetHero(hero);
    }
    // How far beside the hero's point the line from the camera to the foe
    // passes, flat.
    float Beside(const kit::V3d& foe)
    {
        const kit::V3d c = CameraAt();
        const float ux = foe.x - c.x, uz = foe.z - c.z, wx = kPoint.x - c.x, wz = kPoint.z - c.z;
        return std::fabs(wx * uz - wz * ux) / std::hypot(ux, uz);
    }
};

TEST_F(LockBehind, TheLockCameraTurnsUntilTheTargetShowsBesideTheHero)
{
    auto* lock = Find<LockCameraSkill>("MS_CAMERA_LOCK");
    const struct {
        float ahead;
        float theta1;  // the place it keeps
    } cases[] = {{500.0f, -161.4f}, {2000.0f, -166.5f}, {150.0f, -144.7f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ahead);
        GrActor* target = Character("foe", {0, 50, c.ahead});
        target->m_lockable = 1;
        target->SetMaxHitPoints(10);
        hero->SetLockedTarget(BkRef(target));
        const kit::V3d foe = FoeAt();
        const kit::V3d o = [&] {
            const float n = std::hypot(foe.x, foe.z);
            return kit::V3d{foe.x / n, 0, foe.z / n};
        }();
        Place(kPoint, o, -170, 80, 300);
        float last = 0.0f;
        for (int step = 0; step < 10; ++step) {
            Give(kPoint, o);
            EXPECT_EQ(Step(camera, "MS_CAMERA_LOCK"), 1);
            const float theta1 = AnglesAround(kPoint, o).theta1;
            if (step > 0) {
                EXPECT_LE(std::fabs(theta1 - last), 18.0f + 0.01f) << "at most 180 a second";
            }
            last = theta1;
        }
        EXPECT_NEAR(Beside(foe), 60.0f, 0.5f);
        EXPECT_NEAR(AnglesAround(kPoint, o).theta1, c.theta1, 0.2f);
        EXPECT_FLOAT_EQ(KeCameraGetSideAngleReader()(lock), -170.0f);
        EXPECT_GT(Facing(foe), 0.999f);
        camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    }
}

// Behind the hero as the sample game places it, the target straight ahead,
// far to his side or close beside him: the hero stays whole in the picture
// and the view turns to the target as far as that leaves (looking at the
// target's point, one beside him left half of him out).
TEST_F(LockBehind, TheLockCameraKeepsTheHeroWholeAndTheTargetWithHim)
{
    const struct {
        const char* what;
        kit::V3d foe;
        bool looksAtIt;  // both fit with the view on the target's point
    } cases[] = {
        {"far ahead", {0, 50, 2000}, true},
        {"ahead, far to his side", {800, 50, 200}, false},
        {"close beside him", {300, 50, 60}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GrActor* target = Character("foe", c.foe);
        target->m_lockable = 1;
        target->SetMaxHitPoints(10);
        hero->SetLockedTarget(BkRef(target));
        Place(kPoint, kNorth, -170, 80, 300);
        for (int step = 0; step < 10; ++step) {
            Give(kPoint, kNorth);
            EXPECT_EQ(Step(camera, "MS_CAMERA_LOCK"), 1);
        }
        EXPECT_TRUE(HeroWhole());
        EXPECT_TRUE(InPicture({FoeAt(), 0.0f}));
        if (c.looksAtIt) {
            EXPECT_GT(Facing(FoeAt()), 0.999f);
        }
        camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    }
}

TEST_F(Holds, TheHoldsKeepTheirConfiguredPlaceAroundThePoint)
{
    const struct {
        const char* skill;
        Angles place;
    } cases[] = {
        {"MS_CAMERA_WALL", {20, 70, 250}},
        {"MS_CAMERA_LADDER", {10, 60, 300}},
        {"MS_CAMERA_JUMP", {0, 85, 350}},
        {"MS_CAMERA_CLIMB", {-10, 95, 280}},
    };
    const kit::V3d moved{50, 120, -40};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skill);
        Place(kPoint, kNorth, 150, 90, 500);
        // The point moves every frame; the hold goes with it and never ends.
        for (const kit::V3d& p : {kPoint, moved}) {
            Give(p);
            EXPECT_EQ(Step(camera, c.skill), 1);
            EXPECT_EQ(Status() & (MS_SUCCEEDED | MS_FAILED), 0u);
            const Angles a = AnglesAround(p, kNorth);
            EXPECT_NEAR(a.theta1, c.place.theta1, 0.02f);
            EXPECT_NEAR(a.theta2, c.place.theta2, 0.02f);
            EXPECT_NEAR(a.distance, c.place.distance, 0.05f);
            EXPECT_GT(Facing(p), 0.999f);
        }
        camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    }
}

TEST_F(Holds, TheInitialWallPlacementPlacesOnceAndWritesItsPlaceBack)
{
    Place(kPoint, kNorth, 150, 90, 500);
    Give();
    EXPECT_EQ(Step(camera, "MS_CAMERA_INIT_WALL"), 0);
    EXPECT_EQ(Status() & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
    const Angles a = AnglesAround(kPoint, kNorth);
    EXPECT_NEAR(a.theta1, -20.0f, 0.02f);
    EXPECT_NEAR(a.theta2, 75.0f, 0.02f);
    EXPECT_NEAR(a.distance, 260.0f, 0.05f);
    const GrSkillParameters* p = KeParameters(Find<GrMSState>("MS_CAMERA_INIT_WALL"));
    EXPECT_FLOAT_EQ(p->numbers[0].real, -20.0f);
    EXPECT_FLOAT_EQ(p->numbers[1].real, 75.0f);
    EXPECT_FLOAT_EQ(p->numbers[2].real, 260.0f);
}

TEST_F(Holds, TheWallShiftRaisesTheWallCamerasPointAndBadCommandsKeepIt)
{
    EXPECT_EQ(Command("set_shift_camera_wall 0 50 0"), "setting state successful\n");
    const struct {
        const char* line;
    } refused[] = {{"set_shift_camera_wall 1 2"}, {"set_shift_camera_wall"}, {"set_shift_camera_wall 1 2 3 4"},
                   {"set_shift_camera_wall 1 up 3"}, {"set_shift_camera_wall nan 0 0"},
                   {"set_shift_camera_wall 0 1e39 0"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.line);
        // A word that is no number is named first.
        EXPECT_NE(Command(r.line).find("setting state failed\n"), std::string::npos);
        EXPECT_NEAR_V3D(KeCameraWallShift, 0, 50, 0, 0.0f);
    }
    Place(kPoint, kNorth, 150, 90, 500);
    Give();
    EXPECT_EQ(Step(camera, "MS_CAMERA_WALL"), 1);
    const kit::V3d raised{0, 150, 0};
    EXPECT_NEAR_V3D(camera->GetTargetPoint(), 0, 150, 0, 1e-4f);
    const Angles a = AnglesAround(raised, kNorth);
    EXPECT_NEAR(a.theta1, 20.0f, 0.02f);
    EXPECT_NEAR(a.distance, 250.0f, 0.05f);
    // Other holds take the point as it is.
    Give();
    EXPECT_EQ(Step(camera, "MS_CAMERA_LADDER"), 1);
    EXPECT_NEAR_V3D(camera->GetTargetPoint(), 0, 100, 0, 1e-4f);
}

TEST_F(Holds, OnAnotherActorTheyFailAndFollowingNoHeroTheLockLooksAtThePoint)
{
    GrActor* w = Character("w", {0, 0, 0});
    CaptureOut([this] {
        Add("MS_CAMERA_LOCK", "(30.0, 80.0, 400.0)", "w");
        Add("MS_CAMERA_WALL", "(30.0, 80.0, 400.0)", "w");
    });
    for (const char* skill : {"MS_CAMERA_LOCK", "MS_CAMERA_WALL"}) {
        SCOPED_TRACE(skill);
        EXPECT_EQ(Step(w, skill), 0);
        EXPECT_EQ(w->GetSkillSet()->m_status & MS_FAILED, BkUInt32(MS_FAILED));
    }
    // A camera that follows another actor than the hero: the lock takes
    // theta1 <= 0 and looks at the point.
    camera->SetTarget(BkRef(w));
    Foe(-200);
    Place(kPoint, kNorth, 180, 80, 400);
    Give();
    EXPECT_EQ(Step(camera, "MS_CAMERA_LOCK"), 1);
    EXPECT_FLOAT_EQ(Find<LockCameraSkill>("MS_CAMERA_LOCK")->m_theta1, -30.0f);
    EXPECT_GT(Facing(kPoint), 0.999f);
}

}  // namespace
