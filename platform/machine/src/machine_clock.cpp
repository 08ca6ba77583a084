#include "ntsim/machine_clock.h"

#include <ntsim/clock.h>

namespace ntsim {
namespace {

// The platform's clock (ntsim/clock.h), real or virtual, as the machine and its stimulus ask it.
class PlatformClock final : public MachineClock {
public:
    uint64_t Now() const override { return clock::Now(); }
    void WaitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &wake, uint64_t deadline) override
    {
        clock::WaitUntil(lock, wake, deadline);
    }
    void WorkBegins() override { clock::WorkBegins(); }
    void WorkTakenUp() override { clock::TakeOverWork(); }
    void WorkEnds() override { clock::WorkEnds(); }
};

} // namespace

MachineClock &TheMachineClock()
{
    static PlatformClock clock;
    return clock;
}

} // namespace ntsim
