// The sample level's scenario data as keth_scenariogen writes it, read back
// through the engine's classes.
#include "scenariobuild.h"

#include "bkstream.h"
#include "grastarpathfinder.h"
#include "grdofmanager.h"
#include "yoscenaricbox.h"
#include "yoscenaricdatabase.h"
#include "yoscenaricmark.h"
#include "yoscenaricpath.h"
#include "yorecords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each test gets the sample level parsed afresh and all its files written to a temporary folder,
// which goes again when the test ends. The tests then take file names and zone order from
// m_description, so it must be the same description the files were written from.
class SampleScenario : public testing::Test {
protected:
    void SetUp() override
    {
        // The process ID keeps two runs of the test program apart. Tests within one run share the
        // name, so whatever an earlier one left is removed first.
        m_folder = fs::temp_directory_path() / ("vantrel-scenario-" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        std::string error;
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs on half-written
        // data.
        ASSERT_TRUE(scenariobuild::Parse(KETH_SOURCE_DIR "/data/levels/mission01.scn", &m_description, &error))
            << error;
        ASSERT_TRUE(scenariobuild::Write(m_description, m_folder.string(), "levels\\scenario.dat", &error)) << error;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Paths in the description use backslashes, which are ordinary name characters on a POSIX
    // system. "levels\\scenario.dat" becomes levels/scenario.dat below m_folder.
    std::string File(const std::string& path) const
    {
        std::string local = path;
        std::replace(local.begin(), local.end(), '\\', '/');
        return (m_folder / local).string();
    }

    // Position of the zone in the description, or -1 for an unknown name. OnPortalOf casts its
    // zone to size_t to index the loaded zones, so the names given must exist.
    int ZoneIndex(const char* name) const
    {
        for (size_t i = 0; i < m_description.zones.size(); ++i)
            if (m_description.zones[i].name == name)
                return int(i);
        return -1;
    }

    fs::path m_folder;
    scenariobuild::Description m_description;
};

// A portal is a segment along x or z whose ends may come in either order, hence the min and max.
// Both ends count as on it, y is ignored and there is no tolerance, so this suits points placed on
// the portal itself.
bool OnPortalOf(const GrAStarPathfinder& finder, int zone, int neighbour, const kit::V3d& p)
{
    for (const auto& portal : finder.GetZones()[size_t(zone)].portals)
        if (portal.neighbour == neighbour && p.x >= float(std::min(portal.x0, portal.x1)) &&
            p.x <= float(std::max(portal.x0, portal.x1)) && p.z >= float(std::min(portal.z0, portal.z1)) &&
            p.z <= float(std::max(portal.z0, portal.z1)))
            return true;
    return false;
}

}  // namespace

TEST_F(SampleScenario, PathFromTheCourtyardIntoRoomBGoesThroughBothDoors)
{
    BkFileStream stream;
    ASSERT_TRUE(stream.Open(File(m_description.astar.path).c_str(), "rb"));
    GrAStarPathfinder finder;
    ASSERT_EQ(finder.LoadResource(&stream, "MISSION01_IN_GRASTAR"), 1);
    stream.Close();
    // ZoneIndex counts in the description while OnPortalOf indexes the loaded zones. Equal sizes
    // are checked here; equal order is relied on.
    ASSERT_EQ(finder.GetZones().size(), m_description.zones.size());

    // The doors are looked for in the raw path and the goal in the path from GetPath. The two
    // flags gather over all raw points, so the order in which the doors are passed is not tested.
    ASSERT_EQ(finder.FindPath({300, 0, 100}, {1700, 0, 1300}, 0.0f), 1);
    const auto& raw = finder.GetRawPath();
    bool entrance = false, door = false;
    for (const kit::V3d& p : raw) {
        entrance |= OnPortalOf(finder, ZoneIndex("middle"), ZoneIndex("entrance"), p);
        door |= OnPortalOf(finder, ZoneIndex("room_a"), ZoneIndex("door"), p);
    }
    EXPECT_TRUE(entrance);
    EXPECT_TRUE(door);
    const auto& path = finder.GetPath();
    EXPECT_FLOAT_EQ(path.back().x, 1700.0f);
    EXPECT_FLOAT_EQ(path.back().z, 1300.0f);
    // The start point is let off by its address, not its value, so p must stay a reference into
    // path.
    for (const kit::V3d& p : path)
        EXPECT_TRUE(finder.IsPointInBase(p) || &p == &path.front());
    // Room B is reached only through the door: no zone of room B touches the courtyard.
    EXPECT_EQ(finder.IsSegmentInBase({1700, 0, 700}, {1700, 0, 1300}), 0);
}

TEST_F(SampleScenario, DatabaseHoldsEveryKindBothPatrolsAndBothRooms)
{
    BkFileStream stream;
    ASSERT_TRUE(stream.Open(File(m_description.database.path).c_str(), "rb"));
    GrScenaricDataBase db;
    ASSERT_EQ(db.LoadResource(&stream, "MISSION01_IN_SCDATABASE"), 1);
    stream.Close();
    ASSERT_EQ(db.GetMarks().Size(), m_description.marks.size());
    // A set of class names ignores how many marks there are of each kind, but a missing or an
    // extra kind fails the comparison.
    std::set<std::string> kinds;
    for (const auto& entry : db.GetMarks().Entries())
        kinds.insert(entry.second->GetClassRecord()->Name());
    EXPECT_EQ(kinds, (std::set<std::string>{"AttackMark", "DefenseMark", "RetreatMark", "HomeBaseMark", "AlarmMark",
                                            "AmbushMark", "YoScenaricMark"}));
    ASSERT_NE(db.FindPath("PATROL_COURTYARD"), nullptr);
    EXPECT_EQ(db.FindPath("PATROL_COURTYARD")->GetMarks().size(), 4u);
    // Index 1 is the second mark and carries the number 2, as the numbers in the names start from
    // 1.
    EXPECT_EQ(db.FindPath("PATROL_ROOMS")->GetMarks()[1]->GetScenarioName(), "PATROL_ROOMS_2");
    ASSERT_NE(db.FindBox("BOX_ROOM_A"), nullptr);
    EXPECT_EQ(db.FindBox("BOX_ROOM_A")->IsInside({1225, 150, 1200}), 1);
    // One point is tried against both rooms: x = 1675 is outside room A and inside room B, so two
    // swapped or overlapping boxes would show.
    EXPECT_EQ(db.FindBox("BOX_ROOM_A")->IsInside({1675, 150, 1200}), 0);
    EXPECT_EQ(db.FindBox("BOX_ROOM_B")->IsInside({1675, 150, 1200}), 1);
    // A mark turned by 90 degrees looks along +x.
    EXPECT_NEAR(db.FindMark("ATTACK_COURT_EAST")->GetOrientation().x, 1.0f, 1e-6f);
    // The door of the DOF manager file.
    BkFileStream dofs;
    ASSERT_TRUE(dofs.Open(File(m_description.dofs.path).c_str(), "rb"));
    BkUInt32 elements = 0;
    // This file is read by hand, so the reads must follow its layout: the chunk header, the count
    // of doors, then the name and setup of each.
    ASSERT_TRUE(YoEnterChunk(&dofs, 0x1031, 0, 0, &elements));
    BkInt32 count = 0;
    ASSERT_TRUE(dofs.ReadInt32(count));
    EXPECT_EQ(count, 1);
    BkString name, setup;
    // && runs left to right, so the name is read before the setup, and the setup is not read if
    // the name fails.
    ASSERT_TRUE(BkStreamReadString(&dofs, name) && BkStreamReadString(&dofs, setup));
    EXPECT_EQ(name, "DOOR_AB");
    EXPECT_EQ(setup, "swing");
    dofs.Close();
}

TEST_F(SampleScenario, DescriptionLinesNameEveryIdOfEveryFile)
{
    std::ifstream lines(File("levels\\scenario.dat"));
    std::string text((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
    // Paths keep their backslashes inside the file, unlike the names File makes. The newline in
    // the searched text makes sure nothing follows the 0.
    EXPECT_NE(text.find("MISSION01_IN_GRASTAR levels\\mission01\\mission01.ast 0\n"), std::string::npos);
    // A second ID for the same .ast file: an alias adds a line and not another file.
    EXPECT_NE(text.find("LEVEL04_TEST_GRASTAR levels\\mission01\\mission01.ast 0\n"), std::string::npos);
    EXPECT_NE(text.find("MISSION01_IN_SCDATABASE levels\\mission01\\mission01.scd 0\n"), std::string::npos);
    EXPECT_NE(text.find("LEVEL07_GRDOFMANAGER levels\\mission01\\mission01.dof 0\n"), std::string::npos);
}

TEST(ScenarioBuild, PortalsJoinZonesAlongTheEdgesTheyShare)
{
    // The numbers are x0, z0, x1, z1. Zones a and b meet at x = 100, where z 0..100 and z 50..300
    // overlap from max(0, 50) = 50 to min(100, 300) = 100.
    const std::vector<scenariobuild::Zone> zones = {
        {"a", 0, 0, 100, 100}, {"b", 100, 50, 200, 300}, {"c", 0, 100, 50, 200}, {"d", 100, 100, 100, 100}};
    const auto portals = scenariobuild::FindPortals(zones);
    // a-b along x = 100, z 50..100; a-c along z = 100, x 0..50; b and c do
    // not touch; the degenerate d touches nothing along a length.
    ASSERT_EQ(portals.size(), 4u);
    // Two shared edges give four portals, one for each direction. Those leaving zone a come first,
    // in the order of the zones they lead to.
    EXPECT_EQ(portals[0].from, 0);
    EXPECT_EQ(portals[0].to, 1);
    EXPECT_EQ(portals[0].x0, 100);
    EXPECT_EQ(portals[0].z0, 50);
    EXPECT_EQ(portals[0].z1, 100);
    EXPECT_EQ(portals[1].to, 2);
    EXPECT_EQ(portals[1].z0, 100);
    EXPECT_EQ(portals[1].x1, 50);
}

TEST(ScenarioBuild, BadLinesAreReportedWithTheirNumber)
{
    const fs::path file = fs::temp_directory_path() / ("vantrel-scn-" + std::to_string(getpid()) + ".scn");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"zone a 0 0 10\n", "line 1: bad zone line"},
        {"# fine\nzone a 10 0 0 10\n", "line 2: bad zone line"},
        {"teleport 1 2\n", "line 1: unknown word teleport"},
        {"alias astar X\n", "line 1: bad alias line"},
        {"zone a 0 0 10 10 extra\n", "line 1: bad zone line"},
        {"zone a 0 0 2000000 10\n", "line 1: bad zone line"},  // beyond what the path finder loads
        {"mark SomeMark A 0 0 0 0\n", "line 1: bad mark line"},
    };
    for (const auto& [text, message] : cases) {
        // The unnamed stream closes at the end of this statement, so the text is in the file
        // before Parse opens it. Opening it also empties the file of the previous case.
        std::ofstream(file) << text;
        scenariobuild::Description d;
        std::string error;
        EXPECT_FALSE(scenariobuild::Parse(file.string(), &d, &error)) << text;
        // The message is searched for, not compared, which leaves the parser free to put more text
        // around it.
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
    fs::remove(file);
}
