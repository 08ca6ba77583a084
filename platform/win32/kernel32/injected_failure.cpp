#include "injected_failure.h"

#include "status_to_error.h"

#include <ntdef.h>

#include <ntsim/faults.h>

namespace kernel32 {

bool InjectFailure(const char *operation)
{
    if (!ntsim::FaultPlan::Instance().ShouldFail(operation))
        return false;
    FailWithStatus(STATUS_INSUFFICIENT_RESOURCES);
    return true;
}

} // namespace kernel32
