/*
 * Builds, keeps and queries a bit matrix with one row and one column per world sector, where a set
 * bit means that the row's sector sees the column's. PvsCreate fills the rows by drawing the world
 * from a grid of points in each sector, and PvsAddViewpoint only adds bits. Rendering uses the
 * matrix once PvsHook has put HookedRender in front of the sector callback and PvsSetViewPosition
 * has chosen the row to test. The chunk functions stream the same bytes.
 */
#include "kit/pvs.h"

#include "kit/atomic.h"
#include "kit/chunkscope.h"
#include "kit/collision.h"
#include "kit/engine.h"
#include "kit/matrix.h"
#include "kit/sectorraster.h"
#include "kit/stream.h"
#include "kit/projection.h"
#include "kit/raster.h"
#include "kit/world.h"
#include "kit/worldaccess.h"

#include <algorithm>
#include <new>

namespace kit {

constexpr int kMaxSamplingDepth = 8;
constexpr int kMaxSamplingSize = 4096;

struct PvsState : public Allocated {
    int sectors = 0;
    size_t rowBytes = 0;
    std::vector<uint8_t, Allocator<uint8_t>> bits;  // row r: what sector r sees
    int viewSector = -1;
    bool hooked = false;
    World::SectorRenderCallback saved = nullptr;

