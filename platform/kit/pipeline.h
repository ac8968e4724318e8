// Pipelines: how the kit draws atomics, world sectors and materials. A
// pipeline is a list of nodes; each node is an instance of a node definition
// (a name, a body, private data, seven methods, the clusters it works on and
// its outputs). Executing a pipeline runs its entry node's body on an object
// (an atomic, a world sector); instance nodes make packets (one per mesh) and
// every body passes each packet on through one of its outputs to the node
// connected there.
//
// Building: PipelineCreate, PipelineLock, PipelineAddFragment (nodes chained
// output 0 to input), PipelineConnectOutput for other joints, PipelineUnlock
// (which checks the graph and counts the cluster slots). See
// docs/render-device.md for the built-in nodes and the default pipelines.
#pragma once

#include "kit/device.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kit {

class Material;
class Pipeline;
class PipelineNode;
class Raster;
struct NodeDefinition;
struct Packet;

// Cluster requirements of a node's input.
enum : int32_t {
    ClusterDontWant = 0,
    ClusterRequired = 1,
    ClusterOptional = 2,
};

// Cluster validity of a node's output.
enum : int32_t {
    ClusterNoChange = 0,
    ClusterValid = 1,
    ClusterInvalid = 2,
};

struct ClusterDefinition {
    const char* name;
    uint32_t defaultStride;
    uint32_t defaultAttributes;
    const char* attributeSet;
};

// The clusters a packet carries.
const ClusterDefinition* ClusterMeshState();        // "MeshState.csl"
const ClusterDefinition* ClusterRenderState();      // "RenderState.csl"
const ClusterDefinition* ClusterObjVertices();      // "RxObjSpace3DVertices.csl"
const ClusterDefinition* ClusterScrVertices();      // "RxScrSpace2DVertices.csl"
const ClusterDefinition* ClusterIndices();          // "Indices.csl"
const ClusterDefinition* ClusterLights();           // "Lights.csl"

struct ClusterRef {
    const ClusterDefinition* definition = nullptr;
    int32_t forcePresent = 0;
    uint32_t reserved = 0;
};

struct OutputSpec {
    const char* name = "";
    std::vector<int32_t> clusterValidity;  // one per cluster of interest
    int32_t otherClustersValidity = ClusterNoChange;
};

struct IoSpec {
    std::vector<ClusterRef> clustersOfInterest;
    std::vector<int32_t> inputRequirements;  // one per cluster of interest
    std::vector<OutputSpec> outputs;
};

// The object a pipeline runs on, and the packet a node receives (null at the
// entry node of an object pipeline).
struct ExecutionContext;
struct NodeParam {
    void* data = nullptr;
    Packet* packet = nullptr;
    ExecutionContext* context = nullptr;  // kit-internal state of one execution
};

struct NodeMethods {
    bool (*body)(PipelineNode* self, const NodeParam* params) = nullptr;
    bool (*nodeInit)(NodeDefinition* definition) = nullptr;
    void (*nodeTerm)(NodeDefinition* definition) = nullptr;
    bool (*pipelineNodeInit)(PipelineNode* self) = nullptr;
    void (*pipelineNodeTerm)(PipelineNode* self) = nullptr;
    bool (*pipelineNodeConfig)(PipelineNode* self, Pipeline* pipeline) = nullptr;
    uint32_t (*configMsgHandler)(PipelineNode* self, uint32_t message, uint32_t intParam, void* ptrParam) = nullptr;
};

struct NodeDefinition {
    const char* name = "";
    NodeMethods methods;
    IoSpec io;
    uint32_t privateDataSize = 0;
    int32_t editable = 0;
    // Pipelines that hold a node of this definition.
    int32_t inputPipelinesCount = 0;
};

// Built-in node definitions by name, in two families: the kit's generic
// nodes and the device's ("WorldSectorInstance.csl" exists in both).
enum class NodeFamily { Generic, Device };
NodeDefinition* FindNodeDefinition(const char* name, NodeFamily family = NodeFamily::Generic);
// Every built-in definition, for listings.
std::vector<NodeDefinition*> BuiltInNodeDefinitions();

