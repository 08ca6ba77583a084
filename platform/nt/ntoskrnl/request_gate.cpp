#include "request_gate.h"

#include <ntsim/embedded_kernel.h>

namespace ntsim::kernel::detail {

// The system-call surface's view of the phase: the gate is the one place that the phase changes.
void RequestGate::Open()
{
    phase_.store(KernelPhase::Up);
    __atomic_store_n(&NtSimKernelUp, 1, __ATOMIC_RELEASE);
}

void RequestGate::CloseAndDrain()
{
    __atomic_store_n(&NtSimKernelUp, 0, __ATOMIC_RELEASE);
    phase_.store(KernelPhase::Stopping);
    for (Shard &shard : shards_)
        for (unsigned inside = shard.inside.load(); inside != 0; inside = shard.inside.load())
            shard.inside.wait(inside);
}

void RequestGate::MarkDown()
{
    __atomic_store_n(&NtSimKernelUp, 0, __ATOMIC_RELEASE);
    phase_.store(KernelPhase::Down);
}

void RequestGate::ForgetCallsAfterFork()
{
    for (Shard &shard : shards_)
        shard.inside.store(0);
}

} // namespace ntsim::kernel::detail