    bool Get(int row, int column) const
    {
        // Rows start on whole bytes. With 10 sectors a row takes 2 bytes, so column 9 of row 3 is
        // bit 1 of byte 3 * 2 + 1 = 7. Neither Get nor Set checks its range; callers keep row and
        // column below `sectors`.
        return (bits[size_t(row) * rowBytes + size_t(column) / 8] >> (column % 8)) & 1;
    }
    void Set(int row, int column) { bits[size_t(row) * rowBytes + size_t(column) / 8] |= uint8_t(1u << (column % 8)); }
    void Reset(int count)
    {
        // hooked and saved keep their values, so PVS data made anew for a hooked world leaves the
        // hook working. The view sector goes, and everything counts as visible until
        // PvsSetViewPosition is called again.
        sectors = count;
        rowBytes = (size_t(count) + 7) / 8;
        bits.assign(size_t(count) * rowBytes, 0);
        viewSector = -1;
    }
};

namespace {
using Visible = std::vector<uint8_t, Allocator<uint8_t>>;

bool SamplingOk(const PvsSampling& s)
{
    return s.width >= 1 && s.height >= 1 && s.width <= kMaxSamplingSize && s.height <= kMaxSamplingSize &&
           s.nearClip > 0.0f && s.farClip > s.nearClip;
}

WorldSector* HookedRender(WorldSector* sector)
{
    PvsState* st = WorldAccess::Pvs(sector->GetWorld());
    // Returning the sector without calling on is what hides it. Without PVS data nothing would be
    // drawn here, which is why PvsDestroy unhooks before it releases the state.
    if (!st || !PvsSectorVisible(sector))
        return sector;
    // A null saved callback means the world had none when it was hooked, so the default rendering
    // stands in.
    return st->saved ? st->saved(sector) : WorldSector::DefaultRender(sector);
}

// The six 90-degree views of a cube: at and up of each.
const V3d kFaces[6][2] = {
    {{1, 0, 0}, {0, 1, 0}}, {{-1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}},
    {{0, 0, -1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}}, {{0, -1, 0}, {0, 0, 1}},
};

// The frustum of one face, for the sector boxes.
Frustum FaceFrustum(const V3d& eye, const V3d& right, const V3d& up, const V3d& at, float n, float f)
{
    Frustum v;
    // Makes the plane dot(normal, p - eye) + k >= 0, scaled to unit length. The side normals (at -
    // right and so on) lean 45 degrees, which gives the 90-degree view; k = -n keeps points at
    // least n in front, and k = f on the reversed normal keeps those no farther than f.
    auto set = [&](int i, const V3d& normal, float k) {
        float len = V3dLength(normal);
        v.planes[i][0] = normal.x / len;
        v.planes[i][1] = normal.y / len;
        v.planes[i][2] = normal.z / len;
        v.planes[i][3] = (k - V3dDot(normal, eye)) / len;
    };
    set(0, at - right, 0.0f);
    set(1, at + right, 0.0f);
    set(2, at - up, 0.0f);
    set(3, at + up, 0.0f);
    set(4, at, -n);
    set(5, -at, f);
    return v;
}

bool BoxInFrustum(const Frustum& f, const BBox& b)
{
    const float lo[3] = {b.inf.x, b.inf.y, b.inf.z};
    const float hi[3] = {b.sup.x, b.sup.y, b.sup.z};
    return FrustumTestBox(f, lo, hi) != 0;
}

// A sample point that sees back faces in more than this share of the pixels
// it sees lies inside solid geometry (a wall, the ground).
constexpr double kSolidShare = 0.9;

// Marks in `visible` every sector seen from `eye`; answers false when the
// point lies inside solid geometry.
bool SampleFrom(World* w, const V3d& eye, const PvsSampling& s, SectorRaster& raster, Visible& visible)
{
    auto& sectors = WorldAccess::Sectors(w);
    // The boxes around the eye are marked outright, since geometry nearer than the near distance
    // leaves no pixel to find them by.
    for (WorldSector* sector : sectors)
        if (BoxContains(sector->GetBoundingBox(), eye))
            visible[size_t(sector->Index())] = 1;
    std::vector<WorldSector*, Allocator<WorldSector*>> inView;
    size_t drawn = 0, back = 0;
    for (const auto& face : kFaces) {
        const V3d& at = face[0];
        const V3d& up = face[1];
        V3d right = V3dCross(up, at);
        Frustum volume = FaceFrustum(eye, right, up, at, s.nearClip, s.farClip);
        inView.clear();
        for (WorldSector* sector : sectors)
            if (BoxInFrustum(volume, sector->GetBoundingBox()))
                inView.push_back(sector);
        raster.Begin(eye, right, up, at, s.nearClip, s.farClip);
        // Each triangle carries its sector's index, which comes back per pixel. All of them must
        // be drawn before the box test below, which compares with what is drawn.
        for (WorldSector* sector : inView) {
            const V3d* p = sector->GetVertices();
            const Triangle* t = sector->GetTriangles();
            for (int i = 0; i < sector->TriangleCount(); ++i)
                raster.Draw(p[t[i].v[0]], p[t[i].v[1]], p[t[i].v[2]], sector->Index());
        }
        const int32_t* ids = raster.Ids();
        const uint8_t* backs = raster.Backs();
        size_t pixels = size_t(raster.Width()) * size_t(raster.Height());
        // A negative id is a pixel that no triangle covers; it doesn't enter the share of back
        // faces tested at the end.
        for (size_t i = 0; i < pixels; ++i)
            if (ids[i] >= 0) {
                visible[size_t(ids[i])] = 1;
                ++drawn;
                back += backs[i];
            }
        // Sectors of open space: a face of the box in front of what is drawn.
        for (WorldSector* sector : inView) {
            if (visible[size_t(sector->Index())])
                continue;
            const BBox& bb = sector->GetBoundingBox();
            V3d c[8];
            // Bit 0 of i picks the x side, bit 1 the y side and bit 2 the z side: corner 5 is
            // sup.x, inf.y, sup.z. kQuads goes around each face in order, so a quad splits into
            // its corners 0, 1, 2 and 0, 2, 3.
            for (int i = 0; i < 8; ++i)
                c[i] = {i & 1 ? bb.sup.x : bb.inf.x, i & 2 ? bb.sup.y : bb.inf.y, i & 4 ? bb.sup.z : bb.inf.z};
            static const int kQuads[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                             {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
            for (const auto& q : kQuads)
                if (raster.Test(c[q[0]], c[q[1]], c[q[2]]) || raster.Test(c[q[0]], c[q[2]], c[q[3]])) {
                    visible[size_t(sector->Index())] = 1;
                    break;
                }
        }
    }
    // With 1000 pixels drawn, 950 back faces mean solid and 500 mean open. A point that sees
    // nothing at all counts as open. The marks in `visible` stand either way; the caller decides
    // what to do with them.
    return !(drawn > 0 && double(back) > kSolidShare * double(drawn));
}

void Merge(Visible& into, const Visible& from)
{
    for (size_t i = 0; i < into.size(); ++i)
        into[i] |= from[i];
}

int ClampDepth(int depth) { return std::clamp(depth, 0, kMaxSamplingDepth); }
}  // namespace

bool PvsHasData(const World* world) { return world && WorldAccess::Pvs(world) != nullptr; }

World* PvsCreate(World* world, const PvsSampling& sampling, PvsSectorCallback callback, void* data)
{
    if (!world || !SamplingOk(sampling)) {
        ReportError("PVS creation refused: bad sampling values");
        return nullptr;
    }
    // A reference to the world's own pointer, so a new state is attached at once. Data already
    // there is reused, and a hook stays in place.
    PvsState*& st = WorldAccess::Pvs(world);
    if (!st) {
        st = new (std::nothrow) PvsState;
        if (!st)
            return nullptr;
    }
    int count = world->SectorCount();
    st->Reset(count);
    SectorRaster raster(sampling.width, sampling.height);
    Visible visible(size_t(count), 0), sample(size_t(count), 0), solid(size_t(count), 0);
    // A depth of 2 gives n = 3 and points at 1/6, 3/6 and 5/6 of the box along each axis: 27
    // points, or 162 views, for each sector.
    int n = ClampDepth(sampling.depth) + 1;
    for (int r = 0; r < count; ++r) {
        WorldSector* sector = world->GetSector(r);
        std::fill(visible.begin(), visible.end(), 0);
        std::fill(solid.begin(), solid.end(), 0);
        visible[size_t(r)] = 1;
        bool open = false;
        const BBox& b = sector->GetBoundingBox();
        V3d size = b.sup - b.inf;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k) {
                    V3d eye{b.inf.x + size.x * (i + 0.5f) / n, b.inf.y + size.y * (j + 0.5f) / n,
                            b.inf.z + size.z * (k + 0.5f) / n};
                    // SampleFrom only sets marks, so those of the last point must go first.
                    std::fill(sample.begin(), sample.end(), 0);
                    bool inOpen = SampleFrom(world, eye, sampling, raster, sample);
                    // Samples from solid points are kept apart, because a point buried in a wall
                    // may see sectors that the open part of this one cannot. They count only when
                    // no point of the sector was open.
                    Merge(inOpen ? visible : solid, sample);
                    open = open || inOpen;
                }
        // A sector inside solid geometry everywhere keeps what its samples saw.
        if (!open)
            Merge(visible, solid);
        for (int c = 0; c < count; ++c)
            if (visible[size_t(c)])
                st->Set(r, c);
        // The row is finished when the callback runs. A null answer drops the rows made so far,
        // and the hook with them if there was one.
        if (callback && !callback(sector, data)) {
            PvsDestroy(world);
            return nullptr;
        }
    }
    return world;
}

World* PvsAddViewpoint(World* world, const PvsSampling& sampling, const Matrix* viewpoint)
{
    PvsState* st = world ? WorldAccess::Pvs(world) : nullptr;
    if (!st || !viewpoint || !SamplingOk(sampling))
        return nullptr;
    Intersection is;
    is.type = IntersectionType::Point;
    is.point = viewpoint->pos;
    SectorList holders;
    // The callback answers the sector to go on, so that all holders of the point are collected; a
    // point on a shared border may have several.
    world->ForAllSectorIntersections(
        is,
        [](const Intersection*, WorldSector* s, void* d) {
            static_cast<SectorList*>(d)->push_back(s);
            return s;
        },
        &holders);
    if (holders.empty())
        return nullptr;
    Visible visible(size_t(st->sectors), 0);
    SectorRaster raster(sampling.width, sampling.height);
    // The answer about solid geometry is ignored: what was seen is added even from a point inside
    // a wall.
    SampleFrom(world, viewpoint->pos, sampling, raster, visible);
    for (WorldSector* h : holders)
        for (int c = 0; c < st->sectors; ++c)
            if (visible[size_t(c)])
                st->Set(h->Index(), c);
    return world;
}

namespace {
bool RasterSampling(Raster* camera, float nearClip, float farClip, int depth, PvsSampling* out)
{
    if (!camera)
        return false;
    out->width = camera->Width();
    out->height = camera->Height();
    out->nearClip = nearClip;
    out->farClip = farClip;
    out->depth = depth;
    return true;
}
}  // namespace

World* PvsCreate(World* world, Raster* camera, Raster*, float nearClip, float farClip, int samplingDepth,
                 PvsSectorCallback callback, void* data)
{
    PvsSampling s;
    if (!RasterSampling(camera, nearClip, farClip, samplingDepth, &s))
        return nullptr;
    return PvsCreate(world, s, callback, data);
}

World* PvsAddViewpoint(World* world, Raster* camera, Raster*, float nearClip, float farClip, const Matrix* viewpoint)
{
    PvsSampling s;
    if (!RasterSampling(camera, nearClip, farClip, 0, &s))
        return nullptr;
    return PvsAddViewpoint(world, s, viewpoint);
}

World* PvsDestroy(World* world)
{
    if (!PvsHasData(world))
        return nullptr;
    // Unhooking needs the saved callback in the state, so it must come before the release.
    PvsUnhook(world);
    PvsReleaseState(world);
    return world;
}

World* PvsHook(World* world)
{
    PvsState* st = world ? WorldAccess::Pvs(world) : nullptr;
    if (!st)
        return nullptr;
    // Hooking twice must not save HookedRender as the callback to go on to, or it would call
    // itself without end.
    if (!st->hooked) {
        st->saved = world->GetSectorRenderCallback();
        world->SetSectorRenderCallback(&HookedRender);
        st->hooked = true;
    }
    return world;
}

World* PvsUnhook(World* world)
{
    PvsState* st = world ? WorldAccess::Pvs(world) : nullptr;
    if (!st)
        return nullptr;
    if (st->hooked) {
        world->SetSectorRenderCallback(st->saved);
        st->saved = nullptr;
        st->hooked = false;
    }
    return world;
}

bool PvsIsHooked(const World* world)
{
    PvsState* st = world ? WorldAccess::Pvs(world) : nullptr;
    return st && st->hooked;
}

World* PvsSetViewPosition(World* world, const V3d& position)
{
    PvsState* st = world ? WorldAccess::Pvs(world) : nullptr;
    if (!world)
        return nullptr;
    if (!st)
        return world;
    Intersection is;
    is.type = IntersectionType::Point;
    is.point = position;
    WorldSector* first = nullptr;
    world->ForAllSectorIntersections(
        is,
        [](const Intersection*, WorldSector* s, void* d) {
            *static_cast<WorldSector**>(d) = s;
            // Null ends the walk, which leaves the first holder in `first`.
            return static_cast<WorldSector*>(nullptr);
        },
        &first);
    st->viewSector = first ? first->Index() : -1;
    return world;
}

int PvsViewSector(const World* world)
{
    PvsState* st = world ? WorldAccess::Pvs(world) : nullptr;
    return st ? st->viewSector : -1;
}

bool PvsSectorVisible(const WorldSector* sector)
{
    PvsState* st = sector ? WorldAccess::Pvs(sector->GetWorld()) : nullptr;
    // Answers true whenever the bits cannot tell: no data, no view sector, or an index beyond the
    // rows held.
    if (!st || st->viewSector < 0 || st->viewSector >= st->sectors || sector->Index() >= st->sectors)
        return true;
    return st->Get(st->viewSector, sector->Index());
}

bool PvsAtomicVisible(Atomic* atomic)
{
    World* w = atomic ? atomic->GetWorld() : nullptr;
    PvsState* st = w ? WorldAccess::Pvs(w) : nullptr;
    if (!st || st->viewSector < 0)
        return true;
    SectorList sectors;
    WorldAccess::SectorsOfSphere(w, atomic->GetWorldBoundingSphere(), &sectors);
    for (WorldSector* s : sectors)
        if (PvsSectorVisible(s))
            return true;
    return false;
}

void PvsReleaseState(World* w)
{
    PvsState*& st = WorldAccess::Pvs(w);
    delete st;
    st = nullptr;
}

// The PVS chunk: i32 sector count S (0: no PVS data), then S rows of
// (S + 7) / 8 bytes, bit c of row r (byte c / 8, bit c % 8) set when sector r
// sees sector c.
bool PvsWriteChunk(const World* w, Stream* stream)
{
    const PvsState* st = WorldAccess::Pvs(w);
    ChunkBuilder chunk;
    Stream& s = chunk.Payload();
    // Without PVS data the chunk is still written, with a count of 0, because PvsReadChunk
    // requires one.
    if (!s.WriteInt32(st ? st->sectors : 0))
        return false;
    if (st && !st->bits.empty() && s.Write(st->bits.data(), st->bits.size()) != st->bits.size())
        return false;
    return chunk.Emit(stream, ChunkPvs);
}

bool PvsReadChunk(World* w, Stream* stream)
{
    ChunkScope chunk(stream, ChunkPvs);
    int32_t count;
    if (!chunk.Ok() || !stream->ReadInt32(&count)) {
        ReportError("kit stream: the world's PVS chunk is missing or damaged");
        return false;
    }
    if (count == 0) {
        if (stream->Remaining() != 0) {
            ReportError("kit stream: damaged PVS chunk");
            return false;
        }
        return true;
    }
    // Ten sectors need 10 rows of 2 bytes, so exactly 20 bytes must remain. Checking this before
    // Reset keeps a damaged count from setting the size of the allocation; a negative count fails
    // against SectorCount.
    uint64_t row = (uint64_t(count) + 7) / 8;
    if (count != w->SectorCount() || uint64_t(count) * row != stream->Remaining()) {
        ReportError("kit stream: PVS of %d sectors in a world of %d sectors", count, w->SectorCount());
        return false;
    }
    PvsState* st = new (std::nothrow) PvsState;
    if (!st)
        return false;
    st->Reset(count);
    // The state is attached only once all its bits are read, so a failure leaves the world as it
    // was.
    if (!stream->ReadExact(st->bits.data(), st->bits.size())) {
        delete st;
        ReportError("kit stream: damaged PVS chunk");
        return false;
    }
    WorldAccess::Pvs(w) = st;
    return true;
}

}  // namespace kit
