/*
 * Controls one voice that the mixer owns and renders, possibly on another thread. Setters that
 * need a control flag check it and the value first, then take the mixer's mutex to change state
 * that rendering reads. Sample data travels through a private copy between Lock and Unlock, so the
 * sound changes at Unlock and not while the caller writes. 3D settings of buffers and the listener
 * apply at once or wait in deferred fields until CommitDeferredSettings.
 */
#include "audio/audio.h"
#include "audio/headless.h"
#include "audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace audio {

using Guard = std::lock_guard<std::mutex>;

// Erasing the voice takes the mixer's mutex, so a render in progress finishes with it first and
// later ones no longer see it.
Buffer::~Buffer() { m_mixer->RemoveVoice(m_voice); }

// Flags, algorithm, format and size are filled in before the mixer gets the voice and stay as they
// are, so these getters read them without the mutex.
uint32_t Buffer::Flags() const { return m_voice->flags; }
Algorithm Buffer::GetAlgorithm() const { return m_voice->algorithm; }

bool Buffer::GetFormat(Format* out) const
{
    if (!out)
        return false;
    *out = m_voice->format;
    return true;
}

uint32_t Buffer::Size() const { return m_voice->size; }

// Hands out a copy of the range, split in two where it runs past the end of the ring. Several
// ranges can be locked at once; each waits in m_locks until an Unlock names its first region.
bool Buffer::Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
                  uint32_t* bytes2)
{
    if (!region1 || !bytes1 || headless::TakeFailure(headless::Fail::Lock))
        return false;
    const uint32_t size = m_voice->size;
    if (bytes == 0 || bytes > size || offset >= size)
        return false;
    LockedRange range;
    range.offset = offset;
    // In a 1000-byte buffer, offset 900 with 300 bytes gives first = 100 up to the end and second
    // = 200 from the start.
    range.first = std::min(bytes, size - offset);
    range.second = bytes - range.first;
    if (range.second > 0 && (!region2 || !bytes2))
        return false;
    // The caller writes into a copy, which Unlock puts into the samples under
    // the mixer's lock: the mixer, on its own thread, never reads bytes that
    // are being written.
    range.bytes.reset(new (std::nothrow) uint8_t[bytes]);
    if (!range.bytes)
        return false;
    {
        Guard lock(m_mixer->m_mutex);
        const uint8_t* base = m_voice->samples->data();
        // The copy begins with the present samples, so bytes the caller leaves alone are written
        // back as they were at the time of the lock.
        std::memcpy(range.bytes.get(), base + offset, range.first);
        std::memcpy(range.bytes.get() + range.first, base, range.second);
    }
    *region1 = range.bytes.get();
    *bytes1 = range.first;
    if (region2 && bytes2) {
        *region2 = range.second ? range.bytes.get() + range.first : nullptr;
        *bytes2 = range.second;
    }
    // The list has its own mutex, which is not held together with the mixer's here or in Unlock.
    // Moving the range leaves its heap block in place, so the pointers just given out stay valid.
    std::lock_guard<std::mutex> locks(m_locksMutex);
    m_locks.push_back(std::move(range));
    return true;
}

// Only the first bytes1 and bytes2 bytes of the two regions reach the samples, and both may be
// smaller than what was locked. A refused call leaves the lock in the list, so it can still be
// unlocked afterwards.
bool Buffer::Unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2)
{
    LockedRange range;
    {
        std::lock_guard<std::mutex> locks(m_locksMutex);
        auto it = std::find_if(m_locks.begin(), m_locks.end(),
                               [&](const LockedRange& r) { return region1 && r.bytes.get() == region1; });
        if (it == m_locks.end() || bytes1 > it->first)
            return false;
        void* second = it->second ? it->bytes.get() + it->first : nullptr;
        // A second region must be the pointer Lock gave; for a range that did not wrap that is
        // null, so a non-null one is refused.
        if (region2 ? region2 != second || bytes2 > it->second : bytes2 != 0)
            return false;
        // Taken out under the list's mutex, so a second Unlock of the same region fails.
        range = std::move(*it);
        m_locks.erase(it);
    }
    Guard lock(m_mixer->m_mutex);
    uint8_t* base = m_voice->samples->data();
    std::memcpy(base + range.offset, range.bytes.get(), bytes1);
    if (region2)
        std::memcpy(base, range.bytes.get() + range.first, bytes2);
    return true;
}

