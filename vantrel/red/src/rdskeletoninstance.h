// The drawable, skinned model of one animated object: a skeleton, clones of
// model clumps of decreasing detail with their distance thresholds (levels of
// detail), an optional high-resolution clump, the current clump whose skin
// carries the bone frames, and the key block of interpolated bone keys that
// the mixer writes and the kit's skin turns into bone matrices. Every clump's
// frame hangs under the instance's anchor frame, which the owner hangs under
// its own. After each draw the instance picks the level for the next frame
// from the distance of the renderer's current camera.
//
// Bone frames are made only for the bones something hangs on (FindBoneFrame)
// and move from one clump's skin to the next when the level changes, so what
// hangs on them follows without being touched.
#pragma once

#include "bkroot.h"

#include <vector>

namespace kit {
class Atomic;
class Clump;
class Frame;
class KeyBlock;
class Skin;
class World;
struct Key;
}  // namespace kit
class RdBoneProfile;
class RdSkeleton;

// One level of detail: its name (the model's ID in the model library), its
// clump (owned) and its distance threshold.
class RdLevelOfDetail : public BkRoot {
public:
    RdLevelOfDetail(const BkString& name, kit::Clump* clump);
    // Detaches the clump's frame from its parent and destroys the clump.
    ~RdLevelOfDetail() override;

    kit::Clump* GetClump() const { return m_clump; }
    float GetThreshold() const { return m_threshold; }
    void SetThreshold(float threshold) { m_threshold = threshold; }

private:
    kit::Clump* m_clump;
    float m_threshold = 0.0f;
};

class RdSkeletonInstance : public BkRoot {
public:
    // Takes one reference on the skeleton; makes the anchor frame.
    explicit RdSkeletonInstance(RdSkeleton* skeleton);
    // Unbinds the skins, destroys the key block, releases the levels (their
    // clumps go), destroys the high-resolution clump, releases the skeleton
    // and destroys the anchor frame (detached first).
    ~RdSkeletonInstance() override;

    // Appends a level holding a clone of the library clump (out of any kit
    // world), its frame under the anchor; the clone's skinned atomics are
    // bound to the key block. The first clone with a skin becomes the
    // current clump and sets the bone count and the key block. The clone, or
    // null when it cannot be made or its skin has another bone count than
    // the instance's (refused with one line).
    kit::Clump* AddLevelOfDetail(kit::Clump* libraryClump, const BkString& name);
    // The high-resolution clump made from the library clump the same way;
    // when one is set already it is returned unchanged; null leaves none.
    kit::Clump* SetHighResolutionClump(kit::Clump* libraryClump);
    kit::Clump* GetHighResolutionClump() const { return m_highResolution; }
    // Stores d and assigns the thresholds d, 3d, 7.5d, 15.5d, ... to the
    // levels from the most detailed (most triangles) down, then sorts them by
    // ascending threshold. A range of 0 or below leaves the thresholds.
    void SetLevelOfDetailRange(float d);
    // 0: automatic choice again; otherwise the high-resolution clump is drawn
    // (0 when there is none, nothing changed). The choice is made at once.
    BkInt32 ForceHighResolution(BkInt32 flag);
    // Draws the current clump's atomics (1, or 0 when the kit fails; 1 with
    // no current clump), then picks the level for the next frame.
    BkInt32 Render();
    // Picks the clump to draw from the distance between the anchor and the
    // renderer's current camera (nothing without a camera), or the forced
    // high-resolution clump, and moves the bone frames to it.
    void SelectLevelOfDetail();
    // The same for a distance given by the caller.
    void SelectLevelOfDetailAt(float distance);
    // Adds every level's clump, then the high-resolution clump, to the world
    // (removes them); 0 for a null world or at the first failure.
    BkInt32 AddToWorld(kit::World* world);
    BkInt32 RemoveFromWorld(kit::World* world);
    // The frame of the bone (by bone id) in the current skin, made on first
    // request under the current clump's frame at the bone's placement in the
    // skin of the current pose (where the skin's update keeps it); null for
    // a bone the skeleton or the skin lacks.
    kit::Frame* FindBoneFrame(BkInt32 boneId);
    // The same without making a missing frame.
    kit::Frame* GetBoneFrame(BkInt32 boneId) const;

