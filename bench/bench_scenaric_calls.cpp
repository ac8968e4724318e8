// The game's script module in the scheduler's frame: 500 actors whose
// behaviours each call scenaric.GetDistanceToHero and scenaric.SetPosition
// once per frame (then yield), against the same frame where the behaviours
// make as many calls of an empty built-in function. Read the ratio of the two
// frame times: what the two module functions cost over a bare call.
#include "gractor.h"
#include "grpython.h"
#include "grspy.h"
#include "gruthread.h"
#include "w3dnode.h"
#include "wscene.h"

#include "kit/engine.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <benchmark/benchmark.h>

#include "skillstandin.h"

namespace {

constexpr int kActors = 500;

const char* kScripts = R"(
import scenaric
class Actor: pass
def placed(me):
    spot = vertex(1, 0, 2)
    while 1:
        scenaric.GetDistanceToHero(me)
        scenaric.SetPosition(me, spot)
        scenaric.Next()
def bare(me):
    spot = vertex(1, 0, 2)
    while 1:
        empty(me)
        empty(me, spot)
        scenaric.Next()
)";

PyObject* Empty(PyObject*, PyObject*) { Py_RETURN_NONE; }
PyMethodDef g_empty = {"empty", Empty, METH_VARARGS, nullptr};

PyObject* MainObject(const char* name)
{
    return PyDict_GetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), name);
}

// A stage with a scene and 500 active actors on nodes, the first the hero,
// each stepping `behaviour` with its script object as argument.
void RunFrames(benchmark::State& state, const char* behaviour)
{
    GrSpy* spy = GrSpy::GetInstance();
    spy->Init("");
    PyRun_SimpleString(kScripts);
    PyObject* empty = PyCFunction_New(&g_empty, nullptr);
    PyDict_SetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), "empty", empty);
    Py_DECREF(empty);
    WScene* scene = new WScene();
    BkRefCounted::AddRef(scene);
    scene->GetRootNode()->SetScene(scene);
    spy->SetScene(scene);
    PyObject* cls = MainObject("Actor");
    PyObject* function = MainObject(behaviour);
    for (int i = 0; i < kActors; ++i) {
        auto* actor = new skilltest::NodeActor(skilltest::FrameNode::Create(), scene);
        BkRefCounted::AddRef(actor);
        PyObject* object = PyObject_CallNoArgs(cls);
        GrLinkScriptObject(object, actor);
        actor->SetScriptObject(object);
        // The behaviour with its actor bound as first argument.
        PyObject* bound = PyMethod_New(function, object);
        actor->SetBehaviour(bound);
        Py_DECREF(bound);
        Py_DECREF(object);
        actor->GetNode()->SetWorldPosition({float(i % 25) * 2.0f, 0.0f, float(i / 25) * 2.0f});
        spy->AddActor(actor);
        if (i == 0)
            spy->SetHero(actor);
        BkRefCounted::Release(actor);
    }
    spy->Update();  // the first visit makes each behaviour's microthread
    for (auto _ : state)
        spy->Update();
    if (spy->IsStopped())
        state.SkipWithError("the scheduler stopped");
    spy->Shutdown();
    GrUthread::EndAll();
    BkRefCounted::Release(scene);
}

void BM_Frame500ScenaricCalls(benchmark::State& state) { RunFrames(state, "placed"); }
BENCHMARK(BM_Frame500ScenaricCalls);

void BM_Frame500EmptyCalls(benchmark::State& state) { RunFrames(state, "bare"); }
BENCHMARK(BM_Frame500EmptyCalls);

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
