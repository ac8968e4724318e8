/*
 * Turns descriptions of skeletons, animations, models and animated objects into the bytes of their
 * resource files. The encoders check their input first, then write numbered chunks into a memory
 * stream and copy the result out at the end. On failure they return false with a message in the
 * error string and leave the output string untouched. Animation keys and collision models are
 * first encoded by the kit into a buffer of their own, then embedded in a chunk. The optional
 * chunks depend on flags in the description, so an empty list can be written as present.
 */
#include "animfiles.h"

#include "bkclassidregistry.h"
#include "bkstream.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/memio.h"
#include "kit/skinanim.h"
#include "kit/stream.h"

#include <cstdio>

namespace animfiles {

namespace {

// A chunk's element count: a chunk declared with none reads as absent.
BkUInt32 Elements(size_t count) { return count == 0 ? 1 : BkUInt32(count); }

// Copies the whole device from its start, so it is called once the last chunk is closed.
std::string Bytes(BkMemoryStream& s)
{
    return std::string(reinterpret_cast<const char*>(s.MemoryDevice().Data()), size_t(s.GetDevice()->Length()));
}

// Stops at the first byte that fails, leaving the earlier ones in the stream. A size of 0 succeeds
// without touching the data pointer.
bool WriteBytes(BkStream& s, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    for (size_t i = 0; i < size; ++i)
        if (!s.WriteByte(p[i]))
            return false;
    return true;
}

}  // namespace

kit::Clump* OneAtomicClump(kit::Geometry* geometry)
{
    kit::Clump* clump = kit::Clump::Create();
    // The clump and its atomic share this one frame, so the geometry has no offset of its own and
    // moves with the clump.
    kit::Frame* frame = kit::Frame::Create();
    clump->SetFrame(frame);
    kit::Atomic* atomic = kit::Atomic::Create();
    atomic->SetGeometry(geometry);
    atomic->SetFrame(frame);
    atomic->SetFlags(kit::AtomicRender | kit::AtomicCollisionTest);
    clump->AddAtomic(atomic);
    return clump;
}

bool SkeletonBytes(const Skeleton& skeleton, std::string* bytes, std::string* error)
{
    BkMemoryStream s(1024);
    s.Open(nullptr, nullptr);
    bool ok = true;
    // With no bones the chunk header declares 1 element while the count written next is 0, so a
    // reader finds the chunk and an empty list in it.
    s.OpenChunk(BkInt32(BkClassId::RdSkeleton), 0, 0, Elements(skeleton.bones.size()));
    // Once a write fails, ok stays false and the later writes are skipped, but the chunk calls
    // still run so that each open keeps its close. The result is tested once at the end.
    ok = ok && s.WriteUInt32(BkUInt32(skeleton.bones.size()));
    for (const std::string& bone : skeleton.bones)
        ok = ok && BkStreamWriteString(&s, bone);
    s.CloseChunk();
    if (skeleton.withProfiles) {
        s.OpenChunk(BkInt32(BkClassId::RdSkeleton), 1, 0, Elements(skeleton.profiles.size()));
        ok = ok && s.WriteUInt32(BkUInt32(skeleton.profiles.size()));
        for (const Profile& profile : skeleton.profiles) {
            ok = ok && BkStreamWriteString(&s, profile.bodyPart) && s.WriteUInt32(BkUInt32(profile.bones.size()));
            for (const std::string& bone : profile.bones)
                ok = ok && BkStreamWriteString(&s, bone);
        }
        s.CloseChunk();
    }
    if (!ok) {
        *error = "the skeleton cannot be written";
        return false;
    }
    *bytes = Bytes(s);
    return true;
}

bool AnimationBytes(const Animation& animation, std::string* bytes, std::string* error)
{
    if (!animation.keys) {
        *error = "an animation without keys";
        return false;
    }
    // The event count is stored in a single byte, where 256 would wrap to 0.
    if (animation.events.size() > 255) {
        *error = "more than 255 events";
        return false;
    }
    kit::MemoryStreamIO keys;
    {
        // The inner scope ends the kit stream before its buffer is read below. Keys that don't
        // validate are turned down here, before any chunk is opened.
        kit::Stream k(&keys, kit::StreamAccess::Write);
        if (!animation.keys->StreamWrite(&k)) {
            *error = "the animation's keys do not validate";
            return false;
        }
    }
    BkMemoryStream s(4096);
    s.Open(nullptr, nullptr);
    bool ok = true;
    const BkInt32 id = BkInt32(BkClassId::RdAnim);
    s.OpenChunk(id, 0, 0, 1);
    // The key data goes in raw with no length in front of it, so a reader has to learn its end
    // from the data itself. The velocity and skeleton name follow directly.
    ok = ok && WriteBytes(s, keys.Data(), keys.Size());
    ok = ok && s.WriteReal(animation.velocity.x) && s.WriteReal(animation.velocity.y) &&
         s.WriteReal(animation.velocity.z) && BkStreamWriteString(&s, animation.skeleton);
    s.CloseChunk();
    if (animation.withEvents) {
        s.OpenChunk(id, 1, 0, Elements(animation.events.size()));
        ok = ok && s.WriteUInt32(animation.eventFrames) && s.WriteUInt8(BkUInt8(animation.events.size()));
        for (const Event& event : animation.events)
            ok = ok && s.WriteUInt32(event.frame) && BkStreamWriteString(&s, event.name);
        s.CloseChunk();
    }
    if (animation.withPlacement) {
        const kit::Matrix& m = animation.placement;
        // The order is right, up, at, then position, three reals each, without the flags or
        // padding a matrix may carry in memory.
        const BkReal rows[12] = {m.right.x, m.right.y, m.right.z, m.up.x,  m.up.y,  m.up.z,
                                 m.at.x,    m.at.y,    m.at.z,    m.pos.x, m.pos.y, m.pos.z};
        s.OpenChunk(id, 2, 0, 1);
        ok = ok && BkStreamWriteMatrix(&s, rows);
        s.CloseChunk();
    }
    if (animation.withAngularSpeed) {
        s.OpenChunk(id, 3, 0, 1);
        ok = ok && s.WriteReal(animation.angularSpeed);
        s.CloseChunk();
    }
    if (!ok) {
        *error = "the animation cannot be written";
        return false;
    }
    *bytes = Bytes(s);
    return true;
}

bool ModelBytes(const kit::Clump* clump, std::string* bytes, std::string* error)
{
    kit::MemoryStreamIO io;
    {
        // A null clump fails with the same message as a failed write. The scope closes the stream
        // before the buffer is copied.
        kit::Stream k(&io, kit::StreamAccess::Write);
        if (!clump || !clump->StreamWrite(&k)) {
            *error = "the model cannot be written";
            return false;
        }
    }
    bytes->assign(reinterpret_cast<const char*>(io.Data()), io.Size());
    return true;
}

bool AnimObjectBytes(const AnimObject& object, std::string* bytes, std::string* error)
{
    // Returns true when the list is too long and sets the error as it does so. The checks below
    // are chained, so the first list over the limit names the failure.
    auto tooMany = [&](size_t n, const char* what) {
        if (n <= 255)
            return false;
        *error = std::string("more than 255 ") + what;
        return true;
    };
    // These lists have their counts stored in one byte. They are checked even when their flag is
    // off, so 256 spheres fail the call although the sphere chunk would not be written.
    if (tooMany(object.models.size(), "models") || tooMany(object.spheresV0.size(), "spheres") ||
        tooMany(object.spheresV1.size(), "spheres") || tooMany(object.subParts.size(), "sub-parts"))
        return false;
    // The collision model is encoded before the main stream is opened, so a failure returns at
    // once with the message ModelBytes set.
    std::string clump;
    if (object.collision && !ModelBytes(object.collision, &clump, error))
        return false;
    BkMemoryStream s(4096);
    s.Open(nullptr, nullptr);
    bool ok = true;
    const BkInt32 id = BkInt32(BkClassId::W3dAnimObject);
    if (object.withModels) {
        s.OpenChunk(id, 0, 0, Elements(object.models.size()));
        ok = ok && BkStreamWriteString(&s, object.skeleton) && BkStreamWriteString(&s, object.secondName) &&
             s.WriteUInt8(BkUInt8(object.models.size()));
        for (const std::string& model : object.models)
            ok = ok && BkStreamWriteString(&s, model);
        s.CloseChunk();
    }
    // This chunk has no flag: a non-null collision clump is what makes it present.
    if (object.collision) {
        s.OpenChunk(id, 1, 0, 1);
        ok = ok && WriteBytes(s, clump.data(), clump.size());
        s.CloseChunk();
    }
    if (object.withBoneNames) {
        // Unlike the model list, the names have no count in the chunk body, so their number is
        // carried by the chunk header alone.
        s.OpenChunk(id, 2, 0, Elements(object.atomicBones.size()));
        for (const std::string& bone : object.atomicBones)
            ok = ok && BkStreamWriteString(&s, bone);
        s.CloseChunk();
    }
    // Both sphere layouts use chunk number 3 and are told apart by the version in the header.
    // Version 0 stores radius and bone, and version 1 puts the centre between them. If both flags
    // are set, both chunks are written, version 0 first.
    for (int version = 0; version < 2; ++version) {
        const std::vector<CollisionSphere>& spheres = version == 0 ? object.spheresV0 : object.spheresV1;
        if (!(version == 0 ? object.withSpheresV0 : object.withSpheresV1))
            continue;
        s.OpenChunk(id, 3, BkUInt32(version), Elements(spheres.size()));
        ok = ok && s.WriteUInt8(BkUInt8(spheres.size()));
        for (const CollisionSphere& sphere : spheres) {
            ok = ok && s.WriteReal(sphere.radius);
            if (version == 1)
                ok = ok && s.WriteReal(sphere.centre.x) && s.WriteReal(sphere.centre.y) && s.WriteReal(sphere.centre.z);
            ok = ok && BkStreamWriteString(&s, sphere.bone);
        }
        s.CloseChunk();
    }
    if (object.withTree) {
        // Each tree entry is two bytes, the element and its number of children, in the order of
        // the list. The header holds the number of pairs, not of bytes.
        s.OpenChunk(id, 4, 0, Elements(object.tree.size()));
        for (const auto& [element, children] : object.tree)
            ok = ok && s.WriteUInt8(element) && s.WriteUInt8(children);
        s.CloseChunk();
    }
    if (object.withSubParts) {
        s.OpenChunk(id, 5, 0, Elements(object.subParts.size()));
        // The count covers the sub-parts only, and each of them is four strings in a fixed order.
        ok = ok && BkStreamWriteString(&s, object.highResolutionModel) && s.WriteUInt8(BkUInt8(object.subParts.size()));
        for (const SubPart& sub : object.subParts)
            ok = ok && BkStreamWriteString(&s, sub.resourceId) && BkStreamWriteString(&s, sub.bone) &&
                 BkStreamWriteString(&s, sub.bodyPart) && BkStreamWriteString(&s, sub.subPart);
        s.CloseChunk();
    }
    if (object.withDefaultAnimation) {
        s.OpenChunk(id, 6, 0, 1);
        ok = ok && BkStreamWriteString(&s, object.defaultAnimation);
        s.CloseChunk();
    }
    if (!ok) {
        *error = "the animated object cannot be written";
        return false;
    }
    *bytes = Bytes(s);
    return true;
}

}  // namespace animfiles
