// The walker of the first sample level: the level's walk.ini run through the
// level viewer's code on the headless device, the walker driven by the AI
// scheduler frame after frame. It goes round its loop point after point,
// its collision volume never touching the level (walls, crates, floor), its
// feet on the ground, sliding along the building's corner that the loop cuts
// and round the crates; a way point inside a crate is skipped with a line,
// and a walker that cannot reach any point stops with one.
#include "firstlevel.h"
#include "levelview.h"
#include "walker.h"

#include "bkcommand.h"
#include "grastarpathfinder.h"
#include "grbodysweep.h"
#include "grcontactmove.h"
#include "grspy.h"
#include "rdanimcontroller.h"
#include "rdvocabulary.h"
#include "resourcemanager.h"
#include "w3dnode.h"
#include "wcollision.h"
#include "wcollisionset.h"
#include "wscene.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr float kFrame = 0.05f;  // seconds of game time a frame

class WalkerLoop : public FirstLevelTest {
protected:

    // Runs console lines; what they printed.
    static std::string Commands(const std::vector<std::string>& lines)
    {
        testing::internal::CaptureStdout();
        for (const std::string& line : lines)
            BkCommandRegistry::Instance()->ExecuteLine(line.c_str());
        return testing::internal::GetCapturedStdout();
    }

    // Frames of the viewer (clock, scheduler, render); `each` after every
    // one. What was printed meanwhile.
    std::string Run(int frames, const std::function<void(levelview::Walker*)>& each = nullptr)
    {
        testing::internal::CaptureStdout();
        for (int i = 0; i < frames && !HasFatalFailure(); ++i) {
            m_viewer.Advance(kFrame);
            m_viewer.Frame();
            if (each)
                each(levelview::GetWalker());
        }
        return testing::internal::GetCapturedStdout();
    }

    // The walker's collision volume against the level: nothing touched but
    // ground bearing it (a step's edge, the foot of a slope: the contact moves
    // let a body brush those, docs/actors.md).
    static bool TouchesLevel(levelview::Walker* walker)
    {
        return GrIsMoveBlocked(walker, kit::V3d{0.0f, 0.0f, 0.0f}, 1.0f) != 0;
    }

    // The sample character walking at `speed`.
    static levelview::WalkerSettings SampleSettings(float speed)
    {
        levelview::WalkerSettings settings;
        settings.object = "ID_VAREK_PRS";
        settings.walkAnimation = "ID_VAREK_USTR_STATIC_WALK_ANM";
        settings.standAnimation = "ID_VAREK_USTR_STAND_ANM";
        settings.speed = speed;
        return settings;
    }
    // A started walker of the sample character at 150 cm/s (one reference,
    // the caller's), standing at (x, z).
    static levelview::Walker* NewWalker(float x, float z)
    {
        auto* walker = new levelview::Walker();
        BkRefCounted::AddRef(walker);
        std::string error;
        EXPECT_TRUE(walker->Start(SampleSettings(150.0f), &error)) << error;
        kit::V3d p{x, 0.0f, z};
        walker->SetPosition(&p);
        return walker;
    }
    static void DropWalker(levelview::Walker* walker)
    {
        walker->Stop();
        BkRefCounted::Release(walker);
    }

    // Seeded points of the courtyard's floor (not the platform, the ramp,
    // the steps, the low block or the building) where the walker standing
    // touches nothing; the first places him. A point is on the floor where
    // nothing stands over it below a man's height: deep inside the platform
    // his volume touches none of its faces either. Given zones, the points
    // lie in them and the first is clear of the walkers placed before.
    static std::vector<kit::V3d> SeededPoints(std::mt19937& random, levelview::Walker* walker, int count,
                                              const GrAStarPathfinder* zones)
    {
        std::vector<kit::V3d> points;
        while (points.size() < size_t(count)) {
            kit::V3d p{float(100 + random() % 1800), 0.0f, float(100 + random() % 1400)};
            if (p.x > 900.0f && p.z > 800.0f)
                continue;
            walker->SetPosition(&p);
            kit::V3d at;
            walker->GetPosition(&at);
            float over = 0.0f;
            WScene* scene = walker->GetNode()->GetScene();
            if (scene && W3dGetGroundHeightCached(scene, {at.x, 250.0f, at.z}, 0.0f, -250.0f, &over, nullptr,
                                                  nullptr, true) &&
                over > 2.0f)
                continue;
            if (std::fabs(at.y) < 2.0f && (!zones || zones->IsPointInBase(at)) && !TouchesLevel(walker) &&
                (!zones || !points.empty() || !GrIsBlockedByActor(walker)))
                points.push_back(at);
        }
        return points;
    }

    // A started walker round a loop of `count` seeded points (SeededPoints),
    // following the paths of `zones` when given; its points in *points.
    static levelview::Walker* SeededWalker(std::mt19937& random, int count, GrAStarPathfinder* zones,
                                           std::vector<kit::V3d>* points)
    {
        levelview::Walker* walker = NewWalker(1000.0f, 460.0f);
        *points = SeededPoints(random, walker, count, zones);
        for (const kit::V3d& p : *points)
            walker->AddPoint(p.x, p.z);
        walker->SetPathFinder(zones);
        return walker;
    }
};

