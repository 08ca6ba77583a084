#include "ntsim/machine_clock.h"

#include <chrono>

namespace ntsim {
namespace {

using Steady = std::chrono::steady_clock;

class RealClock final : public MachineClock {
public:
    uint64_t Now() const override
    {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - start_).count());
    }
    void WaitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &wake, uint64_t deadline) override
    {
        wake.wait_until(lock, start_ + std::chrono::nanoseconds(deadline));
    }

private:
    const Steady::time_point start_ = Steady::now();
};

} // namespace

MachineClock &RealMachineClock()
{
    static RealClock clock;
    return clock;
}

} // namespace ntsim
