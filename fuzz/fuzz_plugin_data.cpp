// libFuzzer target: the engine's plug-in data readers (the geometry's
// triangle and vertex words, the material data with its environment-map name
// and animated-material record) inside a kit clump stream, read with the
// engine's plug-ins registered. Whatever is accepted must write bytes that
// read back and write the same, clone, and let go of every object, texture
// reference and animated-material entry it took.
#include "w3dmaterialdata.h"
#include "w3dplugins.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/memio.h"
#include "kit/stream.h"
#include "kit/texture.h"

#include "fuzz_common.h"
#include "fuzz_kit.h"

#include <cstring>
#include <string>

namespace {

// The one texture the services know, by the name "chrome".
kit::Texture* g_chrome = nullptr;
int g_animated = 0;  // entries added minus entries removed

kit::Texture* FindTexture(const char* name)
{
    if (std::strcmp(name, "chrome") != 0)
        return nullptr;
    g_chrome->AddRef();
    return g_chrome;
}

std::string MakeSeed()
{
    kit::Clump* c = kit::Clump::Create();
    kit::Frame* root = kit::Frame::Create();
    c->SetFrame(root);
    kit::Geometry* g = kit::Geometry::Create(3, 1, kit::GeometryNormals);
    g->SetTriangleVertexIndices(0, 0, 1, 2);
    W3dGetGeometryData(g)->triangleWords[0] = 0x00210305;
    W3dGetGeometryData(g)->vertexWords[1] = 7;
    kit::Material* m = kit::Material::Create();
    W3dMaterialData* d = W3dGetMaterialData(m);
    d->flags = kW3dMaterialDoubleSided;
    W3dMaterialSetEnvironmentMap(d, "chrome", 9, 10);
    d->record = new W3dAnimatedMaterialRecord{"water", "ID_WATER_WAT", 1};
    d->flags |= kW3dMaterialAnimated;
    g->SetTriangleMaterial(0, m);
    m->Destroy();
    kit::Atomic* a = kit::Atomic::Create();
    a->SetFrame(root)->SetGeometry(g);
    g->Destroy();
    c->AddAtomic(a);
    kit::MemoryStreamIO io;
    kit::Stream s(&io, kit::StreamAccess::Write);
    std::string seed;
    if (c->StreamWrite(&s))
        seed.assign(reinterpret_cast<const char*>(io.Data()), io.Size());
    c->Destroy();
    g_animated = 0;
    return seed;
}

void EnsureInit()
{
    if (!fuzz::StartKitOnce())
        return;
    if (!W3dAtomicOwnerRegister() || !W3dGeometryDataRegister() || !W3dMaterialDataRegister())
        fuzz::Fail("the engine's plug-ins were refused");
    g_chrome = kit::Texture::Create(nullptr);
    g_chrome->SetName("chrome");
    W3dMaterialServices& s = W3dGetMaterialServices();
    s.findTexture = FindTexture;
    s.textureName = [](const kit::Texture* t) { return t->Name(); };
    s.addAnimatedMaterial = [](kit::Material*, W3dMaterialData* d) {
        if (!d->record || !(d->flags & kW3dMaterialAnimated))
            fuzz::Fail("an animated material without its record");
        if (d->record->name.size() > kW3dMaterialRecordNameMax || d->record->textureId.empty())
            fuzz::Fail("a record the reader should have refused");
        ++g_animated;
    };
    // Every material letting go of a record is reported; only registered ones had an entry.
    s.removeAnimatedMaterial = [](kit::Material* m, const char*) {
        const W3dMaterialData* d = W3dGetMaterialData(m);
        if (d && d->record && d->record->registered)
            --g_animated;
    };
}

std::string Write(kit::Clump* c)
{
    kit::MemoryStreamIO io;
    kit::Stream s(&io, kit::StreamAccess::Write);
    if (!c->StreamWrite(&s))
        fuzz::Fail("an accepted clump does not write");
    return std::string(reinterpret_cast<const char*>(io.Data()), io.Size());
}

kit::Clump* Read(const uint8_t* data, size_t size)
{
    kit::MemoryStreamIO io(data, size);
    kit::Stream s(&io, kit::StreamAccess::Read);
    uint32_t chunkSize, version;
    if (!s.FindChunk(kit::ChunkClump, &chunkSize, &version))
        return nullptr;
    return kit::Clump::StreamRead(&s);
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
    const std::string seed = MakeSeed();
    // The seed must exercise the readers: it reads back with its record.
    kit::Clump* c = Read(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    if (!c || !W3dGetMaterialData(c->GetAtomic(0)->GetGeometry()->GetMaterial(0))->record)
        fuzz::Fail("the seed does not read back");
    c->Destroy();
    g_animated = 0;
    return {seed};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureInit();
    if (kit::Clump* c = Read(data, size)) {
        // Every material read has its bits and its data together.
        for (int i = 0; i < c->AtomicCount(); ++i) {
            kit::Geometry* g = c->GetAtomic(i)->GetGeometry();
            for (int k = 0; g && k < g->MaterialCount(); ++k) {
                const W3dMaterialData* d = W3dGetMaterialData(g->GetMaterial(k));
                if (bool(d->flags & kW3dMaterialEnvMap) != (d->envTexture != nullptr))
                    fuzz::Fail("environment-map bit without its texture");
                if (bool(d->flags & kW3dMaterialAnimated) != (d->record != nullptr))
                    fuzz::Fail("animated bit without its record");
            }
        }
        const std::string first = Write(c);
        kit::Clump* again = Read(reinterpret_cast<const uint8_t*>(first.data()), first.size());
        if (!again)
            fuzz::Fail("written bytes do not read back");
        if (Write(again) != first)
            fuzz::Fail("written bytes read back differently");
        again->Destroy();
        if (kit::Clump* clone = c->Clone())
            clone->Destroy();
        c->Destroy();
    }
    for (int k = 0; k < int(kit::ObjectKind::Count); ++k)
        if (k != int(kit::ObjectKind::Texture) && kit::LiveObjectCount(kit::ObjectKind(k)) != 0)
            fuzz::Fail("an object read was not released");
    if (g_chrome->RefCount() != 1)
        fuzz::Fail("a texture reference was not released");
    if (g_animated != 0 || !W3dRegisteredAnimatedMaterials().empty())
        fuzz::Fail("an animated-material entry was not removed");
    return 0;
}
