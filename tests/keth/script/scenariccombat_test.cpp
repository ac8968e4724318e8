// The functions of hit points, weapons, the hero's inventory, equipment and
// hand, and the objectives.
#include "scenarictest.h"

#include "script/kescenaric.h"

#include "frontend/kefrontend.h"
#include "hero/keequipment.h"
#include "hud/boardcontrol.h"
#include "hero/vareksolvane.h"

#include "granimactor.h"
#include "grobjective.h"
#include "resourcemanager.h"
#include "resourcetestdouble.h"
#include "scriptedstate.h"
#include "skillstandin.h"
#include "w3danimobject.h"
#include "weaponstandin.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// The cast is a plain actor a, a gun that counts ammunition and a blast that counts explosions.
// The hero is left out until a test calls JoinHero, because the item functions must also be tried
// without one.
struct Combat : ScenaricTest {
    VarekSolvane* hero = nullptr;
    weapontest::RecordingGun* gun = nullptr;
    weapontest::RecordingBlast* blast = nullptr;
    // The process id in the name keeps test processes running at the same time from writing each
    // other's file.
    std::filesystem::path objectiveFile =
        std::filesystem::temp_directory_path() / ("scenaric-objective-" + std::to_string(getpid()) + ".obj");

    void SetUp() override
    {
        ScenaricTest::SetUp();
        Script("a = Actor()\nscenaric.CreateActor(a, actors_type.GrDof, None)\n");
        gun = Join(new weapontest::RecordingGun(), "gun");
        auto* model = static_cast<weapontest::GunModel*>(weapontest::GunModel::Create());
        // The model is loaded before it becomes the gun's node.
        model->LoadResource(nullptr, "GUN_W3DMORPH");
        gun->SetNode(model);
        blast = Join(new weapontest::RecordingBlast(), "blast");
    }
    void TearDown() override
    {
        ScenaricTest::TearDown();
        // Most tests write no objective; removing a file that does not exist is no error.
        std::filesystem::remove(objectiveFile);
    }
    void JoinHero()
    {
        hero = Join(new VarekSolvane(), "hero");
        // Join gives the script the name hero, and this makes him the scheduler's hero. The
        // inventory, equipment and objective calls take no hero argument, so a joined hero alone
        // is not enough for them.
        spy->SetHero(hero);
    }
    // An objective resource of that ID whose file holds the two lines.
    void DescribeObjective(const char* id, const char* title, const char* text)
    {
        std::FILE* f = std::fopen(objectiveFile.c_str(), "wb");
        // A failure here leaves this helper but not the test that called it.
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "%s\n%s\n", title, text);
        std::fclose(f);
        // From here on the ID leads to the file just written. The first line becomes the
        // objective's title, which the completion message shows.
        ResourceManager::Instance()->SetDescription(id, objectiveFile.c_str(), 0);
    }
};

}  // namespace

TEST_F(Combat, HitPointsAreClampedToTheMaximum)
{
    Script("scenaric.SetMaxHitPoints(a, 100)\nscenaric.SetHitPoints(a, 1000)\n");
    // 1000 was asked for and the maximum of 100 is what is stored.
    EXPECT_EQ(Repr("scenaric.GetHitPoints(a)"), "100");
    Script("scenaric.SetHitPoints(a, 40)\n");
    EXPECT_EQ(Repr("(scenaric.GetHitPoints(a), scenaric.GetMaxHitPoints(a))"), "(40, 100)");
    // Setting the maximum also sets the hit points. They go from 40 up to 50, which clamping alone
    // would not do, as 40 is already below the new maximum.
    Script("scenaric.SetMaxHitPoints(a, 50)\n");  // both
    EXPECT_EQ(Repr("(scenaric.GetHitPoints(a), scenaric.GetMaxHitPoints(a))"), "(50, 50)");
    // None has a message of its own, apart from the one for a value that is no actor.
    EXPECT_EQ(ErrorOf("scenaric.GetHitPoints(None)"), "TypeError: Actor is None");
    EXPECT_EQ(ErrorOf("scenaric.GetHitPoints(3)"), "TypeError: Actor is invalid");
}

