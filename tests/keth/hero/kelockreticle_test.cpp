// The target lock reticle: the three pieces around the locked target and a
// marker over every other candidate, faded on the real clock, drawn by a
// procedural channel of the hero's animation controller.
#include "hero/kelockreticle.h"
#include "hero/vareksolvane.h"

#include "../../red/animobject_fixture.h"
#include "lockcandidates.h"
#include "skillstandin.h"
#include "storagebytes.h"
#include "weaponstandin.h"

#include "bkrealtimer.h"
#include "grspy.h"
#include "rdanimcontroller.h"
#include "s2ditemlist.h"
#include "s2dwipe.h"
#include "w3dcamera.h"
#include "wrenderer.h"
#include "wscene.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

using storagetest::Held;

using Candidate = herotest::LockCandidate;

// A firearm and a knife, each with its model.
template <class Base>
class Weapon : public Base {
public:
    Weapon()
    {
        auto* model = static_cast<weapontest::GunModel*>(weapontest::GunModel::Create());
        model->LoadResource(nullptr, "GUN_W3DMORPH");
        this->SetNode(model);
    }
};
class Knife : public GrWeaponContact {
public:
    Knife()
    {
        auto* model = static_cast<weapontest::GunModel*>(weapontest::GunModel::Create());
        model->LoadResource(nullptr, "KNIFE_W3DMORPH");
        SetNode(model);
    }
    BkInt32 GetShotKind() override { return 0; }
};
using Pistol = Weapon<weapontest::RecordingGun>;

bool InScreen(const S2dItem* item)
{
    for (const S2dItem* listed : WRenderer::Get()->GetScreenItems()->Items())
        if (listed == item)
            return true;
    return false;
}

bool Finite(const S2dItem* item)
{
    float x, y, w, h;
    item->GetRect(x, y, w, h);
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h);
}

struct Rect {
    float x, y, w, h;
};
Rect RectOf(const S2dItem* item)
{
    Rect r;
    item->GetRect(r.x, r.y, r.w, r.h);
    return r;
}

// A hero whose body has the bone the channel runs on, holding a pistol, the
// scheduler's hero; a camera at the origin looking along +z; the real clock
// under the test's hand.
class LockReticle : public redtest::AnimObjectFixture {
protected:
    void SetUp() override
    {
        // The body's files go to a folder of this process's own: other test
        // programs write theirs beside the working folder at the same time.
        namespace fs = std::filesystem;
        std::error_code error;
        m_started = fs::current_path();
        m_scratch = fs::temp_directory_path() / ("vantrel-reticle-" + std::to_string(getpid()));
        fs::create_directories(m_scratch, error);
        fs::current_path(m_scratch);
        AnimObjectFixture::SetUp();
        m_savedReading = BkRealTimer::Instance()->m_lastReading;
        scene = new WScene();
        BkRefCounted::AddRef(scene);
        scene->GetRootNode()->SetScene(scene);
        body = LoadBody();
        ASSERT_NE(body, nullptr) << m_loadOutput;
        scene->GetRootNode()->AddChild(body);
        hero = new VarekSolvane();
        BkRefCounted::AddRef(hero);
        hero->SetNode(body);
        GrSpy::GetInstance()->SetHero(hero);
        hero->GetEquipment()->AddItem(pistol.get(), "Vexel", "ID_VEXEL_TEX");
        hero->GetEquipment()->AddItem(knife.get(), "Skarn", "ID_SKARN_TEX");
        ASSERT_EQ(hero->SelectWeapon("Vexel"), 1);
        camera = W3dCamera::Create(WRenderer::Get()->GetViewport(), {0, 0, 0, 255});
        ASSERT_NE(camera, nullptr);
        BkRefCounted::AddRef(camera);
        scene->GetRootNode()->AddChild(camera);
        WRenderer::Get()->SetCurrentCamera(BkRef(camera));
    }
    void TearDown() override
    {
        KeRestLockReticles(false);
        m_candidates.reset();
        GrSpy::GetInstance()->SetHero(nullptr);
        if (hero)
            BkRefCounted::Release(hero);
        WRenderer::Get()->SetCurrentCamera(BkRef());
        if (camera)
            BkRefCounted::Release(camera);
        if (scene)
            BkRefCounted::Release(scene);
        BkRealTimer::Instance()->m_lastReading = m_savedReading;
        AnimObjectFixture::TearDown();
        std::error_code error;
        std::filesystem::current_path(m_started, error);
        std::filesystem::remove_all(m_scratch, error);
    }

