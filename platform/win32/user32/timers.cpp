// Window timers: each (window, id) is one timer that delivers WM_TIMER through the event loop.
// Like the platform, a timer has at most one tick waiting: ticks that fall due while one waits
// are merged into it. A tick is never posted before it is due, and each one falls due a whole
// period after the one before was due, however late that one came: the schedule does not drift,
// and the ticks it missed are skipped, not queued. On the real clock a single-shot precise QTimer
// wakes the loop at each due time; on a virtual clock the test moves time on.
#include "timers.h"

#include "messages.h"
#include "window.h"

#include <ntsim/clock.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <list>
#include <memory>

namespace ntsim::user {
namespace {

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT period = 0;
    TIMERPROC proc = nullptr;
    uint64_t serial = 0;    // tells a timer from a later one with the same window and id
    uint64_t dueMs = 0;     // on the virtual clock
    std::chrono::steady_clock::time_point due; // on the real clock
    bool waiting = false;   // a tick is posted and not yet delivered
    std::unique_ptr<QTimer> qtTimer;
};

std::list<Timer> g_timers;
uint64_t g_nextSerial = 1;
UINT_PTR g_nextWindowlessId = 1;
bool g_virtual = false;
uint64_t g_virtualNowMs = 0;

Timer *Find(HWND hwnd, UINT_PTR id)
{
    for (Timer &timer : g_timers)
        if (timer.hwnd == hwnd && timer.id == id)
            return &timer;
    return nullptr;
}

Timer *FindSerial(uint64_t serial)
{
    for (Timer &timer : g_timers)
        if (timer.serial == serial)
            return &timer;
    return nullptr;
}

void Deliver(uint64_t serial)
{
    Timer *timer = FindSerial(serial);
    if (timer == nullptr) // killed while its tick waited
        return;
    timer->waiting = false;
    HWND hwnd = timer->hwnd;
    UINT_PTR id = timer->id;
    TIMERPROC proc = timer->proc;
    DWORD now = DWORD(g_virtual ? g_virtualNowMs
                                : uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch()).count()));
    if (proc)
        proc(hwnd, WM_TIMER, id, now);
    else
        SendMessageA(hwnd, WM_TIMER, id, 0);
}

void Tick(Timer &timer)
{
    if (timer.waiting)
        return;
    timer.waiting = true;
    const uint64_t serial = timer.serial;
    PostToQueue(timer.hwnd, WM_TIMER, timer.id, 0, true, [serial] { Deliver(serial); });
}

// Wakes the loop at the due time; Qt's precise timers have millisecond resolution and may wake
// a little before it, so the wait is rounded up and checked again when it ends.
void ArmRealTimer(Timer &timer)
{
    using namespace std::chrono;
    const auto left = timer.due - steady_clock::now();
    timer.qtTimer->start(std::max(ceil<milliseconds>(left), milliseconds(0)));
}

void RealTimerWoke(uint64_t serial)
{
    using namespace std::chrono;
    Timer *timer = FindSerial(serial);
    if (timer == nullptr)
        return;
    const auto now = steady_clock::now();
    if (now >= timer->due) {
        Tick(*timer);
        const auto period = milliseconds(timer->period);
        timer->due += period;
        if (timer->due <= now) // ticks missed while the loop was busy are not made up for
            timer->due += period * ((now - timer->due) / period + 1);
    }
    ArmRealTimer(*timer);
}

void StartRealTimer(Timer &timer)
{
    timer.qtTimer = std::make_unique<QTimer>();
    timer.qtTimer->setSingleShot(true);
    timer.qtTimer->setTimerType(Qt::PreciseTimer);
    const uint64_t serial = timer.serial;
    QObject::connect(timer.qtTimer.get(), &QTimer::timeout, [serial] { RealTimerWoke(serial); });
    timer.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(timer.period);
    ArmRealTimer(timer);
}

void Start(Timer &timer)
{
    timer.qtTimer.reset();
    if (g_virtual)
        timer.dueMs = g_virtualNowMs + timer.period;
    else
        StartRealTimer(timer);
}

} // namespace

void KillTimersOf(HWND hwnd)
{
    g_timers.remove_if([hwnd](const Timer &timer) { return timer.hwnd == hwnd; });
}

} // namespace ntsim::user

using namespace ntsim::user;

extern "C" UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
{
    if (hWnd != nullptr && FromHandle(hWnd) == nullptr)
        return 0;
    if (hWnd == nullptr && lpTimerFunc == nullptr)
        return 0;
    if (hWnd == nullptr)
        nIDEvent = g_nextWindowlessId++;
    Timer *timer = Find(hWnd, nIDEvent);
    if (timer == nullptr) {
        g_timers.emplace_back();
        timer = &g_timers.back();
        timer->hwnd = hWnd;
        timer->id = nIDEvent;
    }
    // Setting an existing timer again starts its period afresh.
    timer->serial = g_nextSerial++;
    timer->waiting = false;
    timer->period = std::max<UINT>(uElapse, USER_TIMER_MINIMUM);
    timer->proc = lpTimerFunc;
    Start(*timer);
    return hWnd == nullptr ? nIDEvent : std::max<UINT_PTR>(nIDEvent, 1);
}

extern "C" BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent)
{
    auto found = std::find_if(g_timers.begin(), g_timers.end(), [&](const Timer &timer) {
        return timer.hwnd == hWnd && timer.id == uIDEvent;
    });
    if (found == g_timers.end())
        return FALSE;
    g_timers.erase(found);
    return TRUE;
}

namespace ntsim {

VirtualClock::VirtualClock()
{
    g_virtual = true;
    g_virtualNowMs = 0;
    for (Timer &timer : g_timers)
        Start(timer);
}

VirtualClock::~VirtualClock()
{
    g_virtual = false;
    for (Timer &timer : g_timers)
        Start(timer);
}

uint64_t VirtualClock::NowMs() const
{
    return g_virtualNowMs;
}

void VirtualClock::Advance(uint32_t ms)
{
    const uint64_t target = g_virtualNowMs + ms;
    for (;;) {
        Timer *next = nullptr;
        for (Timer &timer : g_timers)
            if (timer.dueMs <= target && (next == nullptr || timer.dueMs < next->dueMs))
                next = &timer;
        if (next == nullptr)
            break;
        g_virtualNowMs = std::max(g_virtualNowMs, next->dueMs);
        next->dueMs += next->period;
        Tick(*next);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // A tick's handler may have moved the clock on further (a nested modal loop that waits for
    // the user): time never runs backwards.
    g_virtualNowMs = std::max(g_virtualNowMs, target);
    QCoreApplication::processEvents();
}

} // namespace ntsim
