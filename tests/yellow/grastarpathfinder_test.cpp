#include "grastarpathfinder.h"

#include "bkrandom.h"
#include "bkstream.h"
#include "grastarsight.h"
#include "grspy.h"
#include "renderer_testutil.h"
#include "scenariobuild.h"
#include "windingcorridor.h"
#include "w3dcamera.h"
#include "w3ddebugnodes.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Zone = GrAStarPathfinder::Zone;
using Portal = GrAStarPathfinder::Portal;

Zone MakeZone(BkInt32 xMin, BkInt32 zMin, BkInt32 xMax, BkInt32 zMax)
{
    Zone zone;
    zone.xMin = xMin;
    zone.zMin = zMin;
    zone.xMax = xMax;
    zone.zMax = zMax;
    return zone;
}

void Join(std::vector<Zone>& zones, BkInt32 a, BkInt32 b, BkInt32 x0, BkInt32 z0, BkInt32 x1, BkInt32 z1)
{
    zones[size_t(a)].portals.push_back(Portal{x0, z0, x1, z1, b});
    zones[size_t(b)].portals.push_back(Portal{x0, z0, x1, z1, a});
}

kit::V3d P(float x, float z) { return kit::V3d{x, 0.0f, z}; }

// A corridor of three zones along x: [0,100] [100,200] [200,300], z 0..100.
std::vector<Zone> Corridor()
{
    std::vector<Zone> zones = {MakeZone(0, 0, 100, 100), MakeZone(100, 0, 200, 100), MakeZone(200, 0, 300, 100)};
    Join(zones, 0, 1, 100, 0, 100, 100);
    Join(zones, 1, 2, 200, 0, 200, 100);
    return zones;
}

std::vector<unsigned char> Bytes(BkMemoryStream& stream)
{
    auto& device = stream.MemoryDevice();
    return std::vector<unsigned char>(device.Data(), device.Data() + device.Length());
}

// A path finder loaded from the bytes.
void LoadFrom(GrAStarPathfinder& finder, const std::vector<unsigned char>& bytes)
{
    BkMemoryStream stream(bytes.size() + 1);
    stream.Open(nullptr, nullptr);
    stream.GetDevice()->Write(bytes.data(), bytes.size());
    stream.GetDevice()->Seek(0, SEEK_SET);
    EXPECT_EQ(finder.LoadResource(&stream, "TEST_GRASTAR"), 1);
}

// A zone file written word by word: the chunk (261, 0, 0) around the words.
std::vector<unsigned char> ZoneFile(const std::vector<BkInt32>& words)
{
    BkMemoryStream stream(64);
    stream.Open(nullptr, nullptr);
    stream.OpenChunk(261, 0, 0, 0);
    for (BkInt32 w : words)
        stream.WriteInt32(w);
    stream.CloseChunk();
    return Bytes(stream);
}

}  // namespace

TEST(GrAStarPathfinder, SameZonePathTakesThreeStepsAndHasTwoPoints)
{
    GrAStarPathfinder finder;
    finder.SetZones(Corridor());
    EXPECT_EQ(finder.FindPathInit(P(10, 10), P(90, 50), 0.0f), 1);
    EXPECT_EQ(finder.FindPathLoop(), 1);
    EXPECT_EQ(finder.FindPathLoop(), 2);
    EXPECT_EQ(finder.GetSearchState(), 0);
    ASSERT_EQ(finder.GetPath().size(), 2u);
    EXPECT_FLOAT_EQ(finder.GetPath()[0].x, 10.0f);
    EXPECT_FLOAT_EQ(finder.GetPath()[0].z, 10.0f);
    EXPECT_FLOAT_EQ(finder.GetPath()[1].x, 90.0f);
    EXPECT_FLOAT_EQ(finder.GetPath()[1].z, 50.0f);
    EXPECT_FLOAT_EQ(finder.GetPath()[1].y, 0.0f);
}

TEST(GrAStarPathfinder, PathAcrossZonesCrossesEachPortalAndEndsAtTheClampedGoal)
{
    GrAStarPathfinder finder;
    finder.SetZones(Corridor());
    ASSERT_EQ(finder.FindPath(P(10.7f, 50), P(290.9f, 50), 0.0f), 1);
    const auto& raw = finder.GetRawPath();
    ASSERT_EQ(raw.size(), 4u);
    EXPECT_FLOAT_EQ(raw[0].x, 10.0f);  // the start, truncated
    EXPECT_FLOAT_EQ(raw[1].x, 100.0f);
    EXPECT_FLOAT_EQ(raw[2].x, 200.0f);
    EXPECT_FLOAT_EQ(raw[3].x, 290.0f);
    // The corridor is straight: the walk from the start reaches the goal.
    ASSERT_EQ(finder.GetPath().size(), 2u);
    EXPECT_FLOAT_EQ(finder.GetPath()[1].x, 290.0f);
}

TEST(GrAStarPathfinder, StartOutsideEveryZoneSearchesFromTheNearestZone)
{
    GrAStarPathfinder finder;
    finder.SetZones(Corridor());
    EXPECT_EQ(finder.SelectZone(-500, 50), 0);
    EXPECT_EQ(finder.SelectZone(250, 400), 0);  // as far from all three: zone 0
    EXPECT_EQ(finder.SelectZone(290, 130), 2);
    ASSERT_EQ(finder.FindPath(P(290, 130), P(50, 50), 0.0f), 1);
    EXPECT_FLOAT_EQ(finder.GetPath().front().x, 290.0f);
    EXPECT_FLOAT_EQ(finder.GetPath().front().z, 130.0f);
    EXPECT_FLOAT_EQ(finder.GetPath().back().x, 50.0f);
}

