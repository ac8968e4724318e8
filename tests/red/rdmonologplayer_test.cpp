// The speech player on an animated body with a head sub-object: the timing
// of mouth keys and phrases on game time, the channels on the body and on the
// face, the voice source, subtitles in the MONOLOG group and random blinks.
#include "animobject_fixture.h"

#include "rdanim.h"
#include "rdmonologdata.h"
#include "rdmonologgroup.h"
#include "rdmonologplayer.h"
#include "rdvocabulary.h"

#include "bkrandom.h"
#include "bktext.h"
#include "pulistener.h"
#include "pusoundmanager.h"
#include "pusoundsource.h"
#include "resourcemanager.h"
#include "s2dtext.h"
#include "w2dtextgraphicitem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace redtest;

namespace {

struct PhraseSpec {
    PhraseSpec(std::vector<std::pair<std::string, float>> k = {}, std::string a = "", std::string e = "")
        : keys(std::move(k)), arms(std::move(a)), eyes(std::move(e))
    {
    }
    std::vector<std::pair<std::string, float>> keys;
    std::string arms;
    std::string eyes;
    std::string text;
    std::string sound;
};

class MonologPlayerTest : public AnimObjectFixture {
protected:
    void SetUp() override
    {
        AnimObjectFixture::SetUp();
        // The fixture's skeletons with the speaking profiles.
        DescribeSkeleton("T_BODY_SKL", {{kBodyBones.begin(), kBodyBones.end()},
                                        true,
                                        {{"HEAD", {"Pelvis", "Neck", "Head"}},
                                         {"SPEAKING_BODY_EXPRESSION", {"Pelvis"}},
                                         {"SPEAKING_ARMS_EXPRESSION", {"Left_Upleg"}},
                                         {"BODY2HEAD_JUNCTION", {"Neck"}}}});
        DescribeSkeleton("T_HEAD_SKL", {{kHeadBones.begin(), kHeadBones.end()},
                                        true,
                                        {{"HEAD", {"Head", "Jaw", "Left_Eye"}},
                                         {"EYES_EXPRESSION", {"Left_Eye"}},
                                         {"EYELIDS_EXPRESSION", {"Left_Eye"}},
                                         {"SPEAKING_EXPRESSION", {"Jaw"}},
                                         {"EMOTIONAL_EXPRESSION", {"Head"}}}});
        for (const char* id : {"T_TALK_BODY_ANM", "T_ARMS_A_ANM", "T_ARMS_B_ANM", "T_JUNCTION_ANM"})
            DescribeAnim(id, "T_BODY_SKL", 8, 1.0f, 1.0f);
        for (const char* id : {"T_MOUTH_A_ANM", "T_MOUTH_B_ANM", "T_MOUTH_C_ANM", "T_EYES_ANM", "T_BLINK_ANM"})
            DescribeAnim(id, "T_HEAD_SKL", 3, 1.0f, 1.0f);
    }
    void TearDown() override
    {
        RdDestroyMonologGroup();
        AnimObjectFixture::TearDown();
    }

    // A body whose head hangs on it (withHead) or not.
    RdMonologPlayer* Player(bool withHead)
    {
        m_body = LoadBody();
        EXPECT_NE(m_body, nullptr);
        if (withHead) {
            EXPECT_TRUE(m_body->SetHiRes(1));
        }
        return m_body->GetAnimController()->GetMonologPlayer();
    }
    RdAnimController* Body() { return m_body->GetAnimController(); }
    RdAnimController* Face()
    {
        W3dAnimObject* head = m_body->GetSubObject(SUBPART_HEAD);
        return head ? head->GetAnimController() : nullptr;
    }

    RdMonologData* Monolog(const std::vector<PhraseSpec>& phrases, const std::string& body = "T_TALK_BODY_ANM")
    {
        auto* monolog = new RdMonologData();
        Hold(monolog);
        monolog->SetBodyAnim(body);
        for (const PhraseSpec& spec : phrases) {
            auto* phrase = new RdMonologPhrase();
            phrase->SetArmsAnim(spec.arms);
            phrase->SetEyesAnim(spec.eyes);
            phrase->SetHeadJunctionAnim("T_JUNCTION_ANM");
            phrase->SetSound(spec.sound);
            for (const auto& [name, seconds] : spec.keys)
                phrase->AddMouthKey(name, seconds);
            if (!spec.text.empty()) {
                auto* text = new BkText();
                text->SetText(spec.text);
                phrase->SetText(text);
            }
            monolog->AddPhrase(phrase);
        }
        return monolog;
    }

