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
#include "kit/skin.h"
#include "kit/texture.h"

#include <utility>
#include <vector>

namespace kit {

namespace {

// Any mesh type without a case of its own is drawn as a triangle list.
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

// A mesh's material as the instance nodes read it: colour, surface
// properties and texture.
void ReadMaterial(Material* material, InstanceMesh& im)
{
    im.material = material;
    // With no material, the mesh keeps the colour, surface values and raster it was constructed
    // with.
    if (!material)
        return;
    const Rgba& c = material->GetColor();
    im.colour[0] = c.r, im.colour[1] = c.g, im.colour[2] = c.b, im.colour[3] = c.a;
    const SurfaceProperties& sp = material->GetSurfaceProperties();
    im.ambient = sp.ambient;
    im.diffuse = sp.diffuse;
    im.specular = sp.specular;
    // Without a texture the raster, filter and addressing fields are not written, so callers pass
    // a fresh InstanceMesh for each mesh, as both readers below do by declaring it inside their
    // loops.
    if (Texture* t = material->GetTexture()) {
        im.raster = t->GetRaster();
        im.filter = int32_t(t->FilterMode());
        im.addressU = int32_t(t->AddressingU());
        im.addressV = int32_t(t->AddressingV());
    }
}

}  // namespace

bool ReadInstanceMeshes(const MeshHeader* header, InstanceSource& out)
{
    if (!header)
        return false;
    out.prim = MeshPrim(header->type);
    // Meshes are appended below, so what the source held from an earlier read has to go first.
    out.meshes.clear();
    for (uint32_t i = 0; i < header->meshCount; ++i) {
        const Mesh& m = header->meshes[i];
        InstanceMesh im;
        ReadMaterial(m.material, im);
        im.indices = m.indices;
        im.indexCount = m.indexCount;
        out.meshes.push_back(im);
    }
    return true;
}

bool ReadInstanceBuffers(MeshBuffers* buffers, InstanceSource& out)
{
    if (!buffers)
        return false;
    out.buffers = buffers;
    out.flags = buffers->flags;
    out.prim = buffers->prim;
    out.meshes.clear();
    for (size_t i = 0; i < buffers->parts.size(); ++i) {
        InstanceMesh im;
        ReadMaterial(buffers->parts[i].material, im);
        // The part number ties the mesh to its range in the buffers. No index array is set here,
        // unlike in ReadInstanceMeshes, because the source draws from the buffers themselves.
        im.part = int32_t(i);
        out.meshes.push_back(im);
    }
    return true;
}

// The object arrives untyped and is cast without a check, so this reader may only be given
// atomics. It returns false when there are no buffers to draw from.
bool ReadAtomicInstance(void* object, InstanceSource& out)
{
    Atomic* atomic = static_cast<Atomic*>(object);
    Geometry* g = atomic ? atomic->GetGeometry() : nullptr;
    // The geometry's buffers, kept on the device and rebuilt only when the
    // geometry changed.
    MeshBuffers* buffers = GeometryMeshBuffers(g);
    if (!buffers || !ReadInstanceBuffers(buffers, out))
        return false;
    // Morph: the interpolator's start target blended towards its end target.
    const MorphInterpolator* ip = std::as_const(*atomic).GetInterpolator();
    // A target outside 0..targetCount-1 is replaced: the start by target 0, the end by the start.
    // With 3 targets, start 1 and end 5 become 1 and 1, which shows the start target at any
    // position.
    const bool startValid = ip->startTarget >= 0 && ip->startTarget < buffers->targetCount;
    out.morphStart = startValid ? ip->startTarget : 0;
    out.morphEnd = ip->endTarget >= 0 && ip->endTarget < buffers->targetCount ? ip->endTarget : out.morphStart;
    out.morphPosition = ip->position;
    // Only the instance flag is cleared. The interpolator was read through its const getter above
    // because the writable one would count as a change of the bounding sphere on every draw.
    atomic->ClearInterpolatorFlags(InterpolatorDirtyInstance);
    // Skin: the skinning matrices of the atomic's pose.
    if (Skin* skin = AtomicGetSkin(atomic); skin && int32_t(buffers->weights.size()) == buffers->vertexCount) {
        // Reached only when there is one weight entry for each vertex; otherwise the atomic is
        // drawn unskinned. The bone count is forced to 0 when there are no matrices, so the two
        // fields agree.
        out.skinning = skin->CurrentSkinning();
        out.boneCount = out.skinning ? skin->BoneCount() : 0;
    }
    if (Frame* f = atomic->GetFrame()) {
        out.hasMatrix = true;
        out.objectToWorld = ToDeviceMatrix(*f->GetLTM());
    }
    return true;
}

Pipeline* MaterialPipelineOf(Material* material) { return material ? material->GetPipeline() : nullptr; }

bool LightSampleFromLight(Light* light, LightSample& out)
{
    if (!light)
        return false;
    // Type, colour, radius and cone angle are written before the frame is checked, so the sample
    // is partly filled even when the result is false.
    out.type = light->GetType();
    const RgbaReal& c = light->GetColor();
    out.colour[0] = c.r, out.colour[1] = c.g, out.colour[2] = c.b;
    out.radius = light->GetRadius();
    out.coneAngle = light->GetConeAngle();
    if (Frame* f = light->GetFrame()) {
        const Matrix* m = f->GetLTM();
        out.position[0] = m->pos.x, out.position[1] = m->pos.y, out.position[2] = m->pos.z;
        // An ambient light that has a frame gets a position and direction too; one without a frame
        // leaves both as the caller had them.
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
    // The atomic's own pipeline wins over the default one. The atomic is returned whatever the
    // execution gives.
    Pipeline* p = atomic->GetPipeline() ? atomic->GetPipeline() : DefaultAtomicPipeline();
    PipelineExecute(p, atomic);
    return atomic;
}

// Atomic::DefaultRender reaches RenderAtomicThroughPipeline through the last of these hooks; the
// pipeline it runs then relies on the first two to read the atomic and to find its materials'
// pipelines.
void InstallAtomicRendering()
{
    SetAtomicInstanceReader(ReadAtomicInstance);
    SetMaterialPipelineGetter(MaterialPipelineOf);
    SetAtomicRenderer(RenderAtomicThroughPipeline);
}

}  // namespace kit
