// libFuzzer target: the kit's clump stream reader (frames, geometries with
// materials and textures, atomics, lights, cameras and plug-in data), then the
// writer and the clone on whatever it accepts. Every object must be released.
//
// VANTREL_FUZZ_SEED=<file> writes a valid clump stream to <file> at start-up,
// for a first corpus.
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

namespace {
int32_t g_words = -1;
int32_t g_flags = -1;

struct Words {
    uint32_t* tri;
    uint32_t* vert;
};

uint32_t* Zeroed(int n) { return n > 0 ? static_cast<uint32_t*>(kit::Calloc(size_t(n), 4)) : nullptr; }

bool WordsNew(kit::PluginHost* o, int32_t off, int32_t)
{
    auto* g = static_cast<kit::Geometry*>(o);
    auto* w = static_cast<Words*>(o->PluginData(off));
    w->tri = Zeroed(g->TriangleCount());
    w->vert = Zeroed(g->VertexCount());
    return true;
}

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
    if (format < 0)
        return true;
    if (int64_t(length) != 4 + 4 * (int64_t(g->TriangleCount()) + g->VertexCount()))
        return false;
    return s->ReadUInt32s(w->tri, size_t(g->TriangleCount())) && s->ReadUInt32s(w->vert, size_t(g->VertexCount()));
}

bool WordsWrite(kit::Stream* s, int32_t, const kit::PluginHost* o, int32_t off, int32_t)
{
    auto* g = static_cast<const kit::Geometry*>(o);
    auto* w = static_cast<const Words*>(o->PluginData(off));
    return s->WriteInt32(0) && s->WriteUInt32s(w->tri, size_t(g->TriangleCount())) &&
           s->WriteUInt32s(w->vert, size_t(g->VertexCount()));
}

int32_t WordsSize(const kit::PluginHost* o, int32_t, int32_t)
{
    auto* g = static_cast<const kit::Geometry*>(o);
    return 4 + 4 * (g->TriangleCount() + g->VertexCount());
}

bool FlagRead(kit::Stream* s, int32_t length, kit::PluginHost* o, int32_t off, int32_t)
{
    return length == 4 && s->ReadUInt32(static_cast<uint32_t*>(o->PluginData(off)));
}

bool FlagWrite(kit::Stream* s, int32_t, const kit::PluginHost* o, int32_t off, int32_t)
{
    return s->WriteUInt32(*static_cast<const uint32_t*>(o->PluginData(off)));
}

int32_t FlagSize(const kit::PluginHost*, int32_t, int32_t) { return 4; }

std::string MakeSeed()
{
    std::string seed;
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
    kit::MemoryStreamIO io;
    kit::Stream s(&io, kit::StreamAccess::Write);
    if (c->StreamWrite(&s))
        seed.assign(reinterpret_cast<const char*>(io.Data()), io.Size());
    c->Destroy();
    return seed;
}

// The kit and the test plug-ins, set up once.
void EnsureInit()
{
    if (!fuzz::StartKitOnce())
        return;
    kit::RegisterPlugin(kit::ObjectKind::Atomic, 16, 0x123401, nullptr, nullptr, nullptr);
    g_words = kit::RegisterPlugin(kit::ObjectKind::Geometry, sizeof(Words), 0x123406, WordsNew, WordsDelete, nullptr);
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
    EnsureInit();
    return {MakeSeed()};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureInit();
    kit::MemoryStreamIO io(data, size);
    kit::Stream s(&io, kit::StreamAccess::Read);
    uint32_t chunkSize, version;
    if (s.FindChunk(kit::ChunkClump, &chunkSize, &version)) {
        if (kit::Clump* c = kit::Clump::StreamRead(&s)) {
            kit::MemoryStreamIO out;
            kit::Stream w(&out, kit::StreamAccess::Write);
            c->StreamWrite(&w);
            if (kit::Clump* clone = c->Clone())
                clone->Destroy();
            for (int i = 0; i < c->AtomicCount(); ++i)
                if (kit::Geometry* g = c->GetAtomic(i)->GetGeometry())
                    g->GetMeshHeader();
            c->Destroy();
        }
    }
    for (int k = 0; k < int(kit::ObjectKind::Count); ++k)
        if (kit::LiveObjectCount(kit::ObjectKind(k)) != 0)
            std::abort();  // something read was not released
    return 0;
}
