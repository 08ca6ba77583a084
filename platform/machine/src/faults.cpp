#include "ntsim/faults.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <set>

namespace ntsim {
namespace {

// The one list of operations that can fail; a machine file naming anything else is wrong.
constexpr std::array<std::string_view, 13> kOperations = {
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

constexpr size_t kNotAnOperation = kOperations.size();

size_t IndexOf(std::string_view operation)
{
    return static_cast<size_t>(std::find(kOperations.begin(), kOperations.end(), operation) -
                               kOperations.begin());
}

} // namespace

// Counting must not take a lock: every device control asks the plan. The armed calls are only
// looked at under the lock once something has been armed.
struct FaultPlan::State {
    std::array<std::atomic<unsigned>, kOperations.size()> calls{};
    std::atomic<bool> anyArmed{false};

    mutable std::mutex mutex;
    std::map<std::string, std::set<unsigned>, std::less<>> armed;
    std::map<std::string, unsigned, std::less<>> otherCalls; // names outside the list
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

std::span<const std::string_view> FaultPlan::Operations()
{
    return kOperations;
}

bool FaultPlan::IsOperation(std::string_view operation)
{
    return IndexOf(operation) != kNotAnOperation;
}

void FaultPlan::Arm(std::string_view operation, unsigned nthCall)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.armed.find(operation);
    if (it == s.armed.end())
        it = s.armed.emplace(std::string(operation), std::set<unsigned>{}).first;
    it->second.insert(nthCall);
    s.anyArmed.store(true, std::memory_order_release);
}

void FaultPlan::Reset()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.anyArmed.store(false, std::memory_order_release);
    s.armed.clear();
    s.otherCalls.clear();
    for (auto &count : s.calls)
        count.store(0, std::memory_order_relaxed);
}

bool FaultPlan::ShouldFail(std::string_view operation)
{
    State &s = state();
    unsigned call;
    const size_t index = IndexOf(operation);
    if (index != kNotAnOperation) {
        call = s.calls[index].fetch_add(1, std::memory_order_relaxed) + 1;
        if (!s.anyArmed.load(std::memory_order_acquire))
            return false;
    } else {
        std::lock_guard lock(s.mutex);
        auto it = s.otherCalls.find(operation);
        if (it == s.otherCalls.end())
            it = s.otherCalls.emplace(std::string(operation), 0u).first;
        call = ++it->second;
    }
    std::lock_guard lock(s.mutex);
    auto it = s.armed.find(operation);
    return it != s.armed.end() && it->second.contains(call);
}

unsigned FaultPlan::Calls(std::string_view operation) const
{
    State &s = state();
    const size_t index = IndexOf(operation);
    if (index != kNotAnOperation)
        return s.calls[index].load(std::memory_order_relaxed);
    std::lock_guard lock(s.mutex);
    auto it = s.otherCalls.find(operation);
    return it == s.otherCalls.end() ? 0 : it->second;
}

std::map<std::string, unsigned> FaultPlan::AllCalls() const
{
    State &s = state();
    std::map<std::string, unsigned> all;
    for (size_t i = 0; i < kOperations.size(); ++i) {
        if (unsigned count = s.calls[i].load(std::memory_order_relaxed))
            all.emplace(std::string(kOperations[i]), count);
    }
    std::lock_guard lock(s.mutex);
    for (const auto &[name, count] : s.otherCalls)
        all.emplace(name, count);
    return all;
}

} // namespace ntsim