    // The animation playing on the channel, "" for none.
    static std::string AnimOf(RdAnimController* controller, RdChannelId id)
    {
        RdAnimChannelData* data = controller && id ? controller->GetAnimChannelData(id) : nullptr;
        return data && data->GetAnim() ? data->GetAnim()->m_name : "";
    }
    std::string Mouth(RdMonologPlayer* p) { return AnimOf(Face(), p->GetChannel(RdMonologPlayer::kMouth)); }

    W3dAnimObject* m_body = nullptr;
};

const PhraseSpec kTwoKeys{{{"T_MOUTH_A_ANM", 0.2f}, {"T_MOUTH_B_ANM", 0.3f}}, "T_ARMS_A_ANM", "T_EYES_ANM"};

TEST_F(MonologPlayerTest, TwoPhrasesOfTwoKeysEndAfterOneSecond)
{
    RdMonologPlayer* player = Player(true);
    PhraseSpec second = kTwoKeys;
    second.arms = "T_ARMS_B_ANM";
    ASSERT_EQ(player->SetMonolog(Monolog({kTwoKeys, second}), 0, 0), 1);
    EXPECT_EQ(player->IsFinished(), 1);
    ASSERT_EQ(player->Start(), 1);  // at 5000 ticks (1000 a second)
    EXPECT_EQ(player->IsFinished(), 0);
    EXPECT_EQ(player->GetFaceController(), Face());
    EXPECT_EQ(AnimOf(Body(), player->GetChannel(RdMonologPlayer::kBody)), "T_TALK_BODY_ANM");
    EXPECT_EQ(AnimOf(Body(), player->GetChannel(RdMonologPlayer::kArms)), "T_ARMS_A_ANM");
    EXPECT_EQ(AnimOf(Body(), player->GetChannel(RdMonologPlayer::kHeadJunction)), "T_JUNCTION_ANM");
    EXPECT_EQ(AnimOf(Face(), player->GetChannel(RdMonologPlayer::kEyes)), "T_EYES_ANM");
    EXPECT_EQ(Mouth(player), "T_MOUTH_A_ANM");
    // Channels start looping, fading in.
    EXPECT_EQ(Body()->GetAnimChannelData(player->GetChannel(RdMonologPlayer::kBody))->GetLoop(), 1);

    struct Step {
        BkInt64 at;
        size_t phrase, key;
        BkInt64 keyStart;
        const char* mouth;
        const char* arms;
    } steps[] = {
        {5200, 0, 0, 5000, "T_MOUTH_A_ANM", "T_ARMS_A_ANM"},  // the first key lasts to 0.2 s inclusive
        {5201, 0, 1, 5200, "T_MOUTH_B_ANM", "T_ARMS_A_ANM"},
        {5500, 0, 1, 5200, "T_MOUTH_B_ANM", "T_ARMS_A_ANM"},
        {5501, 1, 0, 5500, "T_MOUTH_A_ANM", "T_ARMS_B_ANM"},  // the second phrase after 0.5 s
        {5750, 1, 1, 5700, "T_MOUTH_B_ANM", "T_ARMS_B_ANM"},
        {6000, 1, 1, 5700, "T_MOUTH_B_ANM", "T_ARMS_B_ANM"},
    };
    for (const Step& s : steps) {
        At(s.at);
        EXPECT_EQ(player->Update(), 1) << s.at;
        EXPECT_EQ(player->GetCurrentPhrase(), s.phrase) << s.at;
        EXPECT_EQ(player->GetCurrentKey(), s.key) << s.at;
        EXPECT_EQ(player->GetKeyStartTime(), s.keyStart) << s.at;
        EXPECT_EQ(Mouth(player), s.mouth) << s.at;
        EXPECT_EQ(AnimOf(Body(), player->GetChannel(RdMonologPlayer::kArms)), s.arms) << s.at;
        EXPECT_EQ(player->IsFinished(), 0) << s.at;
    }
    // The end, at the update after 1.0 s: every channel fades out and is forgotten.
    const RdChannelId body = player->GetChannel(RdMonologPlayer::kBody);
    At(6001);
    EXPECT_EQ(player->Update(), 1);
    EXPECT_EQ(player->IsFinished(), 1);
    for (int slot = 0; slot < RdMonologPlayer::kSlotCount; ++slot)
        EXPECT_EQ(player->GetChannel(RdMonologPlayer::Slot(slot)), 0) << slot;
    EXPECT_EQ(player->GetFaceController(), nullptr);
    EXPECT_EQ(player->Update(), 0);
    // The body channel is still there, fading.
    ASSERT_NE(Body()->GetAnimChannelData(body), nullptr);
}

TEST_F(MonologPlayerTest, LateUpdatesSkipKeysButNotTheFirstKeyOfAPhrase)
{
    RdMonologPlayer* player = Player(true);
    PhraseSpec four{{{"T_MOUTH_A_ANM", 0.1f}, {"T_MOUTH_B_ANM", 0.1f}, {"T_MOUTH_C_ANM", 0.1f}, {"T_MOUTH_A_ANM", 0.1f}}};
    PhraseSpec two{{{"T_MOUTH_C_ANM", 0.1f}, {"T_MOUTH_B_ANM", 0.1f}}};
    player->SetMonolog(Monolog({four, two}), 0, 0);
    ASSERT_EQ(player->Start(), 1);
    At(5250);  // keys end at 5100, 5200, 5300: the third plays
    player->Update();
    EXPECT_EQ(player->GetCurrentKey(), 2u);
    EXPECT_EQ(player->GetKeyStartTime(), 5200);
    EXPECT_EQ(Mouth(player), "T_MOUTH_C_ANM");
    At(5900);  // long after the first phrase (to 5400): the second starts at its first key
    player->Update();
    EXPECT_EQ(player->GetCurrentPhrase(), 1u);
    EXPECT_EQ(player->GetCurrentKey(), 0u);
    EXPECT_EQ(player->GetKeyStartTime(), 5400);
    EXPECT_EQ(Mouth(player), "T_MOUTH_C_ANM");
    player->Update();  // its keys ended at 5500 and 5600
    EXPECT_EQ(player->IsFinished(), 1);
}

TEST_F(MonologPlayerTest, WithoutAHeadOnlyTheBodyChannelsAndTheVoicePlay)
{
    RdMonologPlayer* player = Player(false);
    PhraseSpec phrase = kTwoKeys;
    phrase.sound = "T_NO_SUCH_VOICE_S2DSB";
    RdMonologData* monolog = Monolog({phrase});
    monolog->SetBlinkAnim("T_BLINK_ANM");
    player->SetMonolog(monolog, -300, 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(player->Start(), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(player->GetFaceController(), nullptr);
    EXPECT_NE(player->GetChannel(RdMonologPlayer::kBody), 0);
    EXPECT_NE(player->GetChannel(RdMonologPlayer::kArms), 0);
    EXPECT_NE(player->GetChannel(RdMonologPlayer::kHeadJunction), 0);
    EXPECT_EQ(player->GetChannel(RdMonologPlayer::kEyes), 0);
    EXPECT_EQ(player->GetChannel(RdMonologPlayer::kMouth), 0);
    // No blink is scheduled without a face.
    At(7000);
    player->Update();
    EXPECT_EQ(player->GetNextBlinkTime(), 5000);
    // The voice: the source is asked to play (its sound did not load) and the
    // volume kept in the player's own listener, which the manager hears.
    EXPECT_EQ(player->GetSource()->m_playRequest, 0);  // the monolog ended at 7000
    EXPECT_EQ(player->GetListener()->m_volume, -300);
    EXPECT_TRUE(PuSoundManager::Instance()->HasListener(player->GetListener()));
}

TEST_F(MonologPlayerTest, TheVoiceIsAskedToPlayAndToStop)
{
    RdMonologPlayer* player = Player(true);
    PhraseSpec phrase = kTwoKeys;
    phrase.sound = "T_NO_SUCH_VOICE_S2DSB";
    player->SetMonolog(Monolog({phrase}), 0, 0);
    testing::internal::CaptureStdout();
    player->Start();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(player->GetSource()->m_playRequest, 1);
    EXPECT_EQ(player->GetSource()->m_listener, player->GetListener());
    EXPECT_EQ(player->Stop(), 1);
    EXPECT_EQ(player->GetSource()->m_playRequest, 0);
    EXPECT_EQ(player->Stop(), 0);
}

// A voice sample that is missing is named by one line (no such resource, or
// no file for it); the phrase plays on silently, its mouth keys on their
// own times.
TEST_F(MonologPlayerTest, AMissingVoiceSampleIsNamedAndTheMouthKeepsItsTimes)
{
    ResourceManager::Instance()->SetDescription("T_GONE_VOICE_S2DSB", "no_such_folder/gone_voice.wav", 0);
    const struct {
        const char* sound;
        const char* line;
    } rows[] = {
        {"T_NO_SUCH_VOICE_S2DSB", "Voice sample T_NO_SUCH_VOICE_S2DSB missing: no such resource\n"},
        {"T_GONE_VOICE_S2DSB", "Voice sample T_GONE_VOICE_S2DSB missing: no file no_such_folder/gone_voice.wav\n"},
    };
    RdMonologPlayer* player = Player(true);
    BkInt64 start = 5000;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.sound);
        PhraseSpec phrase = kTwoKeys;
        phrase.sound = r.sound;
        ASSERT_EQ(player->SetMonolog(Monolog({phrase}), 0, 0), 1);
        At(start);
        testing::internal::CaptureStdout();
        ASSERT_EQ(player->Start(), 1);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(r.line), std::string::npos) << printed;
        EXPECT_EQ(printed.find("Voice sample"), printed.rfind("Voice sample")) << "one line";
        const struct {
            BkInt64 at;
            size_t key;
            const char* mouth;
        } steps[] = {{200, 0, "T_MOUTH_A_ANM"}, {201, 1, "T_MOUTH_B_ANM"}, {500, 1, "T_MOUTH_B_ANM"}};
        for (const auto& step : steps) {
            At(start + step.at);
            EXPECT_EQ(player->Update(), 1) << step.at;
            EXPECT_EQ(player->GetCurrentKey(), step.key) << step.at;
            EXPECT_EQ(Mouth(player), step.mouth) << step.at;
        }
        At(start + 501);
        player->Update();
        EXPECT_EQ(player->IsFinished(), 1);
        player->Stop();
        start += 1000;
    }
    ResourceManager::Instance()->RemoveDescription("T_GONE_VOICE_S2DSB");
}

