/*
 * Builds pipelines as lists of nodes, checks them and runs them by calling node bodies. A pipeline
 * is edited between PipelineLock and PipelineUnlock, and runs only when unlocked. PipelineExecute
 * leases a context from a pool and calls the entry node; each body then passes packets on through
 * PacketDispatch, which calls the next body directly, so an execution is a chain of nested calls.
 * The set of live pipelines, the default pipelines and the context pool are shared state without
 * locks.
 */
#include "kit/pipeline.h"

#include "kit/packet.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace kit {

// The state of one execution of an object pipeline: the packets the instance
// node made and the lights enumerated for the object. Contexts, and the
// packets in them, are kept from one execution to the next (one context per
// depth of executions running inside each other), so a steady frame reuses
// their storage.
struct ExecutionContext {
    std::vector<Packet*> packets;  // the first `used` belong to this execution
    // Packets beyond this count are spares from earlier executions. They stay owned by the context
    // and are handed out again by ContextNewPacket.
    size_t used = 0;
    std::vector<LightSample> lights;
    // Set by the first call of ContextLights in an execution, so the lights are gathered once.
    bool lightsEnumerated = false;
    // Not reset between executions, and neither is scratch: a node must fill them before it reads
    // them.
    InstanceSource source;
    std::vector<int32_t> scratch;
};

// Gathers the access to private members of pipelines and nodes in one place for the functions of
// this file.
struct PipelineAccess {
    static Pipeline* New() { return new Pipeline(); }
    static void Delete(Pipeline* p) { delete p; }
    static bool& Locked(Pipeline* p) { return p->m_locked; }
    static std::vector<PipelineNode*>& Nodes(Pipeline* p) { return p->m_nodes; }
    static int32_t& Slots(Pipeline* p) { return p->m_slots; }
    static int32_t& Requirements(Pipeline* p) { return p->m_inputRequirements; }
    static int32_t& Entry(Pipeline* p) { return p->m_entry; }
    // Makes the node but doesn't count it in its definition or add it to the owner;
    // PipelineAddFragment does both.
    static PipelineNode* NewNode(NodeDefinition* def, Pipeline* owner)
    {
        auto* n = new PipelineNode();
        n->m_definition = def;
        n->m_owner = owner;
        // -1 marks an output as joined to nothing, which PacketDispatch takes as "drop the
        // packet".
        n->m_outputs.assign(def->io.outputs.size(), -1);
        // Private data starts as zeros, before pipelineNodeInit sees it.
        n->m_private.assign(def->privateDataSize, 0);
        return n;
    }
    static std::vector<int32_t>& Outputs(PipelineNode* n) { return n->m_outputs; }
};

namespace {

// The addresses of all pipelines made and not yet destroyed. A lookup compares addresses without
// reading the pipeline, so a pointer to a destroyed one can be tested.
std::set<const Pipeline*>& Live()
{
    static std::set<const Pipeline*> live;
    return live;
}

// The first three are the current choices and may point at anyone's pipeline, often at a generic
// one below. The generic three are built by this file, which destroys them at shutdown.
struct Defaults {
    Pipeline* atomic = nullptr;
    Pipeline* sector = nullptr;
    Pipeline* material = nullptr;
    Pipeline* genericAtomic = nullptr;
    Pipeline* genericSector = nullptr;
    Pipeline* genericMaterial = nullptr;
};

Defaults& D()
{
    static Defaults d;
    return d;
}

}  // namespace

// Gives -1 both for an index out of range and for an output not joined.
int32_t PipelineNode::Output(int32_t index) const
{
    return index >= 0 && index < int32_t(m_outputs.size()) ? m_outputs[size_t(index)] : -1;
}

// Null for an index out of range; Run and PacketDispatch rely on that.
PipelineNode* Pipeline::Node(int32_t index)
{
    return index >= 0 && index < int32_t(m_nodes.size()) ? m_nodes[size_t(index)] : nullptr;
}

Pipeline* PipelineCreate()
{
    Pipeline* p = PipelineAccess::New();
    // The functions below refuse a pipeline that is not in this set.
    Live().insert(p);
    return p;
}

