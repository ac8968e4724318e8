// libFuzzer target: the kit's clump stream reader (frames, geometries with
// materials and textures, atomics, lights, cameras and plug-in data), then the
// writer and the clone on whatever it accepts: the written bytes must read back
// and write the same. Every object must be released.
#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/light.h"
#include "kit/material.h"
#include "kit/memio.h"
#include "kit/stream.h"
#include "kit/texture.h"

#include "fuzz_common.h"
#include "fuzz_kit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {
int32_t g_words = -1;
int32_t g_flags = -1;

// Plug-in data of one geometry: a word per triangle and a word per vertex. The arrays belong to
// the geometry's slot, and a pointer is null where its count is zero.
struct Words {
    uint32_t* tri;
    uint32_t* vert;
};

// Zero-filled because a stream may leave the words unread, and WordsWrite still writes them: stale
// memory would make two writes of one clump differ.
uint32_t* Zeroed(int n) { return n > 0 ? static_cast<uint32_t*>(kit::Calloc(size_t(n), 4)) : nullptr; }

// Sizes both arrays from the geometry's counts at construction. WordsRead and WordsWrite use the
// counts again instead of storing a length, so the counts must not change after this. The cast
// holds because this plug-in is registered for geometries only.
bool WordsNew(kit::PluginHost* o, int32_t off, int32_t)
{
    auto* g = static_cast<kit::Geometry*>(o);
    auto* w = static_cast<Words*>(o->PluginData(off));
    w->tri = Zeroed(g->TriangleCount());
    w->vert = Zeroed(g->VertexCount());
    return true;
}

// Both arrays come from kit::Calloc in WordsNew, so they go back through kit::Free.
void WordsDelete(kit::PluginHost* o, int32_t off, int32_t)
{
    auto* w = static_cast<Words*>(o->PluginData(off));
    kit::Free(w->tri);
    kit::Free(w->vert);
}

bool WordsRead(kit::Stream* s, int32_t length, kit::PluginHost* o, int32_t off, int32_t)
{
    auto* g = static_cast<kit::Geometry*>(o);
    auto* w = static_cast<Words*>(o->PluginData(off));
    int32_t format;
    if (!s->ReadInt32(&format))
        return false;
    // A negative format carries no arrays, and the zeros from WordsNew stand. WordsWrite later
    // puts them out as format 0 with explicit words, so the written clump can differ from the
    // input; the target therefore compares only its own two writes.
    if (format < 0)
        return true;
    // The chunk must hold exactly the format word and both arrays, or the reads below would not
    // match its length. The sum is done in 64 bits so that large counts cannot wrap: one triangle
    // and three vertices need 4 + 4 * 4 = 20 bytes.
    if (int64_t(length) != 4 + 4 * (int64_t(g->TriangleCount()) + g->VertexCount()))
        return false;
    return s->ReadUInt32s(w->tri, size_t(g->TriangleCount())) && s->ReadUInt32s(w->vert, size_t(g->VertexCount()));
}

// Writes format 0 whatever format was read, then triangle words before vertex words, the order
// WordsRead expects.
bool WordsWrite(kit::Stream* s, int32_t, const kit::PluginHost* o, int32_t off, int32_t)
{
    auto* g = static_cast<const kit::Geometry*>(o);
    auto* w = static_cast<const Words*>(o->PluginData(off));
    return s->WriteInt32(0) && s->WriteUInt32s(w->tri, size_t(g->TriangleCount())) &&
           s->WriteUInt32s(w->vert, size_t(g->VertexCount()));
}

// Must equal the bytes WordsWrite puts out, since WordsRead refuses any other length.
int32_t WordsSize(const kit::PluginHost* o, int32_t, int32_t)
{
    auto* g = static_cast<const kit::Geometry*>(o);
    return 4 + 4 * (g->TriangleCount() + g->VertexCount());
}

// Serves both the material and the frame plug-in, whose data is a single word. The length is
// checked first, so a chunk of another size is refused before anything is stored.
bool FlagRead(kit::Stream* s, int32_t length, kit::PluginHost* o, int32_t off, int32_t)
{
    return length == 4 && s->ReadUInt32(static_cast<uint32_t*>(o->PluginData(off)));
}

bool FlagWrite(kit::Stream* s, int32_t, const kit::PluginHost* o, int32_t off, int32_t)
{
    return s->WriteUInt32(*static_cast<const uint32_t*>(o->PluginData(off)));
}

