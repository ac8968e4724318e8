// The shield: the shell copied from the wearer's skinned model, its frame
// (scale 1.1, 16.5 down), its colour with the wearer's own left alone, its
// skin posed by the wearer's skeleton frame after frame, and the console's
// shield and stopshield (two shells, the last one switched off, nothing
// without a hero or an animated model).
#include "animobject_fixture.h"
#include "fxresources.h"
#include "skillstandin.h"

#include "sfx/kelasteffect.h"
#include "sfx/w3dshield.h"

#include "bkcommand.h"
#include "granimactor.h"
#include "grspy.h"
#include "rdanimcontroller.h"
#include "rdskeletoninstance.h"
#include "w3danimobject.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/keyblock.h"
#include "kit/material.h"
#include "kit/matrix.h"
#include "kit/skin.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sets up shields from the skeleton instance of a hero whose node is a loaded animated body, and
// checks what they copy, how they are posed and when they show. The first three tests create a
// shield and call Setup() themselves. The others run the console commands, which take their hero
// from GrSpy and hang the shields on the hero's node, where Shields() finds them.
// W3dShield::Last() and the GrSpy hero outlive a single test, so TearDown() clears them before the
// actor and the body go.
class ShieldTest : public redtest::AnimObjectFixture {
protected:
    void SetUp() override
    {
        AnimObjectFixture::SetUp();
        animfiles::AnimObject object;
        object.skeleton = "T_BODY_SKL";
        object.models = {"T_BIG_MDL"};
        DescribeObject("T_SHIELD_PRS", object);
        m_body = Load("T_SHIELD_PRS");
        // A fatal failure here ends SetUp() with m_hero still null; TearDown() runs all the same
        // and therefore checks it.
        ASSERT_NE(m_body, nullptr) << m_loadOutput;
        m_hero = new GrAnimActor();
        // This reference is the fixture's own and is given back in TearDown().
        BkRefCounted::AddRef(m_hero);
        m_hero->SetNode(m_body);
        ASSERT_NE(Wearer(), nullptr);
    }
    void TearDown() override
    {
        // The hero is taken out of GrSpy before the actor is released, so the singleton is not
        // left pointing at it.
        GrSpy::GetInstance()->SetHero(nullptr);
        KeLastEffect::ClearAll();
        if (m_hero) {
            m_hero->SetNode(nullptr);
            BkRefCounted::Release(m_hero);
        }
        AnimObjectFixture::TearDown();
    }
    // Goes through m_hero unchecked, so it may only be called once SetUp() has made the actor.
    RdSkeletonInstance* Wearer() { return m_hero->GetAnimController()->GetSkeletonInstance(); }
    // Runs the console command; its result and what it printed.
    static BkInt32 Run(const char* name, std::string* printed = nullptr)
    {
        BkCommand* command = BkCommandRegistry::Instance()->Find(name);
        EXPECT_NE(command, nullptr) << name;
        // An unknown command gives -1, which no test expects, so it can't pass for a refusal (0)
        // or a success (1). Returning before the capture starts also leaves no capture open, and
        // googletest allows only one on stdout at a time.
        if (!command)
            return -1;
        BkCommandArgs args(name);
        testing::internal::CaptureStdout();
        const BkInt32 result = command->Execute(args);
        const std::string out = testing::internal::GetCapturedStdout();
        if (printed)
            *printed = out;
        return result;
    }
    // The shields hanging on the hero's node, in order.
    std::vector<W3dShield*> Shields()
    {
        std::vector<W3dShield*> shields;
        // Only direct children are looked at; their order is what lets a test call shields[1] the
        // later one.
        for (W3dNode* child : m_body->GetChildren())
            if (auto* shield = BkCast<W3dShield>(child))
                shields.push_back(shield);
        return shields;
    }
    static kit::Atomic* SkinnedAtomic(kit::Clump* clump) { return RdGetClumpSkinnedAtomic(clump); }

    W3dAnimObject* m_body = nullptr;
    GrAnimActor* m_hero = nullptr;
};

