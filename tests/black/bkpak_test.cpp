// Paks and the pak-aware file layer: write capture, windows, the manager's
// stack, exclusions, append and rebuild, refusal of corrupt paks.
#include "bkcommand.h"
#include "bkfile.h"
#include "bkfiletestutil.h"
#include "bkpak.h"
#include "bkpakmanager.h"
#include "host/headless.h"
#include "kit/kitio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace bktest;
using testing::HasSubstr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Builds a pak without the manager (so its name stays out of the created
// set) and removes the source files, so that later reads can only come from
// the pak.
void BuildPak(const char* pakName, const Files& files)
{
    BkPak pak;
    ASSERT_NE(pak.Open(pakName, "wb"), nullptr);
    for (const auto& [name, bytes] : files) {
        WriteFile(BkDiskPath(name.c_str()), bytes);
        ASSERT_EQ(pak.AddFile(name.c_str(), "rb"), 1) << name;
    }
    pak.Close();
    for (const auto& [name, bytes] : files)
        std::filesystem::remove(BkDiskPath(name.c_str()));
}

std::string ReadAll(BkFileRecord* f)
{
    std::string out;
    char buf[7];  // small on purpose: many window reads
    size_t n;
    while ((n = BkFRead(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}

std::string ReadPath(const char* name, const char* mode = "rb")
{
    BkFileRecord* f = BkFOpen(name, mode);
    if (!f)
        return "<null>";
    std::string s = ReadAll(f);
    BkFClose(f);
    return s;
}

BkPakManager* ReadingPaks(std::initializer_list<const char*> paks)
{
    BkPakManager* m = FreshPaks();
    m->SetEnabled(1);
    for (const char* p : paks)
        EXPECT_EQ(m->OpenPak(p), 1) << p;
    return m;
}

}  // namespace

TEST(BkPak, WriteCaptureBuildsPakThatWindowsReadBack)
{
    ScratchDir dir;
    BkPakManager* m = FreshPaks();
    std::string binary;
    for (int i = 0; i < 300; ++i)
        binary.push_back(char(i * 7));
    WriteFile("data/one.bin", binary);
    WriteFile("data/two.txt", "line1\r\nline2\n");
    WriteFile("empty.dat", "");

    m->SetEnabled(1);
    ASSERT_EQ(m->OpenPak("capture.pak"), 1);
    ASSERT_EQ(m->Top()->GetMode(), BkPak::WRITE);
    // Reads while capturing come from the disk; a second open adds nothing.
    EXPECT_EQ(ReadPath("data\\one.bin"), binary);
    EXPECT_EQ(ReadPath("data\\one.bin"), binary);
    EXPECT_EQ(ReadPath("data\\two.txt", "rt"), "line1\nline2\n");
    EXPECT_EQ(ReadPath("empty.dat"), "");
    EXPECT_EQ(ReadPath("missing.dat"), "<null>");
    EXPECT_EQ(m->Top()->Directory().size(), 3u);
    m->CloseAllPaks();
    EXPECT_EQ(m->IsEnabled(), 0);

    // The file, byte by byte: header, data in capture order, sorted directory.
    std::string raw = ReadFile("capture.pak");
    std::string text = "line1\nline2\n";
    uint32_t dirOffset = uint32_t(16 + binary.size() + text.size());
    ASSERT_GE(raw.size(), 16u);
    EXPECT_EQ(raw.substr(0, 4), std::string("\x72\x10\xEA\xF4", 4));
    EXPECT_EQ(GetLe32(raw, 4), 0u);
    EXPECT_EQ(GetLe32(raw, 8), dirOffset);
    EXPECT_EQ(GetLe32(raw, 12), 3u);
    EXPECT_EQ(raw.substr(16, binary.size()), binary);
    EXPECT_EQ(raw.substr(16 + binary.size(), text.size()), text);
    std::string dirBytes = "data\\one.bin\n" + Le32(16) + Le32(uint32_t(binary.size())) + "data\\two.txt\n" +
                           Le32(uint32_t(16 + binary.size())) + Le32(uint32_t(text.size())) + "empty.dat\n" +
                           Le32(dirOffset) + Le32(0);
    EXPECT_EQ(raw.substr(dirOffset), dirBytes);

    // Shipped under another name (this run created "capture.pak", so that
    // name would reopen for appending), read through windows only.
    std::filesystem::rename("capture.pak", "shipped.pak");
    std::filesystem::remove_all("data");
    std::filesystem::remove("empty.dat");
    m = ReadingPaks({"shipped.pak"});
    EXPECT_EQ(m->Top()->GetMode(), BkPak::READ);
    BkFileRecord* w = BkFOpen("data\\one.bin", "rb");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(BkFGetPak(w), m->Top());
    EXPECT_EQ(BkFGetFile(w), nullptr);
    BkUInt32 b = 0, e = 0;
    EXPECT_EQ(BkFGetPakRange(w, &b, &e), 1);
    EXPECT_EQ(b, 16u);
    EXPECT_EQ(e, 16u + binary.size());
    EXPECT_EQ(ReadAll(w), binary);
    BkFClose(w);
    EXPECT_EQ(ReadPath("data\\two.txt", "rt"), text);
    EXPECT_EQ(ReadPath("empty.dat"), "");
    // Byte-exact names: the other separator and another case are not found.
    EXPECT_EQ(ReadPath("data/one.bin"), "<null>");
    EXPECT_EQ(ReadPath("DATA\\one.bin"), "<null>");
    EXPECT_EQ(BkFileExists("data\\one.bin"), 1);
    EXPECT_EQ(BkFileExists("data/one.bin"), 0);
    m->CloseAllPaks();
}

TEST(BkPak, WindowReadGetsGetcSeekAndTell)
{
    ScratchDir dir;
    BuildPak("rules.pak", {{"nine", "123456789"}, {"lines", "ab\ncd"}, {"next", "ef\n"}, {"empty", ""}});
    BkPakManager* m = ReadingPaks({"rules.pak"});

    BkFileRecord* f = BkFOpen("nine", "rb");
    ASSERT_NE(f, nullptr);
    // 10 items of 4 bytes with 9 left: the 2 whole items, then the end.
    char buf[64] = {};
    EXPECT_EQ(BkFRead(buf, 4, 10, f), 2u);
    EXPECT_EQ(std::string(buf, 8), "12345678");
    EXPECT_EQ(BkFTell(f), 9);
    EXPECT_EQ(BkFEof(f), 1);
    // Seeking exactly to the end succeeds (as fseek does): the size query.
    EXPECT_EQ(BkFSeek(f, 0, SEEK_END), 0);
    EXPECT_EQ(BkFEof(f), 0);
    EXPECT_EQ(BkFTell(f), 9);
    EXPECT_EQ(BkFSeek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(BkFTell(f), 0);
    EXPECT_EQ(BkFSeek(f, 3, SEEK_CUR), 0);
    EXPECT_EQ(BkFGetc(f), '4');
    // Outside the window: -1, end-of-file, position at the end.
    EXPECT_EQ(BkFSeek(f, -1, SEEK_SET), -1);
    EXPECT_EQ(BkFEof(f), 1);
    EXPECT_EQ(BkFTell(f), 9);
    EXPECT_EQ(BkFSeek(f, 1, SEEK_END), -1);
    EXPECT_EQ(BkFGetc(f), EOF);
    BkFClearErr(f);
    EXPECT_EQ(BkFEof(f), 0);
    EXPECT_EQ(BkFSeek(f, 8, SEEK_SET), 0);
    EXPECT_EQ(BkFGetc(f), '9');
    EXPECT_EQ(BkFGetc(f), EOF);
    EXPECT_EQ(BkFEof(f), 1);
    // A window is read-only.
    EXPECT_EQ(BkFWrite("x", 1, 1, f), 0u);
    EXPECT_EQ(BkFPuts("x", f), EOF);
    EXPECT_EQ(BkFPutc('x', f), EOF);
    EXPECT_EQ(BkFPrintf(f, "%d", 1), -1);
    EXPECT_EQ(BkFFlush(f), EOF);
    EXPECT_GE(BkFileno(f), 0);
    BkFClose(f);

    // A line read stops at the window's end even when the pak goes on.
    f = BkFOpen("lines", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(BkFGets(buf, sizeof buf, f), "ab\n");
    EXPECT_EQ(BkFEof(f), 0);
    EXPECT_STREQ(BkFGets(buf, sizeof buf, f), "cd");
    EXPECT_EQ(BkFEof(f), 1);
    EXPECT_EQ(BkFGets(buf, sizeof buf, f), nullptr);
    BkFClose(f);

    // An empty entry: the first read gives 0 and end-of-file; seeking to 0 works.
    f = BkFOpen("empty", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(BkFRead(buf, 1, 1, f), 0u);
    EXPECT_EQ(BkFEof(f), 1);
    EXPECT_EQ(BkFSeek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(BkFEof(f), 0);
    BkFClose(f);

    // Two windows on one pak take turns on its shared stream.
    BkFileRecord* a = BkFOpen("nine", "rb");
    BkFileRecord* c = BkFOpen("nine", "rb");
    ASSERT_TRUE(a && c);
    EXPECT_EQ(BkFRead(buf, 1, 3, a), 3u);
    EXPECT_EQ(std::string(buf, 3), "123");
    EXPECT_EQ(BkFRead(buf, 1, 2, c), 2u);
    EXPECT_EQ(std::string(buf, 2), "12");
    EXPECT_EQ(BkFRead(buf, 1, 3, a), 3u);
    EXPECT_EQ(std::string(buf, 3), "456");
    BkFileRecord* n = BkFOpen("next", "rb");
    EXPECT_STREQ(BkFGets(buf, sizeof buf, n), "ef\n");
    EXPECT_EQ(BkFGetc(c), '3');
    BkFClose(n);
    BkFClose(a);
    BkFClose(c);
    m->CloseAllPaks();
}

TEST(BkPak, ExcludedExtensionsComeFromDisk)
{
    ScratchDir dir;
    BuildPak("excl.pak", {{"cfg.tsta", "pak"}, {"NODOT", "pak"}, {"x.tstb", "pak"}});
    WriteFile("cfg.tsta", "disk");
    WriteFile("NODOT", "disk");
    WriteFile("x.tstb", "disk");
    BkPakManager* m = ReadingPaks({"excl.pak"});
    EXPECT_EQ(ReadPath("cfg.tsta"), "pak");

    BkCommandRegistry* reg = BkCommandRegistry::Instance();
    CaptureStdout();
    EXPECT_EQ(reg->ExecuteLine("AddExtensionToPaksExclusionList tsta"), 0);
    EXPECT_EQ(reg->ExecuteLine("AddExtensionToPaksExclusionList .tstb"), 0);
    std::string out = GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("Adding extension .tsta in exclusion list\n"));
    EXPECT_THAT(out, HasSubstr("Adding extension ..tstb in exclusion list\n"));
    EXPECT_EQ(m->AddExclusion(""), 0);
    CaptureStdout();
    EXPECT_EQ(reg->ExecuteLine("AddExtensionToPaksExclusionList a b"), 1);  // help shown
    GetCapturedStdout();

    EXPECT_EQ(m->IsExcluded("dir.v\\cfg.tsta"), 1);
    EXPECT_EQ(ReadPath("cfg.tsta"), "disk");  // excluded: disk, though the pak holds it
    EXPECT_EQ(ReadPath("NODOT"), "pak");      // no dot: never excluded
    EXPECT_EQ(ReadPath("x.tstb"), "pak");     // given with its dot: excludes nothing
    EXPECT_EQ(m->Exclusions().count("..tstb"), 1u);
    m->CloseAllPaks();
}

TEST(BkPak, UpperPakWinsAndFallBackDecidesMisses)
{
    ScratchDir dir;
    BuildPak("low.pak", {{"shared.txt", "low"}, {"onlylow.txt", "only low"}});
    BuildPak("up.pak", {{"shared.txt", "up"}});
    WriteFile("disk.txt", "disk");
    BkPakManager* m = ReadingPaks({"low.pak", "up.pak"});
    EXPECT_EQ(ReadPath("shared.txt"), "up");
    EXPECT_EQ(ReadPath("onlylow.txt"), "only low");
    EXPECT_EQ(ReadPath("Shared.txt"), "<null>");
    EXPECT_EQ(ReadPath("disk.txt"), "<null>");
    EXPECT_EQ(BkFileExists("disk.txt"), 0);
    EXPECT_EQ(BkFileExists("onlylow.txt"), 1);
    m->SetDiskFallback(1);
    EXPECT_EQ(ReadPath("disk.txt"), "disk");
    EXPECT_EQ(BkFileExists("disk.txt"), 1);
    // Write modes always go to the disk.
    BkFileRecord* w = BkFOpen("shared.txt", "wb");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(BkFGetPak(w), nullptr);
    BkFClose(w);
    // Disabled paks: everything from the disk.
    m->SetEnabled(0);
    EXPECT_EQ(ReadPath("onlylow.txt"), "<null>");
    m->CloseAllPaks();
}

TEST(BkPak, ReopeningAPakCreatedThisRunAppends)
{
    ScratchDir dir;
    BkPakManager* m = FreshPaks();
    WriteFile("a.txt", "first");
    WriteFile("b.txt", "second!");
    m->SetEnabled(1);
    ASSERT_EQ(m->OpenPak("grow.pak"), 1);
    EXPECT_EQ(ReadPath("a.txt"), "first");
    m->CloseAllPaks();

    m->SetEnabled(1);
    CaptureStdout();
    ASSERT_EQ(m->OpenPak("grow.pak"), 1);
    EXPECT_EQ(GetCapturedStdout(), "Opening Pak grow.pak in appending mode ... \n");
    BkPak* top = m->Top();
    EXPECT_EQ(top->GetMode(), BkPak::APPEND);
    EXPECT_EQ(top->Contains("a.txt"), 1);
    EXPECT_EQ(top->AddFile("b.txt", "rb"), 1);
    m->CloseAllPaks();

    // The new data went where the old directory was; both entries are listed.
    std::string raw = ReadFile("grow.pak");
    EXPECT_EQ(GetLe32(raw, 8), 16u + 5 + 7);
    EXPECT_EQ(GetLe32(raw, 12), 2u);
    BkPak reader;
    ASSERT_NE(reader.Open("grow.pak", "rb"), nullptr);
    std::filesystem::remove("a.txt");
    std::filesystem::remove("b.txt");
    for (auto [name, bytes] : Files{{"a.txt", "first"}, {"b.txt", "second!"}}) {
        BkFileRecord* f = reader.OpenEntry(name.c_str());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(ReadAll(f), bytes);
        BkFClose(f);
    }
}

TEST(BkPak, InProgressMarkerRebuildsThePak)
{
    ScratchDir dir;
    BkPakManager* m = FreshPaks();
    WriteFile("crashed.pak", std::string("\xCC\xCC\xCC\xCC", 4) + "half-written data");
    CaptureStdout();
    ASSERT_EQ(m->OpenPak("crashed.pak"), 1);
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("pak crashed.pak is corrupted - rebuilding pak ...\n"));
    EXPECT_EQ(m->Top()->GetMode(), BkPak::WRITE);
    m->CloseAllPaks();
    EXPECT_EQ(ReadFile("crashed.pak").substr(0, 16),
              std::string("\x72\x10\xEA\xF4", 4) + Le32(0) + Le32(16) + Le32(0));
}

TEST(BkPak, CorruptPaksAreRefusedAndLeftUntouched)
{
    ScratchDir dir;
    auto pak = [](uint32_t magic, uint32_t version, uint32_t dirOffset, uint32_t count, const std::string& dir) {
        return Le32(magic) + Le32(version) + Le32(dirOffset) + Le32(count) + "hello" + dir;
    };
    const uint32_t M = BkPak::kMagic;
    std::string entry = "h.txt\n" + Le32(16) + Le32(5);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"wrong magic", pak(0xF4EA1073, 0, 21, 1, entry)},
        {"version 1", pak(M, 1, 21, 1, entry)},
        {"directory past the end", pak(M, 0, 5000, 1, entry)},
        {"directory inside the header", pak(M, 0, 8, 1, entry)},
        {"entry inside the header", pak(M, 0, 21, 1, "h.txt\n" + Le32(8) + Le32(5))},
        {"entry over the directory", pak(M, 0, 21, 1, "h.txt\n" + Le32(16) + Le32(6))},
        {"size that wraps in 32 bits", pak(M, 0, 21, 1, "h.txt\n" + Le32(16) + Le32(0xFFFFFFF5))},
        {"count larger than the directory", pak(M, 0, 21, 1000, entry)},
        {"count one more than written", pak(M, 0, 21, 2, entry + "x")},
        {"name without line feed", pak(M, 0, 21, 1, std::string(300, 'a') + Le32(16) + Le32(5))},
        {"NUL inside a name", pak(M, 0, 21, 1, std::string("h\0.txt\n", 7) + Le32(16) + Le32(5))},
        {"truncated header", Le32(M) + Le32(0)},
        {"empty file", ""},
    };
    // The same bytes with a sound directory open fine.
    WriteFile("good.pak", pak(M, 0, 21, 1, entry));
    BkPakManager* m = ReadingPaks({"good.pak"});
    EXPECT_EQ(ReadPath("h.txt"), "hello");
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "bad" + std::to_string(n++) + ".pak";
        WriteFile(name, c.bytes);
        CaptureStdout();
        EXPECT_EQ(m->OpenPak(name.c_str()), 0) << c.what;
        std::string out = GetCapturedStdout();
        EXPECT_EQ(out, "unable to open pak " + name + " \n") << c.what;
        EXPECT_EQ(ReadFile(name), c.bytes) << c.what;
        EXPECT_EQ(m->Stack().size(), 1u) << c.what;
    }
    m->CloseAllPaks();
}

TEST(BkPak, WritePakOnTopReadsLowerPakFilesFromDiskWithoutAddingThem)
{
    ScratchDir dir;
    BuildPak("base.pak", {{"held.txt", "pak copy"}, {"packed.txt", "only packed"}});
    WriteFile("held.txt", "disk copy");
    WriteFile("new.txt", "new");
    BkPakManager* m = ReadingPaks({"base.pak", "out.pak"});
    BkPak* top = m->Top();
    ASSERT_EQ(top->GetMode(), BkPak::WRITE);
    EXPECT_EQ(BkFileExists("held.txt"), 1);    // asked of the disk
    EXPECT_EQ(BkFileExists("packed.txt"), 0);
    EXPECT_EQ(ReadPath("held.txt"), "disk copy");
    EXPECT_EQ(ReadPath("packed.txt"), "<null>");
    EXPECT_EQ(ReadPath("new.txt"), "new");
    EXPECT_EQ(top->Contains("held.txt"), 0);
    EXPECT_EQ(top->Contains("packed.txt"), 0);
    EXPECT_EQ(top->Contains("new.txt"), 1);
    m->CloseAllPaks();
}

TEST(BkPak, OpeningAPakTwiceShowsTwoBoxes)
{
    ScratchDir dir;
    BuildPak("dup.pak", {{"a", "a"}});
    BkPakManager* m = ReadingPaks({"dup.pak"});
    int boxes = host::headless::BoxCount();
    EXPECT_EQ(m->OpenPak("dup.pak"), 0);
    EXPECT_EQ(host::headless::BoxCount(), boxes + 2);
    EXPECT_EQ(host::headless::LastBoxTitle(), "Vantrel Error");
    EXPECT_EQ(host::headless::LastBoxText(), "Your pak will not be opened\n");
    EXPECT_EQ(m->Stack().size(), 1u);
    m->CloseAllPaks();
}

TEST(BkPak, WindowsOutlivingTheirPakFailSafely)
{
    ScratchDir dir;
    BuildPak("gone.pak", {{"f", "abc"}});
    ReadingPaks({"gone.pak"});
    BkFileRecord* f = BkFOpen("f", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(BkCommandRegistry::Instance()->ExecuteLine("closeAllPaks"), 0);
    char buf[4];
    EXPECT_EQ(BkFRead(buf, 1, 3, f), 0u);
    EXPECT_EQ(BkFError(f), 1);
    EXPECT_EQ(BkFSeek(f, 0, SEEK_SET), -1);
    EXPECT_EQ(BkFGetPak(f), nullptr);
    EXPECT_EQ(BkFClose(f), 0);
}

TEST(BkPak, CommandsDumpAndToggleVerbose)
{
    ScratchDir dir;
    BuildPak("dump.pak", {{"a.txt", "hello"}});
    FreshPaks();
    BkCommandRegistry* reg = BkCommandRegistry::Instance();
    CaptureStdout();
    reg->ExecuteLine("ToggleVerboseOnPaks");
    EXPECT_EQ(BkPakManager::Instance()->OpenPak("dump.pak"), 1);
    reg->ExecuteLine("ToggleVerboseOnPaks");
    reg->ExecuteLine("dumptoppack");
    std::string out = GetCapturedStdout();
    EXPECT_EQ(out.find("Opening Pak"), std::string::npos);
    size_t at = out.find("Pak 0x");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(out.substr(out.find('\n', at) + 1),
              "  Name = dump.pak\n"
              "  Opened\n"
              "  Mode = READ\n"
              "  Dump of pak content\n"
              "        a.txt\n            begin=    0x10 end=    0x15\n"
              "  Total number of files = 1\n"
              "  End of pak dump\n\n");
    FreshPaks();
}

TEST(BkFile, TextModeDiskReadsDropCarriageReturnsBeforeLineFeeds)
{
    ScratchDir dir;
    FreshPaks();
    const std::string raw = "a\r\nb\rc\r\n\r\nz\r";
    WriteFile("sub/crlf.txt", raw);
    EXPECT_EQ(BkFileExistsOnDisk("sub\\crlf.txt"), 1);
    EXPECT_EQ(BkFileExists("sub\\crlf.txt"), 1);
    EXPECT_EQ(ReadPath("sub\\crlf.txt", "rb"), raw);
    EXPECT_EQ(ReadPath("sub\\crlf.txt", "rt"), "a\nb\rc\n\nz\r");
    EXPECT_EQ(ReadPath("sub/crlf.txt", "r"), "a\nb\rc\n\nz\r");

    BkFileRecord* f = BkFOpen("sub\\crlf.txt", "rt");
    ASSERT_NE(f, nullptr);
    char buf[3];  // "a\r" fills it: the LF after the CR is looked at
    EXPECT_STREQ(BkFGets(buf, sizeof buf, f), "a\n");
    char line[16];
    EXPECT_STREQ(BkFGets(line, sizeof line, f), "b\rc\n");
    EXPECT_EQ(BkFGetc(f), '\n');
    EXPECT_EQ(BkFGetc(f), 'z');
    EXPECT_EQ(BkFGetc(f), '\r');
    EXPECT_EQ(BkFGetc(f), EOF);
    EXPECT_EQ(BkFEof(f), 1);
    // A read that ends on the CR of a CRLF takes the LF instead.
    EXPECT_EQ(BkFSeek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(BkFRead(buf, 1, 2, f), 2u);
    EXPECT_EQ(std::string(buf, 2), "a\n");
    EXPECT_EQ(BkFGetc(f), 'b');
    BkFClose(f);
}

TEST(BkFile, KitFileInterfaceAndStreamIOReadThroughThePaks)
{
    ScratchDir dir;
    BuildPak("kit.pak", {{"tex\\wall.img", "0123456789"}});
    BkPakManager* m = ReadingPaks({"kit.pak"});
    BkInstallKitFileInterface();
    kit::FileInterface& files = kit::Files();
    EXPECT_EQ(files.exists("tex\\wall.img"), 1);
    void* h = files.open("tex\\wall.img", "rb");
    ASSERT_NE(h, nullptr);
    char buf[4] = {};
    EXPECT_EQ(files.read(buf, 1, 3, h), 3u);
    EXPECT_EQ(std::string(buf, 3), "012");
    // A kit byte stream on the same record continues at the same position.
    std::unique_ptr<kit::StreamIO> io(BkNewRecordStreamIO(static_cast<BkFileRecord*>(h)));
    EXPECT_EQ(io->Tell(), 3);
    EXPECT_EQ(io->Read(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "34");
    EXPECT_EQ(files.tell(h), 5);
    EXPECT_TRUE(io->Seek(0, SEEK_END));
    EXPECT_EQ(files.eof(h), 0);
    EXPECT_EQ(files.close(h), 0);
    m->CloseAllPaks();
}

TEST(BkPak, AddFileRefusesWhatTheDirectoryCannotHold)
{
    ScratchDir dir;
    BkPak pak;
    ASSERT_NE(pak.Open("limits.pak", "wb"), nullptr);
    std::string longest(253, 'n');  // with its line feed: 254 bytes, the most a reader takes
    std::string tooLong(254, 'n');
    WriteFile(longest, "ok");
    WriteFile(tooLong, "no");
    std::filesystem::create_directory("adir");
    CaptureStdout();
    EXPECT_EQ(pak.AddFile(longest.c_str(), "rb"), 1);
    EXPECT_EQ(pak.AddFile(tooLong.c_str(), "rb"), 0);
    EXPECT_EQ(pak.AddFile("adir", "rb"), 0);
    EXPECT_EQ(pak.AddFile("absent", "rb"), 0);
    std::string out = GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("failed to add file " + tooLong + " to pak limits.pak\n"));
    EXPECT_THAT(out, HasSubstr("ERROR : You are not allowed to add empty file\n"));
    EXPECT_THAT(out, HasSubstr("failed to add file absent to pak limits.pak\n"));
    pak.Close();
    BkPak reader;
    ASSERT_NE(reader.Open("limits.pak", "rb"), nullptr);
    EXPECT_EQ(reader.Directory().size(), 1u);
    EXPECT_EQ(reader.Contains(longest.c_str()), 1);
}

// A pak that lacks what it was given says so: a file that opened but could
// not be read whole, and a directory or close the disk refused. A file that
// does not open is only skipped.
TEST(BkPak, FailedCopiesAndWritesMarkThePak)
{
    ScratchDir dir;
    WriteFile("present", "bytes");
    std::filesystem::create_directory("adir");
    CaptureStdout();
    {
        BkPak pak;
        ASSERT_NE(pak.Open("skips.pak", "wb"), nullptr);
        EXPECT_EQ(pak.AddFile("present", "rb"), 1);
        EXPECT_EQ(pak.AddFile("absent", "rb"), 0);
        EXPECT_EQ(pak.Failed(), 0);
        EXPECT_EQ(pak.Close(), 0);
        EXPECT_EQ(pak.Failed(), 0);
    }
    {
        BkPak pak;
        ASSERT_NE(pak.Open("unreadable.pak", "wb"), nullptr);
        EXPECT_EQ(pak.AddFile("adir", "rb"), 0);
        EXPECT_EQ(pak.Failed(), 1);
        EXPECT_EQ(pak.Close(), 0);  // what it holds is still written
        EXPECT_EQ(pak.Failed(), 1);
    }
    {
        // A full disk takes the buffered bytes and refuses them at the close.
        BkPak pak;
        ASSERT_NE(pak.Open("/dev/full", "wb"), nullptr);
        pak.AddFile("present", "rb");
        EXPECT_EQ(pak.Close(), -1);
        EXPECT_EQ(pak.Failed(), 1);
    }
    GetCapturedStdout();
    BkPak reader;
    ASSERT_NE(reader.Open("skips.pak", "rb"), nullptr);
    EXPECT_EQ(reader.Contains("present"), 1);
}