TEST_F(MonologPlayerTest, SubtitlesOnAndOff)
{
    RdCreateMonologGroup();
    RdMonologGroup* group = RdGetMonologGroup();
    ASSERT_NE(group, nullptr);
    PhraseSpec hello = kTwoKeys, silent = kTwoKeys, bye = kTwoKeys;
    hello.text = "Hello.";
    bye.text = "Goodbye.";
    RdMonologPlayer* player = Player(true);

    player->SetMonolog(Monolog({hello, silent, bye}), 0, 0);
    player->Start();
    EXPECT_EQ(player->GetSubtitle(), nullptr);
    EXPECT_EQ(group->GetChildCount(), 0);
    player->Stop();

    player->SetMonolog(Monolog({hello, silent, bye}), 0, 1);
    ASSERT_EQ(player->Start(), 1);
    W2dTextGraphicItem* first = player->GetSubtitle();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetFontName(), "ID_T16_FONT");
    EXPECT_EQ(first->GetPriority(), 100);
    ASSERT_NE(first->GetTextItem(), nullptr);
    EXPECT_EQ(first->GetTextItem()->GetText(), "Hello.");
    ASSERT_EQ(group->GetChildCount(), 1);
    EXPECT_EQ(group->GetChildren()[0], first);
    At(5501);  // the phrase without text keeps the subtitle
    player->Update();
    EXPECT_EQ(player->GetCurrentPhrase(), 1u);
    EXPECT_EQ(player->GetSubtitle(), first);
    At(6001);
    player->Update();
    EXPECT_EQ(player->GetCurrentPhrase(), 2u);
    ASSERT_NE(player->GetSubtitle(), nullptr);
    EXPECT_EQ(player->GetSubtitle()->GetTextItem()->GetText(), "Goodbye.");
    EXPECT_EQ(group->GetChildCount(), 1);
    At(6501);
    player->Update();
    EXPECT_EQ(player->IsFinished(), 1);
    EXPECT_EQ(player->GetSubtitle(), nullptr);
    EXPECT_EQ(group->GetChildCount(), 0);
}

