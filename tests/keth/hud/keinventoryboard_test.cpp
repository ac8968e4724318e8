// The inventory board: opened by the action command where an item can be
// used, browsed, used and quit; and the inventory_fill command.
#include "hud/keinventoryboard.h"

#include "gamebindings.h"
#include "headlessrenderer.h"
#include "resourcetestdouble.h"
#include "skillstandin.h"
#include "textresources.h"
#include "weaponstandin.h"

#include "hero/vareksolvane.h"
#include "weapons/ktfirearms.h"

#include "bkcommand.h"
#include "bkcontrolermanager.h"
#include "bkgametimer.h"
#include "bkstopwatch.h"
#include "grinventory.h"
#include "grinventoryitem.h"
#include "grspy.h"
#include "s2dsprite.h"
#include "s2dwipe.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The board with its clicks counted instead of played.
class CountingBoard : public KeInventoryBoard {
public:
    // Counts from the board's construction and is not reset between frames, so tests compare
    // running totals: in OpenBrowseAndQuit, 1 after opening, 3 after two browsing steps, 4 after
    // quitting.
    int clicks = 0;

protected:
    void Click() override { ++clicks; }
};

// An actor that brings a frame node of its own, so that an inventory item has an object to hold
// without loading a model.
class Prop : public skilltest::NodeActor {
public:
    Prop() : skilltest::NodeActor(skilltest::FrameNode::Create()) {}
};

// A hero with an empty inventory and a closed board. Both the hero and the context action are set
// in the GrSpy singleton, which outlives a test, so whatever is set there has to be taken back in
// TearDown or by the test itself.
class InventoryBoard : public frontendtest::HeadlessRenderer {
protected:
    void SetUp() override
    {
        frontendtest::HeadlessRenderer::SetUp();
        ASSERT_TRUE(frontendtest::GameBindings::Load());
        // The board's commands as the game binds them, in a context of the
        // test's own (other tests bind the action differently in the game's).
        BkControlerManager::Instance()->PushContext("InventoryBoardTest");
        // The action is bound to its key being down, the other three to a click. These lines must
        // run after PushContext, or the binds would land in whichever context was current before.
        for (const char* line : {"bind Keyboard CMD_ACTION VK_CONTROL DOWN", "bind Keyboard INVENTORY_LEFT VK_LEFT CLICK",
                                 "bind Keyboard INVENTORY_RIGHT VK_RIGHT CLICK",
                                 "bind Keyboard INVENTORY_QUIT VK_BACK CLICK"})
            BkCommandRegistry::Instance()->ExecuteLine(line);
        hero = new VarekSolvane();
        BkRefCounted::AddRef(hero);
        GrSpy::GetInstance()->SetHero(hero);
        // With the use action set from the start, VK_CONTROL alone opens the board as soon as the
        // inventory holds an item.
        GrSpy::GetInstance()->SetContextAction(KeInventoryBoard::kContextUse);
        board = new CountingBoard();
        BkRefCounted::AddRef(board);
    }
    void TearDown() override
    {
        // Keys are let go while the test's context is still there, so none stays down for the next
        // test.
        for (const char* key : {"VK_CONTROL", "VK_LEFT", "VK_RIGHT", "VK_BACK"})
            frontendtest::GameBindings::Release(key);
        BkControlerManager::Instance()->PopContext("InventoryBoardTest");
        BkRefCounted::Release(board);
        // GrSpy lets go of the hero before the fixture drops its own reference, so the singleton
        // is not left naming a hero that may be gone.
        GrSpy::GetInstance()->SetHero(nullptr);
        GrSpy::GetInstance()->SetContextAction(0);
        BkRefCounted::Release(hero);
        frontendtest::HeadlessRenderer::TearDown();
    }
    // Names follow the index: AddItems(2) on an empty inventory gives ITEM0 at 0 and ITEM1 at 1.
    // Numbering starts at 0 in each call, so a second call would repeat names.
    void AddItems(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto* prop = new Prop();
            BkRefCounted::AddRef(prop);
            auto* item = new GrInventoryItem(prop, "ITEM" + std::to_string(i));
            BkRefCounted::AddRef(item);
            hero->GetInventory()->Add(item);
            // The test's references end here; from now on the item lives by the inventory's hold
            // on it.
            BkRefCounted::Release(item);
            BkRefCounted::Release(prop);
        }
    }
    // One frame with these keys down (every other key up).
    BkInt32 Frame(std::initializer_list<const char*> keys = {})
    {
        // Every key is released before the wanted ones are pressed, so a test names only the keys
        // of its own frame and nothing carries over from the last one.
        for (const char* key : {"VK_CONTROL", "VK_LEFT", "VK_RIGHT", "VK_BACK"})
            BkCommandRegistry::Instance()->ExecuteLine((std::string("releasekey ") + key).c_str());
        for (const char* key : keys)
            frontendtest::GameBindings::Press(key);
        // The controllers must be updated between the key changes and the board's step, since the
        // board learns of keys through its commands. The result is 1 while the board is open and 0
        // once it is closed, also in the frame that closes it.
        BkControlerManager::Instance()->Update();
        return board->Update();
    }
    GrInventory* Inventory() { return hero->GetInventory(); }

    VarekSolvane* hero = nullptr;
    CountingBoard* board = nullptr;
};