// Matches the one word FlagWrite puts out and the length FlagRead insists on.
int32_t FlagSize(const kit::PluginHost*, int32_t, int32_t) { return 4; }

// The stream of a clump, which goes.
std::string WriteAndDestroy(kit::Clump* c)
{
    std::string out;
    kit::MemoryStreamIO io;
    kit::Stream s(&io, kit::StreamAccess::Write);
    // A failed write leaves the string empty. The clump is destroyed either way, because an object
    // left over from a seed would trip the live count at the end of the next input.
    if (c->StreamWrite(&s))
        out.assign(reinterpret_cast<const char*>(io.Data()), io.Size());
    c->Destroy();
    return out;
}

// The texture, material and geometry are destroyed as soon as their next holder has them, which
// gives up only the creator's hold. Frames, atomics, lights and cameras are left to the clump,
// whose destruction has to release them.
std::string MakeSeed()
{
    kit::Clump* c = kit::Clump::Create();
    kit::Frame* root = kit::Frame::Create();
    kit::Frame* child = kit::Frame::Create();
    c->SetFrame(root);
    root->AddChild(child);
    child->Translate({1, 2, 3}, kit::Combine::Replace);
    kit::Geometry* g = kit::Geometry::Create(3, 1, kit::GeometryTextured | kit::GeometryPrelit | kit::GeometryNormals);
    g->SetTriangleVertexIndices(0, 0, 1, 2);
    kit::Material* m = kit::Material::Create();
    kit::Texture* t = kit::Texture::Read("seed", "");
    m->SetTexture(t);
    t->Destroy();
    g->SetTriangleMaterial(0, m);
    m->Destroy();
    g->AddMorphTargets(1);
    kit::Atomic* a = kit::Atomic::Create();
    a->SetFrame(child)->SetGeometry(g);
    g->Destroy();
    c->AddAtomic(a);
    kit::Light* l = kit::Light::Create(kit::LightPoint);
    l->SetFrame(root);
    c->AddLight(l);
    kit::Camera* k = kit::Camera::Create();
    k->SetFrame(child);
    c->AddCamera(k);
    return WriteAndDestroy(c);
}

// A clump with every kind of object and array: frames three deep, a geometry
// with prelit colours, two texture sets, normals, three morph targets, a
// strip flag and two materials (one textured, one repeated in the list), an
// atomic without a frame and one of empty geometry, every light type and a
// parallel camera.
std::string MakeRichSeed()
{
    kit::Clump* c = kit::Clump::Create();
    kit::Frame* root = kit::Frame::Create();
    kit::Frame* arm = kit::Frame::Create();
    kit::Frame* hand = kit::Frame::Create();
    c->SetFrame(root);
    root->AddChild(arm);
    arm->AddChild(hand);
    arm->Rotate({0, 1, 0}, 30, kit::Combine::Replace);
    hand->Scale({1, 2, 1}, kit::Combine::Replace)->Translate({0, 0, 4}, kit::Combine::Postcombine);
    const uint32_t flags = kit::GeometryTriStrip | kit::GeometryTextured | kit::GeometryTextured2 |
                           kit::GeometryPrelit | kit::GeometryNormals | kit::GeometryLight |
                           kit::GeometryModulateMaterialColor;
    kit::Geometry* g = kit::Geometry::Create(4, 2, flags);
    // A new geometry already has one morph target, so adding two gives the three that the loops
    // below index from 0 to 2.
    g->AddMorphTargets(2);
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 4; ++i) {
            // The height follows the target number, so the targets differ: vertex 3 of target 2
            // lies at (3, 2, 9).
            g->GetMorphTarget(t)->positions[i] = {float(i), float(t), float(i * i)};
            g->GetMorphTarget(t)->normals[i] = {0, 1, 0};
        }
    for (int i = 0; i < 4; ++i) {
        g->GetPrelitColors()[i] = {uint8_t(i * 60), 10, 20, 255};
        // Texture coordinate sets are numbered from 1, so 1 and 2 are the two sets the flags ask
        // for.
        g->GetTexCoords(1)[i] = {float(i) / 3, 0.5f};
        g->GetTexCoords(2)[i] = {0.25f, float(i)};
    }
    // The two triangles share the edge between vertices 1 and 2 and run it in opposite directions,
    // so they wind the same way.
    g->SetTriangleVertexIndices(0, 0, 1, 2);
    g->SetTriangleVertexIndices(1, 2, 1, 3);
    kit::Material* plain = kit::Material::Create();
    kit::Material* textured = kit::Material::Create();
    textured->SetSurfaceProperties({0.5f, 0.25f, 0.75f});
    kit::Texture* t = kit::Texture::Read("rich", "richm");
    t->SetFilterMode(kit::FilterLinearMipLinear);
    t->SetAddressingU(kit::AddressClamp);
    textured->SetTexture(t);
    t->Destroy();
    g->SetTriangleMaterial(0, textured);
    g->SetTriangleMaterial(1, plain);
    // The material is already in use by triangle 0; this adds the repeated entry to the list.
    g->AddMaterial(textured);
    plain->Destroy();
    textured->Destroy();
    // Spheres depend on the positions, so they are computed only after every target has been
    // filled.
    for (int i = 0; i < 3; ++i)
        g->ComputeMorphTargetSphere(i);
    kit::Atomic* a = kit::Atomic::Create();
    a->SetFrame(hand)->SetGeometry(g);
    c->AddAtomic(a);
    kit::Atomic* loose = kit::Atomic::Create();
    // Two atomics now share this geometry, so the creator's hold on it is dropped only after this
    // call.
    loose->SetGeometry(g);
    c->AddAtomic(loose);
    g->Destroy();
    kit::Geometry* empty = kit::Geometry::Create(0, 0, 0);
    kit::Atomic* effect = kit::Atomic::Create();
    effect->SetFrame(root)->SetGeometry(empty);
    empty->Destroy();
    c->AddAtomic(effect);
    for (int32_t type : {kit::LightDirectional, kit::LightAmbient, kit::LightPoint, kit::LightSpot, kit::LightSoftSpot}) {
        kit::Light* l = kit::Light::Create(type);
        l->SetFrame(arm)->SetRadius(40)->SetConeAngle(25)->SetColor({0.5f, 0.25f, 1, 1});
        c->AddLight(l);
    }
    kit::Camera* k = kit::Camera::Create();
    k->SetFrame(hand)->SetProjection(kit::Projection::Parallel)->SetViewWindow({2, 1.5f});
    c->AddCamera(k);
    return WriteAndDestroy(c);
}

