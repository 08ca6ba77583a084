// The machine's clock of this process. Its state is the process's (ntsim/process.h), never
// destroyed: threads that end after main (and their owed work) and exit handlers may still ask
// it the time.
#include <ntsim/clock.h>
#include <ntsim/process.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ntsim::clock {
namespace {

Time MonotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return Time(now.tv_sec) * 1'000'000'000 + Time(now.tv_nsec);
}

// steady_clock is CLOCK_MONOTONIC here: a real due time is a point on it.
std::chrono::steady_clock::time_point RealPoint(Time origin, Time due)
{
    const Time point = due > kNever - origin ? kNever / 2 : origin + due;
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(point));
}

struct State {
    std::mutex lock;
    // Work ended or began while an advance waits, an alarm stopped firing, a round ended.
    std::condition_variable changed;
    // The real clock's thread: an alarm was set or the kind changed.
    std::condition_variable realWake;

    std::atomic<Kind> kind{Kind::Real};
    std::atomic<Time> virtualNow{0};
    std::atomic<Time> origin{MonotonicNow()};
    bool following = false;

    std::map<std::pair<Time, AlarmId>, std::function<void()>> alarms;
    std::unordered_map<AlarmId, Time> dueOf;
    AlarmId nextAlarm = 1;
    AlarmId firing = 0;
    std::thread::id firingThread;
    bool realThreadStarted = false;

    std::atomic<int64_t> work{0};
    std::atomic<int> advanceWaits{0}; // advances waiting for work to end (nested ones too)

    std::vector<Follower *> followers;
    std::unordered_map<Follower *, Time> followerDue;
    Follower *inRound = nullptr;

    std::function<void()> pump;
    std::thread::id pumpThread;

    // One advance at a time; a handler may advance from inside the advance that runs it.
    std::recursive_mutex advancing;
};

// A fork copies the forking thread alone: the child finds the clock's lock free, and its alarms
// on real time need a thread of its own to fire them.
void StartRealThreadLocked(State &state);
State &TheState();

constexpr process::Hooks kHooks{
    .prepareFork = [] { TheState().lock.lock(); },
    .parentAfterFork = [] { TheState().lock.unlock(); },
    .childAfterFork =
        [] {
            State &state = TheState();
            state.realThreadStarted = false;
            if (!state.alarms.empty())
                StartRealThreadLocked(state);
            state.lock.unlock();
        },
};

State &TheState()
{
    static State &state = process::Enter<State>(process::Room::Clock, kHooks);
    return state;
}

// The real clock counts from the library's load, which is the process's start.
[[maybe_unused]] const bool g_started = (TheState(), true);

void (*g_joinHost)() = nullptr;
std::atomic<bool> g_chosen{false};
std::mutex g_choosing;

// The kind is chosen once, at the first use: a host's, else NTSIM_CLOCK's. A switch by hand
// (UseVirtual, UseReal) is a choice too, and keeps the host and the setting out.
void Choose()
{
    if (g_chosen.load(std::memory_order_acquire))
        return;
    std::lock_guard choosing(g_choosing);
    if (g_chosen.load(std::memory_order_relaxed))
        return;
    if (g_joinHost != nullptr)
        g_joinHost();
    State &state = TheState();
    {
        std::lock_guard guard(state.lock);
        const char *setting = getenv("NTSIM_CLOCK");
        if (!state.following && setting != nullptr && strcmp(setting, "virtual") == 0) {
            state.kind = Kind::Virtual;
            state.virtualNow = 0;
        }
    }
    g_chosen.store(true, std::memory_order_release);
}

// A thread woken by its alarm owes the work that the alarm began until it waits again or ends.
struct OwedWork {
    int64_t owed = 0;
    void Pay()
    {
        for (; owed > 0; --owed)
            WorkEnds();
    }
    ~OwedWork() { Pay(); }
};
thread_local OwedWork t_owed;
thread_local int64_t t_inHand = 0;

Time NowLocked(const State &state)
{
    if (state.kind.load(std::memory_order_relaxed) == Kind::Virtual)
        return state.virtualNow.load(std::memory_order_acquire);
    return MonotonicNow() - state.origin.load(std::memory_order_relaxed);
}

