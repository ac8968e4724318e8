/*
 * Loads one skeletal animation, shares it between copies, and answers questions about its timed
 * events and root motion. LoadResource reads the chunks into locals and takes the skeleton before
 * it changes a member, then FindRootMotion classifies the root bone's keys. Its result gates two
 * complementary methods: GetRootMotion gives out the movement that PinRoot takes out of the drawn
 * pose. Events and the skeleton are held by counted references, the kit animation by a shared
 * pointer.
 */
#include "rdanim.h"

#include "rdchunkread.h"
#include "rdnametable.h"
#include "rdresourcedictionary.h"
#include "rdskeleton.h"
#include "rdvocabulary.h"

#include "bkclassidregistry.h"
#include "bkconvert.h"
#include "bklink.h"
#include "bkstopwatch.h"
#include "bkstream.h"
#include "resourcemanager.h"

#include "kit/keyblock.h"
#include "kit/skinanim.h"
#include "kit/stream.h"

#include <cmath>
#include <cstdio>

BK_LINK_HOOK(rdanim)
BK_REGISTER_CLASS_ID(RdAnim, BkClassId::RdAnim)
BK_REGISTER_RESOURCE_TYPE(RdAnim, "ANM")

BkInt64 RdTicksPerSecond()
{
    // Zero means the frequency has not been asked for yet; the first caller fetches it and later
    // calls reuse the stored value.
    if (BkCounterFrequency == 0)
        BkCounterFrequency = host::CounterFrequency();
    return BkCounterFrequency;
}

RdAnim::RdAnim()
    : m_rootTransform(kit::MatrixIdentityValue()), m_inverseRootTransform(kit::MatrixIdentityValue())
{
}

RdAnim::~RdAnim() { ReleaseAll(); }

void RdAnim::ReleaseAll()
{
    // The list is emptied, and below the skeleton pointer cleared, before the references are
    // released, so code that runs during a Release finds no pointer here to something already
    // given up.
    std::vector<RdAnimEvent*> events;
    events.swap(m_events);
    for (RdAnimEvent* event : events)
        BkRefCounted::Release(event);
    if (RdSkeleton* skeleton = m_skeleton) {
        m_skeleton = nullptr;
        BkRefCounted::Release(skeleton);
    }
    m_animation.reset();
}

BkInt32 RdAnim::CloneInto(BkRoot* target)
{
    auto* copy = dynamic_cast<RdAnim*>(target);
    if (!copy)
        return 0;
    // Without this test ReleaseAll would drop the very animation, skeleton and events that are
    // about to be copied.
    if (copy == this)
        return 1;
    copy->ReleaseAll();
    copy->m_animation = m_animation;
    copy->m_eventFrames = m_eventFrames;
    copy->m_speed = m_speed;
    copy->m_skeleton = m_skeleton;
    // The copy needs its own reference to the skeleton and to each event, because its own
    // ReleaseAll will give one back for each of them.
    if (m_skeleton)
        BkRefCounted::AddRef(m_skeleton);
    for (RdAnimEvent* event : m_events) {
        BkRefCounted::AddRef(event);
        copy->m_events.push_back(event);
    }
    copy->m_rootTransform = m_rootTransform;
    copy->m_inverseRootTransform = m_inverseRootTransform;
    copy->m_velocity = m_velocity;
    copy->m_extra = m_extra;
    // The root motion results can be copied instead of searched for again, since they depend only
    // on the animation and the skeleton, which are now the same.
    copy->m_rootBone = m_rootBone;
    copy->m_rootMotion = m_rootMotion;
    copy->m_rootMotionVertical = m_rootMotionVertical;
    return 1;
}

BkString RdAnim::GetTypeTag() const { return "ANM"; }

BkInt64 RdAnim::EventTime(float duration, BkUInt32 frame, BkUInt32 eventFrames)
{
    if (eventFrames == 0)
        return 0;
    // The duration is cut to whole ticks first, then multiplied in 128 bits, where a 64-bit by
    // 32-bit product cannot overflow. With 1000 ticks per second, frame 15 of 60 in a 2-second
    // animation gives 2000 x 15 / 60 = 500 ticks. A frame beyond eventFrames is not capped and
    // lands after the duration.
    const BkInt64 whole = BkSaturateToInt64(double(duration) * double(RdTicksPerSecond()));
    const __int128 time = __int128(whole) * __int128(frame) / __int128(eventFrames);
    if (time > __int128(INT64_MAX))
        return INT64_MAX;
    if (time < __int128(INT64_MIN))
        return INT64_MIN;
    return BkInt64(time);
}

