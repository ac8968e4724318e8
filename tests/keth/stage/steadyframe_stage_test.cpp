// A steady frame of the first level allocates nothing: with the game clock
// held (every frame draws the same moment), the program's frames (the
// scheduler and the hero's and camera's states, the level script's calls,
// the animation's events, the HUD's texts, gauges and sprites, the effects)
// take no memory from the engine's allocator once the moment has settled.
// The frames' allocations are counted by sending them to the world pool for
// the while (its counters count every allocation it serves); the rest of the
// program is left on the heap.
#include "stagenodes.h"
#include "stagerunner.h"

#include "bkcommand.h"
#include "bkgametimer.h"
#include "bkmemory.h"
#include "bkmemorymanager.h"

#include "gl/headless.h"
#include "kit/device.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using stagetest::Console;
using stagetest::StageRunner;

int WorldPoolAllocations() { return BkWorldPool().NormalMallocs() + BkWorldPool().SmallMallocs(); }

// The engine allocations of `frames` program frames of `seconds` each (the
// runner's own bookkeeping and output capture left out).
int FrameAllocations(int frames, double seconds)
{
    auto* headless = dynamic_cast<gl::HeadlessDevice*>(kit::Device());
    // The headless device's draw log copies every draw (the tests' record,
    // which the OpenGL device keeps none of): off for the while.
    if (headless)
        headless->SetLogging(false);
    const int before = WorldPoolAllocations();
    BkPushAllocator(1);
    for (int i = 0; i < frames; ++i) {
        host::AdvanceManualCounter(BkInt64(seconds * double(StageRunner::Frequency()) + 0.5));
        KeFrontend::Get()->Update();
        KeApplication::EndFrame();
    }
    BkPopAllocator();
    const int made = WorldPoolAllocations() - before;
    if (headless)
        headless->SetLogging(true);
    return made;
}

struct Case {
    const char* name;
    int rate;
    bool blasts;
};

class StageSteadyFrame : public testing::TestWithParam<Case> {};

TEST_P(StageSteadyFrame, AHeldMomentTakesNoMemory)
{
    const Case& c = GetParam();
    const double frame = 1.0 / double(c.rate);
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.CameraBehindHero();
    ASSERT_TRUE(runner.Step(3 * c.rate, frame));
    if (c.blasts) {
        // Two explosions beside the hero and shots in the air: their parts,
        // the pools' particles, the flash over the screen.
        Console("sfxexplosion");
        Console("sfxexplosion2");
        ASSERT_TRUE(runner.Step(int(0.3 * c.rate), frame));
        for (int i = 0; i < 5; ++i)
            Console("tirprojactor");
        ASSERT_TRUE(runner.Step(1, frame));
    }
    // The patrols stand still: with the clock held their walks make no way,
    // and each walk given up starts a new skill (new animation channels),
    // which is an event, not the steady frame measured here.
    for (const char* line : {"spy scenaric.RemoveActorFromUpdating(walker)",
                             "spy scenaric.RemoveActorFromUpdating(guard)"}) {
        const std::string out = Console(line);
        EXPECT_EQ(out.find("Error"), std::string::npos) << line << ": " << out;
    }
    BkGameTimer* clock = BkGameTimer::Get();
    clock->m_speed = 0.0f;
    // The moment settles: buffers take their sizes.
    ASSERT_TRUE(runner.Step(10, frame));
    EXPECT_EQ(FrameAllocations(30, frame), 0) << c.name;
    clock->m_speed = 1.0f;
    runner.Leave();
}

INSTANTIATE_TEST_SUITE_P(Rates, StageSteadyFrame,
                         testing::Values(Case{"quiet30", 30, false}, Case{"quiet60", 60, false},
                                         Case{"quiet25", 25, false}, Case{"blasts30", 30, true},
                                         Case{"blasts60", 60, true}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
