// The first level's stage frame as a player runs it: the whole game started
// over the game folder with the game counter at 1 GHz (as the stage tests run
// it, tests/support/stagerunner.h), the first level entered through the
// front end, and frames of the program's own (the front end's update, which
// runs the stage: the level script under the scheduler, the hero, the camera,
// the effects, the renderer's walks, the HUD; then the end of the frame).
//
// Scenes, at 30 and 60 frames a second:
// - quiet: the courtyard after the opening, the hero standing at his start,
//   the camera behind him;
// - busiest: the most the level makes at once: the creature risen under the
//   lightning (the hero in the sand field, the chase camera on), the alarm
//   and the storm, three explosions (the red drum and two beside the hero),
//   the pillar's collapse, the guard provoked into its fight and twenty
//   shots in the air;
// - and, to compare the busiest with, the same views without the effects
//   (timed within the busiest's row): the level entered afresh, the walker
//   moved off and the hero put where he stood in the busiest moment, the
//   creature left under the sand (its field no longer wakes it), no alarm,
//   storm, blast, collapse, fight or shot, and the camera held, frame by
//   frame, where the busiest moment's eye was.
// The held rows ("clock" 0) hold the moment: the game clock stands still
// (speed 0) while every timed frame runs, so that each draws the same scene;
// after them, the same number of frames runs on with the clock going
// ("live_"). The busiest scene's running row ("clock" 1) times frames with
// the clock going from the start (the effects moving and dying out, the
// creature and the chase camera moving), against its views without the
// effects with the clock going too.
//
// Read, per row: "cpu_ms" = the CPU time per frame (this thread's),
// "allocs" = heap allocations per timed frame and "uploads" = device uploads
// (resident meshes made again, texture levels) per timed frame, both meant
// to be 0 on held frames; "script_allocs" = the interpreter's allocations per
// timed frame (objects and buffers of the level script's code, and the
// microthreads' stack copies at each switch, all in the script pool, none
// from the heap); on the busiest scene "bare_ms" = the CPU time per frame of
// its views without the effects and "ratio" = cpu_ms / bare_ms (goal: at
// most 2). The headless device runs without its rasteriser and its draw
// log. When a display is there, or Xvfb can make one (tests/gl/xvfb.sh),
// the same scenes then run on the OpenGL device in a second process started
// by this one; otherwise that part says it is skipped.
//
// The chase (BM_ChaseFrame): frames of the hero running over the sand field
// under the chase camera while the creature attacks, against frames of him
// running across the courtyard under the following camera, both in one run
// ("ratio" = chase_ms / court_ms, goal at most 1.5; see the function).
//
// With BENCH_ALLOC_SITES=1 in the environment, the call stacks of the timed
// frames' allocations are printed after each scene (to standard error),
// grouped and most frequent first; then the interpreter's, by the script
// function and line running (or "no script code" outside one) and size.
//
//     build/bin/bench_stage [benchmark options] [game folder]
#include "bench_allocs.h"
#include "bench_gamefolder.h"
#include "bench_quiet.h"
#include "bench_threadtime.h"

#include "stagerunner.h"

#include "sfx/w3dexplosion.h"
#include "sfx/w3dsfxdestructiveobject.h"
#include "sfx/w3dshoot.h"

#include "camera/kecamera.h"
#include "camera/kecamerastateids.h"

#include "bkcommand.h"
#include "bkgametimer.h"
#include "grcamera.h"
#include "grstatemachine.h"
#include "w3dnode.h"
#include "wscene.h"

#include "gl/gldevice.h"
#include "gl/headless.h"
#include "kit/device.h"
#include "kit/frame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using stagetest::StageRunner;

