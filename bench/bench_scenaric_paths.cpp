// Paths for 20 actors over the first sample level's path-finder zones
// (data/levels/mission01.scn, built by the scenario builder's own code),
// asked for by a level script through the module `scenaric`:
//
// - BM_SharedPathFinder: every actor takes its turn on the level's one path
//   finder: NewFindPathInit, then NewFindPathLoop once per game-clock tick
//   (a few search steps each) until its path comes back; the actors refused
//   meanwhile ask again at the next tick. One iteration runs the ticks until
//   all 20 have their paths.
// - The baseline, timed in the same iterations: the same 20 requests as one
//   whole FindPath call each.
// Counter "ratio" = shared time / whole-search time (thread CPU time), and
// "ticks": the game-clock ticks the 20 searches took.
//
//     build/bin/bench_scenaric_paths

#include "bench_threadtime.h"
#include "scenariobuild.h"

#include "bkstream.h"
#include "bkgametimer.h"
#include "grastarpathfinder.h"
#include "grpython.h"
#include "grspy.h"
#include "gruthread.h"
#include "resourcemanager.h"
#include "wscene.h"

#include "kit/engine.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <benchmark/benchmark.h>

#include "skillstandin.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kActors = 20;

const char* kScript = R"(
import scenaric
class Actor: pass
actors = []
goals = []
def shared():
    # Ticks until every actor has its path through the shared path finder.
    waiting = list(range(len(actors)))
    searching = None
    ticks = 0
    found = 0
    while waiting or searching is not None:
        clock_tick()
        ticks += 1
        if searching is not None:
            r = scenaric.NewFindPathLoop(actors[searching])
            if r is not None:
                found += len(r) > 0
                searching = None
        if searching is None and waiting:
            i = waiting[0]
            if scenaric.NewFindPathInit(actors[i], goals[i], 0.0) == 0:
                searching = waiting.pop(0)
        for i in waiting[1:]:
            scenaric.NewFindPathInit(actors[i], goals[i], 0.0)  # refused: asks again next tick
    return ticks, found
def whole():
    found = 0
    for i in range(len(actors)):
        found += len(scenaric.FindPath(actors[i], goals[i], 0.0)) > 0
    return found
)";

PyObject* ClockTick(PyObject*, PyObject*)
{
    BkGameTimer::Instance()->m_total += 1000;
    Py_RETURN_NONE;
}
PyMethodDef g_clockTick = {"clock_tick", ClockTick, METH_NOARGS, nullptr};

PyObject* Main() { return PyModule_GetDict(PyImport_AddModule("__main__")); }

struct Stage {
    WScene* scene = nullptr;
    std::string file;
};

// A stage whose path finder holds the sample zones, and 20 actors at seeded
// points of random zones with seeded goals.
Stage Build()
{
    Stage stage;
    scenariobuild::Description d;
    std::string error;
    if (!scenariobuild::Parse(VANTREL_SCENARIO, &d, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    const std::vector<GrAStarPathfinder::Zone> zones = scenariobuild::MakeZones(d.zones);
    stage.file = (std::filesystem::temp_directory_path() / ("bench-paths-" + std::to_string(getpid()) + ".ast")).string();
    {
        GrAStarPathfinder finder;
        finder.SetZones(zones);
        BkFileStream s;
        if (!s.Open(stage.file.c_str(), "wb") || !finder.SaveResource(&s) || !s.Close())
            std::exit(1);
    }
    ResourceManager::Instance()->SetDescription("BENCH_GRASTAR", stage.file.c_str(), 0);
    GrSpy* spy = GrSpy::GetInstance();
    spy->Init("");
    PyRun_SimpleString(kScript);
    PyObject* tick = PyCFunction_New(&g_clockTick, nullptr);
    PyDict_SetItemString(Main(), "clock_tick", tick);
    Py_DECREF(tick);
    stage.scene = new WScene();
    BkRefCounted::AddRef(stage.scene);
    stage.scene->GetRootNode()->SetScene(stage.scene);
    spy->SetScene(stage.scene);
    if (!spy->LoadAStar("BENCH_GRASTAR"))
        std::exit(1);
    std::mt19937 random(2024);
    auto point = [&] {
        const auto& z = zones[random() % zones.size()];
        const float u = float(random() % 1000) / 1000.0f, v = float(random() % 1000) / 1000.0f;
        return kit::V3d{float(z.xMin) + u * float(z.xMax - z.xMin), 0.0f, float(z.zMin) + v * float(z.zMax - z.zMin)};
    };
    PyObject* cls = PyDict_GetItemString(Main(), "Actor");
    PyObject* actors = PyDict_GetItemString(Main(), "actors");
    PyObject* goals = PyDict_GetItemString(Main(), "goals");
    for (int i = 0; i < kActors; ++i) {
        auto* actor = new skilltest::NodeActor(skilltest::FrameNode::Create(), stage.scene);
        BkRefCounted::AddRef(actor);
        PyObject* object = PyObject_CallNoArgs(cls);
        GrLinkScriptObject(object, actor);
        actor->SetScriptObject(object);
        actor->GetNode()->SetWorldPosition(point());
        spy->AddActor(actor);
        BkRefCounted::Release(actor);
        PyList_Append(actors, object);
        Py_DECREF(object);
        const kit::V3d goal = point();
        PyObject* vertex = PyObject_CallFunction(PyDict_GetItemString(PyEval_GetBuiltins(), "vertex"), "fff",
                                                 goal.x, goal.y, goal.z);
        PyList_Append(goals, vertex);
        Py_XDECREF(vertex);
    }
    return stage;
}

void TearDown(Stage& stage)
{
    GrSpy::GetInstance()->Shutdown();
    GrUthread::EndAll();
    BkRefCounted::Release(stage.scene);
    std::filesystem::remove(stage.file);
}

// Calls the script function; its result (a new reference).
PyObject* Call(const char* name)
{
    PyObject* result = PyObject_CallNoArgs(PyDict_GetItemString(Main(), name));
    if (!result)
        PyErr_Print();
    return result;
}

void BM_SharedPathFinder(benchmark::State& state)
{
    Stage stage = Build();
    double shared = 0.0, whole = 0.0;
    long ticks = 0, runs = 0, found = 0, foundWhole = 0;
    for (auto _ : state) {
        double t0 = benchtime::ThreadSeconds();
        PyObject* r = Call("shared");
        shared += benchtime::ThreadSeconds() - t0;
        if (!r) {
            state.SkipWithError("the shared search failed");
            break;
        }
        ticks += PyLong_AsLong(PyTuple_GetItem(r, 0));
        found += PyLong_AsLong(PyTuple_GetItem(r, 1));
        Py_DECREF(r);
        t0 = benchtime::ThreadSeconds();
        r = Call("whole");
        whole += benchtime::ThreadSeconds() - t0;
        if (!r) {
            state.SkipWithError("the whole search failed");
            break;
        }
        foundWhole += PyLong_AsLong(r);
        Py_DECREF(r);
        ++runs;
    }
    if (runs && whole > 0.0) {
        state.counters["ratio"] = shared / whole;
        state.counters["ticks"] = double(ticks) / double(runs);
        state.counters["found"] = double(found) / double(runs);
        state.counters["found_whole"] = double(foundWhole) / double(runs);
    }
    TearDown(stage);
}
BENCHMARK(BM_SharedPathFinder)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!kit::Init(nullptr, 0))
        return 1;
    if (GrPython::Start() != 1)
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GrSpy::GetInstance()->Shutdown();
    kit::Terminate();
    return 0;
}
