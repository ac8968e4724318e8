/*
 * Attaches skins to geometries and poses them per atomic. GeometrySetSkin or the stream reader
 * fills a SkinData, Complete checks it and derives the rest, and the geometry's plug-in slot then
 * holds it, counted by reference and shared with copies and atomics. An atomic's own Skin, made by
 * AtomicGetSkin and kept in step by Sync, adds the key block binding, the bone frames and room for
 * poses. ComputePose turns keys into bone placements and skinning matrices, which SkinVertices
 * blends per vertex. SkinPluginAttach has to run first, since every slot is reached through the
 * offsets it registers.
 */
#include "kit/skin.h"

#include "kit/atomic.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/memory.h"
#include "kit/plugin.h"
#include "kit/skinanim.h"
#include "kit/stream.h"

#include <cmath>
#include <cstring>
#include <new>

namespace kit {

// The head of one memory block that also holds the four arrays. The count starts at 1 for the
// creator, whose reference passes to the geometry's slot. Once Complete has accepted it the
// content stays as it is; a new skin is a new SkinData.
struct SkinData {
    int refs = 1;
    int boneCount = 0;
    int vertexCount = 0;
    SkinBone* bones = nullptr;
    Matrix* skinToBone = nullptr;  // inverse bone-to-skin matrices
    int16_t* parents = nullptr;
    SkinWeights* weights = nullptr;
};

namespace {

constexpr uint64_t kBoneRecordBytes = 60;    // 12 reals, tag, index, flags
constexpr uint64_t kWeightRecordBytes = 20;  // 4 bytes, 4 reals

// Rounds up to a multiple of 16: 20 becomes 32, and 32 stays 32.
size_t Align16(size_t n) { return (n + 15) / 16 * 16; }

// Lays out the head, bones, inverses, parents and weights in one allocation, so a single Free
// releases them. Bones, matrices and weights are constructed here, but the parents hold no values
// until Complete writes them. Null when memory runs out.
SkinData* AllocateData(int bones, int vertices)
{
    const size_t bonesAt = Align16(sizeof(SkinData));
    const size_t inverseAt = Align16(bonesAt + size_t(bones) * sizeof(SkinBone));
    const size_t parentsAt = inverseAt + size_t(bones) * sizeof(Matrix);
    const size_t weightsAt = Align16(parentsAt + size_t(bones) * sizeof(int16_t));
    const size_t total = weightsAt + size_t(vertices) * sizeof(SkinWeights);
    char* m = static_cast<char*>(Malloc(total));
    if (!m)
        return nullptr;
    SkinData* d = new (m) SkinData();
    d->boneCount = bones;
    d->vertexCount = vertices;
    d->bones = reinterpret_cast<SkinBone*>(m + bonesAt);
    d->skinToBone = reinterpret_cast<Matrix*>(m + inverseAt);
    d->parents = reinterpret_cast<int16_t*>(m + parentsAt);
    d->weights = reinterpret_cast<SkinWeights*>(m + weightsAt);
    for (int i = 0; i < bones; ++i) {
        new (&d->bones[i]) SkinBone();
        new (&d->skinToBone[i]) Matrix();
    }
    for (int i = 0; i < vertices; ++i)
        new (&d->weights[i]) SkinWeights();
    return d;
}

// Null is allowed here and in ReleaseData, so callers can pass an empty slot.
void Retain(SkinData* d)
{
    if (d)
        ++d->refs;
}

void ReleaseData(SkinData* d)
{
    if (d && --d->refs == 0) {
        d->~SkinData();
        Free(d);
    }
}

// Checks a description and fills in what follows from it (inverses, parents,
// normalised weights). False and one reported line when it is not a skin.
bool Complete(SkinData* d)
{
    // Both callers limit boneCount to kMaxSkinBones before they come here; this array and the
    // stack below depend on it.
    bool seen[kMaxSkinBones] = {};
    for (int i = 0; i < d->boneCount; ++i) {
        const SkinBone& b = d->bones[i];
        // Passing this test for every bone makes the indices a permutation of 0 to boneCount - 1.
        // ComputePose and SkinUpdateMatrices use them to address a key block of the same bone
        // count without checking again.
        if (b.index < 0 || b.index >= d->boneCount || seen[b.index]) {
            ReportError("skin: bone %d has the index %d (each of 0 to %d once expected)", i, b.index,
                        d->boneCount - 1);
            return false;
        }
        seen[b.index] = true;
        if (b.flags & ~uint32_t(SkinBonePopParent | SkinBonePushParent)) {
            ReportError("skin: bone %d has the hierarchy flags 0x%x", i, b.flags);
            return false;
        }
        Matrix m = b.boneToSkin;
        MatrixUpdate(&m);
        d->bones[i].boneToSkin = m;
        if (!MatrixInvert(&d->skinToBone[i], m)) {
            ReportError("skin: the bone-to-skin matrix of bone %d cannot be inverted", i);
            return false;
        }
    }
    int stack[kMaxSkinBones];
    int depth = 0;
    int running = 0;
    // Rebuilds the tree from its depth-first order. Push saves the current parent for later, pop
    // returns to the last one saved, and otherwise this bone becomes the parent of the next. Flags
    // none, push, pop, none give the parents -1, 0, 1, 0. A parent therefore has a lower number
    // than its child, which ComputePose needs.
    for (int i = 0; i < d->boneCount; ++i) {
        d->parents[i] = int16_t(i == 0 ? -1 : running);
        const uint32_t f = d->bones[i].flags;
        if (f & SkinBonePushParent)
            stack[depth++] = running;
        if (f & SkinBonePopParent)
            running = depth > 0 ? stack[--depth] : 0;
        else
            running = i;
    }
    for (int v = 0; v < d->vertexCount; ++v) {
        SkinWeights& w = d->weights[v];
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) {
            if (!std::isfinite(w.weights[k]) || w.weights[k] < 0.0f) {
                ReportError("skin: vertex %d has the weight %g", v, double(w.weights[k]));
                return false;
            }
            // The bone number matters only where the weight is above zero; unused places may hold
            // anything.
            if (w.weights[k] > 0.0f && w.bones[k] >= d->boneCount) {
                ReportError("skin: vertex %d names bone %d of %d", v, int(w.bones[k]), d->boneCount);
                return false;
            }
            sum += w.weights[k];
        }
        // Weights that are all zero, or whose sum overflows, tie the vertex wholly to its first
        // bone, which is why that bone number is checked even at weight zero.
        if (!(sum > 0.0f) || !std::isfinite(sum)) {
            if (w.bones[0] >= d->boneCount) {
                ReportError("skin: vertex %d names bone %d of %d", v, int(w.bones[0]), d->boneCount);
                return false;
            }
            w.weights[0] = 1.0f;
            w.weights[1] = w.weights[2] = w.weights[3] = 0.0f;
        } else if (std::fabs(sum - 1.0f) > 1e-6f) {
            // Weights 2, 1, 1, 0 become 0.5, 0.25, 0.25, 0. Sums within 1e-6 of 1 are left as they
            // came.
            for (float& x : w.weights)
                x /= sum;
        }
    }
    return true;
}

struct Offsets {
    int32_t geometry = -1;
    int32_t atomic = -1;
};

// An offset is negative while the plug-in is not registered for that kind of object; callers test
// for this before touching a slot.
Offsets PluginOffsets()
{
    return Offsets{GetPluginOffset(ObjectKind::Geometry, kPluginIdSkin), GetPluginOffset(ObjectKind::Atomic, kPluginIdSkin)};
}

// Answers the pointer inside the object's plug-in memory by reference, so callers can replace it
// in place.
SkinData*& GeometrySlot(PluginHost* g, int32_t offset) { return *static_cast<SkinData**>(g->PluginData(offset)); }
Skin*& AtomicSlot(PluginHost* a, int32_t offset) { return *static_cast<Skin**>(a->PluginData(offset)); }

SkinData* DataOf(const Geometry* g)
{
    const int32_t off = GetPluginOffset(ObjectKind::Geometry, kPluginIdSkin);
    if (!g || off < 0)
        return nullptr;
    return *static_cast<SkinData* const*>(g->PluginData(off));
}

// --- plug-in callbacks ---------------------------------------------------------

bool ZeroBlock(PluginHost* o, int32_t offset, int32_t size)
{
    std::memset(o->PluginData(offset), 0, size_t(size));
    return true;
}

void GeometryDestructor(PluginHost* g, int32_t offset, int32_t)
{
    ReleaseData(GeometrySlot(g, offset));
    GeometrySlot(g, offset) = nullptr;
}

bool GeometryCopy(PluginHost* dst, const PluginHost* src, int32_t offset, int32_t)
{
    SkinData* d = *static_cast<SkinData* const*>(src->PluginData(offset));
    // Retain goes before release: if both geometries already share this data, the other order
    // could free it while it is still wanted.
    Retain(d);
    ReleaseData(GeometrySlot(dst, offset));
    GeometrySlot(dst, offset) = d;
    return true;
}

int32_t GeometryStreamSize(const PluginHost* g, int32_t offset, int32_t)
{
    const SkinData* d = *static_cast<SkinData* const*>(g->PluginData(offset));
    if (!d)
        return 0;
    // Has to agree with what GeometryStreamWrite puts out, because the reader refuses any other
    // length. Two bones and three vertices give 4 + 120 + 60 = 184 bytes.
    return int32_t(4 + kBoneRecordBytes * uint64_t(d->boneCount) + kWeightRecordBytes * uint64_t(d->vertexCount));
}

bool GeometryStreamWrite(Stream* s, int32_t, const PluginHost* g, int32_t offset, int32_t)
{
    const SkinData* d = *static_cast<SkinData* const*>(g->PluginData(offset));
    if (!d)
        return true;
    // Inverses and parents are not written; Complete derives them again on reading. After the
    // first failed write the loops stop.
    bool ok = s->WriteInt32(d->boneCount);
    for (int i = 0; i < d->boneCount && ok; ++i) {
        const SkinBone& b = d->bones[i];
        const Matrix& m = b.boneToSkin;
        const float v[12] = {m.right.x, m.right.y, m.right.z, m.up.x, m.up.y, m.up.z,
                             m.at.x, m.at.y, m.at.z, m.pos.x, m.pos.y, m.pos.z};
        ok = s->WriteReals(v, 12) && s->WriteUInt32(b.tag) && s->WriteInt32(b.index) && s->WriteUInt32(b.flags);
    }
    for (int i = 0; i < d->vertexCount && ok; ++i) {
        const SkinWeights& w = d->weights[i];
        ok = s->Write(w.bones, 4) == 4 && s->WriteReals(w.weights, 4);
    }
    return ok;
}

bool GeometryStreamRead(Stream* s, int32_t length, PluginHost* object, int32_t offset, int32_t)
{
    Geometry* g = static_cast<Geometry*>(object);
    int32_t bones;
    if (!s->ReadInt32(&bones)) {
        ReportError("kit stream: damaged skin");
        return false;
    }
    // Counted in 64 bits so that a huge bone count cannot wrap round to a matching length; a
    // negative one counts as 0 here and is refused below. The geometry must already know its
    // vertex count, since the record does not carry one.
    const uint64_t need = 4 + kBoneRecordBytes * uint64_t(bones < 0 ? 0 : bones) +
                          kWeightRecordBytes * uint64_t(g->VertexCount());
    if (bones < 1 || bones > kMaxSkinBones || need != uint64_t(length)) {
        ReportError("kit stream: skin of %d bones over %d vertices in %d bytes", bones, g->VertexCount(), length);
        return false;
    }
    SkinData* d = AllocateData(bones, g->VertexCount());
    if (!d)
        return false;
    bool ok = true;
    for (int i = 0; i < bones && ok; ++i) {
        float v[12];
        SkinBone& b = d->bones[i];
        ok = s->ReadReals(v, 12) && s->ReadUInt32(&b.tag) && s->ReadInt32(&b.index) && s->ReadUInt32(&b.flags);
        // The test of ok comes first, so values from a failed read are not examined.
        for (float f : v)
            ok = ok && std::isfinite(f);
        b.boneToSkin.right = {v[0], v[1], v[2]};
        b.boneToSkin.up = {v[3], v[4], v[5]};
        b.boneToSkin.at = {v[6], v[7], v[8]};
        b.boneToSkin.pos = {v[9], v[10], v[11]};
    }
    for (int i = 0; i < d->vertexCount && ok; ++i) {
        SkinWeights& w = d->weights[i];
        ok = s->Read(w.bones, 4) == 4 && s->ReadReals(w.weights, 4);
    }
    if (!ok) {
        ReportError("kit stream: damaged skin");
        ReleaseData(d);
        return false;
    }
    if (!Complete(d)) {
        ReleaseData(d);
        return false;
    }
    // The old skin is let go after the new one has passed every check; a failed read leaves the
    // geometry as it was.
    ReleaseData(GeometrySlot(g, offset));
    GeometrySlot(g, offset) = d;
    return true;
}

void AtomicDestructor(PluginHost* a, int32_t offset, int32_t)
{
    // The Skin was built by placement new in memory from Malloc, so it is emptied, destroyed and
    // freed by hand.
    Skin*& skin = AtomicSlot(a, offset);
    if (skin) {
        skin->Release();
        skin->~Skin();
        Free(skin);
        skin = nullptr;
    }
}

}  // namespace