TEST_F(WalkerLoop, TheSampleWalkerGoesRoundItsLoopClearOfWallsAndCratesOnTheGround)
{
    std::string out;
    testing::internal::CaptureStdout();
    const bool ran = m_viewer.RunLevelCommands("walk.ini");
    out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ran);
    levelview::Walker* walker = levelview::GetWalker();
    ASSERT_NE(walker, nullptr) << out;
    const std::vector<kit::V3d> points = walker->GetPoints();
    ASSERT_EQ(points.size(), 6u);
    // The walker's node is in the viewer's scene, the scheduler runs it.
    EXPECT_EQ(walker->GetNode()->GetScene(), GrSpy::GetInstance()->GetScene());
    EXPECT_EQ(walker->m_inActiveList, 1);

    // The leg to point 3 cuts the building's south-east corner (990, 890):
    // its straight line passes well inside the walker's radius of it.
    const kit::V3d c = points[2], d = points[3];
    const float len = std::hypot(d.x - c.x, d.z - c.z);
    const float cross = std::fabs((d.x - c.x) * (890.0f - c.z) - (d.z - c.z) * (990.0f - c.x)) / len;
    EXPECT_LT(cross, 60.0f);

    std::vector<size_t> reached;
    std::vector<size_t> bentWhenReached;
    int moving = 0, walkingWhileMoving = 0;
    kit::V3d last;
    walker->GetPosition(&last);
    RdAnimController* controller = walker->GetAnimController();
    const std::string walkAnimation = walker->GetSettings().walkAnimation;
    // Two rounds and more, of about 15 seconds each.
    out = Run(700, [&](levelview::Walker* w) {
        ASSERT_NE(w, nullptr);
        kit::V3d here;
        w->GetPosition(&here);
        // Upright whatever its turns.
        ASSERT_GT(w->GetNode()->GetFrame()->GetLTM()->up.y, 0.9999f) << "at " << here.x << ", " << here.z;
        ASSERT_FALSE(TouchesLevel(w)) << "at " << here.x << ", " << here.z;
        float ground = 0.0f;
        ASSERT_TRUE(w->GetGroundHeight(here, &ground, 0.0f)) << here.x << ", " << here.z;
        EXPECT_NEAR(here.y, ground, 0.01f);
        EXPECT_LT(std::fabs(here.y), 2.0f) << "the loop stays on the courtyard's floor";
        if (w->GetReached() > reached.size()) {
            reached.push_back(w->GetLastReached());
            bentWhenReached.push_back(w->GetStats().bent);
        }
        if (std::hypot(here.x - last.x, here.z - last.z) > 0.5f) {
            ++moving;
            walkingWhileMoving += controller->GetChannelIdByName(walkAnimation, RD_BODY_PART_ALL) != 0;
        }
        last = here;
    });
    EXPECT_EQ(walker->GetSkipped(), 0u) << out;
    EXPECT_EQ(out.find("walker:"), std::string::npos) << out;
    // Every point in turn, round and round.
    ASSERT_GE(reached.size(), 10u);
    for (size_t i = 0; i < reached.size(); ++i)
        EXPECT_EQ(reached[i], (i + 1) % points.size()) << i;
    // The corner bent its steps along the wall instead of stopping them:
    // the leg from point 2 to point 3, in the first round.
    EXPECT_GT(bentWhenReached[2], bentWhenReached[1]);
    EXPECT_GT(walker->GetStats().bent, 0u);
    EXPECT_GT(moving, 500);
    EXPECT_EQ(walkingWhileMoving, moving);
}

TEST_F(WalkerLoop, AWayPointInsideACrateIsSkippedWithALineAndTheLoopGoesOn)
{
    const std::string set = Commands({"walker ID_VAREK_PRS ID_VAREK_USTR_STATIC_WALK_ANM ID_VAREK_USTR_STAND_ANM 150",
                                      "walkerpoint 1000 460", "walkerpoint 760 560", "walkerpoint 1300 460"});
    levelview::Walker* walker = levelview::GetWalker();
    ASSERT_NE(walker, nullptr) << set;
    std::vector<size_t> reached;
    const std::string out = Run(300, [&](levelview::Walker* w) {
        ASSERT_FALSE(TouchesLevel(w));
        if (w->GetReached() > reached.size())
            reached.push_back(w->GetLastReached());
    });
    EXPECT_NE(out.find("walker: way point 1 (760, 560) cannot be reached from ("), std::string::npos) << out;
    EXPECT_GE(walker->GetSkipped(), 1u);
    EXPECT_FALSE(walker->IsStopped());
    // After the skip, the next points are reached as ever.
    ASSERT_GE(reached.size(), 2u) << out;
    EXPECT_EQ(reached[0], 2u);
    EXPECT_EQ(reached[1], 0u);
}

// 100 m a second, 5 m a frame: the stride goes in short steps, so the
// building's 20 cm wall (west of its entrance) stops him instead of being
// stepped over.
TEST_F(WalkerLoop, AFastWalkerStopsAtAWallRatherThanSteppingThroughIt)
{
    Commands({"walker ID_VAREK_PRS ID_VAREK_USTR_STATIC_WALK_ANM ID_VAREK_USTR_STAND_ANM 10000", "walkerpoint 1500 700",
              "walkerpoint 1500 1200"});
    ASSERT_NE(levelview::GetWalker(), nullptr);
    float northmost = 0.0f;
    const std::string out = Run(40, [&](levelview::Walker* w) {
        kit::V3d here;
        w->GetPosition(&here);
        northmost = std::fmax(northmost, here.z);
        ASSERT_FALSE(TouchesLevel(w)) << here.x << ", " << here.z;
    });
    // Stopped touching the wall's face (z 890), short of it by its body's
    // width.
    GrCapsule body;
    ASSERT_TRUE(GrGetBody(levelview::GetWalker()->GetNode(), &body));
    EXPECT_NEAR(northmost, 890.0f - body.radius, 0.5f);
    EXPECT_NE(out.find("walker: way point 1 (1500, 1200) cannot be reached"), std::string::npos) << out;
}

