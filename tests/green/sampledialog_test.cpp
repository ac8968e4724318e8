// The sample dialog (data/dialogs/sentry.dialog) as the game gets it: built by
// the dialog builder, loaded through the resource manager with its subtitles,
// and spoken line by line by the sample character (data/characters/varek.chr)
// through the speech player: the mouth on the head follows the keys, the
// subtitles come and go, the voices are the spoken WAVs at each speaker's
// pitch with the mouth keys taken from their phonemes. Damaged descriptions
// are refused with the line that is wrong.
#include "../red/animobject_fixture.h"

#include "characterdesc.h"
#include "dialogdesc.h"

#include "grdialogresource.h"
#include "rdanim.h"
#include "rdmonologdata.h"
#include "rdmonologgroup.h"
#include "rdmonologplayer.h"
#include "rdvocabulary.h"

#include "bktext.h"
#include "pusoundmanager.h"
#include "pusoundsource.h"
#include "pustatic2dsoundbuffer.h"
#include "s2dtext.h"
#include "w2dtextgraphicitem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

using namespace redtest;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error, so the failure shows up later, in the parser.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string kDialogPath = KETH_SOURCE_DIR "/data/dialogs/sentry.dialog";
const std::string kCharacterPath = KETH_SOURCE_DIR "/data/characters/varek.chr";

// Builds the character and the dialog from their text descriptions and hands the resulting files
// to the base fixture under their resource IDs, from which the tests then load them. The parsed
// description is kept as the source of the expected values.
class SampleDialogTest : public AnimObjectFixture {
protected:
    void SetUp() override
    {
        AnimObjectFixture::SetUp();
        std::string error;
        character::Description characters;
        std::vector<character::OutputFile> characterFiles;
        ASSERT_TRUE(character::ParseDescription(ReadText(kCharacterPath), &characters, &error)) << error;
        ASSERT_TRUE(character::BuildCharacterFiles(characters, &characterFiles, &error)) << error;
        for (const character::OutputFile& f : characterFiles)
            Describe(f.id, f.bytes);
        ASSERT_TRUE(dialog::ParseDescription(ReadText(kDialogPath), &m_description, &error)) << error;
        // The mouth keys are not written in the text; this call fills them into m_description.
        // Without it the test would have no keys or phrase ends to compare the player with.
        ASSERT_TRUE(dialog::SpeakPhrases(&m_description, nullptr, &error)) << error;
        ASSERT_TRUE(dialog::BuildDialogFiles(m_description, &m_files, &error)) << error;
        for (const dialog::OutputFile& f : m_files)
            Describe(f.id, f.bytes);
        RdCreateMonologGroup();
        PuSoundManager* sounds = PuSoundManager::Instance();
        // The sound manager is a singleton that TearDown leaves running, so a later test in the
        // same process may find it ready and must not initialise it again.
        if (sounds->GetState() != kPuStateReady)
            sounds->Init();
        ASSERT_EQ(sounds->GetState(), kPuStateReady);
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the monolog group goes before the base fixture it
        // was created on top of.
        RdDestroyMonologGroup();
        AnimObjectFixture::TearDown();
    }

    // The sample character with its head hung on it.
    W3dAnimObject* Character()
    {
        W3dAnimObject* body = Load("ID_VAREK_PRS");
        // An ASSERT macro returns void and cannot be used in a function that returns a pointer, so
        // a failed load is recorded here and the null passed on to the caller.
        EXPECT_NE(body, nullptr) << m_loadOutput;
        if (body) {
            EXPECT_TRUE(body->SetHiRes(1));
        }
        return body;
    }

    // Name of the animation on a channel. A null controller, a channel id of 0, a channel without
    // data and one without an animation give an empty string, so a comparison fails with a
    // readable message instead of a crash.
    static std::string AnimOf(RdAnimController* controller, RdChannelId id)
    {
        RdAnimChannelData* data = controller && id ? controller->GetAnimChannelData(id) : nullptr;
        return data && data->GetAnim() ? data->GetAnim()->m_name : "";
    }

