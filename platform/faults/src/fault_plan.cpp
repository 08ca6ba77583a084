#include "ntsim/faults.h"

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

} // namespace

// Counting must not take a lock: every device control asks the plan. The armed calls are only
// looked at under the lock once something has been armed.
struct FaultPlan::State {
    std::array<std::atomic<unsigned>, kOperationCount> calls{};
    std::atomic<bool> anyArmed{false};

    mutable std::mutex mutex;
    std::array<std::set<unsigned>, kOperationCount> armed;
};

FaultPlan &FaultPlan::Instance()
{
    static FaultPlan plan;
    return plan;
}

// Kept to the end of the process: drivers unloaded while it ends still ask the plan.
FaultPlan::State &FaultPlan::state() const
{
    static State *const state = new State;
    return *state;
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
    s.anyArmed.store(true, std::memory_order_release);
}

void FaultPlan::Reset()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.anyArmed.store(false, std::memory_order_release);
    for (auto &calls : s.armed)
        calls.clear();
    for (auto &count : s.calls)
        count.store(0, std::memory_order_relaxed);
}

bool FaultPlan::ShouldFail(Failable operation)
{
    State &s = state();
    const size_t index = IndexOf(operation);
    const unsigned call = s.calls[index].fetch_add(1, std::memory_order_relaxed) + 1;
    if (!s.anyArmed.load(std::memory_order_acquire))
        return false;
    std::lock_guard lock(s.mutex);
    return s.armed[index].contains(call);
}

unsigned FaultPlan::Calls(Failable operation) const
{
    return state().calls[IndexOf(operation)].load(std::memory_order_relaxed);
}

std::map<Failable, unsigned> FaultPlan::AllCalls() const
{
    State &s = state();
    std::map<Failable, unsigned> all;
    for (Failable operation : kOperations)
        if (unsigned count = s.calls[IndexOf(operation)].load(std::memory_order_relaxed))
            all.emplace(operation, count);
    return all;
}

} // namespace ntsim
