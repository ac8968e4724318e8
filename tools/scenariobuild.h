// The scenario data of a sample level, from its description file
// (data/levels/mission01.scn, docs/scenario.md): the path finder's zones,
// whose portals are found from the edges the zones share; the scenario
// database's marks, paths and boxes; the DOF manager's movable parts. Written
// through the engine's own classes into the level's folder.
#pragma once

#include "grastarpathfinder.h"

#include <string>
#include <vector>

namespace scenariobuild {

// A place in the world: a position and a heading in degrees about the y axis
// (0 looks along +z, 90 along +x).
struct Place {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float heading = 0.0f;
};

struct Zone {
    std::string name;
    int xMin = 0, zMin = 0, xMax = 0, zMax = 0;
};

struct Mark {
    std::string kind;  // AttackMark ... AmbushMark, or YoScenaricMark
    std::string name;
    Place place;
};

struct Path {
    std::string name;
    std::vector<Place> points;  // the path's marks, named <path>_1, <path>_2, ...
};

struct Box {
    std::string name;
    Place place;
    float size[3] = {1.0f, 1.0f, 1.0f};  // x, y, z extents before the heading turns it
};

struct Dof {
    std::string name;
    std::string setup;  // "None": no script call
    Place place;
};

// One resource written by the description: its IDs (the first is its own,
// the others name the same file) and its file, relative to the game folder.
struct Resource {
    std::vector<std::string> ids;
    std::string path;
};

struct Description {
    Resource astar;
    std::vector<Zone> zones;
    Resource database;
    std::vector<Mark> marks;
    std::vector<Path> paths;
    std::vector<Box> boxes;
    Resource dofs;
    std::vector<Dof> dofEntries;
};

// Reads a description; false with "<file>: line N: <what>" in `error`.
bool Parse(const std::string& file, Description* out, std::string* error);

// A portal of zone `from` into zone `to`: the segment both share.
struct Portal {
    int from = 0, to = 0;
    int x0 = 0, z0 = 0, x1 = 0, z1 = 0;
};
// Every pair of zones whose edges touch along a segment of positive length
// gives a portal each way, in zone order.
std::vector<Portal> FindPortals(const std::vector<Zone>& zones);
// The path finder's zones of the description, with their portals.
std::vector<GrAStarPathfinder::Zone> MakeZones(const std::vector<Zone>& zones);

// Writes the resources the description names into `gameFolder` (folders
// created, each file through "<file>.tmp" renamed over it) and their
// description lines into "<gameFolder>/<linesFile>". False with one line in
// `error` on any failure.
bool Write(const Description& description, const std::string& gameFolder, const std::string& linesFile,
           std::string* error);

}  // namespace scenariobuild