    // Holds the mouth keys and phrase ends as well once SetUp has run, and serves as the expected
    // result for what the player shows.
    dialog::Description m_description;
    std::vector<dialog::OutputFile> m_files;
};

// The 16-bit samples the source's buffer holds.
std::vector<int16_t> Samples(PuStatic2dSoundBuffer* buffer)
{
    std::vector<int16_t> out;
    audio::Buffer* device = buffer->DeviceBuffer();
    void *r1 = nullptr, *r2 = nullptr;
    uint32_t b1 = 0, b2 = 0;
    // The lock starts at 0 and spans the whole buffer, so it does not wrap and the sound lies in
    // the first region; the second is not copied. Without a device buffer, or if the lock is
    // refused, the result is empty.
    if (!device || !device->Lock(0, device->Size(), &r1, &b1, &r2, &b2))
        return out;
    out.resize(b1 / 2);
    std::memcpy(out.data(), r1, out.size() * 2);
    // The samples were only read, so both regions are given back with zero bytes written.
    device->Unlock(r1, 0, r2, 0);
    return out;
}

// Root mean square of the samples in [from, to), scaled so that a constant 16000 gives 0.5. A
// range past the end adds nothing to the sum but still counts in the divisor, so missing samples
// weigh as silence. An empty or reversed range gives 0, which also keeps the unsigned subtraction
// from wrapping.
double Rms(const std::vector<int16_t>& s, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to && i < s.size(); ++i)
        sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) / 32000.0 : 0.0;
}

