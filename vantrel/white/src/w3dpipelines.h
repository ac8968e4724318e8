// The engine's pipeline nodes and the builders of the pipelines the pipeline
// manager holds (wpipelinemanager.h).
//
// Nodes: "DummyAtomicNode" marks the atomic's owner drawn instead of drawing
// it ("DummyAtomicNodeWithPVS" only when the kit PVS sees the atomic), so
// that the kit's world render does the culling and the scene-node tree draws
// the marked nodes itself; "MaterialPrepare.tkv" sets the cull mode from the
// material's double-sided flag and sends materials with an environment map
// to a second pass; "EnvMap.tkv" gives the vertices reflection texture
// coordinates and the environment texture for that pass.
//
// Each builder answers an unlocked pipeline, or null (nothing left behind).
#pragma once

#include "bktypes.h"

namespace kit {
class Pipeline;
struct NodeDefinition;
struct Packet;
}  // namespace kit

kit::NodeDefinition* W3dDummyAtomicNode();
kit::NodeDefinition* W3dDummyAtomicPvsNode();
kit::NodeDefinition* W3dMaterialPrepareNode();
kit::NodeDefinition* W3dEnvMapNode();

kit::Pipeline* W3dCreateAtomicPipeline();
kit::Pipeline* W3dCreateDummyAtomicPipeline();
kit::Pipeline* W3dCreateDummyAtomicPvsPipeline();
kit::Pipeline* W3dCreatePvsSectorPipeline();
kit::Pipeline* W3dCreateSectorPipeline();
kit::Pipeline* W3dCreateGenericMaterialPipeline();
kit::Pipeline* W3dCreateEnvMapMaterialPipeline();

// The environment pass's texture coordinates of one vertex: position p and
// normal n in object space, camera position c in object space.
void W3dEnvMapTexCoords(const float c[3], const float p[3], const float n[3], float* u, float* v);
