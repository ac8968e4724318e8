#include "rdmonologdata.h"

#include "bkclassidregistry.h"
#include "bkconvert.h"
#include "bklink.h"
#include "bkref.h"
#include "bkstream.h"
#include "bktext.h"
#include "rdanim.h"
#include "resourcemanager.h"

BK_LINK_HOOK(rdmonologdata)
BK_REGISTER_CLASS_ID(RdAnimMotorMonologStructures, BkClassId::RdAnimMotorMonologStructures)

RdMonologPhrase::~RdMonologPhrase() { SetText(nullptr); }

void RdMonologPhrase::AddMouthKey(const BkString& name, float seconds)
{
    const double ticks = double(seconds) * double(RdTicksPerSecond());
    RdMonologMouthKey key;
    key.m_name = name;
    key.m_duration = ticks > 0.0 ? uint64_t(BkSaturateToInt64(ticks)) : 0;
    m_mouthKeys.push_back(key);
}

void RdMonologPhrase::SetText(BkText* text)
{
    if (text == m_text)
        return;
    if (text)
        BkRefCounted::AddRef(text);
    BkText* old = m_text;
    m_text = text;
    if (old)
        BkRefCounted::Release(old);
}

RdMonologData::RdMonologData(BkStream* stream) { m_valid = LoadResource(stream, nullptr) != 0; }

RdMonologData::RdMonologData(const RdMonologData& other)
    : BkRoot(), m_bodyAnim(other.m_bodyAnim), m_blinkAnim(other.m_blinkAnim), m_valid(other.m_valid)
{
    for (RdMonologPhrase* phrase : other.m_phrases)
        AddPhrase(phrase);
}

RdMonologData::~RdMonologData()
{
    for (RdMonologPhrase* phrase : m_phrases)
        BkRefCounted::Release(phrase);
}

void RdMonologData::AddPhrase(RdMonologPhrase* phrase)
{
    if (!phrase)
        return;
    BkRefCounted::AddRef(phrase);
    m_phrases.push_back(phrase);
}

namespace {

// One phrase of the stream layout; null when the data ends early or the key
// count is negative.
RdMonologPhrase* ReadPhrase(BkStream* stream)
{
    BkString sound, text, arms, junction, eyes, emotion;
    BkInt32 keyCount = 0;
    if (!BkStreamReadString(stream, sound) || !BkStreamReadString(stream, text) ||
        !BkStreamReadString(stream, arms) || !BkStreamReadString(stream, junction) ||
        !BkStreamReadString(stream, eyes) || !BkStreamReadString(stream, emotion) ||
        !stream->ReadInt32(keyCount) || keyCount < 0)
        return nullptr;
    auto* phrase = new RdMonologPhrase();
    BkRefCounted::AddRef(phrase);
    phrase->SetSound(sound);
    phrase->SetArmsAnim(arms);
    phrase->SetHeadJunctionAnim(junction);
    phrase->SetEyesAnim(eyes);
    phrase->SetEmotionAnim(emotion);
    // Keys are read one by one (no room reserved for the count): a count
    // beyond the data fails at its end.
    for (BkInt32 k = 0; k < keyCount; ++k) {
        BkString name;
        BkReal seconds = 0.0f;
        if (!BkStreamReadString(stream, name) || !stream->ReadReal(seconds)) {
            BkRefCounted::Release(phrase);
            return nullptr;
        }
        phrase->AddMouthKey(name, seconds);
    }
    // The subtitle is fetched at once: a new object of its own, or nothing.
    // Only text resources are asked for, so a file cannot name a dialog (or
    // itself) here and load without end.
    ResourceManager* resources = ResourceManager::Instance();
    if (resources && !text.empty() && ResourceManager::GetTypeTag(text.c_str()) == "TXT") {
        BkRoot* loaded = resources->GetLoadedResource(text.c_str());
        if (auto* subtitle = dynamic_cast<BkText*>(loaded))
            phrase->SetText(subtitle);
        else
            delete loaded;
    }
    return phrase;
}

}  // namespace

BkInt32 RdMonologData::LoadResource(BkStream* stream, const char* /*resourceId*/)
{
    BkUInt8 phraseCount = 0;
    if (!stream || !BkStreamReadString(stream, m_bodyAnim) || !stream->ReadUInt8(phraseCount))
        return 0;
    for (BkUInt32 p = 0; p < phraseCount; ++p) {
        RdMonologPhrase* phrase = ReadPhrase(stream);
        if (!phrase)
            return 0;
        AddPhrase(phrase);
        BkRefCounted::Release(phrase);
    }
    return 1;
}