// A walker given a speed the commands would refuse (no end to it) still
// takes one frame's stride of at most the walk's top speed, in bounded steps,
// and stays where numbers are.
TEST_F(WalkerLoop, AnEndlessSpeedStillStridesAtMostTheTopSpeedAFrame)
{
    auto* walker = new levelview::Walker();
    BkRefCounted::AddRef(walker);
    std::string error;
    ASSERT_TRUE(walker->Start(SampleSettings(INFINITY), &error)) << error;
    walker->AddPoint(1500.0f, 700.0f);
    walker->AddPoint(1500.0f, 1e9f);  // north, far beyond the building's wall (west of its entrance)
    constexpr float kShortFrame = 0.01f;
    const float most = levelview::WalkToPointSkill::kMaxSpeed * kShortFrame + 0.5f;
    kit::V3d last;
    walker->GetPosition(&last);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 30; ++i) {
        m_viewer.Advance(kShortFrame);
        kit::V3d here;
        walker->GetPosition(&here);
        ASSERT_TRUE(std::isfinite(here.x) && std::isfinite(here.z));
        // The first frame's stride is over the skill clock's delta before
        // the short frames (a sixtieth of a second).
        EXPECT_LE(std::hypot(here.x - last.x, here.z - last.z), i == 0 ? most * 2.0f : most) << "frame " << i;
        EXPECT_FALSE(TouchesLevel(walker)) << here.x << ", " << here.z;
        last = here;
    }
    testing::internal::GetCapturedStdout();
    // It walked, up to the wall's face (z 890).
    GrCapsule body;
    ASSERT_TRUE(GrGetBody(walker->GetNode(), &body));
    EXPECT_NEAR(last.z, 890.0f - body.radius, 0.5f);
    EXPECT_LE(walker->GetStats().steps, size_t(30 * (most / levelview::WalkToPointSkill::kMaxStep + 1)));
    walker->Stop();
    BkRefCounted::Release(walker);
}

// Way points as far out as a float goes: the walker heads for them in
// numbers, and a walker placed out there stays in numbers too.
TEST_F(WalkerLoop, WayPointsAtTheEndsOfTheFloatsKeepTheWalkerInNumbers)
{
    Commands({"walker ID_VAREK_PRS ID_VAREK_USTR_STATIC_WALK_ANM ID_VAREK_USTR_STAND_ANM 10000", "walkerpoint 1000 460",
              "walkerpoint -3e38 3e38", "walkerpoint 3e38 -3e38"});
    levelview::Walker* walker = levelview::GetWalker();
    ASSERT_NE(walker, nullptr);
    Run(120, [&](levelview::Walker* w) {
        kit::V3d here;
        w->GetPosition(&here);
        ASSERT_TRUE(std::isfinite(here.x) && std::isfinite(here.y) && std::isfinite(here.z));
    });
    EXPECT_GE(walker->GetSkipped(), 1u);
    Commands({"walker ID_VAREK_PRS ID_VAREK_USTR_STATIC_WALK_ANM ID_VAREK_USTR_STAND_ANM 10000",
              "walkerpoint 3e38 -3e38", "walkerpoint -3e38 3e38"});
    walker = levelview::GetWalker();
    ASSERT_NE(walker, nullptr);
    Run(60, [&](levelview::Walker* w) {
        kit::V3d here;
        w->GetPosition(&here);
        ASSERT_TRUE(std::isfinite(here.x) && std::isfinite(here.y) && std::isfinite(here.z));
    });
}

// A walker that could reach no point of its loop waits, then tries the loop
// again. Before, it stopped for good, standing in any other character's way
// for ever.
TEST_F(WalkerLoop, AWalkerThatCanReachNoPointWaitsWithALineThenTriesAgain)
{
    Commands({"walker ID_VAREK_PRS ID_VAREK_USTR_STATIC_WALK_ANM ID_VAREK_USTR_STAND_ANM 150", "walkerpoint 1000 460",
              "walkerpoint 1300 460", "walkerpoint 1270 790"});
    levelview::Walker* walker = levelview::GetWalker();
    ASSERT_NE(walker, nullptr);
    // Put on the top of the rock pillar by the free-standing wall (35 by 35,
    // 3 m up): no ground within its reach round it, so no step gets off.
    // (Pushed into a corner, where its volume overlaps both walls, it walks
    // out along them.)
    kit::V3d top{167.5f, 300.0f, 347.5f};
    walker->SetPosition(&top);
    // Where it stands when it gives a point up: on the pillar's top.
    auto onTheTop = [](const std::string& out) {
        static const std::regex skipped("cannot be reached from \\(([-0-9.]+), ([-0-9.]+)\\); skipped");
        int count = 0;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), skipped); it != std::sregex_iterator(); ++it) {
            const float x = std::stof((*it)[1]), z = std::stof((*it)[2]);
            EXPECT_TRUE(x >= 150.0f && x <= 185.0f && z >= 330.0f && z <= 365.0f) << (*it)[0];
            ++count;
        }
        return count;
    };
    std::string out;
    for (int i = 0; i < 400 && !walker->IsWaiting(); ++i)
        out += Run(1);
    ASSERT_TRUE(walker->IsWaiting()) << out;
    EXPECT_FALSE(walker->IsStopped());
    EXPECT_EQ(walker->GetSkipped(), 3u) << out;
    EXPECT_EQ(onTheTop(out), 3) << out;
    EXPECT_NE(out.find("walker: no way point of the loop can be reached; the walker waits 5 s and tries again\n"),
              std::string::npos)
        << out;
    // Standing while it waits: no further line, and back to the stand
    // animation.
    out = Run(int(levelview::Walker::kRetrySeconds / kFrame) - 10);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(walker->IsWaiting());
    RdAnimController* controller = walker->GetAnimController();
    EXPECT_NE(controller->GetChannelIdByName("ID_VAREK_USTR_STAND_ANM", RD_BODY_PART_ALL), 0);
    // The wait over, it tries the loop again.
    out = Run(60);
    EXPECT_GT(onTheTop(out), 0) << out;
    EXPECT_GT(walker->GetSkipped(), 3u);
    // A new point ends a wait at once.
    for (int i = 0; i < 400 && !walker->IsWaiting(); ++i)
        Run(1);
    ASSERT_TRUE(walker->IsWaiting());
    Commands({"walkerpoint 600 300"});
    EXPECT_FALSE(walker->IsWaiting());
    out = Run(40);
    EXPECT_GT(onTheTop(out), 0) << out;
}

