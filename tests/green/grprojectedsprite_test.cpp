// The projected sprite: where a world point falls on the screen, and the
// fades when the point leaves the view, goes behind the camera or is hidden.
#include "../white/collision_testutil.h"
#include "../white/scenenode_fixture.h"

#include "bkstopwatch.h"
#include "grprojectedsprite.h"
#include "s2ditemlist.h"
#include "w3dcamera.h"
#include "wviewport.h"

#include "kit/camera.h"
#include "kit/frame.h"

namespace {

// Gives each test a camera at the origin and a world with one wall that covers only the side of
// positive x. Points at negative x are therefore never behind the wall.
class ProjectedSprite : public whitetest::SceneNodeKit {
protected:
    void SetUp() override
    {
        SceneNodeKit::SetUp();
        W3dSectorDataRegister();
        collisiontest::Soup soup;
        // A wall at z = 500 over x from 0 to 500, in front of the camera,
        // which stands at the origin looking along +z.
        soup.Quad({0, -500, 500}, {0, 500, 500}, {500, 500, 500}, {500, -500, 500}, 0);
        soup.Floor(-5000, -5000, 5000, 5000, -1000, 0);
        World() = collisiontest::BuildWorld(soup);
        m_viewport = SmallViewport();
        BkRefCounted::AddRef(m_viewport);
        m_camera = W3dCamera::Create(m_viewport, {});
        BkRefCounted::AddRef(m_camera);
        m_camera->GetKitCamera()->SetViewWindow({1.0f, 1.0f});
        m_camera->SetScene(StandInScene());
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the camera lets go of the scene and is released before its
        // viewport, and the world goes last. World() is then nulled so that the base class does
        // not meet a destroyed world.
        m_camera->ClearScene();
        BkRefCounted::Release(m_camera);
        BkRefCounted::Release(m_viewport);
        World()->Destroy();
        World() = nullptr;
        SceneNodeKit::TearDown();
    }
    WViewport* m_viewport = nullptr;
    W3dCamera* m_camera = nullptr;
};

TEST_F(ProjectedSprite, TheItemJoinsTheCamerasListAndLeavesItWithTheSprite)
{
    // Made on the heap so that the test can delete it midway and watch the item leave the camera's
    // list.
    auto* sprite = new GrProjectedSprite(0xFFFFFFFF, "GLOW_TEX", 0.1f, m_camera);
    GrProjectedSpriteItem* item = sprite->GetItem();
    EXPECT_EQ(m_camera->GetScreenItems()->Items().size(), 1u);
    EXPECT_EQ(item->m_priority, -10000);
    // The fade lasts 0.05 seconds in counter ticks. The expected value is cut to an integer
    // because the comparison is exact.
    EXPECT_EQ(item->GetDuration(), BkInt64(double(BkCounterFrequency) * 0.05));
    EXPECT_EQ(sprite->IsFadedOut(), 1);
    delete sprite;
    EXPECT_TRUE(m_camera->GetScreenItems()->Items().empty());
}

TEST_F(ProjectedSprite, AnUnhiddenPointInViewFadesInAndIsFollowed)
{
    GrProjectedSprite sprite(0xFF8040C0, "GLOW_TEX", 0.1f, m_camera);
    // While not visible nothing happens.
    sprite.SetPosition({-100, 0, 300});
    EXPECT_EQ(sprite.IsFadedOut(), 1);
    // Depth is still 0, so the hidden sprite did not even project the point.
    EXPECT_EQ(sprite.GetDepth(), 0.0f);

    sprite.SetVisible(1);
    sprite.SetPosition({-100, 0, 300});  // left half, in front of the wall's side
    EXPECT_GT(sprite.GetDepth(), 0.0f);
    EXPECT_GT(sprite.GetScreenX(), 0.0f);
    EXPECT_LT(sprite.GetScreenX(), 1.0f);
    EXPECT_EQ(sprite.IsFadedOut(), 0);
    EXPECT_EQ(sprite.GetItem()->GetTarget(), 1);
    // The item is placed by its edge, the sprite by its centre. Half of the size 0.1 is taken off,
    // so a centre at 0.40 puts the item at 0.35.
    EXPECT_NEAR(sprite.GetItem()->m_x, sprite.GetScreenX() - 0.05f, 1e-5f);

    // Behind the camera: faded out, once only.
    sprite.SetPosition({0, 0, -300});
    EXPECT_EQ(sprite.IsFadedOut(), 1);
    EXPECT_EQ(sprite.GetItem()->GetTarget(), 0);
    // A repeated call with the point still out of view must not restart the fade, so the remaining
    // time has to stay the same.
    const BkInt64 remaining = sprite.GetItem()->GetRemaining();
    sprite.SetPosition({0, 0, -300});
    EXPECT_EQ(sprite.GetItem()->GetRemaining(), remaining);

    // Hidden by the wall.
    sprite.SetPosition({-100, 0, 300});
    EXPECT_EQ(sprite.IsFadedOut(), 0);
    // The straight line from the camera to this point crosses z = 500 at x = 62.5 and y = 0, which
    // is inside the wall.
    sprite.SetPosition({100, 0, 800});
    EXPECT_EQ(sprite.IsFadedOut(), 1);
}

TEST_F(ProjectedSprite, APointOutsideTheViewWindowFadesTheSpriteOut)
{
    GrProjectedSprite sprite(0xFFFFFFFF, "GLOW_TEX", 0.1f, m_camera);
    sprite.SetVisible(1);
    sprite.SetPosition({-10, 0, 100});
    // Starts from a shown sprite, so the fade below is a real change and not the initial state.
    ASSERT_EQ(sprite.IsFadedOut(), 0);
    sprite.SetPosition({-100000, 0, 100});
    EXPECT_EQ(sprite.IsFadedOut(), 1);
    // The screen position is still updated for a point outside the window. Either side is
    // accepted, so the test does not depend on which way x runs.
    EXPECT_TRUE(sprite.GetScreenX() < 0.0f || sprite.GetScreenX() > 1.0f);
}

TEST_F(ProjectedSprite, HidingTheSpriteHidesItsItemAndAStageLessCameraChangesNothing)
{
    GrProjectedSprite sprite(0xFFFFFFFF, "GLOW_TEX", 0.1f, m_camera);
    sprite.SetVisible(1);
    EXPECT_EQ(sprite.GetItem()->m_visible, 1);
    sprite.SetVisible(0);
    EXPECT_EQ(sprite.GetItem()->m_visible, 0);
    sprite.SetVisible(1);
    // The same point fades a visible sprite in when a scene is set, as the previous test shows.
    // Here it must stay faded out.
    m_camera->ClearScene();
    sprite.SetPosition({-10, 0, 100});
    EXPECT_EQ(sprite.IsFadedOut(), 1);
    // Puts the scene back, so TearDown finds the camera as SetUp left it.
    m_camera->SetScene(StandInScene());
}

}  // namespace
