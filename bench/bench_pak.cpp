// Reading every entry of a pak of about 100 MB through BkFRead, in 64 KB
// reads, against read(2) of the same byte ranges of the same file from the
// page cache, in the same run. Counter "ratio" = pak time / read(2) time
// (1.0 = no cost over the system call; goal: at most 1.05, a throughput at
// least 0.95 of read(2)'s), "pak_GBps" and "read2_GBps" the two
// throughputs. The pak is generated here, in a scratch folder.
#include "bkfile.h"
#include "bkpak.h"
#include "bkpakmanager.h"
#include "host/host.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Entry {
    std::string name;
    BkUInt32 begin, end;
};

class PakFixture {
public:
    PakFixture()
    {
        host::ForceHeadless();
        BkPakVerbose = 0;
        std::string folder = (std::filesystem::temp_directory_path() / "vantrel-benchpak-XXXXXX").string();
        if (!mkdtemp(folder.data()))
            std::abort();
        m_folder = folder;
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder);

        // 800 files from 1 KB to about 250 KB, 100 MB in all, with names as data gives them.
        BkPak pak;
        pak.Open("bench.pak", "wb");
        std::vector<char> bytes;
        uint32_t seed = 1;
        size_t total = 0;
        for (int i = 0; total < 100u << 20; ++i) {
            seed = seed * 1664525u + 1013904223u;
            size_t size = 1024 + (seed >> 8) % (250 * 1024);
            bytes.resize(size);
            for (size_t k = 0; k < size; ++k)
                bytes[k] = char(k * 31 + size_t(i));
            std::string name = "levels\\level" + std::to_string(i % 8) + "\\file" + std::to_string(i) + ".bin";
            std::string disk = BkDiskPath(name.c_str());
            std::filesystem::create_directories(std::filesystem::path(disk).parent_path());
            std::ofstream(disk, std::ios::binary).write(bytes.data(), std::streamsize(size));
            pak.AddFile(name.c_str(), "rb");
            std::filesystem::remove(disk);
            total += size;
        }
        for (const auto& [key, range] : pak.Directory())
            m_entries.push_back({key.substr(0, key.size() - 1), range.begin, range.end});
        pak.Close();
        m_bytes = total;

        BkPakManager* m = BkPakManager::Instance();
        m->SetEnabled(1);
        m->OpenPak("bench.pak");
        m_fd = open("bench.pak", O_RDONLY);
    }
    ~PakFixture()
    {
        BkPakManager::Instance()->CloseAllPaks();
        close(m_fd);
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_folder);
    }

    const std::vector<Entry>& Entries() const { return m_entries; }
    size_t Bytes() const { return m_bytes; }
    int Fd() const { return m_fd; }

private:
    std::filesystem::path m_folder, m_previous;
    std::vector<Entry> m_entries;
    size_t m_bytes = 0;
    int m_fd = -1;
};

PakFixture& Fixture()
{
    static PakFixture fixture;
    return fixture;
}

constexpr size_t kBlock = 64 * 1024;

// Opens every entry by name and reads it whole, in 64 KB blocks.
size_t ReadThroughPak(char* buffer)
{
    size_t total = 0;
    for (const Entry& e : Fixture().Entries()) {
        BkFileRecord* f = BkFOpen(e.name.c_str(), "rb");
        size_t n;
        while ((n = BkFRead(buffer, 1, kBlock, f)) > 0)
            total += n;
        BkFClose(f);
    }
    return total;
}

// The same ranges with read(2) on one descriptor.
size_t ReadThroughSyscall(char* buffer)
{
    size_t total = 0;
    int fd = Fixture().Fd();
    for (const Entry& e : Fixture().Entries()) {
        lseek(fd, off_t(e.begin), SEEK_SET);
        size_t left = e.end - e.begin;
        while (left) {
            ssize_t n = read(fd, buffer, left < kBlock ? left : kBlock);
            if (n <= 0)
                break;
            left -= size_t(n);
            total += size_t(n);
        }
    }
    return total;
}

void BM_PakReadEveryEntry(benchmark::State& state)
{
    std::vector<char> buffer(kBlock);
    ReadThroughSyscall(buffer.data());  // page cache warm
    double pakSeconds = 0, sysSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        size_t a = ReadThroughPak(buffer.data());
        auto t1 = std::chrono::steady_clock::now();
        size_t b = ReadThroughSyscall(buffer.data());
        auto t2 = std::chrono::steady_clock::now();
        if (a != Fixture().Bytes() || b != a)
            state.SkipWithError("byte counts differ");
        pakSeconds += std::chrono::duration<double>(t1 - t0).count();
        sysSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    double n = double(state.iterations());
    state.counters["entries"] = double(Fixture().Entries().size());
    state.counters["MB"] = double(Fixture().Bytes()) / (1 << 20);
    state.counters["pak_GBps"] = double(Fixture().Bytes()) * n / pakSeconds / 1e9;
    state.counters["read2_GBps"] = double(Fixture().Bytes()) * n / sysSeconds / 1e9;
    state.counters["ratio"] = pakSeconds / sysSeconds;
    state.SetBytesProcessed(int64_t(Fixture().Bytes()) * int64_t(state.iterations()));
}
BENCHMARK(BM_PakReadEveryEntry)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
