/*
 * Ties a skinned model, an animation controller and a tree of attached nodes into one scene node.
 * The model lives in the controller's manager; the operations that need it fetch it from there and
 * do nothing while there is none. In a frame, Update advances the controller, PreRender puts the
 * pose on the bones, and Render draws and lets the model pick its next level. Nodes and
 * sub-objects hang on bone frames as children, with one extra reference held by the map that lists
 * them. CloneInto builds a second object from the libraries and the source's tables.
 */
#include "w3danimobject.h"

#include "rdanimcontroller.h"
#include "rdchanneldata.h"
#include "rdchannelmanager.h"
#include "rdclump.h"
#include "rdresourcedictionary.h"
#include "rdskeleton.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"

#include "bkclassidregistry.h"
#include "bklink.h"
#include "bkprofiler.h"
#include "bkprofilernodes.h"
#include "resourcemanager.h"
#include "w3ddebugdraw.h"
#include "w3dobject.h"
#include "w3dplugins.h"
#include "w3dscenehooks.h"
#include "wcollisionset.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/skin.h"
#include "kit/world.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

BK_LINK_HOOK(w3danimobject)

BK_IMPLEMENT_CLASS(W3dAnimObject, W3dNode)

BK_REGISTER_CLASS_ID(W3dAnimObject, BkClassId::W3dAnimObject)

namespace {

BkRoot* CreateAnimObject() { return W3dAnimObject::Create(); }

// The frame's children depth first: a non-zero answer goes into a child's
// children, a zero answer skips them and the child's later siblings.
void VisitDescendants(W3dNode* node, kit::Frame* frame, W3dNodeFrameCallback callback, void* data)
{
    // The next sibling is read from the child after its callback and its subtree are done, so a
    // callback must not detach or destroy the frame it is given.
    for (kit::Frame* child = frame->FirstChild(); child; child = child->NextSibling()) {
        if (!callback(node, child, data))
            return;
        VisitDescendants(node, child, callback, data);
    }
}

}  // namespace

BK_REGISTER_RESOURCE_FACTORY(W3dAnimObject, "PRS", &CreateAnimObject)

W3dAnimObject* W3dAnimObject::Create() { return W3dCreateNode<W3dAnimObject>(); }

W3dAnimObject::W3dAnimObject()
{
    m_boneAttachments.reserve(100);
    m_controller = new RdAnimController(this);
    m_frame = kit::Frame::Create();
    m_referenceFrame = kit::Frame::Create();
    if (m_referenceFrame) {
        // Head height above the origin (y is up).
        m_referenceFrame->Translate({0.0f, kReferenceHeight, 0.0f}, kit::Combine::Replace);
        if (m_frame)
            m_frame->AddChild(m_referenceFrame);
    }
}

W3dAnimObject::~W3dAnimObject()
{
    // The map is emptied before any child goes: RemoveChild leads to ChildLeft, which would
    // otherwise erase entries under this loop and release the same reference a second time.
    std::unordered_map<BkInt32, W3dNode*> attachments;
    attachments.swap(m_boneAttachments);
    for (auto& [bone, node] : attachments) {
        RemoveChild(node);
        BkRefCounted::Release(node);
    }
    ReleaseSubObjects();
    RemoveAllChildren();
    GetCollisionSet().Clear();
    W3dDestroyClump(m_collisionClump);
    m_collisionAtomics.clear();
    // The model goes with its controller, and its anchor frame hangs under m_frame, so this comes
    // before the object's own frames are destroyed.
    delete m_controller;
    m_controller = nullptr;
    if (m_referenceFrame)
        m_referenceFrame->Destroy();
    m_referenceFrame = nullptr;
    if (m_frame)
        m_frame->Destroy();
    m_frame = nullptr;
}

RdSkeletonInstance* W3dAnimObject::GetSkeletonInstance() const
{
    return m_controller ? m_controller->GetManager()->GetModel() : nullptr;
}

// Traversals.

BkInt32 W3dAnimObject::ForAllClumps(W3dNodeClumpCallback callback, void* data)
{
    RdSkeletonInstance* instance = GetSkeletonInstance();
    if (!instance || !callback)
        return 1;
    for (RdLevelOfDetail* level : instance->GetLevels())
        callback(this, level->GetClump(), data);
    return 1;
}

