// Fuzz target: the animated texture file (type "WAT"): version, looping,
// frame count and the frames' texture names and durations. What loads must
// hold no more frames than the bytes have room for, a total that is the sum
// of its durations within the signed game time, and a texture for every time
// and frame index taken from its frames; it saves bytes that load back to the
// same frames with the same durations (to a float's precision); and every
// texture is released with it.
#include "fuzz_white.h"

#include "wanimatedtexture.h"

#include "kit/texdict.h"
#include "kit/texture.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using fuzz::Check;

bool IsFrameTexture(const WAnimatedTexture& t, const kit::Texture* texture)
{
    if (!texture)
        return true;  // a frame whose texture was not read, or no frames
    for (const WAnimatedTexture::Frame& f : t.m_frames)
        if (f.texture == texture)
            return true;
    return false;
}

void CheckLoaded(const WAnimatedTexture& t, size_t size)
{
    Check(t.m_frameCount == t.m_frames.size(), "frame count");
    // A frame takes a NUL and four bytes at least, after twelve of header.
    Check(size >= 12 && t.m_frames.size() <= (size - 12) / 5, "more frames than the bytes hold");
    uint64_t total = 0;
    for (const WAnimatedTexture::Frame& f : t.m_frames) {
        Check(f.duration <= uint64_t(WAnimatedTexture::kMaxTicks) - total, "durations past the game time");
        total += f.duration;
    }
    Check(total == t.m_total, "total is not the sum of the durations");
    const BkInt64 end = BkInt64(t.m_total);
    const BkInt64 times[] = {-1, 0, 1, end / 2, end, end < std::numeric_limits<BkInt64>::max() ? end + 1 : end,
                             std::numeric_limits<BkInt64>::max(), std::numeric_limits<BkInt64>::min()};
    for (BkInt64 time : times)
        Check(IsFrameTexture(t, t.GetTextureAtTime(time)), "a time shows no frame's texture");
    const BkInt32 indices[] = {0, 1, -1, 7, std::numeric_limits<BkInt32>::min(), std::numeric_limits<BkInt32>::max()};
    for (BkInt32 index : indices)
        Check(IsFrameTexture(t, t.GetFrameTexture(index)), "an index shows no frame's texture");
    if (t.m_frames.empty())
        Check(!t.GetFrameTexture(0) && !t.GetTextureAtTime(0), "no frames but a texture");
}



std::string Bytes(BkInt32 version, BkInt32 looping, BkUInt32 count,
                  const std::vector<std::pair<const char*, uint32_t>>& frames)
{
    std::string out;
    auto word = [&out](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    word(uint32_t(version));
    word(uint32_t(looping));
    word(count);
    for (const auto& [name, duration] : frames) {
        out.append(name, std::strlen(name) + 1);
        word(duration);
    }
    return out;
}

uint32_t Real(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

}  // namespace

void EnsureInit() { fuzz::StartWhiteOnce(); }
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureInit();
    auto* texture = new WAnimatedTexture();
    if (fuzz::LoadFromBytes(texture, data, size, "FUZZ_WAT")) {
        CheckLoaded(*texture, size);
        const std::string saved = fuzz::SavedBytes(texture);
        Check(!saved.empty(), "a loaded animated texture does not save");
        auto* again = new WAnimatedTexture();
        Check(fuzz::LoadFromBytes(again, reinterpret_cast<const uint8_t*>(saved.data()), saved.size(), "FUZZ_WAT"),
              "saved bytes do not load");
        CheckLoaded(*again, saved.size());
        Check(again->m_frames.size() == texture->m_frames.size() && again->m_looping == texture->m_looping,
              "saved bytes load other frames");
        for (size_t i = 0; i < texture->m_frames.size(); ++i) {
            const uint64_t a = texture->m_frames[i].duration, b = again->m_frames[i].duration;
            const uint64_t difference = a > b ? a - b : b - a;
            // Seconds as a float: seven digits.
            Check(difference <= 1 + a / 1000000, "a duration changed through a save");
        }
        delete again;
    }
    delete texture;
    Check(kit::LiveObjectCount(kit::ObjectKind::Texture) == 0, "a frame texture was not released");
    // Every texture dictionary is one of the texture manager's contexts.
    int dictionaries = 0;
    for (const auto& [id, context] : WTextureManager::Instance()->GetContexts())
        dictionaries += context.dictionary != nullptr;
    Check(kit::TexDictionary::LiveCount() == dictionaries, "a texture dictionary left the texture manager");
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    EnsureInit();
    return {
        Bytes(1, 1, 3, {{"water1", 33}, {"water2", 40}, {"water3", 100}}),
        Bytes(0, 0, 2, {{"fire", Real(0.25f)}, {"smoke", Real(1.5f)}}),
        Bytes(0, 1, 2, {{"", Real(3e38f)}, {"huge", Real(std::numeric_limits<float>::infinity())}}),
        Bytes(1, 0, 1000000, {{"cut", 10}}),
        Bytes(1, 1, 0, {}),
    };
}