TEST_F(MonologPlayerTest, AnotherSpeakersSubtitleStays)
{
    RdCreateMonologGroup();
    RdMonologGroup* group = RdGetMonologGroup();
    PhraseSpec hello = kTwoKeys;
    hello.text = "Hello.";
    RdMonologPlayer* first = Player(true);
    W3dAnimObject* otherBody = LoadBody();
    RdMonologPlayer* second = otherBody->GetAnimController()->GetMonologPlayer();
    first->SetMonolog(Monolog({hello}), 0, 1);
    second->SetMonolog(Monolog({hello}), 0, 1);
    first->Start();
    second->Start();
    ASSERT_EQ(group->GetChildCount(), 2);
    second->Stop();  // the later subtitle: not the first child of the (empty) name
    ASSERT_EQ(group->GetChildCount(), 1);
    EXPECT_EQ(group->GetChildren()[0], first->GetSubtitle());
}

TEST_F(MonologPlayerTest, BlinksComeEveryHalfSecondToSecondFromTheLastSchedule)
{
    RdMonologPlayer* player = Player(true);
    PhraseSpec longPhrase{{{"T_MOUTH_A_ANM", 100.0f}}};
    RdMonologData* monolog = Monolog({longPhrase});
    monolog->SetBlinkAnim("T_BLINK_ANM");
    player->SetMonolog(monolog, 0, 0);
    BkRandom::s_uniformState = 12345;
    ASSERT_EQ(player->Start(), 1);
    EXPECT_EQ(player->GetNextBlinkTime(), 5000);
    BkInt64 scheduled = 5000;
    int blinks = 0;
    // Updates at uneven times, some long after the scheduled blink.
    for (BkInt64 now = 5000; now < 60000; now += 37 + (now % 7) * 60) {
        At(now);
        player->Update();
        const BkInt64 next = player->GetNextBlinkTime();
        if (next != scheduled) {
            ++blinks;
            EXPECT_GE(next - scheduled, 500) << now;
            EXPECT_LE(next - scheduled, 1000) << now;
            EXPECT_NE(Face()->GetChannelIdByName("T_BLINK_ANM", RD_BODY_PART_EYELIDS_EXPRESSION), 0);
            scheduled = next;
        }
    }
    EXPECT_GT(blinks, 50);
}