void PipelineDestroy(Pipeline* p)
{
    // Null and pipelines already destroyed are ignored, so callers can clean up without tests.
    if (!p || !Live().count(p))
        return;
    for (PipelineNode* n : PipelineAccess::Nodes(p)) {
        NodeDefinition* def = n->Definition();
        if (def->methods.pipelineNodeTerm)
            def->methods.pipelineNodeTerm(n);
        // The count is of nodes, not of pipelines: a definition used twice in one pipeline counts
        // 2, and nodeTerm runs when the last of its nodes anywhere goes. The node's own
        // pipelineNodeTerm comes first, while the definition is still set up.
        if (--def->inputPipelinesCount == 0 && def->methods.nodeTerm)
            def->methods.nodeTerm(def);
        delete n;
    }
    Live().erase(p);
    Defaults& d = D();
    // A default that points here would dangle. Once cleared, its getter falls back to the generic
    // pipeline on the next call. A generic pipeline can be in both groups, so both are searched.
    for (Pipeline** slot : {&d.atomic, &d.sector, &d.material})
        if (*slot == p)
            *slot = nullptr;
    for (Pipeline** slot : {&d.genericAtomic, &d.genericSector, &d.genericMaterial})
        if (*slot == p)
            *slot = nullptr;
    PipelineAccess::Delete(p);
}

bool PipelineIsLive(const Pipeline* p) { return p && Live().count(p) != 0; }

// Opens the pipeline for editing; until PipelineUnlock succeeds, Run refuses it. Locking twice
// does no harm.
Pipeline* PipelineLock(Pipeline* p)
{
    if (!PipelineIsLive(p))
        return nullptr;
    PipelineAccess::Locked(p) = true;
    return p;
}

// Checks and configures the nodes and makes the pipeline ready to run. On any failure it returns
// null with the pipeline still locked, so it can be mended and unlocked again.
Pipeline* PipelineUnlock(Pipeline* p)
{
    if (!PipelineIsLive(p) || !p->Locked())
        return nullptr;
    std::vector<PipelineNode*>& nodes = PipelineAccess::Nodes(p);
    const int32_t count = int32_t(nodes.size());
    // A set, so a cluster that several nodes are interested in takes one slot.
    std::set<const ClusterDefinition*> clusters;
    for (int32_t i = 0; i < count; ++i) {
        // Since each joint leads to a later node, a packet can't come round to the same node and
        // an execution can't loop through its joints.
        for (int32_t o : PipelineAccess::Outputs(nodes[size_t(i)]))
            if (o != -1 && (o <= i || o >= count))
                return nullptr;  // joints run forward to a node of this pipeline
        for (const ClusterRef& c : nodes[size_t(i)]->Definition()->io.clustersOfInterest)
            clusters.insert(c.definition);
    }
    // Runs only after all joints have passed, so a config callback sees a sound graph. A second
    // unlock calls it for all nodes again.
    for (PipelineNode* n : nodes)
        if (n->Definition()->methods.pipelineNodeConfig && !n->Definition()->methods.pipelineNodeConfig(n, p))
            return nullptr;
    PipelineAccess::Slots(p) = int32_t(clusters.size());
    int32_t req = 0;
    // Counts what the first node asks for, leaving out ClusterDontWant: three requirements with
    // one of those give 2.
    if (count > 0)
        for (int32_t r : nodes[0]->Definition()->io.inputRequirements)
            req += r != ClusterDontWant;
    PipelineAccess::Requirements(p) = req;
    // The first node added is always the entry, whatever the joints.
    PipelineAccess::Entry(p) = 0;
    PipelineAccess::Locked(p) = false;
    return p;
}