// The interpreter's allocations, counted by a hook over its object and
// buffer allocators (and its raw one) that hands every call on to the
// allocator it replaced.
namespace scriptallocs {
std::atomic<uint64_t> g_count{0};  // the raw allocator may be called without the lock
PyMemAllocatorEx g_saved[3];
// Where the allocations come from while recording: the script code running
// (held) and its line, by the size asked.
bool g_recording = false;
thread_local bool t_inside = false;
std::map<std::tuple<PyCodeObject*, int, size_t>, int>& Sites()
{
    static std::map<std::tuple<PyCodeObject*, int, size_t>, int> sites;
    return sites;
}
void Record(size_t size)
{
    if (!g_recording || t_inside || !PyGILState_Check())
        return;
    t_inside = true;
    PyCodeObject* code = nullptr;
    int line = 0;
    if (PyFrameObject* frame = PyEval_GetFrame()) {
        code = PyFrame_GetCode(frame);  // held for the printing
        line = PyFrame_GetLineNumber(frame);
    }
    ++Sites()[{code, line, size}];
    t_inside = false;
}
void Print(FILE* out, double frames)
{
    g_recording = false;
    std::vector<std::pair<int, std::string>> lines;
    for (auto& [site, count] : Sites()) {
        auto [code, line, size] = site;
        std::string where = "no script code";
        if (code) {
            const char* name = PyUnicode_AsUTF8(code->co_qualname);
            const char* file = PyUnicode_AsUTF8(code->co_filename);
            where = std::string(file ? file : "?") + ":" + std::to_string(line) + " " + (name ? name : "?");
        }
        lines.push_back({count, where + " (" + std::to_string(size) + " bytes)"});
    }
    PyErr_Clear();
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::fprintf(out, "-- the interpreter's allocations per frame\n");
    for (auto& [count, where] : lines)
        std::fprintf(out, "%8.2f  %s\n", double(count) / frames, where.c_str());
    Sites().clear();
}
void* Malloc(void* ctx, size_t size)
{
    g_count.fetch_add(1, std::memory_order_relaxed);
    Record(size);
    auto* a = static_cast<PyMemAllocatorEx*>(ctx);
    return a->malloc(a->ctx, size);
}
void* Calloc(void* ctx, size_t count, size_t size)
{
    g_count.fetch_add(1, std::memory_order_relaxed);
    Record(count * size);
    auto* a = static_cast<PyMemAllocatorEx*>(ctx);
    return a->calloc(a->ctx, count, size);
}
void* Realloc(void* ctx, void* p, size_t size)
{
    g_count.fetch_add(1, std::memory_order_relaxed);
    Record(size);
    auto* a = static_cast<PyMemAllocatorEx*>(ctx);
    return a->realloc(a->ctx, p, size);
}
void Free(void* ctx, void* p)
{
    auto* a = static_cast<PyMemAllocatorEx*>(ctx);
    a->free(a->ctx, p);
}
void Install()
{
    const PyMemAllocatorDomain domains[3] = {PYMEM_DOMAIN_RAW, PYMEM_DOMAIN_MEM, PYMEM_DOMAIN_OBJ};
    for (int i = 0; i < 3; ++i) {
        PyMem_GetAllocator(domains[i], &g_saved[i]);
        PyMemAllocatorEx hook = {&g_saved[i], Malloc, Calloc, Realloc, Free};
        PyMem_SetAllocator(domains[i], &hook);
    }
}
}  // namespace scriptallocs

constexpr const char* kLevel = "MISSION01_IN_LEVEL_CODE";
constexpr const char* kGlChild = "--stage-gl";
constexpr int kFrames = 300;  // timed frames of a scene (and live ones after)

enum Scene { kQuiet = 0, kBusiest = 1 };
enum Clock { kHeld = 0, kRunning = 1 };

// Resident meshes made again and texture levels uploaded, on either device.
int64_t Uploads()
{
    if (auto* headless = dynamic_cast<gl::HeadlessDevice*>(kit::Device()))
        return int64_t(headless->MeshUploadCount()) + headless->RasterUploadCount();
    if (auto* opengl = dynamic_cast<gl::GlDevice*>(kit::Device()))
        return int64_t(opengl->MeshUploadCount()) + opengl->RasterUploadCount();
    return 0;
}

// One frame of the program after the counter moved on by `seconds`.
void ProgramFrame(double seconds)
{
    host::AdvanceManualCounter(BkInt64(seconds * double(StageRunner::Frequency()) + 0.5));
    if (KeFrontend* frontend = KeFrontend::Get())
        frontend->Update();
    KeApplication::EndFrame();
}

void Console(StageRunner& runner, const char* line)
{
    runner.Captured([&] { BkCommandRegistry::Instance()->ExecuteLine(line); });
}

// The creature's attack phase ("" between phases).
std::string CreaturePhase()
{
    PyObject* module = PyImport_ImportModule("mission01_burrower");
    PyObject* attack = module ? PyObject_GetAttrString(module, "attack") : nullptr;
    PyObject* phase = attack && PyDict_Check(attack) ? PyDict_GetItemString(attack, "phase") : nullptr;
    const char* text = phase && PyUnicode_Check(phase) ? PyUnicode_AsUTF8(phase) : nullptr;
    std::string out = text ? text : "";
    Py_XDECREF(attack);
    Py_XDECREF(module);
    PyErr_Clear();
    return out;
}