TEST_F(MonologPlayerTest, StartStopAndSetMonologRefusals)
{
    RdMonologPlayer* player = Player(true);
    EXPECT_EQ(player->Start(), 0);  // no monolog
    EXPECT_EQ(player->Stop(), 0);
    EXPECT_EQ(player->Update(), 0);
    RdMonologData* monolog = Monolog({kTwoKeys});
    EXPECT_EQ(player->SetMonolog(nullptr, 0, 0), 0);
    EXPECT_EQ(player->GetMonolog(), nullptr);
    ASSERT_EQ(player->SetMonolog(monolog, -10, 1), 1);
    EXPECT_EQ(player->SetMonolog(nullptr, 0, 0), 0);  // the monolog is kept
    EXPECT_EQ(player->GetMonolog(), monolog);
    EXPECT_EQ(player->GetVolume(), -10);
    EXPECT_EQ(player->SetMonolog(Monolog({}), 0, 0), 1);
    EXPECT_EQ(player->Start(), 0);  // no phrase
    player->SetMonolog(monolog, 0, 0);
    ASSERT_EQ(player->Start(), 1);
    EXPECT_EQ(player->Start(), 0);  // already playing
    At(5300);
    player->Update();
    EXPECT_EQ(player->GetCurrentKey(), 1u);
    EXPECT_EQ(player->Stop(), 1);
    EXPECT_EQ(player->IsFinished(), 1);
    ASSERT_EQ(player->Start(), 1);  // again from the first phrase and key
    EXPECT_EQ(player->GetCurrentPhrase(), 0u);
    EXPECT_EQ(player->GetCurrentKey(), 0u);
    EXPECT_EQ(player->GetStartTime(), 5300);
    EXPECT_EQ(Mouth(player), "T_MOUTH_A_ANM");
}