// Appends one node for each definition and joins them in a row. Nodes appended before a failure
// stay in the pipeline, which Build and ParticlePipeline handle by destroying it.
Pipeline* PipelineAddFragment(Pipeline* p, std::initializer_list<NodeDefinition*> definitions, int32_t* firstIndex)
{
    if (!PipelineIsLive(p) || !p->Locked() || definitions.size() == 0)
        return nullptr;
    // Looked at before anything changes, so a definition that was not found leaves the pipeline as
    // it was.
    for (NodeDefinition* def : definitions)
        if (!def)
            return nullptr;
    std::vector<PipelineNode*>& nodes = PipelineAccess::Nodes(p);
    int32_t first = int32_t(nodes.size());
    for (NodeDefinition* def : definitions) {
        // Set up on the first use of the definition only; a count of 0 means none of its nodes
        // exists.
        if (def->inputPipelinesCount == 0 && def->methods.nodeInit && !def->methods.nodeInit(def))
            return nullptr;
        ++def->inputPipelinesCount;
        PipelineNode* n = PipelineAccess::NewNode(def, p);
        if (def->methods.pipelineNodeInit && !def->methods.pipelineNodeInit(n)) {
            // Undoes the count raised above, and the nodeInit too if this would have been the
            // first node.
            if (--def->inputPipelinesCount == 0 && def->methods.nodeTerm)
                def->methods.nodeTerm(def);
            delete n;
            return nullptr;
        }
        // Joins only inside this fragment: with two nodes present, adding A and B makes them 2 and
        // 3 and sets output 0 of A to 3, while node 1 is left alone. Joining fragments takes
        // PipelineConnectOutput.
        if (!nodes.empty() && int32_t(nodes.size()) > first) {
            std::vector<int32_t>& prev = PipelineAccess::Outputs(nodes.back());
            // The node is not yet in the list, so the size is the index it is about to get.
            if (!prev.empty())
                prev[0] = int32_t(nodes.size());
        }
        nodes.push_back(n);
    }
    if (firstIndex)
        *firstIndex = first;
    return p;
}

// Finds the first match from start on; passing the found index plus 1 finds the next node of that
// name. A negative start counts as 0.
PipelineNode* PipelineFindNodeByName(Pipeline* p, const char* name, int32_t start, int32_t* index)
{
    if (!PipelineIsLive(p) || !name)
        return nullptr;
    for (int32_t i = std::max(0, start); i < p->NumNodes(); ++i)
        if (std::strcmp(p->Node(i)->Definition()->name, name) == 0) {
            if (index)
                *index = i;
            return p->Node(i);
        }
    return nullptr;
}

// Compares addresses only and never reads the node, so one from another pipeline just gives -1.
int32_t PipelineNodeIndex(const Pipeline* p, const PipelineNode* node)
{
    if (!PipelineIsLive(p) || !node)
        return -1;
    // Node() is not const, hence the cast; nothing is changed.
    Pipeline* q = const_cast<Pipeline*>(p);
    for (int32_t i = 0; i < q->NumNodes(); ++i)
        if (q->Node(i) == node)
            return i;
    return -1;
}

// Joins an output to any node of the same pipeline, replacing its earlier joint. The direction is
// not looked at here: a joint running backward makes PipelineUnlock fail.
bool PipelineConnectOutput(Pipeline* p, PipelineNode* node, int32_t output, PipelineNode* target)
{
    if (!PipelineIsLive(p) || !p->Locked())
        return false;
    int32_t from = PipelineNodeIndex(p, node), to = PipelineNodeIndex(p, target);
    // A null node has index -1, so this returns before NumOutputs would be called on it.
    if (from < 0 || to < 0 || output < 0 || output >= node->NumOutputs())
        return false;
    PipelineAccess::Outputs(node)[size_t(output)] = to;
    return true;
}

// The index found is the one to give to PacketDispatch or PipelineConnectOutput; -1 if the
// definition has no output of that name.
int32_t PipelineNodeFindOutputByName(const PipelineNode* node, const char* name)
{
    if (!node || !name)
        return -1;
    const std::vector<OutputSpec>& outs = node->Definition()->io.outputs;
    for (size_t i = 0; i < outs.size(); ++i)
        if (std::strcmp(outs[i].name, name) == 0)
            return int32_t(i);
    return -1;
}

namespace {

bool Run(Pipeline* p, Packet* packet, void* data, ExecutionContext* ctx)
{
    // A pipeline that is dead, still being edited or empty is refused, not run in part.
    if (!PipelineIsLive(p) || p->Locked() || p->NumNodes() == 0)
        return false;
    PipelineNode* entry = p->Node(p->EntryPoint());
    if (!entry || !entry->Definition()->methods.body)
        return false;
    // Lives on the stack for this call, so a body must not keep the pointer.
    NodeParam param;
    param.data = data;
    param.packet = packet;
    param.context = ctx;
    return entry->Definition()->methods.body(entry, &param);
}

}  // namespace