// --- Skin ---------------------------------------------------------------------------

int Skin::BoneCount() const { return m_data ? m_data->boneCount : 0; }

const SkinBone& Skin::Bone(int bone) const
{
    // Gives callers a valid reference even for a bone number out of range or a skin without data.
    static const SkinBone none;
    return m_data && bone >= 0 && bone < m_data->boneCount ? m_data->bones[bone] : none;
}

int Skin::ParentBone(int bone) const
{
    return m_data && bone >= 0 && bone < m_data->boneCount ? m_data->parents[bone] : -1;
}

Frame* Skin::GetBoneFrame(int bone) const
{
    return bone >= 0 && bone < m_frameCount ? m_frames[bone] : nullptr;
}

bool Skin::SetBoneFrame(int bone, Frame* frame)
{
    if (bone < 0 || bone >= m_frameCount)
        return false;
    // The frame is pointed to, not owned: Release frees the array and leaves the frames alone.
    // Null takes a bone's frame away.
    m_frames[bone] = frame;
    return true;
}

int Skin::VertexCount() const { return m_data ? m_data->vertexCount : 0; }

const SkinWeights* Skin::Weights() const { return m_data ? m_data->weights : nullptr; }

// Works out where each bone stands in skin space. Either array may be null; without placements the
// results go to m_pose. Arrays passed in need room for BoneCount matrices, and they stay untouched
// when there is no data.
void Skin::ComputePose(Matrix* placements, Matrix* skinning) const
{
    if (!m_data)
        return;
    const int n = m_data->boneCount;
    const KeyBlock* block = m_binding.block;
    Matrix local;
    for (int i = 0; i < n; ++i) {
        Matrix p;
        if (block) {
            // Keys are found by the bone's index, parents by its position in the skin; the two
            // numberings can differ.
            MatrixSetFromKey(&local, *block->PoseKey(m_data->bones[i].index));
            const int parent = m_data->parents[i];
            if (parent >= 0) {
                // The parent comes from the array this call is filling and is already done,
                // because parents precede their children.
                const Matrix& pp = placements ? placements[parent] : m_pose[parent];
                MatrixMultiply(&p, local, pp);
            } else {
                p = local;
            }
        } else {
            // With no key block the bones take their rest placement, which is in skin space
            // already and needs no parent.
            p = m_data->bones[i].boneToSkin;
        }
        if (placements)
            placements[i] = p;
        else
            m_pose[i] = p;
        if (skinning)
            MatrixMultiply(&skinning[i], m_data->skinToBone[i], p);
    }
}