TEST(GrAStarPathfinder, OverlappingZonesGiveTheLaterIndexExceptZeroWinsOnlyAlone)
{
    GrAStarPathfinder finder;
    finder.SetZones({MakeZone(0, 0, 100, 100), MakeZone(50, 0, 150, 100), MakeZone(60, 0, 160, 100)});
    EXPECT_EQ(finder.SelectZone(70, 50), 1);  // the first after zone 0 that holds it
    EXPECT_EQ(finder.SelectZone(10, 50), 0);
    EXPECT_EQ(finder.SelectZone(155, 50), 2);
}

TEST(GrAStarPathfinder, SegmentsShorterThanThirtyUnitsAreNotTested)
{
    GrAStarPathfinder finder;
    finder.SetZones({MakeZone(0, 0, 10, 10)});
    // Both ends and everything between lie outside the only zone.
    EXPECT_EQ(finder.IsSegmentInBase(P(1000, 1000), P(1029, 1000)), 1);
    EXPECT_EQ(finder.IsSegmentInBase(P(1000, 1000), P(1030, 1000)), 0);
    EXPECT_EQ(finder.IsPointInBase(P(5.9f, 10.5f)), 1);  // truncated to (5, 10)
    EXPECT_EQ(finder.IsPointInBase(P(5, 11)), 0);
}

TEST(GrAStarPathfinder, SegmentTestFollowsTheZonesAndSkipsTheEnds)
{
    GrAStarPathfinder finder;
    // An L: a gap at the corner of two arms makes the diagonal leave the base.
    finder.SetZones({MakeZone(0, 0, 300, 50), MakeZone(0, 0, 50, 300)});
    EXPECT_EQ(finder.IsSegmentInBase(P(10, 25), P(290, 25)), 1);
    EXPECT_EQ(finder.IsSegmentInBase(P(290, 25), P(25, 290)), 0);
    // Ends outside, the inside between: inside.
    EXPECT_EQ(finder.IsSegmentInBase(P(-10, 25), P(310, 25)), 1);
}

TEST(GrAStarPathfinder, SpreadZeroAimsAtTheTargetClampedIntoItsZone)
{
    GrAStarPathfinder finder;
    finder.SetZones(Corridor());
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(finder.FindPath(P(10, 10), P(250, 70), 0.0f), 1);
        EXPECT_FLOAT_EQ(finder.GetPath().back().x, 250.0f);
        EXPECT_FLOAT_EQ(finder.GetPath().back().z, 70.0f);
    }
    // A spread keeps the goal inside the zone holding the target.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(finder.FindPath(P(10, 10), P(290, 90), 500.0f), 1);
        EXPECT_LE(finder.GetPath().back().x, 300.0f);
        EXPECT_LE(finder.GetPath().back().z, 100.0f);
    }
}

TEST(GrAStarPathfinder, EqualCostsExpandTheNodeInsertedFirst)
{
    // S joins A (north) and B (south) alike, and both join G: the path goes
    // through the one of S's portals listed first.
    for (int first = 0; first < 2; ++first) {
        std::vector<Zone> zones = {MakeZone(0, 100, 100, 200), MakeZone(100, 200, 200, 300),
                                   MakeZone(100, 0, 200, 100), MakeZone(200, 100, 300, 200)};
        const BkInt32 s = 0, a = 1, b = 2, g = 3;
        Portal toA{100, 200, 100, 200, a}, toB{100, 100, 100, 100, b};
        zones[s].portals = first == 0 ? std::vector<Portal>{toA, toB} : std::vector<Portal>{toB, toA};
        zones[a].portals = {Portal{200, 200, 200, 200, g}};
        zones[b].portals = {Portal{200, 100, 200, 100, g}};
        GrAStarPathfinder finder;
        finder.SetZones(zones);
        ASSERT_EQ(finder.FindPath(P(50, 150), P(250, 150), 0.0f), 1);
        const auto& raw = finder.GetRawPath();
        ASSERT_EQ(raw.size(), 4u);
        EXPECT_FLOAT_EQ(raw[1].z, first == 0 ? 200.0f : 100.0f) << "first portal " << first;
    }
}

TEST(GrAStarPathfinder, DisconnectedZonesGiveNoPathAndKeepThePreviousOne)
{
    std::vector<Zone> zones = Corridor();
    zones.push_back(MakeZone(1000, 0, 1100, 100));
    GrAStarPathfinder finder;
    finder.SetZones(zones);
    ASSERT_EQ(finder.FindPath(P(10, 10), P(90, 90), 0.0f), 1);
    EXPECT_EQ(finder.FindPath(P(10, 10), P(1050, 50), 0.0f), 0);
    ASSERT_EQ(finder.GetPath().size(), 2u);
    EXPECT_FLOAT_EQ(finder.GetPath()[1].x, 90.0f);
    EXPECT_EQ(finder.GetSearchState(), 0);
}

TEST(GrAStarPathfinder, WithoutZonesEverySearchFailsAndEveryPointIsOutside)
{
    GrAStarPathfinder finder;
    EXPECT_EQ(finder.FindPath(P(0, 0), P(10, 10), 0.0f), 0);
    EXPECT_EQ(finder.FindPathInit(P(0, 0), P(10, 10), 0.0f), 1);
    BkInt32 r;
    while ((r = finder.FindPathLoop()) == 1) {
    }
    EXPECT_EQ(r, 3);
    EXPECT_EQ(finder.IsPointInBase(P(0, 0)), 0);
    EXPECT_EQ(finder.IsSegmentInBase(P(0, 0), P(100, 0)), 0);
    EXPECT_EQ(finder.IsSegmentInBase(P(0, 0), P(20, 0)), 1);
}