    // A candidate among the scheduler's active actors (which hold it).
    Candidate* Join(const kit::V3d& at) { return m_candidates->Join(scene, at); }
    void Leave(Candidate* c) { m_candidates->Leave(c); }
    KeLockReticle& Reticle() { return *hero->GetReticle(); }
    // One frame of the reticle: the hero's hand-over, then the channel's step.
    void Frame(GrActor* target)
    {
        Reticle().Update(target ? BkRef(target) : BkRef());
        Reticle().Step();
    }
    // The real clock moves on by `seconds`, then the screen list draws.
    void Draw(double seconds)
    {
        BkRealTimer::Instance()->m_lastReading += BkInt64(seconds * double(S2dFrequency()));
        WRenderer::Get()->GetScreenItems()->Draw();
    }
    std::vector<S2dWipe*> Pieces()
    {
        return {Reticle().GetTopPiece(), Reticle().GetBottomLeftPiece(), Reticle().GetBottomRightPiece()};
    }

    WScene* scene = nullptr;
    W3dAnimObject* body = nullptr;
    VarekSolvane* hero = nullptr;
    W3dCamera* camera = nullptr;
    Held<Pistol> pistol{new Pistol()};
    Held<Knife> knife{new Knife()};

private:
    std::optional<herotest::LockCandidates> m_candidates{std::in_place};
    BkInt64 m_savedReading = 0;
    std::filesystem::path m_started, m_scratch;
};

TEST_F(LockReticle, ProjectionOfAnActorThroughTheCurrentCamera)
{
    struct Case {
        const char* what;
        kit::V3d at;
        BkInt32 onScreen;
        BkInt32 placed;
    };
    const Case cases[] = {
        {"straight ahead", {0, 0, 500}, 1, 1},
        {"behind the camera", {0, 0, -500}, 0, 1},
        {"far to the side", {5000, 0, 10}, 0, 1},
        {"in the camera's plane", {300, 0, 0}, 0, 0},
        {"at the camera", {0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        Held<Candidate> actor(new Candidate(scene, c.at, 40.0f));
        BkRef ref(actor.get());
        KeScreenPoint point;
        EXPECT_EQ(KeProjectToScreen(ref, &point), c.onScreen) << c.what;
        EXPECT_EQ(point.placed, c.placed) << c.what;
        if (point.placed) {
            EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y)) << c.what;
            EXPECT_NEAR(point.size, 0.5f * 40.0f / std::sqrt(c.at.x * c.at.x + c.at.y * c.at.y + c.at.z * c.at.z),
                        1e-6)
                << c.what;
        }
    }
    // The centre of the view is the middle of the screen.
    Held<Candidate> ahead(new Candidate(scene, {0, 0, 500}));
    BkRef ref(ahead.get());
    KeScreenPoint point;
    ASSERT_EQ(KeProjectToScreen(ref, &point), 1);
    EXPECT_NEAR(point.x, 0.5f, 1e-5);
    EXPECT_NEAR(point.y, 0.5f, 1e-5);

    // A body whose sphere stands above its frame (a character's frame is at
    // its feet) is framed round the sphere's middle, not round its feet.
    Held<Candidate> standing(new Candidate(scene, {0, 0, 500}, 50.0f, {0, 90, 0}));
    Held<Candidate> raised(new Candidate(scene, {0, 90, 500}));
    BkRef standingRef(standing.get()), raisedRef(raised.get());
    KeScreenPoint feet, middle;
    ASSERT_EQ(KeProjectToScreen(standingRef, &feet), 1);
    ASSERT_EQ(KeProjectToScreen(raisedRef, &middle), 1);
    EXPECT_NEAR(feet.x, middle.x, 1e-5);
    EXPECT_NEAR(feet.y, middle.y, 1e-5);
    EXPECT_GT(std::fabs(feet.y - 0.5f), 0.05f);

    // No camera, or a dead actor (its reference cleared): nothing.
    WRenderer::Get()->SetCurrentCamera(BkRef());
    EXPECT_EQ(KeProjectToScreen(ref, &point), 0);
    EXPECT_EQ(point.placed, 0);
    WRenderer::Get()->SetCurrentCamera(BkRef(camera));
    BkRef gone;
    {
        Held<Candidate> shortLived(new Candidate(scene, {0, 0, 500}));
        gone = BkRef(shortLived.get());
    }
    EXPECT_EQ(KeProjectToScreen(gone, &point), 0);
    EXPECT_EQ(gone.Object(), nullptr);
}

