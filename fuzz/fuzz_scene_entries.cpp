// Fuzz target: the level-entry payloads of lights and clump objects, and the
// clump reader of the objects. The bytes are a file: an object reads its
// clump from the start of it (when there is one), then light entries and
// object placements are read in turn until one is refused. Every accepted
// entry consumes exactly its size, a refused one changes nothing, and every
// kit object is released at the end.
#include "fuzz_common.h"
#include "fuzz_kit.h"

#include "bkstream.h"
#include "w3dlight.h"
#include "w3dobject.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/light.h"
#include "kit/material.h"
#include "kit/matrix.h"
#include "kit/memio.h"
#include "kit/stream.h"

#include <cmath>
#include <cstring>

namespace {

void Check(bool condition, const char* what)
{
    if (!condition)
        fuzz::Fail(what);
}

void EnsureInit()
{
    if (!fuzz::StartKitOnce())
        return;
}

bool SameMatrix(const kit::Matrix& a, const kit::Matrix& b)
{
    return std::memcmp(&a.right, &b.right, 12) == 0 && std::memcmp(&a.up, &b.up, 12) == 0 &&
           std::memcmp(&a.at, &b.at, 12) == 0 && std::memcmp(&a.pos, &b.pos, 12) == 0;
}

int64_t Position(BkFileStream& s) { return s.GetDevice()->Tell(); }

void ReadEntries(BkFileStream& in, W3dLight* light, W3dObject* object)
{
    for (int turn = 0;; ++turn) {
        const int64_t start = Position(in);
        if (turn % 2 == 0) {
            const kit::Matrix before = *light->GetFrame()->GetMatrix();
            const kit::RgbaReal colour = light->GetColour();
            if (!light->Load(&in)) {
                Check(SameMatrix(before, *light->GetFrame()->GetMatrix()), "refused light entry moved the light");
                Check(std::memcmp(&colour, &light->GetColour(), sizeof colour) == 0, "refused light entry recoloured");
                return;
            }
            Check(Position(in) - start == 4 * kW3dLightPayloadReals, "light entry size");
            // A finite, clearly non-vertical direction keeps a horizontal right vector.
            const kit::Matrix* m = light->GetFrame()->GetLTM();
            if (std::isfinite(m->at.x) && std::isfinite(m->at.y) && std::isfinite(m->at.z) &&
                std::fabs(m->at.y) < 0.99f && kit::V3dLength(m->at) > 0.5f)
                Check(std::fabs(m->right.y) < 1e-3f, "light right vector not horizontal");
        } else {
            kit::Frame* frame = object->GetFrame();
            const kit::Matrix before = frame ? *frame->GetMatrix() : kit::Matrix();
            if (!object->Load(&in)) {
                Check(!frame || SameMatrix(before, *frame->GetMatrix()), "refused placement moved the object");
                return;
            }
            Check(Position(in) - start == 4 * kW3dObjectPayloadReals, "placement size");
        }
    }
}

// A clump of one atomic showing one triangle, as a kit stream.
std::string ClumpBytes()
{
    kit::Clump* clump = kit::Clump::Create();
    clump->SetFrame(kit::Frame::Create());
    kit::Geometry* g = kit::Geometry::Create(3, 1, kit::GeometryPositions);
    g->Lock(kit::LockAll);
    kit::V3d* p = g->GetMorphTarget(0)->positions;
    p[0] = {0, 0, 0};
    p[1] = {10, 0, 0};
    p[2] = {5, 8, 0};
    g->SetTriangleVertexIndices(0, 0, 1, 2);
    kit::Material* m = kit::Material::Create();
    g->SetTriangleMaterial(0, m);
    m->Destroy();
    g->Unlock();
    kit::Atomic* a = kit::Atomic::Create();
    a->SetFrame(clump->GetFrame());
    a->SetGeometry(g);
    g->Destroy();
    clump->AddAtomic(a);
    kit::MemoryStreamIO io;
    kit::Stream s(&io, kit::StreamAccess::Write);
    clump->StreamWrite(&s);
    clump->Destroy();
    return std::string(reinterpret_cast<const char*>(io.Data()), io.Size());
}

std::string Reals(std::initializer_list<float> values)
{
    std::string out;
    for (float v : values)
        out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EnsureInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureInit();
    static const fuzz::ScratchFile file("-entries.bin");
    if (!file.Write(data, size))
        return 0;
    W3dObject* object = W3dObject::Create();
    W3dLight* light = W3dSpotLight::Create();
    BkFileStream in;
    if (in.Open(file.Path().c_str(), "rb")) {
        const BkInt32 loaded = object->LoadResource(&in, "FUZZ_W3DOBJECT");
        Check(!loaded || object->GetClump(), "loaded without a clump");
        Check(loaded || !object->GetClump(), "clump kept after a refusal");
        if (loaded) {
            const kit::Sphere* s = object->GetBoundingSphere();
            Check(!(s->radius < 0.0f), "negative bounding radius");
        }
        ReadEntries(in, light, object);
        in.Close();
    }
    delete light;
    delete object;
    // Removed, not truncated by the next run: rewriting a file in place makes
    // some file systems flush it on close.
    std::remove(file.Path().c_str());
    for (int k = 0; k < int(kit::ObjectKind::Count); ++k)
        Check(kit::LiveObjectCount(kit::ObjectKind(k)) == 0, "kit object left alive");
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    EnsureInit();
    const std::string light = Reals({1, 0.5f, 0.25f, 1, 0, 0.7071f, 0.7071f, 0, 0.7071f, -0.7071f, 3, 4, 0, 1, 2, 3});
    const std::string placement = Reals({1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 8, 9});
    return {ClumpBytes() + light + placement + light, light + placement};
}
