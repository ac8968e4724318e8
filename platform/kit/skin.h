// Skins: geometry whose vertices follow the bones of a skeleton.
//
// The skin plug-in (attached with AttachPlugin(PluginSet::Skin)) keeps two
// things. On a geometry, the skin's description, shared by every atomic of
// that geometry and streamed with it: the bones in depth-first order (each
// with its bone-to-skin matrix, tag, index and hierarchy flags) and, per
// vertex, up to four bone indices with their weights. On an atomic, the skin
// as that atomic uses it (AtomicGetSkin): one settable frame per bone, the key
// block it is bound to, and its skinning matrices.
//
// Bones. A bone's bone-to-skin matrix is its placement in the skin's (the
// geometry's model) space at the bind pose. Its index names its key in a key
// block (the pose keys are in bone index order); the indices of a skin are
// 0..n-1, each once. The hierarchy flags give the parents: walking the bones
// in order, the running parent starts at bone 0; a bone with the push flag (2)
// pushes the running parent before it, a bone with the pop flag (1) pops it
// after itself (an empty stack gives bone 0), and any other bone becomes the
// running parent; each bone's parent is the running parent before it. Bone 0
// is the root.
//
// Posing. A bone's placement is its key's matrix (MatrixSetFromKey) times its
// parent's placement (the root's parent is the skin's space). A vertex is
// drawn at the sum over its bones of weight x (its bind position x inverse
// bone-to-skin x the bone's placement); normals likewise without translation.
// Unbound, the skin shows its bind pose.
#pragma once

#include "kit/keyblock.h"
#include "kit/matrix.h"

#include <cstdint>

namespace kit {

class Atomic;
class Frame;
class Geometry;

// Plug-in IDs of the kit's own plug-ins (the sub-chunk types of their data).
constexpr uint32_t kPluginIdSkin = 0x116;

enum : uint32_t {
    SkinBonePopParent = 0x1,
    SkinBonePushParent = 0x2,
};

struct SkinBone {
    Matrix boneToSkin = MatrixIdentityValue();
    uint32_t tag = 0;
    int32_t index = 0;
    uint32_t flags = 0;
};

// Bone influences of one vertex: weights for four bone indices (unused ones
// weigh 0).
struct SkinWeights {
    uint8_t bones[4] = {0, 0, 0, 0};
    float weights[4] = {1, 0, 0, 0};
};

// The skin's description, shared by reference among atomics (kit-internal
// layout; read it through Skin).
struct SkinData;

class Skin {
public:
    int BoneCount() const;
    const SkinBone& Bone(int bone) const;
    // The parent by the hierarchy flags; -1 for bone 0 and bones out of range.
    int ParentBone(int bone) const;
    // The frame that follows the bone (set by the caller; null when none).
    // The skin update sets its modelling matrix to the bone's placement in
    // the skin's space, so it belongs under the atomic's frame.
    Frame* GetBoneFrame(int bone) const;
    bool SetBoneFrame(int bone, Frame* frame);
    KeyBlock* GetKeyBlock() const { return m_binding.block; }
    int VertexCount() const;
    const SkinWeights* Weights() const;  // VertexCount entries

    // Bones' placements and skinning matrices of the current pose (of the
    // bound key block, or the bind pose): placements[i] of bone i in the
    // skin's space, skinning[i] = inverse bone-to-skin x placements[i]. Either
    // may be null; each has BoneCount entries.
    void ComputePose(Matrix* placements, Matrix* skinning) const;
    // The skinning matrices of the bound key block's pose, computed now into
    // the skin's own storage (valid until the next call); null when unbound
    // (the bind pose needs none).
    const Matrix* CurrentSkinning();

    // Kit-internal.
    SkinData* Data() const { return m_data; }
    bool Sync(SkinData* data);
    void Release();

private:
    friend bool SkinBind(Atomic* atomic, KeyBlock* block);
    friend void SkinUnbind(Atomic* atomic);
    friend bool SkinUpdateMatrices(Atomic* atomic);
// How many skin updates have run since start-up (for tests and benches that
// count the work of a frame).
uint64_t SkinUpdateCount();

    SkinData* m_data = nullptr;
    Frame** m_frames = nullptr;
    Matrix* m_pose = nullptr;      // scratch placements of ComputePose
    Matrix* m_skinning = nullptr;  // CurrentSkinning
    int m_frameCount = 0;
    KeyBlockBinding m_binding;
};

// Gives a geometry a skin: `bones` in depth-first order, `weights` one entry
// per vertex. Weights are made to add up to 1 (a vertex whose weights are all
// 0 follows its first bone; weights within 1e-6 of adding up to 1 are kept as
// they are, so a skin read back is the skin written). Refused with one line for a bone count outside
// 1..255, indices that are not 0..n-1 each once, unknown hierarchy flags, a
// bone-to-skin matrix that cannot be inverted, a vertex naming a bone the
// skin does not have, or a weight that is negative or not finite. The skin
// plug-in must be attached.
bool GeometrySetSkin(Geometry* geometry, int boneCount, const SkinBone* bones, const SkinWeights* weights);
bool GeometryHasSkin(const Geometry* geometry);
// The geometry's skin weights (one per vertex), null without skin; and what
// identifies its current skin description (changes when the skin is set).
const SkinWeights* GeometrySkinWeights(const Geometry* geometry);
const void* GeometrySkinIdentity(const Geometry* geometry);

// The atomic's skin, made on first use; null when its geometry has no skin
// (or the plug-in is not attached).
Skin* AtomicGetSkin(Atomic* atomic);
// Binds the atomic's skin to a key block (refused with one line when their
// bone counts differ); null unbinds. A key block destroyed while bound
// unbinds its skins.
bool SkinBind(Atomic* atomic, KeyBlock* block);
void SkinUnbind(Atomic* atomic);
// The skin update: the bound key block's matrices and the bone frames are set
// from the pose keys (see above). False for an atomic without skin.
bool SkinUpdateMatrices(Atomic* atomic);
// How many skin updates have run since start-up (for tests and benches that
// count the work of a frame).
uint64_t SkinUpdateCount();

// Skins `count` vertices with skinning matrices (ComputePose): out may equal
// in; normals may be null.
void SkinVertices(const SkinWeights* weights, const Matrix* skinning, int boneCount, const V3d* positions,
                  const V3d* normals, V3d* outPositions, V3d* outNormals, int count);

// Registers the skin plug-in (geometry and atomic); false when refused.
bool SkinPluginAttach();

}  // namespace kit
