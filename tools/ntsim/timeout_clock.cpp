/*
 * Measures the time since a mark on one of two clocks, chosen once in the constructor: the link is
 * kept only if the host answers and calls its clock virtual, else steady real time counts.
 */
#include "timeout_clock.h"

namespace ntsim::tool {

TimeoutClock::TimeoutClock(const std::string &socketPath)
{
    std::string why;
    clock_ = host::ClockLink::Connect(socketPath, why);
    if (clock_) {
        auto reading = clock_->Read(why);
        if (!reading || !reading->isVirtual)
            clock_.reset();
    }
    Mark();
}

uint64_t TimeoutClock::MachineNow()
{
    std::string why;
    auto reading = clock_->Read(why);
    // A host that went away is the command's own link's to report; its time stands meanwhile.
    return reading ? reading->nanoseconds : markNanoseconds_;
}

void TimeoutClock::Mark()
{
    if (clock_)
        markNanoseconds_ = MachineNow();
    else
        markReal_ = std::chrono::steady_clock::now();
}

void TimeoutClock::MarkAt(uint64_t machineTime)
{
    if (clock_)
        markNanoseconds_ = machineTime;
    else
        Mark();
}

std::chrono::nanoseconds TimeoutClock::Elapsed()
{
    if (clock_) {
        const uint64_t now = MachineNow();
        // A mark set by MarkAt may lie ahead of the reading, and the unsigned difference would
        // then wrap.
        return std::chrono::nanoseconds(now > markNanoseconds_ ? now - markNanoseconds_ : 0);
    }
    return std::chrono::steady_clock::now() - markReal_;
}

} // namespace ntsim::tool
