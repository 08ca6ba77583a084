#include "request_gate.h"

namespace ntsim::kernel::detail {

void RequestGate::Open()
{
    phase_.store(KernelPhase::Up);
}

void RequestGate::CloseAndDrain()
{
    phase_.store(KernelPhase::Stopping);
    for (Shard &shard : shards_)
        for (unsigned inside = shard.inside.load(); inside != 0; inside = shard.inside.load())
            shard.inside.wait(inside);
}

void RequestGate::MarkDown()
{
    phase_.store(KernelPhase::Down);
}

void RequestGate::ForgetCallsAfterFork()
{
    for (Shard &shard : shards_)
        shard.inside.store(0);
}

} // namespace ntsim::kernel::detail
