// Animated scene objects: the scene node of every skinned, animated model
// (characters, the creature, animated props). Its drawing is a model
// instance with levels of detail, its pose comes from its animation
// controller, and it carries other nodes hung on bones (a weapon in the hand)
// and other animated objects hung on sub-parts (a detailed head on a body).
// It is a resource, type tag "PRS", loaded from the chunked file that
// docs/animation.md describes (w3danimobjectfile.cpp), with its collision
// volumes bone by bone.
//
// Until a model is loaded or cloned in, the per-frame operations and the
// traversals do nothing and the bone operations answer null or 0.
#pragma once

#include "w3dnode.h"

#include "kit/types.h"

#include <map>
#include <unordered_map>
#include <vector>

namespace kit {
class Atomic;
class Clump;
class Frame;
}  // namespace kit
class RdAnimController;
class RdSkeletonInstance;

// The interface of animated objects (no fields, no class record of its own).
class W3dAnimInterface : public W3dNode {
public:
    virtual RdAnimController* GetAnimController() = 0;
    // Hangs the fully loaded resource on the bone: the node, or null.
    virtual W3dNode* AttachObjectToBone(const char* resourceId, BkInt32 boneId) = 0;
    // Hangs the node on the bone's frame as a child (one reference taken): the
    // node, or null for a null node, no model or an unknown bone.
    virtual W3dNode* AttachNodeToBone(W3dNode* node, BkInt32 boneId) = 0;
    // 1 when the node was attached to a bone and is now detached.
    virtual BkInt32 DetachObject(W3dNode* node) = 0;
    virtual W3dNode* GetObjectAtBone(BkInt32 boneId) = 0;
    // While set, every atomic's bounding-sphere radius is the given one after
    // each Update (skinned vertices leave their rest-pose sphere). Both 1.
    virtual BkInt32 SetForcedBoundingRadius(float radius) = 0;
    virtual BkInt32 ClearForcedBoundingRadius() = 0;
};

class W3dAnimObject : public W3dAnimInterface {
    BK_DECLARE_CLASS(W3dAnimObject)
public:
    // A collision sphere, its centre in the frame of its bone.
    struct CollisionSphere {
        kit::V3d centre{0.0f, 0.0f, 0.0f};
        float radius = 0.0f;
        kit::Frame* frame = nullptr;
    };
    // One row of the sub-part table: which resource hangs on which bone and
    // follows which body part of this object's pose.
    struct SubPartEntry {
        BkString resourceId;
        BkInt32 boneId = 0;
        BkInt32 bodyPart = 0;
    };

    // How far above the object's origin the reference frame stands.
    static constexpr float kReferenceHeight = 145.0f;
    // The radius before any model: the first model's sphere always replaces it.
    static constexpr float kInitialRadius = 200000.0f;

    // Constructed and initialised, as the "PRS" factory makes it; null when
    // that fails.
    static W3dAnimObject* Create();
    W3dAnimObject();
    // Releases the bone attachments and children, empties the collision set,
    // destroys the collision clump, the controller (and with it the model),
    // the reference frame and the object's frame.
    ~W3dAnimObject() override;

    // The target (a fresh object) gets its own model instance made from the
    // libraries, the collision volumes, the sub-part table and the
    // high-resolution model; not the bone attachments, sub-objects, default
    // animation or forced radius. 0 when a level's model is missing.
    BkInt32 CloneInto(BkRoot* target) override;
    // Reads the PRS file (w3danimobjectfile.cpp): 1, or 0 for a file the
    // object cannot be made from (no models, a missing model).
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkString GetTypeTag() const override { return "PRS"; }

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override { return m_frame; }
    kit::Frame* GetReferenceFrame() override { return m_referenceFrame; }
    // The clump of every level of detail, in level order.
    BkInt32 ForAllClumps(W3dNodeClumpCallback callback, void* data) override;
    // The atomics of the current clump.
    BkInt32 ForAllAtomics(W3dNodeAtomicCallback callback, void* data) override;
    // The current clump's frame, its descendants, then the bone frames of the
    // skins of its atomics with theirs (see the .cpp).
    BkInt32 ForAllFrames(W3dNodeFrameCallback callback, void* data) override;
    void Update() override;
    void PreRender() override;
    void Render() override;
    void AddToWorld() override;
    void RemoveFromWorld() override;

    RdAnimController* GetAnimController() override { return m_controller; }
    W3dNode* AttachObjectToBone(const char* resourceId, BkInt32 boneId) override;
    W3dNode* AttachNodeToBone(W3dNode* node, BkInt32 boneId) override;
    BkInt32 DetachObject(W3dNode* node) override;
    W3dNode* GetObjectAtBone(BkInt32 boneId) override;
    BkInt32 SetForcedBoundingRadius(float radius) override;
    BkInt32 ClearForcedBoundingRadius() override;