TEST_F(LockReticle, FramesTheTargetAndMarksTheOtherCandidates)
{
    Candidate* target = Join({0, 0, 500});
    Candidate* other = Join({100, 0, 600});
    EXPECT_EQ(Reticle().IsChannelRunning(), 0);
    Frame(target);
    // The channel runs on the hero's controller.
    EXPECT_EQ(Reticle().IsChannelRunning(), 1);
    EXPECT_NE(body->GetAnimController()->GetProcChannelData(Reticle().GetChannelId()), nullptr);
    EXPECT_EQ(Reticle().IsShown(), 1);
    for (S2dWipe* piece : Pieces()) {
        EXPECT_TRUE(InScreen(piece));
        EXPECT_EQ(piece->GetTarget(), 1);
        EXPECT_EQ(piece->GetPriority(), KeLockReticle::kPriority);
        EXPECT_EQ(piece->GetDuration(), S2dFrequency() / 2);
    }
    // The pieces frame the target's point: s = 0.5 x 50 / 500, o = 1.05 s.
    const float s = 0.05f, o = 1.05f * s;
    const Rect top = RectOf(Reticle().GetTopPiece());
    EXPECT_NEAR(top.x, 0.5f - o / 2, 1e-5);
    EXPECT_NEAR(top.y, 0.5f - s, 1e-5);
    EXPECT_NEAR(top.w, o, 1e-5);
    const Rect left = RectOf(Reticle().GetBottomLeftPiece());
    EXPECT_NEAR(left.x, 0.5f - s, 1e-5);
    EXPECT_NEAR(left.y, 0.5f + s - o, 1e-5);
    const Rect right = RectOf(Reticle().GetBottomRightPiece());
    EXPECT_NEAR(right.x, 0.5f + s - o, 1e-5);
    // One marker: the other candidate's, above its sphere; none for the target.
    ASSERT_EQ(Reticle().GetMarkers().size(), 1u);
    const KeLockReticle::Marker& marker = Reticle().GetMarkers()[0];
    EXPECT_EQ(marker.actor.Object(), other);
    EXPECT_TRUE(InScreen(marker.wipe));
    EXPECT_EQ(marker.wipe->m_visible, 1);
    EXPECT_EQ(marker.wipe->GetTarget(), 1);
    // The same candidates next frame keep the same marker.
    S2dWipe* wipe = marker.wipe;
    Frame(target);
    ASSERT_EQ(Reticle().GetMarkers().size(), 1u);
    EXPECT_EQ(Reticle().GetMarkers()[0].wipe, wipe);
}

// A menu pushed over the stage is drawn without the stage: the reticle's
// pieces and markers (which lie under no menu's background) leave the
// screen while it rests, keep their state, and come back when it runs.
TEST_F(LockReticle, WhileTheStageRestsNothingOfItIsOnTheScreen)
{
    Candidate* target = Join({0, 0, 500});
    Candidate* other = Join({100, 0, 600});
    Frame(target);
    ASSERT_EQ(Reticle().GetMarkers().size(), 1u);
    S2dWipe* marker = Reticle().GetMarkers()[0].wipe;
    auto onScreen = [&] {
        int n = InScreen(marker) ? 1 : 0;
        for (S2dWipe* piece : Pieces())
            n += InScreen(piece) ? 1 : 0;
        return n;
    };
    ASSERT_EQ(onScreen(), 4);

    KeRestLockReticles(true);
    EXPECT_TRUE(Reticle().IsResting());
    EXPECT_EQ(onScreen(), 0);
    EXPECT_EQ(Reticle().IsShown(), 1);
    EXPECT_EQ(Reticle().ArePiecesInScreen(), 1);
    EXPECT_EQ(Reticle().GetMarkers().size(), 1u);
    // Resting twice changes nothing; a step meanwhile (a new candidate, a
    // new marker) puts nothing on the screen either.
    KeRestLockReticles(true);
    Candidate* third = Join({-100, 0, 600});
    Frame(target);
    ASSERT_EQ(Reticle().GetMarkers().size(), 2u);
    for (const KeLockReticle::Marker& m : Reticle().GetMarkers())
        EXPECT_FALSE(InScreen(m.wipe));
    EXPECT_EQ(onScreen(), 0);

    KeRestLockReticles(false);
    EXPECT_FALSE(Reticle().IsResting());
    EXPECT_EQ(onScreen(), 4);
    for (const KeLockReticle::Marker& m : Reticle().GetMarkers())
        EXPECT_TRUE(InScreen(m.wipe));
    Frame(target);
    EXPECT_EQ(onScreen(), 4);
    EXPECT_EQ(Reticle().GetMarkers().size(), 2u);

    // Pieces faded out and taken off while resting stay off after it.
    KeRestLockReticles(true);
    Frame(nullptr);
    Draw(1.0);
    Frame(nullptr);
    EXPECT_EQ(Reticle().ArePiecesInScreen(), 0);
    KeRestLockReticles(false);
    for (S2dWipe* piece : Pieces())
        EXPECT_FALSE(InScreen(piece));
    Leave(third);
    Leave(other);
}