// A straight leg from the courtyard's west to the strip north-east of the
// platform goes up the platform's steps and onto its top, from whose edges
// no straight leg leads down: every leg from there fails, and the walker
// walks back the way it came to the point it last reached, with a line,
// then leaves that leg out and goes on round the rest of its loop. Before,
// it stood on the platform's edge for good.
TEST_F(WalkerLoop, AWalkerStrandedOnThePlatformWalksBackTheWayItCame)
{
    Commands({"walker ID_VAREK_PRS ID_VAREK_USTR_STATIC_WALK_ANM ID_VAREK_USTR_STAND_ANM 150", "walkerpoint 1349 275",
              "walkerpoint 125 1458", "walkerpoint 1145 428"});
    levelview::Walker* walker = levelview::GetWalker();
    ASSERT_NE(walker, nullptr);
    float highest = 0.0f;
    const std::string out = Run(2400, [&](levelview::Walker* w) {
        kit::V3d p;
        w->GetPosition(&p);
        highest = std::max(highest, p.y);
    });
    EXPECT_GT(highest, 190.0f) << "the leg went up onto the platform";
    EXPECT_NE(out.find("walker: no way point of the loop can be reached; the walker walks back the way it came to way "
                       "point 0\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(walker->GetStats().wayBacks, 1u) << out;
    // Back on the floor, on round the points it reaches.
    kit::V3d here;
    walker->GetPosition(&here);
    EXPECT_LT(here.y, 2.0f);
    EXPECT_LT(walker->GetSecondsSinceReached(), 30.0f);
    EXPECT_GE(walker->GetReached(), 4u) << out;
}

// Two walkers walking at each other along one line, each to where the other
// starts: each steps aside to its own hand and both get there. Before, both
// stood until their legs failed, turned back, and met again at the next try.
// (The line keeps clear of the stone pillar in the courtyard's west.)
TEST_F(WalkerLoop, TwoWalkersMeetingHeadOnPassEachOther)
{
    levelview::Walker* west = NewWalker(1000.0f, 650.0f);
    levelview::Walker* east = NewWalker(1600.0f, 650.0f);
    west->AddPoint(1000.0f, 650.0f);
    west->AddPoint(1600.0f, 650.0f);
    east->AddPoint(1600.0f, 650.0f);
    east->AddPoint(1000.0f, 650.0f);
    bool westThere = false, eastThere = false;
    const std::string out = Run(400, [&](levelview::Walker*) {
        westThere |= west->GetReached() > 0 && west->GetLastReached() == 1;
        eastThere |= east->GetReached() > 0 && east->GetLastReached() == 1;
        ASSERT_FALSE(GrIsBlockedByActor(west));
        ASSERT_FALSE(TouchesLevel(west));
        ASSERT_FALSE(TouchesLevel(east));
    });
    EXPECT_TRUE(westThere) << out;
    EXPECT_TRUE(eastThere) << out;
    EXPECT_GT(west->GetStats().sidesteps + east->GetStats().sidesteps, 0u);
    DropWalker(west);
    DropWalker(east);
}

// A walker standing where another's way point lies (its volume over the
// point) holds the other off a little short of it: the other counts the
// point reached where the taker stops it, rather than giving it up, and its
// loop goes on. Before, it stood by the point, every step refused, gave the
// leg up after the stall limit and reached no point again while the taker
// stood. A table of places of the taker round the point, the walker coming
// from the east.
TEST_F(WalkerLoop, AWalkerHeldOffItsPointByOneStandingOnItCountsThePointReached)
{
    const kit::V3d from{1000.0f, 0.0f, 650.0f}, point{1300.0f, 0.0f, 650.0f};
    const struct {
        float dx, dz;  // the taker's place from the point
    } cases[] = {{0.0f, 0.0f}, {91.0f, 140.0f}, {60.0f, -120.0f}, {140.0f, 0.0f}};
    for (const auto& c : cases) {
        levelview::Walker* taker = NewWalker(point.x + c.dx, point.z + c.dz);
        taker->AddPoint(point.x + c.dx, point.z + c.dz);  // one point: it stands
        levelview::Walker* walker = NewWalker(from.x, from.z);
        walker->AddPoint(from.x, from.z);
        walker->AddPoint(point.x, point.z);
        bool there = false;
        const std::string out =
            Run(200, [&](levelview::Walker*) { there |= walker->GetReached() > 0 && walker->GetLastReached() == 1; });
        EXPECT_TRUE(there) << "taker at " << c.dx << ", " << c.dz << "\n" << out;
        EXPECT_EQ(walker->GetSkipped(), 0u) << "taker at " << c.dx << ", " << c.dz << "\n" << out;
        EXPECT_FALSE(GrIsBlockedByActor(walker)) << "taker at " << c.dx << ", " << c.dz;
        DropWalker(walker);
        DropWalker(taker);
    }
}

// The corridor between the ramp and the crate stack, which the level's
// paths take from the south of the courtyard to the steps, lets a walker
// through both ways. Before, the lamp post stood in it: with the walker's
// radius of 86 it left 160 cm to the ramp and 80 to the crates, both too
// narrow, and every leg through it failed against the post.
TEST_F(WalkerLoop, AWalkerPassesBetweenTheRampAndTheCrateStack)
{
    levelview::Walker* walker = NewWalker(540.0f, 450.0f);
    walker->AddPoint(540.0f, 450.0f);
    walker->AddPoint(540.0f, 850.0f);
    int touching = 0;
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 200; ++frame) {  // 10 s: about four legs of 2.7 s
        m_viewer.Advance(0.05f);
        touching += TouchesLevel(walker);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GE(walker->GetReached(), 2u) << out;
    EXPECT_EQ(walker->GetSkipped(), 0u) << out;
    EXPECT_EQ(touching, 0);
    DropWalker(walker);
}

TEST_F(WalkerLoop, TheCommandsRefuseBadInputWithALine)
{
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"walkerpoint 1 2", "walker: no walker (the command walker makes one)\n"},
        {"walker ID_VAREK_PRS ID_VAREK_USTR_STATIC_WALK_ANM ID_VAREK_USTR_STAND_ANM 0",
         "walker: the speed must be a number above 0 and at most 10000\n"},
        {"walker ID_VAREK_PRS ID_VAREK_USTR_STATIC_WALK_ANM ID_VAREK_USTR_STAND_ANM nan",
         "walker: the speed must be a number above 0 and at most 10000\n"},
        {"walker ID_NOBODY_PRS ID_VAREK_USTR_STATIC_WALK_ANM ID_VAREK_USTR_STAND_ANM 150",
         "walker: unable to load the animated object ID_NOBODY_PRS\n"},
        {"walker ID_VAREK_PRS ID_VAREK_USTR_STATIC_WALK_ANM ID_NO_STAND_ANM 150",
         "walker: unable to play the animation ID_NO_STAND_ANM on ID_VAREK_PRS\n"},
    };
    for (const auto& c : cases) {
        const std::string out = Commands({c.line});
        EXPECT_NE(out.find(c.says), std::string::npos) << c.line << "\n" << out;
        EXPECT_EQ(levelview::GetWalker(), nullptr) << c.line;
    }
    // A good walker, then a bad point: the walker stays, without the point.
    Commands({"walker ID_VAREK_PRS ID_VAREK_USTR_STATIC_WALK_ANM ID_VAREK_USTR_STAND_ANM 150"});
    ASSERT_NE(levelview::GetWalker(), nullptr);
    EXPECT_NE(Commands({"walkerpoint 1e40 5"}).find("walker: a way point needs two numbers, x and z\n"),
              std::string::npos);
    EXPECT_NE(Commands({"walkerpoint 3x 5"}).find("walker: a way point needs two numbers, x and z\n"),
              std::string::npos);
    EXPECT_TRUE(levelview::GetWalker()->GetPoints().empty());
    // A new walker that cannot start leaves the one there was.
    levelview::Walker* before = levelview::GetWalker();
    Commands({"walkerpoint 1000 460"});
    EXPECT_NE(Commands({"walker ID_NOBODY_PRS ID_VAREK_USTR_STATIC_WALK_ANM ID_VAREK_USTR_STAND_ANM 150"})
                  .find("walker: unable to load the animated object ID_NOBODY_PRS\n"),
              std::string::npos);
    ASSERT_EQ(levelview::GetWalker(), before);
    EXPECT_EQ(before->GetPoints().size(), 1u);
    EXPECT_EQ(before->m_inActiveList, 1);
    // Without a level, no walker.
    m_viewer.Close();
    EXPECT_EQ(levelview::GetWalker(), nullptr);
    EXPECT_NE(Commands({"walker ID_VAREK_PRS ID_VAREK_USTR_STATIC_WALK_ANM ID_VAREK_USTR_STAND_ANM 150"})
                  .find("walker: no level is loaded\n"),
              std::string::npos);
}

