// The inventory, objectives and equipment screen states.
#include "stage/gamestate_inventory.h"
#include "stage/gamestate_objectives.h"

#include "headlessrenderer.h"
#include "herostandin.h"
#include "skillstandin.h"

#include "bkref.h"
#include "grinventory.h"
#include "grinventoryitem.h"
#include "grspy.h"
#include "w3dcamera.h"
#include "wrenderer.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A minimal actor around a new frame node, so that each inventory item has a model node that the
// screen can move between parents.
class Prop : public skilltest::NodeActor {
public:
    Prop() : skilltest::NodeActor(skilltest::FrameNode::Create()) {}
};

// A hero with three items and the stage's camera current.
class InventoryScreen : public frontendtest::HeadlessRenderer {
protected:
    // Item i, nodes[i] and parents[i] are filled in the same pass, so one index always speaks of
    // the same prop; the checks after Quit depend on that.
    void SetUp() override
    {
        frontendtest::HeadlessRenderer::SetUp();
        hero = new stagetest::StandInHero();
        BkRefCounted::AddRef(hero);
        GrSpy::GetInstance()->SetHero(hero);
        for (int i = 0; i < 3; ++i) {
            auto* prop = new Prop();
            BkRefCounted::AddRef(prop);
            auto* item = new GrInventoryItem(prop, "ITEM" + std::to_string(i));
            BkRefCounted::AddRef(item);
            hero->GetInventory()->Add(item);
            // The local reference goes once the inventory has the item; the prop's goes at the end
            // of the pass, after its node has been hung under the holder.
            BkRefCounted::Release(item);
            // The model hangs in the stage (under a node of its own).
            W3dNode* holder = skilltest::FrameNode::Create();
            BkRefCounted::AddRef(holder);
            holder->AddChild(prop->GetNode());
            holders.push_back(holder);
            // Plain pointers without a reference of their own, unlike the holders.
            nodes.push_back(prop->GetNode());
            parents.push_back(holder);
            BkRefCounted::Release(prop);
        }
        stageCamera = W3dCamera::Create(WRenderer::Get()->GetViewport(), kit::Rgba{0, 0, 0, 255});
        BkRefCounted::AddRef(stageCamera);
        // Has to be current before a state's Init, since the test expects Quit to bring this same
        // camera back.
        WRenderer::Get()->SetCurrentCamera(BkRef(stageCamera));
    }
    void TearDown() override
    {
        // The renderer and the spy let go of the camera and the hero before the fixture drops its
        // own references to them.
        WRenderer::Get()->SetCurrentCamera(BkRef());
        BkRefCounted::Release(stageCamera);
        GrSpy::GetInstance()->SetHero(nullptr);
        BkRefCounted::Release(hero);
        for (W3dNode* holder : holders)
            BkRefCounted::Release(holder);
        frontendtest::HeadlessRenderer::TearDown();
    }
    static BkRoot* CurrentCamera() { return WRenderer::Get()->GetCurrentCamera().Object(); }

    stagetest::StandInHero* hero = nullptr;
    W3dCamera* stageCamera = nullptr;
    std::vector<W3dNode*> nodes;
    std::vector<W3dNode*> parents;
    std::vector<W3dNode*> holders;  // one reference each
};

