/*
 * Decides which calls of an operation fail, from call counts kept in per-thread shards and sets of
 * armed call numbers kept under one mutex. While nothing is armed, the inline path in the header
 * only counts and never comes here. Arm raises the shared flag, and callers that see it go through
 * ShouldFailArmed, which numbers each call and looks that number up. Reset clears sets, flag and
 * counts together, and the fork hooks hold the same mutex across a fork.
 */
#include "ntsim/faults.h"
#include <ntsim/process.h>

#include <ntsim/thread_shard.h>

#include <array>
#include <atomic>
#include <mutex>
#include <set>

namespace ntsim {
namespace {

constexpr size_t kOperationCount = detail::kFailableCount;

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

// Relies on the enumerators running from 0 without gaps, so that one index serves the operation,
// its name, its count and its armed set.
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

// The counts, summed.
unsigned Total(size_t index)
{
    // The shards are read one after another without stopping the threads that count, so a sum
    // taken meanwhile may miss their newest calls.
    unsigned total = 0;
    for (const detail::FaultCounts::Shard &shard : detail::g_faultCounts.shards)
        total += shard.calls[index].load(std::memory_order_relaxed);
    return total;
}

} // namespace

constinit detail::FaultCounts detail::g_faultCounts;

struct FaultPlan::State {
    mutable std::mutex mutex;
    // Call numbers to fail, per operation; several can be armed at once, and arming one twice
    // changes nothing.
    std::array<std::set<unsigned>, kOperationCount> armed;
};

FaultPlan FaultPlan::instance_;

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
    // Calls already made count: after 3 calls, arming 5 fails the second call from now.
    s.armed[IndexOf(operation)].insert(nthCall);
    detail::g_faultCounts.anyArmed.store(true, std::memory_order_release);
}

void FaultPlan::Reset()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    // A caller that saw the flag still raised waits for the mutex, then finds its set empty and
    // does not fail.
    detail::g_faultCounts.anyArmed.store(false, std::memory_order_release);
    for (auto &calls : s.armed)
        calls.clear();
    for (detail::FaultCounts::Shard &shard : detail::g_faultCounts.shards)
        for (auto &count : shard.calls)
            count.store(0, std::memory_order_relaxed);
}

// The armed call is exactly the Nth since the last Reset, whichever threads made the calls
// before it.
bool FaultPlan::ShouldFailArmed(size_t index)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    // Shards holding 2 and 1 make this call number 4. Summing and counting under one lock keeps
    // two callers here from getting the same number.
    const unsigned call = Total(index) + 1;
    detail::g_faultCounts.Mine(index).fetch_add(1, std::memory_order_relaxed);
    return s.armed[index].contains(call);
}

unsigned FaultPlan::Calls(Failable operation) const
{
    return Total(IndexOf(operation));
}

std::map<Failable, unsigned> FaultPlan::AllCalls() const
{
    std::map<Failable, unsigned> all;
    for (Failable operation : kOperations)
        if (unsigned count = Total(IndexOf(operation)))
            all.emplace(operation, count);
    return all;
}

} // namespace ntsim