TEST_F(LockReticle, SwitchingToTheKnifeTakesEverythingOffAtOnce)
{
    Candidate* target = Join({0, 0, 500});
    Join({100, 0, 600});
    Frame(target);
    Draw(0.1);
    const BkUInt16 channel = Reticle().GetChannelId();
    ASSERT_EQ(Reticle().GetMarkers().size(), 1u);
    S2dWipe* marker = Reticle().GetMarkers()[0].wipe;
    ASSERT_TRUE(InScreen(marker));

    ASSERT_EQ(hero->SelectWeapon("Skarn"), 1);
    Reticle().Update(BkRef(target));
    // No fade: the pieces and the marker leave the screen in this frame.
    for (S2dWipe* piece : Pieces())
        EXPECT_FALSE(InScreen(piece));
    EXPECT_FALSE(InScreen(marker));
    EXPECT_TRUE(Reticle().GetMarkers().empty());
    EXPECT_EQ(Reticle().IsShown(), 0);
    EXPECT_EQ(Reticle().ArePiecesInScreen(), 0);
    EXPECT_EQ(Reticle().IsChannelRunning(), 0);
    EXPECT_EQ(body->GetAnimController()->GetProcChannelData(channel), nullptr);

    // The pistol again starts a new channel.
    ASSERT_EQ(hero->SelectWeapon("Vexel"), 1);
    Frame(target);
    EXPECT_EQ(Reticle().IsChannelRunning(), 1);
    EXPECT_EQ(Reticle().IsShown(), 1);
}

TEST_F(LockReticle, ADeadHeroTakesEverythingOff)
{
    Candidate* target = Join({0, 0, 500});
    Frame(target);
    hero->SetHitPoints(0);
    Reticle().Update(BkRef(target));
    EXPECT_EQ(Reticle().IsChannelRunning(), 0);
    for (S2dWipe* piece : Pieces())
        EXPECT_FALSE(InScreen(piece));
}

TEST_F(LockReticle, ATargetThatDiesLeavesThePiecesFadingWhereItWas)
{
    Candidate* target = Join({0, 0, 500});
    Frame(target);
    Draw(0.6);
    const Rect before = RectOf(Reticle().GetTopPiece());
    Leave(target);  // the scheduler held the last reference
    Frame(nullptr);
    EXPECT_EQ(Reticle().IsShown(), 0);
    const Rect after = RectOf(Reticle().GetTopPiece());
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    // In the list while they fade over 0.5 s, out once faded.
    Draw(0.3);
    Frame(nullptr);
    for (S2dWipe* piece : Pieces())
        EXPECT_TRUE(InScreen(piece));
    Draw(0.3);
    Frame(nullptr);
    for (S2dWipe* piece : Pieces())
        EXPECT_FALSE(InScreen(piece));
    EXPECT_EQ(Reticle().ArePiecesInScreen(), 0);
}

TEST_F(LockReticle, ATargetLockedForOneFrameLeavesTheScreen)
{
    // Shown and hidden again before anything was drawn: the pieces, sent
    // from empty to empty, still leave the screen list.
    Candidate* target = Join({0, 0, 500});
    Frame(target);
    Frame(nullptr);
    Frame(nullptr);
    for (S2dWipe* piece : Pieces())
        EXPECT_FALSE(InScreen(piece));
    EXPECT_EQ(Reticle().ArePiecesInScreen(), 0);
}

