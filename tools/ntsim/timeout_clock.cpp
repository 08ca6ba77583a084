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

uint64_t TimeoutClock::Now()
{
    std::string why;
    auto reading = clock_->Read(why);
    // A host that went away is the command's own link's to report; its time stands meanwhile.
    return reading ? reading->nanoseconds : markNanoseconds_;
}

void TimeoutClock::Mark()
{
    if (clock_)
        markNanoseconds_ = Now();
    else
        markReal_ = std::chrono::steady_clock::now();
}

std::chrono::nanoseconds TimeoutClock::Elapsed()
{
    if (clock_)
        return std::chrono::nanoseconds(Now() - markNanoseconds_);
    return std::chrono::steady_clock::now() - markReal_;
}

} // namespace ntsim::tool
