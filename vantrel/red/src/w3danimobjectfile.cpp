// Loading animated objects from their PRS file (docs/animation.md): chunks of
// ID 0x1100, version 0 unless said, found by minor wherever they stand:
//   0 models: skeleton name, a second name (unused), level count N (byte),
//     N model names;
//   1 the collision clump (the kit's clump stream); its A atomics;
//   2 A bone names, one per collision atomic;
//   3 collision spheres: version 0 {radius, bone name}, version 1 {radius,
//     centre x y z, bone name} (read only without a version 0 chunk), after
//     a count S (byte);
//   4 the volume tree: A + S pairs {element, child count}, breadth first;
//   5 the high-resolution model name, E (byte), E x {resource ID, bone name,
//     body-part name, sub-part name};
//   6 the default animation's name.
// Values are read from the entered chunk only: a chunk that ends early loses
// what it could not hold, never more.
#include "w3danimobject.h"

#include "rdanimcontroller.h"
#include "rdchunkread.h"
#include "rdclump.h"
#include "rdnametable.h"
#include "rdresourcedictionary.h"
#include "rdskeleton.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"

#include "bkchunk.h"
#include "bkclassidregistry.h"
#include "bklink.h"
#include "bkstream.h"
#include "w3dobject.h"
#include "w3dplugins.h"
#include "wtexturemanager.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/skin.h"
#include "kit/stream.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>

BK_LINK_HOOK(w3danimobjectfile)

namespace {

constexpr BkInt32 kChunk = BkInt32(BkClassId::W3dAnimObject);
// Elements of the volume tree are single bytes.
constexpr size_t kMaxVolumes = 255;

// Enters the chunk of that minor and version wherever it stands in the
// resource: the search starts again from the resource's first byte.
class ChunkFinder {
public:
    explicit ChunkFinder(BkStream* stream) : m_stream(stream), m_start(stream->GetDevice()->Tell()) {}
    bool Enter(BkUInt32 minor, BkUInt32 version = 0)
    {
        m_stream->GetDevice()->Seek(m_start, 0);
        BkChunk* outer = m_stream->TopChunk();
        m_stream->FindAndEnterChunk(kChunk, minor, version);
        return m_stream->TopChunk() != outer;
    }
    void Leave() { m_stream->LeaveChunk(); }
    bool Has(BkUInt32 minor, BkUInt32 version = 0)
    {
        const bool found = Enter(minor, version);
        if (found)
            Leave();
        return found;
    }

private:
    BkStream* m_stream;
    BkInt64 m_start;
};

BkInt32 BoneIdOf(const BkString& name) { return RdLookUpName(RdGetBoneNameTable, name); }

// Closes the texture-load bracket on every way out.
class TextureLoad {
public:
    explicit TextureLoad(const char* resourceId) : m_id(resourceId), m_textures(WTextureManager::Instance())
    {
        if (m_textures)
            m_textures->StartTextureLoad(m_id, 1);
    }
    ~TextureLoad()
    {
        if (m_textures)
            m_textures->StopTextureLoad(m_id);
    }
    TextureLoad(const TextureLoad&) = delete;
    TextureLoad& operator=(const TextureLoad&) = delete;

private:
    const char* m_id;
    WTextureManager* m_textures;
};

}  // namespace

class W3dAnimObjectLoader {
public:
    W3dAnimObjectLoader(W3dAnimObject* object, BkStream* stream, const char* resourceId)
        : m_object(object), m_stream(stream), m_chunks(stream), m_id(resourceId ? resourceId : "")
    {
    }