TEST(GrAStarPathfinder, SavedZonesLoadBackAndCopy)
{
    GrAStarPathfinder source;
    source.SetZones(Corridor());
    BkMemoryStream stream(64);
    stream.Open(nullptr, nullptr);
    ASSERT_EQ(source.SaveResource(&stream), 1);
    GrAStarPathfinder loaded;
    LoadFrom(loaded, Bytes(stream));
    ASSERT_EQ(loaded.GetZones().size(), 3u);
    EXPECT_EQ(loaded.GetZones()[1].xMin, 100);
    EXPECT_EQ(loaded.GetZones()[1].zMax, 100);
    ASSERT_EQ(loaded.GetZones()[1].portals.size(), 2u);
    EXPECT_EQ(loaded.GetZones()[1].portals[1].neighbour, 2);
    GrAStarPathfinder copy;
    ASSERT_EQ(loaded.CloneInto(&copy), 1);
    EXPECT_EQ(copy.FindPath(P(10, 10), P(250, 50), 0.0f), 1);
}

TEST(GrAStarPathfinder, BadFilesLeaveAnEmptyPathFinderOrDropBadPortals)
{
    struct Case {
        const char* what;
        std::vector<BkInt32> words;
        size_t zones;
        size_t portalsOfZone0;
    };
    const std::vector<Case> cases = {
        {"negative zone count", {-1}, 0, 0},
        {"zone count beyond the bytes", {1000000}, 0, 0},
        {"negative portal count", {1, 0, 10, 10, 0, -2}, 0, 0},
        {"portal count beyond the bytes", {1, 0, 10, 10, 0, 50, 0, 0, 0, 0, 0}, 0, 0},
        {"second zone cut short", {2, 0, 10, 10, 0, 0, 20}, 0, 0},
        {"portal cut short", {1, 0, 10, 10, 0, 1, 0, 0}, 0, 0},
        {"neighbours out of range and to itself dropped",
         {2, 0, 10, 10, 0, 4, 0, 0, 1, 1, 7, 0, 0, 1, 1, -1, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 20, 10, 30, 0, 0}, 2, 1},
        {"no zones", {0}, 0, 0},
        {"zone coordinate out of range", {1, 0, 10, GrAStarPathfinder::kCoordinateLimit + 1, 0, 0}, 0, 0},
        {"portal coordinate out of range", {1, 0, 10, 10, 0, 1, 0, -GrAStarPathfinder::kCoordinateLimit - 1, 1, 1, 0}, 0, 0},
        {"coordinates at the limit", {2, -GrAStarPathfinder::kCoordinateLimit, GrAStarPathfinder::kCoordinateLimit, 0, 0, 1,
                                      0, 0, 0, 10, 1, 0, 10, GrAStarPathfinder::kCoordinateLimit, 0, 0}, 2, 1},
    };
    for (const Case& c : cases) {
        GrAStarPathfinder finder;
        finder.SetZones(Corridor());
        LoadFrom(finder, ZoneFile(c.words));
        ASSERT_EQ(finder.GetZones().size(), c.zones) << c.what;
        if (c.zones) {
            ASSERT_EQ(finder.GetZones()[0].portals.size(), c.portalsOfZone0) << c.what;
            EXPECT_EQ(finder.GetZones()[0].portals[0].neighbour, 1) << c.what;
        }
    }
    // A file without the chunk: no zones.
    GrAStarPathfinder finder;
    LoadFrom(finder, std::vector<unsigned char>(40, 0));
    EXPECT_TRUE(finder.GetZones().empty());
}

