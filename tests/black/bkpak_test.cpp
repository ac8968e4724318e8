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

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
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

namespace {

// The kernel's count of this thread's read system calls and of the bytes
// they read (/proc/thread-self/io). Each snapshot is itself one read, which
// the next snapshot counts: Since takes it off.
class ThreadReads {
public:
    // False where the kernel keeps no such count.
    bool Take()
    {
        const int fd = open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char text[1024];
        const ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        if (n <= 0)
            return false;
        text[n] = '\0';
        const char* rchar = std::strstr(text, "rchar:");
        const char* syscr = std::strstr(text, "syscr:");
        if (!rchar || !syscr)
            return false;
        m_bytes = std::strtoull(rchar + 6, nullptr, 10);
        m_calls = std::strtoull(syscr + 6, nullptr, 10);
        m_snapshotBytes = uint64_t(n);
        return true;
    }
    // Calls and bytes read since the previous snapshot, that snapshot's own
    // read left out; then a new snapshot.
    std::pair<uint64_t, uint64_t> Since()
    {
        const uint64_t calls = m_calls, bytes = m_bytes, own = m_snapshotBytes;
        Take();
        return {m_calls - calls - 1, m_bytes - bytes - own};
    }

private:
    uint64_t m_calls = 0, m_bytes = 0, m_snapshotBytes = 0;
};

std::string SeededBytes(uint32_t seed, size_t size, int lineEvery)
{
    std::string out(size, '\0');
    for (char& c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = (seed >> 8) % uint32_t(lineEvery) == 0 ? '\n' : char(seed >> 24);
    }
    return out;
}

}  // namespace

// Small reads come from the read-ahead, one system call a block; a read
// asked for a block or more goes straight into the caller's buffer, in one
// call that reads only what was not read ahead already, even where the
// window ends before the block does.
TEST(BkPak, LargeReadsGoStraightToTheCallerAndSmallReadsShareOneCallABlock)
{
    ScratchDir dir;
    constexpr size_t kBlock = 64 * 1024;  // the read-ahead's block
    const std::string big = SeededBytes(7, 1000000, 50);
    BuildPak("reads.pak", {{"before", std::string(1000, 'b')}, {"big", big}, {"after", std::string(5000, 'a')}});
    BkPakManager* m = ReadingPaks({"reads.pak"});
    ThreadReads reads;
    if (!reads.Take())
        GTEST_SKIP() << "the kernel counts no read system calls here (/proc/thread-self/io)";
    BkFileRecord* f = BkFOpen("big", "rb");
    ASSERT_NE(f, nullptr);

    // The whole entry in 100-byte reads: one call per block.
    std::string got;
    char small[100];
    reads.Since();
    for (size_t n; (n = BkFRead(small, 1, sizeof small, f)) > 0;)
        got.append(small, n);
    auto [calls, bytes] = reads.Since();
    EXPECT_EQ(got, big);
    EXPECT_EQ(calls, (big.size() + kBlock - 1) / kBlock);
    EXPECT_LE(bytes, big.size() + kBlock);

    std::vector<char> buffer(400000);
    struct Case {
        const char* what;
        long at;          // where the large read starts
        bool readAhead;   // a small read there first
        size_t asked;
        size_t gets;      // bytes it gives
        uint64_t reads;   // bytes the system reads for it
    } cases[] = {
        {"after a small read, the rest of the block copied", 0, true, 300000, 300000, 300000 - (kBlock - 100)},
        {"after a seek", 500001, false, 200000, 200000, 200000},
        {"of exactly a block", 700000, false, kBlock, kBlock, kBlock},
        {"asked a block with less left in the window", long(big.size()) - 30000, false, kBlock, 30000, 30000},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(BkFSeek(f, c.at, SEEK_SET), 0) << c.what;
        size_t already = 0;
        if (c.readAhead) {
            ASSERT_EQ(BkFRead(buffer.data(), 1, 100, f), 100u) << c.what;
            already = 100;
        }
        reads.Since();
        EXPECT_EQ(BkFRead(buffer.data() + already, 1, c.asked, f), c.gets) << c.what;
        auto [largeCalls, largeBytes] = reads.Since();
        EXPECT_EQ(largeCalls, 1u) << c.what;
        EXPECT_EQ(largeBytes, c.reads) << c.what;
        EXPECT_EQ(std::string(buffer.data(), already + c.gets), big.substr(size_t(c.at), already + c.gets)) << c.what;
        EXPECT_EQ(BkFTell(f), c.at + long(already + c.gets)) << c.what;
    }
    BkFClose(f);
    m->CloseAllPaks();
}