BkInt32 W3dAnimObject::ForAllAtomics(W3dNodeAtomicCallback callback, void* data)
{
    RdSkeletonInstance* instance = GetSkeletonInstance();
    kit::Clump* clump = instance ? instance->GetCurrentClump() : nullptr;
    if (!clump || !callback)
        return 1;
    W3dNodeKitIteration<kit::Atomic> it{this, callback, data};
    clump->ForAllAtomics(&W3dNodeKitCallbackAdapter<kit::Atomic>, &it);
    return it.stopped ? 0 : 1;
}

BkInt32 W3dAnimObject::ForAllFrames(W3dNodeFrameCallback callback, void* data)
{
    RdSkeletonInstance* instance = GetSkeletonInstance();
    kit::Clump* clump = instance ? instance->GetCurrentClump() : nullptr;
    kit::Frame* top = clump ? clump->GetFrame() : nullptr;
    if (!top || !callback)
        return 1;
    // A zero answer for the top frame or for a bone frame ends the whole traversal with 0; below
    // them it only cuts the branch, and the result stays 1.
    if (!callback(this, top, data))
        return 0;
    VisitDescendants(this, top, callback, data);
    // The bone frames of every skinned atomic (an atomic without a skin has none).
    for (int i = 0; i < clump->AtomicCount(); ++i) {
        kit::Skin* skin = kit::AtomicGetSkin(clump->GetAtomic(i));
        for (int b = 0; skin && b < skin->BoneCount(); ++b) {
            kit::Frame* bone = skin->GetBoneFrame(b);
            if (!bone)
                continue;
            if (!callback(this, bone, data))
                return 0;
            VisitDescendants(this, bone, callback, data);
        }
    }
    return 1;
}

// Per frame.

void W3dAnimObject::Update()
{
    BkProfilerScope red(RED);
    BkProfilerScope update(P_1_1_2_1_1_000_RED_UPDATE);
    m_controller->Update();
    if (m_forcedRadiusSet)
        ApplyForcedRadius();
    // The pose is taken in the pre-render of the objects that are drawn. One
    // that was not drawn in the last frame but collides takes it here, so
    // that its collision volumes follow its animation off screen too; only
    // when the game clock moved, since the pose depends on nothing else.
    if (!m_posedSinceUpdate && m_posedAt != RdNow() && Collides())
        Pose();
    // Cleared even when Pose has just set it above, so only a pre-render between two Updates
    // counts as drawn. A colliding object off screen thus poses here once per clock step: at time
    // 1000, then at 1020, but not twice at 1020.
    m_posedSinceUpdate = 0;
}

bool W3dAnimObject::Collides()
{
    WCollisionSet& set = GetCollisionSet();
    return set.IsEnabled() && set.GetRootVolume() != nullptr;
}

void W3dAnimObject::Pose()
{
    m_controller->PreRender();
    m_posedAt = RdNow();
    m_posedSinceUpdate = 1;
}

void W3dAnimObject::ApplyForcedRadius()
{
    // Runs over all levels, not just the current one, so a change of level keeps the forced
    // radius.
    ForAllClumps(
        [](W3dNode* node, kit::Clump* clump, void*) -> BkInt32 {
            const float radius = static_cast<W3dAnimObject*>(node)->m_forcedRadius;
            for (int i = 0; i < clump->AtomicCount(); ++i) {
                kit::Atomic* atomic = clump->GetAtomic(i);
                // The targets' radii are set too, since the atomic's sphere can be worked out
                // again from them; only the radius changes, the centres stay.
                if (kit::Geometry* geometry = atomic->GetGeometry())
                    for (int t = 0; t < geometry->MorphTargetCount(); ++t)
                        geometry->GetMorphTarget(t)->sphere.radius = radius;
                // Brings an out-of-date sphere up to date from the targets first.
                kit::Sphere sphere = *atomic->GetBoundingSphere();
                sphere.radius = radius;
                atomic->SetBoundingSphere(sphere);
            }
            return 1;
        },
        nullptr);
}

void W3dAnimObject::PreRender()
{
    BkProfilerScope red(RED);
    BkProfilerScope prerender(P_1_1_2_4_1_000_RED_PRERENDER);
    Pose();
}