TEST_F(MonologPlayerTest, PhrasesWithoutMouthKeysEndAtOnce)
{
    RdMonologPlayer* player = Player(true);
    PhraseSpec bare{{}, "T_ARMS_B_ANM"};
    player->SetMonolog(Monolog({bare, kTwoKeys, bare}), 0, 0);
    ASSERT_EQ(player->Start(), 1);
    EXPECT_EQ(player->GetChannel(RdMonologPlayer::kMouth), 0);
    EXPECT_EQ(player->Update(), 1);  // no time has passed
    EXPECT_EQ(player->GetCurrentPhrase(), 0u);
    At(5001);
    player->Update();
    EXPECT_EQ(player->GetCurrentPhrase(), 1u);
    EXPECT_EQ(Mouth(player), "T_MOUTH_A_ANM");
    At(5600);
    player->Update();  // the last phrase: no key to play
    EXPECT_EQ(player->GetCurrentPhrase(), 2u);
    EXPECT_EQ(player->GetKeyStartTime(), 5500);
    At(5601);
    player->Update();
    EXPECT_EQ(player->IsFinished(), 1);
}

TEST_F(MonologPlayerTest, AHeadDetachedWhilePlayingStaysValid)
{
    RdMonologPlayer* player = Player(true);
    player->SetMonolog(Monolog({kTwoKeys}), 0, 0);
    ASSERT_EQ(player->Start(), 1);
    ASSERT_TRUE(m_body->SetHiRes(0));  // the head object loses the body's reference
    At(5300);
    EXPECT_EQ(player->Update(), 1);
    At(5600);
    EXPECT_EQ(player->Update(), 1);
    EXPECT_EQ(player->IsFinished(), 1);
}

TEST_F(MonologPlayerTest, TheControllerTakesItsListenerAway)
{
    W3dAnimObject* object = W3dAnimObject::Create();
    ASSERT_NE(object, nullptr);
    BkRefCounted::AddRef(object);
    Pu2dListener* listener = object->GetAnimController()->GetMonologPlayer()->GetListener();
    EXPECT_TRUE(PuSoundManager::Instance()->HasListener(listener));
    const size_t before = PuSoundManager::Instance()->m_listeners.size();
    BkRefCounted::Release(object);
    EXPECT_EQ(PuSoundManager::Instance()->m_listeners.size(), before - 1);
}

}  // namespace

