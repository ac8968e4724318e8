// Fuzz target: the alpha level-of-detail file (type "W3DALPHALOD"): the
// engine chunk holding the clump, and the chunk of the levels' distances (a
// count, then start, fade start, fade end and end of each level). What loads
// must keep its drawn atomics as levels sorted by triangle count, its
// collision-only atomics out of the clump, no more distance records than the
// bytes hold; any camera distance draws only its levels' atomics; it saves
// bytes that load back to the same levels and distances, and copies into
// another node; nothing of the kit is left alive.
#include "fuzz_white.h"

#include "w3dalphalod.h"
#include "w3dobject.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using fuzz::Check;

bool IsLevelAtomic(const W3dAlphaLod& lod, const kit::Atomic* atomic)
{
    if (!atomic)
        return true;
    for (const W3dAlphaLod::Level& l : lod.m_levels)
        if (l.atomic == atomic)
            return true;
    return false;
}

int Triangles(const W3dAlphaLod::Level& l)
{
    const kit::Geometry* g = l.atomic ? l.atomic->GetGeometry() : nullptr;
    return g ? g->TriangleCount() : 0;
}

void CheckLoaded(W3dAlphaLod& lod, size_t size)
{
    Check(lod.m_clump != nullptr, "loaded without a clump");
    Check(lod.m_borders.size() <= 255 && lod.m_borders.size() * 16 <= size, "more distances than the bytes hold");
    for (size_t i = 0; i < lod.m_levels.size(); ++i) {
        const W3dAlphaLod::Level& l = lod.m_levels[i];
        Check(l.atomic && (l.atomic->GetFlags() & kit::AtomicRender), "a level that is not drawn");
        Check(l.atomic->GetClump() == lod.m_clump, "a level outside the clump");
        Check(i == 0 || Triangles(lod.m_levels[i - 1]) >= Triangles(l), "levels out of triangle order");
    }
    for (int i = 0; i < lod.m_clump->AtomicCount(); ++i) {
        const kit::Atomic* a = lod.m_clump->GetAtomic(i);
        Check((a->GetFlags() & kit::AtomicRender) || !(a->GetFlags() & kit::AtomicCollisionTest),
              "a collision-only atomic left in the clump");
    }
    if (lod.m_collisionClump)
        for (int i = 0; i < lod.m_collisionClump->AtomicCount(); ++i)
            Check(!IsLevelAtomic(lod, lod.m_collisionClump->GetAtomic(i)), "a level in the collision clump");
    std::vector<float> distances = {0.0f, 1.0f, 1e30f, -1.0f, std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN()};
    for (const W3dAlphaLod::Level& l : lod.m_levels)
        for (float d : {l.start, l.fadeStart, l.fadeEnd, l.end})
            distances.insert(distances.end(), {d, std::nextafter(d, -INFINITY), std::nextafter(d, INFINITY)});
    for (float d : distances) {
        lod.ChooseLevel(d);
        Check(lod.m_levels.empty() || lod.m_currentLevel < lod.m_levels.size(), "current level out of range");
        Check(IsLevelAtomic(lod, lod.m_drawn[0]) && IsLevelAtomic(lod, lod.m_drawn[1]), "drawn atomic is no level");
    }
}

// The same levels, and distances alike to a float's rounding: distances
// chained after the previous level are summed at the frame's scale, those of
// the saved records scaled whole. A frame of no finite scale places nothing.
bool SameDistances(W3dAlphaLod& a, const W3dAlphaLod& b)
{
    if (a.m_levels.size() != b.m_levels.size())
        return false;
    const kit::Matrix* m = a.GetFrame() ? a.GetFrame()->GetMatrix() : nullptr;
    if (m && !std::isfinite(kit::V3dLength(m->right) + kit::V3dLength(m->up) + kit::V3dLength(m->at)))
        return true;
    auto alike = [](float x, float y) {
        return x == y || (std::isnan(x) && std::isnan(y)) ||
               std::fabs(x - y) <= 1e-5f * std::fmax(std::fabs(x), std::fabs(y));
    };
    for (size_t i = 0; i < a.m_levels.size(); ++i) {
        const W3dAlphaLod::Level& x = a.m_levels[i];
        const W3dAlphaLod::Level& y = b.m_levels[i];
        if (!alike(x.start, y.start) || !alike(x.fadeStart, y.fadeStart) || !alike(x.fadeEnd, y.fadeEnd) ||
            !alike(x.end, y.end))
            return false;
    }
    return true;
}



