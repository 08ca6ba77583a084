// The machine's clock: the one time that everything of the platform shows (the kernel's system
// time and tick count, kernel32's tick count, sleeps and waits, window timers, the stamps of the
// machine's line notices, traces and the debug output).
//
// It runs on real time by default, counted from the process's start (or, in a program on a host,
// from the host's). A virtual clock starts at 0 and stands still until it is advanced; an advance
// moves it from one due time to the next, in order, and at each one lets everything that fell due
// run to its end before it moves on, one alarm after another in the order they were set. "Run to its end" is counted as work: an alarm that fires is
// work until what it woke is idle again (a thread that waits on the clock once more, a message
// queue that is empty), so that an advance returns with every consequence in place.
//
// NTSIM_CLOCK=virtual, read at the clock's first use, makes the clock of a program with a kernel
// of its own virtual; a program on a host follows the host's clock (ntsim up --clock virtual).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

namespace ntsim::clock {

// Nanoseconds on the machine's clock since it started.
using Time = uint64_t;
inline constexpr Time kNever = UINT64_MAX;
inline constexpr Time kMillisecond = 1'000'000;

enum class Kind { Real, Virtual };

Kind CurrentKind();
Time Now();

// Waits, with `lock` held on entry and on return, until `deadline` has come or `wake` is notified
// (or spuriously): the caller looks again at what it waits for. On a virtual clock the deadline
// is an alarm, and the wait is idle as far as an advance is concerned.
void WaitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &wake, Time deadline);
void SleepUntil(Time deadline);

// An alarm: `fire` is called once when the clock reaches `due`, on the clock's own thread (real
// time) or on the thread that advances it (virtual), never with a lock of the clock held. What it
// sets off is work that it begins (WorkBegins) and something else ends.
using AlarmId = uint64_t;
AlarmId SetAlarm(Time due, std::function<void()> fire);
// After it returns the alarm does not fire; when it is firing on another thread, that call has
// ended. False when it had fired already (or never was).
bool CancelAlarm(AlarmId id);

void WorkBegins();
void WorkEnds();
// Work that another thread began becomes this thread's: it ends when this thread next waits on
// the clock, once the wait's alarm is set (so that an advance sees where this thread goes next).
void TakeOverWork();

// Work that this thread is doing now (a message it delivers): an advance made from inside it, as
// a handler's nested loop may make, does not wait for that work to end.
class WorkInHand {
public:
    WorkInHand();
    ~WorkInHand();
    WorkInHand(const WorkInHand &) = delete;
    WorkInHand &operator=(const WorkInHand &) = delete;
};

// The thread of a queue that only it can empty (the window layer's): an advance made on that
// thread runs `pump` while it waits for the work in that queue to end.
void SetPump(std::function<void()> pump);

// Makes the clock virtual (at 0, standing) or real again; alarms set keep the span that was left
// of them. For tests and the host; a program's clock is chosen once, at its first use.
void UseVirtual();
void UseReal();

// Moves a virtual clock on by `span` (see above) and gives the time reached. On a real clock, or
// one that follows a host's, nothing moves and the time is given.
Time Advance(Time span);
// Jumps from one due time to the next until nothing is due or the next is past `until`, which is
// then the time reached; kNever runs until nothing is due. `stop`, asked at each due time, ends
// it early.
Time RunUntil(Time until, const std::function<bool()> &stop = {});

class Follower;
// An advance that waits for the followers no longer than `patience` of real time at each due
// time: a follower that has not settled by then (a handler that waits on the real world) is
// late, and the advance stops at that due time. Everything due by it has then run here and in
// every follower that settled; a late follower was told the time and settles there when it can,
// and until it has, the next advance waits for it first (with the same patience). kNever: no
// limit.
struct Reached {
    Time time = 0;
    std::vector<Follower *> late; // in the order they joined; none when the advance went all the way
};
Reached AdvanceWithin(Time span, Time patience);
Reached RunUntilWithin(Time until, Time patience, const std::function<bool()> &stop = {});

// The earliest due time of anything waiting on this clock and its followers, or kNever: as the
// last round found it.
Time NextDue();
// A round at the time a virtual clock stands at, unless an advance is moving it: what is due now
// runs, and NextDue then knows every follower's next time. A follower that is still settling an
// earlier round is left out; one that does not settle within `patience` is left to settle.
void Look(Time patience = kNever);

// A program on a host whose clock is virtual follows it: the host moves this process's clock by
// Settle, which makes the time `now`, lets everything due by then run to its end, and gives what
// falls due next (kNever: nothing).
void Follow(Kind kind, Time now, Time realOriginNanoseconds);
Time Settle(Time now);
// Whether this process follows a host's virtual clock (and cannot move it itself).
bool IsFollowing();
// On the real clock, where its 0 lies: nanoseconds of CLOCK_MONOTONIC.
Time RealOrigin();

// The other side: each process that follows this clock, as the host sees it. Round tells the
// follower the time and waits until it has settled, at most until `giveUp` (nanoseconds of
// CLOCK_MONOTONIC; kNever: no limit), and gives the follower's next due time (kNever: nothing,
// or the follower has gone), or nothing when it had not settled by then. A follower that had not
// settled the round before is first waited for to settle that one, or, unless `waitIfBusy`, is
// late at once.
class Follower {
public:
    virtual ~Follower() = default;
    virtual std::optional<Time> Round(Time now, Time giveUp, bool waitIfBusy) = 0;
};
void AddFollower(Follower *follower);
// After it returns no advance asks `follower` again.
void RemoveFollower(Follower *follower);

// Consulted once, at the clock's first use, before NTSIM_CLOCK: a program on a host joins the
// host's clock there (and calls Follow). Set by the layer that knows whether there is a host.
void SetFirstUse(void (*joinHost)());

} // namespace ntsim::clock

namespace ntsim {

// A test's virtual clock: while one lives the process's clock is virtual, from 0.
class VirtualClock {
public:
    VirtualClock();
    ~VirtualClock();
    VirtualClock(const VirtualClock &) = delete;
    VirtualClock &operator=(const VirtualClock &) = delete;

    // Moves the clock on by `ms`, everything due on the way run in order (clock::Advance).
    void Advance(uint32_t ms);
    uint64_t NowMs() const;
};

} // namespace ntsim

#pragma GCC visibility pop
