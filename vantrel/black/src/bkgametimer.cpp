#include "bkgametimer.h"

#include "bkcallbacks.h"
#include "bkcommand.h"
#include "bkconvert.h"
#include "bklink.h"
#include "bknumberargument.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <new>

BK_LINK_HOOK(bkgametimer)

namespace {
BkGameTimer* g_gameTimer = nullptr;
bool g_gameTimerCreated = false;
// 1 while game time runs; toggleGameTime flips it.
BkInt32 g_gameTimeRunning = 1;

// The real delay of a clipped frame, in counter ticks: 0.1 s, the factor
// being the single-precision value 0.1, as the clock always used.
double ClippedFrameTicks() { return double(BkCounterFrequency) * double(0.1f); }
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
        const BkInt64 limit = BkInt64(ClippedFrameTicks());
        if (delta > limit)
            delta = limit;
    }
    if (m_videoMode)
        m_lastDelay = m_fixedStep;
    else
        m_lastDelay = BkSaturateToInt64(double(delta) * double(m_speed));
    // At the ends of the tick range game time stops rather than wrap round
    // to the other end.
    m_total = BkSaturatingAdd(m_total, m_lastDelay);
    m_frameTime = float(double(m_lastDelay) / double(BkCounterFrequency));
}

BkInt32 BkGameTimer::SetDelayClipping(BkInt32 on)
{
    BkInt32 previous = m_delayClipping;
    m_delayClipping = on;
    return previous;
}

namespace {

// The largest speed (either way) whose step of a clipped frame fits the tick
// type, as a float.
float MostSpeed()
{
    const double most = 9223372036854775807.0 / std::max(ClippedFrameTicks(), 1.0);
    return float(std::min(most, double(FLT_MAX)));
}

}  // namespace

BK_COMMAND(CmdChangeGameSpeed, "changeGameSpeed",
           "changeGameSpeed {real} Change the speed of the game (1 is the default value)")
{
    if (args.Count() != 2)
        return 0;
    BkGameTimer* timer = BkGameTimer::Instance();
    // A finite number whose step fits the ticks, or the speed stays; 0
    // freezes game time, a negative speed runs it backwards.
    float speed = 0.0f;
    if (!BkReadFloatArgument(args, 1, -MostSpeed(), MostSpeed(), &speed))
        return 0;
    if (timer)
        timer->m_speed = speed;
    return 1;
}

BK_COMMAND(CmdGameTimeSetVideoMode, "gametimesetvideomode",
           " {framerate} set the game timer in video mode and the wanted frame rate")
{
    if (args.Count() != 2)
        return 0;
    BkGameTimer* timer = BkGameTimer::Instance();
    // A rate whose step holds at least one tick and fits the ticks at the
    // current speed (or 1, whichever is larger), or nothing changes: a rate
    // of 0 or below would give an infinite or negative step.
    const double frequency = double(std::max<BkInt64>(BkCounterFrequency, 1));
    const double speed = timer ? std::max(std::fabs(double(timer->m_speed)), 1.0) : 1.0;
    const float least = float(speed * frequency / 9223372036854775807.0);
    float rate = 0.0f;
    if (!BkReadFloatArgument(args, 1, std::max(least, FLT_MIN), float(frequency), &rate))
        return 0;
    if (timer) {
        timer->m_videoMode = 1;
        timer->m_fixedStep = BkSaturateToInt64((1.0 / double(rate)) * double(timer->m_speed) * frequency);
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