namespace {

// A new monolog given while one plays waits for the next Start: the one
// playing goes on to its own end, phrase by phrase, whatever the new one holds.
TEST_F(MonologPlayerTest, ANewMonologWhilePlayingWaitsForTheNextStart)
{
    RdMonologPlayer* player = Player(true);
    PhraseSpec second = kTwoKeys;
    second.arms = "T_ARMS_B_ANM";
    RdMonologData* playing = Monolog({kTwoKeys, second});
    player->SetMonolog(playing, 0, 0);
    ASSERT_EQ(player->Start(), 1);
    At(5300);
    player->Update();
    PhraseSpec one{{{"T_MOUTH_C_ANM", 0.1f}}};
    RdMonologData* next = Monolog({one});
    ASSERT_EQ(player->SetMonolog(next, -5, 1), 1);
    EXPECT_EQ(player->GetMonolog(), next);
    EXPECT_EQ(player->IsFinished(), 0);
    At(5501);  // the second phrase of the monolog playing
    EXPECT_EQ(player->Update(), 1);
    EXPECT_EQ(player->GetCurrentPhrase(), 1u);
    EXPECT_EQ(AnimOf(Body(), player->GetChannel(RdMonologPlayer::kArms)), "T_ARMS_B_ANM");
    At(5750);
    player->Update();
    EXPECT_EQ(Mouth(player), "T_MOUTH_B_ANM");
    EXPECT_EQ(player->IsFinished(), 0);
    At(6001);
    player->Update();
    EXPECT_EQ(player->IsFinished(), 1);
    ASSERT_EQ(player->Start(), 1);  // now the new one
    EXPECT_EQ(Mouth(player), "T_MOUTH_C_ANM");
    // The playing monolog is held by the player alone: a new one given
    // meanwhile does not let it go.
    player->Stop();
    RdMonologData* dropped = Monolog({kTwoKeys, second, second});
    player->SetMonolog(dropped, 0, 0);
    ASSERT_EQ(player->Start(), 1);
    m_held.erase(std::find(m_held.begin(), m_held.end(), dropped));
    BkRefCounted::Release(dropped);
    player->SetMonolog(next, 0, 0);
    for (BkInt64 t = 6001; t <= 8000 && !player->IsFinished(); t += 100) {
        At(t);
        player->Update();
    }
    EXPECT_EQ(player->IsFinished(), 1);
}

// Keys of a length beyond the clock (a huge or infinite duration in the
// data) last for ever instead of wrapping the key's end into the past.
TEST_F(MonologPlayerTest, KeysOfEndlessLengthDoNotWrapTheClock)
{
    RdMonologPlayer* player = Player(true);
    PhraseSpec endless{{{"T_MOUTH_A_ANM", 0.1f}, {"T_MOUTH_B_ANM", 1e30f}, {"T_MOUTH_C_ANM", 1e30f}}};
    player->SetMonolog(Monolog({endless, kTwoKeys}), 0, 0);
    ASSERT_EQ(player->Start(), 1);
    At(5200);
    player->Update();
    EXPECT_EQ(player->GetCurrentKey(), 1u);
    for (BkInt64 t : {BkInt64(1) << 40, BkInt64(1) << 62, INT64_MAX - 1, INT64_MAX}) {
        At(t);
        EXPECT_EQ(player->Update(), 1);
        EXPECT_EQ(player->GetCurrentPhrase(), 0u) << t;
        EXPECT_EQ(player->GetCurrentKey(), 1u) << t;
        EXPECT_EQ(Mouth(player), "T_MOUTH_B_ANM") << t;
    }
}

// A player someone else still holds when its controller goes: it stops
// with it and has nothing left to drive.
TEST_F(MonologPlayerTest, APlayerOutlivingItsControllerIsIdle)
{
    RdCreateMonologGroup();
    RdMonologPlayer* player = Player(true);
    PhraseSpec hello = kTwoKeys;
    hello.text = "Hello.";
    player->SetMonolog(Monolog({hello, kTwoKeys}), 0, 1);
    ASSERT_EQ(player->Start(), 1);
    BkRefCounted::AddRef(player);
    m_held.erase(std::find(m_held.begin(), m_held.end(), m_body));
    BkRefCounted::Release(m_body);  // the body, its head and its controller go
    m_body = nullptr;
    EXPECT_EQ(player->IsFinished(), 1);
    EXPECT_EQ(player->GetSubtitle(), nullptr);
    EXPECT_EQ(RdGetMonologGroup()->GetChildCount(), 0);
    At(5300);
    EXPECT_EQ(player->Update(), 0);
    EXPECT_EQ(player->Stop(), 0);
    EXPECT_EQ(player->Start(), 0);
    BkRefCounted::Release(player);
}

// The body destroyed in the middle of a phrase, its head held only by the
// player (detached) or still hanging on it: nothing is left behind.
TEST_F(MonologPlayerTest, TheBodyDestroyedMidPhraseLeavesNothing)
{
    RdCreateMonologGroup();
    for (bool detach : {false, true}) {
        RdMonologPlayer* player = Player(true);
        PhraseSpec hello = kTwoKeys;
        hello.text = "Hello.";
        RdMonologData* monolog = Monolog({hello});
        monolog->SetBlinkAnim("T_BLINK_ANM");
        player->SetMonolog(monolog, 0, 1);
        ASSERT_EQ(player->Start(), 1);
        At(5100);
        player->Update();
        if (detach) {
            ASSERT_TRUE(m_body->SetHiRes(0));
        }
        const size_t listeners = PuSoundManager::Instance()->m_listeners.size();
        m_held.erase(std::find(m_held.begin(), m_held.end(), m_body));
        BkRefCounted::Release(m_body);
        m_body = nullptr;
        // The body's listener and its head's.
        EXPECT_EQ(PuSoundManager::Instance()->m_listeners.size(), listeners - 2) << detach;
        EXPECT_EQ(RdGetMonologGroup()->GetChildCount(), 0) << detach;
        At(5000);
    }
}

}  // namespace

