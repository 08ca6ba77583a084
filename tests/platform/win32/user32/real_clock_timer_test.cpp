// Window timers on the real clock, with short periods: a tick never comes before it is due, and
// the ticks keep to the schedule that SetTimer set, even when each handler takes its time. How
// late they come on a busy machine is measured by the benchmarks, not here.
#include <windows.h>

#include <ntsim/window_test.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

struct Ticks {
    Clock::time_point start;
    std::vector<Clock::time_point> at;
    std::chrono::milliseconds busy{0};
    std::chrono::milliseconds firstBusy{0}; // the first handler's, when it blocks for longer
    size_t wanted = 0;
    QEventLoop *loop = nullptr;
};
Ticks *g_ticks = nullptr;

void CALLBACK Record(HWND, UINT, UINT_PTR, DWORD)
{
    g_ticks->at.push_back(Clock::now());
    // A handler that takes part of the period; the first may block the loop for longer.
    std::this_thread::sleep_for(g_ticks->at.size() == 1 ? std::max(g_ticks->busy, g_ticks->firstBusy) : g_ticks->busy);
    if (g_ticks->at.size() == g_ticks->wanted)
        g_ticks->loop->quit();
}

// Runs a windowless timer of `periodMs` until `count` ticks have come.
Ticks RunTimer(UINT periodMs, size_t count, std::chrono::milliseconds busy,
               std::chrono::milliseconds firstBusy = std::chrono::milliseconds(0))
{
    ntsim::test::Desktop();
    Ticks ticks;
    ticks.busy = busy;
    ticks.firstBusy = firstBusy;
    ticks.wanted = count;
    QEventLoop loop;
    ticks.loop = &loop;
    g_ticks = &ticks;
    ticks.start = Clock::now();
    UINT_PTR id = SetTimer(nullptr, 0, periodMs, &Record);
    EXPECT_NE(id, 0u);
    loop.exec();
    KillTimer(nullptr, id);
    g_ticks = nullptr;
    return ticks;
}

// How long after the latest due time (a whole number of periods after the start) a tick came.
double Phase(const Ticks &ticks, Clock::time_point at, UINT periodMs)
{
    const double since = Milliseconds(at - ticks.start).count();
    return since - periodMs * std::floor(since / periodMs);
}

TEST(RealClockTimers, NoTickComesBeforeItsPeriodHasPassed)
{
    // Periods that coarse timers would move onto rounder boundaries, earlier or later.
    for (UINT period : {55u, 230u, 550u}) {
        SCOPED_TRACE(period);
        Ticks ticks = RunTimer(period, 6, std::chrono::milliseconds(0));
        ASSERT_EQ(ticks.at.size(), 6u);
        for (size_t k = 0; k < ticks.at.size(); ++k)
            EXPECT_GE(Milliseconds(ticks.at[k] - ticks.start).count(), double(period) * double(k + 1))
                << "tick " << k + 1 << " came early";
    }
}

TEST(RealClockTimers, TicksKeepToTheirScheduleWhileHandlersTakeTheirTime)
{
    // Each handler takes 40 % of the period. Ticks scheduled from the end of the last handler
    // would slip by that much each time and spread over the whole period; on schedule they come
    // soon after a whole number of periods. The period is long beside what a busy machine adds
    // to each tick's lateness (a median of 13 ms was seen at a load of 60 on 15 cores).
    const UINT period = 200;
    Ticks ticks = RunTimer(period, 12, std::chrono::milliseconds(80));
    ASSERT_EQ(ticks.at.size(), 12u);
    std::vector<double> phases;
    for (Clock::time_point at : ticks.at)
        phases.push_back(Phase(ticks, at, period));
    std::sort(phases.begin(), phases.end());
    EXPECT_LT(phases[phases.size() / 2], period / 4.0) << "median lateness after the due time, ms";
    for (size_t k = 0; k < ticks.at.size(); ++k)
        EXPECT_GE(Milliseconds(ticks.at[k] - ticks.start).count(), double(period) * double(k + 1));
}

TEST(RealClockTimers, AfterAHandlerThatBlockedAcrossADueTimeTheTicksComeOnTheSchedule)
{
    // The first handler blocks the loop for two and a half periods: the tick due in between comes
    // late, when the loop is free, and the ones after it come on the period's boundaries again,
    // not a period after the late one (half a period off the schedule).
    const UINT period = 200;
    Ticks ticks = RunTimer(period, 8, std::chrono::milliseconds(0), std::chrono::milliseconds(500));
    ASSERT_EQ(ticks.at.size(), 8u);
    EXPECT_GE(Milliseconds(ticks.at[1] - ticks.at[0]).count(), 500.0) << "the late tick came while the loop was blocked";
    std::vector<double> phases;
    for (size_t k = 2; k < ticks.at.size(); ++k)
        phases.push_back(Phase(ticks, ticks.at[k], period));
    std::sort(phases.begin(), phases.end());
    EXPECT_LT(phases[phases.size() / 2], period / 4.0) << "median lateness after the due time, ms";
}

} // namespace
