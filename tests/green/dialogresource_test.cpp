// Dialog resources and the monologs they carry: the file layout, the line
// cursor, copies, and files that end early or hold bad counts.
#include "greentest.h"
#include "../purple/purple_fixtures.h"
#include "dialogbytes.h"

#include "bkref.h"
#include "bkstream.h"
#include "bktext.h"
#include "grdialogresource.h"
#include "rdanim.h"
#include "rdmonologdata.h"
#include "resourcemanager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include <unistd.h>

using namespace purple_test;

namespace {

using dialogtest::Bytes;

// Two speakers, three lines (speakers 0, 1, 0); the second line's first
// phrase has a subtitle.
Bytes SampleDialog()
{
    Bytes d;
    // The header is an option word, a flag word and a byte counting the speakers. The flag word is
    // 2 rather than 1 so that the load has to turn it into a flag of 1 for the test to pass.
    d.I32(7).U32(2).U8(2);
    // Names come in pairs, one pair for each speaker, blink before talk. Speaker 1 therefore owns
    // the third and fourth names.
    d.S("BLINK_A_ANM").S("TALK_A_ANM").S("BLINK_B_ANM").S("TALK_B_ANM");
    d.U32(3);
    // A line is a speaker index, a body animation, a byte counting the phrases and then the
    // phrases. Key durations are in seconds here and become ticks on loading.
    d.U8(0).S("BODY1_ANM").U8(1).Phrase("V1_S2DSB", "", {{"MOUTH_A_ANM", 0.2f}, {"MOUTH_O_ANM", 0.3f}});
    // Covers the empty cases too: no body animation, and a last phrase without a single mouth key.
    d.U8(1).S("").U8(2).Phrase("V2_S2DSB", "DLGTEST_LINE2_TXT", {{"MOUTH_E_ANM", 0.5f}}).Phrase("V3_S2DSB", "", {});
    d.U8(0).S("BODY3_ANM").U8(0);
    return d;
}

std::string WriteFile(const std::string& id, const std::string& bytes)
{
    // The tests run as processes of their own at once: a file each.
    std::string path = TempPath(id + "_" + std::to_string(getpid()));
    // Binary mode keeps the bytes exact, and "w" empties the file first. LoadBytes reuses one ID
    // for each load, so a shorter file must not keep the tail of a longer one.
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Written and described as the resource `id`.
std::string Register(const std::string& id, const std::string& bytes)
{
    std::string path = WriteFile(id, bytes);
    Describe(id, path);
    return path;
}

// A dialog loaded straight from bytes; the load's result in `ok`.
GrDialogResource* LoadBytes(const std::string& bytes, BkInt32& ok, std::string* printed = nullptr)
{
    const std::string path = WriteFile("DLGTEST_RAW_DLG", bytes);
    auto* dialog = new GrDialogResource();
    // This reference passes to the caller, who must release the dialog even when the load failed.
    BkRefCounted::AddRef(dialog);
    BkFileStream stream;
    EXPECT_EQ(stream.Open(path.c_str(), "rb"), 1);
    // The capture spans the load alone, so `printed` holds just what the load wrote. With a null
    // `printed` that text is dropped.
    BeginCapture();
    ok = dialog->LoadResource(&stream, "DLGTEST_RAW_DLG");
    std::string out = EndCapture();
    if (printed)
        *printed = out;
    stream.Close();
    return dialog;
}

// Reads from wherever the cursor stands to the end and leaves it there. A second call on the same
// dialog returns an empty list.
std::vector<int> Speakers(GrDialogResource* d)
{
    std::vector<int> out;
    BkUInt8 speaker = 0;
    RdMonologData* monolog = nullptr;
    while (d->NextLine(speaker, monolog))
        out.push_back(speaker);
    return out;
}

TEST(DialogResource, LoadsSpeakersLinesAndMonologs)
{
    // Registered before the load, which looks the subtitle up by ID while it reads the phrase. The
    // text ends in a NUL byte that must not show up in the loaded string.
    Register("DLGTEST_LINE2_TXT", std::string("Where is the key?") + '\0');
    BkInt32 ok = 0;
    GrDialogResource* d = LoadBytes(SampleDialog().b, ok);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(d->GetOptionWord(), 7);
    EXPECT_EQ(d->GetFlag(), 1) << "any non-zero word is the flag";
    EXPECT_EQ(d->GetSpeakerAnim(0), "TALK_A_ANM");
    EXPECT_EQ(d->GetSpeakerAnim(1), "TALK_B_ANM");
    // An index past the last speaker gives an empty name instead of reading beyond the table.
    EXPECT_EQ(d->GetSpeakerAnim(9), "");
    ASSERT_EQ(d->Lines().size(), 3u);

    const RdMonologData* first = d->Lines()[0].monolog;
    EXPECT_EQ(first->GetBodyAnim(), "BODY1_ANM");
    EXPECT_EQ(first->GetBlinkAnim(), "BLINK_A_ANM");
    ASSERT_EQ(first->GetPhrases().size(), 1u);
    const RdMonologPhrase* p = first->GetPhrases()[0];
    EXPECT_EQ(p->GetSound(), "V1_S2DSB");
    EXPECT_EQ(p->GetArmsAnim(), "ARMS_ANM");
    EXPECT_EQ(p->GetEyesAnim(), "EYES_ANM");
    EXPECT_EQ(p->GetHeadJunctionAnim(), "");
    // An empty subtitle ID leaves the text null, not an empty text object.
    EXPECT_EQ(p->GetText(), nullptr);
    ASSERT_EQ(p->GetMouthKeys().size(), 2u);
    EXPECT_EQ(p->GetMouthKeys()[0].m_name, "MOUTH_A_ANM");
    // The file's seconds are stored as ticks, so 0.2 becomes a fifth of RdTicksPerSecond(). The
    // tolerance is a millionth of a second, because 0.2f is not exactly 0.2.
    const double tps = double(RdTicksPerSecond());
    EXPECT_NEAR(double(p->GetMouthKeys()[0].m_duration), 0.2 * tps, tps * 1e-6);
    EXPECT_NEAR(double(p->GetMouthKeys()[1].m_duration), 0.3 * tps, tps * 1e-6);

    const RdMonologData* second = d->Lines()[1].monolog;
    EXPECT_EQ(second->GetBlinkAnim(), "BLINK_B_ANM");
    ASSERT_EQ(second->GetPhrases().size(), 2u);
    ASSERT_NE(second->GetPhrases()[0]->GetText(), nullptr);
    EXPECT_EQ(second->GetPhrases()[0]->GetText()->GetText(), "Where is the key?");
    EXPECT_TRUE(second->GetPhrases()[1]->GetMouthKeys().empty());
    EXPECT_TRUE(d->Lines()[2].monolog->GetPhrases().empty());
    // `first`, `second` and `p` are borrowed from the dialog, so the release has to come after
    // their last use.
    BkRefCounted::Release(d);
}

TEST(DialogResource, NextLineWalksTheLinesOnceAndCopiesStartAgain)
{
    Register("DLGTEST_TALK_DLG", SampleDialog().b);
    ResourceManager* resources = ResourceManager::Instance();
    BkRoot* loaded = resources->GetLoadedResource("DLGTEST_TALK_DLG");
    auto* d = dynamic_cast<GrDialogResource*>(loaded);
    ASSERT_NE(d, nullptr);
    BkRefCounted::AddRef(d);

    // 99 is no speaker of the sample, so reading 0 afterwards shows that NextLine wrote the value.
    BkUInt8 speaker = 99;
    RdMonologData* monolog = nullptr;
    ASSERT_EQ(d->NextLine(speaker, monolog), 1);
    EXPECT_EQ(speaker, 0);
    EXPECT_EQ(monolog, d->Lines()[0].monolog);

    // A second request copies the loaded dialog: its own cursor at the first
    // line, its own monologs sharing the phrases.
    auto* copy = dynamic_cast<GrDialogResource*>(resources->GetLoadedResource("DLGTEST_TALK_DLG"));
    ASSERT_NE(copy, nullptr);
    BkRefCounted::AddRef(copy);
    EXPECT_NE(copy, d);
    EXPECT_EQ(copy->GetSpeakerAnim(1), "TALK_B_ANM");
    EXPECT_EQ(copy->GetFlag(), 1);
    EXPECT_EQ(copy->GetOptionWord(), 7);
    ASSERT_EQ(copy->Lines().size(), 3u);
    EXPECT_NE(copy->Lines()[0].monolog, d->Lines()[0].monolog);
    EXPECT_EQ(copy->Lines()[0].monolog->GetPhrases()[0], d->Lines()[0].monolog->GetPhrases()[0]);
    EXPECT_EQ(copy->Lines()[0].monolog->GetBlinkAnim(), "BLINK_A_ANM");
    EXPECT_EQ(Speakers(copy), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(copy->NextLine(speaker, monolog), 0) << "no rewind";

    EXPECT_EQ(Speakers(d), (std::vector<int>{1, 0}));
    EXPECT_EQ(d->NextLine(speaker, monolog), 0);
    BkRefCounted::Release(copy);
    BkRefCounted::Release(d);
}

TEST(DialogResource, EmptyDialogAndUnknownSpeaker)
{
    BkInt32 ok = 0;
    Bytes empty;
    empty.I32(0).U32(0).U8(0).U32(0);
    GrDialogResource* d = LoadBytes(empty.b, ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(d->GetFlag(), 0);
    EXPECT_EQ(Speakers(d), std::vector<int>{});
    BkRefCounted::Release(d);

    // A line naming speaker 5 of 2 is refused with one line: the dialog
    // keeps its other lines, in order, and gains no speaker.
    Bytes bad;
    bad.I32(0).U32(1).U8(2).S("BLINK_A_ANM").S("TALK_A_ANM").S("BLINK_B_ANM").S("TALK_B_ANM").U32(3);
    bad.U8(1).S("BODY1_ANM").U8(0);
    // The refused line carries a body and a phrase with a key. The load must still read through
    // all of it, or the next line would start at the wrong byte.
    bad.U8(5).S("BODY2_ANM").U8(1).Phrase("V_S2DSB", "", {{"MOUTH_A_ANM", 0.2f}});
    bad.U8(0).S("BODY3_ANM").U8(0);
    std::string printed;
    d = LoadBytes(bad.b, ok, &printed);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(printed, "GrDialogResource : DLGTEST_RAW_DLG line 1 names speaker 5 of 2: refused\n");
    ASSERT_EQ(d->Lines().size(), 2u);
    EXPECT_EQ(d->Lines()[0].monolog->GetBodyAnim(), "BODY1_ANM");
    EXPECT_EQ(d->Lines()[0].monolog->GetBlinkAnim(), "BLINK_B_ANM");
    EXPECT_EQ(d->Lines()[1].monolog->GetBodyAnim(), "BODY3_ANM");
    EXPECT_EQ(d->GetSpeakerAnim(5), "");
    EXPECT_EQ(Speakers(d), (std::vector<int>{1, 0}));
    BkRefCounted::Release(d);

    // Every line refused: an empty dialog.
    Bytes none;
    // With no speakers even index 0 is out of range, since an index must be below the count.
    none.I32(0).U32(0).U8(0).U32(2).U8(0).S("").U8(0).U8(1).S("").U8(0);
    d = LoadBytes(none.b, ok, &printed);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(printed, "GrDialogResource : DLGTEST_RAW_DLG line 0 names speaker 0 of 0: refused\n"
                       "GrDialogResource : DLGTEST_RAW_DLG line 1 names speaker 1 of 0: refused\n");
    EXPECT_EQ(Speakers(d), std::vector<int>{});
    BkRefCounted::Release(d);
}

// Every truncation of the sample fails the load without a leak or a crash,
// and so do counts beyond the data and negative key counts.
TEST(DialogResource, MalformedFilesFailTheLoad)
{
    const std::string whole = SampleDialog().b;
    // Stops one byte short of the whole file, so each length tried is a real truncation. The
    // first, n = 0, is an empty file.
    for (size_t n = 0; n < whole.size(); ++n) {
        // Starts at 1 so that the 0 expected below can only come from the load.
        BkInt32 ok = 1;
        GrDialogResource* d = LoadBytes(whole.substr(0, n), ok);
        EXPECT_EQ(ok, 0) << "truncated at " << n;
        BkRefCounted::Release(d);
    }
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    Bytes hugeLines, negativeKeys, hugeKeys;
    hugeLines.I32(0).U32(0).U8(1).S("").S("").U32(0xFFFFFFFFu).U8(0).S("").U8(0);
    negativeKeys.I32(0).U32(0).U8(1).S("").S("").U32(1).U8(0).S("").U8(1);
    // The phrase is spelled out so that its key count can be wrong: six strings, sound first and
    // subtitle second, then the signed count.
    negativeKeys.S("V_S2DSB").S("").S("").S("").S("").S("").I32(-1);
    hugeKeys.I32(0).U32(0).U8(1).S("").S("").U32(1).U8(0).S("").U8(1);
    // Claims 2147483647 keys and supplies one, so reading runs out at the second key.
    hugeKeys.S("V_S2DSB").S("").S("").S("").S("").S("").I32(0x7FFFFFFF).S("M").F32(0.1f);
    Case cases[] = {
        {"line count beyond the data", hugeLines, "GrDialogResource : DLGTEST_RAW_DLG ends at line 1 of 4294967295\n"},
        {"negative key count", negativeKeys, "GrDialogResource : DLGTEST_RAW_DLG has a malformed monolog at line 0\n"},
        {"key count beyond the data", hugeKeys, "GrDialogResource : DLGTEST_RAW_DLG has a malformed monolog at line 0\n"},
    };
    for (Case& c : cases) {
        BkInt32 ok = 1;
        std::string printed;
        GrDialogResource* d = LoadBytes(c.bytes.b, ok, &printed);
        EXPECT_EQ(ok, 0) << c.what;
        // Compares the whole output, so a second message from the same load would fail the case as
        // well.
        EXPECT_EQ(printed, c.message) << c.what;
        BkRefCounted::Release(d);
    }
}

// A subtitle ID of another type is not loaded: a dialog naming itself there
// must not load itself without end.
TEST(MonologData, SubtitlesAreOnlyTextResources)
{
    Bytes self;
    self.I32(0).U32(0).U8(1).S("").S("").U32(1).U8(0).S("").U8(1);
    // The second string is the subtitle ID, here the dialog's own. The file goes through Register
    // and the resource manager so that the ID can be found during the load.
    self.S("V_S2DSB").S("DLGTEST_SELF_DLG").S("").S("").S("").S("").I32(0);
    Register("DLGTEST_SELF_DLG", self.b);
    BkRoot* loaded = ResourceManager::Instance()->GetLoadedResource("DLGTEST_SELF_DLG");
    auto* d = dynamic_cast<GrDialogResource*>(loaded);
    ASSERT_NE(d, nullptr);
    BkRefCounted::AddRef(d);
    ASSERT_EQ(d->Lines().size(), 1u);
    // The line and its phrase are kept; only the text stays null.
    EXPECT_EQ(d->Lines()[0].monolog->GetPhrases()[0]->GetText(), nullptr);
    BkRefCounted::Release(d);
}

TEST(MonologData, KeyDurationsSaturate)
{
    RdMonologPhrase phrase;
    // Durations below zero and NaN become 0. NaN fails every ordered comparison, so a plain "less
    // than zero" test would let it through.
    phrase.AddMouthKey("A", -1.0f);
    phrase.AddMouthKey("B", std::nanf(""));
    // 1e30 seconds is far beyond 64 bits of ticks, and converting an out-of-range float to an
    // integer is undefined in C++. The limit has to apply before the conversion.
    phrase.AddMouthKey("C", 1e30f);
    ASSERT_EQ(phrase.GetMouthKeys().size(), 3u);
    EXPECT_EQ(phrase.GetMouthKeys()[0].m_duration, 0u);
    EXPECT_EQ(phrase.GetMouthKeys()[1].m_duration, 0u);
    // The ceiling is the signed maximum although the field compares as unsigned, so the value
    // still fits a signed tick count.
    EXPECT_EQ(phrase.GetMouthKeys()[2].m_duration, uint64_t(INT64_MAX));
}

}  // namespace