// Runs one state through Init, two Updates, Quit and the final Release, comparing the nodes'
// parent, visibility flag and matrix while the screen is up and again after Quit.
TEST_F(InventoryScreen, ShowsTheItemsTurningAndGivesEverythingBack)
{
    auto* state = new GameState_Inventory();
    BkRefCounted::AddRef(state);
    // Google Test allows one stdout capture at a time, so each one is read back before the next
    // begins.
    testing::internal::CaptureStdout();
    ASSERT_EQ(state->Init(), 1);
    const std::string init = testing::internal::GetCapturedStdout();
    EXPECT_NE(init.find(" INVENTORY INIT !\n"), std::string::npos);

    ASSERT_NE(state->GetScene(), nullptr);
    W3dNode* root = state->GetScene()->GetRootNode();
    ASSERT_NE(state->GetCamera(), nullptr);
    EXPECT_EQ(CurrentCamera(), state->GetCamera());
    EXPECT_EQ(state->GetCamera()->GetClearColour().r, 255);
    EXPECT_EQ(state->GetCamera()->GetClearColour().g, 0);
    EXPECT_EQ(state->GetCamera()->GetParent(), root);
    ASSERT_EQ(state->GetCamera()->GetChildren().size(), 1u);  // the spot light
    for (W3dNode* node : nodes) {
        EXPECT_EQ(node->GetParent(), root);
        EXPECT_EQ(node->m_alwaysVisible, 1);
        // Init sets the models 100 units down the z axis; after Quit z is expected to be 0 again.
        EXPECT_NEAR(node->GetFrame()->GetMatrix()->pos.z, -100.0f, 1e-4f);
    }

    testing::internal::CaptureStdout();
    state->Update();
    state->Update();
    EXPECT_NE(testing::internal::GetCapturedStdout().find(" INVENTORY UPDATE !\n"), std::string::npos);
    // Five degrees a frame about the model's own vertical axis.
    const kit::Matrix* turned = nodes[0]->GetFrame()->GetMatrix();
    // Two updates of 5 degrees make 10. The right vector goes from (1, 0, 0) to about (0.985, 0,
    // -0.174), whose atan2(z, x) is -10 degrees.
    EXPECT_NEAR(std::atan2(turned->right.z, turned->right.x) * 180.0 / M_PI, -10.0, 1e-3);

    testing::internal::CaptureStdout();
    EXPECT_EQ(state->Quit(), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(" INVENTORY QUIT !\n"), std::string::npos);
    EXPECT_EQ(CurrentCamera(), stageCamera);
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i]->GetParent(), parents[i]);
        EXPECT_EQ(nodes[i]->m_alwaysVisible, 0);
        EXPECT_NEAR(nodes[i]->GetFrame()->GetMatrix()->pos.z, 0.0f, 1e-4f);
        // A leftover turn of 10 degrees would give 0.985 here, far outside the tolerance, so this
        // proves the rotation is undone too.
        EXPECT_NEAR(nodes[i]->GetFrame()->GetMatrix()->right.x, 1.0f, 1e-5f);
    }
    EXPECT_EQ(state->GetScene(), nullptr);
    testing::internal::CaptureStdout();
    // Drops the test's reference inside the capture, because the destruction message is printed
    // during this call.
    BkRefCounted::Release(state);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(" INVENTORY DESTROYED !\n"), std::string::npos);
}

// A plain TEST without the fixture: these two states go through their whole life with no renderer,
// hero or camera set up here.
TEST(PrintingStates, ObjectivesAndEquipmentOnlyPrint)
{
    struct Case {
        GameState* state;
        // Compared with the printed text letter for letter, so the spelling has to match the
        // state's output.
        const char* tag;
    } cases[] = {{new GameState_Objectives(), "OBJECTIVES"}, {new GameState_Equipment(), "EQUIPEMENT"}};
    for (const Case& c : cases) {
        BkRefCounted::AddRef(c.state);
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.state->Init(), 1);
        EXPECT_EQ(c.state->Update(), 1);
        EXPECT_EQ(c.state->Quit(), 1);
        // Read before the Release below, which destroys the state.
        EXPECT_EQ(c.state->m_active, 0);  // the base Init did not run
        BkRefCounted::Release(c.state);
        const std::string printed = testing::internal::GetCapturedStdout();
        // Builds, for example, " OBJECTIVES INIT !\n" and looks for it anywhere in the output; the
        // order of the messages is not checked.
        for (const char* what : {" INIT !\n", " UPDATE !\n", " QUIT !\n", " DESTROYED !\n"})
            EXPECT_NE(printed.find(std::string(" ") + c.tag + what), std::string::npos) << c.tag << what;
    }
}

}  // namespace