TEST(GrAStarPathfinder, AZoneFileWithExtremeCoordinatesIsRefusedSoSearchesEndAtOnce)
{
    // Two zones splitting the whole 32-bit plane at x = 0: a path from one
    // end to the other would be straightened by walking about 2.8e8 steps.
    const BkInt32 lo = std::numeric_limits<BkInt32>::min(), hi = std::numeric_limits<BkInt32>::max();
    GrAStarPathfinder finder;
    testing::internal::CaptureStdout();
    LoadFrom(finder, ZoneFile({2, lo, hi, 0, lo, 1, 0, lo, 0, hi, 1, 0, hi, hi, lo, 1, 0, lo, 0, hi, 0}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "GrAStarPathfinder : zone coordinate out of range in TEST_GRASTAR: no zones loaded\n");
    EXPECT_TRUE(finder.GetZones().empty());
    EXPECT_EQ(finder.FindPath(P(-2e9f, 0), P(2e9f, 0), 0.0f), 0);
    EXPECT_EQ(finder.IsSegmentInBase(P(-2e9f, 0), P(2e9f, 0)), 0);
}

TEST(GrAStarPathfinder, HugeAndNanCoordinatesStayDefined)
{
    GrAStarPathfinder finder;
    finder.SetZones(Corridor());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(finder.IsPointInBase(P(nan, nan)), 1);  // NaN truncates to 0: the corner of zone 0
    EXPECT_EQ(finder.FindPath(P(1e30f, -1e30f), P(nan, 50), 1e30f), 1);
    EXPECT_EQ(GrTruncate(3e9f), 2147483647);
    EXPECT_EQ(GrTruncate(-3e9f), -2147483647 - 1);
    EXPECT_EQ(GrTruncate(-2.9f), -2);
}

// Random grids of zones with random doors, against a breadth-first search of
// the same zone graph: a path is found exactly when the goal's zone can be
// reached, starts at the start and ends in the goal's zone, and every step of
// the raw path lies on a portal of the zones it joins.
TEST(GrAStarPathfinder, SeededGridsAgreeWithBreadthFirstReachability)
{
    std::mt19937 random(1234);
    for (int round = 0; round < 200; ++round) {
        const int w = 1 + int(random() % 6), h = 1 + int(random() % 6), size = 100;
        std::vector<Zone> zones;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                zones.push_back(MakeZone(i * size, j * size, (i + 1) * size, (j + 1) * size));
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const int id = j * w + i;
                if (i + 1 < w && random() % 3)
                    Join(zones, id, id + 1, (i + 1) * size, j * size + 40, (i + 1) * size, j * size + 60);
                if (j + 1 < h && random() % 3)
                    Join(zones, id, id + w, i * size + 40, (j + 1) * size, i * size + 60, (j + 1) * size);
            }
        GrAStarPathfinder finder;
        finder.SetZones(zones);
        const int from = int(random() % zones.size()), to = int(random() % zones.size());
        std::vector<int> seen(zones.size(), 0);
        std::deque<int> queue{from};
        seen[size_t(from)] = 1;
        while (!queue.empty()) {
            const int z = queue.front();
            queue.pop_front();
            for (const Portal& p : zones[size_t(z)].portals)
                if (!seen[size_t(p.neighbour)]) {
                    seen[size_t(p.neighbour)] = 1;
                    queue.push_back(p.neighbour);
                }
        }
        const kit::V3d start = P(float(zones[size_t(from)].xMin + 50), float(zones[size_t(from)].zMin + 50));
        const kit::V3d goal = P(float(zones[size_t(to)].xMin + 50), float(zones[size_t(to)].zMin + 50));
        // Incremental and whole searches agree.
        BkInt32 step = finder.FindPathInit(start, goal, 0.0f);
        int steps = 1;
        while (step == 1 && steps < 1000) {
            step = finder.FindPathLoop();
            ++steps;
        }
        ASSERT_EQ(step == 2, seen[size_t(to)] == 1) << "round " << round;
        ASSERT_EQ(finder.FindPath(start, goal, 0.0f), seen[size_t(to)]) << "round " << round;
        if (!seen[size_t(to)])
            continue;
        const auto& path = finder.GetPath();
        EXPECT_FLOAT_EQ(path.front().x, start.x);
        EXPECT_FLOAT_EQ(path.back().x, goal.x);
        EXPECT_FLOAT_EQ(path.back().z, goal.z);
        for (size_t k = 0; k + 1 < path.size(); ++k)
            EXPECT_TRUE(finder.IsPointInBase(path[k])) << "round " << round;
    }
}

// The straightening as the path's definition gives it, over the raw path:
// from each kept point the farthest later point the segment test allows,
// else the next one.
std::vector<kit::V3d> Straightened(const GrAStarPathfinder& finder, const std::vector<kit::V3d>& raw)
{
    std::vector<kit::V3d> path{raw.front()};
    size_t cur = 0;
    while (cur + 1 < raw.size()) {
        size_t next = cur + 1;
        for (size_t j = raw.size() - 1; j > cur + 1; --j)
            if (finder.IsSegmentInBase(raw[cur], raw[j])) {
                next = j;
                break;
            }
        path.push_back(raw[next]);
        cur = next;
    }
    return path;
}

// A path along a winding corridor is straightened over many steps, none
// testing more than its budget of points, into the path a whole search
// gives and the definition asks for (the same random points drawn).
TEST(GrAStarPathfinder, StraighteningALongWindingPathIsSpreadOverBoundedSteps)
{
    GrAStarPathfinder finder;
    const std::vector<Zone> zones = windingcorridor::Make(500);
    finder.SetZones(zones);
    const kit::V3d start = windingcorridor::Middle(zones.front()), goal = windingcorridor::Middle(zones.back());

    BkRandom::s_uniformState = 99;
    int64_t before = finder.GetPointsTested();
    BkInt32 result = finder.FindPathInit(start, goal, 0.0f);
    int steps = 1, straightening = 0;
    int64_t most = 0;
    while (result == GrAStarPathfinder::kWorking && steps < 100000) {
        result = finder.FindPathLoop();
        ++steps;
        straightening += finder.GetSearchState() == GrAStarPathfinder::kStraightening;
        most = std::max(most, finder.GetPointsTested() - before);
        before = finder.GetPointsTested();
    }
    ASSERT_EQ(result, GrAStarPathfinder::kFound);
    EXPECT_EQ(finder.GetSearchState(), 0);
    EXPECT_LE(most, GrAStarPathfinder::kStraightenBudget);
    EXPECT_GT(straightening, 10);
    const std::vector<kit::V3d> raw = finder.GetRawPath(), path = finder.GetPath();
    ASSERT_EQ(raw.size(), zones.size() + 1);  // every zone crossed: start, one point a portal, goal
    const std::vector<kit::V3d> expected = Straightened(finder, raw);
    ASSERT_EQ(path.size(), expected.size());
    for (size_t i = 0; i < path.size(); ++i) {
        EXPECT_EQ(path[i].x, expected[i].x) << i;
        EXPECT_EQ(path[i].z, expected[i].z) << i;
    }
    // The path turns at each row's two corners, more or less.
    EXPECT_GT(path.size(), zones.size() / (windingcorridor::kZonesPerRow + 1));

    BkRandom::s_uniformState = 99;
    ASSERT_EQ(finder.FindPath(start, goal, 0.0f), 1);
    ASSERT_EQ(finder.GetPath().size(), path.size());
    for (size_t i = 0; i < path.size(); ++i)
        EXPECT_EQ(finder.GetPath()[i].x, path[i].x) << i;
}

