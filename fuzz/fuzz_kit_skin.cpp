// libFuzzer target: the kit's skin-animation reader and its clump reader with
// the skin, morph and particle plug-ins attached. The same bytes are searched
// for a skin-animation chunk and for a clump chunk. An accepted animation must
// write bytes that read back and write the same, and is played through a key
// block; an accepted clump must write bytes that read back and write the
// same, is cloned, and each skinned atomic is bound to a key block (playing
// the animation when the bone counts agree), updated and skinned; particle
// emitters are advanced. Every object must be released.
#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/keyblock.h"
#include "kit/memio.h"
#include "kit/particles.h"
#include "kit/skin.h"
#include "kit/skinanim.h"
#include "kit/stream.h"

#include "fuzz_common.h"
#include "fuzz_kit.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void EnsureInit()
{
    if (!fuzz::StartKitOnce())
        return;
    kit::AttachPlugin(kit::PluginSet::Skin);
    kit::AttachPlugin(kit::PluginSet::Morph);
    kit::AttachPlugin(kit::PluginSet::Particles);
    kit::AttachPlugin(kit::PluginSet::Random);
}

std::string Bytes(const kit::MemoryStreamIO& io)
{
    return std::string(reinterpret_cast<const char*>(io.Data()), io.Size());
}

// Two bones over 1 s: the seed's animation.
kit::SkinAnimation* SeedAnimation()
{
    const int counts[] = {2, 3};
    kit::SkinAnimation* a = kit::SkinAnimation::Create(2, counts, 1.0f);
    for (int b = 0; b < 2; ++b)
        for (int k = 0; k < a->KeyCount(b); ++k) {
            kit::Key& key = a->BoneKeys(b)[k];
            key.time = float(k) / float(a->KeyCount(b) - 1);
            key.rotation = kit::KeyRotationFromMatrix(kit::MatrixRotationValue({0, 0, 1}, 30.0f * float(k)));
            key.translation = {0, float(b), 0};
        }
    return a;
}

// A two-bone skinned strip and a particle emitter in one clump.
kit::Clump* SeedClump()
{
    kit::Clump* c = kit::Clump::Create();
    kit::Frame* f = kit::Frame::Create();
    c->SetFrame(f);
    kit::Geometry* g = kit::Geometry::Create(4, 2, kit::GeometryPositions | kit::GeometryNormals);
    g->Lock(kit::LockAll);
    const kit::V3d p[4] = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {1, 2, 0}};
    for (int i = 0; i < 4; ++i) {
        g->GetMorphTarget(0)->positions[i] = p[i];
        g->GetMorphTarget(0)->normals[i] = {0, 0, -1};
    }
    g->SetTriangleVertexIndices(0, 0, 2, 1);
    g->SetTriangleVertexIndices(1, 1, 2, 3);
    g->Unlock();
    kit::SkinBone bones[2];
    bones[0].index = 0;
    bones[1].index = 1;
    bones[1].flags = kit::SkinBonePopParent;
    bones[1].boneToSkin.pos = {0, 1, 0};
    kit::SkinWeights w[4];
    w[2].bones[0] = w[3].bones[0] = 1;
    kit::GeometrySetSkin(g, 2, bones, w);
    kit::Atomic* a = kit::Atomic::Create();
    a->SetFrame(f)->SetGeometry(g);
    g->Destroy();
    c->AddAtomic(a);
    kit::Atomic* e = kit::Atomic::Create();
    e->SetFrame(f);
    kit::ParticleSettings s;
    s.seed = 3;
    kit::ParticlesCreate(e, s);
    c->AddAtomic(e);
    return c;
}

std::string MakeSeed()
{
    kit::MemoryStreamIO io;
    kit::Stream s(&io, kit::StreamAccess::Write);
    kit::SkinAnimation* a = SeedAnimation();
    kit::Clump* c = SeedClump();
    a->StreamWrite(&s);
    c->StreamWrite(&s);
    c->Destroy();
    a->Destroy();
    return Bytes(io);
}