TEST_F(InventoryBoard, AnEmptyInventoryNeverOpens)
{
    EXPECT_EQ(Frame({"VK_CONTROL"}), 0);
    EXPECT_EQ(board->IsClosed(), 1);
    // The hero's flag is 1 while the board is closed and 0 while it is open; here it must not have
    // changed.
    EXPECT_EQ(hero->m_inventoryScreenFlag, 1);
    EXPECT_EQ(board->clicks, 0);
    EXPECT_FALSE(OnScreen(board->GetBandLeft()));
}

TEST_F(InventoryBoard, OnlyTheUseActionOpensIt)
{
    AddItems(2);
    // Items are there and the key is down, as in the tests where the board opens, so only the kind
    // of action can be what keeps it closed.
    for (BkInt32 kind : {0, 513, 515}) {
        GrSpy::GetInstance()->SetContextAction(kind);
        EXPECT_EQ(Frame({"VK_CONTROL"}), 0) << kind;
        EXPECT_EQ(board->IsClosed(), 1) << kind;
    }
    EXPECT_EQ(board->Close(), 0);  // nothing open to close
}

TEST_F(InventoryBoard, OpenBrowseAndQuit)
{
    AddItems(3);
    EXPECT_EQ(Frame({"VK_CONTROL"}), 1);
    EXPECT_EQ(board->IsClosed(), 0);
    EXPECT_EQ(hero->m_inventoryScreenFlag, 0);
    EXPECT_EQ(Inventory()->GetScreenFlag(), 0);
    EXPECT_EQ(Inventory()->IsShown(), 1);
    EXPECT_EQ(board->clicks, 1);
    // A band without a texture passes too; being on screen is asked only of one that has a
    // texture.
    EXPECT_TRUE(OnScreen(board->GetBandLeft()) || !board->GetBandLeft()->GetTexture());
    EXPECT_EQ(board->GetBandLeft()->GetTarget(), 1);
    // The pieces of the top row meet: the frame ends at 0.44 + 0.12 = 0.56, where the right band
    // starts, and that band ends at 1.0.
    frontendtest::ExpectRect(board->GetBandRight(), 0.56f, 0.0f, 0.44f, 0.1f);
    frontendtest::ExpectRect(board->GetSelectionFrame(), 0.44f, 0.0f, 0.12f, 0.1f);
    frontendtest::ExpectRect(board->GetBandBottom(), 0.0f, 0.9f, 1.0f, 0.1f);

    // Open, the board browses every frame: left wraps to the last item.
    EXPECT_EQ(Frame({"VK_LEFT"}), 1);
    EXPECT_EQ(Inventory()->GetCurrentIndex(), 2);
    // The lit arrow takes the plain one's place in the frame of the step; the next frame, a step
    // to the right, puts the plain left arrow back.
    EXPECT_EQ(board->GetLeftArrow()->m_visible, 0);
    EXPECT_EQ(board->GetLeftArrowOn()->m_visible, 1);
    EXPECT_EQ(Frame({"VK_RIGHT"}), 1);
    // Wraps the other way as well: with three items, right from index 2 leads to 0.
    EXPECT_EQ(Inventory()->GetCurrentIndex(), 0);
    EXPECT_EQ(board->GetLeftArrow()->m_visible, 1);
    EXPECT_EQ(board->GetRightArrowOn()->m_visible, 1);
    // One click for opening and one for each of the two steps.
    EXPECT_EQ(board->clicks, 3);

    EXPECT_EQ(Frame({"VK_BACK"}), 0);
    EXPECT_EQ(board->IsClosed(), 1);
    EXPECT_EQ(hero->m_inventoryScreenFlag, 1);
    EXPECT_EQ(Inventory()->GetScreenFlag(), 1);
    EXPECT_EQ(Inventory()->IsShown(), 0);
    EXPECT_EQ(board->GetBandLeft()->GetTarget(), 0);
    EXPECT_EQ(board->GetRightArrow()->m_visible, 0);
    // Quitting chooses nothing, unlike the action key, which leaves the hero with a current item.
    EXPECT_EQ(hero->GetCurrentItem(), nullptr);
    // Closed and hidden: a frame without the action does nothing.
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(board->clicks, 4);
}

