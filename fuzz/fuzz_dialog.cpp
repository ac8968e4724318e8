// Fuzz target: dialog files (DLG) with their monologs. What loads holds no
// more lines, phrases and mouth keys than the bytes have room for, walks its
// lines once in order, and copies into a dialog of the same lines whose
// monologs share the phrases; every monolog and phrase is held exactly by
// its owners, so nothing outlives the dialogs.
#include "fuzz_common.h"

#include "bkref.h"
#include "bkstream.h"
#include "grdialogresource.h"
#include "rdmonologdata.h"

#include <map>

namespace {

BkInt32 Load(GrDialogResource& dialog, const uint8_t* data, size_t size)
{
    BkMemoryStream stream(size + 1);
    stream.Open(nullptr, nullptr);
    stream.GetDevice()->Write(data, size);
    stream.GetDevice()->Seek(0, SEEK_SET);
    return dialog.LoadResource(&stream, "FUZZ_DLG");
}

// Phrase references held by the dialog's monologs, checked against each
// phrase's count (times `owners` dialogs sharing them).
void CheckHolds(const GrDialogResource& dialog, size_t size, int owners)
{
    std::map<const RdMonologPhrase*, int> holds;
    size_t records = 0;
    for (const auto& line : dialog.Lines()) {
        if (!line.monolog || line.monolog->m_refCount != 1)
            fuzz::Fail("a line's monolog is not held once");
        if (line.speaker >= dialog.GetSpeakerCount())
            fuzz::Fail("a line names a speaker the dialog does not have");
        records += 3;  // speaker, empty body name, phrase count
        for (const RdMonologPhrase* p : line.monolog->GetPhrases()) {
            ++holds[p];
            records += 10 + 5 * p->GetMouthKeys().size();
        }
    }
    if (records > size)
        fuzz::Fail("more lines, phrases or keys than the bytes hold");
    for (const auto& [phrase, count] : holds)
        if (phrase->m_refCount != count * owners)
            fuzz::Fail("a phrase's references do not match its holders");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A refused file prints a line: not wanted here.
    static const bool silenced = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)silenced;
    auto* dialog = new GrDialogResource();
    BkRefCounted::AddRef(dialog);
    Load(*dialog, data, size);
    CheckHolds(*dialog, size, 1);

    auto* copy = new GrDialogResource();
    BkRefCounted::AddRef(copy);
    if (dialog->CloneInto(copy) != 1)
        fuzz::Fail("a dialog does not copy");
    if (copy->Lines().size() != dialog->Lines().size() || copy->GetFlag() != dialog->GetFlag())
        fuzz::Fail("a copy differs");
    CheckHolds(*copy, size, 2);

    BkUInt8 speaker = 0;
    RdMonologData* monolog = nullptr;
    size_t walked = 0;
    while (dialog->NextLine(speaker, monolog)) {
        if (walked >= dialog->Lines().size() || monolog != dialog->Lines()[walked].monolog ||
            speaker != dialog->Lines()[walked].speaker)
            fuzz::Fail("lines walked out of order");
        if (monolog->GetBlinkAnim() != copy->Lines()[walked].monolog->GetBlinkAnim())
            fuzz::Fail("a copy's blink animation differs");
        ++walked;
    }
    if (walked != dialog->Lines().size() || dialog->NextLine(speaker, monolog))
        fuzz::Fail("the walk does not end after the last line");
    BkRefCounted::Release(dialog);
    CheckHolds(*copy, size, 1);
    BkRefCounted::Release(copy);
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    std::string b;
    auto u8 = [&](unsigned v) { b.push_back(char(v)); };
    auto u32 = [&](BkUInt32 v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(char((v >> (8 * i)) & 0xFF));
    };
    auto s = [&](const char* t) {
        b += t;
        b.push_back('\0');
    };
    auto phrase = [&](const char* sound, int keys) {
        s(sound), s(""), s("ARMS_ANM"), s("HEAD_ANM"), s("EYES_ANM"), s("JOY_ANM");
        u32(BkUInt32(keys));
        for (int k = 0; k < keys; ++k)
            s("MOUTH_ANM"), u32(0x3E4CCCCD);  // 0.2 s
    };
    // Two speakers, three lines (one with an unknown speaker), phrases with
    // and without keys.
    u32(3), u32(1), u8(2);
    s("BLINK_A_ANM"), s("TALK_A_ANM"), s("BLINK_B_ANM"), s("TALK_B_ANM");
    u32(3);
    u8(0), s("BODY_ANM"), u8(2), phrase("V1_S2DSB", 2), phrase("V2_S2DSB", 0);
    u8(1), s(""), u8(1), phrase("V3_S2DSB", 1);
    u8(7), s("BODY_ANM"), u8(0);
    std::string dialog = b;
    // A negative key count.
    b.clear();
    u32(0), u32(0), u8(0), u32(1), u8(0), s(""), u8(1), phrase("V_S2DSB", -1);
    return {dialog, b};
}