// Poses anew on every call and answers the skin's own storage, which the next call overwrites.
// Null when no key block is bound.
const Matrix* Skin::CurrentSkinning()
{
    if (!m_data || !m_binding.block || !m_skinning)
        return nullptr;
    ComputePose(nullptr, m_skinning);
    return m_skinning;
}

bool Skin::Sync(SkinData* data)
{
    // The skin holds a reference to m_data, so its address cannot be reused for other data and
    // comparing pointers is enough.
    if (data == m_data)
        return true;
    const int n = data ? data->boneCount : 0;
    if (n != m_frameCount) {
        Frame** frames = n ? static_cast<Frame**>(Calloc(size_t(n), sizeof(Frame*))) : nullptr;
        // One allocation for two arrays: with 30 bones it has 60 matrices, poses in 0 to 29 and
        // skinning from 30 on. That is why m_skinning is not freed by itself.
        Matrix* pose = n ? static_cast<Matrix*>(Malloc(2 * size_t(n) * sizeof(Matrix))) : nullptr;
        // Both allocations are made before anything old is freed, so a failure leaves the skin as
        // it was.
        if (n && (!frames || !pose)) {
            Free(frames);
            Free(pose);
            return false;
        }
        Free(m_frames);
        Free(m_pose);
        m_frames = frames;
        m_pose = pose;
        m_skinning = pose ? pose + n : nullptr;
        m_frameCount = n;
    } else if (m_frames) {
        // The frames were set for the bones of the previous data, so they are dropped even when
        // the count is equal.
        std::memset(m_frames, 0, size_t(n) * sizeof(Frame*));
    }
    Retain(data);
    ReleaseData(m_data);
    m_data = data;
    // A binding survives a change of data when the bone counts match; otherwise the indices would
    // no longer fit the block.
    if (m_binding.block && m_binding.block->BoneCount() != n)
        KeyBlock::DetachBinding(&m_binding);
    return true;
}

