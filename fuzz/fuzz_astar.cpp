// Fuzz target: path-finder zone files (GRASTAR). A file loads into a path
// finder that must hold only portals into other zones of its own list, no
// coordinate beyond the limit and no more zones and portals than the bytes
// have room for; a search between two
// points taken from the input ends, and a path it finds starts at the start.
// What loaded writes bytes that load back to the same zones.
#include "fuzz_common.h"

#include "bkchunk.h"
#include "bkstream.h"
#include "grastarpathfinder.h"

#include <cstring>
#include <initializer_list>

namespace {

void Load(GrAStarPathfinder& finder, const uint8_t* data, size_t size)
{
    BkMemoryStream stream(size + 1);
    stream.Open(nullptr, nullptr);
    stream.GetDevice()->Write(data, size);
    stream.GetDevice()->Seek(0, SEEK_SET);
    if (finder.LoadResource(&stream, "FUZZ_GRASTAR") != 1)
        fuzz::Fail("loading answered other than 1");
}

void CheckZones(const GrAStarPathfinder& finder, size_t size)
{
    const auto& zones = finder.GetZones();
    const auto inRange = [](std::initializer_list<BkInt32> values) {
        for (BkInt32 v : values)
            if (v < -GrAStarPathfinder::kCoordinateLimit || v > GrAStarPathfinder::kCoordinateLimit)
                return false;
        return true;
    };
    size_t records = 0;
    for (size_t i = 0; i < zones.size(); ++i) {
        records += 1 + zones[i].portals.size();
        if (!inRange({zones[i].xMin, zones[i].zMax, zones[i].xMax, zones[i].zMin}))
            fuzz::Fail("a zone beyond the coordinate limit");
        for (const auto& p : zones[i].portals) {
            if (p.neighbour < 0 || size_t(p.neighbour) >= zones.size() || size_t(p.neighbour) == i)
                fuzz::Fail("a portal names no other zone");
            if (!inRange({p.x0, p.z0, p.x1, p.z1}))
                fuzz::Fail("a portal beyond the coordinate limit");
        }
    }
    if (records * 20 > size)
        fuzz::Fail("more zones and portals than the bytes hold");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A file that is refused prints a line: not wanted here.
    static const bool silenced = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)silenced;
    GrAStarPathfinder finder;
    Load(finder, data, size);
    CheckZones(finder, size);

    float words[4] = {0, 0, 500, 500};
    if (size >= 16)
        std::memcpy(words, data + size - 16, 16);
    const kit::V3d start{words[0], 0.0f, words[1]}, target{words[2], 0.0f, words[3]};
    if (finder.FindPath(start, target, 10.0f)) {
        if (finder.GetPath().empty() || finder.GetRawPath().size() < 2)
            fuzz::Fail("a found path without points");
        if (finder.GetPath().front().x != float(GrTruncate(start.x)))
            fuzz::Fail("a path that does not begin at the start");
    }
    finder.IsSegmentInBase(start, kit::V3d{start.x + 200.0f, 0.0f, start.z - 100.0f});

    BkMemoryStream out(64);
    out.Open(nullptr, nullptr);
    if (!finder.SaveResource(&out))
        fuzz::Fail("the zones cannot be written");
    GrAStarPathfinder back;
    Load(back, out.MemoryDevice().Data(), size_t(out.GetDevice()->Length()));
    if (back.GetZones().size() != finder.GetZones().size())
        fuzz::Fail("written zones do not read back");
    for (size_t i = 0; i < back.GetZones().size(); ++i)
        if (back.GetZones()[i].portals.size() != finder.GetZones()[i].portals.size() ||
            back.GetZones()[i].xMax != finder.GetZones()[i].xMax)
            fuzz::Fail("written zones do not read back alike");
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    // A row of three zones joined in a line, and a square of four zones with
    // a portal that names a zone out of range.
    auto file = [](const std::vector<std::vector<BkInt32>>& zones) {
        BkMemoryStream s(64);
        s.Open(nullptr, nullptr);
        s.OpenChunk(261, 0, 0, BkUInt32(zones.size()));
        s.WriteInt32(BkInt32(zones.size()));
        for (const auto& z : zones)
            for (BkInt32 w : z)
                s.WriteInt32(w);
        s.CloseChunk();
        return std::string(reinterpret_cast<const char*>(s.MemoryDevice().Data()), size_t(s.GetDevice()->Length()));
    };
    return {
        file({{0, 100, 100, 0, 1, 100, 0, 100, 100, 1},
              {100, 100, 200, 0, 2, 100, 0, 100, 100, 0, 200, 0, 200, 100, 2},
              {200, 100, 300, 0, 1, 200, 0, 200, 100, 1}}),
        file({{0, 50, 50, 0, 2, 50, 0, 50, 50, 1, 0, 50, 50, 50, 9},
              {50, 50, 100, 0, 1, 50, 0, 50, 50, 0},
              {0, 100, 50, 50, 0},
              {50, 100, 100, 50, 0}}),
        // Two zones splitting the whole plane: refused for their coordinates.
        file({{INT32_MIN, INT32_MAX, 0, INT32_MIN, 1, 0, INT32_MIN, 0, INT32_MAX, 1},
              {0, INT32_MAX, INT32_MAX, INT32_MIN, 1, 0, INT32_MIN, 0, INT32_MAX, 0}}),
    };
}