// A file of the clump chunk and, when `count` is not negative, the distance
// chunk with that count and the records given.
std::string LodFile(const std::string& clump, int count, const std::vector<W3dAlphaLod::Border>& borders)
{
    const fuzz::ScratchFile file("-seed.bin");
    BkFileStream out;
    if (!out.Open(file.Path().c_str(), "wb"))
        return std::string();
    out.OpenChunk(kW3dAlphaLodChunk, 0, 0, 1);
    W3dWriteKitBytes(&out, std::vector<uint8_t>(clump.begin(), clump.end()));
    out.CloseChunk();
    if (count >= 0) {
        out.OpenChunk(kW3dAlphaLodChunk, 1, 0, 1);
        out.WriteUInt8(BkUInt8(count));
        for (const W3dAlphaLod::Border& b : borders)
            out.WriteReal(b.start) && out.WriteReal(b.fadeStart) && out.WriteReal(b.fadeEnd) && out.WriteReal(b.end);
        out.CloseChunk();
    }
    out.Close();
    return file.Read();
}

}  // namespace

void EnsureInit() { fuzz::StartWhiteOnce(); }
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureInit();
    W3dAlphaLod* lod = W3dAlphaLod::Create();
    const BkInt32 loaded = fuzz::LoadFromBytes(lod, data, size, "FUZZ_W3DALPHALOD");
    Check(loaded || !lod->m_clump, "a refused file left a clump");
    if (loaded) {
        CheckLoaded(*lod, size);
        const std::string saved = fuzz::SavedBytes(lod);
        Check(!saved.empty(), "a loaded level of detail does not save");
        W3dAlphaLod* again = W3dAlphaLod::Create();
        Check(fuzz::LoadFromBytes(again, reinterpret_cast<const uint8_t*>(saved.data()), saved.size(),
                                  "FUZZ_W3DALPHALOD"),
              "saved bytes do not load");
        CheckLoaded(*again, saved.size());
        Check(SameDistances(*lod, *again), "saved bytes load other levels or distances");
        W3dAlphaLod* copy = W3dAlphaLod::Create();
        if (lod->CloneInto(copy)) {
            CheckLoaded(*copy, size);
            // The copy's frame starts at the identity (a placement follows):
            // its distances are the same records at another scale.
            Check(copy->m_levels.size() == lod->m_levels.size() && copy->m_hasBorders == lod->m_hasBorders &&
                      copy->m_borders.size() == lod->m_borders.size() &&
                      (lod->m_borders.empty() || std::memcmp(copy->m_borders.data(), lod->m_borders.data(),
                                                             lod->m_borders.size() * sizeof(W3dAlphaLod::Border)) == 0),
                  "the copy has other levels or distances");
        }
        delete copy;
        delete again;
    }
    fuzz::DeleteLast(lod);
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    EnsureInit();
    const std::string levels = fuzz::ClumpBytes({{fuzz::FanGeometry(2, 1.0f), fuzz::kDrawn},
                                                 {fuzz::FanGeometry(8, 1.0f), fuzz::kDrawn},
                                                 {fuzz::FanGeometry(4, 1.0f), kit::AtomicRender},
                                                 {fuzz::FanGeometry(1, 2.0f), kit::AtomicCollisionTest}});
    const std::vector<W3dAlphaLod::Border> borders = {{0, 400, 500, 520}, {500, 900, 1000, 1100}, {1000, 2000, 2200, 3000}};
    return {
        LodFile(levels, 3, borders),
        LodFile(levels, -1, {}),                  // distances chained
        LodFile(levels, 255, {borders[0]}),       // a count the chunk does not hold
        LodFile(fuzz::ClumpBytes({{fuzz::FanGeometry(3, 1.0f), fuzz::kDrawn}}), 1, {{10, 5, 2, 1}}),  // distances out of order
    };
}
