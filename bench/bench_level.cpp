// The first sample level ("MISSION01_IN_W3DLEVEL") of the game folder:
//
// - BM_LevelLoadFromPak: the level loaded through the resource manager from
//   the game's main pak, globals.kth, opened as the game opens it (paks on,
//   disk fall-back off, ini, kth, sav, pov and ddx files from the disk),
//   against reading the same bytes with read(2) in the same run: every file
//   the load opens (recorded in one load before the timed ones), pak entries
//   as byte ranges of one descriptor on the pak, disk files opened, read and
//   closed. Counter "ratio" = load time / read(2) time. The level is released
//   between loads, outside the timed part; the texture dictionaries written
//   at the first load (".ddx") are read back by the later ones, as in the
//   game from its second run on.
// - BM_LevelFrame/V/R: one frame of the level (ClearScreen, RenderCamera,
//   ShowScreen through the level viewer's code) on the headless device at
//   800 x 600 from the viewer tests' three placements (V), with the device's
//   software rasterisation on (R = 1) or off (R = 0: triangles are logged,
//   not filled, so the frame is the engine's and the kit's work plus the
//   clears), against the node-walk baseline of bench_renderer (an empty
//   visitor over 2,000 nodes). Counter "ratio" = frame time / walk time;
//   "allocs" = heap allocations per frame.
//
// The game folder is the first argument, else $VANTREL_GAME_FOLDER, else
// ../game beside this program (build/game, made by scripts/setup.sh). The
// benchmarks run in a scratch folder holding the pak (linked), resource.dat
// and copies of levels/ and fonts/, since loading writes texture dictionaries.
//
//     build/bin/bench_level [game folder]
#include "bench_allocs.h"
#include "bench_gamefolder.h"
#include "bench_levelviews.h"
#include "bench_nodetree.h"
#include "bench_quiet.h"

#include "levelview.h"

#include "bkfile.h"
#include "bkpak.h"
#include "bkpakmanager.h"
#include "bkroot.h"
#include "resourcemanager.h"
#include "wrenderer.h"

#include "gl/headless.h"
#include "host/host.h"
#include "kit/device.h"
#include "kit/kitio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using benchlevel::Clock;
using benchlevel::kLevel;
using benchlevel::kViews;
using benchlevel::Seconds;

// A file opened for reading while recording: a pak entry's byte range, or a
// disk file.
struct Opened {
    bool inPak = false;
    BkUInt32 begin = 0, end = 0;
    std::string diskPath;
};

struct Recorder {
    bool on = false;
    std::vector<Opened> opened;
};

Recorder& Recording()
{
    static Recorder recorder;
    return recorder;
}

}  // namespace

// The file layer's open function, wrapped at link time (see
// bench/CMakeLists.txt): every open of the engine and, through the kit file
// interface installed below, of the kit.
extern "C" BkFileRecord* __real__Z7BkFOpenPKcS0_(const char* name, const char* mode);
extern "C" BkFileRecord* __wrap__Z7BkFOpenPKcS0_(const char* name, const char* mode)
{
    BkFileRecord* record = __real__Z7BkFOpenPKcS0_(name, mode);
    Recorder& r = Recording();
    if (r.on && record && mode && std::strchr(mode, 'r') && !std::strchr(mode, '+')) {
        Opened o;
        if (BkFGetPak(record)) {
            o.inPak = true;
            BkFGetPakRange(record, &o.begin, &o.end);
        } else {
            o.diskPath = BkDiskPath(name);
        }
        r.opened.push_back(o);
    }
    return record;
}

