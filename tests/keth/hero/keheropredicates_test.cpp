// The hero control predicates: the wanted direction from the arrows and the
// camera, the lock frame, the lock timing, the change-target delay command,
// the situation's persistence and the weapon-name rotation.
#include "hero/keheropredicates.h"
#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"

#include "gamebindings.h"
#include "herorig.h"
#include "skillstandin.h"
#include "storagebytes.h"

#include "bkcommand.h"
#include "bkcontrolermanager.h"
#include "bkgametimer.h"
#include "grdof.h"
#include "grspy.h"
#include "w3dcamera.h"
#include "wrenderer.h"
#include "wscene.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using frontendtest::GameBindings;
using storagetest::Held;

std::string RunLine(const std::string& line)
{
    testing::internal::CaptureStdout();
    BkCommandRegistry::Instance()->ExecuteLine(line.c_str());
    return testing::internal::GetCapturedStdout();
}

using HeroPredicates = herotest::HeroRig;

TEST_F(HeroPredicates, TheArrowsGiveACameraRelativeDirection)
{
    const float h = std::sqrt(0.5f);
    struct Case {
        std::vector<const char*> keys;
        kit::V3d direction;
        float magnitude;
    };
    const Case cases[] = {
        {{}, {0, 0, 0}, 0.0f},
        {{"VK_UP"}, {0, 0, 1}, 0.35f},
        {{"VK_DOWN"}, {0, 0, -1}, 0.35f},
        {{"VK_LEFT"}, {1, 0, 0}, 0.35f},
        {{"VK_RIGHT"}, {-1, 0, 0}, 0.35f},
        {{"VK_UP", "VK_LEFT"}, {h, 0, h}, 0.35f},
        {{"VK_UP", "VK_SHIFT"}, {0, 0, 1}, 1.0f},
        {{"VK_LEFT", "VK_RIGHT"}, {0, 0, 0}, 0.0f},  // they cancel out
        {{"VK_SHIFT"}, {0, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys.size() << " keys, magnitude " << c.magnitude);
        Hold(c.keys);
        Frame(20);
        kit::V3d w{9, 9, 9};
        EXPECT_FLOAT_EQ(KeHeroGetWantedDirection(hero, &w), c.magnitude);
        EXPECT_NEAR(w.x, c.direction.x, 1e-5f);
        EXPECT_NEAR(w.y, c.direction.y, 1e-5f);
        EXPECT_NEAR(w.z, c.direction.z, 1e-5f);
    }
    // Left with right: no direction, hence no turn, although keys are down.
    Hold({"VK_LEFT", "VK_RIGHT"});
    Frame(20);
    EXPECT_NE(KeHeroAnyDirectionPressed(hero), 0);
    EXPECT_EQ(KeHeroWantsToTurn(hero), 0);
    // Back along the facing is a turn; and backward, not forward.
    Hold({"VK_DOWN"});
    Frame(20);
    EXPECT_EQ(KeHeroWantsToTurn(hero), 1);
    EXPECT_EQ(KeHeroWantsBackward(hero), 1);
    EXPECT_EQ(KeHeroWantsForward(hero), 0);
    // Input disabled (the inventory screen): nothing.
    hero->m_inventoryScreenFlag = 0;
    Frame(20);
    kit::V3d w;
    EXPECT_EQ(KeHeroGetWantedDirection(hero, &w), 0.0f);
    EXPECT_EQ(KeHeroAnyDirectionPressed(hero), 0);
    hero->m_inventoryScreenFlag = 1;
}

TEST_F(HeroPredicates, ACameraLookingStraightDownMovesAlongItsUpRow)
{
    // at (0, -1, 0), up (0, 0, 1): the flat at-row is nothing to go by.
    CameraFrame()->Rotate({1, 0, 0}, 90.0f, kit::Combine::Replace);
    const kit::Matrix* m = CameraFrame()->GetLTM();
    ASSERT_NEAR(m->at.y, -1.0f, 1e-5f);
    Hold({"VK_UP"});
    Frame(20);
    kit::V3d w;
    EXPECT_FLOAT_EQ(KeHeroGetWantedDirection(hero, &w), 0.35f);
    EXPECT_NEAR(w.x, m->up.x, 1e-5f);
    EXPECT_NEAR(w.y, m->up.y, 1e-5f);
    EXPECT_NEAR(w.z, m->up.z, 1e-5f);
}

TEST_F(HeroPredicates, TheWantedDirectionIsReadOncePerFrame)
{
    Hold({"VK_UP"});
    Frame(20);
    kit::V3d w;
    EXPECT_FLOAT_EQ(KeHeroGetWantedDirection(hero, &w), 0.35f);
    Hold({"VK_DOWN", "VK_SHIFT"});
    BkControlerManager::Instance()->Update();  // new keys, same game time
    EXPECT_FLOAT_EQ(KeHeroGetWantedDirection(hero, &w), 0.35f);
    EXPECT_NEAR(w.z, 1.0f, 1e-5f);
    Frame(20);
    EXPECT_FLOAT_EQ(KeHeroGetWantedDirection(hero, &w), 1.0f);
    EXPECT_NEAR(w.z, -1.0f, 1e-5f);
}

TEST_F(HeroPredicates, TheLockFrameCutsThePlaneIntoFourSectors)
{
    Held<skilltest::NodeActor> target(Standing({0.0f, 0.0f, 500.0f}));
    hero->SetLockedTarget(BkRef(target.get()));
    struct Case {
        const char* key;
        BkInt32 side, otherSide, away, toward;
    };
    const Case cases[] = {
        {"VK_LEFT", 1, 0, 0, 0},
        {"VK_RIGHT", 0, 1, 0, 0},
        {"VK_UP", 0, 0, 0, 1},
        {"VK_DOWN", 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Hold({c.key});
        Frame(20);
        EXPECT_EQ(KeHeroLockWantsSidePositive(hero), c.side);
        EXPECT_EQ(KeHeroLockWantsSideNegative(hero), c.otherSide);
        EXPECT_EQ(KeHeroLockWantsAway(hero), c.away);
        EXPECT_EQ(KeHeroLockWantsToward(hero), c.toward);
    }
    // Without a target: nothing.
    hero->SetLockedTarget(BkRef());
    Frame(20);
    kit::V3d v{7, 7, 7};
    EXPECT_EQ(KeHeroWantedDirectionToTarget(hero, &v), 0.0f);
    EXPECT_EQ(v.x, 7.0f);
    EXPECT_EQ(KeHeroHasTarget(target.get()), 0);  // not a hero
}

TEST_F(HeroPredicates, AQuickUnlockThenLockRelocksAndAHeldUnlockDropsTheLock)
{
    hero->m_gameWord1 = KE_HERO_POSTURE_AIMING;
    // UNLOCK tapped: the window opens for the 0.2 s delay.
    GameBindings::Press("VK_E");
    Frame(20);
    EXPECT_EQ(KeHeroUnlockRequested(hero), 0);
    GameBindings::Release("VK_E");
    Frame(50);
    EXPECT_EQ(KeHeroUnlockRequested(hero), 0);
    // LOCK 0.1 s after: a relock, not a lock.
    GameBindings::Press("VK_Q");
    Frame(50);
    EXPECT_EQ(KeHeroRelockRequested(hero), 1);
    EXPECT_EQ(KeHeroLockRequested(hero), 0);
    GameBindings::Release("VK_Q");
    // The window is used up: a second LOCK relocks nothing.
    GameBindings::Press("VK_Q");
    Frame(20);
    EXPECT_EQ(KeHeroRelockRequested(hero), 0);
    GameBindings::Release("VK_Q");

    // UNLOCK held: the lock drops once the delay has passed.
    GameBindings::Press("VK_E");
    std::vector<BkInt32> answers;
    for (int frame = 0; frame < 5; ++frame) {
        Frame(50);
        answers.push_back(KeHeroUnlockRequested(hero));
    }
    // Frames at 0, 50, 100, 150 and 200 ms of the hold: not yet (the delay is
    // the float 0.2, a hair over 200 ms at the counter's 1 GHz); one tick
    // short of the delay: not yet; at the delay: yes, once.
    const BkInt64 delay = BkInt64(double(KeHeroGetChangeTargetDelay()) * double(kSecond));
    FrameTicks(delay - 200 * (kSecond / 1000) - 1);
    answers.push_back(KeHeroUnlockRequested(hero));
    FrameTicks(1);
    answers.push_back(KeHeroUnlockRequested(hero));
    Frame(50);
    answers.push_back(KeHeroUnlockRequested(hero));
    EXPECT_EQ(answers, (std::vector<BkInt32>{0, 0, 0, 0, 0, 0, 1, 0}));
    GameBindings::Release("VK_E");
    // Not locked: never an unlock.
    hero->m_gameWord1 = KE_HERO_POSTURE_FREE;
    GameBindings::Press("VK_E");
    for (int frame = 0; frame < 6; ++frame) {
        Frame(50);
        EXPECT_EQ(KeHeroUnlockRequested(hero), 0);
    }
}

TEST_F(HeroPredicates, TheChangeTargetDelayCommand)
{
    struct Case {
        const char* line;
        const char* printed;  // begins with
        float delay;
    };
    const Case cases[] = {
        {"set_change_target_delay 0", "delay negative\nsetting failed\n", 0.2f},
        {"set_change_target_delay -1", "delay negative\nsetting failed\n", 0.2f},
        {"set_change_target_delay", "setting failed\n", 0.2f},
        {"set_change_target_delay 1 2", "setting failed\n", 0.2f},
        {"set_change_target_delay 0.5", "setting successful\n", 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string printed = RunLine(c.line);
        EXPECT_EQ(printed.rfind(c.printed, 0), 0u) << printed;
        EXPECT_FLOAT_EQ(KeHeroGetChangeTargetDelay(), c.delay);
    }
    EXPECT_NE(RunLine("set_change_target_delay").find("delay must be positive"), std::string::npos);
}

// A delay typed far beyond any game's length (accepted: it is positive) makes
// UNLOCK wait for ever; its deadline never wraps round into the past, which
// would drop the lock at the first touch.
TEST_F(HeroPredicates, AHugeChangeTargetDelayNeverDropsTheLockAtOnce)
{
    for (const char* line : {"set_change_target_delay 1e30", "set_change_target_delay 1e18"}) {
        SCOPED_TRACE(line);
        KeHeroResetControlState();
        const std::string printed = RunLine(line);
        EXPECT_EQ(printed.rfind("setting successful\n", 0), 0u) << printed;
        hero->m_gameWord1 = KE_HERO_POSTURE_AIMING;
        GameBindings::Press("VK_E");
        for (int frame = 0; frame < 10; ++frame) {
            Frame(50);
            EXPECT_EQ(KeHeroUnlockRequested(hero), 0) << "frame " << frame;
        }
        GameBindings::Release("VK_E");
        Frame(20);
    }
}

TEST_F(HeroPredicates, ASituationCountsOnceItHasLastedHalfASecond)
{
    hero->m_situation = 2;
    std::vector<BkInt32> seen;
    for (int frame = 0; frame < 8; ++frame) {
        Frame(100);
        seen.push_back(KeHeroGetSituation(hero));
    }
    // Seen anew at 0, then 0.1 s ... 0.5 s old (not above 0.5), then 0.6 s.
    EXPECT_EQ(seen, (std::vector<BkInt32>{0, 0, 0, 0, 0, 0, 2, 2}));
    // Every call ages it: two calls a frame reach it in half the frames.
    hero->m_situation = 1;
    seen.clear();
    for (int frame = 0; frame < 4; ++frame) {
        Frame(100);
        KeHeroGetSituation(hero);
        seen.push_back(KeHeroGetSituation(hero));
    }
    EXPECT_EQ(seen, (std::vector<BkInt32>{0, 0, 0, 1}));
    // A ladder: its end decides which of the two.
    hero->m_situation = KE_SITUATION_LADDER;
    hero->m_ladderAtTop = 1;
    for (int frame = 0; frame < 8; ++frame)
        Frame(100), KeHeroGetSituation(hero);
    EXPECT_EQ(KeHeroAtLadderTop(hero), 1);
    EXPECT_EQ(KeHeroAtLadderBottom(hero), 0);
}

TEST_F(HeroPredicates, TheWeaponNamesTakeTurnsWhileChangeWeaponIsActive)
{
    BkString name = "untouched";
    KeHeroNextWeaponName(&name);
    EXPECT_EQ(name, "untouched");
    std::vector<BkString> names;
    for (int press = 0; press < 3; ++press) {
        GameBindings::Press("VK_C");
        Frame(20);
        KeHeroNextWeaponName(&name);
        names.push_back(name);
        GameBindings::Release("VK_C");
    }
    EXPECT_EQ(names, (std::vector<BkString>{"Skarn", "Vexel", "Skarn"}));
    EXPECT_EQ(KeStateCodeIs4(4), 1);
    EXPECT_EQ(KeStateCodeIs4(3), 0);
    for (BkInt32 code : {2, 3})
        EXPECT_EQ(KeStateCodeNot2Or3(code), 0);
    for (BkInt32 code : {0, 1, 4})
        EXPECT_EQ(KeStateCodeNot2Or3(code), 1);
}

}  // namespace

namespace {

// A ladder in the hero's scene: its node at `base`, its top frame `height`
// above it.
class Ladder {
public:
    Ladder(WScene* scene, const kit::V3d& base, float height) : m_ladder(new GrLadderActor())
    {
        skilltest::FrameNode* node = skilltest::FrameNode::Create();
        node->GetFrame()->Translate(base, kit::Combine::Replace);
        m_top = kit::Frame::Create();
        m_top->Translate({0.0f, height, 0.0f}, kit::Combine::Replace);
        node->GetFrame()->AddChild(m_top);
        m_ladder->SetNode(node);
        scene->GetRootNode()->AddChild(node);
        GrSpy::GetInstance()->AddActor(m_ladder.get());
    }
    ~Ladder()
    {
        GrSpy::GetInstance()->RemoveActor(m_ladder.get());
        if (W3dNode* parent = m_ladder->GetNode()->GetParent())
            parent->RemoveChild(m_ladder->GetNode());
        m_top->Destroy();
    }
    GrLadderActor* get() { return m_ladder.get(); }

private:
    Held<GrLadderActor> m_ladder;
    kit::Frame* m_top = nullptr;  // the frame the node's own frame does not destroy
};

TEST_F(HeroPredicates, TheLadderInReachIsTheLastMatchAndBothEndsMeanTheBottom)
{
    EXPECT_EQ(KeHeroClassifyLadder(hero), 0);
    {
        Ladder near(Scene(), {0.0f, 0.0f, 30.0f}, 300.0f);      // its bottom in reach
        Ladder farther(Scene(), {0.0f, -300.0f, -60.0f}, 300.0f);  // its top in reach
        EXPECT_EQ(KeHeroClassifyLadder(hero), KE_SITUATION_LADDER);
        EXPECT_EQ(hero->m_ladder.Object(), farther.get());
        EXPECT_EQ(hero->m_ladderAtTop, 1);
    }
    {
        Ladder shortOne(Scene(), {0.0f, 0.0f, 40.0f}, 50.0f);  // both ends in reach
        EXPECT_EQ(KeHeroClassifyLadder(hero), KE_SITUATION_LADDER);
        EXPECT_EQ(hero->m_ladder.Object(), shortOne.get());
        EXPECT_EQ(hero->m_ladderAtTop, 0);
        Ladder away(Scene(), {0.0f, 0.0f, 900.0f}, 300.0f);
    }
    EXPECT_EQ(KeHeroClassifyLadder(hero), 0);
    EXPECT_EQ(hero->m_ladder.Object(), nullptr);
}

}  // namespace
