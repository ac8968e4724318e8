// Collision sets: the tree of collision volumes that every scene node embeds,
// the frames that line-of-sight tests aim at, and an optional low-resolution
// collision clump. A volume is a sphere placed by a kit frame (kind 1) or a
// kit atomic (kind 2); the tree is also kept by depth ("levels"), which is how
// the set tests walk it.
//
// This file holds the set and its volumes; the queries that test them against
// each other and against the scene's world live with the collision queries.
#pragma once

#include "bktypes.h"
#include "kit/types.h"

#include <vector>

namespace kit {
class Atomic;
class Clump;
class Frame;
}  // namespace kit

class W3dNode;
class WCollisionSet;

class WCollisionVolume {
public:
    enum : BkInt32 { KindSphere = 1, KindAtomic = 2 };

    // A sphere volume placed by `frame`.
    WCollisionVolume(kit::Frame* frame, const kit::Sphere& sphere);
    // An atomic volume: placed by the atomic's frame, as the kit places the
    // atomic's triangles (an atomic without a frame sits in world space).
    explicit WCollisionVolume(kit::Atomic* atomic);
    // Destroys the children first; each volume unlinks itself from its parent.
    ~WCollisionVolume();
    WCollisionVolume(const WCollisionVolume&) = delete;
    WCollisionVolume& operator=(const WCollisionVolume&) = delete;

    // Appends `child`: the child's whole subtree takes this volume's set and
    // the depths of its place, and the set rebuilds its levels, so volumes
    // added after SetRootVolume are tested too. A child that was in another
    // tree (under a parent, or a set's root) leaves it and that set rebuilds
    // its levels; this volume or one of its ancestors is refused with a line.
    void AddChild(WCollisionVolume* child);
    // Leaves the parent's children (nothing without a parent); the volume and
    // its subtree leave the set and its levels too.
    void Unlink();
    // Recomputes and answers the world sphere: the local sphere (kind 2: the
    // atomic's bounding sphere) placed by the frame's world matrix, its radius
    // scaled by the length of the matrix's right vector.
    const kit::Sphere& GetWorldSphere();
    // The model-space sphere: the local sphere, or the atomic's bounding sphere.
    kit::Sphere GetLocalSphere() const;

    kit::Frame* m_frame = nullptr;
    kit::Atomic* m_atomic = nullptr;
    kit::Sphere m_localSphere;
    kit::Sphere m_worldSphere;
    BkInt32 m_kind = KindSphere;
    std::vector<WCollisionVolume*> m_children;
    WCollisionVolume* m_parent = nullptr;
    BkInt32 m_depth = 0;
    WCollisionSet* m_set = nullptr;

private:
    friend class WCollisionSet;
    // This volume and its subtree: the set and the depths from `depth`.
    void Adopt(WCollisionSet* set, BkInt32 depth);
    // Off the parent's children, set and levels untouched.
    void LeaveParent();
    // Leaves the tree it is in (its parent, or the set it is the root of),
    // without a set from then on; that set rebuilds its levels.
    void Detach();
};

class WCollisionSet {
public:
    explicit WCollisionSet(W3dNode* owner);
    ~WCollisionSet();
    WCollisionSet(const WCollisionSet&) = delete;
    WCollisionSet& operator=(const WCollisionSet&) = delete;

    // Empties the visibility frames, forgets the low-resolution clump (it is
    // not destroyed), zeroes the two frame words and destroys the volumes.
    void Clear();
    void AddVisibilityFrame(kit::Frame* frame);
    // Destroys the old tree, takes ownership of `root` (null: no volumes) and
    // rebuilds the levels. A root taken from inside the old tree (a subtree)
    // leaves it first and survives it.
    void SetRootVolume(WCollisionVolume* root);
    // Stores the switch; the atomics of the low-resolution clump get their
    // kit collision-test flag set (1) or cleared (0).
    void SetEnabled(BkInt32 enabled);
    BkInt32 IsEnabled() const { return m_enabled; }
    // The volumes of one depth, or null when the set has no such level.
    const std::vector<WCollisionVolume*>* GetLevel(BkInt32 index) const;
    BkInt32 GetLevelCount() const { return BkInt32(m_levels.size()); }
    // The volume of `atomic` in the tree (depth first from the root), or null.
    WCollisionVolume* FindVolumeOfAtomic(const kit::Atomic* atomic) const;
    // Debug view: the low-resolution clump rendered, then the volumes of
    // levels 0, 1 and 2 as boxes around their local spheres in red, yellow and
    // white.
    void DrawVolumes();

    W3dNode* GetOwner() const { return m_owner; }
    WCollisionVolume* GetRootVolume() const { return m_root; }
    const std::vector<kit::Frame*>& GetVisibilityFrames() const { return m_visibilityFrames; }
    kit::Clump* GetLowResolutionClump() const { return m_lowResolutionClump; }
    // Set by the set's owner, which keeps owning the clump.
    void SetLowResolutionClump(kit::Clump* clump) { m_lowResolutionClump = clump; }

    // Two frame words, set to the owner's frame by its collision set-up.
    kit::Frame* m_frames[2] = {nullptr, nullptr};

private:
    friend class WCollisionVolume;
    // The levels again from the tree (depths as the volumes hold them).
    void RebuildLevels();

    std::vector<std::vector<WCollisionVolume*>> m_levels;
    W3dNode* m_owner;
    WCollisionVolume* m_root = nullptr;
    std::vector<kit::Frame*> m_visibilityFrames;
    kit::Clump* m_lowResolutionClump = nullptr;
    BkInt32 m_enabled = 1;
};
