/*
 * Runs the particle atomics of a clump outside the world render. Loading gathers them from the
 * clump, copies the first one's sphere, keeps its pipeline and takes the pipelines off the
 * atomics; Update then advances them and Render executes the kept pipeline on each. m_particles
 * points into m_clump, so it has to be gathered again whenever the clump is replaced.
 */
#include "w3drwparticlesnode.h"

#include "bkgametimer.h"
#include "bklink.h"
#include "resourcemanager.h"
#include "w3dobject.h"
#include "w3dplugins.h"
#include "w3drenderutils.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/particles.h"
#include "kit/pipeline.h"
#include "kit/texture.h"


BK_LINK_HOOK(w3drwparticlesnode)

BK_IMPLEMENT_CLASS(W3dRwParticlesNode, W3dNode)

namespace {
BkRoot* CreateParticlesNode() { return W3dCreateNode<W3dRwParticlesNode>(); }
}  // namespace

BK_REGISTER_RESOURCE_FACTORY(W3dRwParticlesNode, "W3DPARTICLES", &CreateParticlesNode)

W3dRwParticlesNode::~W3dRwParticlesNode()
{
    // The children go first, while GetFrame still answers a live frame.
    RemoveAllChildren();
    W3dDestroyClump(m_clump);
}

kit::Frame* W3dRwParticlesNode::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

BkInt32 W3dRwParticlesNode::ForAllAtomics(W3dNodeAtomicCallback callback, void* data)
{
    // No clump counts as a completed walk; 0 means that the callback stopped it.
    if (!m_clump)
        return 1;
    W3dNodeKitIteration<kit::Atomic> it{this, callback, data};
    m_clump->ForAllAtomics(&W3dNodeKitCallbackAdapter<kit::Atomic>, &it);
    return it.stopped ? 0 : 1;
}

void W3dRwParticlesNode::AddToWorld() { W3dObjectAddToWorld(this, m_clump); }
void W3dRwParticlesNode::RemoveFromWorld() { W3dObjectRemoveFromWorld(this, m_clump); }

void W3dRwParticlesNode::GatherParticles()
{
    m_particles.clear();
    for (int i = 0; m_clump && i < m_clump->AtomicCount(); ++i) {
        kit::Atomic* atomic = m_clump->GetAtomic(i);
        if (kit::AtomicHasParticles(atomic))
            m_particles.push_back(atomic);
    }
}

BkInt32 W3dRwParticlesNode::LoadResource(BkStream* stream, const char* resourceId)
{
    kit::Clump* clump = nullptr;
    if (!W3dReadResourceClump(stream, resourceId, 0, &clump))
        return 0;
    // The former clump goes only once the new one has been read, so a failed read leaves the node
    // as it was.
    if (m_clump)
        m_clump->Destroy();
    m_clump = clump;
    kit::Frame::NotePlacementChange();  // the node is placed by another frame
    for (int i = 0; i < m_clump->AtomicCount(); ++i) {
        kit::Atomic* atomic = m_clump->GetAtomic(i);
        W3dAtomicClearCollisionTest(atomic);
        W3dSetAtomicTextureFilter(kit::FilterLinear, atomic);
    }
    GatherParticles();
    // Reset first, so a clump without particles keeps nothing of an earlier load.
    m_pipeline = nullptr;
    m_sphere = kit::Sphere{{0.0f, 0.0f, 0.0f}, 0.0f};
    if (!m_particles.empty())
        if (const kit::Sphere* s = m_particles.front()->GetBoundingSphere())
            m_sphere = *s;
    Initialise();
    W3dSetClumpOwner(m_clump, this);
    // The world render must not draw them: the node does, with the first
    // one's own pipeline.
    if (!m_particles.empty()) {
        // Read before the loop below clears it. The sphere above was likewise copied before Update
        // widens the atomics' own.
        m_pipeline = m_particles.front()->GetPipeline();
        for (kit::Atomic* atomic : m_particles)
            atomic->SetPipeline(nullptr);
    }
    return 1;
}

BkInt32 W3dRwParticlesNode::Load(BkStream* stream)
{
    return W3dLoadFramePlacement(stream, GetFrame());
}

BkInt32 W3dRwParticlesNode::CloneInto(BkRoot* target)
{
    W3dRwParticlesNode* other = BkCast<W3dRwParticlesNode>(target);
    if (!other || !m_clump)
        return 0;
    kit::Clump* clone = W3dCloneClumpOutOfWorld(m_clump);
    if (!clone)
        return 0;
    if (other->m_clump)
        other->m_clump->Destroy();
    other->m_clump = clone;
    other->GatherParticles();
    other->m_sphere = m_sphere;
    // Copied from the source node, whose atomics already had their pipelines cleared, so the
    // cloned atomics cannot supply it.
    other->m_pipeline = m_pipeline;
    other->Initialise();
    W3dSetClumpOwner(clone, other);
    for (kit::Atomic* atomic : other->m_particles)
        atomic->SetPipeline(nullptr);
    return 1;
}

void W3dRwParticlesNode::Update()
{
    m_visible = 1;
    const BkGameTimer* clock = BkGameTimer::Get();
    // Without a clock the particles stand still, but their bounds are still widened.
    const float seconds = clock ? clock->m_frameTime : 0.0f;
    for (kit::Atomic* atomic : m_particles) {
        kit::ParticlesAdvance(atomic, seconds);
        // Called for its effect alone, to bring a stale sphere up to date before the radius is
        // overwritten below.
        if (atomic->IsBoundingSphereDirty())
            atomic->GetBoundingSphere();
        if (kit::Geometry* g = atomic->GetGeometry())
            if (kit::MorphTarget* t = g->GetMorphTarget(0))
                t->sphere.radius = kW3dParticlesRadius;
        if (const kit::Sphere* s = atomic->GetBoundingSphere()) {
            kit::Sphere wide = *s;
            wide.radius = kW3dParticlesRadius;
            atomic->SetBoundingSphere(wide);
        }
    }
}

void W3dRwParticlesNode::Render()
{
    // Null before a load and for a clump without particles: nothing is drawn.
    if (!m_pipeline)
        return;
    for (kit::Atomic* atomic : m_particles)
        kit::PipelineExecute(m_pipeline, atomic);
}
