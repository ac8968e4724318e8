// A long seeded run: actors whose behaviours and event callables send
// events, change families, remove themselves and others, and create new
// actors, while the scheduler walks them; nothing may be visited after it
// left the stage, and every actor made is destroyed by the unload.
#include "actorstandin.h"
#include "greentest.h"

#include "bkcommand.h"
#include "bkgametimer.h"
#include "grpython.h"
#include "grspy.h"
#include "grspyprivate.h"

#include "kit/engine.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

namespace {

const char* const kSoakLevel =
    "import random, scenaric, skills, event, family\n"
    "rng = random.Random(SEED)\n"
    "class Actor: pass\n"
    "live = []\n"
    "stats = {'made': 0, 'hits': 0, 'removed': 0}\n"
    "families = [0, family.HeroFriendFamily, family.HeroEnemyFamily, family.WeaponFamily]\n"
    "def on_hit(args):\n"
    "    stats['hits'] += 1\n"
    "    if rng.random() < 0.01 and live:\n"
    "        skills.RemoveActor(rng.choice(live))\n"
    "def near(k):\n"
    "    if rng.random() < 0.01:\n"
    "        skills.SendEvent(None, k, event.hit, 2.0)\n"
    "def make():\n"
    "    me = Actor()\n"
    "    skills.NewActor(me, rng.uniform(-50, 50), 0, rng.uniform(-50, 50), rng.choice(families))\n"
    "    skills.AddEventActor(me, event.hit, on_hit, 0.0, 0)\n"
    "    if rng.random() < 0.05:\n"
    "        skills.AddEventActor(me, event.distanceIn, near, 5.0, rng.choice(families))\n"
    "    def behave():\n"
    "        while True:\n"
    "            r = rng.random()\n"
    "            if r < 0.05 and live:\n"
    "                try:\n"
    "                    skills.SendEvent(me, rng.choice(live), event.hit, 1.0)\n"
    "                except TypeError:\n"
    "                    pass\n"
    "            elif r < 0.06:\n"
    "                skills.SetFamily(me, rng.choice(families))\n"
    "            elif r < 0.062:\n"
    "                if me in live:\n"
    "                    live.remove(me)\n"
    "                stats['removed'] += 1\n"
    "                skills.RemoveActor(me)\n"
    "            elif r < 0.066 and len(live) < 260:\n"
    "                make()\n"
    "            elif r < 0.067:\n"
    "                skills.RemoveEventActor(me, event.hit)\n"
    "            elif r < 0.068:\n"
    "                skills.NeedStateUpdate(me)\n"
    "            scenaric.Next()\n"
    "    skills.SetExecute(me, behave)\n"
    "    live.append(me)\n"
    "    stats['made'] += 1\n"
    "for i in range(200):\n"
    "    make()\n";

TEST(SchedulerSoak, TwoHundredActorsChangingThemselvesForFifteenThousandFrames)
{
    ASSERT_TRUE(kit::Init(nullptr, 0));
    WScene* scene = new WScene();
    BkRefCounted::AddRef(scene);
    scene->GetRootNode()->SetScene(scene);
    actortest::Scene() = scene;
    actortest::Count() = actortest::Counters();
    GrSpy* spy = GrSpy::GetInstance();
    BkGameTimer* clock = BkGameTimer::Instance();
    // The third run has a budget of 50 microseconds a frame, far less than a
    // pass over 200 behaviours takes: its walks pause mid-pass and resume at
    // the next frame, while the scripts change the lists under the cursor.
    struct Run {
        int seed;
        const char* budget;  // milliseconds, or null for the default
    };
    for (const Run run : {Run{1, nullptr}, Run{2, nullptr}, Run{3, "0.05"}}) {
        const int seed = run.seed;
        ASSERT_EQ(GrPython::Start(), 1);
        PyObject* begin = PyRun_String("lambda: None", Py_eval_input, PyEval_GetBuiltins(), nullptr);
        spy->SetBeginEnd(begin, nullptr);
        Py_XDECREF(begin);
        StartBareStage();
        if (run.budget) {
            const std::string line = std::string("SetSpyCpuRequestedTime ") + run.budget;
            CaptureOut([&] { BkCommandRegistry::Instance()->ExecuteLine(line.c_str()); });
        }
        std::string level = std::string("SEED = ") + std::to_string(seed) + "\n" + kSoakLevel;
        Script(level.c_str());
        int pausedMidPass = 0;
        for (int frame = 0; frame < 5000; ++frame) {
            clock->m_frameTime = 0.02f;
            clock->m_total += BkInt64(0.02 * double(BkCounterFrequencyValue()));
            spy->Update();
            if (spy->GetWalkPhase() != 0)
                ++pausedMidPass;
            ASSERT_FALSE(spy->IsStopped()) << "seed " << seed << " frame " << frame;
            if (frame % 500 == 0) {
                // Script objects whose actors died are dropped from the pool of targets.
                Script("live[:] = [o for o in live if '__actor__' in vars(o) and repr(vars(o)['__actor__']) != '<dead actor>']\n");
            }
        }
        EXPECT_EQ(actortest::Count().visitedInactive, 0);
        if (run.budget)
            EXPECT_GT(pausedMidPass, 100) << "seed " << seed;
        else
            EXPECT_EQ(pausedMidPass, 0) << "seed " << seed;
        // The population stays large through the run.
        EXPECT_GT(spy->GetActiveActors().size(), 100u) << "seed " << seed;
        EXPECT_GT(std::stoi(Repr("stats['made']")), 200);
        EXPECT_GT(std::stoi(Repr("stats['removed']")), 10);
        EXPECT_GT(std::stoi(Repr("stats['hits']")), 1000);
        spy->Shutdown();
        EXPECT_EQ(actortest::Count().destroyed, actortest::Count().created) << "seed " << seed;
        EXPECT_TRUE(spy->GetActiveActors().empty());
    }
    actortest::Scene() = nullptr;
    BkRefCounted::Release(scene);
    kit::Terminate();
    clock->Reset();
}

}  // namespace
