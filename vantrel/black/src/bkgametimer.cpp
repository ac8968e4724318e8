#include "bkgametimer.h"

#include "bkcallbacks.h"
#include "bkcommand.h"
#include "bkconvert.h"
#include "bklink.h"

#include <cstdlib>
#include <new>

BK_LINK_HOOK(bkgametimer)

namespace {
BkGameTimer* g_gameTimer = nullptr;
bool g_gameTimerCreated = false;
// 1 while game time runs; toggleGameTime flips it.
BkInt32 g_gameTimeRunning = 1;

// Frame time of a clock that has not stepped yet.
}  // namespace

BkGameTimer::BkGameTimer() { Reset(); }

BkGameTimer::~BkGameTimer() = default;

BkGameTimer* BkGameTimer::Instance()
{
    if (!g_gameTimerCreated) {
        g_gameTimerCreated = true;
        g_gameTimer = new (std::nothrow) BkGameTimer();
        if (ExitCallbackList* exits = ExitCallbackList::Instance())
            exits->Add(&BkFreeGameTimer);
    }
    return g_gameTimer;
}

BkGameTimer* BkGameTimer::Get() { return g_gameTimer; }

void BkFreeGameTimer()
{
    delete g_gameTimer;
    g_gameTimer = nullptr;
}

void BkGameTimer::Reset()
{
    m_stopwatch.Reset();
    m_lastReading = m_stopwatch.GetElapsed();
    m_total = m_lastReading;
    m_lastDelay = BkSaturateToInt64(double(m_speed) * kBkInitialFrameSeconds * double(BkCounterFrequency));
    m_frameTime = float(kBkInitialFrameSeconds);
}

void BkGameTimer::Update()
{
    BkInt64 now = m_stopwatch.GetElapsed();
    BkInt64 delta = now - m_lastReading;
    m_lastReading = now;
    if (m_delayClipping) {
        // The factor is the single-precision 0.1, as the clock always used.
        BkInt64 limit = BkInt64(double(BkCounterFrequency) * double(0.1f));
        if (delta > limit)
            delta = limit;
    }
    if (m_videoMode)
        m_lastDelay = m_fixedStep;
    else
        m_lastDelay = BkSaturateToInt64(double(delta) * double(m_speed));
    // Wrapping add: absurd speeds give absurd time, never undefined arithmetic.
    m_total = BkInt64(uint64_t(m_total) + uint64_t(m_lastDelay));
    m_frameTime = float(double(m_lastDelay) / double(BkCounterFrequency));
}

BkInt32 BkGameTimer::SetDelayClipping(BkInt32 on)
{
    BkInt32 previous = m_delayClipping;
    m_delayClipping = on;
    return previous;
}

BK_COMMAND(CmdChangeGameSpeed, "changeGameSpeed",
           "changeGameSpeed {real} Change the speed of the game (1 is the default value)")
{
    if (args.Count() != 2)
        return 0;
    if (BkGameTimer* timer = BkGameTimer::Instance())
        timer->m_speed = float(std::atof(args[1].c_str()));
    return 1;
}

BK_COMMAND(CmdGameTimeSetVideoMode, "gametimesetvideomode",
           " {framerate} set the game timer in video mode and the wanted frame rate")
{
    if (args.Count() != 2)
        return 0;
    double rate = std::atof(args[1].c_str());
    // A rate of 0 or below (or no number) would give an infinite or negative step.
    if (!(rate > 0.0))
        return 0;
    if (BkGameTimer* timer = BkGameTimer::Instance()) {
        timer->m_videoMode = 1;
        timer->m_fixedStep = BkSaturateToInt64((1.0 / rate) * double(timer->m_speed) * double(BkCounterFrequency));
    }
    return 1;
}

BK_COMMAND(CmdGameTimeResetVideoMode, "gametimeresetvideomode", " set the game timer in real time mode")
{
    if (BkGameTimer* timer = BkGameTimer::Instance())
        timer->m_videoMode = 0;
    return 1;
}

BK_COMMAND(CmdToggleGameTime, "toggleGameTime", "Stop/Restart the game time")
{
    if (BkGameTimer* timer = BkGameTimer::Instance()) {
        if (g_gameTimeRunning)
            timer->m_stopwatch.Stop();
        else
            timer->m_stopwatch.Start();
    }
    g_gameTimeRunning = !g_gameTimeRunning;
    return 1;
}

BK_COMMAND(CmdToggleMaxFrameDelayClippingStatus, "toggleMaxFrameDelayClippingStatus",
           "Toggle the clipping of the last frame delay")
{
    if (BkGameTimer* timer = BkGameTimer::Instance())
        timer->m_delayClipping = !timer->m_delayClipping;
    return 1;
}
