/*
 * Drives the kit through its life cycle (Init, AttachPlugin, Open, SetVideoMode, Start, then back
 * down through Stop and Terminate) and checks which calls are refused in the wrong state. The
 * engine state, step failures, device hooks, video modes and memory functions are shared by the
 * whole process, so one test's settings could leak into the next. The fixture therefore clears
 * most of them around each test, while the memory functions are restored by the test that replaces
 * them.
 */
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/plugin.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kit;

namespace {
// The life cycle itself is under test here, so no fixture starts the kit.
class KitEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        Terminate();
        ClearStepFailures();
        SetErrorHandler(nullptr);
    }
    void TearDown() override
    {
        Terminate();
        ClearStepFailures();
        SetDeviceHooks(DeviceHooks{});
        SetVideoModes(nullptr, 0);
    }
};

int g_allocs;
void* CountingAlloc(size_t n)
{
    ++g_allocs;
    return std::malloc(n);
}
}  // namespace

TEST_F(KitEngine, LifeCycleStepsInOrder)
{
    EXPECT_EQ(State(), EngineState::Terminated);
    EXPECT_FALSE(Open(nullptr));  // not initialised
    EXPECT_FALSE(AttachPlugin(PluginSet::World));
    ASSERT_TRUE(Init(nullptr, 0));
    EXPECT_FALSE(Init(nullptr, 0));  // twice
    EXPECT_TRUE(UsesFreeLists());
    EXPECT_TRUE(AttachPlugin(PluginSet::World));
    EXPECT_TRUE(AttachPlugin(PluginSet::Collision));
    EXPECT_TRUE(IsPluginAttached(PluginSet::World));
    EXPECT_FALSE(Start());  // not open
    ASSERT_TRUE(Open(nullptr));
    EXPECT_FALSE(AttachPlugin(PluginSet::Pvs));  // too late
    ASSERT_TRUE(Start());
    EXPECT_EQ(State(), EngineState::Started);
    Stop();
    EXPECT_EQ(State(), EngineState::Opened);
    Terminate();  // closes on the way
    EXPECT_EQ(State(), EngineState::Terminated);
    // Terminate also forgets the attached sets, so a new Init starts without them.
    EXPECT_FALSE(IsPluginAttached(PluginSet::World));
    ASSERT_TRUE(Init(nullptr, InitNoFreeLists));
    EXPECT_FALSE(UsesFreeLists());
}

TEST_F(KitEngine, EachStepCanBeMadeToFail)
{
    struct Case {
        Step step;
        int failsAt;  // 0 init, 1 attach, 2 open, 3 video mode, 4 start
    } cases[] = {{Step::Init, 0}, {Step::AttachPvs, 1}, {Step::Open, 2}, {Step::SetVideoMode, 3}, {Step::Start, 4}};
    VideoMode mode{800, 600, 32, 0};
    // Set once, before the loop: the list has to outlive each Terminate, or SetVideoMode(0) would
    // fail in the last pass, where step 3 must succeed.
    SetVideoModes(&mode, 1);
    for (const Case& c : cases) {
        // The previous pass ends with a successful Init, and a second Init would be refused.
        Terminate();
        ClearStepFailures();
        SetStepFailure(c.step, true);
        bool ok[5];
        ok[0] = Init(nullptr, 0);
        // Pvs comes last, so its forced failure is reached only after the other two have attached.
        ok[1] = AttachPlugin(PluginSet::World) && AttachPlugin(PluginSet::Collision) && AttachPlugin(PluginSet::Pvs);
        ok[2] = Open(nullptr);
        ok[3] = SetVideoMode(0);
        ok[4] = Start();
        EXPECT_FALSE(ok[c.failsAt]) << int(c.step);
        // Only steps before the failing one are checked: for Step::Open, at 2, those are ok[0] and
        // ok[1].
        for (int i = 0; i < c.failsAt; ++i)
            EXPECT_TRUE(ok[i]) << int(c.step) << " step " << i;
        // Whatever failed, terminating leaves the kit restartable.
        Terminate();
        SetStepFailure(c.step, false);
        EXPECT_TRUE(Init(nullptr, 0));
    }
}