bool Buffer::GetCurrentPosition(uint32_t* play, uint32_t* write) const
{
    if (headless::TakeFailure(headless::Fail::CurrentPosition))
        return false;
    Guard lock(m_mixer->m_mutex);
    const Voice& v = *m_voice;
    // The fraction is dropped: at 2.5 frames of 4 bytes, play is 8 and write, one frame ahead, is
    // 12. On the last frame, write wraps to 0.
    const uint32_t p = uint32_t(v.position >> kFractionBits) * v.format.blockAlign;
    if (play)
        *play = p;
    if (write)
        *write = (p + v.format.blockAlign) % v.size;
    return true;
}

// Rounds a byte offset down to its frame: 10 with 4-byte frames is frame 2. The bound keeps the
// cursor below the frame count, which MixVoice needs when it indexes the samples.
bool Buffer::SetCurrentPosition(uint32_t offset)
{
    Guard lock(m_mixer->m_mutex);
    Voice& v = *m_voice;
    if (offset >= v.size)
        return false;
    // The frame holding the offset: sizes are whole frames, so it is one of the buffer's.
    v.position = uint64_t(offset / v.format.blockAlign) << kFractionBits;
    return true;
}

// Stop leaves `looping` as it was, so the looping bit is reported only together with playing.
bool Buffer::GetStatus(uint32_t* status) const
{
    if (!status)
        return false;
    Guard lock(m_mixer->m_mutex);
    *status = (m_voice->playing ? kStatusPlaying : 0) | (m_voice->playing && m_voice->looping ? kStatusLooping : 0);
    return true;
}

// Goes on from the present cursor, which is 0 after a voice ran off its end. On a playing voice
// only the loop setting changes.
bool Buffer::Play(bool loop)
{
    Guard lock(m_mixer->m_mutex);
    m_voice->playing = true;
    m_voice->looping = loop;
    return true;
}

bool Buffer::Stop()
{
    Guard lock(m_mixer->m_mutex);
    m_voice->playing = false;
    // The cursor stays on the frame it reached.
    m_voice->position &= ~kFractionMask;
    return true;
}

// A value out of range is refused rather than clamped, and the old one stays.
bool Buffer::SetVolume(int32_t volume)
{
    if (!(m_voice->flags & kFlagCtrlVolume) || volume < kVolumeMin || volume > kVolumeMax)
        return false;
    Guard lock(m_mixer->m_mutex);
    m_voice->volume = volume;
    return true;
}

bool Buffer::GetVolume(int32_t* out) const
{
    if (!out || !(m_voice->flags & kFlagCtrlVolume))
        return false;
    Guard lock(m_mixer->m_mutex);
    *out = m_voice->volume;
    return true;
}

bool Buffer::SetPan(int32_t pan)
{
    if (!(m_voice->flags & kFlagCtrlPan) || pan < kPanLeft || pan > kPanRight)
        return false;
    Guard lock(m_mixer->m_mutex);
    m_voice->pan = pan;
    return true;
}

bool Buffer::GetPan(int32_t* out) const
{
    if (!out || !(m_voice->flags & kFlagCtrlPan))
        return false;
    Guard lock(m_mixer->m_mutex);
    *out = m_voice->pan;
    return true;
}

bool Buffer::SetFrequency(uint32_t hz)
{
    if (!(m_voice->flags & kFlagCtrlFrequency) || hz < kFrequencyMin || hz > kFrequencyMax)
        return false;
    Guard lock(m_mixer->m_mutex);
    m_voice->frequency = hz;
    return true;
}

bool Buffer::GetFrequency(uint32_t* out) const
{
    if (!out || !(m_voice->flags & kFlagCtrlFrequency))
        return false;
    Guard lock(m_mixer->m_mutex);
    *out = m_voice->frequency;
    return true;
}