// A clump whose one geometry chunk holds its data header only: flags, T, V
// and M, with every enclosing chunk sized to hold it, or (`claimed`) told it
// holds that many more bytes, which the data does not have.
std::string GeometryHeaderSeed(uint32_t flags, uint32_t triangles, uint32_t vertices, uint32_t targets,
                               uint32_t claimed)
{
    // A chunk is a 12-byte header (type, size, version, each low byte first) and its payload.
    // `extra` raises the size in the header only; no bytes are added for it.
    auto chunk = [](uint32_t type, const std::string& payload, uint32_t extra) {
        std::string out;
        for (uint32_t v : {type, uint32_t(payload.size()) + extra, kit::kStreamVersion})
            for (int i = 0; i < 4; ++i)
                out.push_back(char(v >> (8 * i)));
        return out + payload;
    };
    auto words = [](std::initializer_list<uint32_t> w) {
        std::string out;
        for (uint32_t v : w)
            for (int i = 0; i < 4; ++i)
                out.push_back(char(v >> (8 * i)));
        return out;
    };
    // Both the data chunk and the geometry chunk around it get the same excess, so the sizes agree
    // with each other and only the end of the data gives the claim away.
    std::string geometry = chunk(kit::ChunkGeometry,
                                 chunk(kit::ChunkData, words({flags, triangles, vertices, targets}), claimed), claimed);
    // Only chunks that enclose the geometry header carry the excess. The clump's own data and the
    // frame list come before it and keep their true sizes, so a reader gets past them to the
    // geometry.
    std::string payload = chunk(kit::ChunkData, words({0, 0, 0}), 0) +
                          chunk(kit::ChunkFrameList, chunk(kit::ChunkData, words({0}), 0), 0) +
                          chunk(kit::ChunkGeometryList, chunk(kit::ChunkData, words({1}), 0) + geometry, claimed);
    return chunk(kit::ChunkClump, payload, claimed);
}