// The path of a search from start to goal (its random points drawn from
// `seed`) against the definition's straightening of its raw path.
void ExpectStraightenedAsDefined(GrAStarPathfinder& finder, const kit::V3d& start, const kit::V3d& goal,
                                 uint32_t seed, const std::string& what)
{
    BkRandom::s_uniformState = seed;
    if (!finder.FindPath(start, goal, 0.0f)) {
        ADD_FAILURE() << what << ": no path";
        return;
    }
    const std::vector<kit::V3d> expected = Straightened(finder, finder.GetRawPath());
    const std::vector<kit::V3d>& path = finder.GetPath();
    ASSERT_EQ(path.size(), expected.size()) << what;
    for (size_t i = 0; i < path.size(); ++i) {
        ASSERT_EQ(path[i].x, expected[i].x) << what << ", point " << i;
        ASSERT_EQ(path[i].z, expected[i].z) << what << ", point " << i;
    }
}

// The straightening tries only the points a walk could reach: its paths are
// those of trying every later point, over seeded winding corridors (rows of
// every length, zones of every size, walls thin and thick, starts on and off
// the zones), seeded mazes of square zones (lines grazing corners across
// gaps of one zone) and the first sample level's zones.
TEST(GrAStarPathfinder, StraighteningAgreesWithTryingEveryLaterPoint)
{
    std::mt19937 random(5150);
    // One path finder given each corridor in turn: nothing of the last
    // corridor's grid or path may speak for the next one's.
    GrAStarPathfinder reused;
    for (int round = 0; round < 40; ++round) {
        const int perRow = 2 + int(random() % 11), size = 20 + int(random() % 180), gap = 10 + int(random() % 250);
        const std::vector<Zone> zones = windingcorridor::Make(30 + int(random() % 270), perRow, size, gap);
        GrAStarPathfinder& finder = reused;
        finder.SetZones(zones);
        kit::V3d start = windingcorridor::Middle(zones.front());
        start.x += float(int(random() % 41) - 20) * float(size) / 50.0f;
        // Some starts lie off the zones, near or far.
        const float off[] = {0.0f, 0.0f, -float(size) * 0.7f, -300.0f, -5000.0f};
        start.x += off[round % 5];
        const kit::V3d goal = windingcorridor::Middle(zones.back());
        ExpectStraightenedAsDefined(finder, start, goal, uint32_t(round + 1),
                                    "corridor " + std::to_string(round) + " (" + std::to_string(perRow) + ", " +
                                        std::to_string(size) + ", " + std::to_string(gap) + ")");
    }
    for (int round = 0; round < 40; ++round) {
        const int w = 4 + int(random() % 11), h = 4 + int(random() % 11), size = 30 + int(random() % 120);
        std::vector<int> id(size_t(w * h), -1);
        std::vector<Zone> zones;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                if (random() % 10 < 7) {
                    id[size_t(j * w + i)] = int(zones.size());
                    zones.push_back(MakeZone(i * size, j * size, (i + 1) * size, (j + 1) * size));
                }
        if (zones.size() < 2)
            continue;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const int a = id[size_t(j * w + i)];
                if (a < 0)
                    continue;
                if (i + 1 < w && id[size_t(j * w + i + 1)] >= 0)
                    Join(zones, a, id[size_t(j * w + i + 1)], (i + 1) * size, j * size, (i + 1) * size, (j + 1) * size);
                if (j + 1 < h && id[size_t((j + 1) * w + i)] >= 0)
                    Join(zones, a, id[size_t((j + 1) * w + i)], i * size, (j + 1) * size, (i + 1) * size, (j + 1) * size);
            }
        GrAStarPathfinder finder;
        finder.SetZones(zones);
        for (int k = 0; k < 10; ++k) {
            const Zone& from = zones[random() % zones.size()];
            const Zone& to = zones[random() % zones.size()];
            const kit::V3d start = P(float(from.xMin) + float(random() % 1000) / 1000.0f * float(size),
                                     float(from.zMin) + float(random() % 1000) / 1000.0f * float(size));
            const kit::V3d goal = P(float(to.xMin + size / 2), float(to.zMin + size / 2));
            BkRandom::s_uniformState = 7;
            if (!finder.FindPath(start, goal, 0.0f))
                continue;  // not joined
            ExpectStraightenedAsDefined(finder, start, goal, uint32_t(k + 1),
                                        "maze " + std::to_string(round) + ", path " + std::to_string(k));
        }
    }
    scenariobuild::Description level;
    std::string error;
    ASSERT_TRUE(scenariobuild::Parse(KETH_SOURCE_DIR "/data/levels/mission01.scn", &level, &error)) << error;
    const std::vector<Zone> zones = scenariobuild::MakeZones(level.zones);
    GrAStarPathfinder finder;
    finder.SetZones(zones);
    for (int k = 0; k < 300; ++k) {
        auto point = [&](const Zone& z) {
            return P(float(z.xMin) + float(random() % 1000) / 1000.0f * float(z.xMax - z.xMin),
                     float(z.zMin) + float(random() % 1000) / 1000.0f * float(z.zMax - z.zMin));
        };
        const kit::V3d start = point(zones[random() % zones.size()]), goal = point(zones[random() % zones.size()]);
        BkRandom::s_uniformState = 7;
        if (!finder.FindPath(start, goal, 0.0f))
            continue;
        ExpectStraightenedAsDefined(finder, start, goal, uint32_t(k + 1), "sample level, path " + std::to_string(k));
    }
}

