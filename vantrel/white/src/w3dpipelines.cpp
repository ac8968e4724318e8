/*
 * Defines the engine's own pipeline nodes and assembles them, with the kit's stock nodes, into
 * pipelines. The atomic nodes draw nothing and only flag owners as visible. The material node
 * chooses a cull mode and one of two outputs for each packet, and the environment node rewrites a
 * packet so that it can be submitted a second time with reflection coordinates. The builders
 * follow one pattern: create, lock, add fragments, connect where there are several, unlock, and
 * destroy the pipeline if a step fails.
 */
#include "w3dpipelines.h"

#include "w3dcamera.h"
#include "wrenderer.h"

#include "bklink.h"
#include "w3dmaterialdata.h"
#include "w3dplugins.h"

#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/frame.h"
#include "kit/matrix.h"
#include "kit/packet.h"
#include "kit/pipeline.h"
#include "kit/pvs.h"
#include "kit/renderstate.h"
#include "kit/texture.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

BK_LINK_HOOK(w3dpipelines)

namespace {

using kit::NodeDefinition;
using kit::NodeParam;
using kit::PipelineNode;

// --- atomic nodes -------------------------------------------------------------

bool DummyAtomicBody(PipelineNode*, const NodeParam* params)
{
    // Nothing is drawn or dispatched here; the flag set on the owner is the node's whole effect.
    W3dMarkAtomicOwnerVisible(static_cast<kit::Atomic*>(params->data));
    return true;
}

bool DummyAtomicPvsBody(PipelineNode*, const NodeParam* params)
{
    auto* atomic = static_cast<kit::Atomic*>(params->data);
    // The null test has to come first, since the PVS query is given the atomic itself.
    if (atomic && kit::PvsAtomicVisible(atomic))
        W3dMarkAtomicOwnerVisible(atomic);
    return true;
}

NodeDefinition MakeAtomicNode(const char* name, bool (*body)(PipelineNode*, const NodeParam*))
{
    NodeDefinition d;
    d.name = name;
    d.methods.body = body;
    return d;
}

// --- "MaterialPrepare.tkv" ------------------------------------------------------

enum : int32_t { kOutNormal = 0, kOutEnvironmentMap = 1 };

// The private word remembers the cull mode this node last chose: 1 for culling, 0 for none.
// Setting it to 1 does not touch the device, so the node relies on the device culling clockwise
// when it starts.
bool MaterialPrepareInit(PipelineNode* self)
{
    *static_cast<BkUInt32*>(self->PrivateData()) = 1;  // culling on
    return true;
}

bool MaterialPrepareBody(PipelineNode* self, const NodeParam* params)
{
    kit::Packet* packet = params->packet;
    if (!packet)
        return false;
    // A material without engine data counts as flags 0: single-sided, and sent to the normal
    // output.
    const W3dMaterialData* data = W3dGetMaterialData(packet->mesh.material);
    const BkUInt32 flags = data ? data->flags : 0;
    // The device is only touched when the material's kind changes.
    auto* culling = static_cast<BkUInt32*>(self->PrivateData());
    // For packets that are double-sided, double-sided and then single-sided, the device is set at
    // the first and the third only. The remembered word must change together with the device
    // state, or later packets would skip a switch they need.
    if ((flags & kW3dMaterialDoubleSided) && *culling == 1) {
        kit::DeviceStateSet(kit::kDeviceStateCullMode, kit::CullNone);
        *culling = 0;
    } else if (!(flags & kW3dMaterialDoubleSided) && *culling == 0) {
        kit::DeviceStateSet(kit::kDeviceStateCullMode, kit::CullClockwise);
        *culling = 1;
    }
    // The dispatch comes last because the submit nodes behind either output draw with the cull
    // mode set above.
    return kit::PacketDispatch(packet, (flags & kW3dMaterialEnvMap) ? kOutEnvironmentMap : kOutNormal, self, params);
}

// --- "EnvMap.tkv" -----------------------------------------------------------------

struct EnvMapPrivate {
    kit::Matrix worldToObject;  // 64 bytes
    float camera[3];            // the camera position in object space
    float scratch[2][3];
};
// The sum is 64 for the matrix, 12 for the camera and 24 for the scratch vectors.
static_assert(sizeof(EnvMapPrivate) == 100, "the environment node keeps 100 bytes");

// Takes the first three numbers of each row of four and drops the fourth; row 3, elements 12 to
// 14, becomes the position. The update call follows because the rows were written directly.
kit::Matrix FromDevice(const kit::DeviceMatrix& d)
{
    kit::Matrix m;
    kit::V3d* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
    for (int r = 0; r < 4; ++r)
        *rows[r] = {d.m[r * 4 + 0], d.m[r * 4 + 1], d.m[r * 4 + 2]};
    kit::MatrixUpdate(&m);
    return m;
}

// Points are row vectors: x, y and z weight the right, up and at rows, and the position is added.
// A direction would have to leave the position out.
kit::V3d TransformPoint(const kit::V3d& p, const kit::Matrix& m)
{
    return {p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x,
            p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y,
            p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z};
}

// Runs between two submit nodes, so its changes to the packet's render state affect the second
// submission and not the first.
bool EnvMapBody(PipelineNode* self, const NodeParam* params)
{
    kit::Packet* packet = params->packet;
    if (!packet)
        return false;
    // The reflection needs vertex normals; a packet without them is passed on unchanged.
    if (!(packet->mesh.flags & kit::MeshStateNormals))
        return kit::PacketDispatch(packet, 0, self, params);

    const W3dMaterialData* data = W3dGetMaterialData(packet->mesh.material);
    kit::Texture* texture = W3dMaterialGetEnvironmentMap(data);
    kit::RenderStateCluster& render = packet->render;
    // A material without an environment map gives a null raster, and the packet is still sent on.
    render.raster = texture ? texture->GetRaster() : nullptr;
    render.flags |= kit::RenderStateVertexAlpha;
    render.srcBlend = W3dMaterialGetEnvMapSrcBlend(data);
    render.destBlend = W3dMaterialGetEnvMapDestBlend(data);
    render.addressU = 1;
    render.addressV = 1;
    render.filter = 2;
    packet->mesh.flags |= kit::MeshStateTextured;
    std::memset(packet->mesh.colour, 255, sizeof packet->mesh.colour);

    auto* priv = static_cast<EnvMapPrivate*>(self->PrivateData());
    const kit::Matrix objectToWorld = FromDevice(packet->mesh.objectToWorld);
    // A matrix that cannot be inverted is replaced by identity, which makes the eye's world
    // position serve as its object-space position.
    if (!kit::MatrixInvert(&priv->worldToObject, objectToWorld))
        kit::MatrixSetIdentity(&priv->worldToObject);
    // The eye is the renderer's current camera; without one, the camera of
    // the render update in progress.
    kit::V3d eye{0, 0, 0};
    WRenderer* renderer = WRenderer::Get();
    W3dCamera* current = renderer ? renderer->CurrentCamera() : nullptr;
    kit::Frame* frame = current ? current->GetFrame() : nullptr;
    if (!frame)
        if (kit::Camera* camera = kit::CameraCurrent())
            frame = camera->GetFrame();
    if (frame)
        eye = frame->GetLTM()->pos;
    // The vertices and normals are in object space, so the eye is brought there once instead of
    // moving every vertex to world space.
    const kit::V3d c = TransformPoint(eye, priv->worldToObject);
    priv->camera[0] = c.x;
    priv->camera[1] = c.y;
    priv->camera[2] = c.z;
    // The texture coordinates are made on the CPU: the packet's vertices.
    kit::PacketExpand(*packet);
    // This loop reads and writes the packet's own vertex list, which is why the expansion has to
    // come before it. Any texture coordinates already there are overwritten.
    for (kit::Im3DVertex& v : packet->vertices) {
        const float p[3] = {v.x, v.y, v.z};
        const float n[3] = {v.nx, v.ny, v.nz};
        W3dEnvMapTexCoords(priv->camera, p, n, &v.u, &v.v);
    }
    return kit::PacketDispatch(packet, 0, self, params);
}

// The validity list needs one entry per cluster of interest of the node: 1 for the material node,
// 3 for the environment node.
kit::OutputSpec Output(const char* name, size_t clusters)
{
    kit::OutputSpec o;
    o.name = name;
    o.clusterValidity.assign(clusters, kit::ClusterValid);
    return o;
}

NodeDefinition MakeMaterialPrepare()
{
    NodeDefinition d;
    d.name = "MaterialPrepare.tkv";
    d.methods.body = MaterialPrepareBody;
    d.methods.pipelineNodeInit = MaterialPrepareInit;
    d.io.clustersOfInterest = {kit::ClusterRef{kit::ClusterMeshState(), 0, 0}};
    d.io.inputRequirements = {kit::ClusterRequired};
    // The order matters: a node's outputs are addressed by index, so the first must match
    // kOutNormal (0) and the second kOutEnvironmentMap (1).
    d.io.outputs = {Output("OutNormal", 1), Output("OutEnvironmentMap", 1)};
    d.privateDataSize = sizeof(BkUInt32);
    return d;
}

NodeDefinition MakeEnvMap()
{
    NodeDefinition d;
    d.name = "EnvMap.tkv";
    d.methods.body = EnvMapBody;
    d.io.clustersOfInterest = {kit::ClusterRef{kit::ClusterObjVertices(), 0, 0},
                               kit::ClusterRef{kit::ClusterMeshState(), 0, 0},
                               kit::ClusterRef{kit::ClusterRenderState(), 0, 0}};
    d.io.inputRequirements = {kit::ClusterRequired, kit::ClusterRequired, kit::ClusterRequired};
    d.io.outputs = {Output("EnvMapOut", 3)};
    d.privateDataSize = sizeof(EnvMapPrivate);
    return d;
}

// --- builders ----------------------------------------------------------------------

kit::NodeDefinition* Generic(const char* name) { return kit::FindNodeDefinition(name, kit::NodeFamily::Generic); }
kit::NodeDefinition* Device(const char* name) { return kit::FindNodeDefinition(name, kit::NodeFamily::Device); }

// A pipeline of one fragment; null (the pipeline destroyed) on any failure.
kit::Pipeline* BuildOne(std::initializer_list<NodeDefinition*> nodes)
{
    // The steps are joined so that the first failure skips the rest; a pipeline that could not be
    // locked gets no fragment and goes straight to being destroyed.
    kit::Pipeline* pipeline = kit::PipelineCreate();
    if (!pipeline)
        return nullptr;
    if (!kit::PipelineLock(pipeline) || !kit::PipelineAddFragment(pipeline, nodes) || !kit::PipelineUnlock(pipeline)) {
        kit::PipelineDestroy(pipeline);
        return nullptr;
    }
    return pipeline;
}

// The "MaterialScatter.csl" definition used by the kit's generic atomic
// pipeline, found the way the kit exposes it: setting the default atomic
// pipeline to none installs and answers the generic one.
NodeDefinition* GenericAtomicScatter()
{
    // The current default is read before it is replaced and put back at once, before any test, so
    // each way out of this function leaves the default as it was.
    kit::Pipeline* saved = kit::DefaultAtomicPipeline();
    kit::Pipeline* generic = kit::SetDefaultAtomicPipeline(nullptr);
    kit::SetDefaultAtomicPipeline(saved);
    if (!generic || !kit::PipelineLock(generic))
        return nullptr;
    PipelineNode* node = kit::PipelineFindNodeByName(generic, "MaterialScatter.csl");
    NodeDefinition* definition = node ? node->Definition() : nullptr;
    // The definition is read while the pipeline is locked, and a failed unlock counts as not
    // found.
    if (!kit::PipelineUnlock(generic))
        return nullptr;
    return definition;
}

}  // namespace