    BkInt32 Load()
    {
        if (!LoadModels())
            return 0;
        m_object->m_controller->OnModelAttached();
        ReadCollisionClump();
        ReadVolumeNames();
        ReadSpheres();
        m_object->AttachVolumesToBones();
        ReadVolumeTree();
        ReadSubParts();
        ReadDefaultAnimation();
        return 1;
    }

private:
    // Minor 0: the skeleton and the levels of detail. A file without it, or
    // without levels, makes no object.
    bool LoadModels()
    {
        if (!m_chunks.Enter(0))
            return false;
        BkString skeletonName, secondName;
        BkUInt32 count = 0;
        std::vector<BkString> names;
        bool ok = RdReadChunkString(m_stream, &skeletonName) && RdReadChunkString(m_stream, &secondName) &&
                  RdReadChunkByteCount(m_stream, &count, 1);
        for (BkUInt32 i = 0; ok && i < count; ++i) {
            BkString name;
            ok = RdReadChunkString(m_stream, &name);
            names.push_back(std::move(name));
        }
        m_chunks.Leave();
        if (!ok || count == 0)
            return false;

        auto* skeleton = BkCast<RdSkeleton>(RdSkeletonLibrary::Instance()->Acquire(skeletonName));
        if (!skeleton)
            return false;
        auto* instance = new RdSkeletonInstance(skeleton);
        BkRefCounted::AddRef(instance);
        std::unique_ptr<RdSkeletonInstance, void (*)(RdSkeletonInstance*)> hold(
            instance, [](RdSkeletonInstance* p) { BkRefCounted::Release(p); });
        {
            TextureLoad textures(m_id);
            for (const BkString& name : names) {
                auto* model = BkCast<RdClump>(RdModelLibrary::Instance()->Acquire(name));
                kit::Clump* library = model ? model->GetClump() : nullptr;
                if (!library)
                    return false;
                for (int i = 0; i < library->AtomicCount(); ++i) {
                    kit::Atomic* atomic = library->GetAtomic(i);
                    atomic->SetFlags(atomic->GetFlags() & ~kit::AtomicCollisionTest);
                }
                kit::Clump* clump = instance->AddLevelOfDetail(library, name);
                if (!clump)
                    return false;
                m_object->AdoptModelClump(clump);
                m_object->KeepSmallerSphere(clump);
            }
        }
        instance->SetLevelOfDetailRange(300.0f);
        return m_object->AttachInstance(instance);
    }

    // Minor 1: the collision clump and its atomics.
    void ReadCollisionClump()
    {
        if (!m_chunks.Enter(1))
            return;
        kit::Clump* clump = nullptr;
        if (W3dReadClump(m_stream, &clump) && clump) {
            if (!clump->GetFrame())
                clump->SetFrame(kit::Frame::Create());
            m_object->m_collisionClump = clump;
            for (int i = 0; i < clump->AtomicCount(); ++i) {
                kit::Atomic* atomic = clump->GetAtomic(i);
                W3dSetAtomicOwner(atomic, m_object);
                W3dSetAtomicCollision(atomic, 0);
                m_object->m_collisionAtomics.push_back(atomic);
            }
        }
        m_chunks.Leave();
    }

    // Minor 2: one bone name per collision atomic; without a collision clump
    // there is no count to read them by.
    void ReadVolumeNames()
    {
        const size_t atomics = m_object->m_collisionAtomics.size();
        std::vector<BkString>& names = m_object->m_volumeNames;
        if (atomics > 0 && m_chunks.Enter(2)) {
            names.clear();
            for (size_t i = 0; i < atomics; ++i) {
                BkString name;
                if (!RdReadChunkString(m_stream, &name))
                    break;
                names.push_back(std::move(name));
            }
            m_chunks.Leave();
        }
        // The spheres' names follow the atomics' whatever was read.
        names.resize(atomics);
    }

    // Minor 3: version 0, else version 1.
    void ReadSpheres()
    {
        const bool v0 = m_chunks.Has(3, 0);
        if (!m_chunks.Enter(3, v0 ? 0 : 1))
            return;
        const BkUInt32 minBytes = v0 ? 5 : 17;
        BkUInt32 count = 0;
        if (RdReadChunkByteCount(m_stream, &count, minBytes))
            for (BkUInt32 i = 0; i < count; ++i) {
                BkReal values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                BkString name;
                if (!RdReadChunkReals(m_stream, values, v0 ? 1 : 4) || !RdReadChunkString(m_stream, &name))
                    break;
                if (!kit::RealsFinite(values, 4)) {
                    std::printf("W3dAnimObject : %s : collision sphere %u on bone %s is not a number, skipped\n",
                                m_id, unsigned(i), name.c_str());
                    continue;
                }
                W3dAnimObject::CollisionSphere sphere;
                sphere.radius = values[0];
                sphere.centre = {values[1], values[2], values[3]};
                m_object->m_spheres.push_back(sphere);
                m_object->m_volumeNames.push_back(std::move(name));
            }
        m_chunks.Leave();
    }