TEST_F(SampleDialogTest, TheCharactersSpeakTheThreeLinesWithMouthSubtitlesAndVoices)
{
    // Two speakers, each the sample character with its head.
    std::map<int, W3dAnimObject*> speakers = {{0, Character()}, {1, Character()}};
    ASSERT_NE(speakers[0], nullptr);
    // Both come from the same resource ID. If the loader returned one shared object, the two
    // speakers would share one animation controller and one monolog player.
    ASSERT_NE(speakers[0], speakers[1]);
    testing::internal::CaptureStdout();
    auto* dialog = BkCast<GrDialogResource>(ResourceManager::Instance()->GetLoadedResource("MISSION01_SENTRY_DLG"));
    const std::string loadOutput = testing::internal::GetCapturedStdout();
    ASSERT_NE(dialog, nullptr) << loadOutput;
    Hold(dialog);
    EXPECT_EQ(dialog->GetSpeakerCount(), 2);
    EXPECT_EQ(dialog->GetFlag(), 1);
    EXPECT_EQ(dialog->GetOptionWord(), 1);
    EXPECT_EQ(dialog->GetSpeakerAnim(0), "ID_VAREK_USTR_TALK_ANM");
    EXPECT_EQ(dialog->GetSpeakerAnim(1), "ID_VAREK_USTR_TALK_GUARD_ANM");
    RdMonologGroup* group = RdGetMonologGroup();
    PuSoundManager* sounds = PuSoundManager::Instance();

    // Speaker index expected from each NextLine call, in the order the lines are spoken.
    const int expectedSpeakers[] = {1, 0, 1};
    // Time is counted in ticks of a millisecond. Each line starts 100 ticks after the end of the
    // one before, so nothing depends on a start at 0.
    BkInt64 now = 5000;
    for (int lineIndex = 0; lineIndex < 3; ++lineIndex) {
        SCOPED_TRACE("line " + std::to_string(lineIndex + 1));
        const dialog::Line& described = m_description.lines[size_t(lineIndex)];
        BkUInt8 speaker = 0;
        RdMonologData* monolog = nullptr;
        // Each call moves the dialog on to its next line, so it is made exactly once per pass.
        ASSERT_EQ(dialog->NextLine(speaker, monolog), 1);
        EXPECT_EQ(speaker, expectedSpeakers[lineIndex]);
        ASSERT_EQ(monolog->GetPhrases().size(), described.phrases.size());
        EXPECT_EQ(monolog->GetBlinkAnim(), "US_VU_HEAD_SKL_EYEBLINK_ANM");

        // The clock is set before Start, because the first key is timed from that moment and
        // keyStart below begins at the same value.
        At(now);
        RdAnimController* body = speakers[speaker]->GetAnimController();
        RdMonologPlayer* player = body->GetMonologPlayer();
        ASSERT_EQ(player->SetMonolog(monolog, 0, 1), 1);
        ASSERT_EQ(player->Start(), 1);
        RdAnimController* face = player->GetFaceController();
        ASSERT_NE(face, nullptr);
        // The head has a controller of its own: the mouth and emotion channels are looked up on
        // the face, the body and arms channels on the body.
        ASSERT_NE(face, body);
        EXPECT_EQ(AnimOf(body, player->GetChannel(RdMonologPlayer::kBody)), described.body);

        // Tick at which the current key ends and the next begins, carried across phrases without a
        // gap. If the first key starts at 5000 and lasts 80, keyStart becomes 5080 and the second
        // key is checked at 5081.
        BkInt64 keyStart = now;
        for (size_t p = 0; p < described.phrases.size(); ++p) {
            const dialog::Phrase& phrase = described.phrases[p];
            const std::vector<RdMonologMouthKey>& keys = monolog->GetPhrases()[p]->GetMouthKeys();
            ASSERT_EQ(keys.size(), phrase.keys.size());
            BkInt64 phraseTicks = 0;
            for (size_t k = 0; k < keys.size(); ++k) {
                // Each key from the tick after the last one ended (the first
                // key of the line at once).
                if (p > 0 || k > 0) {
                    At(keyStart + 1);
                    EXPECT_EQ(player->Update(), 1);
                }
                // The frame's sound update: a voice asked for starts playing.
                sounds->Update();
                EXPECT_EQ(player->GetCurrentPhrase(), p);
                EXPECT_EQ(player->GetCurrentKey(), k);
                EXPECT_EQ(AnimOf(face, player->GetChannel(RdMonologPlayer::kMouth)), phrase.keys[k].shape)
                    << "phrase " << p << " key " << k;
                if (k == 0) {
                    // The phrase's subtitle shows, alone in the group.
                    ASSERT_NE(player->GetSubtitle(), nullptr);
                    EXPECT_EQ(player->GetSubtitle()->GetTextItem()->GetText(), phrase.subtitle);
                    // A count of 1 from the second phrase on shows that the previous phrase's
                    // subtitle has left the group.
                    EXPECT_EQ(group->GetChildCount(), 1);
                    // The voice is the phrase's own, asked to play.
                    Pu2dSoundSource* source = player->GetSource();
                    EXPECT_EQ(source->m_playing, 1);
                    ASSERT_NE(source->m_buffer, nullptr);
                    EXPECT_EQ(source->m_buffer->m_name, phrase.voice);
                    EXPECT_EQ(source->m_buffer->IsPlaying(), 1);
                }
                // The duration is cut to whole ticks before it is added. Adding up the fractions
                // instead would let keyStart drift away from the player's own key boundaries.
                keyStart += BkInt64(keys[k].m_duration);
                phraseTicks += BkInt64(keys[k].m_duration);
            }
            // An empty name means that the description gives no emotion for this phrase, so there
            // is nothing to compare; the arms below are treated the same way.
            if (!phrase.emotion.empty()) {
                EXPECT_EQ(AnimOf(face, player->GetChannel(RdMonologPlayer::kEmotion)), phrase.emotion);
            }
            if (!phrase.arms.empty()) {
                EXPECT_EQ(AnimOf(body, player->GetChannel(RdMonologPlayer::kArms)), phrase.arms);
            }

            // The voice lasts as long as the phrase's keys, and sounds where
            // the mouth opens on a vowel.
            auto* buffer = static_cast<PuStatic2dSoundBuffer*>(player->GetSource()->m_buffer);
            ASSERT_EQ(buffer->m_format.channels, 1);
            ASSERT_EQ(buffer->m_format.samplesPerSec, dialog::kVoiceRate);
            const std::vector<int16_t> samples = Samples(buffer);
            // (Each key's ticks are its seconds truncated: up to a tick short each.)
            EXPECT_NEAR(double(samples.size()) / dialog::kVoiceRate, phrase.end, 0.0005);
            // The tolerance grows with the number of keys, as each may lose up to a tick: a phrase
            // of 12 keys may differ by 12 ticks, or 0.012 seconds.
            EXPECT_NEAR(double(phraseTicks) / 1000.0, phrase.end, 0.001 * double(keys.size()));
            EXPECT_GT(Rms(samples, 0, samples.size()), 0.05);
            const std::vector<double> durations = phrase.KeyDurations();
            int vowels = 0;
            for (size_t k = 0; k < phrase.keys.size(); ++k) {
                // A key stores only the name of its animation, so the mouth class is looked up
                // again through the description's shapes.
                const dialog::MouthClass shows = m_description.FindShape(phrase.keys[k].shape)->shows;
                // Rest and closed keys may fall on quiet sounds, and a key under 0.05 seconds is
                // too short to measure, so neither says anything about loudness here.
                if (durations[k] < 0.05 || (shows != dialog::MouthClass::Open && shows != dialog::MouthClass::Spread &&
                                            shows != dialog::MouthClass::Round))
                    continue;
                ++vowels;
                // Key times are seconds from the start of the phrase, and so is the buffer. A key
                // at 0.3 lasting 0.1 covers the samples from 0.3 to 0.4 times the voice rate.
                const size_t from = size_t(phrase.keys[k].time * dialog::kVoiceRate);
                const size_t to = size_t((phrase.keys[k].time + durations[k]) * dialog::kVoiceRate);
                EXPECT_GT(Rms(samples, from, to), 0.05) << "phrase " << p << " key " << k;
            }
            // Guards the loop above: if each key were skipped, the loudness check would pass
            // without having tested anything.
            EXPECT_GT(vowels, 0) << "phrase " << p;
        }
        // The eyes blink on the head.
        EXPECT_NE(face->GetChannelIdByName("US_VU_HEAD_SKL_EYEBLINK_ANM", RD_BODY_PART_EYELIDS_EXPRESSION), 0);

        // The last key ends: the line is over, its subtitle gone.
        At(keyStart);
        // At the exact end tick the last key still holds; the line finishes one tick later. This
        // is the same boundary that the keyStart + 1 steps above rely on.
        EXPECT_EQ(player->Update(), 1);
        EXPECT_EQ(player->IsFinished(), 0);
        At(keyStart + 1);
        EXPECT_EQ(player->Update(), 1);
        EXPECT_EQ(player->IsFinished(), 1);
        EXPECT_EQ(player->GetSubtitle(), nullptr);
        EXPECT_EQ(group->GetChildCount(), 0);
        now = keyStart + 100;
    }
    // A value no speaker has, to show that NextLine leaves its output alone once the lines have
    // run out.
    BkUInt8 speaker = 9;
    RdMonologData* monolog = nullptr;
    EXPECT_EQ(dialog->NextLine(speaker, monolog), 0);
    EXPECT_EQ(speaker, 9);
}