kit::NodeDefinition* W3dDummyAtomicNode()
{
    // The definition is built on the first call and later calls answer the same address, so it
    // stays valid for pipelines that refer to it. The other node functions do the same.
    static NodeDefinition d = MakeAtomicNode("DummyAtomicNode", DummyAtomicBody);
    return &d;
}

kit::NodeDefinition* W3dDummyAtomicPvsNode()
{
    static NodeDefinition d = MakeAtomicNode("DummyAtomicNodeWithPVS", DummyAtomicPvsBody);
    return &d;
}

kit::NodeDefinition* W3dMaterialPrepareNode()
{
    static NodeDefinition d = MakeMaterialPrepare();
    return &d;
}

kit::NodeDefinition* W3dEnvMapNode()
{
    static NodeDefinition d = MakeEnvMap();
    return &d;
}

void W3dEnvMapTexCoords(const float c[3], const float p[3], const float n[3], float* u, float* v)
{
    // The vector from the vertex to the camera. When the two coincide it stays zero, and the
    // length test avoids a division by zero.
    float e[3] = {c[0] - p[0], c[1] - p[1], c[2] - p[2]};
    float len = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    if (len > 0.0f)
        for (float& x : e)
            x /= len;
    const float ne = n[0] * e[0] + n[1] * e[1] + n[2] * e[2];
    // Mirrors the eye direction about the normal. With n = (0, 0, 1) and e = (0.6, 0, 0.8), ne is
    // 0.8 and r is (-0.6, 0, 0.8). The divisor below is then 2 x 10.8 = 21.6, giving u of about
    // 0.472 and v = 0.5.
    float r[3] = {2.0f * ne * n[0] - e[0], 2.0f * ne * n[1] - e[1], 2.0f * ne * n[2] - e[2]};
    // Normalised again because a normal that is not of unit length gives a reflection that is not
    // either.
    len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (len > 0.0f)
        for (float& x : r)
            x /= len;
    // The divisor is at least 20, so the coordinates stay within 0.5 +- 0.05.
    const float s = 2.0f * (std::fabs(r[2]) + 10.0f);
    *u = r[0] / s + 0.5f;
    *v = r[1] / s + 0.5f;
}