// Leaves an empty skin: the counts answer 0 and the pointers null.
void Skin::Release()
{
    KeyBlock::DetachBinding(&m_binding);
    ReleaseData(m_data);
    m_data = nullptr;
    Free(m_frames);
    Free(m_pose);
    m_frames = nullptr;
    m_pose = nullptr;
    m_skinning = nullptr;
    m_frameCount = 0;
}

// --- free functions ----------------------------------------------------------------

bool GeometrySetSkin(Geometry* geometry, int boneCount, const SkinBone* bones, const SkinWeights* weights)
{
    const int32_t offset = GetPluginOffset(ObjectKind::Geometry, kPluginIdSkin);
    if (!geometry || offset < 0) {
        ReportError("skin: the skin plug-in is not attached");
        return false;
    }
    if (boneCount < 1 || boneCount > kMaxSkinBones) {
        ReportError("skin: %d bones (1 to %d)", boneCount, kMaxSkinBones);
        return false;
    }
    if (!bones) {
        ReportError("skin: no descriptions of its %d bones", boneCount);
        return false;
    }
    if (!weights && geometry->VertexCount() > 0) {
        ReportError("skin: no weights for the geometry's %d vertices", geometry->VertexCount());
        return false;
    }
    SkinData* d = AllocateData(boneCount, geometry->VertexCount());
    if (!d)
        return false;
    // The descriptions are copied, so Complete normalises the kit's own weights and the caller's
    // arrays stay as given.
    for (int i = 0; i < boneCount; ++i)
        d->bones[i] = bones[i];
    for (int i = 0; i < geometry->VertexCount(); ++i)
        d->weights[i] = weights[i];
    if (!Complete(d)) {
        ReleaseData(d);
        return false;
    }
    // Atomics of this geometry keep their reference to the old data until their next
    // AtomicGetSkin, where Sync moves them to the new.
    ReleaseData(GeometrySlot(geometry, offset));
    GeometrySlot(geometry, offset) = d;
    // The drawn vertices change: the device's copy is out of date.
    geometry->Lock(LockVertices);
    geometry->Unlock();
    return true;
}