// A sample description with one thing broken: the builder refuses it with
// the line that is wrong.
TEST(SampleDialogDescription, DamagedDescriptionsAreRefusedWithTheirLine)
{
    const std::string good = ReadText(kDialogPath);
    dialog::Description d;
    std::string error;
    // The undamaged text must parse first, so that each refusal below can be put down to the one
    // change made.
    ASSERT_TRUE(dialog::ParseDescription(good, &d, &error)) << error;

    // Line number of the first line of `good` that starts with `text`.
    auto lineOf = [&](const std::string& text) {
        std::istringstream in(good);
        std::string raw;
        // Lines count from 1, as in the parser's messages. The rfind with position 0 tests for a
        // prefix only, and 0 is returned when no line matches, which the callers' ASSERT_GT
        // catches.
        for (int n = 1; std::getline(in, raw); ++n)
            if (raw.rfind(text, 0) == 0)
                return n;
        return 0;
    };
    struct Case {
        const char* what;
        std::string from, to;  // the first line starting with `from` becomes `to`
        int below;             // the wrong line: so many lines below it
        std::string error;
    };
    // The errors are expected on the replaced line itself, except for the phrase without words:
    // there the subtitle line is what changes, but the report names the line above it, hence -1.
    const Case cases[] = {
        {"a speaker index past the speakers", "line 0", "line 2", 0,
         "speaker 2 is not a speaker of the dialog (2 are given above)"},
        {"a phrase without a voice", "phrase MISSION01_SENTRY_L1_S2DSB", "phrase", 0,
         "the phrase has no voice ('phrase VOICE_S2DSB')"},
        {"a voice that is not a sound", "phrase MISSION01_SENTRY_L1_S2DSB", "phrase MISSION01_SENTRY_L1_TXT", 0,
         "'MISSION01_SENTRY_L1_TXT' is not a resource ID ending in _S2DSB"},
        {"a mouth class the speech does not know", "shape US_VU_HEAD_SKL_PHONEM_O_ANM",
         "shape US_VU_HEAD_SKL_PHONEM_O_ANM pursed", 0,
         "'pursed' is not a mouth class (rest, open, spread, round or closed)"},
        {"two shapes for one class", "shape US_VU_HEAD_SKL_PHONEM_O_ANM", "shape US_VU_HEAD_SKL_PHONEM_O_ANM open", 0,
         "the class open already has the shape US_VU_HEAD_SKL_PHONEM_A_ANM"},
        {"a hand-written mouth key", "eyes US_VU_HEAD_SKL_DEFAULT_ANM", "key 0.24 US_VU_HEAD_SKL_DEFAULT_ANM", 0,
         "'key' is not read: the mouth keys come from the speech"},
        {"a phrase that says nothing", "subtitle MISSION01_SENTRY_L1_TXT", "# no subtitle", -1,
         "the phrase says nothing (no 'subtitle' or 'say' line)"},
        {"a speaker out of order", "speaker 1", "speaker 3     sentry  US_VU_HEAD_SKL_EYEBLINK_ANM  ID_VAREK_USTR_STAND_ANM  150", 0,
         "speaker 3 comes where speaker 1 is due (speakers are numbered 0, 1, ... in order)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int line = lineOf(c.from);
        ASSERT_GT(line, 0) << c.from;
        std::string text = good;
        // The newline in the search ties the match to the start of a line, so `from` must not be
        // the first line of the file. The replacement stops before the next newline, which keeps
        // the line count and so the expected number.
        const size_t at = text.find("\n" + c.from) + 1;
        text.replace(at, text.find('\n', at) - at, c.to);
        EXPECT_FALSE(dialog::ParseDescription(text, &d, &error));
        EXPECT_EQ(error, "line " + std::to_string(line + c.below) + ": " + c.error);
    }
    // The dialog counts its speakers in one byte: a 256th would write a count
    // of 0, and every line would then name a speaker the dialog lacks.
    {
        std::string many = good;
        const size_t at = many.find("\nline 1\n") + 1;
        std::string speakers;
        for (int k = 2; k < 256; ++k)
            speakers += "speaker " + std::to_string(k) + " extra US_VU_HEAD_SKL_EYEBLINK_ANM ID_VAREK_USTR_STAND_ANM 150\n";
        many.insert(at, speakers);
        EXPECT_FALSE(dialog::ParseDescription(many, &d, &error));
        EXPECT_EQ(error, "line " + std::to_string(lineOf("line 1") + 253) +
                             ": '255' is not a whole number from 0 to 254");
        // 255 of them are written whole.
        many.erase(many.find("speaker 255 "), many.find('\n', many.find("speaker 255 ")) + 1 - many.find("speaker 255 "));
        ASSERT_TRUE(dialog::ParseDescription(many, &d, &error)) << error;
        std::vector<dialog::OutputFile> files;
        ASSERT_TRUE(dialog::BuildDialogFiles(d, &files, &error)) << error;
        // The dialog itself is the last file built, after the others, and its byte 8 holds the
        // speaker count. The cast matters where char is signed, as 255 would otherwise compare as
        // -1.
        const std::string& dlg = files.back().bytes;
        ASSERT_GT(dlg.size(), 8u);
        EXPECT_EQ(BkUInt8(dlg[8]), 255);
    }
    // The option word takes any 32-bit value, and nothing past it.
    {
        const int line = lineOf("option 1");
        std::string text = good;
        // Replaces the 8 characters of "option 1" and leaves the newline, so the line number taken
        // from the good text stays valid.
        text.replace(text.find("option 1\n"), 8, "option -2147483648");
        ASSERT_TRUE(dialog::ParseDescription(text, &d, &error)) << error;
        EXPECT_EQ(d.option, INT32_MIN);
        text = good;
        text.replace(text.find("option 1\n"), 8, "option 2147483648");
        EXPECT_FALSE(dialog::ParseDescription(text, &d, &error));
        EXPECT_EQ(error, "line " + std::to_string(line) +
                             ": '2147483648' is not a whole number from -2147483648 to 2147483647");
    }
    // Without a rest shape the mouth has nothing to fall back on.
    {
        std::string text = good;
        const size_t at = text.find("shape US_VU_HEAD_SKL_DEFAULT_ANM");
        text.erase(at, text.find('\n', at) + 1 - at);
        EXPECT_FALSE(dialog::ParseDescription(text, &d, &error));
        // The message has no line number, because a missing shape belongs to no line.
        EXPECT_EQ(error, "no mouth shape for 'rest' (a 'shape ANIM_ANM rest' line)");
    }
}

// The speech of a phrase: the same bytes every time, at the speaker's pitch,
// with the mouth keys in time order from the phonemes.
TEST(SampleDialogSpeech, TheSameDescriptionGivesTheSameBytesAtEachSpeakersPitch)
{
    dialog::Description d;
    std::string error;
    ASSERT_TRUE(dialog::ParseDescription(ReadText(kDialogPath), &d, &error)) << error;
    std::vector<dialog::OutputFile> first, second;
    ASSERT_TRUE(dialog::BuildDialogFiles(d, &first, &error)) << error;
    ASSERT_TRUE(dialog::BuildDialogFiles(d, &second, &error)) << error;
    // Must hold before the loop, which indexes both lists by the size of the first.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].id, second[i].id);
        EXPECT_TRUE(first[i].bytes == second[i].bytes) << first[i].id;
    }

    // The median period of the voiced stretches, by autocorrelation.
    auto fundamental = [](const std::vector<double>& s) {
        std::vector<double> found;
        // Windows of 1024 samples, each starting half a window after the last.
        const size_t n = 1024;
        for (size_t at = 0; at + n < s.size(); at += n / 2) {
            double energy = 0.0;
            for (size_t i = 0; i < n; ++i)
                energy += s[at + i] * s[at + i];
            // Skips windows whose mean square is below 0.002, an RMS of about 0.045: pauses and
            // faint sounds have no usable period.
            if (energy / double(n) < 0.002)
                continue;
            size_t best = 0;
            double strongest = 0.0;
            // Tries the periods of pitches between 400 and 50 Hz. At a rate of 16000, for example,
            // the lags run from 40 to 319, and a best lag of 100 means 160 Hz.
            for (size_t lag = dialog::kVoiceRate / 400; lag < dialog::kVoiceRate / 50; ++lag) {
                double c = 0.0;
                for (size_t i = 0; i + lag < n; ++i)
                    c += s[at + i] * s[at + i + lag];
                // Longer lags sum fewer products, and a tie keeps the earlier lag, so the true
                // period tends to win over its multiples. If no lag correlates positively, best
                // stays 0 and the window is dropped.
                if (c > strongest) {
                    strongest = c;
                    best = lag;
                }
            }
            if (best)
                found.push_back(double(dialog::kVoiceRate) / double(best));
        }
        std::sort(found.begin(), found.end());
        // The median shrugs off a few windows that locked on to a wrong period. With an even count
        // it takes the upper middle value; with no voiced window it gives 0, which fails the pitch
        // check.
        return found.empty() ? 0.0 : found[found.size() / 2];
    };
    std::vector<std::vector<double>> voices;
    ASSERT_TRUE(dialog::SpeakPhrases(&d, &voices, &error)) << error;
    size_t next = 0;
    for (const dialog::Line& line : d.lines)
        for (const dialog::Phrase& p : line.phrases) {
            SCOPED_TRACE(p.voice);
            // The voices come back in one flat list, in the order of lines and of phrases within
            // them, so this nested walk must visit the phrases in that order.
            const std::vector<double>& voice = voices[next++];
            const double pitch = d.speakers[size_t(line.speaker)].pitch;
            // Allows 15 percent either way: a speaker at 150 Hz passes from 127.5 to 172.5.
            EXPECT_NEAR(fundamental(voice), pitch, 0.15 * pitch);
            double peak = 0.0;
            for (double v : voice)
                peak = std::max(peak, std::fabs(v));
            // Each voice is scaled on its own to the same peak, whatever the speaker or the words.
            EXPECT_NEAR(peak, 0.8, 1e-9);
            // Stops the test before front() and back() are called on an empty list, which is
            // undefined.
            ASSERT_FALSE(p.keys.empty());
            EXPECT_EQ(p.keys.front().time, 0.0);
            for (size_t k = 1; k < p.keys.size(); ++k) {
                EXPECT_GT(p.keys[k].time, p.keys[k - 1].time);
                // Neighbouring keys must differ in shape, so a run of phonemes with the same mouth
                // class shows as one key.
                EXPECT_NE(p.keys[k].shape, p.keys[k - 1].shape);
            }
            // The last key has to begin before the phrase ends, or it would have no time to show.
            EXPECT_LT(p.keys.back().time, p.end);
            EXPECT_NEAR(p.end, double(voice.size()) / dialog::kVoiceRate, 1e-9);
        }
    // "Who goes there?" rounds the lips; "I come from the coast." closes them.
    auto shows = [&](const dialog::Phrase& p, const char* shape) {
        for (const dialog::Key& k : p.keys)
            if (k.shape == shape)
                return true;
        return false;
    };
    EXPECT_TRUE(shows(d.lines[0].phrases[0], "US_VU_HEAD_SKL_PHONEM_O_ANM"));
    EXPECT_TRUE(shows(d.lines[1].phrases[1], "US_VU_HEAD_SKL_PHONEM_MBP_ANM"));
}