// Replaces the whole list; a count of 0 clears it. Entries are checked before the old list is
// touched, so one bad entry leaves it intact.
bool Buffer::SetNotificationPositions(const Notification* positions, int count)
{
    if (!(m_voice->flags & kFlagCtrlPositionNotify) || count < 0 || (count > 0 && !positions) ||
        headless::TakeFailure(headless::Fail::SetNotifications))
        return false;
    for (int i = 0; i < count; ++i)
        if (positions[i].offset >= m_voice->size || !positions[i].event)
            return false;
    Guard lock(m_mixer->m_mutex);
    // Tested under the mutex, so the voice cannot start between this check and the assignment.
    if (m_voice->playing)
        return false;
    m_voice->notifications.assign(positions, positions + count);
    return true;
}

bool Buffer::Is3d() const { return (m_voice->flags & kFlagCtrl3d) != 0; }

// Non-finite coordinates are refused because the distance arithmetic in VoiceGains counts on
// finite positions. Get3dPosition does not show a deferred position until it is committed.
bool Buffer::Set3dPosition(const Vec3& p, bool deferred)
{
    if (!Is3d() || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        return false;
    Guard lock(m_mixer->m_mutex);
    if (deferred) {
        m_voice->deferredPosition = p;
        m_voice->pendingPosition = true;
    } else {
        m_voice->position3d = p;
    }
    return true;
}

bool Buffer::Get3dPosition(Vec3* out) const
{
    if (!out || !Is3d())
        return false;
    Guard lock(m_mixer->m_mutex);
    *out = m_voice->position3d;
    return true;
}

bool Buffer::SetMinDistance(float d, bool deferred)
{
    if (!Is3d() || !std::isfinite(d) || d < 0)
        return false;
    Guard lock(m_mixer->m_mutex);
    if (deferred) {
        m_voice->deferredMin = d;
        m_voice->pendingMin = true;
    } else {
        m_voice->minDistance = d;
    }
    return true;
}

// There is no check against the minimum distance here: VoiceGains raises a smaller maximum to the
// minimum.
bool Buffer::SetMaxDistance(float d, bool deferred)
{
    if (!Is3d() || !std::isfinite(d) || d < 0)
        return false;
    Guard lock(m_mixer->m_mutex);
    if (deferred) {
        m_voice->deferredMax = d;
        m_voice->pendingMax = true;
    } else {
        m_voice->maxDistance = d;
    }
    return true;
}

bool Buffer::GetMinDistance(float* out) const
{
    if (!out || !Is3d())
        return false;
    Guard lock(m_mixer->m_mutex);
    *out = m_voice->minDistance;
    return true;
}

bool Buffer::GetMaxDistance(float* out) const
{
    if (!out || !Is3d())
        return false;
    Guard lock(m_mixer->m_mutex);
    *out = m_voice->maxDistance;
    return true;
}

Listener* Buffer::GetListener() const { return Is3d() ? m_mixer->ListenerObject() : nullptr; }

// Listener ----------------------------------------------------------------

bool Listener::SetPosition(const Vec3& p, bool deferred)
{
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        return false;
    Guard lock(m_mixer->m_mutex);
    ListenerState& ls = m_mixer->m_listener;
    if (deferred) {
        ls.deferredPosition = p;
        ls.pendingPosition = true;
    } else {
        ls.position = p;
    }
    return true;
}

// Both vectors are stored as given, not normalised; VoiceGains divides by the length of their
// cross product. They are deferred as a pair, so a commit cannot join a new front to an old top.
bool Listener::SetOrientation(const Vec3& front, const Vec3& top, bool deferred)
{
    Guard lock(m_mixer->m_mutex);
    ListenerState& ls = m_mixer->m_listener;
    if (deferred) {
        ls.deferredFront = front;
        ls.deferredTop = top;
        ls.pendingOrientation = true;
    } else {
        ls.front = front;
        ls.top = top;
    }
    return true;
}

bool Listener::GetPosition(Vec3* out) const
{
    if (!out)
        return false;
    Guard lock(m_mixer->m_mutex);
    *out = m_mixer->m_listener.position;
    return true;
}

bool Listener::GetOrientation(Vec3* front, Vec3* top) const
{
    if (!front || !top)
        return false;
    Guard lock(m_mixer->m_mutex);
    *front = m_mixer->m_listener.front;
    *top = m_mixer->m_listener.top;
    return true;
}

bool Listener::CommitDeferredSettings()
{
    m_mixer->CommitDeferred();
    return true;
}

}  // namespace audio
