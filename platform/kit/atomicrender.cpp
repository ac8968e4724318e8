// Atomics through their pipelines: the kit's atomic instance reader, the
// material pipeline getter, lights as the lighting nodes see them, and the
// atomic renderer installed with the render device.
#include "kit/atomicrender.h"

#include "kit/atomic.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/immediate.h"
#include "kit/light.h"
#include "kit/material.h"
#include "kit/pipeline.h"
#include "kit/texture.h"

#include <vector>

namespace kit {

namespace {

// Scratch arrays for morph-blended vertices; packets copy them at once.
std::vector<float>& BlendedPositions()
{
    static std::vector<float> v;
    return v;
}

std::vector<float>& BlendedNormals()
{
    static std::vector<float> v;
    return v;
}

PrimType MeshPrim(MeshType t)
{
    switch (t) {
    case MeshType::TriangleStrip: return PrimType::TriStrip;
    case MeshType::TriangleFan: return PrimType::TriFan;
    case MeshType::LineList: return PrimType::LineList;
    case MeshType::PolyLine: return PrimType::PolyLine;
    default: return PrimType::TriList;
    }
}

}  // namespace

bool ReadInstanceMeshes(const MeshHeader* header, InstanceSource& out)
{
    if (!header)
        return false;
    out.prim = MeshPrim(header->type);
    out.meshes.clear();
    for (uint32_t i = 0; i < header->meshCount; ++i) {
        const Mesh& m = header->meshes[i];
        InstanceMesh im;
        im.material = m.material;
        im.indices = m.indices;
        im.indexCount = m.indexCount;
        if (m.material) {
            const Rgba& c = m.material->GetColor();
            im.colour[0] = c.r, im.colour[1] = c.g, im.colour[2] = c.b, im.colour[3] = c.a;
            const SurfaceProperties& sp = m.material->GetSurfaceProperties();
            im.ambient = sp.ambient;
            im.diffuse = sp.diffuse;
            im.specular = sp.specular;
            if (Texture* t = m.material->GetTexture()) {
                im.raster = t->GetRaster();
                im.filter = int32_t(t->FilterMode());
                im.addressU = int32_t(t->AddressingU());
                im.addressV = int32_t(t->AddressingV());
            }
        }
        out.meshes.push_back(im);
    }
    return true;
}

bool ReadAtomicInstance(void* object, InstanceSource& out)
{
    Atomic* atomic = static_cast<Atomic*>(object);
    Geometry* g = atomic ? atomic->GetGeometry() : nullptr;
    if (!g || g->VertexCount() <= 0 || g->MorphTargetCount() <= 0)
        return false;
    const int n = g->VertexCount();
    out.vertexCount = n;
    out.flags = g->GetFlags();

    // Positions and normals: morph target 0, or the interpolator's blend of
    // its start and end targets.
    const MorphInterpolator* ip = atomic->GetInterpolator();
    const MorphTarget* a = g->GetMorphTarget(ip->startTarget);
    const MorphTarget* b = g->GetMorphTarget(ip->endTarget);
    if (!a || !a->positions)
        a = g->GetMorphTarget(0);
    if (!a || !a->positions)
        return false;
    const bool normals = (g->GetFlags() & GeometryNormals) && a->normals;
    if (b && b != a && b->positions && ip->position != 0.0f) {
        const float t = ip->position;
        std::vector<float>& pos = BlendedPositions();
        pos.resize(size_t(n) * 3);
        for (int i = 0; i < n; ++i) {
            V3d p = V3dLerp(a->positions[i], b->positions[i], t);
            pos[size_t(i) * 3] = p.x, pos[size_t(i) * 3 + 1] = p.y, pos[size_t(i) * 3 + 2] = p.z;
        }
        out.positions = pos.data();
        if (normals && b->normals) {
            std::vector<float>& nor = BlendedNormals();
            nor.resize(size_t(n) * 3);
            for (int i = 0; i < n; ++i) {
                V3d v = V3dLerp(a->normals[i], b->normals[i], t);
                nor[size_t(i) * 3] = v.x, nor[size_t(i) * 3 + 1] = v.y, nor[size_t(i) * 3 + 2] = v.z;
            }
            out.normals = nor.data();
        } else if (normals) {
            out.normals = &a->normals[0].x;
        }
    } else {
        out.positions = &a->positions[0].x;
        out.normals = normals ? &a->normals[0].x : nullptr;
    }
    if (!out.normals)
        out.flags &= ~uint32_t(GeometryNormals);
    out.prelit = (g->GetFlags() & GeometryPrelit) && g->GetPrelitColors() ? &g->GetPrelitColors()[0].r : nullptr;
    if (!out.prelit)
        out.flags &= ~uint32_t(GeometryPrelit);
    const TexCoords* uv = g->GetTexCoords(1);
    out.uv = uv ? &uv[0].u : nullptr;
    if (!out.uv)
        out.flags &= ~uint32_t(GeometryTextured | GeometryTextured2);
    else
        out.flags |= GeometryTextured;

    if (Frame* f = atomic->GetFrame()) {
        out.hasMatrix = true;
        out.objectToWorld = ToDeviceMatrix(*f->GetLTM());
    }

    if (!ReadInstanceMeshes(g->GetMeshHeader(), out))
        return false;
    // The device's copy is now the geometry's (nothing is cached between
    // frames, so a caller clearing the flag loses nothing).
    g->SetObjectFlags(g->GetObjectFlags() | GeometryInstanced);
    return true;
}

Pipeline* MaterialPipelineOf(Material* material) { return material ? material->GetPipeline() : nullptr; }

bool LightSampleFromLight(Light* light, LightSample& out)
{
    if (!light)
        return false;
    out.type = light->GetType();
    const RgbaReal& c = light->GetColor();
    out.colour[0] = c.r, out.colour[1] = c.g, out.colour[2] = c.b;
    out.radius = light->GetRadius();
    out.coneAngle = light->GetConeAngle();
    if (Frame* f = light->GetFrame()) {
        const Matrix* m = f->GetLTM();
        out.position[0] = m->pos.x, out.position[1] = m->pos.y, out.position[2] = m->pos.z;
        out.direction[0] = m->at.x, out.direction[1] = m->at.y, out.direction[2] = m->at.z;
    } else if (out.type != LightAmbient) {
        return false;  // positioned and directed lights need a frame
    }
    return true;
}

Atomic* RenderAtomicThroughPipeline(Atomic* atomic)
{
    if (!atomic)
        return nullptr;
    Pipeline* p = atomic->GetPipeline() ? atomic->GetPipeline() : DefaultAtomicPipeline();
    PipelineExecute(p, atomic);
    return atomic;
}

void InstallAtomicRendering()
{
    SetAtomicInstanceReader(ReadAtomicInstance);
    SetMaterialPipelineGetter(MaterialPipelineOf);
    SetAtomicRenderer(RenderAtomicThroughPipeline);
}

}  // namespace kit