namespace {

// Holds pointers, so that adding a context for a nested execution doesn't move those already in
// use.
struct ContextPool {
    std::vector<ExecutionContext*> contexts;
    // The number of contexts leased now, and the index of the next one to lease.
    size_t depth = 0;
    ~ContextPool()
    {
        for (ExecutionContext* c : contexts) {
            // Walks all packets, the spares past used included, as the context owns them too.
            for (Packet* p : c->packets)
                delete p;
            delete c;
        }
    }
};

ContextPool& Pool()
{
    static ContextPool pool;
    return pool;
}

// The context of one execution, taken from the pool for its duration.
class ContextLease {
public:
    ContextLease()
    {
        ContextPool& pool = Pool();
        // A new context is made only when executions nest deeper than ever before: the outer one
        // holds contexts[0], one started from inside a node body gets contexts[1].
        if (pool.depth == pool.contexts.size())
            pool.contexts.push_back(new ExecutionContext());
        m_context = pool.contexts[pool.depth++];
        // Only the count goes back to 0; the packets are kept and emptied as they are handed out
        // again.
        m_context->used = 0;
        m_context->lights.clear();
        m_context->lightsEnumerated = false;
    }
    // Returns the last context taken, which is right as leases are locals and end in the reverse
    // of their order.
    ~ContextLease() { --Pool().depth; }
    ContextLease(const ContextLease&) = delete;
    ContextLease& operator=(const ContextLease&) = delete;
    ExecutionContext* Get() const { return m_context; }

private:
    ExecutionContext* m_context;
};

}  // namespace

// Starts without a packet, for pipelines whose first node makes its own from data.
bool PipelineExecute(Pipeline* p, void* data)
{
    ContextLease ctx;
    return Run(p, nullptr, data, ctx.Get());
}

// Starts with a packet of the caller, which is not added to the context and so not counted by
// ContextPacketCount.
bool PipelineExecutePacket(Pipeline* p, Packet* packet, void* data)
{
    ContextLease ctx;
    return Run(p, packet, data, ctx.Get());
}

bool PacketDispatch(Packet* packet, int32_t output, PipelineNode* self, const NodeParam* params)
{
    if (!self || !params)
        return false;
    int32_t target = self->Output(output);
    if (target < 0)
        return true;  // nothing joined: the packet is dropped
    // The index is looked up in the node's own pipeline, as joints never lead to another one.
    PipelineNode* next = self->Owner()->Node(target);
    if (!next || !next->Definition()->methods.body)
        return false;
    // Copied so that the sender's packet stays as it was and it can dispatch again; data and
    // context are passed on unchanged.
    NodeParam param = *params;
    param.packet = packet;
    return next->Definition()->methods.body(next, &param);
}

// Packets made by instance nodes live in the execution context: a new one
// (emptied) and the i-th made so far. Packets keep their address while the
// execution runs.
Packet* ContextNewPacket(const NodeParam* params)
{
    ExecutionContext* c = params ? params->context : nullptr;
    if (!c)
        return nullptr;
    // Reuses a spare if there is one. The vector may grow, but it holds pointers, so packets
    // handed out earlier stay put.
    if (c->used == c->packets.size())
        c->packets.push_back(new Packet());
    Packet* p = c->packets[c->used++];
    PacketReset(*p);
    return p;
}

// A packet dropped or left from an earlier execution gives null, even though it still exists.
Packet* ContextPacket(const NodeParam* params, size_t index)
{
    ExecutionContext* c = params ? params->context : nullptr;
    return c && index < c->used ? c->packets[index] : nullptr;
}

size_t ContextPacketCount(const NodeParam* params) { return params && params->context ? params->context->used : 0; }

// Drops the packets from `count` on (a mesh left out by the instance node).
void ContextDropPackets(const NodeParam* params, size_t count)
{
    // With 5 packets in use a count of 3 drops the last two, and the next new packet takes the
    // place of index 3. A count at or above the number in use changes nothing.
    if (params && params->context && count < params->context->used)
        params->context->used = count;
}

InstanceSource* ContextSource(const NodeParam* params) { return params && params->context ? &params->context->source : nullptr; }