// The kit and the test plug-ins, set up once.
void EnsureInit()
{
    // This runs at start-up, before the seeds and on every input, but registration must happen
    // once. It also comes before any object is created here, so every geometry passes through
    // WordsNew.
    if (!fuzz::StartKitOnce())
        return;
    kit::RegisterPlugin(kit::ObjectKind::Atomic, 16, 0x123401, nullptr, nullptr, nullptr);
    g_words = kit::RegisterPlugin(kit::ObjectKind::Geometry, sizeof(Words), 0x123406, WordsNew, WordsDelete, nullptr);
    // The identifier ties these callbacks to the plug-in registered just above, so the two calls
    // must name the same one.
    kit::RegisterPluginStream(kit::ObjectKind::Geometry, 0x123406, WordsRead, WordsWrite, WordsSize);
    g_flags = kit::RegisterPlugin(kit::ObjectKind::Material, 4, 0x123403, nullptr, nullptr, nullptr);
    kit::RegisterPluginStream(kit::ObjectKind::Material, 0x123403, FlagRead, FlagWrite, FlagSize);
    kit::RegisterPlugin(kit::ObjectKind::Frame, 4, 0x7E57, nullptr, nullptr, nullptr);
    kit::RegisterPluginStream(kit::ObjectKind::Frame, 0x7E57, FlagRead, FlagWrite, FlagSize);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EnsureInit();
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    // The seeds are built from live kit objects, so the kit and its plug-ins must be ready even if
    // the driver asks for seeds before initializing.
    EnsureInit();
    // In the third seed one morph target needs 16 + 24 * 715827882 = 2^34 bytes, and 2^30 of them
    // make the 2^64 that wraps. In the fourth, 12 bytes for each of 2^22 vertices give the claimed
    // 12 << 22.
    return {
        MakeSeed(),
        MakeRichSeed(),
        // Normals, 715827882 vertices, 2^30 morph targets: the bytes needed,
        // (16 + 24 V) x M = 2^64, wrap to the 0 the chunk holds.
        GeometryHeaderSeed(0x12, 0, 715827882, 1u << 30, 0),
        // 4 Mi vertices whose 48 MB the chunks claim and the data lacks.
        GeometryHeaderSeed(0, 0, 1u << 22, 1, 12u << 22),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureInit();
    kit::MemoryStreamIO io(data, size);
    kit::Stream s(&io, kit::StreamAccess::Read);
    uint32_t chunkSize, version;
    if (s.FindChunk(kit::ChunkClump, &chunkSize, &version)) {
        // A null result is a refusal and not a failure, but whatever was built before the refusal
        // must already be released: the count at the end covers this path too.
        if (kit::Clump* c = kit::Clump::StreamRead(&s)) {
            // What is accepted writes bytes that read back and write the same.
            kit::MemoryStreamIO out;
            kit::Stream w(&out, kit::StreamAccess::Write);
            if (!c->StreamWrite(&w))
                fuzz::Fail("an accepted clump cannot be written");
            {
                kit::MemoryStreamIO in(out.Data(), out.Size());
                kit::Stream r(&in, kit::StreamAccess::Read);
                kit::Clump* again = r.FindChunk(kit::ChunkClump, &chunkSize, &version) ? kit::Clump::StreamRead(&r)
                                                                                        : nullptr;
                if (!again)
                    fuzz::Fail("a written clump does not read back");
                kit::MemoryStreamIO out2;
                kit::Stream w2(&out2, kit::StreamAccess::Write);
                // The sizes are compared first, so memcmp never reads past the shorter buffer.
                if (!again->StreamWrite(&w2) || out2.Size() != out.Size() ||
                    std::memcmp(out2.Data(), out.Data(), out.Size()) != 0)
                    fuzz::Fail("a clump read back writes other bytes");
                again->Destroy();
            }
            // A clone that cannot be made is tolerated. One that is made is destroyed while the
            // original lives on, and the original is used again below, so releasing the clone must
            // not take shared objects with it.
            if (kit::Clump* clone = c->Clone())
                clone->Destroy();
            // The result is dropped, as the call itself is the test. It comes after the byte
            // comparison, so nothing it does to a geometry can affect the written bytes. Atomics
            // without a geometry are skipped.
            for (int i = 0; i < c->AtomicCount(); ++i)
                if (kit::Geometry* g = c->GetAtomic(i)->GetGeometry())
                    g->GetMeshHeader();
            c->Destroy();
        }
    }
    // Runs for every input, accepted, refused or without a clump chunk. Each kind must be back at
    // zero, which also gives the next input a clean start.
    for (int k = 0; k < int(kit::ObjectKind::Count); ++k)
        if (kit::LiveObjectCount(kit::ObjectKind(k)) != 0)
            std::abort();  // something read was not released
    return 0;
}