// Fires the earliest alarm; the caller holds `guard`, which is released while it fires.
void FireFirst(State &state, std::unique_lock<std::mutex> &guard)
{
    auto first = state.alarms.begin();
    const AlarmId id = first->first.second;
    std::function<void()> fire = std::move(first->second);
    state.alarms.erase(first);
    state.dueOf.erase(id);
    state.firing = id;
    state.firingThread = std::this_thread::get_id();
    guard.unlock();
    fire();
    guard.lock();
    state.firing = 0;
    state.changed.notify_all();
}

void RealClockThread()
{
    State &state = TheState();
    std::unique_lock guard(state.lock);
    for (;;) {
        if (state.kind == Kind::Virtual || state.alarms.empty()) {
            state.realWake.wait(guard);
            continue;
        }
        const Time due = state.alarms.begin()->first.first;
        if (NowLocked(state) >= due)
            FireFirst(state, guard);
        else
            state.realWake.wait_until(guard, RealPoint(state.origin, due));
    }
}

void StartRealThreadLocked(State &state)
{
    if (state.realThreadStarted || state.kind == Kind::Virtual)
        return;
    state.realThreadStarted = true;
    std::thread(RealClockThread).detach();
}

// Rebases every alarm from the clock as it was to the clock as it is: each keeps what was left.
void Rebase(State &state, Time before, Time after)
{
    std::map<std::pair<Time, AlarmId>, std::function<void()>> moved;
    for (auto &[key, fire] : state.alarms) {
        const Time left = key.first > before ? key.first - before : 0;
        const Time due = left > kNever - after ? kNever : after + left;
        moved.emplace(std::pair(due, key.second), std::move(fire));
        state.dueOf[key.second] = due;
    }
    state.alarms.swap(moved);
}

void SwitchTo(Kind kind)
{
    std::lock_guard choosing(g_choosing);
    g_chosen.store(true, std::memory_order_release);
    State &state = TheState();
    std::lock_guard guard(state.lock);
    const Time before = NowLocked(state);
    state.following = false;
    if (kind == Kind::Virtual) {
        state.virtualNow = 0;
        state.kind = Kind::Virtual;
    } else {
        state.kind = Kind::Real;
        state.origin = MonotonicNow();
    }
    Rebase(state, before, NowLocked(state));
    if (!state.alarms.empty())
        StartRealThreadLocked(state);
    state.realWake.notify_all();
}

Time LocalNextDueLocked(const State &state)
{
    return state.alarms.empty() ? kNever : state.alarms.begin()->first.first;
}

// Waits until no work is left but this thread's own; on the pump's thread, runs the pump meanwhile.
void AwaitIdle(State &state, std::unique_lock<std::mutex> &guard)
{
    const bool pumps = state.pump && state.pumpThread == std::this_thread::get_id();
    const int64_t own = t_inHand + t_owed.owed;
    ++state.advanceWaits;
    for (;;) {
        if (pumps) {
            guard.unlock();
            state.pump();
            guard.lock();
        }
        if (state.work.load() <= own)
            break;
        state.changed.wait(guard);
    }
    --state.advanceWaits;
}

// Makes the virtual time `t` and lets everything of this process due by then run to its end.
void SettleHere(State &state, Time t)
{
    std::unique_lock guard(state.lock);
    if (t > state.virtualNow.load())
        state.virtualNow.store(t, std::memory_order_release);
    // One alarm at a time, each run to its end before the next: what falls due at the same time
    // happens in the order it was set, never side by side.
    AwaitIdle(state, guard);
    while (!state.alarms.empty() && state.alarms.begin()->first.first <= t) {
        FireFirst(state, guard);
        AwaitIdle(state, guard);
    }
}

// Once a follower was late, the others still hear the time: each is given this long to settle.
constexpr Time kLateGrace = 1'000'000'000;

// How a round waits for the followers: at most `patience` of real time; one still busy with an
// earlier round is waited for, or (not `waitIfBusy`) left out; those late go in `late`.
struct RoundLimit {
    Time patience = kNever;
    bool waitIfBusy = true;
    std::vector<Follower *> *late = nullptr;
};