// The seed animation made one bone of `frames` keys, its chunk headers and
// counts claiming all of them, but the bytes ending after `present` keys.
std::string ClaimingAnimationSeed(uint32_t frames, uint32_t present)
{
    kit::MemoryStreamIO io;
    kit::Stream s(&io, kit::StreamAccess::Write);
    kit::SkinAnimation* a = SeedAnimation();
    a->StreamWrite(&s);
    a->Destroy();
    std::string bytes = Bytes(io);  // two bones: the keys start at 44
    auto put = [&bytes](size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
    const uint32_t data = 16 + 32 * frames;
    put(4, data + 12);  // the animation chunk
    put(16, data);      // its data chunk
    put(24, 1);         // bones
    put(28, frames);
    put(36, frames);    // the one bone's keys
    return bytes.substr(0, 40) + bytes.substr(44, 32 * present);
}

kit::SkinAnimation* ReadAnimation(const uint8_t* data, size_t size)
{
    kit::MemoryStreamIO io(data, size);
    kit::Stream s(&io, kit::StreamAccess::Read);
    uint32_t chunk, version;
    return s.FindChunk(kit::ChunkSkinAnimation, &chunk, &version) ? kit::SkinAnimation::StreamRead(&s) : nullptr;
}

kit::Clump* ReadClump(const uint8_t* data, size_t size)
{
    kit::MemoryStreamIO io(data, size);
    kit::Stream s(&io, kit::StreamAccess::Read);
    uint32_t chunk, version;
    return s.FindChunk(kit::ChunkClump, &chunk, &version) ? kit::Clump::StreamRead(&s) : nullptr;
}

template <class T>
std::string Written(const T* object)
{
    kit::MemoryStreamIO io;
    kit::Stream s(&io, kit::StreamAccess::Write);
    if (!object->StreamWrite(&s))
        std::abort();  // what was read must write
    return Bytes(io);
}

void CheckRoundTrip(const std::string& bytes, bool animation)
{
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    if (animation) {
        kit::SkinAnimation* again = ReadAnimation(d, bytes.size());
        if (!again || Written(again) != bytes)
            std::abort();
        again->Destroy();
    } else {
        kit::Clump* again = ReadClump(d, bytes.size());
        if (!again || Written(again) != bytes)
            std::abort();
        again->Destroy();
    }
}

void Exercise(kit::Clump* c, const kit::SkinAnimation* anim)
{
    for (int i = 0; i < c->AtomicCount(); ++i) {
        kit::Atomic* a = c->GetAtomic(i);
        kit::ParticlesAdvance(a, 0.25f);
        kit::Skin* skin = kit::AtomicGetSkin(a);
        if (!skin)
            continue;
        kit::KeyBlock* block = kit::KeyBlock::Create(skin->BoneCount());
        if (!block)
            std::abort();
        if (anim && anim->BoneCount() == block->BoneCount())
            block->SetAnimation(anim);
        block->AddTime(0.3f);
        if (!kit::SkinBind(a, block))
            std::abort();
        kit::SkinUpdateMatrices(a);
        const int n = skin->BoneCount(), v = skin->VertexCount();
        std::vector<kit::Matrix> skinning(static_cast<size_t>(n));
        skin->ComputePose(nullptr, skinning.data());
        const kit::MorphTarget* t = a->GetGeometry()->GetMorphTarget(0);
        if (t && v == a->GetGeometry()->VertexCount()) {
            std::vector<kit::V3d> out(static_cast<size_t>(v));
            kit::SkinVertices(skin->Weights(), skinning.data(), n, t->positions, nullptr, out.data(), nullptr, v);
        }
        block->Destroy();
        if (skin->GetKeyBlock())
            std::abort();  // the block's destruction unbinds
    }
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
    // The whole seed, and animations whose sizes claim bytes that are absent
    // (all of a 4 GB chunk, or all but the first two keys).
    return {MakeSeed(), ClaimingAnimationSeed((0xFFFFFFFFu - 28) / 32, 0), ClaimingAnimationSeed(1000, 2)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureInit();
    kit::SkinAnimation* anim = ReadAnimation(data, size);
    if (anim) {
        if (anim->FrameCount() < 1 || !(anim->Duration() > 0.0f))
            std::abort();
        CheckRoundTrip(Written(anim), true);
        if (kit::KeyBlock* b = kit::KeyBlock::Create(anim->BoneCount())) {
            b->SetAnimation(anim);
            for (float step : {0.1f, 0.7f, 3.0f})
                b->AddTime(step);
            b->SetTime(anim->Duration());
            b->Destroy();
        }
    }
    if (kit::Clump* c = ReadClump(data, size)) {
        CheckRoundTrip(Written(c), false);
        if (kit::Clump* clone = c->Clone())
            clone->Destroy();
        Exercise(c, anim);
        c->Destroy();
    }
    if (anim)
        anim->Destroy();
    for (int k = 0; k < int(kit::ObjectKind::Count); ++k)
        if (kit::LiveObjectCount(kit::ObjectKind(k)) != 0)
            std::abort();  // something read was not released
    return 0;
}