// The walker out of the way, the hero in the sand field beyond the south
// gate, facing south.
constexpr const char* kIntoTheField[] = {
    "spy import mission01, mission01_play, mission01_blasts, mission01_burrower, event",
    "spy scenaric.SetPosition(walker, vertex(1800.0, 4.0, 1300.0))",
    "spy scenaric.SetPosition(hero, vertex(600.0, 0.0, -450.0))",
    "spy scenaric.SetOrientation(hero, vertex(0.0, 0.0, -1.0))",
};

// The busiest moment: false, with the reason, when the level does not get
// there.
bool MakeTheBusiestMoment(StageRunner& runner, double frame, std::string* why)
{
    // The walker out of the way; the hero into the sand field beyond the
    // south gate, which wakes the creature.
    for (const char* line : kIntoTheField)
        Console(runner, line);
    runner.CameraBehindHero();
    const int patience = int(40.0 / frame);
    int waited = 0;
    while (CreaturePhase() != "MS_BURROWER_GETOUTOFSANDCURVED" && waited++ < patience)
        if (!runner.Step(1, frame)) {
            *why = "the game ended";
            return false;
        }
    if (waited > patience) {
        *why = "the creature did not rise under the lightning within 40 s";
        return false;
    }
    for (const char* line : {"spy mission01_play.BeamCrossed()", "startstorm", "spy mission01_blasts.BlowUpBarrel()",
                             "sfxexplosion", "sfxexplosion2",
                             "spy scenaric.Sfx('Destruction', mission01_play.PILLAR_COLLAPSE)",
                             "spy mission01.Provoke()"})
        Console(runner, line);
    // The blasts under way: flames, plates, rock and smoke live.
    runner.Step(int(0.45 / frame + 0.5), frame);
    for (int i = 0; i < 20; ++i)
        Console(runner, "tirprojactor");
    runner.Step(1, frame);
    return true;
}

// What of the busiest moment's effects stands under the stage's root:
// explosions, collapses and shots, as counters that show the scene is there.
void CountEffects(benchmark::State& state)
{
    GrSpy* spy = GrSpy::GetInstance();
    WScene* scene = spy ? spy->GetScene() : nullptr;
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    int explosions = 0, collapses = 0, shots = 0;
    if (root)
        for (W3dNode* node : root->GetChildren()) {
            explosions += BkCast<W3dSfxExplosion>(node) ? 1 : 0;
            collapses += BkCast<W3dSfxDestructiveObject>(node) ? 1 : 0;
            shots += BkCast<W3dShoot>(node) ? 1 : 0;
        }
    state.counters["explosions"] = explosions;
    state.counters["collapses"] = collapses;
    state.counters["shots"] = shots;
}

// The actor's node's frame in the world (the identity without one).
kit::Matrix NodeFrame(GrActor* actor)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    kit::Frame* frame = node ? node->GetFrame() : nullptr;
    return frame ? *frame->GetLTM() : kit::MatrixIdentityValue();
}

// The camera's eye as the frame was drawn: its node's frame.
kit::Matrix Eye(StageRunner& runner) { return NodeFrame(runner.Camera()); }

// The camera held at the eye for the next frame: the free camera with no
// input, its frame the eye's.
void HoldEye(StageRunner& runner, const kit::Matrix& eye)
{
    auto* camera = BkCast<GrCamera>(runner.Camera());
    if (!camera)
        return;
    *camera->GetWorkingFrame()->GetMatrix() = eye;
    camera->PublishFrame();
}

// The heap, script and upload counts and the CPU time of timed frames.
struct Tally {
    uint64_t allocs = 0, scriptAllocs = 0;
    int64_t uploads = 0;
    double cpu = 0.0;
};

// One timed frame of the program, added to the tally.
void TimedFrame(double frame, Tally* tally)
{
    const uint64_t a = benchallocs::Count();
    const uint64_t s = scriptallocs::g_count;
    const int64_t u = Uploads();
    const double c = benchtime::ThreadSeconds();
    ProgramFrame(frame);
    tally->cpu += benchtime::ThreadSeconds() - c;
    tally->allocs += benchallocs::Count() - a;
    tally->scriptAllocs += scriptallocs::g_count - s;
    tally->uploads += Uploads() - u;
}

