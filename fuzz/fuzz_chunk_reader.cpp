// Fuzz target: the chunk reader. The first input byte picks the device (a
// memory stream, a disk file, or a window of a pak); the rest is an engine
// file. The walker searches for an absent chunk (which must leave the
// position alone), then enters each chunk it finds, recursively, and leaves
// it (which must end at the chunk's end).
#include "fuzz_common.h"

#include "bkchunk.h"
#include "bkfile.h"
#include "bkpak.h"
#include "bkpakmanager.h"
#include "bkstream.h"
#include "host/host.h"

#include <cstring>

namespace {

BkUInt32 Le(const unsigned char* p)
{
    return BkUInt32(p[0]) | (BkUInt32(p[1]) << 8) | (BkUInt32(p[2]) << 16) | (BkUInt32(p[3]) << 24);
}

std::string Le32(BkUInt32 v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(v >> (8 * i));
    return s;
}

void Walk(BkStream& s, int depth)
{
    BkStreamDevice* d = s.GetDevice();
    for (int guard = 0; guard < 64; ++guard) {
        BkInt64 start = d->Tell();
        BkChunk* outer = s.TopChunk();
        s.FindAndEnterChunk(0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
        if (s.TopChunk() != outer) {
            s.LeaveChunk();
            continue;
        }
        if (d->Tell() != start)
            fuzz::Fail("a failed search moved the stream");

        unsigned char h[BkChunkHeader::kSize];
        if (d->Read(h, sizeof h) != sizeof h)
            break;
        d->Seek(start, 0);
        s.FindAndEnterChunk(BkInt32(Le(h)), Le(h + 8), Le(h + 12));
        if (s.TopChunk() == outer) {
            if (d->Tell() != start)
                fuzz::Fail("a failed search moved the stream");
            break;
        }
        BkInt64 limit = s.ChunkLimit();
        if (limit <= start)
            fuzz::Fail("an entered chunk ends before its header");
        if (depth < 8) {
            Walk(s, depth + 1);
        } else {
            BkString text;
            BkStreamReadString(&s, text);
        }
        s.LeaveChunk();
        if (d->Tell() != limit)
            fuzz::Fail("leaving a chunk does not end at its end");
    }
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
    if (size < 1)
        return 0;
    const int mode = data[0] % 3;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t n = size - 1;

    if (mode == 0) {
        BkMemoryStream s(64);
        s.Open(nullptr, nullptr);
        s.GetDevice()->Write(bytes, n);
        s.GetDevice()->Seek(0, 0);
        Walk(s, 0);
        return 0;
    }
    static fuzz::ScratchFile file(".chunks");
    if (mode == 1) {
        if (!file.Write(bytes, n))
            return 0;
        BkFileStream s;
        if (s.Open(file.Path().c_str(), "rb"))
            Walk(s, 0);
        return 0;
    }
    // The file as the one entry "e" of a pak, read through its window.
    static fuzz::ScratchFile pakFile(".chunks.pak");
    std::string pak = Le32(BkPak::kMagic) + Le32(0) + Le32(BkUInt32(16 + n)) + Le32(1) + std::string(bytes, n) +
                      "e\n" + Le32(16) + Le32(BkUInt32(n));
    if (!pakFile.Write(pak.data(), pak.size()))
        return 0;
    BkPakManager* m = BkPakManager::Instance();
    m->SetEnabled(1);
    m->SetDiskFallback(0);
    if (!m->OpenPak(pakFile.Path().c_str()))
        fuzz::Fail("the wrapping pak does not open");
    {
        BkFileStream s;
        if (!s.Open("e", "rb") || !BkFGetPak(s.GetFileRecord()))
            fuzz::Fail("the entry does not open as a window");
        Walk(s, 0);
    }
    m->CloseAllPaks();
    return 0;
}

// Engine files written by the engine's own chunk writer, each for the three
// devices.
std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> files;
    auto written = [](BkMemoryStream& s) {
        return std::string(reinterpret_cast<const char*>(s.MemoryDevice().Data()), size_t(s.GetDevice()->Length()));
    };
    {
        BkMemoryStream s(64);
        s.Open(nullptr, nullptr);
        s.OpenChunk(0x1001, 0, 1, 3);
        s.WriteInt32(42);
        s.OpenChunk(0x1003, 1, 1, 1);
        BkStreamWriteCString(&s, "light");
        s.CloseChunk();
        s.OpenChunk(0x1004, 2, 1, 0);
        s.CloseChunk();
        s.CloseChunk();
        s.OpenChunk(0x100F, 0, 2, 1);
        s.WriteReal(1.0f);
        s.WriteReal(2.0f);
        s.WriteReal(3.0f);
        s.CloseChunk();
        files.push_back(written(s));
    }
    {
        BkMemoryStream s(64);
        s.Open(nullptr, nullptr);
        for (int i = 0; i < 10; ++i)
            s.OpenChunk(0x3000 + i, BkUInt32(i), 1, 1);
        s.WriteUInt8(7);
        for (int i = 0; i < 10; ++i)
            s.CloseChunk();
        files.push_back(written(s));
    }
    {
        // A writer that stopped early: size and check still 0xFFFFFFFF.
        BkMemoryStream s(64);
        s.Open(nullptr, nullptr);
        s.OpenChunk(0x1040, 0, 0, 2);
        s.WriteInt32(1);
        s.OpenChunk(0x1041, 0, 0, 1);
        files.push_back(written(s));
        // A wrong check word in front of a good chunk.
        std::string bad = files[0];
        bad[24] ^= 0x5A;
        files.push_back(bad);
    }
    std::vector<std::string> seeds;
    for (char mode = 0; mode < 3; ++mode)
        for (const std::string& f : files)
            seeds.push_back(std::string(1, mode) + f);
    return seeds;
}
