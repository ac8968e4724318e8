// Walking the chunks of a large engine file (about 32 MB: 20,000 outer
// chunks of four children holding reals) against memcpy of its bytes, in
// the same run. Counter "ratio" = walk time / memcpy time. The walk enters
// every chunk in writer order, reads every value typed and leaves it; it
// runs over a file stream (disk file, page cache warm) and over a memory
// stream holding the same bytes.
#include "bkstream.h"
#include "host/host.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kOuter = 20000;
constexpr int kChildren = 4;
// The walk must return 20,000 * 4 * 96 = 7,680,000 reals, the total both benchmarks check.
constexpr int kReals = 96;  // per child

// Writes the chunk file into its own temporary folder once, then keeps its path for the file
// stream and its bytes for the memory stream and the memcpy baseline, so that both walks and the
// copy work on identical data.
class ChunkFixture {
public:
    ChunkFixture()
    {
        host::ForceHeadless();
        std::string folder = (std::filesystem::temp_directory_path() / "vantrel-benchchunks-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so it needs the string's writable buffer, and
        // folder holds the real name only afterwards.
        if (!mkdtemp(folder.data()))
            std::abort();
        m_folder = folder;
        m_path = (m_folder / "large.lvl").string();
        BkFileStream w;
        w.Open(m_path.c_str(), "wb");
        for (int i = 0; i < kOuter; ++i) {
            w.OpenChunk(0x1001, 0, 1, kChildren);
            for (int c = 0; c < kChildren; ++c) {
                // The child's index is also its chunk's second argument, which lets Walk ask for
                // each child by number in the order written.
                w.OpenChunk(0x1003, BkUInt32(c), 1, kReals);
                for (int r = 0; r < kReals; ++r)
                    w.WriteReal(BkReal(i + r));
                w.CloseChunk();
            }
            w.CloseChunk();
        }
        // The stream is closed before the file is read back, so that m_bytes gets the complete
        // file.
        w.Close();
        std::ifstream in(m_path, std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ~ChunkFixture() { std::filesystem::remove_all(m_folder); }

    const std::string& Path() const { return m_path; }
    const std::vector<char>& Bytes() const { return m_bytes; }

private:
    std::filesystem::path m_folder;
    std::string m_path;
    std::vector<char> m_bytes;
};

ChunkFixture& Fixture()
{
    // Built by the first caller and destroyed at normal program exit, which removes the folder.
    // Both benchmarks call this before their timed loops, so writing the file is never measured.
    static ChunkFixture fixture;
    return fixture;
}

// Returns the number of reals read.
size_t Walk(BkStream& s)
{
    size_t reals = 0;
    BkReal v;
    // A zero return ends the walk: no further outer chunk was found.
    while (s.FindAndEnterChunk(0x1001, 0, 1)) {
        for (int c = 0; c < kChildren; ++c) {
            // The value returned on entry is used as the number of reals to read, and the caller's
            // check of the total shows whether it matched what was written.
            BkUInt32 n = s.FindAndEnterChunk(0x1003, BkUInt32(c), 1);
            for (BkUInt32 r = 0; r < n; ++r)
                reals += size_t(s.ReadReal(v));
            s.LeaveChunk();
        }
        s.LeaveChunk();
    }
    return reals;
}

// Times one copy of the whole file. The target must be at least as large as the fixture's bytes;
// ClobberMemory keeps the compiler from dropping a copy whose result is not read.
double MemcpySeconds(std::vector<char>& target)
{
    const std::vector<char>& bytes = Fixture().Bytes();
    auto t0 = std::chrono::steady_clock::now();
    std::memcpy(target.data(), bytes.data(), bytes.size());
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Both times are sums over all iterations, so the byte count is multiplied by the iterations too,
// while in the ratio they cancel out. MB is in units of 2^20 bytes, the GBps figures in units of
// 10^9.
void Report(benchmark::State& state, double walkSeconds, double copySeconds)
{
    double bytes = double(Fixture().Bytes().size()) * double(state.iterations());
    state.counters["MB"] = double(Fixture().Bytes().size()) / (1 << 20);
    state.counters["walk_GBps"] = bytes / walkSeconds / 1e9;
    state.counters["memcpy_GBps"] = bytes / copySeconds / 1e9;
    state.counters["ratio"] = walkSeconds / copySeconds;
    state.SetBytesProcessed(int64_t(bytes));
}

void BM_ChunkWalkFileStream(benchmark::State& state)
{
    std::vector<char> target(Fixture().Bytes().size());
    double walk = 0, copy = 0;
    for (auto _ : state) {
        // Opening and closing the stream count as part of the walk's time here.
        auto t0 = std::chrono::steady_clock::now();
        BkFileStream s;
        s.Open(Fixture().Path().c_str(), "rb");
        size_t reals = Walk(s);
        s.Close();
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (reals != size_t(kOuter) * kChildren * kReals)
            state.SkipWithError("walk missed values");
        walk += t;
        // The copy runs in every iteration, next to the walk it is compared with, but stays out of
        // the reported time, which is t alone.
        copy += MemcpySeconds(target);
        state.SetIterationTime(t);
    }
    Report(state, walk, copy);
}
BENCHMARK(BM_ChunkWalkFileStream)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ChunkWalkMemoryStream(benchmark::State& state)
{
    const std::vector<char>& bytes = Fixture().Bytes();
    BkMemoryStream s(bytes.size() + 64);
    s.Open(nullptr, nullptr);
    // The bytes already contain the chunk headers, so they go straight to the device rather than
    // through the stream's chunk calls.
    s.GetDevice()->Write(bytes.data(), bytes.size());
    std::vector<char> target(bytes.size());
    double walk = 0, copy = 0;
    for (auto _ : state) {
        // The write above, and then each walk, leaves the position past the data; without the
        // rewind the next walk would find no chunks. It is done before the clock starts.
        s.GetDevice()->Seek(0, 0);
        auto t0 = std::chrono::steady_clock::now();
        size_t reals = Walk(s);
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (reals != size_t(kOuter) * kChildren * kReals)
            state.SkipWithError("walk missed values");
        walk += t;
        copy += MemcpySeconds(target);
        state.SetIterationTime(t);
    }
    Report(state, walk, copy);
}
BENCHMARK(BM_ChunkWalkMemoryStream)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
