// A skinned cylinder for the tests and benchmarks of skinning: three bones
// along +y (each 2 long, bone i bound at y = 2i), rings of 12 vertices every
// 0.5 from y = 0 to 6, radius 0.5, one material. Vertices within 0.5 of a
// joint blend the two bones linearly; the others follow one bone. Needs the
// skin plug-in attached.
#pragma once

#include "kit/geometry.h"
#include "kit/keyblock.h"
#include "kit/keyframe.h"
#include "kit/material.h"
#include "kit/matrix.h"
#include "kit/skin.h"

#include <cmath>
#include <vector>

namespace skintest {

constexpr int kBones = 3;
constexpr int kSegments = 12;
constexpr int kRings = 13;

// Weight of bone `b` at height y.
inline float BoneWeight(int b, float y)
{
    auto rise = [](float y, float joint) { return std::fmin(std::fmax(y - (joint - 0.5f), 0.0f), 1.0f); };
    const float in = b == 0 ? 1.0f : rise(y, 2.0f * float(b));
    const float out = b == kBones - 1 ? 0.0f : rise(y, 2.0f * float(b + 1));
    return in - out;
}

// The cylinder's geometry (one reference): positions, normals, prelit
// colours white, UVs, and its skin. `colour` is its material's colour.
inline kit::Geometry* MakeSkinnedCylinder(kit::Rgba colour = {200, 180, 160, 255}, uint32_t extraFlags = 0)
{
    const int vertices = kRings * kSegments;
    const int triangles = (kRings - 1) * kSegments * 2;
    kit::Geometry* g = kit::Geometry::Create(
        vertices, triangles, kit::GeometryTextured | kit::GeometryNormals | kit::GeometryPositions | extraFlags);
    if (!g)
        return nullptr;
    g->Lock(kit::LockAll);
    kit::MorphTarget* t = g->GetMorphTarget(0);
    kit::TexCoords* uv = g->GetTexCoords(1);
    std::vector<kit::SkinWeights> weights(static_cast<size_t>(vertices));
    for (int r = 0; r < kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            const int v = r * kSegments + s;
            const float a = 6.2831853f * float(s) / float(kSegments);
            const float y = 0.5f * float(r);
            t->positions[v] = {0.5f * std::cos(a), y, 0.5f * std::sin(a)};
            t->normals[v] = {std::cos(a), 0.0f, std::sin(a)};
            uv[v] = {float(s) / float(kSegments), y / 6.0f};
            kit::SkinWeights& w = weights[size_t(v)];
            int k = 0;
            for (int b = 0; b < kBones; ++b) {
                const float f = BoneWeight(b, y);
                if (f > 0.0f && k < 4) {
                    w.bones[k] = uint8_t(b);
                    w.weights[k++] = f;
                }
            }
            for (; k < 4; ++k)
                w.weights[k] = 0.0f;
        }
    kit::Material* m = kit::Material::Create();
    m->SetColor(colour);
    int tri = 0;
    for (int r = 0; r + 1 < kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            const uint32_t a = uint32_t(r * kSegments + s), b = uint32_t(r * kSegments + (s + 1) % kSegments);
            const uint32_t c = a + kSegments, d = b + kSegments;
            // Outward-facing: (b - a) x (c - a) points away from the axis.
            g->SetTriangleVertexIndices(tri, a, c, b);
            g->SetTriangleMaterial(tri++, m);
            g->SetTriangleVertexIndices(tri, b, c, d);
            g->SetTriangleMaterial(tri++, m);
        }
    m->Destroy();
    g->Unlock();
    kit::SkinBone bones[kBones];
    for (int b = 0; b < kBones; ++b) {
        bones[b].boneToSkin = kit::MatrixIdentityValue();
        bones[b].boneToSkin.pos = {0.0f, 2.0f * float(b), 0.0f};
        kit::MatrixUpdate(&bones[b].boneToSkin);
        bones[b].index = b;
        bones[b].tag = uint32_t(100 + b);
    }
    bones[kBones - 1].flags = kit::SkinBonePopParent;  // the chain's end
    if (!kit::GeometrySetSkin(g, kBones, bones, weights.data())) {
        g->Destroy();
        return nullptr;
    }
    return g;
}

// A key turning by `degrees` about `axis` (a row-vector rotation p * M), at
// `translation` from the parent bone.
inline kit::Key KeyTurning(kit::V3d axis, float degrees, kit::V3d translation)
{
    kit::Key k;
    k.rotation = kit::KeyRotationFromMatrix(kit::MatrixRotationValue(axis, degrees));
    k.translation = translation;
    return k;
}

// The middle bone bent by `degrees` about z (the upper part of the cylinder
// turns towards -x for positive angles); the others straight.
inline void Pose(kit::KeyBlock* block, float degrees)
{
    *block->PoseKey(0) = KeyTurning({0, 0, 1}, 0, {0, 0, 0});
    *block->PoseKey(1) = KeyTurning({0, 0, 1}, degrees, {0, 2, 0});
    *block->PoseKey(2) = KeyTurning({0, 0, 1}, 0, {0, 2, 0});
}

}  // namespace skintest
