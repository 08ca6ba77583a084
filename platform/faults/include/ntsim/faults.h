// Failing an operation of the platform on purpose: "the Nth call of operation X fails".
//
// Every kernel, HAL and Win32 operation that can fail asks the plan before it does its work;
// when the plan says so it fails the way the real operation fails. Calls are counted per
// operation from the last Reset(), armed or not, so that a test can first count the calls of a
// load and then fail each of them in turn. The plan knows nothing of the layers that ask it:
// it sits below them all, one plan for the whole process.
#pragma once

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

class FaultPlan {
public:
    // The one plan of the process, shared by every layer.
    static FaultPlan &Instance();

    // Makes the nth call (1 = the first) of `operation`, counted from the last Reset(), fail.
    void Arm(Failable operation, unsigned nthCall);

    // Disarms everything and sets every call count back to 0.
    void Reset();

    // Counts one call of `operation` and says whether that call is to fail.
    bool ShouldFail(Failable operation);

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
    struct State;
    State &state() const;
};

} // namespace ntsim

#pragma GCC visibility pop