// Windows read at their own positions, through one read-ahead: a long
// seeded sequence of reads of every size, line reads, single bytes and
// seeks, on several windows at once, against a plain model of the file's
// bytes.
TEST(BkPak, WindowsReadAsAPlainModelOfTheFileDoes)
{
    ScratchDir dir;
    Files files;
    const size_t sizes[] = {0, 1, 7, 100, 4095, 65535, 65536, 65537, 70000, 150000, 300000, 9, 200};
    for (size_t i = 0; i < std::size(sizes); ++i)
        files.push_back({"e" + std::to_string(i), SeededBytes(uint32_t(i + 1), sizes[i], i % 2 ? 30 : 3000)});
    BuildPak("model.pak", files);
    const std::string raw = ReadFile("model.pak");
    BkPakManager* m = ReadingPaks({"model.pak"});

    struct Window {
        BkFileRecord* record = nullptr;
        long begin = 0, end = 0, position = 0;
        bool eof = false;
    };
    const auto open = [&](Window& w, size_t entry) {
        if (w.record)
            BkFClose(w.record);
        w.record = BkFOpen(files[entry].first.c_str(), "rb");
        ASSERT_NE(w.record, nullptr);
        const auto& range = m->Top()->Directory().at(files[entry].first + "\n");
        w.begin = w.position = long(range.begin);
        w.end = long(range.end);
        w.eof = false;
    };
    for (uint32_t seed : {1u, 2u, 3u}) {
        uint32_t state = seed;
        const auto next = [&](uint32_t below) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % below;
        };
        Window windows[3];
        for (Window& w : windows)
            open(w, next(uint32_t(files.size())));
        std::vector<char> got(400000), want;
        for (int step = 0; step < 20000; ++step) {
            Window& w = windows[next(3)];
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            const long left = w.end - w.position;
            switch (next(10)) {
            case 0: open(w, next(uint32_t(files.size()))); break;
            case 1:
            case 2:
            case 3: {  // items of 1 to 16 bytes, from a few bytes to 300 KB; now and then more than can be
                const size_t size = 1 + next(16);
                size_t count = next(4) ? 1 + next(64) : 1 + next(300000) / size;
                if (next(50) == 0)
                    count = SIZE_MAX / size + (next(2) ? 1 : 0);
                const bool fits = count <= SIZE_MAX / size && size * count <= size_t(left);
                const size_t items = fits ? count : size_t(left) / size;
                if (items * size > got.size())
                    break;
                EXPECT_EQ(BkFRead(got.data(), size, count, w.record), items) << where;
                EXPECT_EQ(std::string(got.data(), items * size), raw.substr(size_t(w.position), items * size)) << where;
                w.position = fits ? w.position + long(items * size) : w.end;
                w.eof = !fits;
                break;
            }
            case 4: {  // a line read of 1 to 200 bytes, or a long one
                const int size = next(4) ? 1 + int(next(200)) : 100000;
                char* line = BkFGets(got.data(), size, w.record);
                if (w.position >= w.end) {
                    EXPECT_EQ(line, nullptr) << where;
                    w.eof = true;
                    break;
                }
                ASSERT_EQ(line, got.data()) << where;
                size_t n = 0;
                while (n < size_t(size - 1) && w.position + long(n) < w.end && raw[size_t(w.position) + n++] != '\n') {
                }
                EXPECT_EQ(std::string(line, n), raw.substr(size_t(w.position), n)) << where;
                EXPECT_EQ(line[n], '\0') << where;
                w.position += long(n);
                w.eof = w.eof || w.position >= w.end;
                break;
            }
            case 5: {
                const int c = BkFGetc(w.record);
                if (w.position >= w.end) {
                    EXPECT_EQ(c, EOF) << where;
                    w.eof = true;
                } else {
                    EXPECT_EQ(c, int(uint8_t(raw[size_t(w.position)]))) << where;
                    ++w.position;
                }
                break;
            }
            case 6:
            case 7:
            case 8: {  // from the start, from here or from the end; in, at the ends, past them, huge
                const int origin = int(next(3));
                const long size = w.end - w.begin;
                long offset = long(next(uint32_t(size + 21))) - 10;
                if (origin == SEEK_CUR)
                    offset -= w.position - w.begin;
                else if (origin == SEEK_END)
                    offset -= size;
                if (next(40) == 0)
                    offset = next(2) ? LONG_MAX : LONG_MIN;
                const long base = origin == SEEK_SET ? w.begin : origin == SEEK_CUR ? w.position : w.end;
                long target = 0;
                const bool inside = !__builtin_add_overflow(base, offset, &target) && target >= w.begin && target <= w.end;
                EXPECT_EQ(BkFSeek(w.record, offset, origin), inside ? 0 : -1) << where;
                w.position = inside ? target : w.end;
                w.eof = !inside;
                break;
            }
            default:
                BkFClearErr(w.record);
                w.eof = false;
                break;
            }
            ASSERT_EQ(BkFTell(w.record), w.position - w.begin) << where;
            ASSERT_EQ(BkFEof(w.record), w.eof ? 1 : 0) << where;
            ASSERT_EQ(BkFError(w.record), 0) << where;
        }
        for (Window& w : windows)
            BkFClose(w.record);
    }
    m->CloseAllPaks();
}

// A window onto a pak being appended to reads what it holds, and the files
// added after it read go where the data ends, not where the window was.
TEST(BkPak, WindowsOfAnAppendingPakLeaveItsWritesInPlace)
{
    ScratchDir dir;
    BuildPak("grow.pak", {{"old1", "first entry"}, {"old2", "second"}});
    BkPak pak;
    ASSERT_NE(pak.Open("grow.pak", "ab"), nullptr);
    BkFileRecord* w = pak.OpenEntry("old1");
    ASSERT_NE(w, nullptr);
    char buf[16] = {};
    EXPECT_EQ(BkFRead(buf, 1, 5, w), 5u);
    EXPECT_EQ(std::string(buf, 5), "first");
    WriteFile("new", "added later");
    EXPECT_EQ(pak.AddFile("new", "rb"), 1);
    std::filesystem::remove("new");
    BkFileRecord* added = pak.OpenEntry("new");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(BkFRead(buf, 1, 11, added), 11u);
    EXPECT_EQ(std::string(buf, 11), "added later");
    BkFClose(added);
    BkFClose(w);
    EXPECT_EQ(pak.Close(), 0);

    BkPak reader;
    ASSERT_NE(reader.Open("grow.pak", "rb"), nullptr);
    for (auto [name, bytes] : Files{{"old1", "first entry"}, {"old2", "second"}, {"new", "added later"}}) {
        BkFileRecord* f = reader.OpenEntry(name.c_str());
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(ReadAll(f), bytes) << name;
        BkFClose(f);
    }
}