bool GeometryHasSkin(const Geometry* geometry) { return DataOf(geometry) != nullptr; }

const SkinWeights* GeometrySkinWeights(const Geometry* geometry)
{
    const SkinData* d = DataOf(geometry);
    // The weights cover the vertices the geometry had when the skin was set; with another count
    // now, reading them by vertex number could run past the end.
    return d && d->vertexCount == geometry->VertexCount() ? d->weights : nullptr;
}

// Copies of a geometry share their data and so answer the same pointer; a newly set skin has
// another while the old one is alive.
const void* GeometrySkinIdentity(const Geometry* geometry) { return DataOf(geometry); }

// Makes the atomic's Skin on first use and syncs it on every call, so a changed geometry or skin
// is noticed here. Null when the geometry has no skin, even if the atomic still keeps a Skin from
// before.
Skin* AtomicGetSkin(Atomic* atomic)
{
    const Offsets o = PluginOffsets();
    if (!atomic || o.atomic < 0 || o.geometry < 0)
        return nullptr;
    SkinData* data = DataOf(atomic->GetGeometry());
    if (!data)
        return nullptr;
    Skin*& skin = AtomicSlot(atomic, o.atomic);
    if (!skin) {
        void* m = Malloc(sizeof(Skin));
        if (!m)
            return nullptr;
        skin = new (m) Skin();
    }
    return skin->Sync(data) ? skin : nullptr;
}

bool SkinBind(Atomic* atomic, KeyBlock* block)
{
    Skin* skin = AtomicGetSkin(atomic);
    if (!skin) {
        ReportError("skin: binding an atomic without skin");
        return false;
    }
    // A null block unbinds.
    if (!block) {
        KeyBlock::DetachBinding(&skin->m_binding);
        return true;
    }
    if (block->BoneCount() != skin->BoneCount()) {
        ReportError("skin: a skin of %d bones cannot be bound to a key block of %d", skin->BoneCount(),
                    block->BoneCount());
        return false;
    }
    block->AttachBinding(&skin->m_binding);
    return true;
}