TEST_F(ShieldTest, TheShellIsTheWearersModelEnlargedMovedDownAndTinted)
{
    W3dShield* shield = W3dShield::Create();
    ASSERT_NE(shield, nullptr);
    fxtest::Held held(shield);
    testing::internal::CaptureStdout();
    shield->Setup(Wearer());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Frame non nulle \n");
    ASSERT_TRUE(shield->IsReady());
    ASSERT_NE(shield->GetShell(), nullptr);
    // The shield and its shell share one frame, so the matrix checked below holds for both.
    EXPECT_EQ(shield->GetFrame(), shield->GetShell()->GetFrame());
    EXPECT_EQ(shield->m_renderPass, 1);
    EXPECT_EQ(shield->GetBoundingSphere()->radius, 2000.0f);
    kit::Clump* model = Wearer()->GetCurrentClump();
    EXPECT_EQ(shield->GetShell()->AtomicCount(), model->AtomicCount());

    const kit::Matrix* m = shield->GetFrame()->GetMatrix();
    // The length of each axis gives the scale whatever the rotation. The offset must stay
    // unscaled: 16.5 times 1.1 would put the shell at -18.15, far outside the tolerance.
    EXPECT_NEAR(kit::V3dLength(m->right), 1.1f, 1e-5f);
    EXPECT_NEAR(kit::V3dLength(m->up), 1.1f, 1e-5f);
    EXPECT_NEAR(kit::V3dLength(m->at), 1.1f, 1e-5f);
    EXPECT_NEAR(m->pos.x, 0.0f, 1e-5f);
    EXPECT_NEAR(m->pos.y, -16.5f, 1e-4f);
    EXPECT_NEAR(m->pos.z, 0.0f, 1e-5f);

    for (int i = 0; i < shield->GetShell()->AtomicCount(); ++i) {
        kit::Geometry* shell = shield->GetShell()->GetAtomic(i)->GetGeometry();
        kit::Geometry* own = model->GetAtomic(i)->GetGeometry();
        ASSERT_TRUE(shell && own);
        // The colour sits in the geometry's materials, so a shared geometry would tint the wearer
        // along with the shell.
        EXPECT_NE(shell, own) << "the shell's geometry is its own";
        for (int k = 0; k < shell->MaterialCount(); ++k) {
            const kit::Rgba c = shell->GetMaterial(k)->GetColor();
            EXPECT_EQ(c.r, 50);
            EXPECT_EQ(c.g, 50);
            EXPECT_EQ(c.b, 255);
            EXPECT_EQ(c.a, 100);
            EXPECT_NE(own->GetMaterial(k)->GetColor().a, 100) << "the wearer keeps its colour";
        }
        // The copied atomics must name the shield as their owner, not the model they were copied
        // from.
        EXPECT_EQ(W3dGetAtomicOwner(shield->GetShell()->GetAtomic(i)), shield);
    }
}

TEST_F(ShieldTest, TheShellsSkinMatricesAreTheWearersOnEveryFrame)
{
    W3dShield* shield = W3dShield::Create();
    ASSERT_NE(shield, nullptr);
    fxtest::Held held(shield);
    testing::internal::CaptureStdout();
    shield->Setup(Wearer());
    testing::internal::GetCapturedStdout();
    kit::Atomic* shellAtomic = SkinnedAtomic(shield->GetShell());
    kit::Atomic* ownAtomic = SkinnedAtomic(Wearer()->GetCurrentClump());
    ASSERT_TRUE(shellAtomic && ownAtomic);
    kit::Skin* shell = kit::AtomicGetSkin(shellAtomic);
    kit::Skin* own = kit::AtomicGetSkin(ownAtomic);
    ASSERT_TRUE(shell && own);
    // Both skins read the same key block, which is why bending one bone below has to move both
    // without another call on the shield.
    EXPECT_EQ(shell->GetKeyBlock(), Wearer()->GetKeyBlock());
    kit::KeyBlock* keys = Wearer()->GetKeyBlock();
    for (float degrees : {0.0f, 25.0f, -60.0f, 90.0f}) {
        SCOPED_TRACE(degrees);
        // A new pose of the wearer's skeleton: one bone bent.
        kit::Key* key = keys->PoseKey(2);
        key->rotation = kit::KeyRotationFromMatrix(kit::MatrixRotationValue({0, 0, 1}, degrees));
        const kit::Matrix* a = shell->CurrentSkinning();
        ASSERT_NE(a, nullptr);
        // Copied before the other skin is asked, so the comparison does not depend on the first
        // pointer still holding the same matrices after the second call.
        std::vector<kit::Matrix> shellMatrices(a, a + shell->BoneCount());
        const kit::Matrix* b = own->CurrentSkinning();
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(shell->BoneCount(), own->BoneCount());
        for (int bone = 0; bone < own->BoneCount(); ++bone) {
            const kit::Matrix& x = shellMatrices[size_t(bone)];
            const kit::Matrix& y = b[bone];
            EXPECT_NEAR(kit::V3dLength(x.right - y.right), 0.0f, 1e-5f) << bone;
            EXPECT_NEAR(kit::V3dLength(x.up - y.up), 0.0f, 1e-5f) << bone;
            EXPECT_NEAR(kit::V3dLength(x.at - y.at), 0.0f, 1e-5f) << bone;
            EXPECT_NEAR(kit::V3dLength(x.pos - y.pos), 0.0f, 1e-5f) << bone;
        }
    }
}