class PipelineNode {
public:
    NodeDefinition* Definition() const { return m_definition; }
    int32_t NumOutputs() const { return int32_t(m_outputs.size()); }
    // Index of the node connected to an output, -1 when none.
    int32_t Output(int32_t index) const;
    void* PrivateData() { return m_private.empty() ? nullptr : m_private.data(); }
    Pipeline* Owner() const { return m_owner; }

private:
    friend class Pipeline;
    friend struct PipelineAccess;
    NodeDefinition* m_definition = nullptr;
    std::vector<int32_t> m_outputs;
    std::vector<uint8_t> m_private;
    Pipeline* m_owner = nullptr;
};

class Pipeline {
public:
    bool Locked() const { return m_locked; }
    int32_t NumNodes() const { return int32_t(m_nodes.size()); }
    PipelineNode* Node(int32_t index);
    // Cluster slots a packet of this pipeline needs (distinct clusters of
    // interest of its nodes), the input requirements of its entry node, and
    // the entry node's index.
    int32_t ClusterSlotCount() const { return m_slots; }
    int32_t InputRequirementCount() const { return m_inputRequirements; }
    int32_t EntryPoint() const { return m_entry; }

private:
    friend struct PipelineAccess;
    Pipeline() = default;
    ~Pipeline() = default;
    bool m_locked = false;
    std::vector<PipelineNode*> m_nodes;
    int32_t m_slots = 0;
    int32_t m_inputRequirements = 0;
    int32_t m_entry = 0;
};

Pipeline* PipelineCreate();
// Runs every node's terms; a pipeline installed as a default or named by an
// atomic or material must not be destroyed while in use.
void PipelineDestroy(Pipeline* pipeline);
// True while `pipeline` is a live pipeline (made by PipelineCreate and not
// destroyed), so that an identity typed by a user can be checked.
bool PipelineIsLive(const Pipeline* pipeline);
Pipeline* PipelineLock(Pipeline* pipeline);
// Checks that every output names a node of the pipeline and that the graph
// runs forward only; null (the pipeline stays locked) when it does not.
Pipeline* PipelineUnlock(Pipeline* pipeline);
// Appends nodes of these definitions (locked pipelines only), each one's
// output 0 joined to the next; `firstIndex` gets the first new node's index.
Pipeline* PipelineAddFragment(Pipeline* pipeline, std::initializer_list<NodeDefinition*> definitions,
                              int32_t* firstIndex = nullptr);
// The first node at or after `start` whose definition has this name.
PipelineNode* PipelineFindNodeByName(Pipeline* pipeline, const char* name, int32_t start = 0, int32_t* index = nullptr);
int32_t PipelineNodeIndex(const Pipeline* pipeline, const PipelineNode* node);
// Joins output `output` of `node` to the input of `target` (locked only).
bool PipelineConnectOutput(Pipeline* pipeline, PipelineNode* node, int32_t output, PipelineNode* target);
int32_t PipelineNodeFindOutputByName(const PipelineNode* node, const char* name);

// Runs an unlocked pipeline on an object (an atomic or a world sector), or,
// for material pipelines, on a packet.
bool PipelineExecute(Pipeline* pipeline, void* data);
bool PipelineExecutePacket(Pipeline* pipeline, Packet* packet, void* data);

// A body passes a packet to the node joined to its output; a packet given to
// an output with nothing joined is dropped. Answers the next body's result.
bool PacketDispatch(Packet* packet, int32_t output, PipelineNode* self, const NodeParam* params);

// Default pipelines. Setting null installs the kit's generic pipeline of
// that kind and answers it.
Pipeline* DefaultAtomicPipeline();
Pipeline* SetDefaultAtomicPipeline(Pipeline* pipeline);
Pipeline* DefaultWorldSectorPipeline();
Pipeline* SetDefaultWorldSectorPipeline(Pipeline* pipeline);
Pipeline* DefaultMaterialPipeline();
Pipeline* SetDefaultMaterialPipeline(Pipeline* pipeline);
// The kit's own pipelines (made on first use, alive until PipelinesShutdown).
Pipeline* GenericAtomicPipeline();
Pipeline* GenericWorldSectorPipeline();
Pipeline* GenericMaterialPipeline();
// Destroys the kit's own pipelines and restores the defaults to them on the
// next use.
void PipelinesShutdown();

}  // namespace kit