// Settles this process and every follower at `t`; gives the earliest due time of them all.
Time SettleAll(State &state, Time t, const RoundLimit &limit = {})
{
    SettleHere(state, t);
    std::vector<Follower *> followers;
    {
        std::lock_guard guard(state.lock);
        followers = state.followers;
    }
    const auto deadline = [](Time patience) {
        const Time now = MonotonicNow();
        return patience > kNever - now ? kNever : now + patience;
    };
    Time giveUp = limit.patience == kNever ? kNever : deadline(limit.patience);
    bool graced = false;
    for (Follower *follower : followers) {
        {
            std::lock_guard guard(state.lock);
            if (std::find(state.followers.begin(), state.followers.end(), follower) == state.followers.end())
                continue;
            state.inRound = follower;
        }
        const std::optional<Time> due = follower->Round(t, giveUp, limit.waitIfBusy);
        std::lock_guard guard(state.lock);
        state.inRound = nullptr;
        if (std::find(state.followers.begin(), state.followers.end(), follower) != state.followers.end()) {
            if (due)
                state.followerDue[follower] = *due;
            else if (limit.late != nullptr)
                limit.late->push_back(follower);
        }
        if (!due && !graced && giveUp != kNever) {
            giveUp = std::max(giveUp, deadline(std::min(limit.patience, kLateGrace)));
            graced = true;
        }
        state.changed.notify_all();
    }
    // A follower's request may have set something off here.
    SettleHere(state, t);
    std::lock_guard guard(state.lock);
    Time next = LocalNextDueLocked(state);
    for (const auto &[follower, due] : state.followerDue)
        next = std::min(next, due);
    return next;
}

bool Steerable(const State &state)
{
    return state.kind == Kind::Virtual && !state.following;
}

// Moves the clock from due time to due time up to `until`; a finite `until` is reached unless a
// follower is late (`late`) or `stop` says so.
Time RunTo(Time until, const std::function<bool()> &stop, Time patience = kNever,
           std::vector<Follower *> *late = nullptr)
{
    Choose();
    State &state = TheState();
    std::lock_guard advancing(state.advancing);
    {
        std::lock_guard guard(state.lock);
        if (!Steerable(state))
            return NowLocked(state);
    }
    const RoundLimit limit{patience, true, late};
    const auto stopped = [&] { return (late != nullptr && !late->empty()) || (stop && stop()); };
    // A handler's nested advance may have moved the clock on meanwhile: time never runs back.
    Time next = SettleAll(state, state.virtualNow.load(), limit);
    while (next != kNever && next <= until && !stopped())
        next = SettleAll(state, std::max(next, state.virtualNow.load()), limit);
    if (until != kNever && state.virtualNow.load() < until && !stopped())
        SettleAll(state, until, limit);
    return state.virtualNow.load();
}

} // namespace

Kind CurrentKind()
{
    Choose();
    return TheState().kind.load(std::memory_order_relaxed);
}

Time Now()
{
    Choose();
    return NowLocked(TheState());
}

Time RealOrigin()
{
    Choose();
    return TheState().origin.load();
}

void WaitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &wake, Time deadline)
{
    Choose();
    State &state = TheState();
    if (state.kind.load(std::memory_order_relaxed) == Kind::Real) {
        t_owed.Pay();
        wake.wait_until(lock, RealPoint(state.origin, deadline));
        return;
    }
    if (Now() >= deadline) {
        t_owed.Pay();
        return;
    }
    if (deadline == kNever) {
        t_owed.Pay();
        wake.wait(lock);
        return;
    }
    // The alarm is set before the owed work ends: an advance that sees this thread idle also sees
    // when it wakes next.
    auto fired = std::make_shared<bool>(false);
    std::mutex *mutex = lock.mutex();
    const AlarmId alarm = SetAlarm(deadline, [fired, mutex, &wake] {
        WorkBegins();
        // Notified under the lock: the waiter, once it has the lock back, may end `wake`.
        std::lock_guard guard(*mutex);
        *fired = true;
        wake.notify_all();
    });
    t_owed.Pay();
    if (!*fired)
        wake.wait(lock);
    if (!*fired) {
        lock.unlock();
        CancelAlarm(alarm);
        lock.lock();
    }
    if (*fired)
        ++t_owed.owed;
}

