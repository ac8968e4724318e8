// Fuzz target: the pak directory reader and window reads. The input is a
// whole pak file. A pak that opens must give every entry's bytes back
// through its window; one that does not open must be left unchanged.
#include "fuzz_common.h"

#include "bkfile.h"
#include "bkpak.h"
#include "host/host.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Takes one entry's window through four passes: block reads, seeks, line reads and byte reads.
// They share the window's position, so the later read passes rewind first.
void ReadEntry(BkPak& pak, const BkString& key, const BkPak::Range& range)
{
    // A directory key has one character more at its end than the name OpenEntry takes.
    BkString name = key.substr(0, key.size() - 1);
    BkFileRecord* w = pak.OpenEntry(name.c_str());
    if (!w)
        fuzz::Fail("a listed entry does not open");
    const long size = long(range.end - range.begin);
    // Smaller than some entries, so that reads also start in mid-window: 300 bytes arrive as 97,
    // 97, 97 and 9.
    char buf[97];
    long total = 0;
    size_t n;
    while ((n = BkFRead(buf, 1, sizeof buf, w)) > 0)
        total += long(n);
    if (total != size || !BkFEof(w))
        fuzz::Fail("window read does not give the entry's size");
    if (BkFSeek(w, 0, SEEK_END) != 0 || BkFTell(w) != size)
        fuzz::Fail("seek to the window's end");
    // The window is part of a larger file, so a seek one byte past either end must be refused, not
    // land outside the entry.
    if (BkFSeek(w, 1, SEEK_END) != -1 || BkFSeek(w, -1, SEEK_SET) != -1)
        fuzz::Fail("seek outside the window");
    BkFSeek(w, 0, SEEK_SET);
    long lines = 0;
    while (BkFGets(buf, sizeof buf, w)) {
        // Checked after each line, because an entry need not end in a line feed and the read must
        // still stop at its end.
        if (BkFTell(w) > size)
            fuzz::Fail("line read past the window");
        ++lines;
    }
    BkFSeek(w, 0, SEEK_SET);
    while (BkFGetc(w) != EOF) {
    }
    if (BkFTell(w) != size)
        fuzz::Fail("byte reads do not end at the window's end");
    BkFClose(w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        host::ForceHeadless();
        BkPakVerbose = 0;
        return true;
    }();
    (void)ready;
    static fuzz::ScratchFile file(".pak");
    if (!file.Write(data, size))
        return 0;
    BkPak pak;
    if (!pak.Open(file.Path().c_str(), "rb")) {
        std::string after = file.Read();
        // Sizes are compared first, so memcmp never runs past the shorter buffer; an empty input
        // skips it.
        if (after.size() != size || (size && std::memcmp(after.data(), data, size) != 0))
            fuzz::Fail("a refused pak was changed");
        return 0;
    }
    for (const auto& [key, range] : pak.Directory())
        ReadEntry(pak, key, range);
    pak.Close();
    return 0;
}

// Paks written by the engine's own writer, in a scratch folder so that the
// entry names are the relative paths given.
std::vector<std::string> FuzzSeeds()
{
    host::ForceHeadless();
    BkPakVerbose = 0;
    std::vector<std::vector<std::pair<std::string, std::string>>> sets = {
        {},
        {{"a", "x"}},
        {{"levels\\l1.lvl", "line one\nline two\n"}, {"empty", ""}, {"b.bin", std::string("\0\xCC\n\r", 4)}},
        {{std::string(253, 'n'), "longest name"}, {"c", std::string(300, 'c')}},
    };
    // mkdtemp fills in the XXXXXX in place, so the string then holds the real folder name.
    std::string folder = (std::filesystem::temp_directory_path() / "vantrel-pakseeds-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return {};
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    std::vector<std::string> seeds;
    for (const auto& set : sets) {
        BkPak pak;
        if (!pak.Open("seed.pak", "wb"))
            continue;
        for (const auto& [name, bytes] : set) {
            // The disk path is used only to create the file; the pak is given the name as listed,
            // backslash included.
            std::filesystem::path path(BkDiskPath(name.c_str()));
            if (path.has_parent_path())
                std::filesystem::create_directories(path.parent_path());
            // The temporary stream closes at the end of this statement, so the bytes are in the
            // file before AddFile reads it.
            std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
            pak.AddFile(name.c_str(), "rb");
        }
        pak.Close();
        std::ifstream in("seed.pak", std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The working directory belongs to the whole process: it is restored before the folder it
    // pointed to is removed.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    return seeds;
}