BkInt32 RdAnim::AddAnimEvent(BkInt32 eventId, BkUInt32 frame)
{
    for (const RdAnimEvent* event : m_events)
        if (event->m_eventId == eventId && event->m_frame == frame)
            return 0;
    // The time is worked out once, here, from the current duration and m_eventFrames, so both must
    // be set before events are added. Without an animation the duration counts as 0, and so does
    // the event's time.
    const float duration = m_animation ? m_animation->Duration() : 0.0f;
    auto* event = new RdAnimEvent(EventTime(duration, frame, m_eventFrames), frame, eventId);
    BkRefCounted::AddRef(event);
    m_events.push_back(event);
    return 1;
}

BkInt64 RdAnim::FindEventTime(BkInt32 eventId) const
{
    // The first match is in list order, not in time order: with the same id added at frame 30 and
    // then at frame 10, the answer is the time of frame 30.
    for (const RdAnimEvent* event : m_events)
        if (event->m_eventId == eventId)
            return event->m_time;
    return kNoEventTime;
}

namespace {

// An event as read from the file. The name is looked up only once the whole file has been
// accepted, because AddAnimEvent needs the new duration and frame count.
struct PendingEvent {
    BkUInt32 frame;
    BkString name;
};

void Damaged(const char* resourceId, const char* what)
{
    std::printf("RdAnim : %s : %s\n", resourceId ? resourceId : "", what);
}

// The kit animation at the start of the entered chunk, read through the
// file's kit stream and bounded by the chunk.
kit::SkinAnimation* ReadKitAnimation(BkStream* stream)
{
    auto* file = dynamic_cast<BkFileStream*>(stream);
    kit::StreamIO* io = file ? file->GetKitStream() : nullptr;
    const BkInt64 left = stream->ChunkBytesLeft();
    if (!io || left <= 0)
        return nullptr;
    kit::Stream kitStream(io, kit::StreamAccess::Read);
    // The kit takes a 32-bit length, so a longer remainder is clamped instead of wrapping round to
    // a small number.
    uint32_t size = 0, version = 0;
    if (!kitStream.EnterChunk(uint32_t(left > 0xFFFFFFFF ? 0xFFFFFFFF : left)) ||
        !kitStream.FindChunk(kit::ChunkSkinAnimation, &size, &version))
        return nullptr;
    return kit::SkinAnimation::StreamRead(&kitStream);
}

}  // namespace