kit::Pipeline* W3dCreateAtomicPipeline()
{
    return BuildOne(
        {Generic("AtomicInstance.csl"), Generic("AtomicEnumerateLights.csl"), Generic("MaterialScatter.csl")});
}

kit::Pipeline* W3dCreateDummyAtomicPipeline() { return BuildOne({W3dDummyAtomicNode()}); }

kit::Pipeline* W3dCreateDummyAtomicPvsPipeline() { return BuildOne({W3dDummyAtomicPvsNode()}); }

kit::Pipeline* W3dCreatePvsSectorPipeline()
{
    // If the scatter definition cannot be found, the pipeline is still built, from the three
    // sector nodes alone.
    NodeDefinition* scatter = GenericAtomicScatter();
    if (scatter)
        return BuildOne({Generic("PVSWorldSector.csl"), Generic("WorldSectorInstance.csl"),
                         Generic("WorldSectorEnumerateLights.csl"), scatter});
    return BuildOne(
        {Generic("PVSWorldSector.csl"), Generic("WorldSectorInstance.csl"), Generic("WorldSectorEnumerateLights.csl")});
}

kit::Pipeline* W3dCreateSectorPipeline()
{
    // The instance node comes from the device family here, while the PVS variant takes the generic
    // one of the same name.
    return BuildOne({Device("WorldSectorInstance.csl"), Generic("WorldSectorEnumerateLights.csl"),
                     Generic("MaterialScatter.csl")});
}