// A walk the segment test accepts never meets a cell the straightening's
// grid blocks: seeded segments between points of seeded zones, each accepted
// one followed in steps of a tenth of a unit.
TEST(GrAStarPathfinder, AcceptedWalksMeetNoBlockedCell)
{
    std::mt19937 random(808);
    for (int round = 0; round < 20; ++round) {
        std::vector<Zone> zones;
        std::vector<GrAStarSight::Box> boxes;
        const int count = 2 + int(random() % 30);
        const BkInt32 spread = round % 4 == 0 ? 60000 : 2000;
        for (int i = 0; i < count; ++i) {
            const BkInt32 x = BkInt32(random() % spread), z = BkInt32(random() % spread);
            const BkInt32 w = BkInt32(random() % 400), d = BkInt32(random() % 400);
            zones.push_back(MakeZone(x, z, x + w, z + d));
            boxes.push_back(GrAStarSight::Box{x, z, x + w, z + d});
        }
        GrAStarPathfinder finder;
        finder.SetZones(zones);
        int64_t x0 = INT64_MAX, z0 = INT64_MAX, x1 = INT64_MIN, z1 = INT64_MIN;
        for (const Zone& z : zones) {
            x0 = std::min<int64_t>(x0, z.xMin), z0 = std::min<int64_t>(z0, z.zMin);
            x1 = std::max<int64_t>(x1, z.xMax), z1 = std::max<int64_t>(z1, z.zMax);
        }
        GrAStarSight sight;
        sight.Build(boxes, std::max(x1 - x0, z1 - z0));
        int accepted = 0;
        for (int k = 0; k < 400; ++k) {
            auto point = [&](const Zone& z) {
                return P(float(z.xMin) + float(random() % 1000) / 1000.0f * float(z.xMax - z.xMin),
                         float(z.zMin) + float(random() % 1000) / 1000.0f * float(z.zMax - z.zMin));
            };
            const kit::V3d a = point(zones[random() % zones.size()]), b = point(zones[random() % zones.size()]);
            if (std::max(std::fabs(a.x - b.x), std::fabs(a.z - b.z)) < 32.0f || !finder.IsSegmentInBase(a, b))
                continue;
            ++accepted;
            const double length = std::hypot(double(b.x - a.x), double(b.z - a.z));
            for (double t = 0.0; t <= length; t += 0.1) {
                const double x = a.x + (b.x - a.x) * t / length, z = a.z + (b.z - a.z) * t / length;
                ASSERT_FALSE(sight.IsBlockedAt(x, z)) << "round " << round << ": " << a.x << ", " << a.z << " to "
                                                      << b.x << ", " << b.z << " at " << x << ", " << z;
            }
        }
        EXPECT_GT(accepted, 0) << round;
    }
}

// From any point, the later points the straightening's visit leaves out are
// all refused by the segment test: seeded sequences of 40 points of the
// first sample level's zones and of seeded mazes of zones, some points off
// the zones.
TEST(GrAStarPathfinder, TheVisitLeavesOutOnlyPointsNoWalkReaches)
{
    std::mt19937 random(2718);
    scenariobuild::Description level;
    std::string error;
    ASSERT_TRUE(scenariobuild::Parse(KETH_SOURCE_DIR "/data/levels/mission01.scn", &level, &error)) << error;
    std::vector<std::vector<Zone>> levels = {scenariobuild::MakeZones(level.zones)};
    for (int round = 0; round < 6; ++round) {
        std::vector<Zone> zones;
        const int size = 40 + int(random() % 100);
        for (int j = 0; j < 12; ++j)
            for (int i = 0; i < 12; ++i)
                if (random() % 10 < 6)
                    zones.push_back(MakeZone(i * size, j * size, (i + 1) * size, (j + 1) * size));
        levels.push_back(zones);
    }
    size_t left = 0, kept = 0;
    for (size_t l = 0; l < levels.size(); ++l) {
        const std::vector<Zone>& zones = levels[l];
        GrAStarPathfinder finder;
        finder.SetZones(zones);
        int64_t x0 = INT64_MAX, z0 = INT64_MAX, x1 = INT64_MIN, z1 = INT64_MIN;
        std::vector<GrAStarSight::Box> boxes;
        for (const Zone& z : zones) {
            boxes.push_back(GrAStarSight::Box{z.xMin, z.zMin, z.xMax, z.zMax});
            x0 = std::min<int64_t>(x0, z.xMin), z0 = std::min<int64_t>(z0, z.zMin);
            x1 = std::max<int64_t>(x1, z.xMax), z1 = std::max<int64_t>(z1, z.zMax);
        }
        GrAStarSight sight;
        sight.Build(boxes, std::max(x1 - x0, z1 - z0));
        for (int k = 0; k < 30; ++k) {
            std::vector<kit::V3d> points;
            for (int i = 0; i < 40; ++i) {
                const Zone& z = zones[random() % zones.size()];
                kit::V3d p = P(float(z.xMin) + float(random() % 1000) / 1000.0f * float(z.xMax - z.xMin),
                               float(z.zMin) + float(random() % 1000) / 1000.0f * float(z.zMax - z.zMin));
                if (random() % 20 == 0)
                    p.x -= float(random() % 3000);  // off the zones, near or far
                points.push_back(p);
            }
            sight.IndexPoints(points);
            for (size_t from = 0; from + 2 < points.size(); ++from) {
                std::vector<size_t> candidates;
                int64_t cells = 0;
                if (!sight.Candidates(points, from, &candidates, &cells))
                    continue;
                for (size_t j = from + 2; j < points.size(); ++j) {
                    if (std::find(candidates.begin(), candidates.end(), j) != candidates.end()) {
                        ++kept;
                        continue;
                    }
                    ++left;
                    ASSERT_EQ(finder.IsSegmentInBase(points[from], points[j]), 0)
                        << "level " << l << ": " << points[from].x << ", " << points[from].z << " to " << points[j].x
                        << ", " << points[j].z;
                }
            }
        }
    }
    EXPECT_GT(left, kept / 10) << "the visit leaves out points";
}