TEST_F(Combat, AmmunitionBelongsToShootingWeaponsOnly)
{
    EXPECT_EQ(Repr("scenaric.GetNumAmmo(gun)"), "100");
    // The 7 is set first so that the ignored -1 has something to leave in place.
    Script("scenaric.SetNumAmmo(gun, 7)\nscenaric.SetNumAmmo(gun, -1)\n");  // a negative count is ignored
    EXPECT_EQ(gun->GetAmmunition(), 7);
    // Zero is the lowest count accepted.
    Script("scenaric.SetNumAmmo(gun, 0)\n");
    EXPECT_EQ(gun->GetAmmunition(), 0);
    // blast is a weapon without ammunition and a is no weapon at all; GetNumAmmo refuses both with
    // the same message.
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"scenaric.GetNumAmmo(a)", "TypeError: GetNumAmmo failed"},
        {"scenaric.GetNumAmmo(blast)", "TypeError: GetNumAmmo failed"},
        {"scenaric.SetNumAmmo(Actor(), 3)", "TypeError: SetNumAmmo failed"},  // an empty link
        {"scenaric.Shoot(a, 1.0, 2.0)", "TypeError: An invalid weapon try to shoot"},
        {"scenaric.Shoot(5, 1.0, 2.0)", "TypeError: An invalid weapon try to shoot"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.call), c.error) << c.call;
}

TEST_F(Combat, ShootFiresEachWeaponKindItsOwnWay)
{
    Script("scenaric.Shoot(blast, 10.0, 300.0)\n");
    EXPECT_EQ(blast->explosions, 1);
    Script("scenaric.Shoot(gun, 10.0, 0.0)\n");
    // One shot costs one round: 100 at the start, 99 now.
    EXPECT_EQ(gun->GetAmmunition(), 99);
}

TEST_F(Combat, WithoutAHeroTheItemFunctionsDoNothing)
{
    // Without a hero these calls return None and raise nothing, even for IDs and names that stand
    // for nothing here.
    for (const char* call : {"scenaric.AddToInventory(a, 'ID_KEY_W3DOBJECT')", "scenaric.RemoveFromInventory('ID_KEY')",
                             "scenaric.AddToEquipment(gun, 'PISTOL', 'ICON_TEX')", "scenaric.RemoveFromEquipment('PISTOL')",
                             "scenaric.AddObjective('ANY_OBJ')", "scenaric.SetObjectiveComplete('ANY_OBJ')",
                             "scenaric.SetObjectivesTitle('Mission')", "scenaric.LogMessage('hello')",
                             "scenaric.SetBoarcontrolTimerValue(30.0)", "scenaric.SetBoarcontrolTimerBlink(1)"})
        EXPECT_EQ(Repr(call), "None") << call;
    // The two questions answer 0 instead of None.
    EXPECT_EQ(Repr("scenaric.IsItemInInventory('ID_KEY_W3DOBJECT')"), "0");
    EXPECT_EQ(Repr("scenaric.IsItemInEquipment('PISTOL')"), "0");
}

TEST_F(Combat, TheInventoryTakesItemsByName)
{
    JoinHero();
    // The actor may be None. Entries go by name, so this second call adds to the first entry and
    // the size below is 1, not 2.
    Script("scenaric.AddToInventory(a, 'ID_KEY_W3DOBJECT')\nscenaric.AddToInventory(None, 'ID_KEY_W3DOBJECT')\n");
    EXPECT_EQ(Repr("scenaric.IsItemInInventory('ID_KEY_W3DOBJECT')"), "1");
    EXPECT_EQ(hero->GetInventory()->Entries().size(), 1u);  // merged by name
    Script("scenaric.RemoveFromInventory('ID_KEY_W3DOBJECT')\n");
    EXPECT_EQ(Repr("scenaric.IsItemInInventory('ID_KEY_W3DOBJECT')"), "0");
    // Removing a name that is not there is no error.
    EXPECT_EQ(Repr("scenaric.RemoveFromInventory('NOTHING')"), "None");
}

