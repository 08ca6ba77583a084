// A test's virtual clock: the process's clock, made virtual for as long as the test needs.
#include <ntsim/clock.h>

namespace ntsim {

VirtualClock::VirtualClock()
{
    clock::UseVirtual();
}

VirtualClock::~VirtualClock()
{
    clock::UseReal();
}

void VirtualClock::Advance(uint32_t ms)
{
    clock::Advance(clock::Time(ms) * clock::kMillisecond);
}

uint64_t VirtualClock::NowMs() const
{
    return clock::Now() / clock::kMillisecond;
}

} // namespace ntsim