TEST_F(ShieldTest, ANullWearerOrOneWithoutAModelLeavesAnEmptyShieldThatNeverDraws)
{
    W3dShield* shield = W3dShield::Create();
    ASSERT_NE(shield, nullptr);
    fxtest::Held held(shield);
    shield->Setup(nullptr);
    EXPECT_EQ(shield->GetShell(), nullptr);
    EXPECT_EQ(shield->GetFrame(), nullptr);
    EXPECT_FALSE(shield->IsReady());
    shield->SetActive(true);
    // Cleared by hand so that the check after Update() would notice it being raised: being active
    // is not enough without a shell.
    shield->m_visible = 0;
    shield->Update();
    EXPECT_EQ(shield->m_visible, 0);
    shield->Render();  // nothing to draw, and no crash
}

TEST_F(ShieldTest, TwoShieldCommandsGiveTwoShellsAndStopShieldSwitchesOffTheSecond)
{
    // Before any shield, and without a hero: the help.
    EXPECT_EQ(Run("stopshield"), 0);
    EXPECT_EQ(Run("shield"), 0);
    EXPECT_TRUE(Shields().empty());

    // From here on the commands have a hero; SetUp() makes the actor but does not hand it to
    // GrSpy.
    GrSpy::GetInstance()->SetHero(m_hero);
    std::string printed;
    EXPECT_EQ(Run("shield", &printed), 1);
    EXPECT_EQ(printed, "Frame non nulle \n");
    EXPECT_EQ(Run("shield"), 1);
    const std::vector<W3dShield*> shields = Shields();
    ASSERT_EQ(shields.size(), 2u);
    for (W3dShield* shield : shields) {
        EXPECT_TRUE(shield->IsActive());
        EXPECT_TRUE(shield->IsReady());
        // Starting from 0, the 1 read afterwards can only come from Update().
        shield->m_visible = 0;
        shield->Update();
        EXPECT_EQ(shield->m_visible, 1);
    }
    // Last() is the newest shield, and so the one that stopshield switches off.
    EXPECT_EQ(W3dShield::Last(), shields[1]);

    EXPECT_EQ(Run("stopshield"), 1);
    EXPECT_TRUE(shields[0]->IsActive());
    EXPECT_FALSE(shields[1]->IsActive());
    shields[1]->m_visible = 0;
    shields[1]->Update();
    EXPECT_EQ(shields[1]->m_visible, 0);
    EXPECT_EQ(Shields().size(), 2u) << "the switched-off shell stays on the hero";
}

TEST_F(ShieldTest, StopShieldNeverTouchesAShieldThatIsGoneOrOfAFinishedStage)
{
    GrSpy::GetInstance()->SetHero(m_hero);
    ASSERT_EQ(Run("shield"), 1);
    ASSERT_NE(W3dShield::Last(), nullptr);
    // The hero's node drops its children: the shield goes with them.
    m_body->RemoveAllChildren();
    // Last() must turn null when its shield is destroyed, otherwise stopshield would reach into
    // freed memory.
    EXPECT_EQ(W3dShield::Last(), nullptr);
    EXPECT_EQ(Run("stopshield"), 0);

    ASSERT_EQ(Run("shield"), 1);
    // Clearing only forgets the shield. It stays a child of the hero's node and stays active, as
    // the last two checks show, but stopshield no longer finds it.
    KeLastEffect::ClearAll();  // the stage ends
    EXPECT_EQ(W3dShield::Last(), nullptr);
    EXPECT_EQ(Run("stopshield"), 0);
    ASSERT_EQ(Shields().size(), 1u);
    EXPECT_TRUE(Shields()[0]->IsActive());
}

TEST_F(ShieldTest, AHeroWithoutAnAnimatedModelGetsNoShield)
{
    W3dNode* node = skilltest::FrameNode::Create();
    // An actor whose node is a plain frame node, used in place of m_hero to reach the command's
    // refusal with a hero present.
    auto* plain = new skilltest::NodeActor(node);
    BkRefCounted::AddRef(plain);
    GrSpy::GetInstance()->SetHero(plain);
    EXPECT_EQ(Run("shield"), 0);
    EXPECT_TRUE(node->GetChildren().empty());
    EXPECT_EQ(W3dShield::Last(), nullptr);
    // Must come before the release, while the actor is still alive.
    GrSpy::GetInstance()->SetHero(nullptr);
    BkRefCounted::Release(plain);
}

}  // namespace