// Where the hero stands and the way he faces: his node's frame.
kit::Matrix HeroFrame(StageRunner& runner) { return NodeFrame(runner.Hero()); }

float Distance(const kit::V3d& a, const kit::V3d& b)
{
    const kit::V3d d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// CPU seconds per frame of the busiest moment's views without its effects
// (see the top): the hero where he stood there, the eyes the busiest
// moment's, one a timed frame, the first also held for the steady frames.
// Negative, with the reason, when the level does not get there or the views
// are not the same.
double BareViewsSeconds(const kit::Matrix& hero, const std::vector<kit::Matrix>& eyes, double frame, Clock clock,
                        std::string* why)
{
    StageRunner runner;
    if (!runner.EnterLevel(kLevel)) {
        *why = "the first level was not entered for the bare views";
        return -1.0;
    }
    runner.CameraBehindHero();
    runner.Step(int(1.0 / frame), frame);
    for (const char* line : kIntoTheField)
        Console(runner, line);
    Console(runner, "spy scenaric.RemoveEventActor(mission01_burrower.field_box, event.inBox)");
    char place[160];
    std::snprintf(place, sizeof place, "spy scenaric.SetPosition(hero, vertex(%.3f, %.3f, %.3f))", hero.pos.x,
                  hero.pos.y, hero.pos.z);
    Console(runner, place);
    if (!runner.HoldCamera(eyes.front().pos, eyes.front().at)) {
        *why = "no camera to hold for the bare views";
        return -1.0;
    }
    BkGameTimer::Get()->m_speed = clock == kHeld ? 0.0f : 1.0f;
    for (int i = 0; i < 10; ++i) {
        HoldEye(runner, eyes.front());
        runner.Step(1, frame);
    }
    if (!CreaturePhase().empty()) {
        *why = "the creature woke in the bare views";
        return -1.0;
    }
    const kit::Matrix bareHero = HeroFrame(runner);
    if (Distance(bareHero.pos, hero.pos) > 1.0f || Distance(bareHero.at, hero.at) > 0.01f) {
        *why = "the hero of the bare views does not stand where he stood, or faces another way";
        return -1.0;
    }
    benchquiet::QuietStdout quiet;
    Tally tally;
    for (const kit::Matrix& eye : eyes) {
        HoldEye(runner, eye);
        TimedFrame(frame, &tally);
        const kit::Matrix seen = Eye(runner);
        if (Distance(seen.pos, eye.pos) > 0.01f || Distance(seen.at, eye.at) > 1e-4f) {
            *why = "the bare views' eye is not the busiest moment's";
            return -1.0;
        }
    }
    return tally.cpu / double(eyes.size());
}

// The first level entered, the camera behind the hero, a second of frames
// run; false (the benchmark skipped) when the level is not entered.
bool EnterBehindTheHero(StageRunner& runner, double frame, benchmark::State& state)
{
    if (!runner.EnterLevel(kLevel)) {
        state.SkipWithError("the first level was not entered");
        return false;
    }
    runner.CameraBehindHero();
    runner.Step(int(1.0 / frame), frame);
    return true;
}

void BM_StageFrame(benchmark::State& state)
{
    const Scene scene = Scene(state.range(0));
    const int rate = int(state.range(1));
    const Clock clock = Clock(state.range(2));
    const double frame = 1.0 / double(rate);
    std::vector<kit::Matrix> eyes;
    kit::Matrix hero = kit::MatrixIdentityValue();
    double cpu = 0.0;  // seconds per timed frame
    {
        StageRunner runner;
        if (!EnterBehindTheHero(runner, frame, state))
            return;
        std::string why;
        if (scene == kBusiest && !MakeTheBusiestMoment(runner, frame, &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        BkGameTimer* gameClock = BkGameTimer::Get();
        // Frames that bring the moment to its steady state (held) or under way.
        gameClock->m_speed = clock == kHeld ? 0.0f : 1.0f;
        runner.Step(10, frame);
        hero = HeroFrame(runner);
        benchquiet::QuietStdout quiet;
        Tally tally;
        const char* sites = std::getenv("BENCH_ALLOC_SITES");
        const bool recordSites = sites && *sites && *sites != '0';
        if (recordSites) {
            benchallocs::StartRecording();
            scriptallocs::g_recording = true;
        }
        for (auto _ : state) {
            TimedFrame(frame, &tally);
            eyes.push_back(Eye(runner));
        }
        if (recordSites) {
            benchallocs::StopRecording();
            std::fprintf(stderr, "== allocation sites, %s scene at %d fps, clock %s\n",
                         scene == kQuiet ? "quiet" : "busiest", rate, clock == kHeld ? "held" : "running");
            benchallocs::PrintSites(stderr, benchallocs::kDepth, double(state.iterations()));
            scriptallocs::Print(stderr, double(state.iterations()));
        }
        CountEffects(state);
        const double frames = double(state.iterations());
        state.counters["allocs"] = double(tally.allocs) / frames;
        state.counters["script_allocs"] = double(tally.scriptAllocs) / frames;
        state.counters["uploads"] = double(tally.uploads) / frames;
        cpu = tally.cpu / frames;
        state.counters["cpu_ms"] = cpu * 1000.0;
        if (clock == kHeld) {
            // The same moment going on.
            gameClock->m_speed = 1.0f;
            const uint64_t liveAllocs = benchallocs::Count();
            const int64_t liveUploads = Uploads();
            const double liveStart = benchtime::ThreadSeconds();
            for (int i = 0; i < kFrames; ++i)
                ProgramFrame(frame);
            state.counters["live_ms"] = (benchtime::ThreadSeconds() - liveStart) * 1000.0 / kFrames;
            state.counters["live_allocs"] = double(benchallocs::Count() - liveAllocs) / kFrames;
            state.counters["live_uploads"] = double(Uploads() - liveUploads) / kFrames;
        }
    }
    if (scene != kBusiest)
        return;
    std::string why;
    const double bare = BareViewsSeconds(hero, eyes, frame, clock, &why);
    if (bare <= 0.0) {
        state.SkipWithError(why.c_str());
        return;
    }
    state.counters["bare_ms"] = bare * 1000.0;
    state.counters["ratio"] = cpu / bare;
}

BENCHMARK(BM_StageFrame)
    ->ArgNames({"busiest", "fps", "clock"})
    ->Args({kQuiet, 30, kHeld})
    ->Args({kBusiest, 30, kHeld})
    ->Args({kBusiest, 30, kRunning})
    ->Args({kQuiet, 60, kHeld})
    ->Args({kBusiest, 60, kHeld})
    ->Args({kBusiest, 60, kRunning})
    ->Iterations(kFrames)
    ->Unit(benchmark::kMillisecond);

// The chase's frame against the courtyard's: the hero running (the up arrow
// and Shift held) across the courtyard under the following camera, put back
// at the courtyard's east every 1.5 s of game time; then, in the same run,
// running south over the sand field from where the creature woke, under the
// chase camera while it attacks (its clear-eye pass among the creature's
// body and effects), ten seconds of each. "court_ms" and "chase_ms" = the
// CPU time per frame of each, "ratio" = chase_ms / court_ms (goal: at most
// 1.5).
void BM_ChaseFrame(benchmark::State& state)
{
    const int rate = int(state.range(0));
    const double frame = 1.0 / double(rate);
    StageRunner runner;
    if (!EnterBehindTheHero(runner, frame, state))
        return;
    Console(runner, kIntoTheField[0]);
    Console(runner, kIntoTheField[1]);
    const int legFrames = int(std::lround(1.5 / frame));
    auto run = [&] {
        runner.Hold("VK_UP", runner.Frame(), runner.Frame() + 1000000);
        runner.Hold("VK_SHIFT", runner.Frame(), runner.Frame() + 1000000);
        runner.Step(1, frame);
    };
    Tally court;
    int courtFrames = 0;
    {
        benchquiet::QuietStdout quiet;
        while (courtFrames < int(state.max_iterations)) {
            runner.ReleaseAll();
            Console(runner, "spy scenaric.SetPosition(hero, vertex(300.0, 0.0, 450.0))");
            Console(runner, "spy scenaric.SetOrientation(hero, vertex(1.0, 0.0, 0.0))");
            runner.CameraBehindHero();
            runner.Step(3, frame);
            run();
            for (int i = 0; i < legFrames && courtFrames < int(state.max_iterations); ++i, ++courtFrames)
                TimedFrame(frame, &court);
        }
    }
    runner.ReleaseAll();
    for (int i = 2; i < 4; ++i)
        Console(runner, kIntoTheField[i]);
    runner.CameraBehindHero();
    const int patience = int(40.0 / frame);
    int waited = 0;
    auto* camera = BkCast<KeCamera>(runner.Camera());
    auto chasing = [&] {
        GrState* current = camera ? camera->GetStateMachine()->GetCurrentState() : nullptr;
        return current && current->GetId() == CAMERASTATE_BURROWER_CHASE;
    };
    while (!chasing() && waited++ < patience)
        runner.Step(1, frame);
    if (!chasing()) {
        state.SkipWithError("the chase camera did not start within 40 s in the field");
        return;
    }
    run();
    Tally chase;
    {
        benchquiet::QuietStdout quiet;
        for (auto _ : state)
            TimedFrame(frame, &chase);
    }
    runner.ReleaseAll();
    const double courtMs = court.cpu * 1000.0 / double(courtFrames);
    const double chaseMs = chase.cpu * 1000.0 / double(state.iterations());
    state.counters["court_ms"] = courtMs;
    state.counters["chase_ms"] = chaseMs;
    state.counters["ratio"] = chaseMs / courtMs;
}

// Ten seconds of each, at each rate.
BENCHMARK(BM_ChaseFrame)->ArgNames({"fps"})->Arg(30)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChaseFrame)->ArgNames({"fps"})->Arg(60)->Iterations(600)->Unit(benchmark::kMillisecond);

// Runs this program again as the OpenGL part: under the display there is,
// else under a display of Xvfb's (tests/gl/xvfb.sh); skipped without either.
// The exit code of the part, or 0 when skipped.
int RunOpenGlPart(char** argv, const std::string& game)
{
    std::string self(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0)
        return 0;
    self.resize(size_t(n));
    std::vector<std::string> words;
    const char* display = std::getenv("DISPLAY");
    if (!(display && *display)) {
        if (access(VANTREL_XVFB_SCRIPT, X_OK) != 0 || std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
            std::printf("OpenGL device: skipped (no display, and no Xvfb to make one)\n");
            return 0;
        }
        words.push_back(VANTREL_XVFB_SCRIPT);
    }
    words.push_back(self);
    words.push_back(kGlChild);
    for (char** a = argv + 1; *a; ++a)
        if (std::strncmp(*a, "--benchmark_", 12) == 0)
            words.push_back(*a);
    words.push_back(game);
    std::vector<char*> args;
    for (std::string& w : words)
        args.push_back(w.data());
    args.push_back(nullptr);
    // The child picks its host from the display, not from a forced headless.
    unsetenv("VANTREL_HOST");
    std::fflush(stdout);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        std::printf("OpenGL device: skipped (cannot start %s)\n", args[0]);
        return 0;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool openGl = argc > 1 && std::strcmp(argv[1], kGlChild) == 0;
    if (openGl) {
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    std::vector<char*> saved(argv, argv + argc + 1);
    benchgame::fs::path game;
    int code = 0;
    if (!benchgame::Start(argc, argv, "bench_stage", {"globals.kth", "resource.dat"}, &game, &code))
        return code;
    // The game's saves go to a folder of this run, never the user's.
    const benchgame::fs::path data =
        benchgame::fs::temp_directory_path() / ("bench_stage_data_" + std::to_string(getpid()));
    benchgame::fs::create_directories(data);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    std::printf("%s device\n", openGl ? "OpenGL" : "Headless");
    std::string error;
    bool booted;
    {
        benchquiet::QuietStdout quiet;
        booted = StageRunner::Boot(game.string(), &error, !openGl, 1000000000);
    }
    if (!booted) {
        std::fprintf(stderr, "bench_stage: %s\n", error.c_str());
        return 1;
    }
    // The headless device's draw log is the tests' (a copy of every draw's
    // vertices): the OpenGL device keeps none, so neither does this frame.
    if (auto* headless = dynamic_cast<gl::HeadlessDevice*>(kit::Device()))
        headless->SetLogging(false);
    scriptallocs::Install();
    benchmark::RunSpecifiedBenchmarks();
    {
        benchquiet::QuietStdout quiet;
        StageRunner::Halt();
    }
    std::error_code ignored;
    benchgame::fs::remove_all(data, ignored);
    benchmark::Shutdown();
    if (openGl)
        return 0;
    return RunOpenGlPart(saved.data(), game.string());
}