void SkinUnbind(Atomic* atomic)
{
    const Offsets o = PluginOffsets();
    if (!atomic || o.atomic < 0)
        return;
    // Reads the slot directly instead of calling AtomicGetSkin, so unbinding makes no Skin and
    // works even if the geometry has lost its own.
    if (Skin* skin = AtomicSlot(atomic, o.atomic))
        KeyBlock::DetachBinding(&skin->m_binding);
}

namespace {
uint64_t g_skinUpdates = 0;
}  // namespace

uint64_t SkinUpdateCount() { return g_skinUpdates; }

// Poses the skin into m_pose and hands the placements to the key block's matrices and to the
// frames set for the bones. Without a key block the frames get the rest pose. False, and not
// counted, when the atomic has no skin.
bool SkinUpdateMatrices(Atomic* atomic)
{
    Skin* skin = AtomicGetSkin(atomic);
    if (!skin)
        return false;
    ++g_skinUpdates;
    skin->ComputePose(nullptr, nullptr);
    const int n = skin->BoneCount();
    KeyBlock* block = skin->GetKeyBlock();
    for (int i = 0; i < n; ++i) {
        const Matrix& p = skin->m_pose[i];
        // The block's matrices are ordered by bone index: bone 0 with the index 5 fills entry 5.
        if (block)
            block->Matrices()[skin->Bone(i).index] = p;
        if (Frame* f = skin->GetBoneFrame(i)) {
            *f->GetMatrix() = p;
            f->UpdateObjects();
        }
    }
    return true;
}

// Blends the matrices first and transforms once. Halves of two bones, one moved by 2 along x and
// the other at rest, move the vertex by 1. Weights must already add up to 1, as Complete leaves
// them, because a skipped bone is not made up for.
void SkinVertices(const SkinWeights* weights, const Matrix* skinning, int boneCount, const V3d* positions,
                  const V3d* normals, V3d* outPositions, V3d* outNormals, int count)
{
    for (int v = 0; v < count; ++v) {
        const SkinWeights& w = weights[v];
        // The blended matrix of the vertex's bones, then one transform.
        float m[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            const float f = w.weights[k];
            if (f == 0.0f || w.bones[k] >= boneCount)
                continue;
            const Matrix& s = skinning[w.bones[k]];
            m[0] += f * s.right.x, m[1] += f * s.right.y, m[2] += f * s.right.z;
            m[3] += f * s.up.x, m[4] += f * s.up.y, m[5] += f * s.up.z;
            m[6] += f * s.at.x, m[7] += f * s.at.y, m[8] += f * s.at.z;
            m[9] += f * s.pos.x, m[10] += f * s.pos.y, m[11] += f * s.pos.z;
        }
        // Copied before the result is written, so input and output may be the same array.
        const V3d p = positions[v];
        outPositions[v] = {p.x * m[0] + p.y * m[3] + p.z * m[6] + m[9], p.x * m[1] + p.y * m[4] + p.z * m[7] + m[10],
                           p.x * m[2] + p.y * m[5] + p.z * m[8] + m[11]};
        if (normals && outNormals) {
            const V3d n = normals[v];
            // Normals leave out the translation and are not brought back to unit length.
            outNormals[v] = {n.x * m[0] + n.y * m[3] + n.z * m[6], n.x * m[1] + n.y * m[4] + n.z * m[7],
                             n.x * m[2] + n.y * m[5] + n.z * m[8]};
        }
    }
}

// Registers one pointer per geometry and per atomic, with stream callbacks for the geometry alone:
// bindings and bone frames are not saved. The atomic's copy callback leaves the slot null, since a
// copied pointer would give one Skin two owners and free it twice.
bool SkinPluginAttach()
{
    const int32_t g = RegisterPlugin(ObjectKind::Geometry, int32_t(sizeof(SkinData*)), kPluginIdSkin, ZeroBlock,
                                     GeometryDestructor, GeometryCopy);
    if (g < 0 || RegisterPluginStream(ObjectKind::Geometry, kPluginIdSkin, GeometryStreamRead, GeometryStreamWrite,
                                      GeometryStreamSize) < 0)
        return false;
    // The atomic's skin is made on first use; a copy starts without one.
    const int32_t a = RegisterPlugin(ObjectKind::Atomic, int32_t(sizeof(Skin*)), kPluginIdSkin, ZeroBlock,
                                     AtomicDestructor, [](PluginHost*, const PluginHost*, int32_t, int32_t) { return true; });
    return a >= 0;
}

}  // namespace kit
