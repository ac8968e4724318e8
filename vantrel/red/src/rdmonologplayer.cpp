#include "rdmonologplayer.h"

#include "rdanim.h"
#include "rdanimcontroller.h"
#include "rdmonologdata.h"
#include "rdmonologgroup.h"
#include "rdvocabulary.h"
#include "w3danimobject.h"

#include "bkconvert.h"
#include "bkfile.h"
#include "bklink.h"
#include "bkrandom.h"
#include "bkref.h"
#include "bktext.h"
#include "pulistener.h"
#include "pusoundmanager.h"
#include "pusoundsource.h"
#include "resourcemanager.h"
#include "s2ditem.h"
#include "w2dtextgraphicitem.h"

#include <cmath>
#include <cstdio>

BK_LINK_HOOK(rdmonologplayer)

namespace {

// Game-clock ticks of a span in seconds.
BkInt64 Ticks(double seconds) { return BkSaturateToInt64(seconds * double(RdTicksPerSecond())); }

// A + b for a time and a span of ticks that cannot pass the clock's end: a
// key of endless length (a huge duration in the data) stays endless.
BkInt64 AddTicks(BkInt64 time, BkInt64 span)
{
    BkInt64 sum = 0;
    if (__builtin_add_overflow(time, span, &sum))
        return span > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

// Every speaking channel fades in and out over half a second.
constexpr double kFadeSeconds = 0.5;
constexpr double kBlinkRampSeconds = 0.1;
constexpr float kBlinkWeight = 5.0f;

constexpr BkInt32 kSlotProfile[RdMonologPlayer::kSlotCount] = {
    RD_BODY_PART_SPEAKING_BODY_EXPRESSION, RD_BODY_PART_SPEAKING_ARMS_EXPRESSION,
    RD_BODY_PART_BODY2HEAD_JUNCTION,       RD_BODY_PART_EYES_EXPRESSION,
    RD_BODY_PART_EMOTIONAL_EXPRESSION,     RD_BODY_PART_SPEAKING_EXPRESSION,
};

}  // namespace

RdMonologPlayer::RdMonologPlayer(RdAnimController* owner) : m_owner(owner)
{
    m_listener = new Pu2dListener();
    BkRefCounted::AddRef(m_listener);
    m_source = new Pu2dSoundSource();
    BkRefCounted::AddRef(m_source);
    if (PuSoundManager* manager = PuSoundManager::Instance())
        manager->AddListener(m_listener);
    m_listener->AttachSource(m_source);
}

RdMonologPlayer::~RdMonologPlayer()
{
    if (m_monolog)
        BkRefCounted::Release(m_monolog);
    m_monolog = nullptr;
    if (m_playingMonolog)
        BkRefCounted::Release(m_playingMonolog);
    m_playingMonolog = nullptr;
    if (PuSoundManager* manager = PuSoundManager::Get())
        manager->RemoveListener(m_listener);
    // The listener's destruction clears the source's request and detaches it.
    BkRefCounted::Release(m_listener);
    BkRefCounted::Release(m_source);
    RemoveSubtitle();
    DropFace();
}

BkInt32 RdMonologPlayer::SetMonolog(RdMonologData* monolog, BkInt32 volume, BkInt32 subtitles)
{
    if (!monolog)
        return 0;
    BkRefCounted::AddRef(monolog);
    if (m_monolog)
        BkRefCounted::Release(m_monolog);
    m_monolog = monolog;
    m_volume = volume;
    m_subtitles = subtitles;
    return 1;
}

RdAnimController* RdMonologPlayer::SlotController(Slot slot) const
{
    return slot >= kEyes ? m_face : m_owner;
}

RdChannelId RdMonologPlayer::StartChannel(RdAnimController* controller, const BkString& name, BkInt32 bodyPart)
{
    if (!controller)
        return 0;
    RdAnimChannelData* data = controller->StartAnim(name, bodyPart, 0.0f);
    if (!data)
        return 0;
    const RdChannelId id = data->GetId();
    controller->StartRamp(id, 0.0f, 1.0f, Ticks(kFadeSeconds));
    data->SetLoop(1);
    return id;
}

void RdMonologPlayer::FadeOut(Slot slot)
{
    const RdChannelId id = m_channels[slot];
    RdAnimController* controller = SlotController(slot);
    if (id == 0 || !controller)
        return;
    RdAnimChannelData* data = controller->GetAnimChannelData(id);
    if (!data)
        return;
    const float weight = data->GetRampWeight();
    if (std::fabs(weight + 1.0f) > 0.01f)
        controller->StartRamp(id, weight, 0.0f, Ticks(kFadeSeconds));
}

void RdMonologPlayer::SetSlot(Slot slot, const BkString& name)
{
    FadeOut(slot);
    m_channels[slot] = 0;
    m_channels[slot] = StartChannel(SlotController(slot), name, kSlotProfile[slot]);
}

void RdMonologPlayer::DropFace()
{
    m_face = nullptr;
    if (m_faceObject)
        BkRefCounted::Release(m_faceObject);
    m_faceObject = nullptr;
}

void RdMonologPlayer::DetachOwner()
{
    Stop();
    m_owner = nullptr;
}

BkInt32 RdMonologPlayer::Start()
{
    if (!m_owner || !m_monolog || m_playing || m_monolog->GetPhrases().empty())
        return 0;
    BkRefCounted::AddRef(m_monolog);
    if (m_playingMonolog)
        BkRefCounted::Release(m_playingMonolog);
    m_playingMonolog = m_monolog;
    RemoveSubtitle();
    DropFace();
    W3dAnimObject* object = m_owner ? m_owner->GetOwner() : nullptr;
    W3dAnimObject* head = object ? object->GetSubObject(SUBPART_HEAD) : nullptr;
    if (head) {
        m_face = head->GetAnimController();
        if (head != object) {
            BkRefCounted::AddRef(head);
            m_faceObject = head;
        }
    }
    const BkInt64 now = RdNow();
    m_startTime = m_keyStartTime = m_nextBlinkTime = now;
    m_playing = 1;
    if (!m_playingMonolog->GetBodyAnim().empty())
        m_channels[kBody] = StartChannel(m_owner, m_playingMonolog->GetBodyAnim(), kSlotProfile[kBody]);
    m_phrase = 0;
    StartPhrase();
    m_key = 0;
    const std::vector<RdMonologMouthKey>& keys = m_playingMonolog->GetPhrases()[0]->GetMouthKeys();
    // A phrase without mouth keys has none to play: it ends at the next update.
    if (!keys.empty())
        SetSlot(kMouth, keys[0].m_name);
    return 1;
}

void RdMonologPlayer::StartPhrase()
{
    RdMonologPhrase* phrase = m_playingMonolog->GetPhrases()[m_phrase];
    const struct {
        Slot slot;
        const BkString& name;
    } slots[] = {{kArms, phrase->GetArmsAnim()},
                 {kHeadJunction, phrase->GetHeadJunctionAnim()},
                 {kEyes, phrase->GetEyesAnim()},
                 {kEmotion, phrase->GetEmotionAnim()}};
    for (const auto& s : slots)
        if (!s.name.empty())
            SetSlot(s.slot, s.name);
    if (!phrase->GetSound().empty()) {
        // Kept in the listener for whoever reads it; the mixer does not.
        m_listener->SetVolume(m_volume);
        const char* sound = phrase->GetSound().c_str();
        // A voice sample that is missing (no such resource, or no file for
        // it) is named on the console; the phrase goes on silently, its
        // mouth keys on their own times. (Without a sound device no sample
        // loads: that is no fault of the phrase.)
        if (!m_source->SetSound(sound)) {
            ResourceManager* resources = ResourceManager::Instance();
            const BkString file = resources && resources->HasResource(sound) ? resources->GetFilePath(sound) : "";
            if (file.empty())
                std::printf("Voice sample %s missing: no such resource\n", sound);
            else if (!BkFileExists(file.c_str()))
                std::printf("Voice sample %s missing: no file %s\n", sound, file.c_str());
        }
        m_source->Start();
    }
    BkText* text = phrase->GetText();
    if (m_subtitles && text && !text->GetText().empty())
        ShowSubtitle(text->GetText());
}

void RdMonologPlayer::Blink(BkInt64 now)
{
    if (!m_face || m_playingMonolog->GetBlinkAnim().empty() || now < m_nextBlinkTime)
        return;
    m_nextBlinkTime = AddTicks(m_nextBlinkTime, Ticks((double(BkRandom::DrawUniform()) + 1.0) * 0.5));
    RdAnimChannelData* data = m_face->StartAnim(m_playingMonolog->GetBlinkAnim(), RD_BODY_PART_EYELIDS_EXPRESSION, 0.0f);
    if (data)
        m_face->StartRamp(data->GetId(), kBlinkWeight, kBlinkWeight, Ticks(kBlinkRampSeconds));
}

BkInt32 RdMonologPlayer::Update()
{
    if (!m_playing)
        return 0;
    const BkInt64 now = RdNow();
    Blink(now);
    const std::vector<RdMonologPhrase*>& phrases = m_playingMonolog->GetPhrases();
    auto duration = [&](size_t key) -> BkInt64 {
        const std::vector<RdMonologMouthKey>& keys = phrases[m_phrase]->GetMouthKeys();
        return key < keys.size() ? BkInt64(keys[key].m_duration) : 0;
    };
    // Each key starts where the one before it ended.
    BkInt64 keyStart = m_keyStartTime;
    BkInt64 keyEnd = AddTicks(keyStart, duration(m_key));
    if (now <= keyEnd)
        return 1;
    const size_t keyCount = phrases[m_phrase]->GetMouthKeys().size();
    while (++m_key < keyCount) {
        keyStart = keyEnd;
        keyEnd = AddTicks(keyEnd, duration(m_key));
        if (keyEnd >= now)
            break;
    }
    if (m_key >= keyCount) {
        if (++m_phrase >= phrases.size()) {
            Finish();
            return 1;
        }
        // The new phrase's first key plays whatever the time: no key of a
        // new phrase is skipped in the update that starts it.
        m_key = 0;
        keyStart = keyEnd;
        StartPhrase();
    }
    const std::vector<RdMonologMouthKey>& keys = phrases[m_phrase]->GetMouthKeys();
    if (m_key < keys.size())
        SetSlot(kMouth, keys[m_key].m_name);
    m_keyStartTime = keyStart;
    return 1;
}

void RdMonologPlayer::Finish()
{
    for (Slot slot : {kBody, kArms, kEmotion, kEyes, kHeadJunction, kMouth}) {
        FadeOut(slot);
        m_channels[slot] = 0;
    }
    m_source->Stop();
    RemoveSubtitle();
    m_playing = 0;
    DropFace();
    if (m_playingMonolog)
        BkRefCounted::Release(m_playingMonolog);
    m_playingMonolog = nullptr;
}

BkInt32 RdMonologPlayer::Stop()
{
    if (!m_playing)
        return 0;
    Finish();
    return 1;
}

void RdMonologPlayer::ShowSubtitle(const BkString& text)
{
    RemoveSubtitle();
    auto* item = new W2dTextGraphicItem(1, kSubtitleFont);
    BkRefCounted::AddRef(item);
    item->SetPriority(100);
    item->Open();
    item->SetJustification(0);
    item->SetText(text);
    const kit::V3d size{1.0f, 0.035f, 0.0f};
    item->SetSize(&size);
    const kit::V3d position{0.0f, 0.0f, 0.0f};
    item->SetPosition(&position);
    item->SetColour(S2dPackColour(kit::Rgba{255, 255, 127, 255}));
    if (RdMonologGroup* group = RdGetMonologGroup())
        group->AddChild(item);
    m_subtitle = item;
}

void RdMonologPlayer::RemoveSubtitle()
{
    if (!m_subtitle)
        return;
    // The item itself, not the first child of its (empty) name: the group
    // also holds the subtitles of other speakers.
    if (RdMonologGroup* group = RdGetMonologGroup())
        group->RemoveChild(m_subtitle);
    BkRefCounted::Release(m_subtitle);
    m_subtitle = nullptr;
}