void W3dAnimObject::Render()
{
    BkProfilerScope red(RED);
    BkProfilerScope render(P_1_1_2_2_1_000_RED_RENDER);
    RdSkeletonInstance* instance = GetSkeletonInstance();
    if (!instance)
        return;
    if (W3dShowRwFrames())
        if (kit::Clump* clump = instance->GetCurrentClump()) {
            W3dDrawFrameAxes(clump);
            W3dDrawFrameLinks(clump);
        }
    // Comes after the debug drawing because the model may change its current clump once it has
    // drawn; the axes then belong to the clump drawn here.
    instance->Render();
}

void W3dAnimObject::AddToWorld()
{
    RdSkeletonInstance* instance = GetSkeletonInstance();
    if (kit::World* world = instance ? W3dGetSceneKitWorld(GetScene()) : nullptr)
        instance->AddToWorld(world);
}

void W3dAnimObject::RemoveFromWorld()
{
    RdSkeletonInstance* instance = GetSkeletonInstance();
    if (!instance)
        return;
    // The world the model is in: the scene's, unless the level went first.
    kit::World* world = nullptr;
    for (RdLevelOfDetail* level : instance->GetLevels())
        if ((world = level->GetClump()->GetWorld()))
            break;
    if (!world)
        if (kit::Clump* high = instance->GetHighResolutionClump())
            world = high->GetWorld();
    if (world)
        instance->RemoveFromWorld(world);
}

// Bone attachments.

W3dNode* W3dAnimObject::AttachObjectToBone(const char* resourceId, BkInt32 boneId)
{
    ResourceManager* manager = ResourceManager::Instance();
    BkRoot* resource = manager && resourceId ? manager->GetLoadedResource(resourceId) : nullptr;
    if (!resource)
        return nullptr;
    // Holds the resource while it is being hung. Once hung, the child list and the bone map hold
    // it; if the attachment is refused, the release below just drops this reference again.
    BkRefCounted::AddRef(resource);
    W3dNode* node = AttachNodeToBone(BkCast<W3dNode>(resource), boneId);
    BkRefCounted::Release(resource);
    return node;
}

W3dNode* W3dAnimObject::AttachNodeToBone(W3dNode* node, BkInt32 boneId)
{
    RdSkeletonInstance* instance = GetSkeletonInstance();
    if (!node || !instance)
        return nullptr;
    kit::Frame* frame = instance->FindBoneFrame(boneId);
    if (!frame)
        return nullptr;
    // This object or one above it cannot hang below it: refused before the
    // node is taken from where it hangs.
    for (W3dNode* above = this; above; above = above->GetParent())
        if (above == node)
            return nullptr;
    // This reference becomes the bone map's. It is taken before RemoveChild so the node survives
    // the move: going from bone 3 to bone 7, ChildLeft erases entry 3 and releases its reference,
    // then entry 7 takes over this one.
    BkRefCounted::AddRef(node);
    // A child of this object (on another bone, displaced from its bone by an
    // earlier attachment, or plain) is hung again on the new bone's frame. A
    // node leaving a bone, here or on another object, leaves that object's
    // map as it leaves its parent (ChildLeft).
    if (node->GetParent() == this)
        RemoveChild(node);
    if (!AddChild(node, frame)) {
        BkRefCounted::Release(node);
        return nullptr;
    }
    // An earlier node on the bone stays a child (held by the child list) but
    // leaves the map.
    auto [it, inserted] = m_boneAttachments.try_emplace(boneId, node);
    // The earlier node is a different one, since RemoveChild above took out any old entry of this
    // node; only the map's reference to it is dropped.
    if (!inserted) {
        W3dNode* earlier = it->second;
        it->second = node;
        BkRefCounted::Release(earlier);
    }
    return node;
}

BkInt32 W3dAnimObject::DetachObject(W3dNode* node)
{
    // The map is keyed by bone, so the node is searched by value. A plain child, or one displaced
    // from its bone by a later attachment, is not found and stays hung.
    if (!node || std::none_of(m_boneAttachments.begin(), m_boneAttachments.end(),
                              [node](const auto& entry) { return entry.second == node; }))
        return 0;
    // Leaving the child list takes it out of the map (ChildLeft).
    RemoveChild(node);
    return 1;
}

