#include "injected_failure.h"

#include "status_to_error.h"

#include <ntdef.h>

#include <ntsim/syscall.h>

namespace kernel32 {

bool InjectFailure(ntsim::Failable operation)
{
    // The kernel's boot arms the machine file's faults: it comes before the first call is counted.
    // A kernel that cannot start fails the call that follows by itself.
    NtSimStartKernel();
    if (!ntsim::FaultPlan::Instance().ShouldFail(operation))
        return false;
    FailWithStatus(STATUS_INSUFFICIENT_RESOURCES);
    return true;
}

} // namespace kernel32
