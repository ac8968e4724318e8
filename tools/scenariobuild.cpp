/*
 * Turns a text description of scenario data into the binary resources a game folder loads: a zone
 * graph for path finding, a database of marks, paths and boxes, and a set of named placements.
 * Parse fills a Description line by line, and Write hands it to one writer per resource, then
 * writes the text lines that name the files. Each writer builds the engine's own objects, saves
 * them into a memory stream and passes the bytes to WriteAtomically, so a failed save never
 * reaches the target file. The engine's resource manager has to be up before a description with
 * marks is written, because marks are made through it.
 */
#include "scenariobuild.h"

#include "bkstream.h"
#include "grastarpathfinder.h"
#include "grdofmanager.h"
#include "resourcemanager.h"
#include "yoscenaricbox.h"
#include "yoscenaricdatabase.h"
#include "yoscenaricmark.h"
#include "yoscenaricpath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace scenariobuild {

namespace {

std::filesystem::path OnDisk(const std::string& folder, const std::string& path);
bool WriteStream(const std::filesystem::path& path, BkMemoryStream& stream);

// The mark kinds a description may name, and their type tags.
const std::pair<const char*, const char*> kMarkKinds[] = {
    {"YoScenaricMark", "YOSCENARICMARK"}, {"AttackMark", "ATTACKMARK"}, {"DefenseMark", "DEFENSEMARK"},
    {"RetreatMark", "RETREATMARK"},       {"HomeBaseMark", "HOMEBASEMARK"}, {"AlarmMark", "ALARMMARK"},
    {"AmbushMark", "AMBUSHMARK"},
};

// The match is exact, case included. Null means an unknown kind: Parse rejects the line on it and
// NewMark makes nothing, so a new kind needs only a row in the table.
const char* TagOfKind(const std::string& kind)
{
    for (const auto& [name, tag] : kMarkKinds)
        if (kind == name)
            return tag;
    return nullptr;
}

// The placement: turned by the heading about y, then moved; the axes scaled.
kit::Matrix Placement(const Place& place, const float scale[3] = nullptr)
{
    // Headings are in degrees. At 90 the right axis becomes (0, 0, -1) and the at axis (1, 0, 0),
    // so a growing heading turns +z towards +x.
    const float h = place.heading * 3.14159265358979f / 180.0f;
    kit::Matrix m = kit::MatrixIdentityValue();
    m.right = {std::cos(h), 0.0f, -std::sin(h)};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = {std::sin(h), 0.0f, std::cos(h)};
    // Only boxes pass a scale. Their size ends up as the lengths of the three axes, applied after
    // the turn so that it follows the box's own directions; marks, path points and dofs keep unit
    // axes.
    if (scale) {
        m.right = {m.right.x * scale[0], 0.0f, m.right.z * scale[0]};
        m.up.y = scale[1];
        m.at = {m.at.x * scale[2], 0.0f, m.at.z * scale[2]};
    }
    m.pos = {place.x, place.y, place.z};
    kit::MatrixUpdate(&m);
    return m;
}

// Asks the resource manager for "_" plus the kind's tag, for example "_ATTACKMARK", and names and
// places the object it gets. Null comes back if there is no manager, the kind is unknown or the
// object is not a mark. The caller owns the result until a container accepts it.
YoScenaricMark* NewMark(const std::string& kind, const std::string& name, const kit::Matrix& matrix)
{
    ResourceManager* resources = ResourceManager::Instance();
    const char* tag = TagOfKind(kind);
    BkRoot* object = resources && tag ? resources->GetResource((std::string("_") + tag).c_str()) : nullptr;
    auto* mark = BkCast<YoScenaricMark>(object);
    if (!mark) {
        // The object exists but has the wrong type, so it is dropped here; deleting null does
        // nothing.
        delete object;
        return nullptr;
    }
    mark->SetScenarioName(name);
    *mark->GetTransform() = matrix;
    return mark;
}

// Each element is deleted here only when the database refuses it; once accepted it is no longer
// this function's to free. The first refusal abandons the whole database before any file is
// touched.
bool WriteDatabase(const Description& d, const std::string& folder)
{
    GrScenaricDataBase database;
    for (const Mark& m : d.marks) {
        YoScenaricMark* mark = NewMark(m.kind, m.name, Placement(m.place));
        if (!mark || !database.AddMark(mark)) {
            delete mark;
            return false;
        }
    }
    for (const Path& p : d.paths) {
        auto* path = new YoScenaricPath();
        path->SetScenarioName(p.name);
        // Path points become plain marks numbered from 1: a path "patrol" with two points holds
        // "patrol_1" and "patrol_2". They are added to the path, not to the database directly.
        for (size_t i = 0; i < p.points.size(); ++i)
            if (YoScenaricMark* mark = NewMark("YoScenaricMark", p.name + "_" + std::to_string(i + 1),
                                               Placement(p.points[i])))
                path->AddMark(mark);
        if (!database.AddPath(path)) {
            delete path;
            return false;
        }
    }
    for (const Box& b : d.boxes) {
        auto* box = new YoScenaricBox();
        box->SetScenarioName(b.name);
        box->SetTransform(Placement(b.place, b.size));
        if (!database.AddBox(box)) {
            delete box;
            return false;
        }
    }
    BkMemoryStream stream(4096);
    stream.Open(nullptr, nullptr);
    return database.SaveResource(&stream) && WriteStream(OnDisk(folder, d.database.path), stream);
}

bool WriteDofs(const Description& d, const std::string& folder)
{
    std::vector<GrDofManager::Entry> entries;
    for (const Dof& f : d.dofEntries)
        entries.push_back(GrDofManager::Entry{f.name, f.setup, Placement(f.place)});
    BkMemoryStream stream(1024);
    stream.Open(nullptr, nullptr);
    return GrDofManager::Write(&stream, entries) && WriteStream(OnDisk(folder, d.dofs.path), stream);
}

bool ReadPlace(std::istringstream& in, Place* place)
{
    return bool(in >> place->x >> place->y >> place->z >> place->heading);
}

// A second line for the same resource fails because its ID list is already filled; further IDs
// come in through "alias" lines.
bool ReadResource(std::istringstream& in, scenariobuild::Resource* resource)
{
    std::string id, path;
    if (!(in >> id >> path) || !resource->ids.empty())
        return false;
    resource->ids.push_back(id);
    resource->path = path;
    return true;
}

// A game-folder path with backslashes as a path under the folder.
std::filesystem::path OnDisk(const std::string& folder, const std::string& path)
{
    std::string local = path;
    std::replace(local.begin(), local.end(), '\\', '/');
    return std::filesystem::path(folder) / local;
}

// Writes "<path>.tmp" in the target's own folder and renames it over the target only when every
// byte is written, so a failed write leaves the old file as it was.
bool WriteAtomically(const std::filesystem::path& path, const void* data, size_t size)
{
    std::error_code error;
    // The error code is ignored on purpose: if the folder is missing, opening the temporary file
    // fails next.
    std::filesystem::create_directories(path.parent_path(), error);
    const std::filesystem::path temp = path.string() + ".tmp";
    FILE* file = std::fopen(temp.c_str(), "wb");
    bool ok = file && std::fwrite(data, 1, size, file) == size;
    // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed
    // write.
    if (file && std::fclose(file) != 0)
        ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    std::remove(temp.c_str());
    return false;
}

bool WriteStream(const std::filesystem::path& path, BkMemoryStream& stream)
{
    return WriteAtomically(path, stream.MemoryDevice().Data(), size_t(stream.GetDevice()->Length()));
}

bool WriteAStar(const Description& d, const std::string& folder)
{
    GrAStarPathfinder finder;
    finder.SetZones(MakeZones(d.zones));
    BkMemoryStream stream(4096);
    stream.Open(nullptr, nullptr);
    return finder.SaveResource(&stream) && WriteStream(OnDisk(folder, d.astar.path), stream);
}

}  // namespace