void W3dAnimObject::ChildLeft(W3dNode* child)
{
    // A node has one bone entry at most, so the first match is the only one. A child without an
    // entry, such as a displaced node, changes nothing.
    for (auto it = m_boneAttachments.begin(); it != m_boneAttachments.end(); ++it)
        if (it->second == child) {
            m_boneAttachments.erase(it);
            BkRefCounted::Release(child);
            return;
        }
}

W3dNode* W3dAnimObject::GetObjectAtBone(BkInt32 boneId)
{
    auto it = m_boneAttachments.find(boneId);
    return it == m_boneAttachments.end() ? nullptr : it->second;
}

BkInt32 W3dAnimObject::SetForcedBoundingRadius(float radius)
{
    m_forcedRadiusSet = 1;
    m_forcedRadius = radius;
    return 1;
}

BkInt32 W3dAnimObject::ClearForcedBoundingRadius()
{
    m_forcedRadiusSet = 0;
    return 1;
}

// Sub-objects.

W3dAnimObject* W3dAnimObject::GetSubObject(BkInt32 subPart)
{
    if (m_subPartId == subPart)
        return this;
    if (!m_subObjectsAttached)
        return nullptr;
    auto it = m_subObjects.find(subPart);
    if (it != m_subObjects.end())
        return it->second;
    for (auto& [id, object] : m_subObjects)
        if (W3dAnimObject* found = object->GetSubObject(subPart))
            return found;
    return nullptr;
}

BkInt32 W3dAnimObject::AttachSubPart(BkInt32 subPart)
{
    auto entry = m_subPartTable.find(subPart);
    RdSkeletonInstance* instance = GetSkeletonInstance();
    if (entry == m_subPartTable.end() || !instance)
        return 0;
    // Every load hands out a fresh copy, so a table leading back to an object
    // being attached (its own file, or files naming each other) would attach
    // copies for ever: such an entry is refused, and so is every sub-part on
    // the way to it.
    static std::vector<std::string> attaching;
    // Counts refusals so that each caller up the chain can tell a cycle from an ordinary failure.
    // If A lists B and B lists A, hanging B on A loads a fresh A, whose B is refused; the fresh A
    // and then B see the count change and are taken off again.
    static BkUInt32 cyclesRefused = 0;
    const std::string& resourceId = entry->second.resourceId;
    if (std::find(attaching.begin(), attaching.end(), resourceId) != attaching.end()) {
        std::printf("W3dAnimObject : the sub-part %s leads back to itself\n", resourceId.c_str());
        ++cyclesRefused;
        return 0;
    }
    attaching.push_back(resourceId);
    // Takes the name off on every way out, so the list holds just the attachments still in
    // progress.
    struct Leave {
        ~Leave() { attaching.pop_back(); }
    } leave;
    ResourceManager* manager = ResourceManager::Instance();
    BkRoot* resource = manager ? manager->GetLoadedResource(resourceId.c_str()) : nullptr;
    if (!resource)
        return 0;
    BkRefCounted::AddRef(resource);
    auto* sub = BkCast<W3dAnimObject>(resource);
    kit::Frame* frame = sub ? instance->FindBoneFrame(entry->second.boneId) : nullptr;
    if (!frame || !AddChild(sub, frame)) {
        BkRefCounted::Release(resource);
        return 0;
    }
    sub->m_subPartId = subPart;
    const BkUInt32 refusedBefore = cyclesRefused;
    // An ordinary failure among the sub-object's own parts does not undo it: it stays hung, just
    // without its parts and without the forced high-resolution model.
    const BkInt32 subAttached = sub->AttachAllSubParts();
    if (cyclesRefused != refusedBefore) {
        RemoveChild(sub);
        BkRefCounted::Release(resource);
        return 0;
    }
    if (subAttached)
        if (RdSkeletonInstance* subInstance = sub->GetSkeletonInstance())
            subInstance->ForceHighResolution(1);
    // A sub-object already hanging on the sub-part makes way.
    auto [it, inserted] = m_subObjects.try_emplace(subPart, sub);
    if (!inserted) {
        W3dAnimObject* earlier = it->second;
        it->second = sub;
        RemoveChild(earlier);
        BkRefCounted::Release(earlier);
    }
    // All sub-objects are restarted, not only the new one, so that they and this object start
    // their default animations together.
    for (auto& [id, object] : m_subObjects)
        object->StartDefaultAnimations();
    StartDefaultAnimation();
    return 1;
}

