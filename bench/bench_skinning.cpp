// Skinning 100 characters of 60 bones on the CPU, each with its own key
// block and pose, against a plain loop of the same matrix palette multiplies
// over arrays. A character is 2,400 vertices, each on two bones.
//
// - BM_SkinKit: the kit's path: each character's skinning matrices from its
//   pose keys (Skin::CurrentSkinning: key to matrix, parent, inverse
//   bone-to-skin), then SkinVertices over its vertices (positions and
//   normals).
// - BM_SkinExpand: the path the headless device and expanded packets take:
//   ExpandMesh of the whole mesh (morph-free, skinned per vertex, into
//   drawing vertices with colours and texture coordinates).
// - BM_SkinPlain: the same palettes precomputed in plain float arrays, and a
//   loop blending each vertex's two 3 x 4 matrices and transforming its
//   position and normal.
// Counter "per_vertex_ns"; the ratios kit / plain and expand / plain are the
// figures to read.
#include "kit/atomic.h"
#include "kit/engine.h"
#include "kit/geometry.h"
#include "kit/keyblock.h"
#include "kit/keyframe.h"
#include "kit/meshbuffers.h"
#include "kit/skin.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kCharacters = 100;
constexpr int kBones = 60;
constexpr int kVertices = 2400;  // 40 per bone

// The characters: one skinned geometry shared, one atomic and key block each.
struct Crowd {
    kit::Geometry* geometry = nullptr;
    std::vector<kit::Atomic*> atomics;
    std::vector<kit::KeyBlock*> blocks;

    Crowd()
    {
        kit::Init(nullptr, 0);
        kit::AttachPlugin(kit::PluginSet::Skin);
        geometry = kit::Geometry::Create(kVertices, 0, kit::GeometryPositions | kit::GeometryNormals);
        kit::MorphTarget* t = geometry->GetMorphTarget(0);
        std::vector<kit::SkinWeights> weights(static_cast<size_t>(kVertices));
        for (int v = 0; v < kVertices; ++v) {
            const int bone = v / (kVertices / kBones);
            const float a = float(v % 40) * 0.157f;
            t->positions[v] = {0.3f * std::cos(a), float(bone) + 0.025f * float(v % 40), 0.3f * std::sin(a)};
            t->normals[v] = {std::cos(a), 0.0f, std::sin(a)};
            kit::SkinWeights& w = weights[size_t(v)];
            w.bones[0] = uint8_t(bone);
            w.bones[1] = uint8_t(bone + 1 < kBones ? bone + 1 : bone);
            w.weights[0] = 0.7f;
            w.weights[1] = 0.3f;
            w.weights[2] = w.weights[3] = 0.0f;
        }
        // A chain: each bone one unit above its parent.
        std::vector<kit::SkinBone> bones(static_cast<size_t>(kBones));
        for (int b = 0; b < kBones; ++b) {
            bones[size_t(b)].boneToSkin.pos = {0.0f, float(b), 0.0f};
            bones[size_t(b)].index = b;
        }
        bones.back().flags = kit::SkinBonePopParent;
        kit::GeometrySetSkin(geometry, kBones, bones.data(), weights.data());
        for (int c = 0; c < kCharacters; ++c) {
            kit::Atomic* a = kit::Atomic::Create();
            a->SetGeometry(geometry);
            kit::KeyBlock* k = kit::KeyBlock::Create(kBones);
            for (int b = 0; b < kBones; ++b) {
                kit::Key& key = *k->PoseKey(b);
                key.rotation = kit::KeyRotationFromMatrix(
                    kit::MatrixRotationValue({0.3f, 0.0f, 1.0f}, float((c * 7 + b * 3) % 40) - 20.0f));
                key.translation = {0.0f, b ? 1.0f : 0.0f, 0.0f};
            }
            kit::SkinBind(a, k);
            atomics.push_back(a);
            blocks.push_back(k);
        }
    }
    ~Crowd()
    {
        for (kit::Atomic* a : atomics)
            a->Destroy();
        for (kit::KeyBlock* k : blocks)
            k->Destroy();
        geometry->Destroy();
        kit::Terminate();
    }
};

Crowd& TheCrowd()
{
    static Crowd crowd;
    return crowd;
}