std::vector<int32_t>* ContextScratch(const NodeParam* params)
{
    return params && params->context ? &params->context->scratch : nullptr;
}

// The first call in an execution sets enumerated to false, and that caller is expected to fill the
// list; later calls get true and the same list.
std::vector<LightSample>* ContextLights(const NodeParam* params, bool& enumerated)
{
    if (!params || !params->context) {
        // Without a context there is no list to fill, so this says it is done.
        enumerated = true;
        return nullptr;
    }
    enumerated = params->context->lightsEnumerated;
    params->context->lightsEnumerated = true;
    return &params->context->lights;
}

namespace {

// A definition not found is a null in the list, which PipelineAddFragment refuses; the half-made
// pipeline is then destroyed and null returned.
Pipeline* Build(std::initializer_list<NodeDefinition*> defs)
{
    Pipeline* p = PipelineCreate();
    if (!PipelineLock(p) || !PipelineAddFragment(p, defs) || !PipelineUnlock(p)) {
        PipelineDestroy(p);
        return nullptr;
    }
    return p;
}

}  // namespace

Pipeline* GenericAtomicPipeline()
{
    Defaults& d = D();
    // Built on first use, and again if it was destroyed or failed to build. The three nodes are
    // joined in this order through their first outputs.
    if (!d.genericAtomic)
        d.genericAtomic = Build({FindNodeDefinition("AtomicInstance.csl"), FindNodeDefinition("AtomicEnumerateLights.csl"),
                                 FindNodeDefinition("MaterialScatter.csl")});
    return d.genericAtomic;
}

Pipeline* GenericWorldSectorPipeline()
{
    Defaults& d = D();
    if (!d.genericSector)
        d.genericSector = Build({FindNodeDefinition("WorldSectorInstance.csl"),
                                 FindNodeDefinition("WorldSectorEnumerateLights.csl"),
                                 FindNodeDefinition("MaterialScatter.csl")});
    return d.genericSector;
}

Pipeline* GenericMaterialPipeline()
{
    Defaults& d = D();
    // A single node that is both entry and end, looked up in the device family.
    if (!d.genericMaterial)
        d.genericMaterial = Build({FindNodeDefinition("DX7SubmitWithLight.csl", NodeFamily::Device)});
    return d.genericMaterial;
}

// Takes up the generic pipeline when nothing was chosen or the chosen one was destroyed. The
// sector and material versions work the same way.
Pipeline* DefaultAtomicPipeline()
{
    Defaults& d = D();
    if (!d.atomic)
        d.atomic = GenericAtomicPipeline();
    return d.atomic;
}

// Null goes back to the generic pipeline. A dead pipeline is refused with null and the current
// default stays. The pipeline still belongs to the caller.
Pipeline* SetDefaultAtomicPipeline(Pipeline* p)
{
    if (p && !PipelineIsLive(p))
        return nullptr;
    D().atomic = p ? p : GenericAtomicPipeline();
    return D().atomic;
}

Pipeline* DefaultWorldSectorPipeline()
{
    Defaults& d = D();
    if (!d.sector)
        d.sector = GenericWorldSectorPipeline();
    return d.sector;
}

Pipeline* SetDefaultWorldSectorPipeline(Pipeline* p)
{
    if (p && !PipelineIsLive(p))
        return nullptr;
    D().sector = p ? p : GenericWorldSectorPipeline();
    return D().sector;
}

Pipeline* DefaultMaterialPipeline()
{
    Defaults& d = D();
    if (!d.material)
        d.material = GenericMaterialPipeline();
    return d.material;
}

Pipeline* SetDefaultMaterialPipeline(Pipeline* p)
{
    if (p && !PipelineIsLive(p))
        return nullptr;
    D().material = p ? p : GenericMaterialPipeline();
    return D().material;
}

// Destroys only the pipelines built here; one chosen by a caller is forgotten but lives on.
// Generic ones never built are null, which PipelineDestroy ignores.
void PipelinesShutdown()
{
    Defaults& d = D();
    PipelineDestroy(d.genericAtomic);
    PipelineDestroy(d.genericSector);
    PipelineDestroy(d.genericMaterial);
    d = Defaults{};
}

}  // namespace kit