    // Minor 4: the tree and the collision set built from it.
    void ReadVolumeTree()
    {
        if (!m_chunks.Enter(4))
            return;
        const size_t count = m_object->m_collisionAtomics.size() + m_object->m_spheres.size();
        std::vector<BkUInt8> elements, children;
        bool ok = count <= kMaxVolumes && m_stream->ChunkBytesLeft() >= BkInt64(count) * 2;
        for (size_t i = 0; ok && i < count; ++i) {
            BkUInt8 element = 0, childCount = 0;
            ok = m_stream->ReadUInt8(element) && m_stream->ReadUInt8(childCount);
            elements.push_back(element);
            children.push_back(childCount);
        }
        m_chunks.Leave();
        if (!ok) {
            std::printf("W3dAnimObject : %s : the collision volume tree does not fit its volumes, not used\n", m_id);
            return;
        }
        m_object->m_treeElements = std::move(elements);
        m_object->m_treeChildren = std::move(children);
        if (!m_object->BuildCollisionSet()) {
            std::printf("W3dAnimObject : %s : the collision volume tree is malformed, not used\n", m_id);
            m_object->m_treeElements.clear();
            m_object->m_treeChildren.clear();
        }
    }

    // Minor 5: the high-resolution model and the sub-part table.
    void ReadSubParts()
    {
        m_object->m_subPartId = 0;
        if (!m_chunks.Enter(5))
            return;
        BkString modelName;
        RdSkeletonInstance* instance = m_object->GetSkeletonInstance();
        auto* model = RdReadChunkString(m_stream, &modelName)
                          ? BkCast<RdClump>(RdModelLibrary::Instance()->Acquire(modelName))
                          : nullptr;
        kit::Clump* library = model ? model->GetClump() : nullptr;
        if (!library || !instance) {
            m_chunks.Leave();
            return;
        }
        for (int i = 0; i < library->AtomicCount(); ++i) {
            kit::Atomic* atomic = library->GetAtomic(i);
            atomic->SetFlags(atomic->GetFlags() & ~kit::AtomicCollisionTest);
        }
        if (kit::Clump* copy = instance->SetHighResolutionClump(library)) {
            m_object->AdoptModelClump(copy);
            m_object->KeepSmallerSphere(copy);
        }
        BkUInt32 count = 0;
        if (RdReadChunkByteCount(m_stream, &count, 4))
            for (BkUInt32 i = 0; i < count; ++i) {
                BkString resourceId, bone, bodyPart, subPart;
                if (!RdReadChunkString(m_stream, &resourceId) || !RdReadChunkString(m_stream, &bone) ||
                    !RdReadChunkString(m_stream, &bodyPart) || !RdReadChunkString(m_stream, &subPart))
                    break;
                W3dAnimObject::SubPartEntry& entry =
                    m_object->m_subPartTable[RdLookUpName(RdGetSubPartTable, subPart)];
                entry.resourceId = resourceId;
                entry.boneId = BoneIdOf(bone);
                entry.bodyPart = RdLookUpName(RdGetBodyPartTable, bodyPart);
            }
        m_object->m_subObjectsAttached = 0;
        m_chunks.Leave();
    }

    // Minor 6.
    void ReadDefaultAnimation()
    {
        m_object->m_defaultAnimation.clear();
        if (!m_chunks.Enter(6))
            return;
        BkString name;
        if (RdReadChunkString(m_stream, &name))
            m_object->m_defaultAnimation = name;
        m_chunks.Leave();
    }

    W3dAnimObject* m_object;
    BkStream* m_stream;
    ChunkFinder m_chunks;
    const char* m_id;
};

BkInt32 W3dAnimObject::LoadResource(BkStream* stream, const char* resourceId)
{
    // A fresh object only: a second load would stack a second model.
    if (!stream || GetSkeletonInstance())
        return 0;
    W3dAnimObjectLoader loader(this, stream, resourceId);
    return loader.Load();
}

