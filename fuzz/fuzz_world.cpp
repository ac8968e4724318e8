// libFuzzer target: the kit's world stream reader (tree, materials, sectors,
// the sector data plug-in's triangle words, the PVS chunk and the world's
// plug-in data), then on whatever it accepts: the writer (whose bytes must
// read back), the intersection walks, the sector render walk and the PVS
// tests. Every object must be released.
#include "kit/camera.h"
#include "kit/collision.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/material.h"
#include "kit/matrix.h"
#include "kit/memio.h"
#include "kit/pvs.h"
#include "kit/stream.h"
#include "kit/texture.h"
#include "kit/world.h"

#include "fuzz_common.h"
#include "fuzz_kit.h"

#include <cstring>
#include <vector>

namespace {
constexpr uint32_t kSectorDataId = 0x123402;

// Plug-in data of a sector: two heap arrays with one word per triangle and one per vertex. The
// sector owns them, and a pointer is null when its count is 0.
struct Words {
    uint32_t* tri;
    uint32_t* vert;
};

// The memory starts as zeros, so words that are never read from a stream are still defined when
// WordsWrite puts them out.
uint32_t* Zeroed(int n) { return n > 0 ? static_cast<uint32_t*>(kit::Calloc(size_t(n), 4)) : nullptr; }

// Sizes the arrays from the sector's counts, which must therefore be final when this runs; nothing
// here resizes them later.
bool WordsNew(kit::PluginHost* o, int32_t off, int32_t)
{
    auto* s = static_cast<kit::WorldSector*>(o);
    auto* w = static_cast<Words*>(o->PluginData(off));
    w->tri = Zeroed(s->TriangleCount());
    w->vert = Zeroed(s->VertexCount());
    return true;
}

// Frees the two arrays but not the Words struct, which lies inside the sector's own plug-in bytes.
void WordsDelete(kit::PluginHost* o, int32_t off, int32_t)
{
    auto* w = static_cast<Words*>(o->PluginData(off));
    kit::Free(w->tri);
    kit::Free(w->vert);
}

// The engine's format: a format word, then the triangle and vertex words; the
// counts are the sector's and the length must agree with them.
bool WordsRead(kit::Stream* s, int32_t length, kit::PluginHost* o, int32_t off, int32_t)
{
    auto* sector = static_cast<kit::WorldSector*>(o);
    auto* w = static_cast<Words*>(o->PluginData(off));
    int32_t format;
    if (!s->ReadInt32(&format))
        return false;
    // A negative format means that no words follow. The chunk is accepted before its length is
    // checked, and the arrays keep their zeros.
    if (format < 0)
        return true;
    // With 2 triangles and 4 vertices the length must be 4 + 4 * 6 = 28. The sum is done in 64
    // bits so that large counts cannot wrap into a matching length.
    if (int64_t(length) != 4 + 4 * (int64_t(sector->TriangleCount()) + sector->VertexCount()))
        return false;
    return s->ReadUInt32s(w->tri, size_t(sector->TriangleCount())) &&
           s->ReadUInt32s(w->vert, size_t(sector->VertexCount()));
}

// The format word is 0 whatever was read, so a sector read with a negative format is written with
// all its words, as zeros. From then on the bytes are stable.
bool WordsWrite(kit::Stream* s, int32_t, const kit::PluginHost* o, int32_t off, int32_t)
{
    auto* sector = static_cast<const kit::WorldSector*>(o);
    auto* w = static_cast<const Words*>(o->PluginData(off));
    return s->WriteInt32(0) && s->WriteUInt32s(w->tri, size_t(sector->TriangleCount())) &&
           s->WriteUInt32s(w->vert, size_t(sector->VertexCount()));
}

// Must agree with what WordsWrite puts out and with the length WordsRead demands, or written
// worlds would not read back.
int32_t WordsSize(const kit::PluginHost* o, int32_t, int32_t)
{
    auto* sector = static_cast<const kit::WorldSector*>(o);
    return 4 + 4 * (sector->TriangleCount() + sector->VertexCount());
}

// Serves both the world's and the material's plug-in: one 32-bit word stored directly at `off`.
// Any length other than 4 is refused.
bool FlagRead(kit::Stream* s, int32_t length, kit::PluginHost* o, int32_t off, int32_t)
{
    return length == 4 && s->ReadUInt32(static_cast<uint32_t*>(o->PluginData(off)));
}

bool FlagWrite(kit::Stream* s, int32_t, const kit::PluginHost* o, int32_t off, int32_t)
{
    return s->WriteUInt32(*static_cast<const uint32_t*>(o->PluginData(off)));
}

int32_t FlagSize(const kit::PluginHost*, int32_t, int32_t) { return 4; }

void EnsureInit()
{
    // The registrations below must happen once and before any world is made or read, so only the
    // first call gets past this point.
    if (!fuzz::StartKitOnce())
        return;
    kit::RegisterPlugin(kit::ObjectKind::WorldSector, sizeof(Words), kSectorDataId, WordsNew, WordsDelete, nullptr);
    kit::RegisterPluginStream(kit::ObjectKind::WorldSector, kSectorDataId, WordsRead, WordsWrite, WordsSize);
    kit::RegisterPlugin(kit::ObjectKind::World, 4, 0x7E58, nullptr, nullptr, nullptr);
    kit::RegisterPluginStream(kit::ObjectKind::World, 0x7E58, FlagRead, FlagWrite, FlagSize);
    kit::RegisterPlugin(kit::ObjectKind::Material, 4, 0x123403, nullptr, nullptr, nullptr);
    kit::RegisterPluginStream(kit::ObjectKind::Material, 0x123403, FlagRead, FlagWrite, FlagSize);
}

// Only 8 by 6 samples, which keeps PVS creation cheap enough to run inside the fuzz loop.
kit::PvsSampling SmallSampling()
{
    kit::PvsSampling s;
    s.width = 8;
    s.height = 6;
    s.nearClip = 0.1f;
    s.depth = 0;
    return s;
}

// A refused write gives an empty string. In Exercise that holds no world chunk, so it ends in the
// read-back failure.
std::string Bytes(const kit::World* w)
{
    kit::MemoryStreamIO io;
    kit::Stream s(&io, kit::StreamAccess::Write);
    if (!w->StreamWrite(&s))
        return std::string();
    return std::string(reinterpret_cast<const char*>(io.Data()), io.Size());
}

// A small level: a floor, two walls and a pillar in two materials (one
// textured), every vertex array, words on each triangle, PVS data; and the
// same world without PVS, with a single sector.
std::vector<std::string> MakeSeeds()
{
    std::vector<kit::V3d> pos;
    std::vector<kit::Triangle> tris;
    // Each quad brings four vertices of its own and splits along the a-c diagonal. The second quad
    // starts at i = 4 and gives triangles 4, 5, 6 and 4, 6, 7.
    auto quad = [&](kit::V3d a, kit::V3d b, kit::V3d c, kit::V3d d, uint32_t m) {
        uint32_t i = uint32_t(pos.size());
        pos.insert(pos.end(), {a, b, c, d});
        tris.push_back(kit::Triangle{{i, i + 1, i + 2}, m});
        tris.push_back(kit::Triangle{{i, i + 2, i + 3}, m});
    };
    quad({0, 0, 0}, {0, 0, 40}, {40, 0, 40}, {40, 0, 0}, 0);
    quad({0, 0, 0}, {0, 10, 0}, {0, 10, 40}, {0, 0, 40}, 1);
    quad({20, 0, 0}, {20, 10, 0}, {20, 10, 30}, {20, 0, 30}, 1);
    quad({30, 0, 30}, {30, 10, 30}, {32, 10, 32}, {32, 0, 32}, 0);
    std::vector<kit::V3d> normals(pos.size(), kit::V3d{0, 1, 0});
    std::vector<kit::Rgba> prelit(pos.size(), kit::Rgba{200, 100, 50, 255});
    std::vector<kit::TexCoords> uv(pos.size(), kit::TexCoords{0.5f, 0.25f});
    kit::Material* mats[2] = {kit::Material::Create(), kit::Material::Create()};
    kit::Texture* t = kit::Texture::Read("seed", "");
    mats[1]->SetTexture(t);
    t->Destroy();
    // The description only points into the vectors above, so they must stay alive and unchanged
    // until the second world has been created.
    kit::WorldDescription d;
    d.flags = kit::WorldNormals | kit::WorldPrelit | kit::WorldTextured | kit::WorldLight;
    d.vertexCount = int(pos.size());
    d.positions = pos.data();
    d.normals = normals.data();
    d.prelit = prelit.data();
    d.texCoords[0] = uv.data();
    d.triangleCount = int(tris.size());
    d.triangles = tris.data();
    d.materialCount = 2;
    d.materials = mats;
    // The four quads make 8 triangles, so a limit of 2 splits the level into several sectors; the
    // limit of 100 further down leaves it whole.
    d.maxSectorTriangles = 2;
    d.triangleAssigned = [](kit::WorldSector* s, int i, int source, void*) {
        int32_t off = kit::GetPluginOffset(kit::ObjectKind::WorldSector, kSectorDataId);
        // The added bit makes every word nonzero, so it differs from the zeroed start: source 0
        // gives 0x100 and source 5 gives 0x105.
        static_cast<Words*>(s->PluginData(off))->tri[i] = uint32_t(source) | 0x100;
    };
    std::vector<std::string> seeds;
    if (kit::World* w = kit::World::Create(d)) {
        // Has to come before Bytes, or this seed would carry no PVS chunk.
        kit::PvsCreate(w, SmallSampling(), nullptr, nullptr);
        seeds.push_back(Bytes(w));
        w->Destroy();
    }
    d.maxSectorTriangles = 100;
    d.flags = kit::WorldPositions;
    if (kit::World* w = kit::World::Create(d)) {
        seeds.push_back(Bytes(w));
        w->Destroy();
    }
    // Released only now because both worlds are built from the same two materials.
    mats[0]->Destroy();
    mats[1]->Destroy();
    return seeds;
}

kit::CollisionTriangle* CountTriangle(const kit::Intersection*, kit::WorldSector*, kit::CollisionTriangle* t, float,
                                      void* data)
{
    ++*static_cast<int*>(data);
    return t;
}

// Leaves `w` to the caller, who destroys it; whatever else is made here must be released here, as
// the caller then expects no live kit object.
void Exercise(kit::World* w)
{
    // Written bytes read back, and write the same again.
    std::string first = Bytes(w);
    {
        kit::MemoryStreamIO io(first.data(), first.size());
        kit::Stream s(&io, kit::StreamAccess::Read);
        uint32_t size, version;
        kit::World* again = s.FindChunk(kit::ChunkWorld, &size, &version) ? kit::World::StreamRead(&s) : nullptr;
        if (!again)
            fuzz::Fail("a written world does not read back");
        // Compared with the first writing rather than the fuzz input, which may be valid without
        // being laid out as the writer does it.
        if (Bytes(again) != first)
            fuzz::Fail("a world read back writes other bytes");
        again->Destroy();
    }
    const kit::BBox& box = w->GetBoundingBox();
    kit::V3d mid = (box.inf + box.sup) * 0.5f;
    // The count is never checked, as the right number is not known for arbitrary worlds; the walks
    // themselves are what is exercised.
    int hits = 0;
    kit::Intersection is;
    is.type = kit::IntersectionType::Line;
    // The line is the diagonal of the bounding box, so it crosses the whole world whatever its
    // size.
    is.line = {box.inf, box.sup};
    w->ForAllIntersections(is, CountTriangle, &hits);
    is.type = kit::IntersectionType::Sphere;
    // The radius is a quarter of the diagonal. For the seeds' box of 40 by 10 by 40 the diagonal
    // is about 57.4 and the radius about 14.4.
    is.sphere = {mid, kit::V3dLength(box.sup - box.inf) * 0.25f};
    w->ForAllIntersections(is, CountTriangle, &hits);
    is.type = kit::IntersectionType::Point;
    is.point = mid;
    w->ForAllSectorIntersections(
        is, [](const kit::Intersection*, kit::WorldSector* s, void*) { return s; }, nullptr);
    // Called for its own work on every sector; the result is not needed.
    for (int i = 0; i < w->SectorCount(); ++i)
        w->GetSector(i)->GetMeshHeader();

    // The render walk from the box's lower corner towards its middle.
    kit::Camera* cam = kit::Camera::Create();
    kit::Frame* f = kit::Frame::Create();
    kit::Matrix* m = f->GetMatrix();
    // One unit below the lower corner on each axis, so the camera stands outside the box: at -1,
    // -1, -1 for the seeds.
    m->pos = box.inf - kit::V3d{1, 1, 1};
    cam->SetFrame(f)->SetNearClip(0.1f)->SetFarClip(1e6f);
    w->AddCamera(cam);
    w->Render(cam);

    // The PVS: view tests, and a small creation on small worlds.
    kit::PvsSetViewPosition(w, mid);
    for (int i = 0; i < w->SectorCount(); ++i)
        kit::PvsSectorVisible(w->GetSector(i));
    // Both limits must hold, because the cost of building a PVS grows with the world. Larger
    // worlds get only the view tests above.
    if (w->SectorCount() <= 8 && w->TriangleCount() <= 64) {
        kit::PvsCreate(w, SmallSampling(), nullptr, nullptr);
        kit::Matrix at = kit::MatrixIdentityValue();
        at.pos = mid;
        kit::PvsAddViewpoint(w, SmallSampling(), &at);
        kit::PvsHook(w);
        // The same view is rendered a second time, now with the PVS hooked in.
        w->Render(cam);
    }
    // The camera goes before the frame it was attached to, and the frame needs its own Destroy.
    cam->Destroy();
    f->Destroy();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EnsureInit();
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    // MakeSeeds looks up the sector plug-in's offset, so the plug-ins must be registered first.
    EnsureInit();
    return MakeSeeds();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureInit();
    kit::MemoryStreamIO io(data, size);
    kit::Stream s(&io, kit::StreamAccess::Read);
    uint32_t chunkSize, version;
    if (s.FindChunk(kit::ChunkWorld, &chunkSize, &version))
        if (kit::World* w = kit::World::StreamRead(&s)) {
            Exercise(w);
            w->Destroy();
        }
    // Also reached when no world was found or the reader refused it, so parts built before a
    // refusal are counted too. Every kind is checked, including the camera and frame made by
    // Exercise.
    for (int k = 0; k < int(kit::ObjectKind::Count); ++k)
        if (kit::LiveObjectCount(kit::ObjectKind(k)) != 0)
            fuzz::Fail("a kit object read was not released");
    return 0;
}
