// The kernel's lifetime as requests see it: down, up, or stopping. Every system call passes the
// gate for as long as it runs, so that a shutdown can refuse new calls and wait for those in
// progress before it closes files and unloads drivers.
#pragma once

#include <ntsim/thread_shard.h>

#include <atomic>

namespace ntsim::kernel::detail {

enum class KernelPhase { Down, Up, Stopping };

class RequestGate {
public:
    // Admits a call while the kernel is up; otherwise says which phase refused it. An admitted
    // call was counted in `shard`, which its Leave names. Enter counts itself in before it looks
    // at the phase, and the drain sets the phase before it looks at the counts (all sequentially
    // consistent): a call that saw the kernel up is always counted by the drain that follows.
    bool Enter(KernelPhase &refusedIn, unsigned &shard)
    {
        shard = ThreadShard(kShards);
        shards_[shard].inside.fetch_add(1);
        KernelPhase phase = phase_.load();
        if (phase == KernelPhase::Up) [[likely]]
            return true;
        refusedIn = phase;
        Leave(shard);
        return false;
    }
    void Leave(unsigned shard)
    {
        std::atomic<unsigned> &inside = shards_[shard].inside;
        inside.fetch_sub(1);
        if (phase_.load() != KernelPhase::Up) [[unlikely]]
            inside.notify_all();
    }

    KernelPhase Phase() const { return phase_.load(); }
    void Open();
    // Refuses new calls and returns once none is in progress.
    void CloseAndDrain();
    void MarkDown();
    // In a child made by fork: the calls counted in were those of threads it does not have.
    void ForgetCallsAfterFork();

private:
    // Calls are counted per thread's shard, each on a line of its own, and the phase on its own
    // too: threads that call at once never write a line that another is reading or writing.
    static constexpr unsigned kShards = 16;
    struct alignas(64) Shard {
        std::atomic<unsigned> inside{0};
    };

    alignas(64) std::atomic<KernelPhase> phase_{KernelPhase::Down};
    Shard shards_[kShards];
};

// Holds the gate for one call.
class GatePass {
public:
    explicit GatePass(RequestGate &gate) : gate_(gate), admitted_(gate.Enter(refusedIn_, shard_)) {}
    ~GatePass()
    {
        if (admitted_)
            gate_.Leave(shard_);
    }
    GatePass(const GatePass &) = delete;
    GatePass &operator=(const GatePass &) = delete;

    bool Admitted() const { return admitted_; }
    KernelPhase RefusedIn() const { return refusedIn_; }

private:
    RequestGate &gate_;
    KernelPhase refusedIn_ = KernelPhase::Up;
    unsigned shard_ = 0;
    bool admitted_;
};

} // namespace ntsim::kernel::detail
