// The time that a command's timeouts count: the host's own when its clock is virtual, so that a
// test's `ntsim clock advance` past a timeout ends the wait and no real time does; real time
// otherwise. A wait on a virtual clock that nobody advances lasts until its caller ends it.
#pragma once

#include <ntsim/host_clock.h>

#include <chrono>
#include <memory>
#include <string>

namespace ntsim::tool {

class TimeoutClock {
public:
    explicit TimeoutClock(const std::string &socketPath);

    bool IsVirtual() const { return clock_ != nullptr; }
    // Starts the span that Elapsed counts: now, or on a virtual clock at `machineTime` of it.
    void Mark();
    void MarkAt(uint64_t machineTime);
    std::chrono::nanoseconds Elapsed();
    // The host's time; only on a virtual clock.
    uint64_t MachineNow();

private:
    std::unique_ptr<host::ClockLink> clock_; // only on a virtual clock
    uint64_t markNanoseconds_ = 0;
    std::chrono::steady_clock::time_point markReal_;
};

} // namespace ntsim::tool
