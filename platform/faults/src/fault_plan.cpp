#include "ntsim/faults.h"
#include <ntsim/process.h>

#include <ntsim/thread_shard.h>

#include <array>
#include <atomic>
#include <mutex>
#include <set>

namespace ntsim {
namespace {

constexpr size_t kOperationCount = static_cast<size_t>(Failable::CloseHandle) + 1;

// The names, in the order of the enumeration.
constexpr std::array<std::string_view, kOperationCount> kNames = {
    "HalGetBusData",
    "HalTranslateBusAddress",
    "MmMapIoSpace",
    "IoCreateDevice",
    "IoCreateSymbolicLink",
    "IoDeleteSymbolicLink",
    "IoReportResourceUsage",
    "RtlAnsiStringToUnicodeString",
    "RtlAppendUnicodeStringToString",
    "ExAllocatePoolWithTag",
    "CreateFileA",
    "DeviceIoControl",
    "CloseHandle",
};

constexpr std::array<Failable, kOperationCount> AllOperations()
{
    std::array<Failable, kOperationCount> all{};
    for (size_t i = 0; i < kOperationCount; ++i)
        all[i] = static_cast<Failable>(i);
    return all;
}
constexpr std::array<Failable, kOperationCount> kOperations = AllOperations();

size_t IndexOf(Failable operation)
{
    return static_cast<size_t>(operation);
}

// Counting must not take a lock, nor write a line that other threads write: every device
// control asks the plan. Each thread counts in a shard of its own, and the shards are summed
// only where a count is asked for: by Calls and AllCalls, and by every call once something is
// armed. Then the calls are counted one at a time under the lock, so that the armed call is
// exactly the Nth since the last Reset, whichever threads made the calls before it.
//
// The counts are constant-initialised and need no destructor, so that the plan can be asked
// before any constructor of the process has run and after every destructor.
struct CallCounts {
    static constexpr unsigned kShards = 64;
    struct alignas(64) Shard {
        std::array<std::atomic<unsigned>, kOperationCount> calls{};
    };
    std::array<Shard, kShards> shards{};
    alignas(64) std::atomic<bool> anyArmed{false};

    std::atomic<unsigned> &Mine(size_t index) { return shards[ThreadShard(kShards)].calls[index]; }

    unsigned Total(size_t index) const
    {
        unsigned total = 0;
        for (const Shard &shard : shards)
            total += shard.calls[index].load(std::memory_order_relaxed);
        return total;
    }
};
constinit CallCounts g_counts;

} // namespace

struct FaultPlan::State {
    mutable std::mutex mutex;
    std::array<std::set<unsigned>, kOperationCount> armed;
};

FaultPlan &FaultPlan::Instance()
{
    static FaultPlan plan;
    return plan;
}

// The process's (ntsim/process.h), kept to its end: drivers unloaded while it ends still ask
// the plan.
FaultPlan::State &FaultPlan::state() const
{
    static constexpr process::Hooks kHooks{
        .prepareFork = [] { Instance().LockForFork(); },
        .parentAfterFork = [] { Instance().UnlockAfterFork(); },
        .childAfterFork = [] { Instance().UnlockAfterFork(); },
        .reset = [](std::vector<std::string> &) { Instance().Reset(); },
    };
    static State &state = process::Enter<State>(process::Room::FaultPlan, kHooks);
    return state;
}

void FaultPlan::LockForFork()
{
    state().mutex.lock();
}

void FaultPlan::UnlockAfterFork()
{
    state().mutex.unlock();
}

std::span<const Failable> FaultPlan::Operations()
{
    return kOperations;
}

std::string_view FaultPlan::NameOf(Failable operation)
{
    return kNames[IndexOf(operation)];
}

std::optional<Failable> FaultPlan::OperationNamed(std::string_view name)
{
    for (Failable operation : kOperations)
        if (NameOf(operation) == name)
            return operation;
    return std::nullopt;
}

void FaultPlan::Arm(Failable operation, unsigned nthCall)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.armed[IndexOf(operation)].insert(nthCall);
    g_counts.anyArmed.store(true, std::memory_order_release);
}

void FaultPlan::Reset()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    g_counts.anyArmed.store(false, std::memory_order_release);
    for (auto &calls : s.armed)
        calls.clear();
    for (CallCounts::Shard &shard : g_counts.shards)
        for (auto &count : shard.calls)
            count.store(0, std::memory_order_relaxed);
}

bool FaultPlan::ShouldFail(Failable operation)
{
    const size_t index = IndexOf(operation);
    if (!g_counts.anyArmed.load(std::memory_order_acquire)) {
        g_counts.Mine(index).fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    State &s = state();
    std::lock_guard lock(s.mutex);
    const unsigned call = g_counts.Total(index) + 1;
    g_counts.Mine(index).fetch_add(1, std::memory_order_relaxed);
    return s.armed[index].contains(call);
}

unsigned FaultPlan::Calls(Failable operation) const
{
    return g_counts.Total(IndexOf(operation));
}

std::map<Failable, unsigned> FaultPlan::AllCalls() const
{
    std::map<Failable, unsigned> all;
    for (Failable operation : kOperations)
        if (unsigned count = g_counts.Total(IndexOf(operation)))
            all.emplace(operation, count);
    return all;
}

} // namespace ntsim