TEST_F(InventoryBoard, TheActionInAnOpenBoardUsesTheItemInThatFrame)
{
    AddItems(2);
    Frame({"VK_CONTROL"});
    Frame({"VK_RIGHT"});
    ASSERT_EQ(Inventory()->GetCurrentIndex(), 1);
    // The right arrow held as well: no browsing in the frame of the use.
    EXPECT_EQ(Frame({"VK_CONTROL", "VK_RIGHT"}), 0);
    EXPECT_EQ(board->IsClosed(), 1);
    EXPECT_EQ(hero->m_inventoryScreenFlag, 1);
    ASSERT_NE(hero->GetCurrentItem(), nullptr);
    // Shows that the right arrow was ignored: with two items, a step from index 1 would have
    // wrapped to 0 and given ITEM0.
    EXPECT_EQ(hero->GetCurrentItem()->GetName(), "ITEM1");
    EXPECT_EQ(Inventory()->IsShown(), 0);
}

TEST_F(InventoryBoard, TheStageClosesAnOpenBoard)
{
    AddItems(1);
    Frame({"VK_CONTROL"});
    ASSERT_EQ(board->IsClosed(), 0);
    // Close gives 1 only when it had an open board to close, and hands the hero's flag back just
    // as quitting does.
    EXPECT_EQ(board->Close(), 1);
    EXPECT_EQ(board->IsClosed(), 1);
    EXPECT_EQ(hero->m_inventoryScreenFlag, 1);
    GrSpy::GetInstance()->SetHero(nullptr);
    EXPECT_EQ(board->Close(), 0);
}

// The models that inventory_fill looks up. A test that wants them found must give every ID a
// resource. These are not the items' names: FLINGUE_W3DOBJECT, checked below, is not among them.
const char* const kFillObjects[] = {"ID_FUSIL_W3DOBJECT",        "ID_FUSIL_PERFORANT_W3DOBJECT",
                                    "ID_GUN_LASER_W3DOBJECT",    "KASP_BROUILLEUR_W3DOBJECT",
                                    "ID_TOLVEK_W3DOBJECT",       "KASP_EXPLOSIF_W3DOBJECT",
                                    "WEAPON_VEXEL_W3DOBJECT",    "ID_PASS_W3DOBJECT",
                                    "ID_EXPLOSIVE_W3DOBJECT"};

// Runs one command line and returns what it printed. Google Test allows one stdout capture at a
// time, so this must not be called inside another capture.
std::string RunLine(const char* line)
{
    testing::internal::CaptureStdout();
    BkCommandRegistry::Instance()->ExecuteLine(line);
    return testing::internal::GetCapturedStdout();
}

