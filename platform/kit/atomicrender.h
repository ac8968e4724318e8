// Atomics drawn through pipelines. InstallAtomicRendering (done by
// InstallDevice) makes Atomic::Render run the atomic's pipeline (or the
// default atomic pipeline) with the kit's instance reader: the geometry's
// resident buffers (kit/meshbuffers.h) drawn with the interpolator's blend of
// its start and end targets and the skinning matrices of its skin, each mesh
// with its material's colour, surface properties and texture, placed by the
// atomic's frame. Which lights light an atomic is said by the atomic light enumerator
// (kit/packet.h), which worlds install.
#pragma once

#include "kit/packet.h"

namespace kit {

class Atomic;
class Light;
struct MeshHeader;

bool ReadAtomicInstance(void* atomic, InstanceSource& out);
// The primitive type and the meshes of a mesh header (each with its
// material's colour, surface properties and texture), for an instance
// reader of vertex arrays; false without a header.
bool ReadInstanceMeshes(const MeshHeader* header, InstanceSource& out);
// The same from resident buffers: the source draws from them, one mesh per
// part; false without buffers.
bool ReadInstanceBuffers(MeshBuffers* buffers, InstanceSource& out);
Pipeline* MaterialPipelineOf(Material* material);
// A kit light in world space (position and at vector of its frame); false
// for a positioned or directed light without a frame.
bool LightSampleFromLight(Light* light, LightSample& out);
Atomic* RenderAtomicThroughPipeline(Atomic* atomic);
void InstallAtomicRendering();

}  // namespace kit