namespace {

// A long seeded run of starts, stops, new monologs, head switches and clock
// jumps (backwards and far forwards) against what must always hold: Start and
// Stop answer as the playing state says, an idle player holds no channel,
// face, subtitle or monolog of its own, a playing one points inside the
// monolog it performs and shows at most its one subtitle.
TEST_F(MonologPlayerTest, ASeededRunKeepsThePlayerConsistent)
{
    RdCreateMonologGroup();
    RdMonologGroup* group = RdGetMonologGroup();
    RdMonologPlayer* player = Player(true);
    PhraseSpec hello = kTwoKeys, bare{{}, "T_ARMS_B_ANM"}, zero{{{"T_MOUTH_C_ANM", 0.0f}}};
    hello.text = "Hello.";
    std::vector<RdMonologData*> monologs = {
        Monolog({kTwoKeys}), Monolog({hello, bare, zero}), Monolog({bare}), Monolog({}),
        Monolog({zero, hello, kTwoKeys, bare}, ""),
    };
    for (RdMonologData* m : monologs)
        m->SetBlinkAnim("T_BLINK_ANM");
    uint32_t state = 20261215;
    auto next = [&](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    BkInt64 now = 5000;
    bool playing = false;
    bool hasMonolog = false;
    for (int step = 0; step < 20000; ++step) {
        switch (next(10)) {
        case 0: {
            RdMonologData* m = monologs[next(BkUInt32(monologs.size()))];
            ASSERT_EQ(player->SetMonolog(m, -BkInt32(next(10001)), BkInt32(next(2))), 1);
            hasMonolog = true;
            break;
        }
        case 1: {
            const bool startable = hasMonolog && !playing && !player->GetMonolog()->GetPhrases().empty();
            ASSERT_EQ(player->Start(), startable ? 1 : 0) << step;
            playing = playing || startable;
            break;
        }
        case 2:
            ASSERT_EQ(player->Stop(), playing ? 1 : 0) << step;
            playing = false;
            break;
        case 3:
            m_body->SetHiRes(BkInt32(next(2)));
            break;
        case 4:
            now -= BkInt64(next(3000));  // the clock set back
            break;
        case 5:
            now += BkInt64(next(2)) ? BkInt64(next(100000)) : BkInt64(1) << (40 + next(20));
            if (now > (INT64_MAX >> 1))
                now = 5000;  // the clock starts again
            break;
        default:
            now += BkInt64(next(120));
            break;
        }
        At(now);
        ASSERT_EQ(player->Update(), playing ? 1 : 0) << step;
        playing = !player->IsFinished();
        if (!playing) {
            for (int slot = 0; slot < RdMonologPlayer::kSlotCount; ++slot)
                ASSERT_EQ(player->GetChannel(RdMonologPlayer::Slot(slot)), 0) << step;
            ASSERT_EQ(player->GetFaceController(), nullptr) << step;
            ASSERT_EQ(player->GetSubtitle(), nullptr) << step;
            ASSERT_EQ(player->GetPlayingMonolog(), nullptr) << step;
            ASSERT_EQ(group->GetChildCount(), 0) << step;
        } else {
            RdMonologData* m = player->GetPlayingMonolog();
            ASSERT_NE(m, nullptr) << step;
            ASSERT_LT(player->GetCurrentPhrase(), m->GetPhrases().size()) << step;
            ASSERT_LE(player->GetCurrentKey(), m->GetPhrases()[player->GetCurrentPhrase()]->GetMouthKeys().size());
            ASSERT_LE(group->GetChildCount(), 1) << step;
        }
    }
}

}  // namespace