void W3dAnimObject::AttachVolumesToBones()
{
    RdSkeletonInstance* instance = GetSkeletonInstance();
    RdSkeleton* skeleton = instance ? instance->GetSkeleton() : nullptr;
    if (!skeleton)
        return;
    kit::Skin* skin = instance->GetCurrentSkin();
    kit::Clump* current = instance->GetCurrentClump();
    kit::Frame* collisionTop = m_collisionClump ? m_collisionClump->GetFrame() : nullptr;
    // Frames that became bone frames: an atomic sharing one follows its own bone.
    std::vector<kit::Frame*> claimed;
    const size_t atomics = m_collisionAtomics.size();
    for (size_t i = 0; i < atomics; ++i) {
        kit::Atomic* atomic = m_collisionAtomics[i];
        atomic->SetFlags(kit::AtomicCollisionTest | kit::AtomicRender);
        const BkInt32 boneId = i < m_volumeNames.size() ? BoneIdOf(m_volumeNames[i]) : 0;
        RdBoneRecord* bone = boneId ? skeleton->FindBoneById(boneId) : nullptr;
        // A bone the skeleton lacks leaves the atomic where it is.
        if (!bone)
            continue;
        const BkInt32 index = bone->m_index;
        kit::Frame* frame = atomic->GetFrame();
        // The clump's own frame holds the others: it cannot become a bone.
        if (frame && frame != collisionTop &&
            std::find(claimed.begin(), claimed.end(), frame) == claimed.end()) {
            frame->RemoveChild();
            if (skin && current && current->GetFrame() && index < skin->BoneCount() && !skin->GetBoneFrame(index)) {
                skin->SetBoneFrame(index, frame);
                current->GetFrame()->AddChild(frame);
                claimed.push_back(frame);
                continue;
            }
            // The bone has a frame already: the atomic follows that one (the
            // atomics still hanging below leave with the dropped frames).
            frame->DestroyHierarchy();
        }
        if (kit::Frame* boneFrame = instance->FindBoneFrame(boneId))
            atomic->SetFrame(boneFrame);
    }
    for (size_t j = 0; j < m_spheres.size(); ++j) {
        const size_t n = atomics + j;
        const BkInt32 boneId = n < m_volumeNames.size() ? BoneIdOf(m_volumeNames[n]) : 0;
        kit::Frame* frame = boneId ? instance->FindBoneFrame(boneId) : nullptr;
        m_spheres[j].frame = frame ? frame : m_frame;
    }
}

bool W3dAnimObject::BuildCollisionSet()
{
    const size_t atomics = m_collisionAtomics.size();
    const size_t count = atomics + m_spheres.size();
    if (count > kMaxVolumes || m_treeElements.size() != count || m_treeChildren.size() != count)
        return false;
    auto makeVolume = [&](size_t element) -> WCollisionVolume* {
        if (element < atomics)
            return new WCollisionVolume(m_collisionAtomics[element]);
        const CollisionSphere& s = m_spheres[element - atomics];
        return new WCollisionVolume(s.frame, kit::Sphere{s.centre, s.radius});
    };
    std::unique_ptr<WCollisionVolume> root;
    if (count > 0) {
        for (size_t i = 0; i < count; ++i)
            if (m_treeElements[i] >= count)
                return false;
        root.reset(makeVolume(m_treeElements[0]));
        std::deque<WCollisionVolume*> queue(m_treeChildren[0], root.get());
        for (size_t i = 1; i < count && !queue.empty(); ++i) {
            WCollisionVolume* parent = queue.front();
            queue.pop_front();
            WCollisionVolume* volume = makeVolume(m_treeElements[i]);
            parent->AddChild(volume);
            queue.insert(queue.end(), m_treeChildren[i], volume);
        }
        // Child counts beyond the pairs: the tree does not describe the volumes.
        if (!queue.empty())
            return false;
    }
    WCollisionSet& set = GetCollisionSet();
    set.Clear();
    if (root)
        set.SetRootVolume(root.release());
    RdSkeletonInstance* instance = GetSkeletonInstance();
    RdSkeleton* skeleton = instance ? instance->GetSkeleton() : nullptr;
    auto boneFrame = [&](BkInt32 index) -> kit::Frame* {
        RdBoneRecord* bone = skeleton->FindBoneByIndex(index);
        return bone ? instance->FindBoneFrame(bone->m_boneId) : nullptr;
    };
    if (skeleton) {
        if (RdBoneProfile* see = skeleton->FindProfile(RD_BODY_PART_SEE))
            for (uint8_t index : see->GetBoneList())
                if (kit::Frame* frame = boneFrame(index))
                    set.AddVisibilityFrame(frame);
        // Frame word 0 is the look-at frame, word 1 the target frame.
        if (RdBoneProfile* lookAt = skeleton->FindProfile(RD_BODY_PART_LOOK_AT))
            set.m_frames[0] = boneFrame(lookAt->GetLowestBone());
        if (RdBoneProfile* target = skeleton->FindProfile(RD_BODY_PART_TARGET))
            set.m_frames[1] = boneFrame(target->GetLowestBone());
    }
    set.SetLowResolutionClump(m_collisionClump);
    return true;
}