BkInt32 RdAnim::LoadResource(BkStream* stream, const char* resourceId)
{
    if (!stream)
        return 0;
    // Minor 0: the kit animation, the velocity and the skeleton.
    if (!stream->FindAndEnterChunk(BkClassId::RdAnim, 0, 0)) {
        Damaged(resourceId, "no animation");
        return 0;
    }
    // The deleter covers every early return below. It has to test for null because a shared_ptr
    // built from a null pointer and a deleter still calls that deleter.
    std::shared_ptr<kit::SkinAnimation> animation(ReadKitAnimation(stream), [](kit::SkinAnimation* a) {
        if (a)
            a->Destroy();
    });
    BkReal velocity[3] = {0.0f, 0.0f, 0.0f};
    BkString skeletonId;
    const bool read = animation && RdReadChunkReals(stream, velocity, 3) && RdReadChunkString(stream, &skeletonId);
    stream->LeaveChunk();
    // The duration test is written as a negated comparison so that a NaN is refused along with
    // zero and negative values.
    if (!read || animation->FrameCount() < 1 || !(animation->Duration() > 0.0f)) {
        Damaged(resourceId, "no usable animation");
        return 0;
    }
    if (!std::isfinite(velocity[0]) || !std::isfinite(velocity[1]) || !std::isfinite(velocity[2])) {
        Damaged(resourceId, "velocity is not a number");
        return 0;
    }

    // Minor 1: the events.
    BkUInt32 eventFrames = 0;
    std::vector<PendingEvent> pending;
    // The chunks from here on are optional: a missing one leaves the defaults, a damaged one
    // refuses the whole file.
    if (stream->FindAndEnterChunk(BkClassId::RdAnim, 1, 0)) {
        BkUInt32 count = 0;
        bool ok = RdReadChunkUInt32(stream, &eventFrames) && RdReadChunkByteCount(stream, &count, 5);
        for (BkUInt32 i = 0; ok && i < count; ++i) {
            PendingEvent event{0, {}};
            ok = RdReadChunkUInt32(stream, &event.frame) && RdReadChunkString(stream, &event.name);
            pending.push_back(std::move(event));
        }
        stream->LeaveChunk();
        if (!ok) {
            Damaged(resourceId, "damaged event list");
            return 0;
        }
    }

    // Minor 2: the placement matrix.
    kit::Matrix root = kit::MatrixIdentityValue();
    kit::Matrix inverse = kit::MatrixIdentityValue();
    if (stream->FindAndEnterChunk(BkClassId::RdAnim, 2, 0)) {
        BkReal rows[12];
        const bool ok = RdReadChunkReals(stream, rows, 12) && kit::RealsFinite(rows, 12);
        stream->LeaveChunk();
        if (ok) {
            root.right = {rows[0], rows[1], rows[2]};
            root.up = {rows[3], rows[4], rows[5]};
            root.at = {rows[6], rows[7], rows[8]};
            root.pos = {rows[9], rows[10], rows[11]};
            kit::MatrixUpdate(&root);
        }
        // The test of ok comes first, so no inverse is computed from rows that failed to read or
        // are not finite.
        if (!ok || !kit::MatrixInvert(&inverse, root)) {
            Damaged(resourceId, "the placement matrix cannot be inverted");
            return 0;
        }
    }

    // Minor 3: the angular speed.
    BkReal extra = 0.0f;
    if (stream->FindAndEnterChunk(BkClassId::RdAnim, 3, 0)) {
        const bool ok = RdReadChunkReals(stream, &extra, 1);
        stream->LeaveChunk();
        if (!ok) {
            Damaged(resourceId, "damaged angular speed");
            return 0;
        }
    }

    // The skeleton comes last: nothing is loaded for a damaged file.
    RdSkeletonLibrary* skeletons = RdSkeletonLibrary::Instance();
    auto* skeleton = skeletons ? dynamic_cast<RdSkeleton*>(skeletons->Acquire(skeletonId)) : nullptr;
    if (!skeleton) {
        std::printf("RdAnim : %s : no skeleton %s\n", resourceId ? resourceId : "", skeletonId.c_str());
        return 0;
    }
    // Keys for another number of bones cannot drive the skeleton's.
    if (animation->BoneCount() != skeleton->GetBoneCount()) {
        std::printf("RdAnim : %s : the animation has %d bones, its skeleton %s has %d\n", resourceId ? resourceId : "",
                    animation->BoneCount(), skeletonId.c_str(), int(skeleton->GetBoneCount()));
        return 0;
    }

    // The new reference is taken before ReleaseAll: on a reload the skeleton may be the one
    // already held, and releasing it first could destroy it. Nothing below this line returns a
    // failure.
    BkRefCounted::AddRef(skeleton);
    ReleaseAll();
    m_skeleton = skeleton;
    m_animation = std::move(animation);
    m_velocity = {velocity[0], velocity[1], velocity[2]};
    // The speed is the length of the velocity: (3, 0, 4) gives 5.
    m_speed = std::sqrt(m_velocity.x * m_velocity.x + m_velocity.y * m_velocity.y + m_velocity.z * m_velocity.z);
    m_eventFrames = eventFrames;
    // Two names that look up to the same id at the same frame end up as one event, since
    // AddAnimEvent drops the second.
    for (const PendingEvent& event : pending)
        AddAnimEvent(RdLookUpName(RdGetEventTable, event.name), event.frame);
    m_rootTransform = root;
    m_inverseRootTransform = inverse;
    m_extra = extra;
    FindRootMotion();
    return 1;
}

namespace {

// A bone's keys move it when a translation leaves the first by more than this.
constexpr float kRootMotionTolerance = 0.01f;

}  // namespace

