/*
 * Stores a sequence of textures with durations in clock ticks and answers which one is due at a
 * given index or time. Frames come from a resource stream, from AddFrame or from a clone, and all
 * pass through AppendFrame, which takes the texture reference and keeps m_total and m_frameCount
 * in step with the list. Durations arrive as seconds or milliseconds and are turned into ticks by
 * the two conversion functions, so that they compare directly with WGameTicks. Lookups only read
 * the list and hand out textures without adding a reference.
 */
#include "wanimatedtexture.h"

#include "bkgametimer.h"
#include "bklink.h"
#include "bkstopwatch.h"
#include "bkstream.h"
#include "resourcemanager.h"
#include "wtexturemanager.h"

#include "kit/texture.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <new>

BK_LINK_HOOK(wanimatedtexture)

// The resource factory of "WAT": an empty animated texture that its own
// loading fills.
static BkRoot* WATFactory() { return new (std::nothrow) WAnimatedTexture(); }
BK_REGISTER_RESOURCE_FACTORY(WAnimatedTexture, "WAT", &WATFactory)

BkInt64 WTickFrequency()
{
    // Zero means the frequency has not been asked for yet; the answer is kept in the shared
    // BkCounterFrequency for later calls.
    if (BkCounterFrequency == 0)
        BkCounterFrequency = host::CounterFrequency();
    return BkCounterFrequency;
}

BkInt64 WGameTicks()
{
    const BkGameTimer* clock = BkGameTimer::Get();
    return clock ? clock->m_total : 0;
}

namespace {

// A NUL-terminated name of at most 255 characters; 0 at the end of the data
// or for a longer name.
BkInt32 ReadName(BkStream* stream, BkString& out)
{
    out.clear();
    char c;
    while (stream->ReadByte(c)) {
        if (c == '\0')
            return 1;
        // Checked after the terminator, so a name of exactly 255 characters still passes and only
        // a 256th character fails.
        if (out.size() == 255)
            return 0;
        out.push_back(c);
    }
    return 0;
}
}  // namespace

WAnimatedTexture::WAnimatedTexture(const BkString& name, BkInt32 looping) : m_looping(looping), m_animName(name) {}

WAnimatedTexture::~WAnimatedTexture()
{
    // Destroy gives back the one reference that AppendFrame took for the frame.
    for (Frame& f : m_frames)
        if (f.texture)
            f.texture->Destroy();
}

void WAnimatedTexture::AppendFrame(kit::Texture* texture, uint64_t duration)
{
    // A null texture is still appended: the frame keeps its place and its time, and lookups answer
    // null for it.
    if (texture)
        texture->AddRef();
    // The total stays within the signed game times it is compared with.
    const uint64_t room = uint64_t(kMaxTicks) - std::min(m_total, uint64_t(kMaxTicks));
    // With the total 5 ticks below the limit, a duration of 20 is stored as 5, and later frames
    // get 0.
    duration = std::min(duration, room);
    m_frames.push_back({duration, texture});
    m_total += duration;
    m_frameCount = BkUInt32(m_frames.size());
}

uint64_t WSecondsToTicks(long double seconds)
{
    // Not a number and not above 0 give 0; beyond the signed tick range, the
    // longest. Rounded to the nearest tick (0.033 seconds of a double is
    // 32,999,999.99... nanoseconds).
    if (!(seconds > 0.0L))
        return 0;
    const long double ticks = seconds * (long double)(WTickFrequency()) + 0.5L;
    // Compared before the cast, because converting a floating value too large for the integer type
    // is undefined; infinity ends up at the limit too.
    return ticks < (long double)(WAnimatedTexture::kMaxTicks) ? uint64_t(ticks)
                                                              : uint64_t(WAnimatedTexture::kMaxTicks);
}

uint64_t WRealSecondsToTicks(float seconds)
{
    // A 32-bit float holds about seven digits: 0.04f is 0.0399999991..., 3.7
    // nanoseconds short. The duration is the shortest decimal that reads back
    // as the same float (what was typed or saved: "0.04"), in ticks.
    char text[64];
    // At 1,000,000,000 ticks a second, 0.04f is written as "0.04" and gives 40,000,000 ticks,
    // where converting the float directly would round to 39,999,999.
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, seconds);
    long double decimal = 0.0L;
    if (written.ec != std::errc() || std::from_chars(text, written.ptr, decimal).ec != std::errc())
        return WSecondsToTicks(seconds);
    return WSecondsToTicks(decimal);
}

BkInt32 WAnimatedTexture::CloneInto(BkRoot* target)
{
    if (!target || target->GetTypeTag() != "WAT")
        return 0;
    auto* other = static_cast<WAnimatedTexture*>(target);
    for (Frame& f : other->m_frames)
        if (f.texture)
            f.texture->Destroy();
    other->m_frames.clear();
    other->m_total = 0;
    // The textures are shared, not copied: AppendFrame takes a separate reference for the target,
    // so either object can be destroyed first.
    for (const Frame& f : m_frames)
        other->AppendFrame(f.texture, f.duration);
    other->m_looping = m_looping;
    other->m_total = m_total;
    other->m_frameCount = m_frameCount;
    other->m_version = m_version;
    other->m_animName = m_animName;
    return 1;
}