// The straightening of a winding corridor four times as long tests about
// four times the points, not sixteen: from each kept point only the points
// of the rows it can see are tried. Before, every later point was tried
// (16 times the points, and more).
TEST(GrAStarPathfinder, StraighteningWorkGrowsWithThePathNotItsSquare)
{
    auto pointsFor = [](int count) {
        GrAStarPathfinder finder;
        const std::vector<Zone> zones = windingcorridor::Make(count);
        finder.SetZones(zones);
        BkRandom::s_uniformState = 3;
        const int64_t before = finder.GetPointsTested();
        EXPECT_EQ(finder.FindPath(windingcorridor::Middle(zones.front()), windingcorridor::Middle(zones.back()), 0.0f), 1);
        return finder.GetPointsTested() - before;
    };
    const int64_t small = pointsFor(500), large = pointsFor(2000);
    EXPECT_LT(double(large) / double(small), 6.0) << small << " points, then " << large;
}

// One segment longer than a step's budget: its walk goes on where the last
// step left it, and while it does the previous path stays as it was.
TEST(GrAStarPathfinder, ASegmentLongerThanTheBudgetIsWalkedOverSeveralSteps)
{
    GrAStarPathfinder finder;
    const BkInt32 length = 100000;  // 6,666 points
    std::vector<Zone> zones = {MakeZone(0, 0, length / 2, 100), MakeZone(length / 2, 0, length, 100)};
    Join(zones, 0, 1, length / 2, 0, length / 2, 100);
    finder.SetZones(zones);
    ASSERT_EQ(finder.FindPath(P(10, 50), P(20, 50), 0.0f), 1);
    const std::vector<kit::V3d> previous = finder.GetPath();
    BkInt32 result = finder.FindPathInit(P(10, 50), P(float(length - 10), 50), 0.0f);
    int steps = 1;
    while (result == GrAStarPathfinder::kWorking && steps < 100) {
        result = finder.FindPathLoop();
        ++steps;
        if (result == GrAStarPathfinder::kWorking) {
            EXPECT_EQ(finder.GetPath().size(), previous.size());
        }
    }
    ASSERT_EQ(result, GrAStarPathfinder::kFound);
    // Start, two expansions, then the straightening of 6,666 points.
    EXPECT_GE(steps, 3 + (length / 15) / GrAStarPathfinder::kStraightenBudget);
    ASSERT_EQ(finder.GetPath().size(), 2u);
    EXPECT_EQ(finder.GetPath()[1].x, float(length - 10));
}

// The zones of a point through the grid, against every zone in turn, over
// seeded overlapping zones of all sizes (some holding no point at all).
TEST(GrAStarPathfinder, ZonesOfAPointAgreeWithAScanOfEveryZone)
{
    std::mt19937 random(4321);
    for (int round = 0; round < 40; ++round) {
        std::vector<Zone> zones;
        const int count = 1 + int(random() % 60);
        for (int i = 0; i < count; ++i) {
            const BkInt32 x = BkInt32(random() % 2000) - 1000, z = BkInt32(random() % 2000) - 1000;
            const BkInt32 w = BkInt32(random() % (i % 7 == 0 ? 1500 : 150)) - 5;
            const BkInt32 d = BkInt32(random() % 150) - 5;
            zones.push_back(MakeZone(x, z, x + w, z + d));
        }
        GrAStarPathfinder finder;
        finder.SetZones(zones);
        for (int k = 0; k < 300; ++k) {
            const BkInt32 x = BkInt32(random() % 2600) - 1300, z = BkInt32(random() % 2600) - 1300;
            int inside = 0, selected = -1, nearest = 0;
            int64_t best = -1;
            for (int i = 0; i < count; ++i) {
                const Zone& zone = zones[size_t(i)];
                const bool holds = zone.xMin <= x && x <= zone.xMax && zone.zMin <= z && z <= zone.zMax;
                inside |= holds;
                if (holds && i > 0 && selected < 0)
                    selected = i;
                const int64_t dx = std::max<int64_t>({int64_t(zone.xMin) - x, int64_t(x) - std::max(zone.xMin, zone.xMax), 0});
                const int64_t dz = std::max<int64_t>({int64_t(zone.zMin) - z, int64_t(z) - std::max(zone.zMin, zone.zMax), 0});
                if (best < 0 || std::max(dx, dz) < best) {
                    best = std::max(dx, dz);
                    nearest = i;
                }
            }
            if (selected < 0)
                selected = nearest;
            ASSERT_EQ(finder.IsPointInBase(P(float(x), float(z))), inside) << round << ": " << x << ", " << z;
            ASSERT_EQ(finder.SelectZone(x, z), selected) << round << ": " << x << ", " << z;
        }
    }
}