// The grass bed south-west of the pillars is a slab 1 cm high lying on the
// courtyard's floor: its underside is level with the floor. A walker standing
// at its foot takes steps every way: the ground under a step is a surface
// facing up, never the slab's underside (before, the ground probe met the
// underside, too steep to stand on, and refused every step there).
TEST_F(WalkerLoop, AWalkerOnTheSlabOfTheGrassBedStepsEveryWay)
{
    for (const kit::V3d at : {kit::V3d{1687.71f, 0.0f, 439.572f}, kit::V3d{1600.24f, 0.0f, 424.265f}}) {
        levelview::Walker* walker = NewWalker(at.x, at.z);
        for (int k = 0; k < 8; ++k) {
            const float a = float(k) * 0.785398f;
            kit::V3d step{7.5f * std::cos(a), 0.0f, 7.5f * std::sin(a)};
            EXPECT_EQ(GrComputeContactMove(walker, &step, 150.0f), 1) << at.x << ", " << at.z << " way " << k;
            EXPECT_GT(std::hypot(step.x, step.z), 7.0f) << at.x << ", " << at.z << " way " << k;
        }
        DropWalker(walker);
    }
}

// A step bent along a wall keeps clear of other characters: here the step
// into the east wall, its body 1 from the wall, goes up to the wall and along
// it, never towards a character whose body (his parts, as drawn) stands just
// clear of his on the other side.
TEST_F(WalkerLoop, AStepBentAlongAWallKeepsClearOfOtherCharacters)
{
    GrCapsule body;
    levelview::Walker* walker = NewWalker(0.0f, 700.0f);
    ASSERT_TRUE(GrGetBody(walker->GetNode(), &body));
    const float x0 = body.radius + 1.0f;
    kit::V3d start{x0, 0.0f, 700.0f};
    walker->SetPosition(&start);
    levelview::Walker* other = NewWalker(x0 + 172.05f, 700.0f);
    WCollisionSet* bodies[2] = {&walker->GetNode()->GetCollisionSet(), &other->GetNode()->GetCollisionSet()};
    // The other brought up (in tenths) to where the two bodies meet, then a
    // tenth back: just clear.
    float gap = 172.05f;
    auto placeOther = [&](float x) {
        kit::V3d p{x0 + x, 0.0f, 700.0f};
        other->SetPosition(&p);
    };
    while (gap > 0.0f && !W3dCollideSetLeaves(bodies[0], bodies[1]))
        placeOther(gap -= 0.1f);
    ASSERT_GT(gap, 0.0f);
    placeOther(gap + 0.1f);
    ASSERT_FALSE(W3dCollideSetLeaves(bodies[0], bodies[1]));
    kit::V3d step{-20.0f, 0.0f, 5.0f};
    GrComputeContactMove(walker, &step, 150.0f);
    kit::V3d here;
    walker->GetPosition(&here);
    here = here + step;
    walker->SetPosition(&here);
    EXPECT_FALSE(W3dCollideSetLeaves(bodies[0], bodies[1])) << "step " << step.x << ", " << step.z;
    // Without the other character the same step slides along the wall.
    DropWalker(other);
    walker->SetPosition(&start);
    kit::V3d alone{-20.0f, 0.0f, 5.0f};
    EXPECT_EQ(GrComputeContactMove(walker, &alone, 150.0f), 1);
    EXPECT_NEAR(alone.x, -1.0f, 0.1f);
    EXPECT_NEAR(alone.z, 5.0f, 0.01f);
    DropWalker(walker);
}

