#include "wcollisionset.h"

#include "bklink.h"
#include "w3dscenehooks.h"
#include "wcollisionscratch.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/matrix.h"

#include <algorithm>
#include <cstdio>

BK_LINK_HOOK(wcollisionset)

wcollision::ScratchStack<std::vector<WCollisionVolume*>>& wcollision::VolumeLists()
{
    static ScratchStack<std::vector<WCollisionVolume*>> stack;
    return stack;
}

WCollisionVolume::WCollisionVolume(kit::Frame* frame, const kit::Sphere& sphere)
    : m_frame(frame), m_localSphere(sphere), m_worldSphere(sphere), m_kind(KindSphere)
{
}

WCollisionVolume::WCollisionVolume(kit::Atomic* atomic) : m_atomic(atomic), m_kind(KindAtomic)
{
    // The atomic's own frame, as the kit places it for its triangle walks
    // and its rendering: an atomic without one sits in world space.
    if (atomic)
        m_frame = atomic->GetFrame();
}

WCollisionVolume::~WCollisionVolume()
{
    while (!m_children.empty())
        delete m_children.back();  // unlinks itself
    // Out of the set's tree and levels: a deleted volume is never tested.
    WCollisionSet* set = m_set;
    LeaveParent();
    if (set && set->m_root == this)
        set->m_root = nullptr;
    if (set)
        set->RebuildLevels();
}

void WCollisionVolume::Unlink()
{
    // Out of the set with its subtree, like a volume moved elsewhere.
    if (m_parent)
        Detach();
}

void WCollisionVolume::LeaveParent()
{
    if (!m_parent)
        return;
    auto& siblings = m_parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    m_parent = nullptr;
}

void WCollisionVolume::Adopt(WCollisionSet* set, BkInt32 depth)
{
    m_set = set;
    m_depth = depth;
    for (WCollisionVolume* c : m_children)
        c->Adopt(set, depth + 1);
}

void WCollisionVolume::Detach()
{
    WCollisionSet* former = m_set;
    if (m_parent)
        LeaveParent();
    else if (former && former->m_root == this)
        former->m_root = nullptr;
    Adopt(nullptr, 0);
    if (former)
        former->RebuildLevels();
}

void WCollisionVolume::AddChild(WCollisionVolume* child)
{
    if (!child)
        return;
    // A volume under itself would make the tree a cycle.
    for (const WCollisionVolume* v = this; v; v = v->m_parent)
        if (v == child) {
            std::printf("WCollisionVolume::AddChild: a volume cannot go below itself\n");
            return;
        }
    // One parent owns a volume: a volume moved here leaves its former tree.
    child->Detach();
    m_children.push_back(child);
    child->m_parent = this;
    // The whole subtree takes this volume's set and the depths of its place,
    // and the set's levels take in the new volumes.
    child->Adopt(m_set, m_depth + 1);
    if (m_set)
        m_set->RebuildLevels();
}

kit::Sphere WCollisionVolume::GetLocalSphere() const
{
    if (m_kind == KindAtomic && m_atomic) {
        const kit::Sphere* s = m_atomic->GetBoundingSphere();
        return s ? *s : kit::Sphere();
    }
    return m_localSphere;
}

const kit::Sphere& WCollisionVolume::GetWorldSphere()
{
    kit::Sphere local = GetLocalSphere();
    if (!m_frame) {
        m_worldSphere = local;
        return m_worldSphere;
    }
    const kit::Matrix* ltm = m_frame->GetLTM();
    m_worldSphere.center = kit::V3dTransformPoint(local.center, *ltm);
    m_worldSphere.radius = local.radius * kit::V3dLength(ltm->right);
    return m_worldSphere;
}

WCollisionSet::WCollisionSet(W3dNode* owner) : m_owner(owner) {}

WCollisionSet::~WCollisionSet() { Clear(); }

void WCollisionSet::Clear()
{
    m_visibilityFrames.clear();
    m_lowResolutionClump = nullptr;
    m_frames[0] = m_frames[1] = nullptr;
    WCollisionVolume* root = m_root;
    m_root = nullptr;
    m_levels.clear();
    delete root;
}

void WCollisionSet::AddVisibilityFrame(kit::Frame* frame) { m_visibilityFrames.push_back(frame); }

void WCollisionSet::SetRootVolume(WCollisionVolume* root)
{
    // A root taken from another tree (this set's old one included) leaves it
    // before the old tree goes.
    if (root)
        root->Detach();
    WCollisionVolume* old = m_root;
    m_root = nullptr;
    m_levels.clear();
    delete old;
    m_root = root;
    if (root)
        root->Adopt(this, 0);
    RebuildLevels();
}

void WCollisionSet::RebuildLevels()
{
    m_levels.clear();
    if (!m_root)
        return;
    // Depth first: the root, then each child subtree in list order; each
    // volume goes to the level of its depth (parents come before children).
    std::vector<WCollisionVolume*> pending{m_root};
    while (!pending.empty()) {
        WCollisionVolume* v = pending.back();
        pending.pop_back();
        size_t depth = size_t(v->m_depth);
        if (depth >= m_levels.size())
            m_levels.resize(depth + 1);
        m_levels[depth].push_back(v);
        for (auto it = v->m_children.rbegin(); it != v->m_children.rend(); ++it)
            pending.push_back(*it);
    }
}

void WCollisionSet::SetEnabled(BkInt32 enabled)
{
    m_enabled = enabled;
    if (!m_lowResolutionClump)
        return;
    for (int i = 0; i < m_lowResolutionClump->AtomicCount(); ++i) {
        kit::Atomic* a = m_lowResolutionClump->GetAtomic(i);
        BkUInt32 flags = a->GetFlags();
        a->SetFlags(enabled ? flags | kit::AtomicCollisionTest : flags & ~BkUInt32(kit::AtomicCollisionTest));
    }
}

const std::vector<WCollisionVolume*>* WCollisionSet::GetLevel(BkInt32 index) const
{
    if (index < 0 || size_t(index) >= m_levels.size())
        return nullptr;
    return &m_levels[size_t(index)];
}

WCollisionVolume* WCollisionSet::FindVolumeOfAtomic(const kit::Atomic* atomic) const
{
    if (!m_root || !atomic)
        return nullptr;
    // Asked for every atomic a scene contact meets, every frame: the walk
    // uses the shared scratch lists and allocates nothing.
    wcollision::Lease<std::vector<WCollisionVolume*>> pending(wcollision::VolumeLists());
    pending->clear();
    pending->push_back(m_root);
    while (!pending->empty()) {
        WCollisionVolume* v = pending->back();
        pending->pop_back();
        if (v->m_atomic == atomic)
            return v;
        for (auto it = v->m_children.rbegin(); it != v->m_children.rend(); ++it)
            pending->push_back(*it);
    }
    return nullptr;
}

void WCollisionSet::DrawVolumes()
{
    if (m_lowResolutionClump)
        m_lowResolutionClump->Render();
    static const kit::Rgba colours[3] = {{255, 0, 0, 255}, {255, 255, 0, 255}, {255, 255, 255, 255}};
    for (BkInt32 level = 0; level < 3; ++level) {
        const std::vector<WCollisionVolume*>* volumes = GetLevel(level);
        if (!volumes)
            break;
        for (WCollisionVolume* v : *volumes) {
            kit::Sphere s = v->GetLocalSphere();
            kit::V3d r{s.radius, s.radius, s.radius};
            W3dDrawBox(s.center - r, s.center + r, colours[level], v->m_frame ? v->m_frame->GetLTM() : nullptr);
        }
    }
}
