// Failing an operation of the platform on purpose: "the Nth call of operation X fails".
//
// Every kernel, HAL and Win32 operation that can fail asks the plan before it does its work;
// when the plan says so it fails the way the real operation fails. Calls are counted per
// operation from the last Reset(), armed or not, so that a test can first count the calls of a
// load and then fail each of them in turn. The plan knows nothing of the layers that ask it:
// it sits below them all, one plan for the whole process.
#pragma once

#include <ntsim/thread_shard.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

namespace ntsim {

// The operations that can be made to fail, by their platform function names.
enum class Failable : uint8_t {
    HalGetBusData,
    HalTranslateBusAddress,
    MmMapIoSpace,
    IoCreateDevice,
    IoCreateSymbolicLink,
    IoDeleteSymbolicLink,
    IoReportResourceUsage,
    RtlAnsiStringToUnicodeString,
    RtlAppendUnicodeStringToString,
    ExAllocatePoolWithTag,
    CreateFileA,
    DeviceIoControl,
    CloseHandle,
};

namespace detail {
// Counting must not take a lock, nor write a line that other threads write: every device
// control asks the plan. Each thread counts in a shard of its own, and the shards are summed
// only where a count is asked for, and by every call once something is armed. Constant-
// initialised and never destroyed, so that the plan can be asked before any constructor of the
// process has run and after every destructor.
inline constexpr size_t kFailableCount = static_cast<size_t>(Failable::CloseHandle) + 1;
struct FaultCounts {
    static constexpr unsigned kShards = 64;
    struct alignas(64) Shard {
        std::array<std::atomic<unsigned>, kFailableCount> calls{};
    };
    std::array<Shard, kShards> shards{};
    alignas(64) std::atomic<bool> anyArmed{false};

    std::atomic<unsigned> &Mine(size_t index) { return shards[ThreadShard(kShards)].calls[index]; }
};
extern constinit FaultCounts g_faultCounts;
} // namespace detail

class FaultPlan {
public:
    // The one plan of the process, shared by every layer.
    static FaultPlan &Instance() { return instance_; }

    // Makes the nth call (1 = the first) of `operation`, counted from the last Reset(), fail.
    void Arm(Failable operation, unsigned nthCall);

    // Disarms everything and sets every call count back to 0.
    void Reset();

    // Counts one call of `operation` and says whether that call is to fail. Every failable call
    // asks, a device control too: inline while nothing is armed.
    bool ShouldFail(Failable operation)
    {
        const auto index = static_cast<size_t>(operation);
        if (!detail::g_faultCounts.anyArmed.load(std::memory_order_acquire)) [[likely]] {
            detail::g_faultCounts.Mine(index).fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        return ShouldFailArmed(index);
    }

    // How many calls of `operation` were counted since the last Reset().
    unsigned Calls(Failable operation) const;

    // Every operation called since the last Reset(), with its count.
    std::map<Failable, unsigned> AllCalls() const;

    // Every operation, in the order of the list above.
    static std::span<const Failable> Operations();
    static std::string_view NameOf(Failable operation);
    // The operation of that exact name (a machine file's), or nothing.
    static std::optional<Failable> OperationNamed(std::string_view name);

    // Around fork, in the process's order (ntsim/process.h), inside the kernel's locks (a boot
    // arms the plan holding them), so that a child never finds the plan's lock held by a thread
    // it does not have.
    void LockForFork();
    void UnlockAfterFork();

private:
    FaultPlan() = default;
    // ShouldFail once something is armed: the calls are counted one at a time, under a lock.
    bool ShouldFailArmed(size_t index);
    static FaultPlan instance_;
    struct State;
    State &state() const;
};

} // namespace ntsim

#pragma GCC visibility pop