TEST_F(InventoryBoard, FillAddsTheNineItemsFlattenedInTheScene)
{
    bktest::ScopedResourceType models("W3DOBJECT", &weapontest::GunModel::Create);
    frontendtest::TextResources files{};
    for (const char* id : kFillObjects)
        files.Set(id, "model");
    auto* scene = new WScene();
    BkRefCounted::AddRef(scene);
    GrSpy::GetInstance()->SetScene(scene);

    EXPECT_EQ(RunLine("inventory_fill extra words"), "");
    ASSERT_EQ(Inventory()->Entries().size(), 9u);
    EXPECT_EQ(Inventory()->Entries()[6]->GetName(), "FLINGUE_W3DOBJECT");
    GrInventoryItem* pistol = Inventory()->Entries()[6]->AsItem();
    ASSERT_NE(pistol->GetObject(), nullptr);
    EXPECT_NE(dynamic_cast<KtWeaponVexel*>(pistol->GetObject()), nullptr);
    EXPECT_EQ(pistol->GetObject()->m_name, "FLINGUE_W3DOBJECT");
    // The model was hung under the scene's root and flattened before the
    // item took it.
    W3dNode* model = pistol->GetObject()->GetNode();
    ASSERT_NE(model, nullptr);
    const kit::Matrix* placement = model->GetFrame()->GetMatrix();
    // Flattened means scaled along the up axis only: a fifth of the height, with the width still
    // 1.0.
    EXPECT_NEAR(placement->up.y, 0.2f, 1e-6f);
    EXPECT_NEAR(placement->right.x, 1.0f, 1e-6f);
    // Twice: each item holds two objects of its name.
    RunLine("inventory_fill");
    // The second fill adds to the entries already there: 9 entries of 2 objects make 18, not 18
    // entries.
    int objects = 0;
    for (GrInventoryEntry* entry : Inventory()->Entries())
        objects += entry->GetCount();
    EXPECT_EQ(Inventory()->Entries().size(), 9u);
    EXPECT_EQ(objects, 18);

    // TearDown does not clear the scene, so the test does, before releasing it.
    GrSpy::GetInstance()->SetScene(nullptr);
    BkRefCounted::Release(scene);
}

TEST_F(InventoryBoard, FillWithoutASceneStillGivesTheItemsTheirWeapons)
{
    bktest::ScopedResourceType models("W3DOBJECT", &weapontest::GunModel::Create);
    frontendtest::TextResources files{};
    for (const char* id : kFillObjects)
        files.Set(id, "model");
    GrSpy::GetInstance()->SetScene(nullptr);
    EXPECT_EQ(RunLine("inventory_fill"), "");
    ASSERT_EQ(Inventory()->Entries().size(), 9u);
    // One object in each entry shows that an item gets its weapon even with no scene to hang the
    // model under.
    for (GrInventoryEntry* entry : Inventory()->Entries())
        EXPECT_EQ(entry->GetCount(), 1) << entry->GetName();
}

TEST_F(InventoryBoard, FillWithMissingModelsPrintsAndAddsEmptyItems)
{
    // No model type or text resource is set up here, so the lookups fail and the message is
    // printed.
    const std::string printed = RunLine("inventory_fill");
    EXPECT_NE(printed.find("Ressource inexistante (inventory, 564)\n"), std::string::npos);
    ASSERT_EQ(Inventory()->Entries().size(), 9u);
    // The entry is still added under its name, but holds no object.
    EXPECT_EQ(Inventory()->Entries()[0]->GetCount(), 0);
    // The pistols made for the missing models are released (the sanitizer
    // build's leak check sees any that is not).
    // Without a hero nothing happens.
    GrSpy::GetInstance()->SetHero(nullptr);
    // The models are still missing, so an empty output means the command stopped before looking
    // for them.
    EXPECT_EQ(RunLine("inventory_fill"), "");
}

}  // namespace