BkInt32 W3dAnimObject::AttachAllSubParts()
{
    if (m_subObjectsAttached)
        return 1;
    // All or nothing: a switch failing halfway takes back what it attached.
    for (auto& [id, entry] : m_subPartTable)
        if (!AttachSubPart(id)) {
            ReleaseSubObjects();
            return 0;
        }
    // Set only when every entry is hung; an empty table passes too. Until then GetSubObject does
    // not look at the sub-objects.
    m_subObjectsAttached = 1;
    return 1;
}

BkInt32 W3dAnimObject::SetHiRes(BkInt32 flag)
{
    RdSkeletonInstance* instance = GetSkeletonInstance();
    if (flag) {
        if (!AttachAllSubParts())
            return 0;
        return instance ? instance->ForceHighResolution(1) : 0;
    }
    if (m_subObjectsAttached) {
        for (auto& [id, entry] : m_subPartTable) {
            auto it = m_subObjects.find(id);
            if (it == m_subObjects.end())
                return 0;
            W3dAnimObject* sub = it->second;
            m_subObjects.erase(it);
            RemoveChild(sub);
            BkRefCounted::Release(sub);
        }
        m_subObjectsAttached = 0;
    }
    if (instance)
        instance->ForceHighResolution(0);
    return 1;
}

void W3dAnimObject::ReleaseSubObjects()
{
    // Swapped out so that m_subObjects is already empty while the children leave. RemoveChild ends
    // the child's place here, and Release gives back the reference taken in AttachSubPart.
    std::map<BkInt32, W3dAnimObject*> subObjects;
    subObjects.swap(m_subObjects);
    for (auto& [id, sub] : subObjects) {
        RemoveChild(sub);
        BkRefCounted::Release(sub);
    }
    m_subObjectsAttached = 0;
}

void W3dAnimObject::CopyPoseToSubObjects()
{
    std::vector<kit::Key> keys;
    for (auto& [id, sub] : m_subObjects) {
        auto entry = m_subPartTable.find(id);
        if (entry == m_subPartTable.end())
            continue;
        // One buffer serves all the entries: GetPose fills it with the body part's keys, and the
        // sub-object takes them as an override of the same body part.
        m_controller->GetPose(entry->second.bodyPart, keys);
        sub->GetAnimController()->SetPoseOverride(entry->second.bodyPart, keys);
    }
}

void W3dAnimObject::StartDefaultAnimation()
{
    if (!m_defaultAnimation.empty())
        m_controller->StartAnim(m_defaultAnimation, RD_BODY_PART_ALL, 0.0f);
}

void W3dAnimObject::StartDefaultAnimations()
{
    for (auto& [id, sub] : m_subObjects)
        sub->StartDefaultAnimations();
    StartDefaultAnimation();
}

// Loading helpers shared with the loader and the copy.

void W3dAnimDropExportedBoneFrames(kit::Clump* clump)
{
    kit::Frame* top = clump ? clump->GetFrame() : nullptr;
    if (!top)
        return;
    // Collected first and destroyed afterwards, because destroying a child during the walk would
    // lose the link to its next sibling. A child frame with no children is kept.
    std::vector<kit::Frame*> dropped;
    for (kit::Frame* child = top->FirstChild(); child; child = child->NextSibling())
        if (child->FirstChild())
            dropped.push_back(child);
    for (kit::Frame* frame : dropped)
        frame->DestroyHierarchy();
}

void W3dAnimObject::AdoptModelClump(kit::Clump* clump)
{
    for (int i = 0; i < clump->AtomicCount(); ++i) {
        kit::Atomic* atomic = clump->GetAtomic(i);
        // Only the collision bit is cleared, so collision tests pass over the drawn model, and the
        // object's own collision volumes serve instead.
        atomic->SetFlags(atomic->GetFlags() & ~kit::AtomicCollisionTest);
    }
    W3dSetClumpOwner(clump, this);
    W3dAnimDropExportedBoneFrames(clump);
}