// Twenty walkers, one after the other, each round a loop of four seeded way
// points of the courtyard's floor for 20,000 frames of 0.05 s (about 17
// minutes of game time), headless and without drawing: each reaches a way
// point at least once every 30 s and never ends a frame inside the level's
// volumes. The walk goes straight at its point: concave places (the crate
// stack, the pillars' and the building's corners, the low block) may stop a
// leg, never the walker. A straight leg may take a walker up the platform's
// steps onto its top, from where no straight leg leads down: it walks back
// the way it came, once, and leaves that leg out; the way up, the legs tried
// on the top and the way back take it at most 60 s. Before, walker 12 went
// up the steps on its way to its first point and stood on the platform's
// edge for the rest of the run (968 s without a way point).
TEST_F(WalkerLoop, TwentyWalkersBetweenSeededWayPointsKeepReachingThemAndStayClear)
{
    constexpr int kWalkers = 20;
    constexpr int kPointsEach = 4;
    constexpr int kFrames = 20000;
    constexpr float kStep = 0.05f;
    constexpr float kLongestWait = 30.0f;
    constexpr float kLongestWaitWalkingBack = 60.0f;
    std::mt19937 random(2026);
    for (int w = 0; w < kWalkers; ++w) {
        std::vector<kit::V3d> points;
        levelview::Walker* walker = SeededWalker(random, kPointsEach, nullptr, &points);
        size_t reached = 0;
        float lastReach = 0.0f, longestWait = 0.0f;
        kit::V3d waitedAt = points[0], touchedAt{};
        int touching = 0;
        testing::internal::CaptureStdout();
        for (int frame = 1; frame <= kFrames; ++frame) {
            m_viewer.Advance(kStep);
            const float now = float(frame) * kStep;
            if (walker->GetReached() != reached) {
                reached = walker->GetReached();
                lastReach = now;
            }
            if (now - lastReach > longestWait) {
                longestWait = now - lastReach;
                walker->GetPosition(&waitedAt);
            }
            if (TouchesLevel(walker) && touching++ == 0)
                walker->GetPosition(&touchedAt);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        const size_t wayBacks = walker->GetStats().wayBacks;
        EXPECT_LE(wayBacks, 1u) << "walker " << w;
        EXPECT_LE(longestWait, wayBacks ? kLongestWaitWalkingBack : kLongestWait)
            << "walker " << w << " waited at " << waitedAt.x << ", " << waitedAt.y << ", " << waitedAt.z << "\n"
            << out.substr(0, 2000);
        EXPECT_FALSE(walker->IsStopped()) << "walker " << w;
        EXPECT_EQ(touching, 0) << "walker " << w << " touched the level at " << touchedAt.x << ", " << touchedAt.z;
        DropWalker(walker);
    }
}

// The sample level's path finder, held by the caller (one reference).
GrAStarPathfinder* LevelPathFinder()
{
    auto* finder = BkCast<GrAStarPathfinder>(ResourceManager::Instance()->GetLoadedResource("MISSION01_IN_GRASTAR"));
    if (finder)
        BkRefCounted::AddRef(finder);
    return finder;
}

// The zones of the courtyard and of the building (its entrance, its rooms and
// the inner door between them; not the sand field) hold only places where
// the sample character stands on the floor clear of the level, edges and
// corners included, every 10 cm; all of them lead to one another; the dust
// patch east of the ramp, which no walk on the floor reaches, is in none.
// Before, the zones kept 30 cm from the walls where the character needs 88:
// straightened paths ran along walls, round corners and between the crate
// stack and the low block where he does not fit, and a walker whose way
// point lay in the dust patch could never reach it; the building's doorways
// were narrower than the character, and their zones and the rooms' ran up to
// the walls.
TEST_F(WalkerLoop, TheCourtyardZonesHoldOnlyPlacesWhereTheWalkerStandsClear)
{
    GrAStarPathfinder* finder = LevelPathFinder();
    ASSERT_NE(finder, nullptr);
    levelview::Walker* walker = NewWalker(1000.0f, 460.0f);
    const auto inCourtyard = [](const GrAStarPathfinder::Zone& z) {
        return z.xMin >= -100 && z.xMax <= 2100 && z.zMin >= -100 && z.zMax <= 1700;
    };
    // The building's floor stands 4 above the courtyard's.
    const auto floorAt = [](const kit::V3d& p) {
        return p.x >= 1000.0f && p.x <= 1900.0f && p.z >= 900.0f && p.z <= 1500.0f ? 4.0f : 0.0f;
    };
    const auto along = [](BkInt32 from, BkInt32 to) {
        std::vector<float> at;
        for (BkInt32 v = from; v < to; v += 10)
            at.push_back(float(v));
        at.push_back(float(to));
        return at;
    };
    int zones = 0, places = 0;
    const std::vector<GrAStarPathfinder::Zone>& all = finder->GetZones();
    for (size_t i = 0; i < all.size(); ++i) {
        const GrAStarPathfinder::Zone& zone = all[i];
        if (!inCourtyard(zone))
            continue;
        ++zones;
        int touching = 0;
        kit::V3d first{};
        for (const float x : along(zone.xMin, zone.xMax))
            for (const float z : along(zone.zMin, zone.zMax)) {
                kit::V3d p{x, 0.0f, z};
                walker->SetPosition(&p);
                kit::V3d at;
                walker->GetPosition(&at);
                ++places;
                if ((TouchesLevel(walker) || std::fabs(at.y - floorAt(at)) > 2.0f) && touching++ == 0)
                    first = p;
            }
        EXPECT_EQ(touching, 0) << "zone " << i << " (" << zone.xMin << ", " << zone.zMin << ")-(" << zone.xMax << ", "
                               << zone.zMax << ") first at " << first.x << ", " << first.z;
        const kit::V3d centre{0.5f * float(zone.xMin + zone.xMax), 0.0f, 0.5f * float(zone.zMin + zone.zMax)};
        const kit::V3d start{300.0f, 0.0f, 130.0f};  // by the hero's start
        EXPECT_EQ(finder->FindPath(start, centre, 0.0f), 1) << "zone " << i;
    }
    EXPECT_GT(zones, 12);
    EXPECT_GT(places, 5000);
    EXPECT_EQ(finder->IsPointInBase(kit::V3d{150.0f, 0.0f, 700.0f}), 0);
    DropWalker(walker);
    BkRefCounted::Release(finder);
}

// A path through zones side by side crosses each portal at a random point
// of it; pulled taut, it crosses where the straight way through lies, and
// crossings on a straight way go. A table of small levels: the points
// taut, the walk between each two of them in the zones.
TEST(WalkerPath, APathPulledTautCrossesEachPortalOnTheStraightWay)
{
    using Zone = GrAStarPathfinder::Zone;
    using Portal = GrAStarPathfinder::Portal;
    // Zones are (x min, z max, x max, z min, portals).
    const struct {
        const char* name;
        std::vector<Zone> zones;
        std::vector<kit::V3d> raw;
        std::vector<kit::V3d> taut;
    } cases[] = {
        {"two rooms side by side: the crossing at the far end of the shared edge goes",
         {Zone{0, 100, 100, 0, {Portal{100, 0, 100, 100, 1}}}, Zone{100, 100, 200, 0, {Portal{100, 0, 100, 100, 0}}}},
         {{10, 0, 50}, {100, 0, 95}, {190, 0, 50}},
         {{10, 0, 50}, {190, 0, 50}}},
        {"a corridor turning a corner: the way goes by the corner",
         {Zone{0, 100, 100, 0, {Portal{0, 100, 100, 100, 1}}},
          Zone{0, 300, 100, 100, {Portal{0, 100, 100, 100, 0}, Portal{100, 200, 100, 300, 2}}},
          Zone{100, 300, 300, 200, {Portal{100, 200, 100, 300, 1}}}},
         {{50, 0, 50}, {5, 0, 100}, {100, 0, 290}, {250, 0, 250}},
         {{50, 0, 50}, {100, 0, 200}, {250, 0, 250}}},
        {"start and goal in one zone: nothing to pull", {Zone{0, 100, 100, 0, {}}}, {{10, 0, 10}, {90, 0, 90}},
         {{10, 0, 10}, {90, 0, 90}}},
    };
    for (const auto& c : cases) {
        GrAStarPathfinder finder;
        finder.SetZones(c.zones);
        const std::vector<kit::V3d> taut = levelview::TautPath(finder, c.raw);
        ASSERT_EQ(taut.size(), c.taut.size()) << c.name;
        for (size_t i = 0; i < taut.size(); ++i) {
            EXPECT_NEAR(taut[i].x, c.taut[i].x, 0.5f) << c.name << " point " << i;
            EXPECT_NEAR(taut[i].z, c.taut[i].z, 0.5f) << c.name << " point " << i;
        }
        for (size_t i = 0; i + 1 < taut.size(); ++i)
            EXPECT_EQ(finder.IsSegmentInBase(taut[i], taut[i + 1]), 1) << c.name << " segment " << i;
    }
}

// One walker at a time following the level's paths between seeded way
// points of the courtyard's zones reaches every one of them, clear of the
// level. Before, about half of such legs failed with nobody else about:
// the walker turned for the next point of a path 50 cm early and cut the
// crate stack's corner, walked along a zone's edge and was refused a step
// drifting a hundredth out of it, and a path crossed a long portal at a
// random point far along it and came back.
TEST_F(WalkerLoop, AWalkerAloneFollowingThePathsReachesEveryWayPoint)
{
    constexpr int kWalkers = 8;
    constexpr int kPointsEach = 4;
    constexpr int kFrames = 1200;  // a minute of game time each
    GrAStarPathfinder* finder = LevelPathFinder();
    ASSERT_NE(finder, nullptr);
    std::mt19937 random(44);
    for (int w = 0; w < kWalkers; ++w) {
        std::vector<kit::V3d> points;
        levelview::Walker* walker = SeededWalker(random, kPointsEach, finder, &points);
        int touching = 0;
        kit::V3d touchedAt{};
        testing::internal::CaptureStdout();
        for (int frame = 0; frame < kFrames; ++frame) {
            m_viewer.Advance(kFrame);
            if (TouchesLevel(walker) && touching++ == 0)
                walker->GetPosition(&touchedAt);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(walker->GetSkipped(), 0u) << "walker " << w << "\n" << out;
        EXPECT_GE(walker->GetReached(), 4u) << "walker " << w;
        EXPECT_EQ(touching, 0) << "walker " << w << " at " << touchedAt.x << ", " << touchedAt.z;
        DropWalker(walker);
    }
    BkRefCounted::Release(finder);
}

// Twenty walkers at once, each round a loop of four seeded way points of the
// courtyard's zones following the level's paths, for 20,000 frames of 0.05 s
// (about 17 minutes of game time), headless and without drawing: each goes
// on reaching its way points to the end, all but a few in the run's last
// quarter, and none ends a frame inside the level's volumes or another
// walker's. Walkers meeting go round each other or make way for the one
// that waited longer; one whose every point failed waits and tries again.
// The courtyard's ways are one character wide between the crate stack, the
// ramp, the low block and the building, and twenty walkers of 1.7 m cover
// half of its floor: a walker may still wait minutes between two way points
// (the goal is a way point every 30 s). Each walker's longest wait and its
// failed legs by cause are printed. Before (the test run alone), with zones where a walker does
// not fit and paths cutting the crate stack's corner: 2,495 legs failed
// (276 of them at the level: walls, crates), 422 way points were reached,
// 3 walkers stopped reaching them in the last quarter, the longest wait
// was 606 s. With the swept contact move and the props solid, before the
// walkers walked back the way they came when every leg failed: walker 12
// reached one way point in the run and waited 898 s; after, the fewest
// way points a walker reached were 2 and the longest wait 520 s.
TEST_F(WalkerLoop, TwentyWalkersAtOnceKeepReachingTheirWayPointsAndStayClear)
{
    constexpr int kWalkers = 20;
    constexpr int kPointsEach = 4;
    constexpr int kFrames = 20000;
    constexpr float kStep = 0.05f;
    // Each walker reaches a way point at least twice, none waits more than
    // 12 minutes between two (the stranded walkers waited 794 to 968 s, the
    // crowd's longest wait since was 520 to 639 s, as the contact move
    // changes the random crossings, then 820 s while a walker held off a
    // point by another standing on it gave the point up; 372 s since it
    // counts such a point reached), and all but a few of them go on reaching way
    // points in the run's last quarter. (How many stop early swings from 0
    // to 4 with any change to the walk or to the random crossings of the
    // paths, and is no tighter than before.)
    constexpr size_t kFewestReached = 2;
    constexpr float kLongestWait = 720.0f;
    constexpr int kMostStillAtTheEnd = 4;
    std::mt19937 random(2026);
    // The legs follow the level's paths round the platform, the ramp, the
    // steps, the low block and the building.
    GrAStarPathfinder* finder = LevelPathFinder();
    ASSERT_NE(finder, nullptr);
    struct Track {
        levelview::Walker* walker = nullptr;
        size_t reached = 0;
        float lastReach = 0.0f, longestWait = 0.0f;
        kit::V3d waitedAt{}, touchedAt{};
        int touching = 0;
    };
    std::vector<Track> tracks;
    for (int w = 0; w < kWalkers; ++w) {
        std::vector<kit::V3d> points;
        levelview::Walker* walker = SeededWalker(random, kPointsEach, finder, &points);
        Track track;
        track.walker = walker;
        track.waitedAt = points[0];
        tracks.push_back(track);
    }
    testing::internal::CaptureStdout();
    for (int frame = 1; frame <= kFrames; ++frame) {
        m_viewer.Advance(kStep);
        const float now = float(frame) * kStep;
        for (Track& t : tracks) {
            if (t.walker->GetReached() != t.reached) {
                t.reached = t.walker->GetReached();
                t.lastReach = now;
            }
            if (now - t.lastReach > t.longestWait) {
                t.longestWait = now - t.lastReach;
                t.walker->GetPosition(&t.waitedAt);
            }
            if ((TouchesLevel(t.walker) || GrIsBlockedByActor(t.walker)) && t.touching++ == 0)
                t.walker->GetPosition(&t.touchedAt);
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    float longest = 0.0f;
    int stillAtTheEnd = 0;
    for (size_t w = 0; w < tracks.size(); ++w) {
        const Track& t = tracks[w];
        longest = std::max(longest, t.longestWait);
        EXPECT_GE(t.reached, kFewestReached) << "walker " << w << "\n" << out.substr(0, 2000);
        if (t.lastReach < float(kFrames) * kStep * 0.75f) {
            ++stillAtTheEnd;
            std::printf("twenty walkers: walker %zu last reached a way point at %.1f s; at %.0f, %.0f\n", w,
                        double(t.lastReach), double(t.waitedAt.x), double(t.waitedAt.z));
        }
        EXPECT_EQ(t.touching, 0) << "walker " << w << " touched the level or a walker at " << t.touchedAt.x << ", "
                                 << t.touchedAt.z;
    }
    size_t failed[4] = {};
    for (size_t w = 0; w < tracks.size(); ++w) {
        const levelview::WalkStats& st = tracks[w].walker->GetStats();
        failed[0] += st.failedAmongOthers;
        failed[1] += st.failedAtLevel;
        failed[2] += st.failedAtZoneEdge;
        failed[3] += st.failedMoving;
        std::printf("twenty walkers: walker %zu reached %zu skipped %zu longest wait %.1f s at %.0f, %.0f; legs failed "
                    "among others %zu, at the level %zu, at a zone edge %zu, moving %zu\n",
                    w, tracks[w].reached, tracks[w].walker->GetSkipped(), double(tracks[w].longestWait),
                    double(tracks[w].waitedAt.x), double(tracks[w].waitedAt.z), st.failedAmongOthers, st.failedAtLevel,
                    st.failedAtZoneEdge, st.failedMoving);
    }
    EXPECT_LE(stillAtTheEnd, kMostStillAtTheEnd) << out.substr(0, 2000);
    EXPECT_LE(longest, kLongestWait);
    std::printf("twenty walkers: the longest wait between two way points %.1f s; legs failed among others %zu, at the "
                "level %zu, at a zone edge %zu, moving %zu\n",
                double(longest), failed[0], failed[1], failed[2], failed[3]);
    for (const Track& t : tracks)
        DropWalker(t.walker);
    BkRefCounted::Release(finder);
}

// The walker is drawn: a picture of him against one without him.
TEST_F(WalkerLoop, TheViewerDrawsTheWalker)
{
    ASSERT_TRUE(m_viewer.RunLevelCommands("walk.ini"));
    levelview::Walker* walker = levelview::GetWalker();
    ASSERT_NE(walker, nullptr);
    Run(20);
    kit::V3d here;
    walker->GetPosition(&here);
    levelview::Placement view;
    view.eye = kit::V3d{here.x, 170.0f, here.z - 400.0f};
    m_viewer.Place(view);
    m_viewer.Frame();
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> with = m_viewer.ReadPixels(&w, &h);
    levelview::RemoveWalker();
    m_viewer.Frame();
    const std::vector<uint8_t> without = m_viewer.ReadPixels(&w, &h);
    ASSERT_EQ(with.size(), without.size());
    int changed = 0;
    for (size_t i = 0; i + 3 < with.size(); i += 4)
        changed += std::abs(int(with[i]) - int(without[i])) + std::abs(int(with[i + 1]) - int(without[i + 1])) > 30;
    EXPECT_GT(changed, 150);
}

}  // namespace