// Reads one element per line: a leading word picks the kind, "#" starts a comment and blank lines
// are skipped. The result is gathered in a local Description and moved to `out` only at the end,
// so on failure `out` is unchanged and `error` names the file and, for a bad line, its number.
bool Parse(const std::string& file, Description* out, std::string* error)
{
    std::ifstream input(file);
    if (!input) {
        *error = "cannot read " + file;
        return false;
    }
    Description d;
    std::string line;
    int number = 0;
    while (std::getline(input, line)) {
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word))
            continue;
        bool ok = false;
        if (word == "astar") {
            ok = ReadResource(in, &d.astar);
        } else if (word == "database") {
            ok = ReadResource(in, &d.database);
        } else if (word == "dofs") {
            ok = ReadResource(in, &d.dofs);
        } else if (word == "alias") {
            // Another ID for the resource named last.
            std::string which, id;
            ok = bool(in >> which >> id);
            scenariobuild::Resource* r = which == "astar"      ? &d.astar
                                         : which == "database" ? &d.database
                                         : which == "dofs"     ? &d.dofs
                                                               : nullptr;
            // The resource must already have its own line further up, since an alias only adds to
            // an existing ID list.
            ok = ok && r && !r->ids.empty();
            if (ok)
                r->ids.push_back(id);
        } else if (word == "zone") {
            Zone z;
            // The loader refuses a file with coordinates beyond the limit.
            constexpr int limit = GrAStarPathfinder::kCoordinateLimit;
            // With min <= max checked first, testing the minimum against -limit and the maximum
            // against +limit bounds all four values. Equal minimum and maximum are accepted.
            ok = bool(in >> z.name >> z.xMin >> z.zMin >> z.xMax >> z.zMax) && z.xMin <= z.xMax && z.zMin <= z.zMax &&
                 -limit <= z.xMin && z.xMax <= limit && -limit <= z.zMin && z.zMax <= limit;
            if (ok)
                d.zones.push_back(z);
        } else if (word == "mark") {
            Mark m;
            ok = bool(in >> m.kind >> m.name) && TagOfKind(m.kind) && ReadPlace(in, &m.place);
            if (ok)
                d.marks.push_back(m);
        } else if (word == "path") {
            Path p;
            ok = bool(in >> p.name);
            float x, z;
            // Points are x z pairs at height 0 and heading 0. An x without its z makes the line
            // bad, so "path p 1 2 3" is refused. Running out of numbers is the normal end and
            // leaves the stream failed, which the check for leftover words below reads as nothing
            // left.
            while (ok && in >> x) {
                ok = bool(in >> z);
                p.points.push_back(Place{x, 0.0f, z, 0.0f});
            }
            if (ok)
                d.paths.push_back(p);
        } else if (word == "box") {
            Box b;
            ok = bool(in >> b.name) && ReadPlace(in, &b.place) && in >> b.size[0] >> b.size[1] >> b.size[2];
            if (ok)
                d.boxes.push_back(b);
        } else if (word == "dof") {
            Dof f;
            ok = bool(in >> f.name >> f.setup) && ReadPlace(in, &f.place);
            if (ok)
                d.dofEntries.push_back(f);
        } else {
            *error = file + ": line " + std::to_string(number) + ": unknown word " + word;
            return false;
        }
        std::string rest;
        // Leftover words are an error too, so a line with one value too many is refused instead of
        // being cut short.
        if (!ok || in >> rest) {
            *error = file + ": line " + std::to_string(number) + ": bad " + word + " line";
            return false;
        }
    }
    *out = std::move(d);
    return true;
}