TEST(SampleDialogSpeech, PhonemesMapToTheirMouthClass)
{
    // The diphthongs here take the class of their opening vowel: "aI" is Open like "a", although
    // "i:" alone is Spread. "t" and the pause mark show no lip shape of their own and fall to
    // Rest.
    const struct {
        const char* phoneme;
        dialog::MouthClass shows;
    } cases[] = {
        {"a", dialog::MouthClass::Open},    {"aI", dialog::MouthClass::Open},   {"@", dialog::MouthClass::Open},
        {"0", dialog::MouthClass::Open},    {"e@", dialog::MouthClass::Spread}, {"i:", dialog::MouthClass::Spread},
        {"oU", dialog::MouthClass::Round},  {"u:", dialog::MouthClass::Round},  {"w", dialog::MouthClass::Round},
        {"m", dialog::MouthClass::Closed},  {"b", dialog::MouthClass::Closed},  {"p", dialog::MouthClass::Closed},
        {"t", dialog::MouthClass::Rest},    {"_:", dialog::MouthClass::Rest},   {"", dialog::MouthClass::Rest},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dialog::MouthClassOf(c.phoneme), c.shows) << c.phoneme;
    // The pitch setting rises with the frequency and stays in 0..100.
    EXPECT_EQ(dialog::PitchSettingFor(40.0), 10);
    EXPECT_EQ(dialog::PitchSettingFor(400.0), 100);
    EXPECT_LT(dialog::PitchSettingFor(105.0), dialog::PitchSettingFor(150.0));
}

}  // namespace
