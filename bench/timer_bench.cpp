// Window timers on the real clock: how long after its due time each tick reaches its handler,
// with the machine as busy as it is. A tick is never early (the tests hold that); its lateness
// is what the message loop and the machine add.
#include "table.h"

#include <windows.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT kPeriodMs = 20;
constexpr size_t kTicks = 150;

struct Run {
    Clock::time_point start;
    std::vector<double> latenessNs;
    QEventLoop *loop = nullptr;
};
Run *g_run = nullptr;

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
{
    const double since = std::chrono::duration<double, std::nano>(Clock::now() - g_run->start).count();
    const double period = kPeriodMs * 1e6;
    g_run->latenessNs.push_back(since - period * std::floor(since / period));
    if (g_run->latenessNs.size() == kTicks)
        g_run->loop->quit();
}

} // namespace

std::vector<TableRow> TimerRows()
{
    fprintf(stderr, "zarn_bench: %zu ticks of a %u ms window timer...\n", kTicks, kPeriodMs);
    static int argc = 1;
    static char name[] = "zarn_bench";
    static char *argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    Run run;
    QEventLoop loop;
    run.loop = &loop;
    g_run = &run;
    // The first window call loads the window layer's desktop part; its loading is a start-up
    // cost (the start-up rows show it), not a timer's lateness.
    KillTimer(nullptr, SetTimer(nullptr, 0, kPeriodMs, &Tick));
    run.start = Clock::now();
    UINT_PTR id = SetTimer(nullptr, 0, kPeriodMs, &Tick);
    loop.exec();
    KillTimer(nullptr, id);
    g_run = nullptr;
    std::sort(run.latenessNs.begin(), run.latenessNs.end());
    const double median = run.latenessNs[run.latenessNs.size() / 2];
    const double worst = run.latenessNs.back();
    return {
        {"window timer tick after its due time, median", Duration(median), "", std::nullopt, std::nullopt},
        {"window timer tick after its due time, worst of " + std::to_string(kTicks), Duration(worst), "",
         std::nullopt, std::nullopt},
    };
}