void RdAnim::FindRootMotion()
{
    // Reset first, so that a reload does not keep the results of the previous animation when the
    // new one has no usable root bone.
    m_rootBone = -1;
    m_rootMotion = m_rootMotionVertical = false;
    const RdBoneRecord* root = m_skeleton ? m_skeleton->FindBoneById(RD_BONE_Root) : nullptr;
    if (!root || !m_animation || root->m_index < 0 || root->m_index >= m_animation->BoneCount())
        return;
    m_rootBone = root->m_index;
    const kit::Key* keys = m_animation->BoneKeys(m_rootBone);
    const int count = m_animation->KeyCount(m_rootBone);
    // Each key is compared with the first, not with its neighbour, so a slow drift counts too:
    // heights 0, 0.006 and 0.012 have steps below the tolerance, but the last is 0.012 from the
    // first and sets both flags.
    for (int i = 1; keys && i < count; ++i) {
        const kit::V3d d = keys[i].translation - keys[0].translation;
        if (std::fabs(d.x) > kRootMotionTolerance || std::fabs(d.z) > kRootMotionTolerance)
            m_rootMotion = true;
        if (std::fabs(d.y) > kRootMotionTolerance)
            m_rootMotion = m_rootMotionVertical = true;
    }
}

kit::V3d RdAnim::RootTranslation(float seconds) const
{
    // Needs a valid root bone with at least one key. GetRootMotion ensures this by testing
    // m_rootMotion, which FindRootMotion sets only after comparing two keys.
    const kit::Key* keys = m_animation->BoneKeys(m_rootBone);
    const int count = m_animation->KeyCount(m_rootBone);
    if (seconds <= keys[0].time)
        return keys[0].translation;
    if (seconds >= keys[count - 1].time)
        return keys[count - 1].translation;
    // The last key at or before the time, then on to the next linearly, as a
    // key block plays the translation.
    int lo = 0, hi = count - 1;
    // Bisection that keeps keys[lo] at or before the time and keys[hi] after it. For keys at 0,
    // 0.5, 1 and 1.5 and a time of 0.7 it ends with lo = 1 and hi = 2, and u = 0.2 / 0.5 = 0.4.
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        (keys[mid].time <= seconds ? lo : hi) = mid;
    }
    const float span = keys[hi].time - keys[lo].time;
    // Two keys at the same time would divide by zero; the later one is taken instead.
    const float u = span > 0.0f ? (seconds - keys[lo].time) / span : 1.0f;
    return keys[lo].translation + (keys[hi].translation - keys[lo].translation) * u;
}

kit::V3d RdAnim::GetRootMotion(float seconds) const
{
    if (!m_rootMotion || !(seconds > 0.0f))
        return {0.0f, 0.0f, 0.0f};
    const kit::V3d first = m_animation->BoneKeys(m_rootBone)[0].translation;
    const float duration = m_animation->Duration();
    // Whole passes, each the motion from the first key to the last; an
    // endless time is held at the end of its first pass. A pass shorter than
    // a tick of the clock, which the channels never loop, moves once: counted
    // in passes, a vanishing duration made the motion endless.
    const bool loops = double(duration) * double(RdTicksPerSecond()) >= 1.0;
    double passes = loops && std::isfinite(seconds) ? std::floor(double(seconds) / double(duration)) : 0.0;
    float within = !std::isfinite(seconds) ? duration
                   : loops                 ? float(double(seconds) - passes * double(duration))
                                           : seconds;
    // A time at an exact multiple of the duration is counted as the end of the pass before: 4
    // seconds of a 2-second animation become one whole pass plus 2 seconds, not two passes plus 0.
    if (passes >= 1.0 && within <= 0.0f) {
        passes -= 1.0;
        within = duration;
    }
    // If a 2-second pass moves the bone by 3 along x, 5 seconds give two passes, 6, plus the
    // motion at 1 second into the third.
    const kit::V3d pass = RootTranslation(duration) - first;
    return pass * float(passes) + (RootTranslation(within) - first);
}

void RdAnim::PinRoot(kit::KeyBlock* block) const
{
    // The bone index and the first key belong to this animation, so a block playing another one is
    // left alone. Only the translation is replaced below; the bone keeps the rotation of its pose.
    if (!m_rootMotion || !block || block->GetAnimation() != m_animation.get())
        return;
    if (kit::Key* key = block->PoseKey(m_rootBone))
        key->translation = m_animation->BoneKeys(m_rootBone)[0].translation;
}