TEST_F(Combat, TheHeldItemIsPutAwayBeforeItsRemoval)
{
    JoinHero();
    Script("scenaric.AddToEquipment(gun, 'PISTOL', 'ICON_TEX')\n");
    EXPECT_EQ(Repr("scenaric.IsItemInEquipment('PISTOL')"), "1");
    // The hand is filled separately: being in the equipment does not put the gun there.
    Script("scenaric.SetObjectInHand(hero, gun)\n");
    EXPECT_EQ(hero->GetObjectInHand(), gun);
    Script("scenaric.RemoveFromEquipment('KNIFE')\n");  // another name: the hand keeps the gun
    EXPECT_EQ(hero->GetObjectInHand(), gun);
    // Now the name is that of the held gun, so one call clears both the hand and the equipment
    // entry. Clearing the entry alone would leave the hero holding an item he no longer has.
    Script("scenaric.RemoveFromEquipment('PISTOL')\n");
    EXPECT_EQ(hero->GetObjectInHand(), nullptr);
    EXPECT_EQ(Repr("scenaric.IsItemInEquipment('PISTOL')"), "0");
    // None empties the hand.
    Script("scenaric.SetObjectInHand(hero, gun)\nscenaric.SetObjectInHand(hero, None)\n");
    EXPECT_EQ(hero->GetObjectInHand(), nullptr);
    // A holder that is not animated, or not an actor at all.
    for (const char* call : {"scenaric.SetObjectInHand(a, gun)", "scenaric.SetObjectInHand(3, None)"})
        EXPECT_EQ(ErrorOf(call), "TypeError: SetObjectInHand : trouble when attach object") << call;
    // Here the holder is good and the object is not, so the message is the general one about
    // actors.
    EXPECT_EQ(ErrorOf("scenaric.SetObjectInHand(hero, 3)"), "TypeError: Actor is invalid");
}

TEST_F(Combat, ObjectivesAreAddedOnceAndCompletedWithALine)
{
    JoinHero();
    DescribeObjective("TEST_KEY_OBJ", "Find the key", "It opens the cellar.");
    // The second ID has no description. It is passed over without an error, and the list holds one
    // objective.
    Script("scenaric.AddObjective('TEST_KEY_OBJ')\nscenaric.AddObjective('NO_SUCH_OBJ')\n");
    ASSERT_EQ(hero->GetObjectives()->Objectives().size(), 1u);
    // Adding a listed objective is an error, unlike adding an unknown one.
    EXPECT_EQ(ErrorOf("scenaric.AddObjective('TEST_KEY_OBJ')"), "TypeError: AddObjective failed");
    EXPECT_EQ(hero->GetObjectives()->Objectives().size(), 1u);
    std::string out = CaptureOut([] { Script("scenaric.SetObjectiveComplete('TEST_KEY_OBJ')\n"); });
    // The text is the title from the first line of the file, between the prefix and DONE; the
    // second line is not printed.
    EXPECT_EQ(out, "Msg : Find the key DONE.\n");
    // A completed objective stays listed, complete: the objectives board
    // shows it greyed. Before, it left the list and the board.
    GrObjective* done = hero->GetObjectives()->Find("TEST_KEY_OBJ");
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->GetState(), GrObjective::kComplete);
    EXPECT_EQ(hero->GetObjectives()->IsComplete("TEST_KEY_OBJ"), 1);
    // Completing it again, or what is not listed, prints nothing and is no
    // error.
    for (const char* line : {"scenaric.SetObjectiveComplete('TEST_KEY_OBJ')\n",
                             "scenaric.SetObjectiveComplete('NO_SUCH_OBJ')\n"}) {
        out = CaptureOut([line] { Script(line); });
        // An empty capture shows that the completion message belongs to the change to complete,
        // not to the call.
        EXPECT_EQ(out, "") << line;
    }
    EXPECT_EQ(hero->GetObjectives()->Objectives().size(), 1u);
}

namespace {

// Objectives, and other resources, that count how many of them are alive.
int g_counted = 0;
// Shares its counter with CountedRoot, so one number covers both kinds and a leak of either shows
// in it.
struct CountedObjective : GrObjective {
    CountedObjective() { ++g_counted; }
    ~CountedObjective() override { --g_counted; }
};
struct CountedRoot : BkRoot {
    CountedRoot() { ++g_counted; }
    ~CountedRoot() override { --g_counted; }
};

}  // namespace