void BM_SkinKit(benchmark::State& state)
{
    Crowd& crowd = TheCrowd();
    const kit::MorphTarget* t = crowd.geometry->GetMorphTarget(0);
    std::vector<kit::V3d> pos(static_cast<size_t>(kVertices)), nor(static_cast<size_t>(kVertices));
    for (auto _ : state) {
        for (kit::Atomic* a : crowd.atomics) {
            kit::Skin* skin = kit::AtomicGetSkin(a);
            const kit::Matrix* skinning = skin->CurrentSkinning();
            kit::SkinVertices(skin->Weights(), skinning, kBones, t->positions, t->normals, pos.data(), nor.data(),
                              kVertices);
            benchmark::DoNotOptimize(pos.data());
        }
    }
    state.counters["per_vertex_ns"] = benchmark::Counter(double(kCharacters * kVertices) * double(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SkinKit)->Unit(benchmark::kMillisecond);

void BM_SkinExpand(benchmark::State& state)
{
    Crowd& crowd = TheCrowd();
    kit::MeshBuffers buffers;
    buffers.BuildFrom(crowd.geometry);
    // One part naming every vertex once.
    buffers.indices.resize(size_t(kVertices));
    for (int v = 0; v < kVertices; ++v)
        buffers.indices[size_t(v)] = uint32_t(v);
    buffers.parts.assign(1, kit::MeshPart{nullptr, 0, uint32_t(kVertices)});
    const kit::MeshArrays arrays = kit::ArraysOf(buffers);
    std::vector<kit::Im3DVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<int32_t> remap;
    for (auto _ : state) {
        for (kit::Atomic* a : crowd.atomics) {
            kit::Skin* skin = kit::AtomicGetSkin(a);
            kit::MeshDraw draw;
            draw.buffers = &buffers;
            draw.skinning = skin->CurrentSkinning();
            draw.boneCount = kBones;
            kit::ExpandMesh(draw, arrays, vertices, indices, remap);
            benchmark::DoNotOptimize(vertices.data());
        }
    }
    state.counters["per_vertex_ns"] = benchmark::Counter(double(kCharacters * kVertices) * double(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SkinExpand)->Unit(benchmark::kMillisecond);

void BM_SkinPlain(benchmark::State& state)
{
    Crowd& crowd = TheCrowd();
    const kit::MorphTarget* t = crowd.geometry->GetMorphTarget(0);
    const kit::SkinWeights* weights = kit::AtomicGetSkin(crowd.atomics[0])->Weights();
    // The palettes, 12 floats a bone, and the vertices as plain arrays.
    std::vector<float> palettes(size_t(kCharacters) * kBones * 12);
    for (int c = 0; c < kCharacters; ++c) {
        const kit::Matrix* s = kit::AtomicGetSkin(crowd.atomics[size_t(c)])->CurrentSkinning();
        for (int b = 0; b < kBones; ++b) {
            const kit::Matrix& m = s[b];
            const float f[12] = {m.right.x, m.right.y, m.right.z, m.up.x, m.up.y, m.up.z,
                                 m.at.x,    m.at.y,    m.at.z,    m.pos.x, m.pos.y, m.pos.z};
            std::copy(f, f + 12, &palettes[(size_t(c) * kBones + size_t(b)) * 12]);
        }
    }
    std::vector<float> in(size_t(kVertices) * 6), out(size_t(kVertices) * 6), w(size_t(kVertices) * 2);
    std::vector<int> idx(size_t(kVertices) * 2);
    for (int v = 0; v < kVertices; ++v) {
        const kit::V3d p = t->positions[v], n = t->normals[v];
        const float f[6] = {p.x, p.y, p.z, n.x, n.y, n.z};
        std::copy(f, f + 6, &in[size_t(v) * 6]);
        for (int k = 0; k < 2; ++k) {
            idx[size_t(v) * 2 + size_t(k)] = weights[v].bones[k];
            w[size_t(v) * 2 + size_t(k)] = weights[v].weights[k];
        }
    }
    for (auto _ : state) {
        for (int c = 0; c < kCharacters; ++c) {
            const float* pal = &palettes[size_t(c) * kBones * 12];
            for (int v = 0; v < kVertices; ++v) {
                const float* a = pal + idx[size_t(v) * 2] * 12;
                const float* b = pal + idx[size_t(v) * 2 + 1] * 12;
                const float wa = w[size_t(v) * 2], wb = w[size_t(v) * 2 + 1];
                float m[12];
                for (int k = 0; k < 12; ++k)
                    m[k] = wa * a[k] + wb * b[k];
                const float* p = &in[size_t(v) * 6];
                float* o = &out[size_t(v) * 6];
                o[0] = p[0] * m[0] + p[1] * m[3] + p[2] * m[6] + m[9];
                o[1] = p[0] * m[1] + p[1] * m[4] + p[2] * m[7] + m[10];
                o[2] = p[0] * m[2] + p[1] * m[5] + p[2] * m[8] + m[11];
                o[3] = p[3] * m[0] + p[4] * m[3] + p[5] * m[6];
                o[4] = p[3] * m[1] + p[4] * m[4] + p[5] * m[7];
                o[5] = p[3] * m[2] + p[4] * m[5] + p[5] * m[8];
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["per_vertex_ns"] = benchmark::Counter(double(kCharacters * kVertices) * double(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SkinPlain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
