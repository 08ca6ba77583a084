// Failing a Win32 call on purpose, when the process's fault plan says so.
#pragma once

#include <ntsim/faults.h>
#include <ntsim/syscall.h>

namespace ntsim::kernel32 {

// Sets the last error as for a kernel out of resources; always true, for `return`.
bool FailInjected();

// Counts one call of `operation` (CreateFileA, DeviceIoControl, CloseHandle). When the
// plan makes this call fail, sets the last error as for a kernel out of resources and says so;
// the caller then fails before anything reaches the kernel. Every such call asks: inline.
inline bool InjectFailure(ntsim::Failable operation)
{
    // The kernel's boot arms the machine file's faults: it comes before the first call is counted.
    // A kernel that cannot start fails the call that follows by itself. Once it is up, one load.
    if (!__atomic_load_n(&NtSimKernelUp, __ATOMIC_ACQUIRE)) [[unlikely]]
        NtSimStartKernel();
    if (!ntsim::FaultPlan::Instance().ShouldFail(operation)) [[likely]]
        return false;
    return FailInjected();
}

} // namespace ntsim::kernel32