BkInt32 WAnimatedTexture::LoadResource(BkStream* stream, const char* resourceId)
{
    if (!stream)
        return 0;
    BkInt32 version = 0;
    if (!stream->ReadInt32(version) || (version != 0 && version != 1))
        return 0;
    BkInt32 looping = 0;
    BkUInt32 count = 0;
    // The whole header is read before anything is changed, so a bad version or a short header
    // leaves the frames already held untouched.
    if (!stream->ReadInt32(looping) || !stream->ReadUInt32(count))
        return 0;
    // A texture loaded again holds the new file's frames only.
    for (Frame& f : m_frames)
        if (f.texture)
            f.texture->Destroy();
    m_frames.clear();
    m_total = 0;
    m_frameCount = 0;
    m_version = version;
    m_looping = looping;
    m_animName = resourceId ? resourceId : "";
    WTextureManager* textures = WTextureManager::Instance();
    if (textures)
        textures->StartTextureLoad(m_animName.c_str(), 0);
    // The count comes from the file: frames are read while the data lasts.
    BkInt32 ok = 1;
    // Failures end the loop through ok rather than by returning, so StopTextureLoad below still
    // matches StartTextureLoad. Frames read before the failure stay in the list although the
    // result is 0.
    for (BkUInt32 i = 0; i < count && ok; ++i) {
        BkString name;
        ok = ReadName(stream, name);
        kit::Texture* texture = nullptr;
        if (ok) {
            // A texture that cannot be read does not fail the load; its frame is appended with a
            // null texture, so the timing of the others holds.
            texture = kit::Texture::Read(name.c_str(), nullptr);
            if (texture)
                texture->SetFilterMode(kit::FilterLinear);
        }
        uint64_t ticks = 0;
        if (ok && version == 0) {
            BkReal seconds = 0.0f;
            ok = stream->ReadReal(seconds);
            ticks = WRealSecondsToTicks(seconds);
        } else if (ok) {
            BkInt32 ms = 0;
            ok = stream->ReadInt32(ms);
            // 33 milliseconds become 0.033 seconds, or 33,000,000 ticks at 1,000,000,000 a second;
            // a negative value becomes 0.
            ticks = WSecondsToTicks(double(ms) * 0.001);
        }
        if (ok)
            AppendFrame(texture, ticks);
        if (texture)
            texture->Destroy();  // AppendFrame took its own reference
    }
    if (textures)
        textures->StopTextureLoad(m_animName.c_str());
    return ok;
}

BkInt32 WAnimatedTexture::SaveResource(BkStream* stream)
{
    if (!stream)
        return 0;
    const double frequency = double(WTickFrequency());
    // The && chain writes the fields in file order and stops at the first write that fails.
    BkInt32 ok = stream->WriteInt32(0) && stream->WriteInt32(m_looping) &&
                 stream->WriteUInt32(BkUInt32(m_frames.size()));
    for (const Frame& f : m_frames) {
        if (!ok)
            break;
        // A frame without a texture is saved under an empty name, so the number of frames still
        // matches the count written above.
        const char* name = f.texture ? f.texture->Name() : "";
        for (const char* c = name; ok && *c; ++c)
            ok = stream->WriteByte(*c);
        // The terminator is what ReadName stops at. 40,000,000 ticks at 1,000,000,000 a second are
        // written as 0.04f, which WRealSecondsToTicks turns back into 40,000,000.
        ok = ok && stream->WriteByte('\0') && stream->WriteReal(BkReal(double(f.duration) / frequency));
    }
    return ok ? 1 : 0;
}

void WAnimatedTexture::AddFrame(const char* textureName, float seconds)
{
    WTextureManager* textures = WTextureManager::Instance();
    if (textures)
        textures->StartTextureLoadForSave(m_animName.c_str());
    kit::Texture* texture = kit::Texture::Read(textureName, nullptr);
    if (texture) {
        const double frequency = double(WTickFrequency());
        AppendFrame(texture, WRealSecondsToTicks(seconds));
        // Gives back the reference from Read; the frame holds the one AppendFrame took.
        texture->Destroy();
        std::printf("Frame %s number %d added. Animation time : %f\n", textureName, int(m_frameCount),
                    double(m_total) / frequency);
    } else {
        std::printf("Texture %s not found !\n", textureName);
    }
    // Reached whether or not the texture was found, so each started load is also stopped.
    if (textures)
        textures->StopTextureLoad(m_animName.c_str());
}

kit::Texture* WAnimatedTexture::GetFrameTexture(BkInt32 index) const
{
    if (m_frames.empty())
        return nullptr;
    // Signed on purpose: against the unsigned size, a negative index would turn into a huge
    // positive one. With 4 frames, -1 % 4 is -1, and adding 4 gives frame 3.
    const BkInt64 n = BkInt64(m_frames.size());
    BkInt64 i = BkInt64(index) % n;
    if (i < 0)
        i += n;
    return m_frames[size_t(i)].texture;
}

kit::Texture* WAnimatedTexture::GetTextureAtTime(BkInt64 ticks) const
{
    if (m_frames.empty())
        return nullptr;
    // A time before the start counts as the start.
    uint64_t t = ticks < 0 ? 0 : uint64_t(ticks);
    if (t > m_total) {
        if (!m_looping)
            return m_frames.back().texture;
        // Without this the modulo below would divide by zero.
        if (m_total == 0)
            return nullptr;
        t %= m_total;
    }
    uint64_t end = 0;
    for (const Frame& f : m_frames) {
        end += f.duration;
        // A frame includes its end tick. With durations 10 and 20, tick 10 shows the first frame
        // and ticks 11 to 30 the second; when looping, tick 31 wraps to 1 and shows the first
        // again.
        if (end >= t)
            return f.texture;
    }
    return m_frames.back().texture;
}
