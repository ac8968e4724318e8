// The kit's built-in pipeline nodes.
#include "kit/packet.h"
#include "kit/particles.h"
#include "kit/pipeline.h"

#include <cstring>

namespace kit {

// These reach the state of the running execution through the params a body gets. The instance
// nodes share its source, scratch list and packet list; the light nodes share its light list.
Packet* ContextNewPacket(const NodeParam* params);
Packet* ContextPacket(const NodeParam* params, size_t index);
size_t ContextPacketCount(const NodeParam* params);
void ContextDropPackets(const NodeParam* params, size_t count);
InstanceSource* ContextSource(const NodeParam* params);
std::vector<int32_t>* ContextScratch(const NodeParam* params);
std::vector<LightSample>* ContextLights(const NodeParam* params, bool& enumerated);

namespace {

// Callbacks through which the node bodies reach the objects, installed by the setters at the end.
// Each may be null, with a different result: no reader fails the instance node, no light
// enumerator leaves the light list as it is, no visibility test draws every sector, and no
// material getter means the default material pipeline.
struct Hooks {
    InstanceReader atomicReader = nullptr;
    InstanceReader sectorReader = nullptr;
    LightEnumerator atomicLights = nullptr;
    LightEnumerator sectorLights = nullptr;
    SectorVisibilityTest sectorVisible = nullptr;
    MaterialPipelineGetter materialPipeline = nullptr;
};

// The static is built on the first call, so a setter may run during another file's static
// initialization.
Hooks& H()
{
    static Hooks h;
    return h;
}

// Node definitions refer to clusters by the address of these constants, so a cluster is identified
// by pointer. The stride is the size of one element.
const ClusterDefinition kMeshState{"MeshState.csl", sizeof(MeshStateCluster), 0, "generic"};
const ClusterDefinition kRenderState{"RenderState.csl", sizeof(RenderStateCluster), 0, "generic"};
const ClusterDefinition kObjVertices{"RxObjSpace3DVertices.csl", sizeof(Im3DVertex), 0, "generic"};
const ClusterDefinition kScrVertices{"RxScrSpace2DVertices.csl", sizeof(Im2DVertex), 0, "generic"};
const ClusterDefinition kIndices{"Indices.csl", sizeof(uint32_t), 0, "generic"};
const ClusterDefinition kLights{"Lights.csl", sizeof(LightSample), 0, "generic"};

// Instance nodes: read the object, make one packet per mesh, pass each on.
bool Instance(PipelineNode* self, const NodeParam* params, InstanceReader reader)
{
    InstanceSource* source = ContextSource(params);
    std::vector<int32_t>* scratch = ContextScratch(params);
    // Without a reader there is nothing to draw from, which counts as failure, not as an empty
    // object.
    if (!reader || !source || !scratch)
        return false;
    // The source is reused: its mesh list keeps its storage.
    std::vector<InstanceMesh> meshes = std::move(source->meshes);
    // clear() drops the old meshes but keeps the capacity, while assigning a fresh source below
    // resets its other fields, so nothing of the previous object is left for the reader.
    meshes.clear();
    *source = InstanceSource{};
    source->meshes = std::move(meshes);
    // No packet has been made yet, so a failing reader leaves nothing to undo.
    if (!reader(params->data, *source))
        return false;
    // Packets already in the list belong to earlier work and must not be sent again. With 2
    // packets present and 3 meshes of which one is rejected, first is 2 and last is 4, so packets
    // 2 and 3 are dispatched.
    const size_t first = ContextPacketCount(params);
    for (size_t m = 0; m < source->meshes.size(); ++m) {
        Packet* p = ContextNewPacket(params);
        // A rejected mesh gives its packet, the newest one, back by passing the count less one.
        // The mesh is then left out without failing the node.
        if (p && !InstancePacket(*source, m, params->data, *p, *scratch))
            ContextDropPackets(params, ContextPacketCount(params) - 1);
    }
    // Fixed before the first dispatch, so packets added further down the graph are not dispatched
    // a second time from here.
    const size_t last = ContextPacketCount(params);
    bool ok = true;
    // Packets are addressed by index: dispatching may add more.
    for (size_t i = first; i < last; ++i)
        ok = PacketDispatch(ContextPacket(params, i), 0, self, params) && ok;
    // The dispatch stands left of the && above, so one failing packet does not keep the rest from
    // being drawn but still makes the result false. An object without meshes answers true.
    return ok;
}

bool AtomicInstanceBody(PipelineNode* self, const NodeParam* params)
{
    return Instance(self, params, H().atomicReader);
}

bool SectorInstanceBody(PipelineNode* self, const NodeParam* params)
{
    return Instance(self, params, H().sectorReader);
}

// Shared by both light nodes. The node runs once for each packet, but the lights belong to the
// object, so the enumerator is called only while ContextLights reports the list as not yet
// enumerated.
bool EnumerateLights(PipelineNode* self, const NodeParam* params, LightEnumerator enumerator)
{
    if (!params->packet)
        return false;
    bool done = false;
    std::vector<LightSample>* lights = ContextLights(params, done);
    if (lights && !done && enumerator)
        enumerator(params->data, *lights);
    // The packet gets a pointer to the shared list, not a copy. The cluster bit is set even when
    // no enumerator is installed, so it does not promise that there are lights.
    params->packet->lights = lights;
    params->packet->clusters |= PacketLights;
    return PacketDispatch(params->packet, 0, self, params);
}

bool AtomicLightsBody(PipelineNode* self, const NodeParam* params)
{
    return EnumerateLights(self, params, H().atomicLights);
}

bool SectorLightsBody(PipelineNode* self, const NodeParam* params)
{
    return EnumerateLights(self, params, H().sectorLights);
}

// Ends an object pipeline and starts a material pipeline for each packet. It has no outputs: the
// next node is found from the mesh's material, not from the graph.
bool MaterialScatterBody(PipelineNode*, const NodeParam* params)
{
    Packet* packet = params->packet;
    if (!packet)
        return false;
    Pipeline* p = nullptr;
    if (H().materialPipeline && packet->mesh.material)
        p = H().materialPipeline(packet->mesh.material);
    // Reached when the mesh has no material, when no getter is installed, or when the getter
    // answers null for this material.
    if (!p)
        p = DefaultMaterialPipeline();
    // The object goes along with the packet, so nodes of the material pipeline still find it in
    // params->data.
    return PipelineExecutePacket(p, packet, params->data);
}

// Unlike the other passing bodies this one does not test the packet. As an entry node it gets null
// and hands that on to the instance node behind it, which makes the packets.
bool PvsSectorBody(PipelineNode* self, const NodeParam* params)
{
    // A culled sector answers true, because false would report the whole execution as failed.
    if (H().sectorVisible && !H().sectorVisible(params->data))
        return true;  // culled: nothing to draw
    return PacketDispatch(params->packet, 0, self, params);
}

// Body of the transform, cull and clip nodes. It leaves the packet untouched and sends it through
// output 0.
bool PassBody(PipelineNode* self, const NodeParam* params)
{
    return params->packet && PacketDispatch(params->packet, 0, self, params);
}

// The three lighting bodies change the packet in place, so their order is the order in which the
// pipeline joins their nodes.
bool PreLightBody(PipelineNode* self, const NodeParam* params)
{
    if (!params->packet)
        return false;
    PreLightPacket(*params->packet);
    return PacketDispatch(params->packet, 0, self, params);
}

bool LightBody(PipelineNode* self, const NodeParam* params)
{
    if (!params->packet)
        return false;
    AddLightsToPacket(*params->packet);
    return PacketDispatch(params->packet, 0, self, params);
}

bool PostLightBody(PipelineNode* self, const NodeParam* params)
{
    if (!params->packet)
        return false;
    PostLightPacket(*params->packet);
    return PacketDispatch(params->packet, 0, self, params);
}

// End of a chain: its definition has no outputs, and the result of the draw travels back through
// every dispatch before it.
bool SubmitBody(PipelineNode*, const NodeParam* params)
{
    return params->packet && SubmitPacket(*params->packet);
}

// Lights and draws the packet, then passes it on (to a further pass, such
// as an environment map drawn over it; nothing joined ends it).
bool SubmitWithLightBody(PipelineNode* self, const NodeParam* params)
{
    if (!params->packet)
        return false;
    // A failed draw stops here, so no further pass is drawn over a mesh that is missing.
    if (!SubmitPacketWithLight(*params->packet))
        return false;
    return PacketDispatch(params->packet, 0, self, params);
}

ClusterRef Ref(const ClusterDefinition* c) { return ClusterRef{c, 0, 0}; }

// A definition of the kit's: clusters of interest with their requirements,
// and outputs that pass every cluster as valid.
NodeDefinition Make(const char* name, bool (*body)(PipelineNode*, const NodeParam*),
                    std::initializer_list<std::pair<const ClusterDefinition*, int32_t>> clusters,
                    std::initializer_list<const char*> outputs)
{
    NodeDefinition d;
    d.name = name;
    d.methods.body = body;
    // Both lists grow together, because a requirement belongs to the cluster at the same index.
    for (auto [c, req] : clusters) {
        d.io.clustersOfInterest.push_back(Ref(c));
        d.io.inputRequirements.push_back(req);
    }
    for (const char* o : outputs) {
        OutputSpec s;
        s.name = o;
        // Sized from the clusters gathered above, so this loop has to come second.
        // CullTriangle.csl, with two clusters and two outputs, gets two validity entries in each
        // output; a node without clusters gets empty lists.
        s.clusterValidity.assign(d.io.clustersOfInterest.size(), ClusterValid);
        s.otherClustersValidity = ClusterNoChange;
        d.io.outputs.push_back(s);
    }
    return d;
}

// Owns the built-in definitions. Pointers to the elements are handed out, so both vectors are
// filled only in the constructor; a later push_back could move the definitions and leave those
// pointers dangling.
struct Registry {
    std::vector<NodeDefinition> generic;
    std::vector<NodeDefinition> device;