TEST_F(LockReticle, AMarkerFadesOutOverHalfASecondOnceItsActorLeavesTheList)
{
    Candidate* target = Join({0, 0, 500});
    Candidate* other = Join({100, 0, 600});
    Frame(target);
    Draw(0.6);
    ASSERT_EQ(Reticle().GetMarkers().size(), 1u);
    S2dWipe* marker = Reticle().GetMarkers()[0].wipe;
    other->lockable = 0;
    Frame(target);
    EXPECT_EQ(marker->GetTarget(), 0);
    Draw(0.4);
    Frame(target);
    ASSERT_EQ(Reticle().GetMarkers().size(), 1u);
    EXPECT_TRUE(InScreen(marker));
    Draw(0.2);
    Frame(target);
    EXPECT_TRUE(Reticle().GetMarkers().empty());
    EXPECT_FALSE(InScreen(marker));

    // A marker whose actor comes back while it fades is sent to full again.
    other->lockable = 1;
    Frame(target);
    Draw(0.6);
    ASSERT_EQ(Reticle().GetMarkers().size(), 1u);
    S2dWipe* again = Reticle().GetMarkers()[0].wipe;
    other->lockable = 0;
    Frame(target);
    Draw(0.2);
    other->lockable = 1;
    Frame(target);
    EXPECT_EQ(again->GetTarget(), 1);
    ASSERT_EQ(Reticle().GetMarkers().size(), 1u);
    EXPECT_EQ(Reticle().GetMarkers()[0].wipe, again);
}

TEST_F(LockReticle, BehindTheCameraTheTargetIsFramedAndAMarkerHidden)
{
    Candidate* target = Join({0, 0, -500});
    Candidate* other = Join({50, 0, -400});
    Frame(target);
    KeScreenPoint point;
    BkRef ref(target);
    ASSERT_EQ(KeProjectToScreen(ref, &point), 0);
    ASSERT_EQ(point.placed, 1);
    const Rect top = RectOf(Reticle().GetTopPiece());
    const float o = 1.05f * point.size;
    // The stored rectangle is clipped to the screen; its width tells it was
    // placed from the projection (0.15 at construction).
    EXPECT_NE(top.w, 0.15f);
    EXPECT_LE(top.w, o + 1e-5f);
    ASSERT_EQ(Reticle().GetMarkers().size(), 1u);
    EXPECT_EQ(Reticle().GetMarkers()[0].actor.Object(), other);
    EXPECT_EQ(Reticle().GetMarkers()[0].wipe->m_visible, 0);
}

TEST_F(LockReticle, NoRectangleEverTakesANonFiniteValue)
{
    // A target in the camera's plane, then at the camera, then ahead: the
    // pieces keep their last rectangle where no place can be computed.
    Candidate* target = Join({0, 0, 500});
    Candidate* other = Join({10, 0, 400});
    Frame(target);
    const Rect placed = RectOf(Reticle().GetTopPiece());
    for (const kit::V3d& at : {kit::V3d{300, 0, 0}, kit::V3d{0, 0, 0}}) {
        target->MoveTo(at);
        other->MoveTo(at);
        Frame(target);
        for (S2dWipe* piece : Pieces())
            EXPECT_TRUE(Finite(piece));
        for (const KeLockReticle::Marker& marker : Reticle().GetMarkers())
            EXPECT_TRUE(Finite(marker.wipe));
        EXPECT_EQ(RectOf(Reticle().GetTopPiece()).x, placed.x);
    }
    Draw(0.1);
    for (S2dWipe* piece : Pieces())
        EXPECT_TRUE(Finite(piece));
}

TEST_F(LockReticle, TheChannelStopsWhenTheHeroGoesBeforeItsNode)
{
    Candidate* target = Join({0, 0, 500});
    Frame(target);
    const BkUInt16 channel = Reticle().GetChannelId();
    ASSERT_NE(body->GetAnimController()->GetProcChannelData(channel), nullptr);
    // The body is held by the test: it outlives the hero.
    GrSpy::GetInstance()->SetHero(nullptr);
    BkRefCounted::Release(hero);
    hero = nullptr;
    EXPECT_EQ(body->GetAnimController()->GetProcChannelData(channel), nullptr);
    // The animation update after it runs no step of the freed reticle.
    body->Update();
}

}  // namespace
