#include "request_gate.h"

namespace ntsim::kernel::detail {

// Enter counts itself in before it looks at the phase, and the drain sets the phase before it
// looks at the count (both sequentially consistent): a call that saw the kernel up is always
// counted by the drain that follows.
bool RequestGate::Enter(KernelPhase &refusedIn)
{
    inside_.fetch_add(1);
    KernelPhase phase = phase_.load();
    if (phase == KernelPhase::Up)
        return true;
    refusedIn = phase;
    Leave();
    return false;
}

void RequestGate::Leave()
{
    inside_.fetch_sub(1);
    if (phase_.load() != KernelPhase::Up)
        inside_.notify_all();
}

void RequestGate::Open()
{
    phase_.store(KernelPhase::Up);
}

void RequestGate::CloseAndDrain()
{
    phase_.store(KernelPhase::Stopping);
    for (unsigned inside = inside_.load(); inside != 0; inside = inside_.load())
        inside_.wait(inside);
}

void RequestGate::MarkDown()
{
    phase_.store(KernelPhase::Down);
}

} // namespace ntsim::kernel::detail