    // Binds every skinned atomic of a clump of the caller's to the key block
    // (unbinds with null), so that it takes the instance's pose.
    BkInt32 BindClump(kit::Clump* clump);
    void UnbindClump(kit::Clump* clump);
    // The rotation of a pose key, as stored (conjugate convention of the kit).
    bool GetPoseRotation(BkInt32 boneIndex, float out[4]) const;

    kit::Frame* GetAnchorFrame() const { return m_anchor; }
    kit::Clump* GetCurrentClump() const { return m_current; }
    // The skin that holds the bone frames: the current clump's, or, while a
    // level without a skin is drawn, that of the last skinned one.
    kit::Skin* GetCurrentSkin() const { return m_currentSkin; }
    RdSkeleton* GetSkeleton() const { return m_skeleton; }
    kit::KeyBlock* GetKeyBlock() const { return m_keyBlock; }
    BkInt32 GetBoneCount() const { return m_boneCount; }
    float GetRange() const { return m_range; }
    BkInt32 IsForced() const { return m_forced; }
    const std::vector<RdLevelOfDetail*>& GetLevels() const { return m_levels; }

private:
    // The library clump's copy hung under the anchor; null (one line) for a
    // skin of another bone count than the instance's.
    kit::Clump* CloneForInstance(kit::Clump* libraryClump, const BkString& name);
    void Adopt(kit::Clump* clump);
    void SwitchTo(kit::Clump* clump);

    std::vector<RdLevelOfDetail*> m_levels;  // one reference each
    kit::Clump* m_highResolution = nullptr;   // owned
    BkInt32 m_forced = 0;
    kit::Frame* m_anchor = nullptr;
    kit::Clump* m_current = nullptr;
    kit::Skin* m_currentSkin = nullptr;
    RdSkeleton* m_skeleton = nullptr;  // one reference
    kit::KeyBlock* m_keyBlock = nullptr;
    BkInt32 m_boneCount = -1;
    float m_range = 0.0f;
};

// Helpers over kit frames, skins and key blocks shared by the animation code.
// The skin of the clump's first atomic that has one, or null.
kit::Skin* RdGetClumpSkin(kit::Clump* clump);
// The first skinned atomic of the clump, or null.
kit::Atomic* RdGetClumpSkinnedAtomic(kit::Clump* clump);
// The parent bone index by the skin's hierarchy flags; bone 0 (and an index
// out of range) gives 0.
BkInt32 RdGetParentBoneIndex(kit::Skin* skin, BkInt32 boneIndex);
// A chain of new frames, one per bone of the profile's list, each the child
// of the previous one; the first frame (null for an empty profile), the last
// one in `last`.
kit::Frame* RdMakeFrameChain(RdBoneProfile* profile, kit::Frame** last);
// The frame's local matrix from the key: the key's rotation (conjugate
// convention), then its translation.
void RdSetFrameFromKey(kit::Frame* frame, const kit::Key& key);
// The k-th frame of the chain (each the first child of the previous one)
// gets the pose key of the profile's k-th bone.
void RdApplyKeysToChain(kit::KeyBlock* block, RdBoneProfile* profile, kit::Frame* first);
// The reverse, rotations only: each chain frame's rotation becomes its
// bone's pose key rotation.
void RdReadChainIntoKeys(kit::KeyBlock* block, RdBoneProfile* profile, kit::Frame* first);
// A new block of the same bone count with copies of the pose keys.
kit::KeyBlock* RdCloneKeyBlock(kit::KeyBlock* block);
// Every pose key back to rotation (0, 0, 0, -1), translation 0.
void RdResetKeyBlock(kit::KeyBlock* block);
// The frame of the n-th atomic of the clump (n from 1), or null.
kit::Frame* RdGetAtomicFrameByNumber(kit::Clump* clump, BkInt32 n);
// The number of frames below the clump's frame, at every depth.
BkInt32 RdCountDescendantFrames(kit::Clump* clump);
// The frame's first child, or null.
kit::Frame* RdFrameGetFirstChild(kit::Frame* frame);