TEST_F(KitEngine, VideoModesKeepTheirIndexOrder)
{
    VideoMode modes[] = {{640, 480, 16, 0}, {800, 600, 32, VideoModeFullScreen | VideoModeFsaa1}, {0, 0, 32, 0}};
    SetVideoModes(modes, 3);
    ASSERT_EQ(VideoModeCount(), 3);
    VideoMode m;
    ASSERT_TRUE(GetVideoModeInfo(1, &m));
    EXPECT_EQ(m.width, 800);
    EXPECT_EQ(m.flags, 0x11u);
    EXPECT_FALSE(GetVideoModeInfo(3, &m));
    ASSERT_TRUE(Init(nullptr, 0));
    EXPECT_FALSE(SetVideoMode(1));  // not open yet
    // Static, so that the lambda can write it without a capture.
    static int deviceMode = -1;
    DeviceHooks hooks;
    hooks.setVideoMode = [](int i) {
        deviceMode = i;
        return i != 2;  // the device refuses mode 2
    };
    hooks.textureMemory = [] { return 1 << 20; };
    SetDeviceHooks(hooks);
    ASSERT_TRUE(Open(nullptr));
    EXPECT_EQ(CurrentVideoMode(), -1);
    EXPECT_TRUE(SetVideoMode(1));
    EXPECT_EQ(deviceMode, 1);
    EXPECT_FALSE(SetVideoMode(2));
    // The device's refusal of mode 2 leaves the earlier choice in force.
    EXPECT_EQ(CurrentVideoMode(), 1);
    // The hook would accept 7, so this refusal has to come from the kit, which has only modes 0 to
    // 2.
    EXPECT_FALSE(SetVideoMode(7));
    EXPECT_EQ(TextureMemorySize(), 1 << 20);
    SetResourceArenaSize(0x300000);
    EXPECT_EQ(ResourceArenaSize(), 0x300000u);
}

TEST_F(KitEngine, ObjectsAreAllocatedThroughTheGivenMemoryFunctions)
{
    MemoryFunctions mem;
    mem.alloc = CountingAlloc;
    mem.free = std::free;
    ASSERT_TRUE(Init(&mem, 0));
    // Reset after Init, so that only the frame's allocations count.
    g_allocs = 0;
    Frame* f = Frame::Create();
    EXPECT_GE(g_allocs, 1);
    f->Destroy();
    // Calloc and realloc without their own functions.
    void* p = Calloc(4, 4);
    ASSERT_NE(p, nullptr);
    // Index 3 is the last of the 16 bytes' four words; malloc alone would not promise zero.
    EXPECT_EQ(static_cast<uint32_t*>(p)[3], 0u);
    Free(p);
    EXPECT_EQ(Realloc(nullptr, 4), nullptr);
    Terminate();
    // Put the C library's functions back for the other tests.
    MemoryFunctions plain;
    plain.alloc = std::malloc;
    plain.free = std::free;
    plain.realloc = std::realloc;
    plain.calloc = std::calloc;
    ASSERT_TRUE(Init(&plain, 0));
}

TEST_F(KitEngine, ObjectsAliveAtTerminateKeepTheirPlugins)
{
    ASSERT_TRUE(Init(nullptr, 0));
    ASSERT_GE(RegisterPlugin(ObjectKind::Frame, 4, 0x42, nullptr, nullptr, nullptr), 0);
    Frame* f = Frame::Create();
    Terminate();
    EXPECT_EQ(PluginRegistrationCount(ObjectKind::Frame), 1);
    f->Destroy();  // still destroyed with its block
    EXPECT_EQ(LiveObjectCount(ObjectKind::Frame), 0);
    // The registration goes only with a Terminate that finds no live frame, hence this second
    // round.
    ASSERT_TRUE(Init(nullptr, 0));
    Terminate();
    EXPECT_EQ(PluginRegistrationCount(ObjectKind::Frame), 0);
}