// Finds where zones touch along an edge. Every ordered pair is visited, so a shared edge yields
// two portals, one for each direction. Zones (0,0)-(10,10) and (10,4)-(20,20) share x = 10 and
// overlap in z from 4 to 10, giving the segment (10,4)-(10,10) both as 0 to 1 and as 1 to 0.
std::vector<Portal> FindPortals(const std::vector<Zone>& zones)
{
    std::vector<Portal> portals;
    const int n = int(zones.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (i == j)
                continue;
            const Zone& a = zones[size_t(i)];
            const Zone& b = zones[size_t(j)];
            // A shared vertical edge (x fixed), then a shared horizontal one.
            const int z0 = std::max(a.zMin, b.zMin), z1 = std::min(a.zMax, b.zMax);
            const int x0 = std::max(a.xMin, b.xMin), x1 = std::min(a.xMax, b.xMax);
            // The edge coordinates must be exactly equal, so a gap of one unit separates two
            // zones. The strict z1 > z0 leaves out zones that meet only at a corner.
            if ((a.xMax == b.xMin || a.xMin == b.xMax) && z1 > z0) {
                const int x = a.xMax == b.xMin ? a.xMax : a.xMin;
                portals.push_back(Portal{i, j, x, z0, x, z1});
            } else if ((a.zMax == b.zMin || a.zMin == b.zMax) && x1 > x0) {
                const int z = a.zMax == b.zMin ? a.zMax : a.zMin;
                portals.push_back(Portal{i, j, x0, z, x1, z});
            }
        }
    return portals;
}

// Zones keep the order of the description, because portals refer to their target by index. The
// names are not carried over.
std::vector<GrAStarPathfinder::Zone> MakeZones(const std::vector<Zone>& described)
{
    std::vector<GrAStarPathfinder::Zone> zones(described.size());
    for (size_t i = 0; i < zones.size(); ++i) {
        zones[i].xMin = described[i].xMin;
        zones[i].zMin = described[i].zMin;
        zones[i].xMax = described[i].xMax;
        zones[i].zMax = described[i].zMax;
    }
    for (const Portal& p : FindPortals(described))
        zones[size_t(p.from)].portals.push_back(GrAStarPathfinder::Portal{p.x0, p.z0, p.x1, p.z1, p.to});
    return zones;
}

// A resource without an ID is skipped. The others are written in a fixed order, and the lines file
// comes last, so it is replaced only after every file it names has been written. Files finished
// before a failure stay replaced.
bool Write(const Description& d, const std::string& folder, const std::string& linesFile, std::string* error)
{
    std::string lines = "# Scenario data of the sample level, written by keth_scenariogen (docs/scenario.md).\n";
    // One line per ID, all with the same path: IDs A and B for file f give "A f 0" and "B f 0".
    auto describe = [&](const scenariobuild::Resource& r) {
        for (const std::string& id : r.ids)
            lines += id + " " + r.path + " 0\n";
    };
    if (!d.astar.ids.empty()) {
        if (!WriteAStar(d, folder)) {
            *error = "cannot write " + OnDisk(folder, d.astar.path).string();
            return false;
        }
        describe(d.astar);
    }
    if (!d.database.ids.empty()) {
        if (!WriteDatabase(d, folder)) {
            *error = "cannot write " + OnDisk(folder, d.database.path).string() + " (or two elements share a name)";
            return false;
        }
        describe(d.database);
    }
    if (!d.dofs.ids.empty()) {
        if (!WriteDofs(d, folder)) {
            *error = "cannot write " + OnDisk(folder, d.dofs.path).string();
            return false;
        }
        describe(d.dofs);
    }
    if (!WriteAtomically(OnDisk(folder, linesFile), lines.data(), lines.size())) {
        *error = "cannot write " + OnDisk(folder, linesFile).string();
        return false;
    }
    return true;
}

}  // namespace scenariobuild
