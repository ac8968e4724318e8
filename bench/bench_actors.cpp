// The spy scheduler over 500 actors against plain baselines in the same run;
// read the ratios:
//  - a frame (GrSpy::Update) of 500 actors whose behaviours each yield once
//    through scenaric.Next, against 500 bare greenlet switch round trips;
//  - the event dispatch of 500 actors with three entries each (distance in,
//    distance out, a timer), every actor a candidate of every other, against a
//    plain loop doing the same squared-distance tests over the same positions
//    and calling the same callable for the same hits (the timer's few calls,
//    one per actor every 20 frames, are not mirrored). "calls" counts the
//    script calls of an iteration;
//  - at 500 and at 2,000 actors: the console command "hurteverybody" (one
//    hit event sent to every active actor; the frame that empties the queue
//    is not timed), and the search for the actors within a radius that
//    holds them all (GetActorsInRadius, nearest first). Both grow linearly
//    with the actors, with the sorting's logarithm for the search: the
//    2,000 figure should be about 4 times the 500 one, not 16.
#include "bkcommand.h"
#include "bkgametimer.h"
#include "gractor.h"
#include "gractorevent.h"
#include "grpython.h"
#include "grspy.h"
#include "gruthread.h"
#include "w3dnode.h"
#include "wscene.h"

#include "kit/engine.h"
#include "kit/frame.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "greenlet.h"

#include <benchmark/benchmark.h>

#include "bench_scenaric.h"
#include "skillstandin.h"

#include <vector>

namespace {

constexpr int kActors = 500;
constexpr float kNear = 5.0f;   // distance-in radius
constexpr float kFar = 1000.0f;  // distance-out radius (beyond every actor)

const char* kScripts = R"(
import scenaric, greenlet
class Actor: pass
def behaviour():
    while 1:
        scenaric.Next()
def bare():
    back = greenlet.getcurrent().parent.switch
    while 1:
        back()
hits = 0
def hit(candidate):
    global hits
    hits += 1
)";

using benchscenaric::MainObject;

// An actor standing on a node of the scene.
using BenchActor = skilltest::NodeActor;

// A stage with a scene and 500 (or `count`) active actors on a grid 25
// wide of spacing 2, each with a script object; torn down with the stage.
class Stage {
public:
    explicit Stage(int count = kActors)
    {
        GrPython::Start();
        GrSpy::GetInstance()->Init("");
        PyRun_SimpleString(kScripts);
        m_scene = new WScene();
        BkRefCounted::AddRef(m_scene);
        m_scene->GetRootNode()->SetScene(m_scene);
        PyObject* cls = MainObject("Actor");
        for (int i = 0; i < count; ++i) {
            auto* actor = new BenchActor(skilltest::FrameNode::Create(), m_scene);
            BkRefCounted::AddRef(actor);
            PyObject* object = PyObject_CallNoArgs(cls);
            GrLinkScriptObject(object, actor);
            actor->SetScriptObject(object);
            Py_DECREF(object);
            const kit::V3d at{float(i % 25) * 2.0f, 0.0f, float(i / 25) * 2.0f};
            actor->GetNode()->SetWorldPosition(at);
            positions.push_back(at);
            GrSpy::GetInstance()->AddActor(actor);
            actors.push_back(actor);
            BkRefCounted::Release(actor);
        }
    }
    ~Stage()
    {
        actors.clear();
        GrSpy::GetInstance()->Shutdown();
        GrUthread::EndAll();
        BkRefCounted::Release(m_scene);
    }

    std::vector<GrActor*> actors;  // held by the spy
    std::vector<kit::V3d> positions;

private:
    WScene* m_scene;
};

void BM_SchedulerFrame500Yields(benchmark::State& state)
{
    Stage stage;
    PyObject* behaviour = MainObject("behaviour");
    for (GrActor* actor : stage.actors)
        actor->SetBehaviour(behaviour);
    GrSpy* spy = GrSpy::GetInstance();
    spy->Update();  // the first visit makes each behaviour's microthread
    for (auto _ : state)
        spy->Update();
    if (spy->IsStopped())
        state.SkipWithError("the scheduler stopped");
}
BENCHMARK(BM_SchedulerFrame500Yields);