    Registry()
    {
        // Instance nodes mark their clusters X because they create them and need nothing from an
        // incoming packet.
        const auto R = ClusterRequired, O = ClusterOptional, X = ClusterDontWant;
        generic.push_back(Make("AtomicInstance.csl", AtomicInstanceBody,
                               {{&kMeshState, X}, {&kRenderState, X}, {&kObjVertices, X}, {&kIndices, X}},
                               {"AtomicInstanceOut"}));
        generic.push_back(Make("AtomicEnumerateLights.csl", AtomicLightsBody, {{&kMeshState, R}, {&kLights, X}},
                               {"AtomicEnumerateLightsOut"}));
        generic.push_back(Make("WorldSectorInstance.csl", SectorInstanceBody,
                               {{&kMeshState, X}, {&kRenderState, X}, {&kObjVertices, X}, {&kIndices, X}},
                               {"WorldSectorInstanceOut"}));
        generic.push_back(Make("WorldSectorEnumerateLights.csl", SectorLightsBody, {{&kMeshState, R}, {&kLights, X}},
                               {"WorldSectorEnumerateLightsOut"}));
        generic.push_back(Make("PVSWorldSector.csl", PvsSectorBody, {}, {"PVSWorldSectorOut"}));
        // The empty output list matches the body, which hands the packet to another pipeline
        // instead of dispatching it.
        generic.push_back(Make("MaterialScatter.csl", MaterialScatterBody, {{&kMeshState, R}}, {}));
        generic.push_back(Make("Transform.csl", PassBody, {{&kObjVertices, R}, {&kMeshState, R}, {&kScrVertices, O}},
                               {"TransformOut"}));
        generic.push_back(Make("CullTriangle.csl", PassBody, {{&kScrVertices, R}, {&kIndices, O}},
                               {"CullTriangleOut", "CullTriangleAllCulled"}));
        generic.push_back(Make("PreLight.csl", PreLightBody, {{&kObjVertices, R}, {&kMeshState, R}},
                               {"PreLightOut"}));
        generic.push_back(Make("Light.csl", LightBody, {{&kObjVertices, R}, {&kMeshState, R}, {&kLights, O}},
                               {"LightOut"}));
        generic.push_back(Make("PostLight.csl", PostLightBody, {{&kObjVertices, R}, {&kMeshState, R}},
                               {"PostLightOut"}));
        generic.push_back(Make("ClipTriangle.csl", PassBody, {{&kScrVertices, R}, {&kIndices, O}},
                               {"ClipTriangleOut", "ClipTriangleAllClipped"}));
        generic.push_back(Make("SubmitTriangle.csl", SubmitBody,
                               {{&kScrVertices, R}, {&kMeshState, R}, {&kRenderState, O}, {&kIndices, O}}, {}));
        generic.push_back(Make("ParticleRender.csl", ParticleRenderBody, {}, {}));
        device.push_back(Make("WorldSectorInstance.csl", SectorInstanceBody,
                              {{&kMeshState, X}, {&kRenderState, X}, {&kObjVertices, X}, {&kIndices, X}},
                              {"WorldSectorInstanceOut"}));
        // Lights and draws in one node, so it takes object space vertices, where
        // SubmitTriangle.csl requires screen space ones. Lights are optional, so it also fits
        // behind a chain that enumerates none.
        device.push_back(Make("DX7SubmitWithLight.csl", SubmitWithLightBody,
                              {{&kObjVertices, R}, {&kMeshState, R}, {&kRenderState, O}, {&kIndices, O}, {&kLights, O}},
                              {"DX7SubmitWithLightOut"}));
    }
};

// Built on the first lookup and kept until the program ends, which keeps the definition pointers
// held by pipeline nodes valid.
Registry& Reg()
{
    static Registry r;
    return r;
}

}  // namespace

const ClusterDefinition* ClusterMeshState() { return &kMeshState; }
const ClusterDefinition* ClusterRenderState() { return &kRenderState; }
const ClusterDefinition* ClusterObjVertices() { return &kObjVertices; }
const ClusterDefinition* ClusterScrVertices() { return &kScrVertices; }
const ClusterDefinition* ClusterIndices() { return &kIndices; }
const ClusterDefinition* ClusterLights() { return &kLights; }

// Answers the registry's own definition, not a copy, so every pipeline using a name shares it. The
// family decides between the two WorldSectorInstance.csl entries; an unknown or null name gives
// null.
NodeDefinition* FindNodeDefinition(const char* name, NodeFamily family)
{
    if (!name)
        return nullptr;
    std::vector<NodeDefinition>& list = family == NodeFamily::Device ? Reg().device : Reg().generic;
    for (NodeDefinition& d : list)
        if (std::strcmp(d.name, name) == 0)
            return &d;
    return nullptr;
}

// Generic definitions come first, then the device's, so a name present in both families is listed
// twice.
std::vector<NodeDefinition*> BuiltInNodeDefinitions()
{
    std::vector<NodeDefinition*> out;
    for (NodeDefinition& d : Reg().generic)
        out.push_back(&d);
    for (NodeDefinition& d : Reg().device)
        out.push_back(&d);
    return out;
}

// The bodies read these hooks each time they run, so a change takes effect from the next node
// executed, also in pipelines already built.
void SetAtomicInstanceReader(InstanceReader reader) { H().atomicReader = reader; }
void SetWorldSectorInstanceReader(InstanceReader reader) { H().sectorReader = reader; }
void SetAtomicLightEnumerator(LightEnumerator e) { H().atomicLights = e; }
void SetWorldSectorLightEnumerator(LightEnumerator e) { H().sectorLights = e; }
void SetSectorVisibilityTest(SectorVisibilityTest test) { H().sectorVisible = test; }
void SetMaterialPipelineGetter(MaterialPipelineGetter getter) { H().materialPipeline = getter; }

}  // namespace kit