// Points that are not finite are refused; a segment long in height tests a
// few points where it stands, and one reaching beyond the zones' extent is
// outside at once. Before, the step count came from the height too: a height
// of infinity walked two billion points, one of 1e8 sixty-seven million.
TEST(GrAStarPathfinder, SegmentsOfEndlessOrHugeExtentAreDecidedInFewPoints)
{
    GrAStarPathfinder finder;
    finder.SetZones(Corridor());
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        kit::V3d a, b;
        BkInt32 inside;
        int64_t mostPoints;
    };
    const Case cases[] = {
        {{50, 0, 50}, {60, inf, 50}, 0, 0},
        {{50, -inf, 50}, {60, 0, 50}, 0, 0},
        {{50, 0, 50}, {nan, 0, 50}, 0, 0},
        {{inf, 0, 50}, {60, 0, 50}, 0, 0},
        {{50, 0, 50}, {60, 1e8f, 50}, 1, 22},      // 10 across: at most 22 points
        {{50, 0, 50}, {50, 1e8f, 50}, 1, 1},       // straight up: one point
        {{50, 0, 50}, {250, -1e8f, 60}, 1, 402},   // inside the corridor all along
        {{50, 0, 50}, {50, 1e8f, 300}, 0, 502},    // out of the corridor's side
        {{50, 0, 50}, {50, 1e8f, 500}, 0, 0},      // further across than the zones reach
        {{50, 0, 50}, {1e8f, 0, 50}, 0, 0},        // far beyond the zones
        {{-1e8f, 0, 50}, {1e8f, 0, 50}, 0, 0},
        {{10, 0, 50}, {290, 0, 50}, 1, 17},        // as ever: 18 steps of 15.5
    };
    for (const Case& c : cases) {
        const int64_t before = finder.GetPointsTested();
        EXPECT_EQ(finder.IsSegmentInBase(c.a, c.b), c.inside) << c.a.x << " " << c.a.y << " " << c.b.x << " " << c.b.y;
        EXPECT_LE(finder.GetPointsTested() - before, c.mostPoints) << c.a.x << " " << c.a.y << " " << c.b.x << " " << c.b.y;
    }
}

namespace {

// A camera of a headless renderer looking at an empty scene, current in the
// program's renderer.
class ShowZonesTest : public whitetest::RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        InitQuietly();
        m_scene = new WScene();
        BkRefCounted::AddRef(m_scene);
        m_camera = W3dCamera::Create(m_renderer.GetViewport(), {0, 0, 0, 255});
        ASSERT_NE(m_camera, nullptr);
        m_scene->GetRootNode()->SetScene(m_scene);  // as a level's scene does
        m_scene->GetRootNode()->AddChild(m_camera);
        WRenderer::Instance()->SetCurrentCamera(BkRef(m_camera));
    }
    void TearDown() override
    {
        WRenderer::Instance()->SetCurrentCamera(BkRef());
        BkRefCounted::Release(m_scene);
        RendererFixture::TearDown();
    }
    std::vector<W3dBoxNode*> Boxes() const
    {
        std::vector<W3dBoxNode*> boxes;
        for (W3dNode* child : m_scene->GetRootNode()->GetChildren())
            if (auto* box = BkCast<W3dBoxNode>(child))
                boxes.push_back(box);
        return boxes;
    }

    WScene* m_scene = nullptr;
    W3dCamera* m_camera = nullptr;
};

}  // namespace

TEST_F(ShowZonesTest, OneRedBoxPerZoneUnderTheSceneRootThroughTheConsoleHook)
{
    GrAStarPathfinder finder;
    finder.SetZones(Corridor());
    ASSERT_EQ(m_camera->GetScene(), m_scene);
    ASSERT_EQ(WRenderer::Instance()->CurrentCamera(), m_camera);
    const GrSpyCommandHooks* hooks = GrGetSpyCommandHooks();
    ASSERT_NE(hooks, nullptr);
    ASSERT_NE(hooks->showZones, nullptr);
    hooks->showZones(&finder);
    const std::vector<W3dBoxNode*> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Zone& zone = finder.GetZones()[i];
        EXPECT_EQ(boxes[i]->GetScene(), m_scene);
        EXPECT_FLOAT_EQ(boxes[i]->m_corners[0].x, float(zone.xMin));
        EXPECT_FLOAT_EQ(boxes[i]->m_corners[0].y, 0.0f);
        EXPECT_FLOAT_EQ(boxes[i]->m_corners[0].z, float(zone.zMax));
        EXPECT_FLOAT_EQ(boxes[i]->m_corners[1].x, float(zone.xMax));
        EXPECT_FLOAT_EQ(boxes[i]->m_corners[1].y, 1000.0f);
        EXPECT_FLOAT_EQ(boxes[i]->m_corners[1].z, float(zone.zMin));
        EXPECT_EQ(boxes[i]->m_colour.r, 255);
        EXPECT_EQ(boxes[i]->m_colour.g, 0);
        EXPECT_EQ(boxes[i]->m_colour.a, 255);
    }
    for (W3dBoxNode* box : boxes)
        m_scene->GetRootNode()->RemoveChild(box);
    EXPECT_TRUE(Boxes().empty());

    // Without a current camera nothing is shown, and a root of another class is passed over.
    WRenderer::Instance()->SetCurrentCamera(BkRef());
    finder.ShowZones();
    hooks->showZones(m_scene);
    EXPECT_TRUE(Boxes().empty());
}