    // This object when its own sub-part id is `subPart`; else, while the
    // sub-objects are attached, the one of that id, searched through the
    // sub-objects of sub-objects in ascending order; null when none.
    W3dAnimObject* GetSubObject(BkInt32 subPart);
    // Flag non-zero: attaches the sub-objects (once) and forces the
    // high-resolution model (its result). Flag 0: detaches them and returns
    // to the automatic level of detail (1; 0 when a table entry has no
    // sub-object).
    BkInt32 SetHiRes(BkInt32 flag);
    // Hangs the sub-object of the table entry on its bone: 1, or 0 when the
    // entry, the resource or the bone is missing.
    BkInt32 AttachSubPart(BkInt32 subPart);
    // Every table entry in ascending order, once: 1, or 0 at the first
    // failure.
    BkInt32 AttachAllSubParts();
    // Each sub-object's controller gets this object's pose of the body part
    // of its table entry as its pose override.
    void CopyPoseToSubObjects();
    // The default animation on the whole body (none when the name is empty).
    void StartDefaultAnimation();
    // The same on every sub-object (theirs first), then on this object.
    void StartDefaultAnimations();

    RdSkeletonInstance* GetSkeletonInstance() const;
    kit::Clump* GetCollisionClump() const { return m_collisionClump; }
    const std::map<BkInt32, SubPartEntry>& GetSubPartTable() const { return m_subPartTable; }
    const std::map<BkInt32, W3dAnimObject*>& GetSubObjects() const { return m_subObjects; }
    BkInt32 AreSubObjectsAttached() const { return m_subObjectsAttached; }
    BkInt32 GetSubPartId() const { return m_subPartId; }
    const BkString& GetDefaultAnimation() const { return m_defaultAnimation; }
    const std::vector<CollisionSphere>& GetCollisionSpheres() const { return m_spheres; }
    const std::vector<kit::Atomic*>& GetCollisionAtomics() const { return m_collisionAtomics; }
    const std::vector<BkString>& GetVolumeNames() const { return m_volumeNames; }
    // The volume tree as read: element and child count per node, breadth first.
    const std::vector<BkUInt8>& GetTreeElements() const { return m_treeElements; }
    const std::vector<BkUInt8>& GetTreeChildCounts() const { return m_treeChildren; }
    BkInt32 HasForcedRadius() const { return m_forcedRadiusSet; }
    float GetForcedRadius() const { return m_forcedRadius; }

protected:
    // A child that leaves this object leaves the bone map with it.
    void ChildLeft(W3dNode* child) override;

private:
    friend class W3dAnimObjectLoader;

    // Hangs the instance under the object's frame and gives it to the
    // manager; false when the frame cannot take it.
    bool AttachInstance(RdSkeletonInstance* instance);
    // The collision atomics and spheres placed on their bones' frames.
    void AttachVolumesToBones();
    // Rebuilds the collision set from the volume tree; false (the set left
    // as it was) for a tree that does not describe the volumes.
    bool BuildCollisionSet();
    // Ends the attachment of every sub-object.
    void ReleaseSubObjects();
    // Takes the library clump's copy as a level or high-resolution clump:
    // owner, collision flag, exported bone frames dropped.
    void AdoptModelClump(kit::Clump* clump);
    // The sphere replaces the object's when it is smaller.
    void KeepSmallerSphere(kit::Clump* clump);
    void ApplyForcedRadius();
    // The pose of this frame from the controller onto the bones (and with
    // them the collision volumes hung on them).
    void Pose();
    // Whether collision queries meet this object's volumes.
    bool Collides();

    kit::Frame* m_frame = nullptr;
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, kInitialRadius};
    RdAnimController* m_controller = nullptr;  // owned
    std::unordered_map<BkInt32, W3dNode*> m_boneAttachments;  // one reference each
    kit::Frame* m_referenceFrame = nullptr;
    kit::Clump* m_collisionClump = nullptr;  // owned
    std::map<BkInt32, SubPartEntry> m_subPartTable;
    std::map<BkInt32, W3dAnimObject*> m_subObjects;  // one reference each
    BkInt32 m_subObjectsAttached = 0;
    BkInt32 m_subPartId = 0;
    BkString m_defaultAnimation;
    std::vector<CollisionSphere> m_spheres;
    std::vector<kit::Atomic*> m_collisionAtomics;
    std::vector<BkString> m_volumeNames;
    std::vector<BkUInt8> m_treeElements;
    std::vector<BkUInt8> m_treeChildren;
    BkInt32 m_forcedRadiusSet = 0;
    float m_forcedRadius = 0.0f;
    // The game time of the last pose, and whether a pre-render posed the
    // object since its last Update (it was drawn in the last frame).
    BkInt64 m_posedAt = -1;
    BkInt32 m_posedSinceUpdate = 0;
};

// Drops the frames a model exported for its bones: every direct child frame
// of the clump's frame that has children of its own is detached and
// destroyed (bone frames are made on demand).
void W3dAnimDropExportedBoneFrames(kit::Clump* clump);
