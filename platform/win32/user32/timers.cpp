// Window timers: each (window, id) is one timer that delivers WM_TIMER through the event loop.
// Like the platform, a timer has at most one tick waiting: ticks that fall due while one waits
// are merged into it. A tick is never posted before it is due, and each one falls due a whole
// period after the one before was due, however late that one came: the schedule does not drift,
// and the ticks it missed are skipped, not queued. Each due time is an alarm of the machine's
// clock, which posts the tick from wherever it fires; on a virtual clock the tick is work of the
// advance until its handler has run.
#include "timers.h"

#include "messages.h"
#include "window.h"

#include <ntsim/clock.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>

namespace ntsim::user {
namespace {

// What the clock's alarm shares with the timer: the alarm may fire on another thread while the
// window layer kills or sets the timer again.
struct Schedule {
    std::mutex lock;
    UINT period = 0;
    clock::Time due = 0;
    clock::AlarmId alarm = 0;
    bool killed = false;
    std::atomic<bool> waiting{false}; // a tick is posted and not yet delivered
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    TIMERPROC proc = nullptr;
    uint64_t serial = 0; // tells a timer from a later one with the same window and id
    std::shared_ptr<Schedule> schedule;
};

std::list<Timer> g_timers;
uint64_t g_nextSerial = 1;
UINT_PTR g_nextWindowlessId = 1;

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
    timer->schedule->waiting = false;
    HWND hwnd = timer->hwnd;
    UINT_PTR id = timer->id;
    TIMERPROC proc = timer->proc;
    const DWORD now = DWORD(clock::Now() / clock::kMillisecond);
    if (proc)
        proc(hwnd, WM_TIMER, id, now);
    else
        SendMessageA(hwnd, WM_TIMER, id, 0);
}

void Arm(const std::shared_ptr<Schedule> &schedule, HWND hwnd, UINT_PTR id, uint64_t serial);

// The alarm of a due time: the next one is set before the tick is posted, so that an advance sees
// it while the tick's handler runs.
void Fired(const std::shared_ptr<Schedule> &schedule, HWND hwnd, UINT_PTR id, uint64_t serial)
{
    {
        std::lock_guard guard(schedule->lock);
        if (schedule->killed)
            return;
        const clock::Time now = clock::Now();
        const clock::Time period = clock::Time(schedule->period) * clock::kMillisecond;
        schedule->due += period;
        if (schedule->due <= now) // ticks missed while the loop was busy are not made up for
            schedule->due += period * ((now - schedule->due) / period + 1);
        Arm(schedule, hwnd, id, serial);
    }
    if (schedule->waiting.exchange(true))
        return;
    PostToQueue(hwnd, WM_TIMER, id, 0, true, [serial] { Deliver(serial); });
}

// Called with the schedule's lock held.
void Arm(const std::shared_ptr<Schedule> &schedule, HWND hwnd, UINT_PTR id, uint64_t serial)
{
    schedule->alarm = clock::SetAlarm(schedule->due, [schedule, hwnd, id, serial] { Fired(schedule, hwnd, id, serial); });
}

void Stop(Timer &timer)
{
    if (!timer.schedule)
        return;
    clock::AlarmId alarm;
    {
        std::lock_guard guard(timer.schedule->lock);
        timer.schedule->killed = true;
        alarm = timer.schedule->alarm;
    }
    clock::CancelAlarm(alarm);
    timer.schedule.reset();
}

void Start(Timer &timer, UINT period)
{
    PrepareQueue(); // the alarm posts from the clock's thread
    Stop(timer);
    timer.schedule = std::make_shared<Schedule>();
    std::lock_guard guard(timer.schedule->lock);
    timer.schedule->period = period;
    timer.schedule->due = clock::Now() + clock::Time(period) * clock::kMillisecond;
    Arm(timer.schedule, timer.hwnd, timer.id, timer.serial);
}

} // namespace

void KillTimersOf(HWND hwnd)
{
    g_timers.remove_if([hwnd](Timer &timer) {
        if (timer.hwnd != hwnd)
            return false;
        Stop(timer);
        return true;
    });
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
    timer->proc = lpTimerFunc;
    Start(*timer, std::max<UINT>(uElapse, USER_TIMER_MINIMUM));
    return hWnd == nullptr ? nIDEvent : std::max<UINT_PTR>(nIDEvent, 1);
}

extern "C" BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent)
{
    auto found = std::find_if(g_timers.begin(), g_timers.end(), [&](const Timer &timer) {
        return timer.hwnd == hWnd && timer.id == uIDEvent;
    });
    if (found == g_timers.end())
        return FALSE;
    Stop(*found);
    g_timers.erase(found);
    return TRUE;
}