kit::Pipeline* W3dCreateGenericMaterialPipeline()
{
    return BuildOne({Generic("Transform.csl"), Generic("CullTriangle.csl"), Generic("PreLight.csl"),
                     Generic("Light.csl"), Generic("PostLight.csl"), Generic("ClipTriangle.csl"),
                     Generic("SubmitTriangle.csl")});
}

kit::Pipeline* W3dCreateEnvMapMaterialPipeline()
{
    // Three fragments: the material node, a single submit for plain materials, and submit,
    // environment node, submit for the others, which draws the material first and the reflection
    // over it.
    kit::Pipeline* pipeline = kit::PipelineCreate();
    if (!pipeline)
        return nullptr;
    NodeDefinition* submit = Device("DX7SubmitWithLight.csl");
    // These indices are filled in by the fragment calls and are used only when all of those
    // succeeded.
    int32_t prepare = -1, plain = -1, envPass = -1;
    bool ok = kit::PipelineLock(pipeline) && kit::PipelineAddFragment(pipeline, {W3dMaterialPrepareNode()}, &prepare) &&
              kit::PipelineAddFragment(pipeline, {submit}, &plain) &&
              kit::PipelineAddFragment(pipeline, {submit, W3dEnvMapNode(), submit}, &envPass);
    if (ok) {
        kit::PipelineNode* first = pipeline->Node(prepare);
        // Both outputs are connected before the unlock, while the pipeline is still open to
        // changes.
        ok = kit::PipelineConnectOutput(pipeline, first, kOutNormal, pipeline->Node(plain)) &&
             kit::PipelineConnectOutput(pipeline, first, kOutEnvironmentMap, pipeline->Node(envPass)) &&
             kit::PipelineUnlock(pipeline);
    }
    if (!ok) {
        kit::PipelineDestroy(pipeline);
        return nullptr;
    }
    return pipeline;
}