void SleepUntil(Time deadline)
{
    Choose();
    State &state = TheState();
    if (state.kind.load(std::memory_order_relaxed) == Kind::Real) {
        t_owed.Pay();
        const Time point = deadline > kNever - state.origin ? kNever : state.origin + deadline;
        timespec until{time_t(point / 1'000'000'000), long(point % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        return;
    }
    std::mutex mutex;
    std::condition_variable wake;
    std::unique_lock guard(mutex);
    while (Now() < deadline)
        WaitUntil(guard, wake, deadline);
}

AlarmId SetAlarm(Time due, std::function<void()> fire)
{
    Choose();
    State &state = TheState();
    std::lock_guard guard(state.lock);
    const AlarmId id = state.nextAlarm++;
    state.alarms.emplace(std::pair(due, id), std::move(fire));
    state.dueOf.emplace(id, due);
    StartRealThreadLocked(state);
    if (state.kind == Kind::Real)
        state.realWake.notify_all();
    return id;
}

bool CancelAlarm(AlarmId id)
{
    State &state = TheState();
    std::unique_lock guard(state.lock);
    if (auto found = state.dueOf.find(id); found != state.dueOf.end()) {
        state.alarms.erase(std::pair(found->second, id));
        state.dueOf.erase(found);
        return true;
    }
    state.changed.wait(guard, [&] {
        return state.firing != id || state.firingThread == std::this_thread::get_id();
    });
    return false;
}

namespace {

// Tells an advance that waits for the programs to be idle that the count of work moved.
void CountWork(int change)
{
    State &state = TheState();
    state.work.fetch_add(change);
    if (state.advanceWaits.load() > 0) {
        std::lock_guard guard(state.lock);
        state.changed.notify_all();
    }
}

} // namespace

void WorkBegins()
{
    CountWork(1);
}

void WorkEnds()
{
    CountWork(-1);
}

void TakeOverWork()
{
    ++t_owed.owed;
}

WorkInHand::WorkInHand()
{
    ++t_inHand;
}

WorkInHand::~WorkInHand()
{
    --t_inHand;
}

void SetPump(std::function<void()> pump)
{
    State &state = TheState();
    std::lock_guard guard(state.lock);
    state.pump = std::move(pump);
    state.pumpThread = std::this_thread::get_id();
}

void UseVirtual()
{
    SwitchTo(Kind::Virtual);
}

void UseReal()
{
    SwitchTo(Kind::Real);
}

Time Advance(Time span)
{
    const Time now = Now();
    return RunTo(span > kNever - 1 - now ? kNever - 1 : now + span, {});
}

Time RunUntil(Time until, const std::function<bool()> &stop)
{
    return RunTo(until, stop);
}

Reached AdvanceWithin(Time span, Time patience)
{
    const Time now = Now();
    Reached reached;
    reached.time = RunTo(span > kNever - 1 - now ? kNever - 1 : now + span, {}, patience, &reached.late);
    return reached;
}

Reached RunUntilWithin(Time until, Time patience, const std::function<bool()> &stop)
{
    Reached reached;
    reached.time = RunTo(until, stop, patience, &reached.late);
    return reached;
}

void Look(Time patience)
{
    Choose();
    State &state = TheState();
    std::unique_lock advancing(state.advancing, std::try_to_lock);
    if (!advancing.owns_lock())
        return;
    {
        std::lock_guard guard(state.lock);
        if (!Steerable(state))
            return;
    }
    SettleAll(state, state.virtualNow.load(), RoundLimit{patience, false, nullptr});
}

Time NextDue()
{
    Choose();
    State &state = TheState();
    std::lock_guard guard(state.lock);
    Time next = LocalNextDueLocked(state);
    for (const auto &[follower, due] : state.followerDue)
        next = std::min(next, due);
    return next;
}

void Follow(Kind kind, Time now, Time realOriginNanoseconds)
{
    State &state = TheState();
    std::lock_guard guard(state.lock);
    state.kind = kind;
    state.following = kind == Kind::Virtual;
    state.virtualNow = now;
    state.origin = realOriginNanoseconds;
}

bool IsFollowing()
{
    Choose();
    State &state = TheState();
    std::lock_guard guard(state.lock);
    return state.following;
}

Time Settle(Time now)
{
    State &state = TheState();
    std::lock_guard advancing(state.advancing);
    SettleHere(state, std::max(now, state.virtualNow.load()));
    std::lock_guard guard(state.lock);
    return LocalNextDueLocked(state);
}

void AddFollower(Follower *follower)
{
    State &state = TheState();
    std::lock_guard guard(state.lock);
    state.followers.push_back(follower);
}

void RemoveFollower(Follower *follower)
{
    State &state = TheState();
    std::unique_lock guard(state.lock);
    std::erase(state.followers, follower);
    state.followerDue.erase(follower);
    state.changed.wait(guard, [&] { return state.inRound != follower; });
}

void SetFirstUse(void (*joinHost)())
{
    g_joinHost = joinHost;
}

} // namespace ntsim::clock