void W3dAnimObject::KeepSmallerSphere(kit::Clump* clump)
{
    // Starts at the same radius as an object without a model: the first clump, say of radius 90,
    // replaces 200000, a later one of 95 does not. A sphere left at this preset changes nothing.
    kit::Sphere sphere{{0.0f, 0.0f, 0.0f}, kInitialRadius};
    W3dComputeClumpBoundingSphere(clump, &sphere);
    if (sphere.radius < m_sphere.radius)
        m_sphere = sphere;
}

bool W3dAnimObject::AttachInstance(RdSkeletonInstance* instance)
{
    kit::Frame* anchor = instance ? instance->GetAnchorFrame() : nullptr;
    // The manager gets the model only once the anchor hangs under the object's frame, so a false
    // answer leaves the object without a model. The caller keeps its own reference either way.
    if (!anchor || !m_frame || !m_frame->AddChild(anchor))
        return false;
    m_controller->GetManager()->SetModel(instance);
    return true;
}

// Copies.

BkInt32 W3dAnimObject::CloneInto(BkRoot* target)
{
    auto* object = BkCast<W3dAnimObject>(target);
    RdSkeletonInstance* source = GetSkeletonInstance();
    if (!object || object == this || !source || !source->GetSkeleton() || object->GetSkeletonInstance())
        return 0;
    object->m_sphere = m_sphere;

    // The skeleton is looked up by name; when the library does not give one, the copy shares the
    // source's.
    auto* skeleton = BkCast<RdSkeleton>(RdSkeletonLibrary::Instance()->Acquire(source->GetSkeleton()->m_name));
    auto* instance = new RdSkeletonInstance(skeleton ? skeleton : source->GetSkeleton());
    BkRefCounted::AddRef(instance);
    for (RdLevelOfDetail* level : source->GetLevels()) {
        auto* model = BkCast<RdClump>(RdModelLibrary::Instance()->Acquire(level->m_name));
        kit::Clump* clump = model && model->GetClump() ? instance->AddLevelOfDetail(model->GetClump(), level->m_name)
                                                       : nullptr;
        if (!clump) {
            BkRefCounted::Release(instance);
            return 0;
        }
        W3dSetClumpOwner(clump, object);
        W3dAnimDropExportedBoneFrames(clump);
    }
    // Comes after all levels are in, since it assigns and sorts them together. The thresholds
    // follow from the range alone: 10 gives 10, 30, 75, 155.
    instance->SetLevelOfDetailRange(source->GetRange());
    if (!object->AttachInstance(instance)) {
        BkRefCounted::Release(instance);
        return 0;
    }
    // From here the manager's reference keeps the instance alive; the pointer is still used below
    // for the high-resolution clump.
    BkRefCounted::Release(instance);
    object->m_controller->OnModelAttached();

    // The copy's collision atomics, out of a clump of its own.
    object->m_spheres = m_spheres;
    object->m_volumeNames = m_volumeNames;
    if (kit::Clump* clump = kit::Clump::Create()) {
        clump->SetFrame(kit::Frame::Create());
        for (kit::Atomic* atomic : m_collisionAtomics)
            if (kit::Atomic* copy = atomic->Clone()) {
                clump->AddAtomic(copy);
                object->m_collisionAtomics.push_back(copy);
            }
        W3dSetClumpOwner(clump, object);
        object->m_collisionClump = clump;
    }
    // Needs the spheres, names and atomics in place. The spheres were copied with the source's
    // bone frames, and this puts them on the copy's own.
    object->AttachVolumesToBones();
    object->m_treeElements = m_treeElements;
    object->m_treeChildren = m_treeChildren;
    if (!object->m_treeElements.empty())
        object->BuildCollisionSet();
    object->GetCollisionSet().SetLowResolutionClump(object->m_collisionClump);

    // Only the table is copied, not the sub-objects, so the copy loads and hangs its own the first
    // time it is switched to high resolution.
    object->m_subPartTable = m_subPartTable;
    object->m_subObjectsAttached = 0;
    if (kit::Clump* high = source->GetHighResolutionClump())
        if (kit::Clump* copy = instance->SetHighResolutionClump(high))
            W3dSetClumpOwner(copy, object);
    // The copy is no sub-part until AttachSubPart hangs it and gives it an id.
    object->m_subPartId = 0;
    // Kept so that every copy of a sub-object starts its default animation.
    object->m_defaultAnimation = m_defaultAnimation;
    return 1;
}