namespace {

constexpr size_t kBlock = 64 * 1024;

// The recorded files read with read(2): pak ranges from `pakFd` in 64 KB
// blocks, disk files opened and read whole. Answers the bytes read.
size_t ReadWithSyscalls(const std::vector<Opened>& files, int pakFd, char* buffer)
{
    size_t total = 0;
    for (const Opened& o : files) {
        if (o.inPak) {
            lseek(pakFd, off_t(o.begin), SEEK_SET);
            size_t left = o.end - o.begin;
            while (left) {
                const ssize_t n = read(pakFd, buffer, left < kBlock ? left : kBlock);
                if (n <= 0)
                    break;
                left -= size_t(n);
                total += size_t(n);
            }
        } else {
            const int fd = open(o.diskPath.c_str(), O_RDONLY);
            if (fd < 0)
                continue;
            ssize_t n;
            while ((n = read(fd, buffer, kBlock)) > 0)
                total += size_t(n);
            close(fd);
        }
    }
    return total;
}

// The level viewer open on a new headless device (its renderer started, the
// resource descriptions read); closed with the device removed.
class OpenViewer : public benchlevel::ViewerOn {
public:
    OpenViewer() : ViewerOn(MakeDevice(), false) {}
    gl::HeadlessDevice* Device() const { return m_device; }

private:
    std::unique_ptr<kit::RenderDevice> MakeDevice()
    {
        auto device = std::make_unique<gl::HeadlessDevice>();
        m_device = device.get();
        return device;
    }
    gl::HeadlessDevice* m_device = nullptr;
};

// Loads the level through the resource manager and releases it: the time of
// the load alone, or a negative value when it failed.
double LoadAndRelease()
{
    const auto t0 = Clock::now();
    BkRoot* level = ResourceManager::Instance()->GetLoadedResource(kLevel);
    const auto t1 = Clock::now();
    if (!level)
        return -1;
    BkRefCounted::AddRef(level);
    BkRefCounted::Release(level);
    return Seconds(t0, t1);
}

void BM_LevelLoadFromPak(benchmark::State& state)
{
    OpenViewer viewer;
    if (!viewer.IsOpen()) {
        state.SkipWithError(("the level viewer did not open: " + viewer.Error()).c_str());
        return;
    }
    // The main pak as the game opens it; the kit's opens go through the
    // wrapped open function too.
    BkPakManager* paks = BkPakManager::Instance();
    BkPakVerbose = 0;
    for (const char* ext : {"ini", "kth", "sav", "pov", "ddx"})
        paks->AddExclusion(ext);
    paks->SetEnabled(1);
    paks->SetDiskFallback(0);
    if (!paks->OpenPak("globals.kth")) {
        paks->CloseAllPaks();
        state.SkipWithError("globals.kth does not open as a pak");
        return;
    }
    ResourceManager::Instance()->LoadDescriptions("resource.dat");
    kit::Files().open = [](const char* path, const char* mode) -> void* { return BkFOpen(path, mode); };

    std::vector<Opened> files;
    bool loaded;
    {
        benchquiet::QuietStdout quiet;
        loaded = LoadAndRelease() >= 0;  // the first load writes the texture dictionaries
        Recording().opened.clear();
        Recording().on = true;
        loaded = loaded && LoadAndRelease() >= 0;
        Recording().on = false;
        files.swap(Recording().opened);
    }
    const int pakFd = open("globals.kth", O_RDONLY);
    std::vector<char> buffer(kBlock);
    size_t bytes = 0;
    double loadSeconds = 0, readSeconds = 0;
    uint64_t allocations = 0;
    if (!loaded || pakFd < 0) {
        state.SkipWithError("the level does not load from globals.kth");
    } else {
        bytes = ReadWithSyscalls(files, pakFd, buffer.data());  // page cache warm
        benchquiet::QuietStdout quiet;
        for (auto _ : state) {
            const uint64_t before = benchallocs::Count();
            const double load = LoadAndRelease();
            allocations += benchallocs::Count() - before;
            const auto t0 = Clock::now();
            const size_t read = ReadWithSyscalls(files, pakFd, buffer.data());
            const auto t1 = Clock::now();
            if (load < 0 || read != bytes) {
                state.SkipWithError("a load failed, or the files changed");
                break;
            }
            loadSeconds += load;
            readSeconds += Seconds(t0, t1);
            state.SetIterationTime(load);
        }
    }
    if (pakFd >= 0)
        close(pakFd);
    paks->CloseAllPaks();
    if (state.iterations() == 0 || readSeconds <= 0)
        return;
    size_t inPak = 0;
    for (const Opened& o : files)
        inPak += o.inPak ? 1 : 0;
    const double n = double(state.iterations());
    state.counters["files_pak"] = double(inPak);
    state.counters["files_disk"] = double(files.size() - inPak);
    state.counters["KB"] = double(bytes) / 1024;
    state.counters["load_ms"] = loadSeconds / n * 1e3;
    state.counters["read2_ms"] = readSeconds / n * 1e3;
    state.counters["ratio"] = loadSeconds / readSeconds;
    state.counters["allocs"] = double(allocations) / n;
}
BENCHMARK(BM_LevelLoadFromPak)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);


void BM_LevelFrame(benchmark::State& state)
{
    const benchlevel::View& view = kViews[state.range(0)];
    const bool rasterise = state.range(1) != 0;
    state.SetLabel(std::string(view.name) + (rasterise ? "" : ", log only"));
    OpenViewer viewer;
    viewer.Device()->SetRasterise(rasterise);
    // The frame's pixels filled as it is drawn (nothing reads them, and the
    // device would otherwise never fill them).
    viewer.Device()->SetDeferredFill(false);
    std::string error = viewer.Error();
    bool loaded = viewer.IsOpen();
    if (loaded) {
        benchquiet::QuietStdout quiet;
        loaded = viewer.Viewer().LoadLevel(kLevel, &error);
    }
    if (!loaded) {
        state.SkipWithError(("the level did not load: " + error).c_str());
        return;
    }
    viewer.Viewer().Place(view.placement);
    benchtree::BenchNode* tree = benchtree::BuildTree();
    double frameSeconds = 0, walkSeconds = 0;
    uint64_t allocations = 0;
    {
        benchquiet::QuietStdout quiet;
        viewer.Viewer().Frame();  // buffers grown
        for (auto _ : state) {
            const uint64_t before = benchallocs::Count();
            const auto t0 = Clock::now();
            viewer.Viewer().Frame();
            const auto t1 = Clock::now();
            allocations += benchallocs::Count() - before;
            frameSeconds += Seconds(t0, t1);
            state.SetIterationTime(Seconds(t0, t1));
        }
    }
    const double walks = benchtree::TimeWalks(tree, &walkSeconds);
    BkRefCounted::Release(tree);
    const double n = double(state.iterations());
    state.counters["frame_us"] = frameSeconds / n * 1e6;
    state.counters["walk_us"] = walkSeconds / walks * 1e6;
    state.counters["ratio"] = (frameSeconds / n) / (walkSeconds / walks);
    state.counters["allocs"] = double(allocations) / n;
}
BENCHMARK(BM_LevelFrame)->ArgsProduct({{0, 1, 2}, {1, 0}})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    fs::path game;
    int exitCode = 0;
    if (!benchgame::Start(argc, argv, "bench_level", {"globals.kth", "resource.dat", "levels"}, &game, &exitCode))
        return exitCode;
    host::ForceHeadless();
    benchgame::Scratch scratch(game, "benchlevel");
    if (!scratch.Ok())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
