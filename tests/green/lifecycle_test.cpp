// Stage after stage in one process: each stage imports its level script from
// the paks, runs behaviours as microthreads, and leaves some suspended when it
// ends. Run under the sanitizer build too (docs/scripting.md).
#include "greentest.h"

#include "bkmemory.h"
#include "bkpak.h"
#include "bkpakmanager.h"
#include "bkmemorymanager.h"
#include "grpython.h"
#include "grpyref.h"
#include "grspy.h"
#include "gruthread.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

BkString LevelFile(const char* id) { return BkString(id) == "LEVEL_SOAK_PY" ? "levels\\soak\\soak.py" : BkString(); }

const char* kLevel = R"(import scenaric, uthread, helper
helper.imports += 1
gate = uthread.semaphore(0)
meet = uthread.synchronizer(3)
done = []
def walker(n):
    steps = 0
    try:
        while 1:
            steps += 1
            pos = vertex(n, steps, 0) + vertex(1, 1, 1)
            scenaric.Next()
    finally:
        done.append(n)
def waiter(n):
    gate.claim()
    meet.sync()
    scenaric.Next()
def opener():
    while 1:
        gate.release()
        scenaric.Next()
behaviours = [lambda n=n: walker(n) for n in range(6)] + [lambda: waiter(1), lambda: waiter(2), opener]
def begin():
    global begun
    begun = helper.imports
scenaric.SetBeginEnd(begin, None)
)";

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(StageLifeCycle, AHundredStagesInOneProcess)
{
    // The level scripts live only in a pak, as in globals.kth.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::string folder = (std::filesystem::temp_directory_path() / "vantrel-stages-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    std::filesystem::current_path(folder);
    WriteFile("levels/soak/soak.py", kLevel);
    WriteFile("levels/soak/helper.py", "imports = 0\n");
    {
        BkPak writer("globals.kth");
        ASSERT_NE(writer.Open("globals.kth", "wb"), nullptr);
        ASSERT_EQ(writer.AddFile("levels\\soak\\soak.py", "rb"), 1);
        ASSERT_EQ(writer.AddFile("levels\\soak\\helper.py", "rb"), 1);
        writer.Close();
    }
    std::filesystem::remove_all("levels");
    BkPakManager* paks = BkPakManager::Instance();
    paks->SetDiskFallback(0);
    ASSERT_EQ(paks->OpenPak("globals.kth"), 1);
    paks->SetEnabled(1);
    GrSpy::SetResourceFileFunction(LevelFile);
    GrSpy* spy = GrSpy::GetInstance();

    Py_ssize_t modulesAfterFirst = 0;
    int freeAfterWarmUp = 0;
    int blocksAfterWarmUp = 0;
    // The interpreter's own tables (the interned names among them) settle in
    // the first stages; from the fiftieth on nothing may grow.
    for (int cycle = 0; cycle < 100; ++cycle) {
        BeginCapture();
        spy->Init("LEVEL_SOAK_PY");
        std::string out = EndCapture();
        ASSERT_EQ(out, "compiling level : levels\\soak\\soak.py ... \n") << "cycle " << cycle;
        ASSERT_EQ(Repr("__import__('sys').modules['soak'].begun"), "1") << "a fresh level module in cycle " << cycle;

        // The engine holds the behaviours' threads, as actors do.
        PyObject* behaviours = MainObject("behaviours");
        ASSERT_NE(behaviours, nullptr);
        std::vector<GrPyRef> threads(size_t(PyList_GET_SIZE(behaviours)));
        for (size_t i = 0; i < threads.size(); ++i)
            threads[i].Adopt(SpyCreateMicrothread(PyList_GET_ITEM(behaviours, Py_ssize_t(i))));
        for (int step = 0; step < 5; ++step) {
            for (GrPyRef& t : threads) {
                PyObject* r = SpyStepMicrothread(t.Get());
                ASSERT_NE(r, nullptr) << "cycle " << cycle;
                Py_DECREF(r);
            }
        }
        ASSERT_EQ(Repr("meet.count, len(done)"), "(2, 0)") << "both waiters wait for a third";
        ASSERT_EQ(GrUthread::LiveCount(), 9);

        GrPyRef done;
        done.Hold(MainObject("done"));
        spy->UnloadLevel();
        ASSERT_EQ(GrUthread::LiveCount(), 0);
        ASSERT_EQ(PyList_GET_SIZE(done.Get()), 6) << "every walker ended through its finally block";
        spy->Shutdown();
        // Some engine objects let go of their threads after the stage ended.
        threads.clear();

        Py_ssize_t modules = PyDict_Size(PyImport_GetModuleDict());
        if (cycle == 0)
            modulesAfterFirst = modules;
        ASSERT_EQ(modules, modulesAfterFirst) << "cycle " << cycle;
        if (cycle == 49) {
            freeAfterWarmUp = BkScriptPool().FreeBytes();
            blocksAfterWarmUp = BkScriptPool().AllocatedBlocks();
        }
    }
    // Stages do not accumulate interpreter memory.
    EXPECT_LT(freeAfterWarmUp - BkScriptPool().FreeBytes(), 64 * 1024);
    EXPECT_LT(BkScriptPool().AllocatedBlocks() - blocksAfterWarmUp, 64);
    GrSpy::SetResourceFileFunction(nullptr);
    paks->CloseAllPaks();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

}  // namespace