// An objective the call does not list (already listed, or a resource of
// another kind under the ID) is not kept alive by anything: it goes.
TEST_F(Combat, ObjectivesNotAddedAreNotKept)
{
    // While this is registered, an ID ending in OBJ is loaded as a CountedObjective, and the
    // second line does the same for the other ending.
    bktest::ScopedResourceType objectives{"OBJ", []() -> BkRoot* { return new CountedObjective(); }};
    bktest::ScopedResourceType others{"TSTCOUNTED", []() -> BkRoot* { return new CountedRoot(); }};
    JoinHero();
    DescribeObjective("TEST_KEY_OBJ", "Find the key", "It opens the cellar.");
    Script("scenaric.AddObjective('TEST_KEY_OBJ')\n");
    ASSERT_EQ(hero->GetObjectives()->Objectives().size(), 1u);
    // The one alive is the listed one, held by the hero's list.
    EXPECT_EQ(g_counted, 1);
    EXPECT_EQ(ErrorOf("scenaric.AddObjective('TEST_KEY_OBJ')"), "TypeError: AddObjective failed");
    // Whatever the refused call loaded is gone again; a count of 2 would mean a leaked duplicate.
    EXPECT_EQ(g_counted, 1);
    // The resource is a BkRoot and no GrObjective, so it is not listed. Unlike a duplicate this is
    // no error, and the count must still return to 1.
    EXPECT_EQ(Repr("scenaric.AddObjective('_TSTCOUNTED')"), "None");
    EXPECT_EQ(g_counted, 1);
    EXPECT_EQ(hero->GetObjectives()->Objectives().size(), 1u);
}

TEST_F(Combat, TheCodeStateIsACodePanelsAndZeroForAnyOtherActor)
{
    Script("panel = Actor()\nscenaric.CreateActor(panel, actors_type.KeCodePanelActor, None)\n");
    EXPECT_EQ(Repr("scenaric.GetCodeState(panel)"), "-1");  // no code entered yet
    // So 0 does not tell a script that the actor is a panel; a fresh panel answers -1.
    EXPECT_EQ(Repr("scenaric.GetCodeState(a)"), "0");
    EXPECT_EQ(ErrorOf("scenaric.GetCodeState(7)"), "TypeError: Actor is invalid");
}

TEST_F(Combat, TheLogAndTheTimerGoToTheInGameHud)
{
    JoinHero();
    // The board belongs to the frontend's single instance and outlives this test, hence the
    // clearing at the end.
    BoardControl& board = KeFrontend::Instance()->m_boardControl;
    auto* hud = new frontendtest::RecordingInGameTheme();
    // The test's own hold on the theme, which keeps it readable whatever the board does with its
    // own.
    BkRefCounted::AddRef(hud);
    ASSERT_EQ(board.AddTheme(1, hud), 1);
    board.PushTheme(1);
    DescribeObjective("TEST_KEY_OBJ", "Find the key", "It opens the cellar.");
    // The capture only keeps the printed message out of the test's output; the theme's record is
    // what is checked.
    CaptureOut([] {
        Script("scenaric.AddObjective('TEST_KEY_OBJ')\nscenaric.SetObjectiveComplete('TEST_KEY_OBJ')\n"
               "scenaric.LogMessage('door open')\nscenaric.SetBoarcontrolTimerValue(90.5)\n");
    });
    // Adding the objective writes no line: one comes from the completion and one from LogMessage.
    ASSERT_EQ(hud->lines.size(), 2u);
    // The HUD gets the line without the prefix that the printed form has.
    EXPECT_EQ(hud->lines[0], "Find the key DONE.");
    EXPECT_EQ(hud->lines[1], "door open");
    EXPECT_FLOAT_EQ(hud->timer, 90.5f);
    // Only 1 starts the blinking; any other value stops it.
    struct Case {
        int flag;
        BkInt32 blink;
    } cases[] = {{1, 1}, {2, 0}, {1, 1}, {0, 0}, {-1, 0}};
    // The cases build on each other: the second 1 starts the blinking again, so that the 0 after
    // it has something to stop.
    for (const Case& c : cases) {
        Script(("scenaric.SetBoarcontrolTimerBlink(" + std::to_string(c.flag) + ")\n").c_str());
        EXPECT_EQ(hud->blink, c.blink) << c.flag;
    }
    // The board lets go of the theme first, then the test gives back its own hold.
    board.ClearThemes();
    BkRefCounted::Release(hud);
}
