#include "request_gate.h"

#include <ntsim/thread_shard.h>

namespace ntsim::kernel::detail {

// Enter counts itself in before it looks at the phase, and the drain sets the phase before it
// looks at the counts (all sequentially consistent): a call that saw the kernel up is always
// counted by the drain that follows.
bool RequestGate::Enter(KernelPhase &refusedIn, unsigned &shard)
{
    shard = ThreadShard(kShards);
    shards_[shard].inside.fetch_add(1);
    KernelPhase phase = phase_.load();
    if (phase == KernelPhase::Up)
        return true;
    refusedIn = phase;
    Leave(shard);
    return false;
}

void RequestGate::Leave(unsigned shard)
{
    std::atomic<unsigned> &inside = shards_[shard].inside;
    inside.fetch_sub(1);
    if (phase_.load() != KernelPhase::Up)
        inside.notify_all();
}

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
