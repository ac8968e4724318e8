// The script host's hot paths against their plain baselines, measured in the
// same run; read the ratios:
//  - a microthread step round trip (step, the behaviour resumes, yields through
//    scenaric.Next, back) against a bare greenlet switch round trip (switch in,
//    the greenlet switches back to its parent);
//  - SpyCallTimed against PyObject_Call of the same function;
//  - one skill step through the skill set (ChangeSkill with the current
//    skill's name, then its Update) of a skill made by the registry, against
//    a plain virtual call of the same skill's Update.
#include "gractor.h"
#include "grpython.h"
#include "grskillregistry.h"
#include "grskillset.h"
#include "grspy.h"
#include "gruthread.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "greenlet.h"

#include <benchmark/benchmark.h>

#include "bench_scenaric.h"
#include "skillstandin.h"

namespace {

const char* kScripts = R"(
import scenaric, greenlet
def behaviour():
    while 1:
        scenaric.Next()
def bare():
    back = greenlet.getcurrent().parent.switch
    while 1:
        back()
def plain(x):
    return x
)";

using benchscenaric::MainObject;

void BM_MicrothreadStep(benchmark::State& state)
{
    PyObject* thread = SpyCreateMicrothread(MainObject("behaviour"));
    for (auto _ : state) {
        PyObject* r = SpyStepMicrothread(thread);
        Py_DECREF(r);
    }
    Py_DECREF(thread);
    GrUthread::EndAll();
}
BENCHMARK(BM_MicrothreadStep);

void BM_BareGreenletSwitch(benchmark::State& state)
{
    PyGreenlet* g = PyGreenlet_New(MainObject("bare"), nullptr);
    PyObject* empty = PyTuple_New(0);
    for (auto _ : state) {
        PyObject* r = PyGreenlet_Switch(g, empty, nullptr);
        Py_DECREF(r);
    }
    PyObject* r = PyGreenlet_Throw(g, PyExc_GreenletExit, nullptr, nullptr);
    Py_XDECREF(r);
    Py_DECREF(empty);
    Py_DECREF(g);
}
BENCHMARK(BM_BareGreenletSwitch);

void BM_SpyCallTimed(benchmark::State& state)
{
    PyObject* f = MainObject("plain");
    PyObject* one = PyLong_FromLong(1);
    for (auto _ : state) {
        PyObject* r = SpyCallTimed(f, one);
        Py_DECREF(r);
    }
    Py_DECREF(one);
}
BENCHMARK(BM_SpyCallTimed);

void BM_PyObjectCall(benchmark::State& state)
{
    PyObject* f = MainObject("plain");
    PyObject* one = PyLong_FromLong(1);
    for (auto _ : state) {
        PyObject* args = PyTuple_Pack(1, one);
        PyObject* r = PyObject_Call(f, args, nullptr);
        Py_DECREF(args);
        Py_DECREF(r);
    }
    Py_DECREF(one);
}
BENCHMARK(BM_PyObjectCall);

// A skill that runs for ever, and an actor with a skill set to run it on.
class BenchSkill : public GrMSState {
public:
    using GrMSState::GrMSState;
    void Start() override {}
    void Enter() override {}
    void Leave() override {}
    BkInt32 Update() override { return Running(); }
    BkInt32 IsCompatible(GrActor*) override { return 1; }
};

using BenchActor = skilltest::SkillActor;

}  // namespace

GR_REGISTER_SKILL(BenchSkill, 0xBE7C, "MS_BENCH")

namespace {

void BM_ChangeSkillRoundTrip(benchmark::State& state)
{
    BenchActor actor;
    actor.m_refCount = 1;
    GrSkillSet* set = actor.GetSkillSet();
    set->InsertSkill(GrSkillRegistry::Instance()->CreateSkill(0xBE7C, &actor, nullptr));
    const BkString name = "MS_BENCH";
    set->ChangeSkill(name);
    for (auto _ : state)
        benchmark::DoNotOptimize(set->ChangeSkill(name));
}
BENCHMARK(BM_ChangeSkillRoundTrip);

void BM_SkillVirtualUpdate(benchmark::State& state)
{
    BenchActor actor;
    actor.m_refCount = 1;
    GrMSState* skill = GrSkillRegistry::Instance()->CreateSkill(0xBE7C, &actor, nullptr);
    actor.GetSkillSet()->InsertSkill(skill);
    for (auto _ : state) {
        benchmark::DoNotOptimize(skill);
        benchmark::DoNotOptimize(skill->Update());
    }
}
BENCHMARK(BM_SkillVirtualUpdate);

}  // namespace

int main(int argc, char** argv)
{
    GrPython::AddBuiltinModule("scenaric", benchscenaric::Init);
    GrSpy::GetInstance()->Init("");
    PyGreenlet_Import();
    if (!GrPython::IsRunning() || !_PyGreenlet_API || PyRun_SimpleString(kScripts) != 0)
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GrSpy::GetInstance()->Shutdown();
    return 0;
}
