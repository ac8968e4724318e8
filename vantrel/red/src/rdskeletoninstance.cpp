/*
 * Holds one character's own copies of its models and lets them share a single pose. The first
 * skinned model added becomes the current one and fixes the bone count and the key block; later
 * skinned models are bound to that same block, so switching models keeps the pose. All clones hang
 * under the anchor frame, whose distance to the camera picks the level after each render. Bone
 * frames exist once per instance and travel to the skin of the model being shown. The free
 * functions at the end convert between key blocks and chains of frames.
 */
#include "rdskeletoninstance.h"

#include "rdskeleton.h"

#include "bklink.h"
#include "bkprofiler.h"
#include "bkprofilernodes.h"
#include "bkref.h"
#include "w3dcamera.h"
#include "wrenderer.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/keyblock.h"
#include "kit/keyframe.h"
#include "kit/skin.h"
#include "kit/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

BK_LINK_HOOK(rdskeletoninstance)

namespace {

// Callback for ForAllAtomics: returning null ends the walk at the first skinned atomic, returning
// the atomic goes on to the next.
kit::Atomic* FirstSkinned(kit::Atomic* atomic, void* data)
{
    if (kit::AtomicGetSkin(atomic)) {
        *static_cast<kit::Atomic**>(data) = atomic;
        return nullptr;
    }
    return atomic;
}

// Binds (block) or unbinds (null) every skinned atomic of the clump.
void BindSkins(kit::Clump* clump, kit::KeyBlock* block)
{
    if (!clump)
        return;
    for (int i = 0; i < clump->AtomicCount(); ++i) {
        kit::Atomic* atomic = clump->GetAtomic(i);
        if (!kit::AtomicGetSkin(atomic))
            continue;
        if (block)
            kit::SkinBind(atomic, block);
        else
            kit::SkinUnbind(atomic);
    }
}

// Sums over the clump's atomics; a null clump counts 0 and an atomic without geometry adds
// nothing.
int TriangleCount(kit::Clump* clump)
{
    int count = 0;
    for (int i = 0; clump && i < clump->AtomicCount(); ++i)
        if (const kit::Geometry* g = clump->GetAtomic(i)->GetGeometry())
            count += g->TriangleCount();
    return count;
}

// Uses the world positions of both frames, so they may sit in different hierarchies.
float Distance(kit::Frame* a, kit::Frame* b)
{
    const kit::V3d p = a->GetLTM()->pos;
    const kit::V3d q = b->GetLTM()->pos;
    const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// The level takes ownership of the clump: its destructor detaches the clump's frame and destroys
// it.
RdLevelOfDetail::RdLevelOfDetail(const BkString& name, kit::Clump* clump) : m_clump(clump) { m_name = name; }

RdLevelOfDetail::~RdLevelOfDetail()
{
    if (!m_clump)
        return;
    if (kit::Frame* frame = m_clump->GetFrame())
        frame->RemoveChild();
    m_clump->Destroy();
}

RdSkeletonInstance::RdSkeletonInstance(RdSkeleton* skeleton) : m_anchor(kit::Frame::Create()), m_skeleton(skeleton)
{
    if (m_skeleton)
        BkRefCounted::AddRef(m_skeleton);
}

RdSkeletonInstance::~RdSkeletonInstance()
{
    // Teardown order matters: skins are unbound before the key block they point to is destroyed,
    // and the anchor goes last because the clumps' frames hang under it until each clump is
    // detached.
    if (m_anchor && m_anchor->Parent())
        m_anchor->RemoveChild();
    for (RdLevelOfDetail* level : m_levels)
        BindSkins(level->GetClump(), nullptr);
    BindSkins(m_highResolution, nullptr);
    if (m_keyBlock)
        m_keyBlock->Destroy();
    m_keyBlock = nullptr;
    m_current = nullptr;
    m_currentSkin = nullptr;
    std::vector<RdLevelOfDetail*> levels;
    levels.swap(m_levels);
    for (RdLevelOfDetail* level : levels)
        BkRefCounted::Release(level);
    if (m_highResolution) {
        if (kit::Frame* frame = m_highResolution->GetFrame())
            frame->RemoveChild();
        m_highResolution->Destroy();
        m_highResolution = nullptr;
    }
    if (RdSkeleton* skeleton = m_skeleton) {
        m_skeleton = nullptr;
        BkRefCounted::Release(skeleton);
    }
    if (m_anchor)
        m_anchor->Destroy();
}

kit::Clump* RdSkeletonInstance::CloneForInstance(kit::Clump* libraryClump, const BkString& name)
{
    if (!libraryClump || !m_anchor)
        return nullptr;
    // Every model of the instance skins the same bones: bone frames move
    // between their skins by index, and the key block has one key per bone.
    const kit::Skin* skin = RdGetClumpSkin(libraryClump);
    // The check is off while m_boneCount is negative. A model without a skin is accepted whatever
    // the count.
    if (skin && m_boneCount >= 0 && skin->BoneCount() != m_boneCount) {
        std::printf("RdSkeletonInstance : model %s has %d bones, the instance's models %d, refused\n", name.c_str(),
                    skin->BoneCount(), int(m_boneCount));
        return nullptr;
    }
    kit::Clump* clone = libraryClump->Clone();
    if (!clone)
        return nullptr;
    // A clone that is already in a world is taken out, so that membership is decided by AddToWorld
    // and RemoveFromWorld.
    if (kit::World* world = clone->GetWorld())
        world->RemoveClump(clone);
    if (kit::Frame* frame = clone->GetFrame())
        m_anchor->AddChild(frame);
    return clone;
}

// Only a skinned clump can become current here. A skinless one added first leaves m_current unset,
// and the next skinned one takes the role and creates the key block.
void RdSkeletonInstance::Adopt(kit::Clump* clump)
{
    if (!m_current) {
        kit::Skin* skin = RdGetClumpSkin(clump);
        if (skin) {
            m_current = clump;
            m_currentSkin = skin;
            m_boneCount = skin->BoneCount();
            m_keyBlock = kit::KeyBlock::Create(m_boneCount);
        }
    }
    if (m_keyBlock)
        BindSkins(clump, m_keyBlock);
}

kit::Clump* RdSkeletonInstance::AddLevelOfDetail(kit::Clump* libraryClump, const BkString& name)
{
    kit::Clump* clone = CloneForInstance(libraryClump, name);
    if (!clone)
        return nullptr;
    // The list holds one reference, released in the instance's destructor; the returned clump
    // stays owned by the level.
    auto* level = new RdLevelOfDetail(name, clone);
    BkRefCounted::AddRef(level);
    m_levels.push_back(level);
    Adopt(clone);
    return clone;
}

// Set once: later calls return the existing clone and ignore their argument. After a refused or
// failed clone the member is still null, so another call tries again.
kit::Clump* RdSkeletonInstance::SetHighResolutionClump(kit::Clump* libraryClump)
{
    if (m_highResolution)
        return m_highResolution;
    m_highResolution = CloneForInstance(libraryClump, "(high resolution)");
    if (m_highResolution)
        Adopt(m_highResolution);
    return m_highResolution;
}

// Derives the thresholds from one distance, giving the most detailed model the nearest range. Call
// it after the levels are added, since a level added later is simply appended, without a place in
// the order.
void RdSkeletonInstance::SetLevelOfDetailRange(float d)
{
    m_range = d;
    if (!m_levels.empty()) {
        // Most triangles first, so detail falls as the thresholds below rise; the stable sort
        // keeps equal models in the order they were added.
        std::stable_sort(m_levels.begin(), m_levels.end(), [](RdLevelOfDetail* a, RdLevelOfDetail* b) {
            return TriangleCount(a->GetClump()) > TriangleCount(b->GetClump());
        });
        const float s = d >= 0.0f ? std::sqrt(d) : 0.0f;
        float a = d, b = s;
        // With d = 100, s is 10 and the first threshold is 100. Then a grows by 20 * 20 / 2 to 300
        // and b becomes 20, and next a grows by 30 * 30 / 2 to 750. With d zero or negative, a
        // never becomes positive and the levels keep their old thresholds.
        for (RdLevelOfDetail* level : m_levels) {
            if (a > 0.0f)
                level->SetThreshold(a);
            a += (b + s) * (b + s) / 2.0f;
            b += s;
        }
    }
    // SelectLevelOfDetailAt takes the first level that reaches the distance, so the list must end
    // up ascending by threshold. This also restores that order when no thresholds were assigned
    // above.
    std::stable_sort(m_levels.begin(), m_levels.end(),
                     [](RdLevelOfDetail* x, RdLevelOfDetail* y) { return x->GetThreshold() < y->GetThreshold(); });
}

BkInt32 RdSkeletonInstance::ForceHighResolution(BkInt32 flag)
{
    // Forcing needs a high-resolution model, but turning it off works without one and goes back to
    // choosing by distance.
    if (flag && !m_highResolution)
        return 0;
    m_forced = flag ? 1 : 0;
    SelectLevelOfDetail();
    return 1;
}

BkInt32 RdSkeletonInstance::Render()
{
    BkInt32 result = 1;
    {
        // The current model is drawn before the next one is selected, so a switch shows from the
        // following call. Having no current model counts as success.
        BkProfilerScope scope(P_1_1_2_2_1_1_000_RED_CLUMP_RENDER);
        if (m_current && !m_current->Render())
            result = 0;
    }
    BkProfilerScope scope(P_1_1_2_2_1_2_000_RED_AUTOSWITCH);
    SelectLevelOfDetail();
    return result;
}

void RdSkeletonInstance::SelectLevelOfDetail()
{
    float distance = 0.0f;
    // Forced mode does not look at the distance, so it works without a renderer or camera.
    // Otherwise a missing camera leaves the current model as it is.
    if (!m_forced) {
        WRenderer* renderer = WRenderer::Get();
        BkRef cameraRef = renderer ? renderer->GetCurrentCamera() : BkRef();
        auto* camera = BkCast<W3dCamera>(cameraRef.Get());
        kit::Frame* eye = camera ? camera->GetFrame() : nullptr;
        if (!eye || !m_anchor)
            return;
        distance = Distance(m_anchor, eye);
    }
    SelectLevelOfDetailAt(distance);
}

void RdSkeletonInstance::SelectLevelOfDetailAt(float distance)
{
    kit::Clump* chosen = nullptr;
    if (m_forced) {
        chosen = m_highResolution;
    } else {
        // Nothing to choose from without a level.
        if (m_levels.empty())
            return;
        // With thresholds 100, 300 and 750, a distance of 300 picks the second level, as the limit
        // is inclusive, and 800 falls through to the last.
        for (RdLevelOfDetail* level : m_levels)
            if (distance <= level->GetThreshold()) {
                chosen = level->GetClump();
                break;
            }
        if (!chosen)
            chosen = m_levels.back()->GetClump();
    }
    if (chosen && chosen != m_current)
        SwitchTo(chosen);
}

// Makes the clump current and hands it the bone frames, so that pointers given out by GetBoneFrame
// and FindBoneFrame, and whatever hangs under those frames, stay with the visible model.
void RdSkeletonInstance::SwitchTo(kit::Clump* clump)
{
    kit::Skin* skin = RdGetClumpSkin(clump);
    // A level without a skin has no bone frames to take: the frames stay in
    // the skin that holds them until a skinned level comes back.
    if (!skin) {
        m_current = clump;
        return;
    }
    if (m_currentSkin) {
        const int count = std::min(m_currentSkin->BoneCount(), skin->BoneCount());
        // Slots without a frame are skipped, since frames are made on request. When returning from
        // a skinless level to the same skin, each frame is taken out and put back in its own slot.
        for (int i = 0; i < m_boneCount && i < count; ++i) {
            kit::Frame* frame = m_currentSkin->GetBoneFrame(i);
            if (!frame)
                continue;
            m_currentSkin->SetBoneFrame(i, nullptr);
            frame->RemoveChild();
            skin->SetBoneFrame(i, frame);
            if (kit::Frame* parent = clump->GetFrame())
                parent->AddChild(frame);
        }
    }
    m_current = clump;
    m_currentSkin = skin;
}

// Stops at the first clump that is refused; those added before it stay in the world.
BkInt32 RdSkeletonInstance::AddToWorld(kit::World* world)
{
    if (!world)
        return 0;
    for (RdLevelOfDetail* level : m_levels)
        if (!world->AddClump(level->GetClump()))
            return 0;
    if (m_highResolution && !world->AddClump(m_highResolution))
        return 0;
    return 1;
}

BkInt32 RdSkeletonInstance::RemoveFromWorld(kit::World* world)
{
    if (!world)
        return 0;
    for (RdLevelOfDetail* level : m_levels)
        if (!world->RemoveClump(level->GetClump()))
            return 0;
    if (m_highResolution && !world->RemoveClump(m_highResolution))
        return 0;
    return 1;
}

// Only looks up: null when the bone has no frame yet. FindBoneFrame creates one in that case.
kit::Frame* RdSkeletonInstance::GetBoneFrame(BkInt32 boneId) const
{
    const RdBoneRecord* bone = m_skeleton ? m_skeleton->FindBoneById(boneId) : nullptr;
    if (!bone || bone->m_index >= m_boneCount || !m_currentSkin)
        return nullptr;
    return m_currentSkin->GetBoneFrame(bone->m_index);
}

kit::Frame* RdSkeletonInstance::FindBoneFrame(BkInt32 boneId)
{
    const RdBoneRecord* bone = m_skeleton ? m_skeleton->FindBoneById(boneId) : nullptr;
    // The skeleton may list more bones than the models' skin has, so the index is checked against
    // the skin's count.
    if (!bone || bone->m_index >= m_boneCount || !m_currentSkin || !m_current)
        return nullptr;
    const BkInt32 index = bone->m_index;
    if (kit::Frame* frame = m_currentSkin->GetBoneFrame(index))
        return frame;
    kit::Frame* parent = m_current->GetFrame();
    kit::Frame* frame = parent ? kit::Frame::Create() : nullptr;
    if (!frame)
        return nullptr;
    parent->AddChild(frame);
    m_currentSkin->SetBoneFrame(index, frame);
    // The frame hangs under the clump's frame, not under its parent bone's:
    // its matrix is the bone's placement in the skin (the product of the
    // pose keys up the bone chain), as the skin's update sets it. The bone's
    // own key is relative to its parent bone and would put the frame at the
    // wrong place until the model is next posed, which for a model neither
    // drawn nor colliding may be many frames away.
    std::vector<kit::Matrix> placements(size_t(m_currentSkin->BoneCount()));
    m_currentSkin->ComputePose(placements.data(), nullptr);
    if (size_t(index) < placements.size()) {
        *frame->GetMatrix() = placements[size_t(index)];
        // Marks the frame as changed after the direct write to its matrix, so that what depends on
        // it is brought up to date.
        frame->UpdateObjects();
    }
    return frame;
}

// Lets a further clump follow this instance's pose. The destructor unbinds only the levels and the
// high-resolution model, so the caller must call UnbindClump before the key block is destroyed.
BkInt32 RdSkeletonInstance::BindClump(kit::Clump* clump)
{
    if (!clump || !m_keyBlock)
        return 0;
    BindSkins(clump, m_keyBlock);
    return 1;
}

void RdSkeletonInstance::UnbindClump(kit::Clump* clump) { BindSkins(clump, nullptr); }

// Writes x, y, z, w; on failure out is left untouched.
bool RdSkeletonInstance::GetPoseRotation(BkInt32 boneIndex, float out[4]) const
{
    const kit::Key* key = m_keyBlock ? m_keyBlock->PoseKey(boneIndex) : nullptr;
    if (!key)
        return false;
    out[0] = key->rotation.x;
    out[1] = key->rotation.y;
    out[2] = key->rotation.z;
    out[3] = key->rotation.w;
    return true;
}

kit::Atomic* RdGetClumpSkinnedAtomic(kit::Clump* clump)
{
    kit::Atomic* found = nullptr;
    if (clump)
        clump->ForAllAtomics(FirstSkinned, &found);
    return found;
}

// Looks at the first skinned atomic only, so the bone count of a clump is that of this one skin.
kit::Skin* RdGetClumpSkin(kit::Clump* clump)
{
    kit::Atomic* atomic = RdGetClumpSkinnedAtomic(clump);
    return atomic ? kit::AtomicGetSkin(atomic) : nullptr;
}

// Returns 0 for the root, for a missing skin and for a bone without a parent, so walking up with
// it ends at 0; loops must stop there.
BkInt32 RdGetParentBoneIndex(kit::Skin* skin, BkInt32 boneIndex)
{
    if (!skin || boneIndex <= 0)
        return 0;
    const int parent = skin->ParentBone(boneIndex);
    return parent < 0 ? 0 : parent;
}

// Builds one frame per bone of the profile, each the only child of the one before: bones 2, 5 and
// 6 give three nested frames. The caller owns the chain. An empty or null profile gives null for
// both ends, and if a frame cannot be created the shorter chain is returned.
kit::Frame* RdMakeFrameChain(RdBoneProfile* profile, kit::Frame** last)
{
    kit::Frame* first = nullptr;
    kit::Frame* previous = nullptr;
    if (profile)
        for (size_t i = 0; i < profile->GetBoneList().size(); ++i) {
            kit::Frame* frame = kit::Frame::Create();
            if (!frame)
                break;
            if (previous)
                previous->AddChild(frame);
            else
                first = frame;
            previous = frame;
        }
    if (last)
        *last = previous;
    return first;
}

void RdSetFrameFromKey(kit::Frame* frame, const kit::Key& key)
{
    if (!frame)
        return;
    kit::Matrix* m = frame->GetMatrix();
    kit::MatrixSetFromKey(m, key);
    frame->UpdateObjects();
}

void RdApplyKeysToChain(kit::KeyBlock* block, RdBoneProfile* profile, kit::Frame* first)
{
    if (!block || !profile)
        return;
    kit::Frame* frame = first;
    // Bones and frames advance together, so the chain must follow the same profile's ascending
    // bone order. The walk ends at the shorter of the two, and a bone without a key still uses up
    // its frame.
    for (uint8_t bone : profile->GetBoneList()) {
        if (!frame)
            break;
        if (const kit::Key* key = block->PoseKey(bone))
            RdSetFrameFromKey(frame, *key);
        frame = frame->FirstChild();
    }
}

// The reverse of RdApplyKeysToChain, but only rotations are taken over; each key keeps its
// translation.
void RdReadChainIntoKeys(kit::KeyBlock* block, RdBoneProfile* profile, kit::Frame* first)
{
    if (!block || !profile)
        return;
    kit::Frame* frame = first;
    for (uint8_t bone : profile->GetBoneList()) {
        if (!frame)
            break;
        if (kit::Key* key = block->PoseKey(bone))
            key->rotation = kit::KeyRotationFromMatrix(*static_cast<const kit::Frame*>(frame)->GetMatrix());
        frame = frame->FirstChild();
    }
}

// The copy has its own keys, so changing one block does not affect the other; the caller must
// destroy it.
kit::KeyBlock* RdCloneKeyBlock(kit::KeyBlock* block)
{
    if (!block)
        return nullptr;
    kit::KeyBlock* copy = kit::KeyBlock::Create(block->BoneCount());
    if (!copy)
        return nullptr;
    for (int i = 0; i < block->BoneCount(); ++i)
        *copy->PoseKey(i) = *block->PoseKey(i);
    return copy;
}

void RdResetKeyBlock(kit::KeyBlock* block)
{
    if (!block)
        return;
    for (int i = 0; i < block->BoneCount(); ++i) {
        kit::Key* key = block->PoseKey(i);
        // A quaternion and its negative describe the same rotation, so w = -1 is no rotation, just
        // as w = 1 would be.
        key->rotation = {0.0f, 0.0f, 0.0f, -1.0f};
        key->translation = {0.0f, 0.0f, 0.0f};
    }
}

// Numbers start at 1: 1 gives atomic 0, and 0 or anything above the atomic count gives null.
kit::Frame* RdGetAtomicFrameByNumber(kit::Clump* clump, BkInt32 n)
{
    if (!clump || n < 1 || n > clump->AtomicCount())
        return nullptr;
    return clump->GetAtomic(n - 1)->GetFrame();
}

BkInt32 RdCountDescendantFrames(kit::Clump* clump)
{
    kit::Frame* top = clump ? clump->GetFrame() : nullptr;
    // CountHierarchy includes the top frame itself, hence the minus one.
    return top ? top->CountHierarchy() - 1 : 0;
}

kit::Frame* RdFrameGetFirstChild(kit::Frame* frame) { return frame ? frame->FirstChild() : nullptr; }