void BM_BareGreenletSwitches500(benchmark::State& state)
{
    GrPython::Start();
    PyRun_SimpleString(kScripts);
    std::vector<PyGreenlet*> greenlets;
    for (int i = 0; i < kActors; ++i)
        greenlets.push_back(PyGreenlet_New(MainObject("bare"), nullptr));
    PyObject* empty = PyTuple_New(0);
    for (auto _ : state) {
        for (PyGreenlet* g : greenlets) {
            PyObject* r = PyGreenlet_Switch(g, empty, nullptr);
            Py_DECREF(r);
        }
    }
    for (PyGreenlet* g : greenlets) {
        Py_XDECREF(PyGreenlet_Throw(g, PyExc_GreenletExit, nullptr, nullptr));
        Py_DECREF(g);
    }
    Py_DECREF(empty);
}
BENCHMARK(BM_BareGreenletSwitches500);

GrActorEventEntry* NewEntry(BkInt32 kind, PyObject* callable, float squared, float period)
{
    auto* entry = new GrActorEventEntry();
    entry->m_kind = kind;
    entry->m_actor.callable.Hold(callable);
    entry->m_actor.parameter = squared;
    entry->m_actor.period = period;
    return entry;
}

// The script's hit count per iteration, as a counter of the run.
void CountHits(benchmark::State& state)
{
    const double hits = double(PyLong_AsLong(MainObject("hits")));
    state.counters["calls"] = state.iterations() ? hits / double(state.iterations()) : 0.0;
}

void BM_Dispatch500ActorsThreeEntries(benchmark::State& state)
{
    Stage stage;
    PyObject* hit = MainObject("hit");
    for (GrActor* actor : stage.actors) {
        actor->AddEvent(NewEntry(GR_EVENT_DISTANCE_IN, hit, kNear * kNear, kNear));
        actor->AddEvent(NewEntry(GR_EVENT_DISTANCE_OUT, hit, kFar * kFar, kFar));
        actor->AddEvent(NewEntry(GR_EVENT_TIMER1, hit, 2.0f, 2.0f));
    }
    BkGameTimer::Instance()->m_frameTime = 0.1f;
    GrSpy* spy = GrSpy::GetInstance();
    for (auto _ : state)
        for (GrActor* actor : stage.actors)
            spy->DispatchActorEvents(actor);
    CountHits(state);
    BkGameTimer::Instance()->Reset();
}
BENCHMARK(BM_Dispatch500ActorsThreeEntries);

void BM_PlainDistanceLoop500(benchmark::State& state)
{
    Stage stage;
    PyObject* hit = MainObject("hit");
    std::vector<PyObject*> objects;
    for (GrActor* actor : stage.actors)
        objects.push_back(actor->GetScriptObject());
    const std::vector<kit::V3d>& at = stage.positions;
    const float nearSq = kNear * kNear, farSq = kFar * kFar;
    auto call = [&](PyObject* object) {
        PyObject* r = PyObject_CallOneArg(hit, object);
        Py_DECREF(r);
    };
    for (auto _ : state) {
        for (int a = 0; a < kActors; ++a) {
            for (int b = 0; b < kActors; ++b) {
                if (a == b)
                    continue;
                const float dx = at[a].x - at[b].x, dy = at[a].y - at[b].y, dz = at[a].z - at[b].z;
                const float d = dx * dx + dy * dy + dz * dz;
                if (d <= nearSq)
                    call(objects[b]);
                if (!(d <= farSq))
                    call(objects[b]);
            }
        }
    }
    CountHits(state);
}
BENCHMARK(BM_PlainDistanceLoop500);

void BM_HurtEverybody(benchmark::State& state)
{
    Stage stage(int(state.range(0)));
    GrSpy* spy = GrSpy::GetInstance();
    BkCommandRegistry* commands = BkCommandRegistry::Instance();
    for (auto _ : state) {
        commands->ExecuteLine("hurteverybody");
        state.PauseTiming();
        spy->Update();  // delivers the hits and empties the queue
        state.ResumeTiming();
    }
    state.counters["sent"] = double(stage.actors.size());
}
BENCHMARK(BM_HurtEverybody)->Arg(500)->Arg(2000);

void BM_ActorsInRadius(benchmark::State& state)
{
    Stage stage(int(state.range(0)));
    GrSpy* spy = GrSpy::GetInstance();
    std::vector<GrActor*> found;
    for (auto _ : state) {
        found.clear();
        spy->GetActorsInRadius(&found, stage.actors.front(), 1e8f, 0);
    }
    state.counters["found"] = double(found.size());
}
BENCHMARK(BM_ActorsInRadius)->Arg(500)->Arg(2000);

}  // namespace

int main(int argc, char** argv)
{
    if (!kit::Init(nullptr, 0))
        return 1;
    GrPython::AddBuiltinModule("scenaric", benchscenaric::Init);
    if (GrPython::Start() != 1)
        return 1;
    PyGreenlet_Import();
    if (!_PyGreenlet_API)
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
