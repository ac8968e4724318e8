// Mark requests over the first sample level ("MISSION01_IN_W3DLEVEL", loaded
// through the level viewer's code on the headless device): 5,000 marks of the
// six reservable kinds (seeded) spread over the level's box and filed by the
// sector mark index.
//
// - BM_RadiusRequest: 1,000 "DistanceIn" requests (free marks of one kind
//   within 300 units of a seeded centre), through the index: the sectors
//   the sphere meets, then the marks of the kind filed there;
// - the same requests as a linear scan of all 5,000 marks with the same
//   tests (kind, free, distance), timed in the same run.
// Counter "ratio" = index time / scan time (thread CPU time); "found" the
// marks found by the 1,000 requests (the same both ways).
//
// The game folder is the first argument, else $VANTREL_GAME_FOLDER, else
// ../game beside this program; the benchmark runs in a scratch copy of it.
//
//     build/bin/bench_marks [game folder]
#include "bench_gamefolder.h"
#include "bench_levelviews.h"
#include "bench_quiet.h"
#include "bench_threadtime.h"

#include "bkvector.h"
#include "w3dlevel.h"
#include "yorequest.h"
#include "yorequestfilter.h"
#include "yoscenaricdatabase.h"
#include "yoscenaricmark.h"
#include "yoscenaricsectorindex.h"

#include "gl/headless.h"
#include "host/host.h"
#include "kit/device.h"
#include "kit/world.h"
#include "w3dworld.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kMarks = 5000;
constexpr int kRequests = 1000;
constexpr float kRadius = 300.0f;

using benchtime::ThreadSeconds;

class Marks {
public:
    Marks() : m_viewer(QuietDevice(), true)
    {
        if (m_viewer.IsOpen())
            Prepare();
    }
    ~Marks()
    {
        BkRefCounted::Release(m_request);
        BkRefCounted::Release(m_index);
        BkRefCounted::Release(m_database);
    }
    Marks(const Marks&) = delete;
    Marks& operator=(const Marks&) = delete;

    bool Ready() const { return m_viewer.IsOpen(); }
    const std::string& Error() const { return m_viewer.Error(); }

    int ByIndex()
    {
        int found = 0;
        std::vector<YoScenaricMark*> result;
        for (const auto& [centre, kind] : m_queries) {
            m_request->SetCentre(centre);
            m_request->SetKind(kind);
            result.clear();
            m_request->Evaluate(result, -1);
            found += int(result.size());
        }
        return found;
    }

    int ByScan()
    {
        int found = 0;
        const float r2 = kRadius * kRadius;
        for (const auto& [centre, kind] : m_queries)
            for (YoScenaricMarkSemaphore* mark : m_all)
                if (kind == mark->GetClassRecord()->Name() && !mark->IsLocked() &&
                    r2 > BkDistanceSquared(centre, mark->GetPosition()))
                    ++found;
        return found;
    }

private:
    static std::unique_ptr<kit::RenderDevice> QuietDevice()
    {
        auto device = std::make_unique<gl::HeadlessDevice>();
        device->SetRasterise(false);
        return device;
    }

    void Prepare()
    {
        const kit::BBox box = m_viewer.Viewer().GetLevel()->GetWorld()->GetKitWorld()->GetBoundingBox();
        std::mt19937 random(2024);
        auto within = [&](float lo, float hi) { return lo + (hi - lo) * float(random() % 10000) / 10000.0f; };
        const char* kinds[] = {"AttackMark", "DefenseMark", "RetreatMark", "HomeBaseMark", "AlarmMark", "AmbushMark"};
        m_database = new GrScenaricDataBase();
        BkRefCounted::AddRef(m_database);
        for (int i = 0; i < kMarks; ++i) {
            YoScenaricMarkSemaphore* mark = nullptr;
            switch (i % 6) {
            case 0: mark = new AttackMark(); break;
            case 1: mark = new DefenseMark(); break;
            case 2: mark = new RetreatMark(); break;
            case 3: mark = new HomeBaseMark(); break;
            case 4: mark = new AlarmMark(); break;
            default: mark = new AmbushMark(); break;
            }
            mark->SetScenarioName("M" + std::to_string(i));
            mark->GetTransform()->pos = {within(box.inf.x, box.sup.x), within(box.inf.y, box.inf.y + 200.0f),
                                         within(box.inf.z, box.sup.z)};
            m_database->AddMark(mark);
            m_all.push_back(mark);
        }
        {
            benchquiet::QuietStdout quiet;  // marks in no sector say so
            m_index = new YoScenaricMarkSectorIndex(m_database, m_viewer.Viewer().GetLevel());
        }
        BkRefCounted::AddRef(m_index);
        // Marks filed nowhere cannot be found by a request: the scan skips them too.
        std::vector<YoScenaricMarkSemaphore*> filed;
        for (YoScenaricMarkSemaphore* mark : m_all)
            if (mark->m_refCount > 1)
                filed.push_back(mark);
        m_all.swap(filed);
        auto* filter = new YoRequestFilterCombination(new YoScenaricMarkFilterSemaphore(),
                                                      new YoScenaricMarkFilterDistanceIn(), 0);
        m_request = new YoScenaricMarkRequestDistanceIn("DistanceIn", filter, m_index);
        BkRefCounted::AddRef(m_request);
        m_request->SetRadius(kRadius);
        for (int i = 0; i < kRequests; ++i)
            m_queries.emplace_back(kit::V3d{within(box.inf.x, box.sup.x), within(box.inf.y, box.inf.y + 200.0f),
                                            within(box.inf.z, box.sup.z)},
                                   kinds[random() % 6]);
    }

    benchlevel::ViewerOn m_viewer;
    GrScenaricDataBase* m_database = nullptr;
    YoScenaricMarkSectorIndex* m_index = nullptr;
    YoScenaricMarkRequestDistanceIn* m_request = nullptr;
    std::vector<YoScenaricMarkSemaphore*> m_all;
    std::vector<std::pair<kit::V3d, std::string>> m_queries;
};

// Made and dropped by main, around the benchmark run: the viewer must close
// before the program's exit list shuts the renderer down.
Marks* g_marks = nullptr;

void BM_RadiusRequest(benchmark::State& state)
{
    Marks& marks = *g_marks;
    if (!marks.Ready()) {
        state.SkipWithError(marks.Error().c_str());
        return;
    }
    double indexSeconds = 0.0, scanSeconds = 0.0;
    int foundIndex = 0, foundScan = 0;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        foundIndex = marks.ByIndex();
        const double t1 = ThreadSeconds();
        foundScan = marks.ByScan();
        const double t2 = ThreadSeconds();
        indexSeconds += t1 - t0;
        scanSeconds += t2 - t1;
        state.SetIterationTime(t1 - t0);
    }
    state.counters["found"] = foundIndex;
    state.counters["mismatch"] = foundIndex - foundScan;
    state.counters["index_us"] = indexSeconds / double(state.iterations()) / kRequests * 1e6;
    state.counters["scan_us"] = scanSeconds / double(state.iterations()) / kRequests * 1e6;
    state.counters["ratio"] = indexSeconds / scanSeconds;
}
BENCHMARK(BM_RadiusRequest)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchgame::fs::path game;
    int exitCode = 0;
    if (!benchgame::Start(argc, argv, "bench_marks", {"resource.dat", "levels"}, &game, &exitCode))
        return exitCode;
    host::ForceHeadless();
    benchgame::Scratch scratch(game, "benchmarks");
    if (!scratch.Ok())
        return 1;
    {
        Marks marks;
        g_marks = &marks;
        benchmark::RunSpecifiedBenchmarks();
        g_marks = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
