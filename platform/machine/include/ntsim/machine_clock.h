// The machine's clock: the one time that the machine's steps are stamped with and that timed
// stimulus is scheduled on. It is the platform's clock (ntsim/clock.h: real time, or a virtual
// clock that an advance moves on); a test's own clock can take its place through this interface
// alone: what is asked of it is the time now and a wait until a time, which a change of plan may
// cut short.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

namespace ntsim {

class MachineClock {
public:
    virtual ~MachineClock() = default;
    // Nanoseconds since the clock started.
    virtual uint64_t Now() const = 0;
    // Waits, with `lock` held on entry and on return, until `deadline` has come or `wake` is
    // notified (or spuriously); the caller looks again at what it waits for.
    virtual void WaitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &wake,
                           uint64_t deadline) = 0;
    // Work that is set off outside the clock's alarms (a plan that comes in, to be played at once)
    // until the thread that does it has taken it up; from then it is that thread's until it next
    // waits. A virtual clock's advance waits for it.
    virtual void WorkBegins() {}
    virtual void WorkTakenUp() {}
    virtual void WorkEnds() {}
};

// The platform's clock.
MachineClock &TheMachineClock();

} // namespace ntsim

#pragma GCC visibility pop
